// The speaker model pack against a hub on 127.0.0.1: resumed and retried transfers, digests,
// the marker, the network gate, and the rule that this platform does not need the pack.
#include "conversationerror.h"
#include "recognitionfakes.h"
#include "conversationmodelpack.h"
#include "coroutinetest.h"
#include "rangeserver.h"
#include "testenvironment.h"

#include <recognition/downloadconnection.h>
#include <recognition/downloaderrors.h>
#include <recognition/localrecognitionengine.h>
#include <support/jsoncoding.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <atomic>
#include <typeinfo>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::advanceTimersUntil;
using vesko::test::advanceUntil;
using vesko::test::dropAfter;
using vesko::test::endAfter;
using vesko::test::hangAfter;
using vesko::test::randomBytes;
using vesko::test::runTask;
using vesko::test::sha256;
using vesko::test::TestEnvironment;
namespace Pack = vesko::ConversationModelPack;

namespace {

QString packErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const ConversationError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QStringLiteral("other");
    }
    return {};
}

template<typename T>
bool holds(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const T &) {
        return true;
    } catch (...) {
        return false;
    }
}

// What a failed download threw, for the failure message.
std::string describe(const std::exception_ptr &error)
{
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        return typeid(e).name() + std::string(": ") + e.what();
    } catch (...) {
        return "an exception of another type";
    }
}

