// The engine's platform layers on the test desktop: the free space of the conversation
// folder's volume against df, and the recording's logind inhibitor against a fake login1 on
// a private bus: taken once by the slot, held by a recording from its start, released at its
// stop and at an account switch.
#include "conversationsmodel.h"
#include "coroutinetest.h"
#include "enginefixture.h"
#include "recordingactivity.h"
#include "testenvironment.h"
#include "volumecapacity.h"

#include <conversations/records/conversationerror.h>
#include <support/typedsettings.h>

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QDir>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

using namespace vesko;
using vesko::test::kEngineOther;
using vesko::test::spinUntil;

namespace {

TEST(EnginePlatform, FreeSpaceAgreesWithDf)
{
    vesko::test::TestEnvironment env;
    const QString folder = env.root() + QStringLiteral("/Conversations/v1");
    ASSERT_TRUE(QDir().mkpath(folder));
    QProcess df;
    df.start(QStringLiteral("df"), {QStringLiteral("-B1"), QStringLiteral("--output=avail"), folder});
    ASSERT_TRUE(df.waitForFinished(10000));
    const QStringList lines = QString::fromUtf8(df.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const qint64 reported = lines.at(1).trimmed().toLongLong();
    const std::optional<qint64> read = volumeAvailableCapacity(folder);
    ASSERT_TRUE(read);
    // Other programs write meanwhile: the two readings only agree to within 256 MB.
    EXPECT_LT(std::llabs(*read - reported), 256LL * 1000 * 1000) << *read << " against " << reported;
    EXPECT_THROW(volumeAvailableCapacity(env.root() + QStringLiteral("/missing")), ConversationError);
}

/// login1's Manager with Inhibit: each lock is a pipe whose read end the fake keeps.
class FakeLogin1 : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    struct Lock {
        QString what, who, why, mode;
        int readEnd = -1;
    };
    std::vector<Lock> locks;

    ~FakeLogin1() override
    {
        for (const Lock &lock : locks)
            ::close(lock.readEnd);
    }
    /// What logind does with a suspend the user asks for: it waits for no idle lock, but a
    /// held "sleep" lock in mode "block" refuses it.
    bool userSuspendHappens() const
    {
        return std::none_of(locks.begin(), locks.end(), [](const Lock &lock) {
            return lock.mode == QLatin1String("block") && lock.what.split(QLatin1Char(':')).contains(QStringLiteral("sleep"))
                && !released(lock);
        });
    }
    /// The lock's holder closed its end.
    static bool released(const Lock &lock)
    {
        pollfd entry{lock.readEnd, POLLIN, 0};
        if (::poll(&entry, 1, 0) <= 0)
            return false;
        char byte = 0;
        return ::read(lock.readEnd, &byte, 1) == 0;
    }

public Q_SLOTS:
    QDBusUnixFileDescriptor Inhibit(const QString &what, const QString &who, const QString &why, const QString &mode)
    {
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return {};
        locks.push_back({what, who, why, mode, ends[0]});
        QDBusUnixFileDescriptor handed(ends[1]); // a copy goes to the caller
        ::close(ends[1]);
        return handed;
    }
};

/// A dbus-daemon of the test's own with the fake login1 on it; the recording slot asks it.
struct PrivateLogind {
    QProcess daemon;
    QString address;
    FakeLogin1 login1;

    void open()
    {
        daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(daemon.waitForStarted(10000));
        ASSERT_TRUE(daemon.waitForReadyRead(10000));
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        auto server = QDBusConnection::connectToBus(address, QStringLiteral("fake-login1"));
        ASSERT_TRUE(server.isConnected());
        ASSERT_TRUE(server.registerService(QStringLiteral("org.freedesktop.login1")));
        ASSERT_TRUE(server.registerObject(QStringLiteral("/org/freedesktop/login1"), &login1, QDBusConnection::ExportAllSlots));
        RecordingActivitySlot::shared().setProvider(
            std::make_shared<LogindRecordingActivity>(QDBusConnection::connectToBus(address, QStringLiteral("vesko-client"))));
    }
    void close()
    {
        RecordingActivitySlot::shared().end();
        RecordingActivitySlot::shared().setProvider({});
        QDBusConnection::disconnectFromBus(QStringLiteral("vesko-client"));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-login1"));
        daemon.terminate();
        daemon.waitForFinished(5000);
    }
};

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override { bus.open(); }
    void TearDown() override { bus.close(); }

