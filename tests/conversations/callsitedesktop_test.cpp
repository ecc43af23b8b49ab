// Meeting sites read from a browser on the test desktop: a child of this program stands for a
// browser (its desktop entry is Chromium's) showing one page, published on the accessibility
// bus as a window with a web document whose address is the page's, and recording the
// microphone through a helper. The call detector, over the sound server, the desktop entries
// and AT-SPI, offers the call under the page's meeting service, and silencing that site leaves
// another meeting in the same browser offered.
#include "calldetector.h"
#include "callsite.h"
#include "pulsecapture.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <audio/pulseaudio.h>
#include <conversations/capture/calldetectorservice.h>
#include <support/clock.h>
#include <support/typedsettings.h>
#include <text/insertion/atspibackend.h>

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

#include <unistd.h>

namespace {

/// An accessible object as AT-SPI names it: its bus name and path.
struct PageObject {
    QString bus;
    QDBusObjectPath path;
};

} // namespace

Q_DECLARE_METATYPE(PageObject)

namespace {

QDBusArgument &operator<<(QDBusArgument &argument, const PageObject &object)
{
    argument.beginStructure();
    argument << object.bus << object.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PageObject &object)
{
    argument.beginStructure();
    argument >> object.bus >> object.path;
    argument.endStructure();
    return argument;
}

using namespace vesko;

const QString kBase = QStringLiteral("/org/a11y/atspi/accessible");

/// The browser's accessible tree: the application, one active window with the page's title, and
/// the page's web document with its address.
class MeetingPage final : public QDBusVirtualObject {
public:
    QString bus;

    // Answered on the bus's own thread while the page may change on the main one.
    void open(const QString &url, const QString &title)
    {
        std::lock_guard guard(m_mutex);
        m_url = url;
        m_title = title;
    }

    QString introspect(const QString &) const override { return {}; }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QString url, title;
        {
            std::lock_guard guard(m_mutex);
            url = m_url;
            title = m_title;
        }
        const QString node = message.path().section(QLatin1Char('/'), -1);
        const QString member = message.member();
        const auto object = [&](const QString &name) { return PageObject{bus, QDBusObjectPath(kBase + QLatin1Char('/') + name)}; };
        QDBusMessage reply;
        if (member == QLatin1String("GetChildren")) {
            QList<PageObject> children;
            if (node == QLatin1String("root"))
                children.append(object(QStringLiteral("window")));
            else if (node == QLatin1String("window"))
                children.append(object(QStringLiteral("page")));
            reply = message.createReply(QVariant::fromValue(children));
        } else if (member == QLatin1String("GetRole")) {
            const uint role = node == QLatin1String("root") ? 75 : node == QLatin1String("window") ? AtspiBackend::roleFrame
                                                                                                    : AtspiBackend::roleDocumentWeb;
            reply = message.createReply(QVariant::fromValue(role));
        } else if (member == QLatin1String("GetState")) {
            const uint low = (1u << AtspiBackend::stateShowing) | (node == QLatin1String("window") ? 1u << AtspiBackend::stateActive : 0u);
            reply = message.createReply(QVariant::fromValue(QList<uint>{low, 0u}));
        } else if (member == QLatin1String("GetAttributeValue") && node == QLatin1String("page")) {
            reply = message.createReply(url);
        } else if (member == QLatin1String("GetAttributes")) {
            reply = message.createReply(QVariant::fromValue(QMap<QString, QString>()));
        } else if (member == QLatin1String("Get")) {
            const QString property = message.arguments().value(1).toString();
            QVariant value;
            if (property == QLatin1String("Name"))
                value = node == QLatin1String("window") ? title : node == QLatin1String("root") ? QStringLiteral("Chromium") : QString();
            else if (property == QLatin1String("Parent"))
                value = QVariant::fromValue(object(node == QLatin1String("page") ? QStringLiteral("window") : QStringLiteral("root")));
            else if (property == QLatin1String("ChildCount"))
                value = node == QLatin1String("page") ? 0 : 1;
            else
                value = QString();
            reply = message.createReply(QVariant::fromValue(QDBusVariant(value)));
        } else {
            reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), member);
        }
        connection.send(reply);
        return true;
    }

private:
    std::mutex m_mutex;
    QString m_url, m_title;
};

QString accessibilityBusAddress()
{
    auto ask = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
                                              QStringLiteral("GetAddress"));
    const QDBusMessage reply = QDBusConnection::sessionBus().call(ask, QDBus::Block, 5000);
    return reply.arguments().value(0).toString();
}

QString pactlOutput(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), args);
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