class ModelPack : public vesko::test::IsolatedTest {
protected:
    vesko::test::RangeServer hub;
    VirtualClock clock;
    ScriptedNetworkPathMonitor path;
    std::map<QString, QByteArray> files{{QStringLiteral("segmentation/model.bin"), randomBytes(300'000, 1)},
                                        {QStringLiteral("embedding.bin"), randomBytes(120'000, 2)}};
    Pack::Environment environment;
    QList<std::pair<std::optional<double>, QString>> reports;
    // Counted as they are made, before the queued report: a retry is announced without a fraction.
    std::atomic<int> announcedRetries{0};
    // Receives the queued reports; going with the fixture, it drops those still queued at a test's end.
    QObject inbox;

    void SetUp() override
    {
        environment.required = true;
        environment.folder = env.root() + QStringLiteral("/ConversationModels/") + QString::fromLatin1(Pack::revision);
        environment.hub = hub.server.baseUrl();
        environment.manifest = manifest();
        for (const auto &[name, bytes] : files)
            hub.files[hubPath(name)] = bytes;
    }

    QByteArray manifest(std::function<void(json::Json &)> change = {}) const
    {
        json::Json doc = {{"repository", "orvantelisoft/speakers"}, {"revision", Pack::revision}, {"files", json::Json::array()}};
        for (const auto &[name, bytes] : files)
            doc["files"].push_back({{"path", name.toStdString()}, {"sha256", sha256(bytes).toStdString()}, {"bytes", bytes.size()}});
        if (change)
            change(doc);
        return QByteArray::fromStdString(doc.dump());
    }
    static QString hubPath(const QString &name)
    {
        return QStringLiteral("/orvantelisoft/speakers/resolve/") + QString::fromLatin1(Pack::revision) + QLatin1Char('/') + name;
    }
    QString installed(const QString &name) const { return environment.folder + QLatin1Char('/') + name; }

    ModelProgress progress()
    {
        return [this](std::optional<double> fraction, const QString &text) {
            if (!fraction)
                ++announcedRetries;
            QMetaObject::invokeMethod(&inbox, [this, fraction, text] { reports.append({fraction, text}); }, Qt::QueuedConnection);
        };
    }

    struct Outcome {
        bool done = false;
        std::exception_ptr error;
    };
    QCoro::Task<> track(QCoro::Task<> task, Outcome &outcome)
    {
        try {
            co_await std::move(task);
        } catch (...) {
            outcome.error = std::current_exception();
        }
        outcome.done = true;
    }
    std::exception_ptr download(int seconds = 120, Pack::Environment *with = nullptr)
    {
        Outcome outcome;
        auto task = track(Pack::download({&clock, &path}, progress(), with ? *with : environment), outcome);
        EXPECT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, seconds));
        return outcome.error;
    }
};

} // namespace

TEST_F(ModelPack, ThisPlatformDoesNotNeedThePack)
{
    const Pack::Environment linux;
    EXPECT_FALSE(linux.required);
    EXPECT_TRUE(Pack::isReady(linux));
    EXPECT_NO_THROW(Pack::verifyInstalled(linux));
    ScriptedNetworkPathMonitor metered;
    metered.setUsable(false);
    EXPECT_NO_THROW(runTask(Pack::download({&clock, &metered}, {}, linux))) << "returns at once, without a network";
    EXPECT_TRUE(hub.server.requests().empty());
    EXPECT_TRUE(Pack::packFolder().endsWith(QStringLiteral("/Vesko/ConversationModels/556fc52a13327837688f02289457cded017802e9")));
}

TEST_F(ModelPack, TheManifestIsChecked)
{
    EXPECT_EQ(Pack::loadManifest(environment).files.size(), 2);
    struct Case {
        const char *what;
        std::function<void(json::Json &)> change;
        const char *error;
    };
    const Case cases[] = {
        {"one character of the revision", [](json::Json &d) { d["revision"] = "556fc52a13327837688f02289457cded017802e8"; },
         "Повреждён список файлов пакета разговоров"},
        {"no files", [](json::Json &d) { d["files"] = json::Json::array(); }, "Повреждён список файлов пакета разговоров"},
        {"an absolute path", [](json::Json &d) { d["files"][0]["path"] = "/x"; }, "Повреждён список файлов пакета разговоров"},
        {"a climbing path", [](json::Json &d) { d["files"][0]["path"] = "a/../b"; }, "Повреждён список файлов пакета разговоров"},
        {"a double slash is fine", [](json::Json &d) { d["files"][0]["path"] = "a//b"; }, ""},
        {"a missing size", [](json::Json &d) { d["files"][0].erase("bytes"); }, "other"},
    };
    for (const Case &c : cases) {
        Pack::Environment changed = environment;
        changed.manifest = manifest(c.change);
        EXPECT_EQ(packErrorOf([&] { Pack::loadManifest(changed); }), QString::fromUtf8(c.error)) << c.what;
    }
    // The manifest shipped with the application carries no file list on this platform.
    Pack::Environment shipped = environment;
    shipped.manifest.clear();
    EXPECT_EQ(packErrorOf([&] { Pack::loadManifest(shipped); }), QStringLiteral("Повреждён список файлов пакета разговоров"));
}

TEST_F(ModelPack, ADownloadInstallsVerifiesAndMarksLast)
{
    EXPECT_FALSE(Pack::isReady(environment));
    EXPECT_EQ(packErrorOf([&] { Pack::verifyInstalled(environment); }), QStringLiteral("Пакет разговоров повреждён. Подготовь его заново"));
    hub.faults[hubPath(QStringLiteral("segmentation/model.bin"))].push_back(dropAfter(100'000));
    const auto error = download();
    ASSERT_FALSE(error) << describe(error);
    for (const auto &[name, bytes] : files)
        EXPECT_EQ(TestEnvironment::readFile(installed(name)), bytes) << name.toStdString();
    EXPECT_EQ(TestEnvironment::readFile(environment.folder + QStringLiteral("/complete.txt")), QByteArray(Pack::revision));
    EXPECT_TRUE(Pack::isReady(environment));
    EXPECT_NO_THROW(Pack::verifyInstalled(environment));
    const auto requests = hub.server.requests("GET", hubPath(QStringLiteral("segmentation/model.bin")));
    ASSERT_GE(requests.size(), 2u);
    EXPECT_TRUE(requests.back().header("range").startsWith("bytes=100000-")) << "the dropped transfer resumes";
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !reports.isEmpty() && reports.back().first == 1.0; }));
    for (const auto &[fraction, text] : reports) {
        if (fraction)
            EXPECT_LE(*fraction, 1.0);
    }
    EXPECT_EQ(reports.back().second, QStringLiteral("Загружаем пакет для определения говорящих…"));

    // A second download downloads nothing but still needs the network.
    hub.server.clearRequests();
    ASSERT_FALSE(download());
    EXPECT_TRUE(hub.server.requests().empty());
    path.setUsable(false);
    EXPECT_TRUE(holds<WiFiRequired>(download()));
}

TEST_F(ModelPack, ATransferThatEndsEarlyWithoutAnErrorIsRetriedAndResumed)
{
    // Without a length to hold it to, a closed connection ends the answer as if complete.
    struct Case {
        const char *what;
        std::vector<vesko::test::FakeResponse> faults;
        const char *lastRange;
    };
    const Case cases[] = {
        {"a whole file cut short", {endAfter(100'000)}, "bytes=100000-"},
        {"a resumed range cut short", {dropAfter(100'000), endAfter(50'000)}, "bytes=150000-"},
    };
    const QString path = hubPath(QStringLiteral("segmentation/model.bin"));
    for (const Case &c : cases) {
        QDir(environment.folder).removeRecursively();
        hub.server.clearRequests();
        hub.faults[path].assign(c.faults.begin(), c.faults.end());
        const auto error = download();
        ASSERT_FALSE(error) << c.what << ": " << describe(error);
        EXPECT_EQ(TestEnvironment::readFile(installed(QStringLiteral("segmentation/model.bin"))),
                  files.at(QStringLiteral("segmentation/model.bin")))
            << c.what;
        const auto requests = hub.server.requests("GET", path);
        ASSERT_EQ(requests.size(), c.faults.size() + 1) << c.what;
        EXPECT_EQ(requests.back().header("range"), QByteArray(c.lastRange)) << c.what;
        EXPECT_TRUE(Pack::isReady(environment)) << c.what;
    }
}

TEST_F(ModelPack, AStallIsRetriedOnTheVirtualClock)
{
    hub.faults[hubPath(QStringLiteral("embedding.bin"))].push_back(hangAfter(1000));
    std::vector<Duration> arrivals;
    QObject::connect(&hub.server, &vesko::test::FakeHttpServer::requestReceived, [&](const QString &p) {
        if (p == hubPath(QStringLiteral("embedding.bin")))
            arrivals.push_back(clock.uptimeNow());
    });
    Outcome outcome;
    auto task = track(Pack::download({&clock, &path}, progress(), environment), outcome);
    // Virtual time stands while real sockets deliver and moves only while the download waits
    // on the clock alone: from the hang until the retry's wait has passed.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return arrivals.size() == 1; }));
    ASSERT_TRUE(advanceTimersUntil(clock, [&] { return announcedRetries == 1; })) << "the watchdog gives up on the hang";
    ASSERT_EQ(clock.pendingTimers(), 1u) << "the retry's wait alone";
    clock.advance(clock.nextDeadline() - clock.uptimeNow());
    ASSERT_TRUE(vesko::test::spinUntil([&] { return arrivals.size() == 2; })) << "the retry's request";
    EXPECT_NEAR(toSeconds(arrivals[1] - arrivals[0]), 63, 0.001) << "60 s without progress, then 3 s";
    ASSERT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, 200));
    ASSERT_FALSE(outcome.error);
    EXPECT_EQ(arrivals.size(), 2u);
    EXPECT_TRUE(Pack::isReady(environment));
    ASSERT_TRUE(vesko::test::spinUntil([&] {
        return std::any_of(reports.begin(), reports.end(), [](const auto &r) { return !r.first.has_value(); });
    })) << "the retry is reported without a fraction";
}

TEST_F(ModelPack, DamagedTransfersAndDigestsAreRefused)
{
    hub.files[hubPath(QStringLiteral("embedding.bin"))][5] ^= 1;
    const auto error = download();
    ASSERT_TRUE(holds<LocalRecognitionError>(error));
    try {
        std::rethrow_exception(error);
    } catch (const LocalRecognitionError &e) {
        EXPECT_EQ(e.code(), LocalRecognitionError::Code::damagedModel);
    }
    EXPECT_EQ(hub.server.requests("GET", hubPath(QStringLiteral("embedding.bin"))).size(), 1u) << "not retried";
    EXPECT_FALSE(QFileInfo::exists(installed(QStringLiteral("embedding.bin"))));
    EXPECT_FALSE(QFileInfo::exists(environment.folder + QStringLiteral("/complete.txt")));

    Pack::Environment upper = environment;
    upper.manifest = manifest([](json::Json &d) {
        for (auto &f : d["files"])
            f["sha256"] = QString::fromStdString(f["sha256"].get<std::string>()).toUpper().toStdString();
    });
    hub.files[hubPath(QStringLiteral("embedding.bin"))] = files.at(QStringLiteral("embedding.bin"));
    EXPECT_TRUE(holds<LocalRecognitionError>(download(120, &upper))) << "an upper-case digest never verifies";
}

TEST_F(ModelPack, TheMarkerAndTheFullCheck)
{
    ASSERT_FALSE(download());
    const QString marker = environment.folder + QStringLiteral("/complete.txt");
    TestEnvironment::writeFile(marker, QByteArray(Pack::revision) + "\n");
    EXPECT_FALSE(Pack::isReady(environment)) << "a line break in the marker";
    TestEnvironment::writeFile(marker, QByteArray(Pack::revision));
    EXPECT_TRUE(Pack::isReady(environment));

    QByteArray damaged = files.at(QStringLiteral("embedding.bin"));
    damaged[100] ^= 0x40;
    TestEnvironment::writeFile(installed(QStringLiteral("embedding.bin")), damaged);
    EXPECT_TRUE(Pack::isReady(environment)) << "the quick check reads sizes only";
    EXPECT_EQ(packErrorOf([&] { Pack::verifyInstalled(environment); }), QStringLiteral("Пакет разговоров повреждён. Подготовь его заново"));
    EXPECT_FALSE(Pack::isReady(environment)) << "the failed full check leaves the pack not ready";

    CancellationSource cancelled;
    cancelled.cancel();
    EXPECT_THROW(Pack::verifyInstalled(environment, cancelled.token()), CancelledError);
    EXPECT_TRUE(QFileInfo::exists(installed(QStringLiteral("segmentation/model.bin"))));

    ASSERT_FALSE(download()) << "the next download replaces the damaged file";
    EXPECT_NO_THROW(Pack::verifyInstalled(environment));
}

TEST_F(ModelPack, AMeteredPathRefusesBeforeAnyTransfer)
{
    path.setUsable(false);
    EXPECT_TRUE(holds<WiFiRequired>(download()));
    EXPECT_TRUE(hub.server.requests().empty());
    EXPECT_FALSE(Pack::isReady(environment));
}