    PrivateLogind bus;
    FakeLogin1 &login1 = bus.login1;
};

/// The conversations model's recordings (fake capture and pipeline) against that login1.
class RecordingOnPrivateBus : public vesko::test::Recording {
protected:
    void SetUp() override
    {
        Recording::SetUp();
        bus.open(); // replaces the fixture's counting activity
    }
    void TearDown() override
    {
        bus.close();
        Recording::TearDown();
    }
    /// The one lock taken so far, once login1 has it.
    const FakeLogin1::Lock *takenLock()
    {
        if (!spinUntil([&] { return !bus.login1.locks.empty() && RecordingActivitySlot::shared().isHeld(); }))
            return nullptr;
        EXPECT_EQ(bus.login1.locks.size(), 1u);
        return &bus.login1.locks.front();
    }

    PrivateLogind bus;
};

TEST_F(PrivateBus, InhibitorIsTakenOnceAndReleasedByTheSlot)
{
    auto &slot = RecordingActivitySlot::shared();
    slot.begin(QStringLiteral("Запись разговора"));
    slot.begin(QStringLiteral("Запись разговора")); // a second start keeps the one being taken
    ASSERT_TRUE(spinUntil([&] { return slot.isHeld(); }));
    ASSERT_EQ(login1.locks.size(), 1u);
    const auto &lock = login1.locks.front();
    EXPECT_EQ(lock.what, QStringLiteral("idle")) << "only idle sleep waits for a recording";
    EXPECT_EQ(lock.why, QStringLiteral("Запись разговора"));
    EXPECT_EQ(lock.mode, QStringLiteral("block"));
    EXPECT_FALSE(FakeLogin1::released(lock));
    EXPECT_TRUE(login1.userSuspendHappens());
    slot.end();
    EXPECT_FALSE(slot.isHeld());
    // Copies of the descriptor in messages still in flight close as those go.
    EXPECT_TRUE(spinUntil([&] { return FakeLogin1::released(lock); }));
}

TEST_F(RecordingOnPrivateBus, ARecordingHoldsTheInhibitorFromItsStartToItsStop)
{
    signIn();
    start();
    ASSERT_TRUE(model->isRecording());
    const FakeLogin1::Lock *lock = takenLock();
    ASSERT_NE(lock, nullptr) << "login1 was not asked for an inhibitor";
    EXPECT_EQ(lock->what, QStringLiteral("idle"));
    EXPECT_EQ(lock->why, QStringLiteral("Запись разговора"));
    EXPECT_FALSE(FakeLogin1::released(*lock));
    // The computer still suspends when asked to; the detector then stops the recording.
    EXPECT_TRUE(bus.login1.userSuspendHappens());
    model->stopRecording({}, {});
    EXPECT_FALSE(RecordingActivitySlot::shared().isHeld()) << "released at the stop, before processing ends";
    EXPECT_TRUE(spinUntil([&] { return FakeLogin1::released(*lock); }));
    finishPipeline();
    EXPECT_EQ(bus.login1.locks.size(), 1u);
}

TEST_F(RecordingOnPrivateBus, AnAccountSwitchDuringARecordingReleasesTheInhibitor)
{
    signIn();
    start();
    ASSERT_TRUE(model->isRecording());
    const FakeLogin1::Lock *lock = takenLock();
    ASSERT_NE(lock, nullptr) << "login1 was not asked for an inhibitor";
    model->setAccount(kEngineOther);
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(RecordingActivitySlot::shared().isHeld());
    EXPECT_TRUE(spinUntil([&] { return FakeLogin1::released(*lock); }));
}

TEST(EnginePlatform, WithoutLogindTheSlotStaysEmpty)
{
    auto &slot = RecordingActivitySlot::shared();
    slot.setProvider(std::make_shared<LogindRecordingActivity>(QDBusConnection(QStringLiteral("no-bus"))));
    slot.begin(QStringLiteral("Запись разговора"));
    QCoreApplication::processEvents();
    EXPECT_FALSE(slot.isHeld());
    slot.end();
    slot.setProvider({});
}

} // namespace

#include "engineplatform_test.moc"