class IdleCalls final : public CallDetectorHost {
public:
    bool isRecording() const override { return false; }
    bool hearsCall() const override { return true; }
    bool assetsReady() const override { return true; }
    bool ownsAudio() const override { return false; }
    bool isPreparingAssets() const override { return false; }
    std::optional<QString> lastTurnText() const override { return std::nullopt; }
    ConversationCallCapture *capture() const override { return nullptr; }
    void stopRecording(const QString &) override {}
    std::optional<ConversationSource> runningSource() const override { return std::nullopt; }
    bool hasRunningRecord() const override { return false; }
    void updateCallSource(const ConversationSource &) override {}
    void addCallNames(const QStringList &, const QStringList &) override {}
};

} // namespace

// The browser itself, started by the test below; skipped when run on its own.
TEST(MeetingBrowserChild, Run)
{
    const QString url = qEnvironmentVariable("VESKO_MEETING_PAGE_URL");
    if (url.isEmpty())
        GTEST_SKIP() << "started by the meeting-site test only";
    qDBusRegisterMetaType<PageObject>();
    qDBusRegisterMetaType<QList<PageObject>>();
    QDBusConnection bus = QDBusConnection::connectToBus(accessibilityBusAddress(), QStringLiteral("meeting-page"));
    ASSERT_TRUE(bus.isConnected());
    MeetingPage page;
    page.bus = bus.baseService();
    page.open(url, qEnvironmentVariable("VESKO_MEETING_PAGE_TITLE"));
    ASSERT_TRUE(bus.registerVirtualObject(kBase, &page, QDBusConnection::SubPath));
    auto embed = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.atspi.Registry"), kBase + QStringLiteral("/root"),
                                                QStringLiteral("org.a11y.atspi.Socket"), QStringLiteral("Embed"));
    embed << QVariant::fromValue(PageObject{page.bus, QDBusObjectPath(kBase + QStringLiteral("/root"))});
    const QDBusMessage embedded = bus.call(embed, QDBus::Block, 10000);
    ASSERT_EQ(embedded.type(), QDBusMessage::ReplyMessage) << embedded.errorMessage().toStdString();
    // The page's call: the browser's audio helper records the microphone.
    QProcess helper;
    const auto joinCall = [&] {
        helper.start(QStringLiteral("pacat"), {QStringLiteral("--record"), QStringLiteral("--device=") + qEnvironmentVariable("VESKO_MEETING_SOURCE"),
                                               QStringLiteral("--raw"), QStringLiteral("/dev/null")});
        return helper.waitForStarted(5000);
    };
    const auto leaveCall = [&] {
        helper.kill();
        helper.waitForFinished(5000);
    };
    ASSERT_TRUE(joinCall());
    std::puts("ready");
    std::fflush(stdout);
    // A line "<url>\t<title>" leaves the call, opens that page and joins its call; the end of
    // our input closes the browser.
    QEventLoop loop;
    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char bytes[256];
        const ssize_t got = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (got <= 0) {
            loop.quit();
            return;
        }
        pending.append(bytes, got);
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            leaveCall();
            page.open(line.section(QLatin1Char('\t'), 0, 0), line.section(QLatin1Char('\t'), 1));
            const bool joined = joinCall();
            std::puts(joined ? "switched" : "not switched");
            std::fflush(stdout);
        }
    });
    loop.exec();
    leaveCall();
}

namespace {

class MeetingSiteDesktop : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QStringList modules;
    std::vector<std::unique_ptr<QProcess>> browsers;
    QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    QString browserProgram;

    void SetUp() override
    {
        ASSERT_TRUE(PulseContext::shared().ensureConnected()) << "the test desktop has no sound server";
        ASSERT_FALSE(accessibilityBusAddress().isEmpty()) << "the test desktop has no accessibility bus";
        modules << pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=vesko_site_mic")});
        modules << pactlOutput({QStringLiteral("load-module"), QStringLiteral("module-remap-source"), QStringLiteral("master=vesko_site_mic.monitor"),
                             QStringLiteral("source_name=vesko_site_mic_in")});
        // This program, under a name of its own, is the browser: Chromium's desktop entry runs it.
        browserProgram = dir.path() + QStringLiteral("/chromium-meeting");
        if (::link(QFile::encodeName(QCoreApplication::applicationFilePath()).constData(), QFile::encodeName(browserProgram).constData()) != 0) {
            ASSERT_TRUE(QFile::copy(QCoreApplication::applicationFilePath(), browserProgram));
        }
        const QString data = dir.path() + QStringLiteral("/data");
        QDir().mkpath(data + QStringLiteral("/applications"));
        vesko::test::TestEnvironment::writeFile(data + QStringLiteral("/applications/chromium.desktop"),
                                                "[Desktop Entry]\nType=Application\nName=Chromium\nExec=chromium-meeting %U\n");
        qputenv("XDG_DATA_HOME", data.toUtf8());
        qputenv("XDG_DATA_DIRS", data.toUtf8());
        AtspiBackend::install();
    }
    void TearDown() override
    {
        for (auto &browser : browsers)
            close(*browser);
        AtspiAccessibility::setBackend({});
        AtspiAccessibility::queue().drain();
        for (const QString &module : modules)
            pactlOutput({QStringLiteral("unload-module"), module});
        qputenv("XDG_DATA_HOME", dataHome);
        qputenv("XDG_DATA_DIRS", dataDirs);
    }
    QProcess &openPage(const QString &url, const QString &title)
    {
        auto browser = std::make_unique<QProcess>();
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("VESKO_MEETING_PAGE_URL"), url);
        environment.insert(QStringLiteral("VESKO_MEETING_PAGE_TITLE"), title);
        environment.insert(QStringLiteral("VESKO_MEETING_SOURCE"), QStringLiteral("vesko_site_mic_in"));
        browser->setProcessEnvironment(environment);
        browser->start(browserProgram, {QStringLiteral("--gtest_filter=MeetingBrowserChild.Run")});
        EXPECT_TRUE(browser->waitForStarted(10000));
        for (int i = 0; i < 600 && !browser->readAllStandardOutput().contains("ready") && browser->state() == QProcess::Running; ++i)
            browser->waitForReadyRead(100);
        browsers.push_back(std::move(browser));
        return *browsers.back();
    }
    static void close(QProcess &browser)
    {
        if (browser.state() == QProcess::NotRunning)
            return;
        browser.closeWriteChannel();
        if (!browser.waitForFinished(10000)) {
            browser.kill();
            browser.waitForFinished(5000);
        }
    }
};

} // namespace

TEST_F(MeetingSiteDesktop, ABrowserOnAMeetingPageIsOfferedUnderItsServiceAndOnlyThatSiteIsSilenced)
{
    VirtualClock clock;
    TypedSettings defaults;
    IdleCalls host;
    CallDetector detector(host, desktopCallDetectorSystem(), defaults, clock);

    // Ticks of the virtual clock, with time for the sound server and the worker to answer: on
    // a busy machine the browser's stream and window take long to show, so the wait is bounded
    // in real time, not in ticks.
    const auto offered = [&](const QString &name) {
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 90000) {
            clock.advance(seconds(1));
            detector.tick();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(30); // paces the clock's ticks; the loop itself waits for the offer
            QCoreApplication::processEvents();
            if (detector.offer() && detector.offer()->name == name)
                return true;
        }
        return false;
    };
    QProcess &meet = openPage(QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Созвон по релизу — Chromium"));
    ASSERT_TRUE(offered(QStringLiteral("Google Meet"))) << (detector.offer() ? detector.offer()->name.toStdString() : "no offer");
    ASSERT_TRUE(detector.offer()->site);
    EXPECT_EQ(detector.offer()->site->host, QStringLiteral("meet.google.com"));
    EXPECT_EQ(detector.offer()->bundle, QStringLiteral("chromium"));
    EXPECT_EQ(conversationOfferDescription(*detector.offer()), QStringLiteral("Идёт звонок в Google Meet"));

    detector.ignoreOffer();
    EXPECT_EQ(detector.ignoredApps().value(QStringLiteral("site:meet.google.com")), QStringLiteral("meet.google.com"));
    // The silenced meeting goes on: its site is found again and again, and never offered.
    int searches = 0;
    QElapsedTimer searching;
    searching.start();
    while (searching.elapsed() < 60000 && searches < 3) {
        clock.advance(seconds(1));
        detector.tick();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(30); // paces the clock's ticks while it proves no offer comes
        QCoreApplication::processEvents();
        EXPECT_FALSE(detector.offer()) << detector.offer()->name.toStdString();
        if (!detector.sites().isEmpty())
            ++searches;
    }
    EXPECT_GT(searches, 0) << "the silenced meeting's site was not read again";
    // The same browser leaves that call for another meeting, whose window title names its service.
    meet.write("https://example.org/room/42\tЕженедельная встреча | Zoom — Chromium\n");
    QByteArray said;
    while (!said.contains("switched") && meet.waitForReadyRead(30000))
        said += meet.readAllStandardOutput();
    ASSERT_TRUE(said.contains("switched") && !said.contains("not switched")) << said.toStdString();
    ASSERT_TRUE(offered(QStringLiteral("Zoom"))) << (detector.offer() ? detector.offer()->name.toStdString() : "no offer");
    EXPECT_EQ(detector.offer()->site->host, QStringLiteral("zoom.us"));
    EXPECT_EQ(conversationOfferDescription(*detector.offer()), QStringLiteral("Идёт звонок в Zoom"));
}
