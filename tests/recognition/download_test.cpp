#include "coroutinetest.h"
#include "recognitionfakes.h"
#include "diagnosticlogger.h"
#include "downloadconnection.h"
#include "enginedownloads.h"
#include "installationmanifest.h"
#include "fakehttpserver.h"
#include "fakerecognizer.h"
#include "rangeserver.h"
#include "gigaamdownload.h"
#include "jsoncoding.h"
#include "localrecognitionservice.h"
#include "resumabledownload.h"
#include "standardlocalrecognition.h"
#include "applicationconfiguration.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::FakeHttpServer;
using vesko::test::advanceTimersUntil;
using vesko::test::advanceUntil;
using vesko::test::dropAfter;
using vesko::test::FakeResponse;
using vesko::test::hangAfter;
using vesko::test::randomBytes;
using vesko::test::RangeServer;
using vesko::test::sha256;
using vesko::test::RecordedRequest;
using vesko::test::runTask;
using vesko::test::spinUntil;
using vesko::test::TestEnvironment;
using E = LocalRecognitionEngine;
using Code = LocalRecognitionError::Code;

namespace {

class Downloads : public vesko::test::IsolatedTest {
protected:
    RangeServer hub;
    VirtualClock clock;
    QNetworkAccessManager network;
    ScriptedNetworkPathMonitor path;
    test::FakeRecognizerFactory factory;
    QStringList logLines;
    int observer = 0;

    void SetUp() override
    {
        observer = DiagnosticLogger::shared().addObserver([this](DiagnosticLogger::Level, const QString &category, const QString &message) {
            if (category == u"ModelDownload")
                QMetaObject::invokeMethod(qApp, [this, message] { logLines.append(message); }, Qt::QueuedConnection);
        });
    }
    void TearDown() override { DiagnosticLogger::shared().removeObserver(observer); }

    QString work() const { return env.root() + QStringLiteral("/work"); }
    QUrl url(const QString &path) const { return hub.server.baseUrl().resolved(QUrl(path)); }
    /// One attempt of a plain resumable download of `target`, for the retry wrapper.
    watchdog::Attempt attemptFor(QUrl target, QString resume)
    {
        QNetworkAccessManager *nam = &network;
        return [nam, target, resume](std::shared_ptr<TransferActivity>, CancellationToken t) -> QCoro::Task<Unit> {
            co_await ResumableDownload::download(*nam, target, resume, {}, t);
            co_return Unit{};
        };
    }

    ModelDownloadContext context(const std::vector<std::pair<QString, QByteArray>> &mlxFiles)
    {
        ModelDownloadContext c;
        c.network = &network;
        c.clock = &clock;
        c.pathMonitor = &path;
        c.hub.baseUrl = hub.server.baseUrl();
        c.hub.mlxRepository = QStringLiteral("test/mlx");
        c.hub.coremlRepository = QStringLiteral("test/coreml");
        json::Json doc;
        doc["mlx"] = json::Json::array();
        doc["coreml"] = json::Json::array();
        doc["prepared"] = json::Json::array();
        for (const auto &[name, bytes] : mlxFiles) {
            doc["mlx"].push_back({{"name", name.toStdString()}, {"bytes", bytes.size()}, {"sha256", sha256(bytes).toStdString()}});
            doc["coreml"].push_back({{"name", name.toStdString()}, {"repository", "mlx"}, {"bytes", bytes.size()}, {"sha256", sha256(bytes).toStdString()}});
            doc["prepared"].push_back(name.toStdString());
            hub.files[QStringLiteral("/test/mlx/resolve/") + QLatin1String(ModelHub::mlxRevision) + QLatin1Char('/') + name] = bytes;
        }
        const auto table = GigaAMAssetTable::parse(QByteArray::fromStdString(doc.dump()), c.hub);
        c.table = [table] { return table; };
        return c;
    }
    QString hubPath(const QString &name) const
    {
        return QStringLiteral("/test/mlx/resolve/") + QLatin1String(ModelHub::mlxRevision) + QLatin1Char('/') + name;
    }
    /// The weights as published, and the hub sending them with one byte changed `times` over.
    QByteArray serveDamagedWeights(int times)
    {
        const QByteArray good = randomBytes(50'000, 4);
        FakeResponse wrong;
        wrong.body = good;
        wrong.body[100] = char(wrong.body[100] ^ 0x55);
        for (int i = 0; i < times; ++i)
            hub.faults[hubPath(QStringLiteral("weights.fp16.safetensors"))].push_back(wrong);
        return good;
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
};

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

} // namespace

TEST_F(Downloads, ADroppedConnectionResumesFromItsOffset)
{
    const QByteArray content = randomBytes(1 << 20, 1);
    hub.files[QStringLiteral("/model.bin")] = content;
    hub.faults[QStringLiteral("/model.bin")].push_back(dropAfter(300'000));
    const QString resume = work() + QStringLiteral("/.partial/x.resume");
    qint64 lastProgress = 0;
    ResumableDownload::Progress progress = [&](qint64 total) { lastProgress = total; };
    try {
        runTask(ResumableDownload::download(network, url(QStringLiteral("/model.bin")), resume, progress));
        FAIL() << "the drop must fail the first call";
    } catch (const NetworkTransferError &e) {
        EXPECT_EQ(e.urlErrorCode(), NetworkTransferError::networkConnectionLost);
    }
    ASSERT_TRUE(QFileInfo::exists(resume)) << "the transfer's state is kept";
    const auto outcome = runTask(ResumableDownload::download(network, url(QStringLiteral("/model.bin")), resume, progress));
    const auto requests = hub.server.requests("GET", QStringLiteral("/model.bin"));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[0].header("range").isEmpty());
    EXPECT_TRUE(requests[1].header("range").startsWith("bytes=")) << requests[1].header("range").constData();
    const QByteArray range = requests[1].header("range");
    EXPECT_GT(range.mid(6, range.indexOf('-') - 6).toLongLong(), 0);
    EXPECT_EQ(requests[1].header("if-range"), "\"v1\"");
    EXPECT_EQ(TestEnvironment::readFile(outcome.file), content);
    EXPECT_TRUE(outcome.file.endsWith(u".download"));
    EXPECT_EQ(QFileInfo(outcome.file).path(), work() + QStringLiteral("/.partial"));
    EXPECT_FALSE(QFileInfo::exists(resume));
    EXPECT_EQ(lastProgress, content.size());
}

TEST_F(Downloads, QtsOwnTransferTimeOutIsAStallToResumeNotACancellation)
{
    const QByteArray content = randomBytes(200'000, 3);
    hub.files[QStringLiteral("/slow.bin")] = content;
    hub.faults[QStringLiteral("/slow.bin")].push_back(hangAfter(50'000));
    const QString resume = work() + QStringLiteral("/.partial/slow.resume");
    // The transfer time-out aborts the reply itself, as this does once the hang begins.
    bool aborted = false;
    ResumableDownload::Progress progress = [&](qint64 total) {
        if (total < 50'000 || aborted)
            return;
        aborted = true;
        QMetaObject::invokeMethod(&network, [this] {
            for (QNetworkReply *reply : network.findChildren<QNetworkReply *>())
                reply->abort();
        }, Qt::QueuedConnection);
    };
    try {
        runTask(ResumableDownload::download(network, url(QStringLiteral("/slow.bin")), resume, progress));
        FAIL() << "the aborted transfer must fail the call";
    } catch (const NetworkTransferError &e) {
        EXPECT_EQ(e.urlErrorCode(), NetworkTransferError::timedOut);
    } catch (const CancelledError &) {
        FAIL() << "nothing cancelled it";
    }
    ASSERT_TRUE(QFileInfo::exists(resume)) << "the transfer's state is kept";
    const auto outcome = runTask(ResumableDownload::download(network, url(QStringLiteral("/slow.bin")), resume, {}));
    EXPECT_EQ(hub.server.requests("GET", QStringLiteral("/slow.bin")).back().header("range"), "bytes=50000-");
    EXPECT_EQ(TestEnvironment::readFile(outcome.file), content);
}

TEST(DownloadHeaders, TheAnnouncedSizeIsTheEndOfTheRangeOrTheWholeLength)
{
    struct Case {
        int status;
        QByteArray range;
        std::optional<QByteArray> length;
        qint64 size;
    };
    const Case cases[] = {
        {206, "bytes 100-199/200", std::nullopt, 200},
        {206, " bytes 0-0/* ", std::nullopt, 1},
        {206, "bytes 200-100/300", std::nullopt, -1}, // ends before it starts
        {206, "bytes 0-9223372036854775807/*", std::nullopt, -1}, // one past it does not fit
        {206, "bytes 0-99999999999999999999/*", std::nullopt, -1},
        {206, "items 0-9/10", QByteArray("10"), -1},
        {200, "", QByteArray(" 4096 "), 4096},
        {200, "bytes 0-9/10", std::nullopt, -1}, // a whole file is measured by its length only
        {200, "", QByteArray("-1"), -1},
        {200, "", QByteArray("lots"), -1},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ResumableDownload::announcedSize(c.status, c.range, c.length), c.size) << c.range.toStdString();
}

TEST_F(Downloads, AnUntrustedResumeRecordIsIgnored)
{
    const QByteArray content = randomBytes(4096, 2);
    hub.files[QStringLiteral("/f.bin")] = content;
    const QString folder = work() + QStringLiteral("/.partial");
    const QString resume = folder + QStringLiteral("/f.resume");
    TestEnvironment::writeFile(folder + QStringLiteral("/secret"), "do not touch");
    const QByteArray records[] = {
        "not json",
        R"({"version":1,"url":"URL","partial":"../secret","bytes":4,"validator":"\"v1\""})",
        R"({"version":1,"url":"http://127.0.0.1:1/other","partial":"3f2504e0-4f89-41d3-9a0c-0305e82c3301.part","bytes":4,"validator":"\"v1\""})",
        R"({"version":1,"url":"URL","partial":"3f2504e0-4f89-41d3-9a0c-0305e82c3301.part","bytes":999999,"validator":"\"v1\""})",
    };
    for (QByteArray record : records) {
        record.replace("URL", url(QStringLiteral("/f.bin")).toString().toUtf8());
        TestEnvironment::writeFile(resume, record);
        TestEnvironment::writeFile(folder + QStringLiteral("/3f2504e0-4f89-41d3-9a0c-0305e82c3301.part"), "abcd");
        hub.server.clearRequests();
        const auto outcome = runTask(ResumableDownload::download(network, url(QStringLiteral("/f.bin")), resume, {}));
        ASSERT_EQ(hub.server.requests().size(), 1u) << record.constData();
        EXPECT_TRUE(hub.server.requests()[0].header("range").isEmpty()) << record.constData();
        EXPECT_EQ(TestEnvironment::readFile(outcome.file), content);
        QFile::remove(outcome.file);
    }
    EXPECT_EQ(TestEnvironment::readFile(folder + QStringLiteral("/secret")), QByteArray("do not touch"));
}

TEST_F(Downloads, ErrorStatusesLeaveNoFilesAndPlainHttpIsRefused)
{
    const QString resume = work() + QStringLiteral("/.partial/a.resume");
    for (int status : {403, 500}) {
        const QString path = QStringLiteral("/denied/%1").arg(status);
        hub.server.enqueue("GET", path, FakeResponse::text(status, "nope"));
        try {
            runTask(ResumableDownload::download(network, url(path), resume, {}));
            FAIL();
        } catch (const ModelDownloadHTTPError &e) {
            EXPECT_EQ(e.status(), status);
            EXPECT_EQ(e.message(), status == 403
                                       ? QStringLiteral("Сервер не отдаёт файлы этой модели (ошибка 403). Обнови Vesko или выбери другую модель.")
                                       : QStringLiteral("Сервер с моделью не смог ответить (ошибка 500). Vesko попробует снова автоматически."));
        }
        EXPECT_TRUE(QDir(work() + QStringLiteral("/.partial")).entryList(QDir::Files).isEmpty());
    }
    EXPECT_THROW(runTask(ResumableDownload::download(network, QUrl(QStringLiteral("http://example.invalid/x")), resume, {})),
                 InsecureDownloadError);
    EXPECT_TRUE(ResumableDownload::isAllowedUrl(QUrl(QStringLiteral("https://example.invalid/x"))));
    EXPECT_FALSE(ResumableDownload::isAllowedUrl(QUrl(QStringLiteral("ftp://127.0.0.1/x"))));
}

TEST_F(Downloads, AStalledServerIsRetriedAfter3And10And30Seconds)
{
    const QByteArray content = randomBytes(100'000, 3);
    hub.files[QStringLiteral("/slow.bin")] = content;
    for (int i = 0; i < 4; ++i)
        hub.faults[QStringLiteral("/slow.bin")].push_back(hangAfter(1000));
    std::vector<Duration> arrivals;
    QObject::connect(&hub.server, &FakeHttpServer::requestReceived, [&] { arrivals.push_back(clock.uptimeNow()); });
    QStringList texts;
    ModelProgress progress = [&](std::optional<double> fraction, const QString &text) {
        EXPECT_FALSE(fraction.has_value());
        texts.append(text);
    };
    const QUrl target = url(QStringLiteral("/slow.bin"));
    const QString resume = work() + QStringLiteral("/.partial/s.resume");
    QNetworkAccessManager *nam = &network;
    // What the retries wait for is timed on the client's side: an attempt's last bytes and the
    // next attempt's start.
    std::vector<Duration> starts, lastBytes;
    std::vector<int> writes;
    VirtualClock *virtualClock = &clock;
    watchdog::Attempt attempt = [nam, target, resume, virtualClock, &starts, &lastBytes, &writes](std::shared_ptr<TransferActivity> activity,
                                                                                                CancellationToken t) -> QCoro::Task<Unit> {
        starts.push_back(virtualClock->uptimeNow());
        lastBytes.push_back(virtualClock->uptimeNow());
        writes.push_back(0);
        ResumableDownload::Progress onBytes = [activity, virtualClock, &lastBytes, &writes](qint64 written) {
            lastBytes.back() = virtualClock->uptimeNow();
            ++writes.back();
            std::lock_guard guard(activity->lock());
            activity->recordBytes(written);
        };
        co_await ResumableDownload::download(*nam, target, resume, onBytes, t);
        co_return Unit{};
    };
    Outcome outcome;
    auto body = [&]() -> QCoro::Task<> { co_await watchdog::withRetries(clock, QStringLiteral("gigaam/slow.bin"), progress, isTransient, attempt); };
    auto task = track(body(), outcome);
    // Virtual time stands while real sockets deliver and moves only while the attempt waits on
    // the clock alone: from its hang until the watchdog gives up, then through the retry's wait.
    for (std::size_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(spinUntil([&] { return arrivals.size() == i + 1 && writes.size() == i + 1 && writes[i] > 0; }))
            << "attempt " << i + 1 << " hangs after its first bytes";
        ASSERT_TRUE(advanceTimersUntil(clock, [&] { return std::size_t(texts.size()) > i || outcome.done; }));
        if (i < 3) {
            ASSERT_EQ(clock.pendingTimers(), 1u) << "the retry's wait alone";
            clock.advance(clock.nextDeadline() - clock.uptimeNow());
        }
    }
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    ASSERT_TRUE(holds<ModelDownloadFailed>(outcome.error));
    try {
        std::rethrow_exception(outcome.error);
    } catch (const ModelDownloadFailed &e) {
        EXPECT_EQ(e.attempts(), 4);
        EXPECT_TRUE(holds<ModelDownloadStalled>(e.underlying()));
    }
    ASSERT_EQ(arrivals.size(), 4u);
    // Each attempt stalls after 60 s without counted progress, then waits 3, 10, 30 s.
    ASSERT_EQ(starts.size(), 4u);
    const double expected[] = {63, 70, 90};
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(toSeconds(starts[i + 1] - lastBytes[i]), expected[i], 0.001) << "between attempts " << i + 1 << " and " << i + 2;
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Связь прервалась. Продолжаем загрузку (попытка 2 из 4)…"),
                                  QStringLiteral("Связь прервалась. Продолжаем загрузку (попытка 3 из 4)…"),
                                  QStringLiteral("Связь прервалась. Продолжаем загрузку (попытка 4 из 4)…")}));
    ASSERT_TRUE(spinUntil([&] { return logLines.size() == 4; }));
    EXPECT_EQ(logLines[0], u"retry gigaam/slow.bin attempt=2/4 domain=Vesko.ModelDownloadStalled code=1");
    EXPECT_EQ(logLines[2], u"retry gigaam/slow.bin attempt=4/4 domain=Vesko.ModelDownloadStalled code=1");
    EXPECT_EQ(logLines[3], u"gave_up gigaam/slow.bin attempts=4 domain=Vesko.ModelDownloadStalled code=1");
    const auto requests = hub.server.requests();
    EXPECT_TRUE(requests[1].header("range").startsWith("bytes=1000-")) << "a stalled attempt keeps what arrived";
}

TEST_F(Downloads, A404IsNotRetried)
{
    auto c = context({});
    watchdog::Attempt attempt = attemptFor(url(QStringLiteral("/missing.bin")), work() + QStringLiteral("/.partial/m.resume"));
    QStringList texts;
    ModelProgress progress = [&](std::optional<double>, const QString &text) { texts.append(text); };
    Outcome outcome;
    auto body = [&]() -> QCoro::Task<> { co_await watchdog::withRetries(clock, QStringLiteral("x"), progress, isTransient, attempt); };
    auto task = track(body(), outcome);
    ASSERT_TRUE(spinUntil([&] { return outcome.done; }));
    EXPECT_TRUE(holds<ModelDownloadHTTPError>(outcome.error));
    EXPECT_EQ(hub.server.requests().size(), 1u);
    EXPECT_TRUE(texts.isEmpty());
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST_F(Downloads, RetryClassification)
{
    auto ptr = [](auto e) { return std::make_exception_ptr(e); };
    EXPECT_TRUE(isTransient(ptr(ModelDownloadStalled())));
    // A refusal is no passing fault; a failing server is.
    for (int s : {408, 429, 500, 503}) {
        EXPECT_TRUE(isTransient(ptr(ModelDownloadHTTPError(s)))) << s;
        EXPECT_TRUE(mayRetry(ptr(ModelDownloadHTTPError(s)))) << s;
        EXPECT_FALSE(isFinalDownloadRefusal(ptr(ModelDownloadHTTPError(s)))) << s;
    }
    for (int s : {400, 401, 403, 404, 410, 416}) {
        EXPECT_FALSE(isTransient(ptr(ModelDownloadHTTPError(s)))) << s;
        EXPECT_FALSE(mayRetry(ptr(ModelDownloadHTTPError(s)))) << s;
    }
    for (int s : {401, 403, 404, 410})
        EXPECT_TRUE(isFinalDownloadRefusal(ptr(ModelDownloadHTTPError(s)))) << s;
    EXPECT_EQ(httpStatusOf(ptr(ModelDownloadFailed(4, ptr(ModelDownloadHTTPError(503))))), std::optional(503));
    EXPECT_EQ(downloadErrorMessage(ptr(ModelDownloadFailed(4, ptr(ModelDownloadHTTPError(503))))),
              ModelDownloadHTTPError(503).message());
    EXPECT_TRUE(isTransient(ptr(ModelFileRefused(QStringLiteral("model.safetensors")))));
    EXPECT_TRUE(mayRetry(ptr(ModelFileRefused(QStringLiteral("model.safetensors")))));
    EXPECT_TRUE(isFinalDownloadRefusal(ptr(ModelFileRefused(QStringLiteral("model.safetensors")))))
        << "fetched wrong twice in one attempt: not again in this launch";
    EXPECT_TRUE(isTransient(ptr(LocalRecognitionError(Code::damagedModel))));
    EXPECT_FALSE(isTransient(ptr(LocalRecognitionError(Code::busy))));
    EXPECT_TRUE(isTransient(ptr(NetworkTransferError(NetworkTransferError::timedOut, {}))));
    EXPECT_FALSE(isTransient(ptr(NetworkTransferError(NetworkTransferError::unknown, {}))));
    EXPECT_FALSE(isTransient(ptr(CancelledError())));
    EXPECT_FALSE(mayRetry(ptr(WiFiRequired())));
    EXPECT_FALSE(mayRetry(ptr(DiskFullError())));
    EXPECT_TRUE(mayRetry(ptr(std::runtime_error("package failure"))));
    EXPECT_FALSE(mayRetry(ptr(CancelledError())));
}

TEST_F(Downloads, AWrongDigestIsRefusedAndFetchedAgainCleanly)
{
    const QByteArray good = serveDamagedWeights(1);
    auto c = context({{QStringLiteral("weights.fp16.safetensors"), good}});
    const QString target = work() + QStringLiteral("/gigaam-v3-mlx-fp16");
    Outcome outcome;
    auto body = [&]() -> QCoro::Task<> { co_await gigaamdownload::downloadMlx(c, target, {}); };
    auto task = track(body(), outcome);
    ASSERT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, 30));
    EXPECT_FALSE(outcome.error);
    const auto requests = hub.server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].header("range").isEmpty()) << "the damaged file is not resumed";
    EXPECT_EQ(TestEnvironment::readFile(target + QStringLiteral("/weights.fp16.safetensors")), good);
    ASSERT_TRUE(spinUntil([&] { return !logLines.isEmpty(); }));
    EXPECT_EQ(logLines[0], u"retry gigaam/weights.fp16.safetensors attempt=2/4 domain=Vesko.ModelFileRefused code=1");
}

TEST_F(Downloads, AFileThatFailsItsCheckTwiceIsRefusedAndTold)
{
    const QByteArray good = serveDamagedWeights(3);
    auto c = context({{QStringLiteral("weights.fp16.safetensors"), good}});
    QStringList texts;
    ModelProgress progress = [&](std::optional<double> fraction, const QString &text) {
        if (!fraction)
            texts.append(text);
    };
    const QString target = work() + QStringLiteral("/gigaam-v3-mlx-fp16");
    Outcome outcome;
    auto body = [&]() -> QCoro::Task<> { co_await gigaamdownload::downloadMlx(c, target, progress); };
    auto task = track(body(), outcome);
    ASSERT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, 60));
    EXPECT_TRUE(holds<ModelFileRefused>(outcome.error));
    EXPECT_EQ(hub.server.requests().size(), 2u) << "fetched again once, not four times";
    EXPECT_EQ(texts, QStringList{QStringLiteral("Файл модели пришёл с ошибкой. Загружаем его заново (попытка 2 из 4)…")});
    EXPECT_TRUE(downloadErrorMessage(outcome.error).contains(QStringLiteral("не совпал с опубликованным")));
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("/weights.fp16.safetensors")));
}

TEST_F(Downloads, AFailingServerIsRetriedWithItsOwnWordsAndARefusalIsNot)
{
    const struct {
        int status;
        int requests;
        QStringList texts;
    } cases[] = {
        {503, 4, {QStringLiteral("Сервер с моделью ответил ошибкой 503. Пробуем ещё раз (попытка 2 из 4)…"),
                  QStringLiteral("Сервер с моделью ответил ошибкой 503. Пробуем ещё раз (попытка 3 из 4)…"),
                  QStringLiteral("Сервер с моделью ответил ошибкой 503. Пробуем ещё раз (попытка 4 из 4)…")}},
        {403, 1, {}},
        {404, 1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        hub.server.clearRequests();
        const QString path = QStringLiteral("/status/%1").arg(c.status);
        for (int i = 0; i < 4; ++i)
            hub.server.enqueue("GET", path, FakeResponse::text(c.status, "nope"));
        watchdog::Attempt attempt = attemptFor(url(path), work() + QStringLiteral("/.partial/s.resume"));
        QStringList texts;
        ModelProgress progress = [&](std::optional<double>, const QString &text) { texts.append(text); };
        Outcome outcome;
        auto body = [&]() -> QCoro::Task<> { co_await watchdog::withRetries(clock, QStringLiteral("x"), progress, mayRetry, attempt); };
        auto task = track(body(), outcome);
        ASSERT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, 60));
        EXPECT_EQ(httpStatusOf(outcome.error), std::optional(c.status));
        EXPECT_EQ(int(hub.server.requests().size()), c.requests);
        EXPECT_EQ(texts, c.texts);
    }
}

TEST_F(Downloads, AKilledTransferContinuesFromItsPartialFileOnTheNextLaunch)
{
    const QByteArray content = randomBytes(20'000'000, 6);
    hub.files[QStringLiteral("/big.bin")] = content;
    hub.faults[QStringLiteral("/big.bin")].push_back(hangAfter(9'000'000));
    const QString folder = work() + QStringLiteral("/.partial");
    const QString resume = folder + QStringLiteral("/big.resume");
    // The process dies while the transfer runs: nothing of it ends, only what is on the disk stays.
    CancellationSource source;
    bool killed = false;
    ResumableDownload::Progress progress = [&](qint64 total) {
        if (total >= 9'000'000 && !killed) {
            killed = true;
            ASSERT_TRUE(QFileInfo::exists(resume)) << "the record is written while the bytes arrive";
            // A copy of what a killed process leaves: the record and the partial file as they are now.
            QDir().mkpath(work() + QStringLiteral("/kept"));
            for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
                QFile::copy(f.absoluteFilePath(), work() + QStringLiteral("/kept/") + f.fileName());
            source.cancel();
        }
    };
    EXPECT_THROW(runTask(ResumableDownload::download(network, url(QStringLiteral("/big.bin")), resume, progress, source.token())),
                 CancelledError);
    ASSERT_TRUE(killed);
    QDir(folder).removeRecursively();
    QDir().rename(work() + QStringLiteral("/kept"), folder);
    const qint64 kept = [&] {
        for (const QFileInfo &f : QDir(folder).entryInfoList({QStringLiteral("*.part")}, QDir::Files))
            return f.size();
        return qint64(0);
    }();
    ASSERT_GE(kept, 8'000'000);
    hub.server.clearRequests();
    const auto outcome = runTask(ResumableDownload::download(network, url(QStringLiteral("/big.bin")), resume, {}));
    ASSERT_EQ(hub.server.requests().size(), 1u);
    EXPECT_EQ(hub.server.requests()[0].header("range"), "bytes=" + QByteArray::number(kept) + "-");
    EXPECT_FALSE(hub.server.requests()[0].header("if-range").isEmpty());
    EXPECT_EQ(TestEnvironment::readFile(outcome.file), content);
}

TEST_F(Downloads, TheAssetTableRefusesRowsWithoutIntegrityData)
{
    EXPECT_THROW(GigaAMAssetTable::parse(GigaAMAssetTable::builtinDocument(), ModelHub()), ModelAssetTableError)
        << "the shipped table has no digests until they are filled in";
    EXPECT_THROW(GigaAMAssetTable::parse(R"({"mlx":[{"name":"../x","bytes":1,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}],"coreml":[],"prepared":[]})", ModelHub()),
                 ModelAssetTableError);
    EXPECT_FALSE(GigaAMAssetTable::builtinDocument().isEmpty());
}

TEST(ModelHubAddress, AConfiguredAddressIsTakenOnlyInASafeForm)
{
    const std::vector<std::pair<QString, std::optional<QString>>> cases = {
        {QStringLiteral("https://models.example.org"), QStringLiteral("https://models.example.org")},
        {QStringLiteral("  https://models.example.org/mirror/ "), QStringLiteral("https://models.example.org/mirror/")},
        {QStringLiteral("http://127.0.0.1:41234"), QStringLiteral("http://127.0.0.1:41234")},
        {QStringLiteral("http://localhost:8080"), QStringLiteral("http://localhost:8080")},
        {QStringLiteral("http://models.example.org"), std::nullopt}, // in the clear off the loopback
        {QStringLiteral("ftp://127.0.0.1"), std::nullopt},
        {QStringLiteral("https://user:secret@models.example.org"), std::nullopt},
        {QStringLiteral("https://models.example.org/?token=1"), std::nullopt},
        {QStringLiteral("https://models.example.org/#x"), std::nullopt},
        {QStringLiteral("models.example.org"), std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("https://"), std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        const std::optional<QUrl> base = ModelHub::configuredBase(text);
        EXPECT_EQ(base ? std::optional<QString>(base->toString()) : std::nullopt, expected) << text.toStdString();
    }
    // The files of a configured hub are asked at its address.
    ModelHub hub;
    hub.baseUrl = *ModelHub::configuredBase(QStringLiteral("http://127.0.0.1:41234/"));
    ModelAsset asset;
    asset.name = QStringLiteral("encoder.bin");
    asset.repository = hub.mlxRepository;
    asset.revision = QLatin1String(ModelHub::mlxRevision);
    EXPECT_EQ(hub.url(asset).toString(), QStringLiteral("http://127.0.0.1:41234/") + hub.mlxRepository + QStringLiteral("/resolve/")
                                             + QLatin1String(ModelHub::mlxRevision) + QStringLiteral("/encoder.bin"));
}

// The application's downloads go to the configured hub only when that address is one to trust.
TEST(ModelHubTest, TheApplicationsRecognitionTakesTheConfiguredHub)
{
    TestEnvironment environment;
    const QByteArray variable = ApplicationConfiguration::modelHubURLKey.toUtf8();
    const std::optional<QByteArray> before = qEnvironmentVariableIsSet(variable.constData())
        ? std::optional(qgetenv(variable.constData())) : std::nullopt;
    const QString builtIn = ModelHub().baseUrl.toString();
    const std::pair<const char *, QString> cases[] = {
        {"http://127.0.0.1:41234/", QStringLiteral("http://127.0.0.1:41234/")},
        {"http://models.example.org", builtIn},
        {"", builtIn},
    };
    for (const auto &[configured, expected] : cases) {
        qputenv(variable.constData(), configured);
        EXPECT_EQ(StandardLocalRecognition::configuredHub().baseUrl.toString(), expected) << configured;
    }
    if (before)
        qputenv(variable.constData(), *before);
    else
        qunsetenv(variable.constData());
}

class Installing : public Downloads {
protected:
    std::unique_ptr<LocalRecognitionService> service;
    std::optional<qint64> freeBytes = qint64(10'000'000'000);
    FixedMachineConditions machine;
    QList<std::pair<std::optional<double>, QString>> reports;
    std::function<void(std::optional<double>, const QString &)> onReport;
    ModelProgress progress = [this](std::optional<double> f, const QString &text) {
        reports.append({f, text});
        if (onReport)
            onReport(f, text);
    };
    const QByteArray weights = randomBytes(40'000, 5);
    const QByteArray vocab = "{\"tokens\":[]}";
    /// Virtual seconds an installation may take.
    int installSeconds = 60;

    LocalRecognitionService::Dependencies dependencies()
    {
        LocalRecognitionService::Dependencies deps;
        deps.root = env.root() + QStringLiteral("/Recognition/v1");
        deps.clock = &clock;
        deps.recognizers = &factory;
        deps.machine = &machine;
        deps.downloads = context({{QStringLiteral("weights.fp16.safetensors"), weights}, {QStringLiteral("tokenizer_vocab.json"), vocab}});
        deps.availableBytes = [this](const QString &) { return freeBytes; };
        return deps;
    }
    virtual void makeService() { service = std::make_unique<LocalRecognitionService>(dependencies()); }
    void SetUp() override
    {
        Downloads::SetUp();
        makeService();
    }
    std::exception_ptr installError(E engine, CancellationToken token = {})
    {
        Outcome outcome;
        auto body = [&]() -> QCoro::Task<> { co_await service->install(engine, progress, token); };
        auto task = track(body(), outcome);
        EXPECT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, installSeconds));
        return outcome.error;
    }
};

TEST_F(Installing, InstallsVerifiesAndReportsInOrder)
{
    EXPECT_FALSE(installError(E::gigaam));
    EXPECT_TRUE(service->isInstalled(E::gigaam));
    ASSERT_FALSE(reports.isEmpty());
    EXPECT_EQ(reports.last().first, 1.0);
    EXPECT_EQ(reports.last().second, u"Данные скачаны");
    EXPECT_EQ(reports[reports.size() - 2].second, u"Файлы загружены. Подготавливаем модель для компьютера…");
    for (const auto &[fraction, text] : reports)
        if (fraction) {
            EXPECT_LE(*fraction, 1.0);
        }
    EXPECT_TRUE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaam")));
    runTask(service->prepare(E::gigaam));
    EXPECT_EQ(service->loadedEngine(), E::gigaam);

    // Everything already in place: a second install fetches nothing.
    hub.server.clearRequests();
    runTask(service->unload());
    EXPECT_FALSE(installError(E::gigaam));
    EXPECT_EQ(hub.server.requests().size(), 2u) << "the model was moved, so its files are fetched again";
}

TEST_F(Installing, EveryFolderOfTheModelsIsTheUsersAlone)
{
    // Folders an older version made open to everyone are closed as well.
    const QString recognition = env.root() + QStringLiteral("/Recognition");
    ASSERT_TRUE(QDir().mkpath(recognition + QStringLiteral("/v1/Downloads")));
    const auto open = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                      | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    for (const QString &folder : {recognition, recognition + QStringLiteral("/v1"), recognition + QStringLiteral("/v1/Downloads")})
        ASSERT_TRUE(QFile::setPermissions(folder, open));
    ASSERT_FALSE(installError(E::gigaam));
    ASSERT_FALSE(installError(E::gigaamCoreML));
    QStringList folders{recognition};
    QDirIterator it(recognition, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        folders << it.next();
    EXPECT_GT(folders.size(), 4);
    for (const QString &folder : folders)
        EXPECT_EQ(QFileInfo(folder).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                                     | QFileDevice::WriteOther | QFileDevice::ExeOther),
                  QFileDevice::Permissions())
            << folder.toStdString();
}

TEST_F(Installing, AMeteredNetworkRefusesBeforeAnyTransfer)
{
    path.setUsable(false);
    EXPECT_TRUE(holds<WiFiRequired>(installError(E::gigaam)));
    EXPECT_TRUE(hub.server.requests().empty());
    EXPECT_TRUE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaam")));
    EXPECT_FALSE(service->isBusy());
    for (const auto &r : reports)
        EXPECT_NE(r.second, u"Данные скачаны");
}

TEST_F(Installing, FreeSpaceBoundary)
{
    freeBytes = 1'999'999'999;
    const auto error = installError(E::gigaam);
    ASSERT_TRUE(holds<LocalRecognitionError>(error));
    EXPECT_FALSE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaam")));
    freeBytes = 2'000'000'000;
    EXPECT_FALSE(installError(E::gigaam));
    freeBytes.reset();
    EXPECT_FALSE(installError(E::gigaam)) << "no capacity figure: no check";
}

TEST_F(Installing, AFailedSwapKeepsTheWorkingModel)
{
    ASSERT_FALSE(installError(E::gigaam));
    const QString weightsPath = service->root() + QStringLiteral("/gigaam-v3-mlx-fp16/weights.fp16.safetensors");
    ASSERT_EQ(TestEnvironment::readFile(weightsPath), weights);
    // Cancel once the new files are in, so the install rolls back after the swap.
    CancellationSource cancel;
    progress = [&](std::optional<double>, const QString &text) {
        if (text.startsWith(u"Файлы загружены"))
            cancel.cancel();
    };
    EXPECT_TRUE(holds<CancelledError>(installError(E::gigaam, cancel.token())));
    EXPECT_TRUE(service->isInstalled(E::gigaam)) << "the previous model is back";
    EXPECT_EQ(TestEnvironment::readFile(weightsPath), weights);
    EXPECT_NO_THROW(runTask(service->prepare(E::gigaam)));
    EXPECT_TRUE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaam/gigaam-v3-mlx-fp16/weights.fp16.safetensors")))
        << "the new download waits in the download folder";
    QStringList leftovers = QDir(service->root()).entryList({QStringLiteral("*.previous-*")}, QDir::Dirs);
    EXPECT_TRUE(leftovers.isEmpty());
}

TEST_F(Installing, CoreMLPreparationIsStampedAndReused)
{
    EXPECT_FALSE(installError(E::gigaamCoreML));
    EXPECT_TRUE(service->isInstalled(E::gigaamCoreML));
    EXPECT_EQ(TestEnvironment::readFile(service->root() + QStringLiteral("/gigaam-v3-coreml-fp16-846833ef/source-revision.txt")),
              QByteArray("846833ef075fde2a8e50521d093ddb9ed7b7fd45"));
    EXPECT_FALSE(QFileInfo::exists(service->root() + QStringLiteral("/Downloads/gigaamCoreML")));
    // A stamped Prepared folder installs without the network.
    auto c = context({{QStringLiteral("weights.fp16.safetensors"), weights}, {QStringLiteral("tokenizer_vocab.json"), vocab}});
    const QString work = env.root() + QStringLiteral("/w");
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QString> { co_return co_await gigaamdownload::prepareCoreML(c, work, {}); }()),
              work + QStringLiteral("/Prepared"));
    // Put together beside its place and exchanged whole: no staging folder stays.
    EXPECT_EQ(TestEnvironment::readFile(work + QStringLiteral("/Prepared/weights.fp16.safetensors")), weights);
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral(".Prepared.installing-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
    // A Prepared folder without its stamp is made again in one exchange, the old one gone.
    QFile::remove(work + QStringLiteral("/Prepared/source-revision.txt"));
    TestEnvironment::writeFile(work + QStringLiteral("/Prepared/stale.bin"), "old");
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QString> { co_return co_await gigaamdownload::prepareCoreML(c, work, {}); }()),
              work + QStringLiteral("/Prepared"));
    EXPECT_FALSE(QFileInfo::exists(work + QStringLiteral("/Prepared/stale.bin")));
    EXPECT_TRUE(QFileInfo::exists(work + QStringLiteral("/Prepared/source-revision.txt")));
    EXPECT_TRUE(QDir(work).entryList({QStringLiteral(".Prepared.installing-*")}, QDir::Dirs | QDir::Hidden).isEmpty());
    hub.server.clearRequests();
    path.setUsable(false);
    EXPECT_EQ(runTask([&]() -> QCoro::Task<QString> { co_return co_await gigaamdownload::prepareCoreML(c, work, {}); }()),
              work + QStringLiteral("/Prepared"));
    EXPECT_TRUE(hub.server.requests().empty());
    // Source complete but no stamp, on a metered network: refused.
    QFile::remove(work + QStringLiteral("/Prepared/source-revision.txt"));
    EXPECT_THROW(runTask([&]() -> QCoro::Task<QString> { co_return co_await gigaamdownload::prepareCoreML(c, work, {}); }()),
                 WiFiRequired);
}

TEST_F(Installing, AnEngineWithoutAModelInstallsNothing)
{
    EXPECT_FALSE(installError(E::onDevice));
    EXPECT_TRUE(reports.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(service->root()));
    EXPECT_TRUE(hub.server.requests().empty());
}

namespace {

const char *const kParakeetRevision = "541d1f99c6b0c3cd0b11a95167540bb8edefd82b";
const char *const kWhisperRevision = "973afd24965f72e36ca33b3055d56a652f456b4d";

/// Parakeet and Whisper from a hub on 127.0.0.1: their tables made from the files served, and
/// a conversion that copies the published files and marks the folder whole.
class EngineInstalls : public Installing {
protected:
    EngineInstalls() { installSeconds = 600; }
    std::vector<std::pair<QString, QByteArray>> parakeetFiles{
        {QStringLiteral("config.json"), "{\"encoder\":{}}"},
        {QStringLiteral("tokenizer.json"), randomBytes(3000, 11)},
        {QStringLiteral("model.safetensors"), randomBytes(600'000, 12)},
    };
    std::vector<std::pair<QString, QByteArray>> whisperFiles{
        {QStringLiteral("config.json"), "{\"d_model\":8}"},
        {QStringLiteral("tokenizer.json"), randomBytes(2000, 13)},
        {QStringLiteral("tokenizer_config.json"), "{}"},
        {QStringLiteral("model.safetensors"), randomBytes(300'000, 14)},
    };
    std::atomic<int> conversions{0};
    std::function<void()> duringConversion;

    static QByteArray table(const QString &repository, const char *revision, const std::vector<std::pair<QString, QByteArray>> &files)
    {
        json::Json doc{{"repository", repository.toStdString()}, {"revision", revision}, {"licence", "CC-BY-4.0"}, {"files", json::Json::array()}};
        for (const auto &[name, bytes] : files)
            doc["files"].push_back({{"name", name.toStdString()}, {"bytes", bytes.size()}, {"sha256", sha256(bytes).toStdString()}});
        return QByteArray::fromStdString(doc.dump());
    }
    QString hubFile(const QString &repository, const char *revision, const QString &name) const
    {
        return QLatin1Char('/') + repository + QStringLiteral("/resolve/") + QLatin1String(revision) + QLatin1Char('/') + name;
    }
    QString parakeetPath(const QString &name) const { return hubFile(QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), kParakeetRevision, name); }
    QString whisperPath(const QString &name) const { return hubFile(QStringLiteral("openai/whisper-small"), kWhisperRevision, name); }

    void makeService() override
    {
        for (const auto &[name, bytes] : parakeetFiles)
            hub.files[parakeetPath(name)] = bytes;
        for (const auto &[name, bytes] : whisperFiles)
            hub.files[whisperPath(name)] = bytes;
        LocalRecognitionService::Dependencies deps = dependencies();
        const QByteArray parakeet = table(QStringLiteral("nvidia/parakeet-tdt-0.6b-v3"), kParakeetRevision, parakeetFiles);
        const QByteArray whisper = table(QStringLiteral("openai/whisper-small"), kWhisperRevision, whisperFiles);
        deps.downloads.parakeet = [parakeet] { return PinnedModel::parse(parakeet); };
        deps.downloads.whisper = [whisper] { return PinnedModel::parse(whisper); };
        deps.convertModel = [this](E, const QString &published, const QString &folder, const std::function<void(double)> &fraction,
                                   const std::function<void()> &check) {
            ++conversions;
            QDir(folder).removeRecursively();
            QDir().mkpath(folder);
            const QStringList names = QDir(published).entryList(QDir::Files);
            for (int i = 0; i < names.size(); ++i) {
                check();
                if (duringConversion)
                    duringConversion();
                QFile::copy(published + QLatin1Char('/') + names[i], folder + QLatin1Char('/') + names[i]);
                fraction(double(i + 1) / names.size());
            }
            TestEnvironment::writeFile(folder + QStringLiteral("/whole"), "1");
        };
        deps.isConverted = [](E, const QString &folder) { return QFileInfo::exists(folder + QStringLiteral("/whole")); };
        service = std::make_unique<LocalRecognitionService>(std::move(deps));
    }
    QString downloads(E engine) const { return service->root() + QStringLiteral("/Downloads/") + localengine::rawValue(engine); }
    /// The texts reported, each once in a row.
    QStringList phases() const
    {
        QStringList texts;
        for (const auto &[fraction, text] : reports)
            if (texts.isEmpty() || texts.last() != text)
                texts.append(text);
        return texts;
    }
};

} // namespace

TEST_F(EngineInstalls, ParakeetIsFetchedConvertedAndInstalledWithItsTextsInOrder)
{
    ASSERT_FALSE(installError(E::parakeet));
    EXPECT_TRUE(service->isInstalled(E::parakeet));
    EXPECT_EQ(phases(), (QStringList{QStringLiteral("Загружаем Parakeet…"), QStringLiteral("Подготавливаем модель для компьютера…"),
                                     QStringLiteral("Файлы загружены. Подготавливаем модель для компьютера…"), QStringLiteral("Данные скачаны")}));
    EXPECT_EQ(reports.last(), (std::pair<std::optional<double>, QString>(1.0, QStringLiteral("Данные скачаны"))));
    // The fraction of each phase only rises, within 0 and 1; the step after the move has none.
    std::optional<double> last;
    QString phase;
    for (const auto &[fraction, text] : reports) {
        if (text != phase)
            last.reset();
        phase = text;
        if (text.startsWith(u"Файлы загружены")) {
            EXPECT_FALSE(fraction);
            continue;
        }
        ASSERT_TRUE(fraction) << text.toStdString();
        EXPECT_GE(*fraction, last.value_or(0.0));
        EXPECT_LE(*fraction, 1.0);
        last = fraction;
    }
    // Each file asked once at the pinned revision; the published files go once converted.
    for (const auto &[name, bytes] : parakeetFiles)
        EXPECT_EQ(hub.server.requests("GET", parakeetPath(name)).size(), 1u) << name.toStdString();
    EXPECT_FALSE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3")));
    EXPECT_TRUE(QFileInfo::exists(downloads(E::parakeet)));
    EXPECT_EQ(TestEnvironment::readFile(service->root() + QStringLiteral("/parakeet-ultra-coreml/model.safetensors")), parakeetFiles[2].second);
    runTask(service->prepare(E::parakeet));
    EXPECT_EQ(service->loadedEngine(), E::parakeet);
}

TEST_F(EngineInstalls, AManifestRollBackLeavesAWholeModelThatInstallsWithoutTheNetwork)
{
    // Cancelled once the model is converted: the install rolls back after the move.
    CancellationSource cancel;
    onReport = [&](std::optional<double>, const QString &text) {
        if (text.startsWith(u"Файлы загружены"))
            cancel.cancel();
    };
    EXPECT_TRUE(holds<CancelledError>(installError(E::parakeet, cancel.token())));
    EXPECT_FALSE(service->isInstalled(E::parakeet));
    EXPECT_FALSE(QFileInfo::exists(service->manifestPath(E::parakeet)));
    EXPECT_TRUE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/parakeet-ultra-coreml/whole"))) << "back in the download folder";
    for (const auto &r : reports)
        EXPECT_NE(r.second, u"Данные скачаны");

    // The next install takes it as it is: no request, no conversion, even on a metered network.
    onReport = {};
    reports.clear();
    hub.server.clearRequests();
    path.setUsable(false);
    ASSERT_FALSE(installError(E::parakeet));
    EXPECT_TRUE(service->isInstalled(E::parakeet));
    EXPECT_TRUE(hub.server.requests().empty());
    EXPECT_EQ(conversions, 1);
    EXPECT_EQ(phases(), (QStringList{QStringLiteral("Файлы загружены. Подготавливаем модель для компьютера…"), QStringLiteral("Данные скачаны")}));
}

TEST_F(EngineInstalls, AMeteredNetworkRefusesAFetchAndKeepsWhatArrived)
{
    path.setUsable(false);
    EXPECT_TRUE(holds<WiFiRequired>(installError(E::parakeet)));
    EXPECT_TRUE(hub.server.requests().empty());
    path.setUsable(true);
    // The path turns metered during the transfer of the weights: the transfer stops, its bytes kept.
    hub.faults[parakeetPath(QStringLiteral("model.safetensors"))].push_back(hangAfter(300'000));
    onReport = [&](std::optional<double> fraction, const QString &text) {
        if (text == u"Загружаем Parakeet…" && fraction && *fraction > 0.3)
            QMetaObject::invokeMethod(&path, [this] { path.setUsable(false); }, Qt::QueuedConnection);
    };
    EXPECT_TRUE(holds<WiFiRequired>(installError(E::parakeet)));
    const QString published = downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3");
    EXPECT_EQ(TestEnvironment::readFile(published + QStringLiteral("/config.json")), parakeetFiles[0].second);
    EXPECT_FALSE(QDir(published + QStringLiteral("/.partial")).entryList({QStringLiteral("*.resume")}, QDir::Files).isEmpty());
    onReport = {};
    path.setUsable(true);
    hub.server.clearRequests();
    ASSERT_FALSE(installError(E::parakeet));
    const auto requests = hub.server.requests();
    ASSERT_EQ(requests.size(), 1u) << "the files in place are not fetched again";
    EXPECT_TRUE(requests[0].header("range").startsWith("bytes=")) << "the weights continue where they stopped";
}

TEST_F(EngineInstalls, ARefusedFileIsFetchedAgainOnceAndASecondRefusalEndsTheInstall)
{
    QByteArray bad = parakeetFiles[1].second;
    bad[7] = char(bad[7] ^ 1);
    FakeResponse wrong;
    wrong.body = bad;
    const QString tokenizer = parakeetPath(QStringLiteral("tokenizer.json"));
    hub.faults[tokenizer].push_back(wrong);
    ASSERT_FALSE(installError(E::parakeet)) << "a file that differs once is fetched again";
    ASSERT_TRUE(spinUntil([&] { return !logLines.isEmpty(); }));
    EXPECT_EQ(logLines[0], u"retry parakeet attempt=2/4 domain=Vesko.ModelFileRefused code=1");
    EXPECT_TRUE(reports.contains({std::nullopt, QStringLiteral("Файл модели пришёл с ошибкой. Загружаем его заново (попытка 2 из 4)…")}));

    ASSERT_NO_THROW(runTask(service->removeModel(E::parakeet)));
    logLines.clear();
    hub.server.clearRequests();
    for (int i = 0; i < 4; ++i)
        hub.faults[tokenizer].push_back(wrong);
    const auto error = installError(E::parakeet);
    ASSERT_TRUE(holds<ModelFileRefused>(error));
    EXPECT_EQ(hub.server.requests("GET", tokenizer).size(), 2u) << "the same wrong file is not fetched a third time";
    EXPECT_EQ(downloadErrorMessage(error), ModelFileRefused::message());
    EXPECT_FALSE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3/tokenizer.json")))
        << "a refused file is never kept";
    EXPECT_TRUE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3/config.json")));
    EXPECT_FALSE(service->isInstalled(E::parakeet));
    ASSERT_TRUE(spinUntil([&] { return logLines.size() == 2; }));
    EXPECT_EQ(logLines[1], u"refused parakeet attempts=2 domain=Vesko.ModelFileRefused code=1");
}

TEST_F(EngineInstalls, AStalledTransferIsRetriedFromWhereItStopped)
{
    hub.faults[parakeetPath(QStringLiteral("model.safetensors"))].push_back(hangAfter(400'000));
    ASSERT_FALSE(installError(E::parakeet));
    const auto requests = hub.server.requests("GET", parakeetPath(QStringLiteral("model.safetensors")));
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_TRUE(requests[1].header("range").startsWith("bytes=")) << requests[1].header("range").constData();
    EXPECT_TRUE(reports.contains({std::nullopt, QStringLiteral("Связь прервалась. Продолжаем загрузку (попытка 2 из 4)…")}));
    ASSERT_TRUE(spinUntil([&] { return !logLines.isEmpty(); }));
    EXPECT_EQ(logLines[0], u"retry parakeet attempt=2/4 domain=Vesko.ModelDownloadStalled code=1");
    EXPECT_TRUE(service->isInstalled(E::parakeet));
}

TEST_F(EngineInstalls, CancellingDuringTheConversionKeepsThePublishedFiles)
{
    CancellationSource cancel;
    duringConversion = [&] { cancel.cancel(); };
    EXPECT_TRUE(holds<CancelledError>(installError(E::parakeet, cancel.token())));
    EXPECT_FALSE(service->isInstalled(E::parakeet));
    EXPECT_FALSE(service->isBusy());
    EXPECT_TRUE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3/model.safetensors")));
    duringConversion = {};
    hub.server.clearRequests();
    ASSERT_FALSE(installError(E::parakeet));
    EXPECT_TRUE(hub.server.requests().empty()) << "every published file was in place";
}

TEST_F(EngineInstalls, AFullDiskWhileConvertingEndsWithTheSpaceMessage)
{
    duringConversion = [] { throw DiskFullError(); };
    const auto error = installError(E::parakeet);
    ASSERT_TRUE(holds<DiskFullError>(error));
    EXPECT_EQ(downloadErrorMessage(error), DiskFullError::message());
    EXPECT_TRUE(downloadErrorMessage(error).contains(QStringLiteral("закончилось место")));
    EXPECT_FALSE(mayRetry(error));
    EXPECT_TRUE(QFileInfo::exists(downloads(E::parakeet) + QStringLiteral("/nvidia_parakeet-tdt-0.6b-v3/model.safetensors")));
    freeBytes = 1'999'999'999;
    EXPECT_TRUE(holds<LocalRecognitionError>(installError(E::whisperKit)));
    EXPECT_FALSE(QFileInfo::exists(downloads(E::whisperKit))) << "refused before anything is made";
}

TEST_F(EngineInstalls, WhisperIsFetchedWithItsTokenizerAndInstalled)
{
    ASSERT_FALSE(installError(E::whisperKit));
    EXPECT_TRUE(service->isInstalled(E::whisperKit));
    EXPECT_EQ(phases(), (QStringList{QStringLiteral("Загружаем Whisper…"), QStringLiteral("Подготавливаем модель для компьютера…"),
                                     QStringLiteral("Файлы загружены. Подготавливаем модель для компьютера…"), QStringLiteral("Данные скачаны")}));
    EXPECT_TRUE(QFileInfo::exists(service->root() + QStringLiteral("/openai_whisper-large-v3-v20240930_626MB/tokenizer.json")));
    EXPECT_FALSE(QFileInfo::exists(downloads(E::whisperKit) + QStringLiteral("/openai_whisper-small")));
}

TEST_F(EngineInstalls, TheWhisperTokenizerIsFetchedOnlyWhenMissingAndRetriedAsTheOthers)
{
    ModelDownloadContext c = context({});
    c.whisper = [this] { return PinnedModel::parse(table(QStringLiteral("openai/whisper-small"), kWhisperRevision, whisperFiles)); };
    const QString tokenizerFolder = work() + QStringLiteral("/t");
    const QString search = work() + QStringLiteral("/s");
    auto load = [&]() -> std::exception_ptr {
        Outcome outcome;
        auto body = [&]() -> QCoro::Task<> { co_await enginedownload::loadWhisperTokenizer(c, tokenizerFolder, search); };
        auto task = track(body(), outcome);
        EXPECT_TRUE(advanceUntil(clock, [&] { return outcome.done; }, 120));
        return outcome.error;
    };
    // Found in the search folder: nothing fetched.
    TestEnvironment::writeFile(search + QStringLiteral("/tokenizer.json"), "x");
    TestEnvironment::writeFile(search + QStringLiteral("/tokenizer_config.json"), "x");
    EXPECT_FALSE(load());
    EXPECT_TRUE(hub.server.requests().empty());
    QDir(search).removeRecursively();
    // Missing: fetched into the tokenizer folder and checked.
    EXPECT_FALSE(load());
    EXPECT_EQ(TestEnvironment::readFile(tokenizerFolder + QStringLiteral("/tokenizer.json")), whisperFiles[1].second);
    EXPECT_TRUE(InstallationChecks::hasTokenizerFiles(tokenizerFolder));
    // A failing server four times: the attempts are used up after waits of 3, 10 and 30 s.
    QDir(tokenizerFolder).removeRecursively();
    hub.server.clearRequests();
    for (int i = 0; i < 4; ++i)
        hub.faults[whisperPath(QStringLiteral("tokenizer.json"))].push_back(FakeResponse::text(503, "busy"));
    const Duration before = clock.uptimeNow();
    const auto error = load();
    EXPECT_TRUE(holds<ModelDownloadFailed>(error));
    EXPECT_EQ(hub.server.requests("GET", whisperPath(QStringLiteral("tokenizer.json"))).size(), 4u);
    EXPECT_GE(toSeconds(clock.uptimeNow() - before), 43.0);
    // A file that differs from the published one: fetched again once, then refused.
    QDir(tokenizerFolder).removeRecursively();
    hub.server.clearRequests();
    QByteArray bad = whisperFiles[1].second;
    bad[0] = char(bad[0] ^ 1);
    FakeResponse wrong;
    wrong.body = bad;
    for (int i = 0; i < 4; ++i)
        hub.faults[whisperPath(QStringLiteral("tokenizer.json"))].push_back(wrong);
    EXPECT_TRUE(holds<ModelFileRefused>(load()));
    EXPECT_EQ(hub.server.requests("GET", whisperPath(QStringLiteral("tokenizer.json"))).size(), 2u)
        << "the same wrong file is not fetched a third time";
    EXPECT_FALSE(QFileInfo::exists(tokenizerFolder + QStringLiteral("/tokenizer.json"))) << "a refused file is never kept";
    hub.faults.clear();
    // A file the hub does not have is a refusal, told at once.
    QDir(tokenizerFolder).removeRecursively();
    hub.server.clearRequests();
    hub.files.erase(whisperPath(QStringLiteral("tokenizer.json")));
    EXPECT_EQ(httpStatusOf(load()), std::optional(404));
    EXPECT_EQ(hub.server.requests("GET", whisperPath(QStringLiteral("tokenizer.json"))).size(), 1u);
    // The tokenizer files beside the first "tokenizer.json" go into the model folder, never over one there.
    const QString source = work() + QStringLiteral("/src/deep");
    const QString model = work() + QStringLiteral("/model");
    TestEnvironment::writeFile(source + QStringLiteral("/tokenizer.json"), "new");
    TestEnvironment::writeFile(source + QStringLiteral("/tokenizer_config.json"), "cfg");
    TestEnvironment::writeFile(source + QStringLiteral("/merges.txt"), "m");
    TestEnvironment::writeFile(model + QStringLiteral("/tokenizer.json"), "old");
    InstallationChecks::placeTokenizerFiles(work() + QStringLiteral("/src"), model);
    EXPECT_EQ(TestEnvironment::readFile(model + QStringLiteral("/tokenizer.json")), QByteArray("old"));
    EXPECT_EQ(TestEnvironment::readFile(model + QStringLiteral("/tokenizer_config.json")), QByteArray("cfg"));
    EXPECT_FALSE(QFileInfo::exists(model + QStringLiteral("/merges.txt")));
    QFile::remove(source + QStringLiteral("/tokenizer_config.json"));
    QDir().mkpath(work() + QStringLiteral("/other"));
    EXPECT_THROW(InstallationChecks::placeTokenizerFiles(work() + QStringLiteral("/src"), work() + QStringLiteral("/other")), LocalRecognitionError);
}

TEST(PinnedTables, TheBuiltInTablesVerifyEveryFileAndBadTablesAreRefused)
{
    const PinnedModel parakeet = PinnedModel::parse(PinnedModel::builtinParakeet());
    EXPECT_EQ(parakeet.repository, u"nvidia/parakeet-tdt-0.6b-v3");
    EXPECT_EQ(parakeet.folderName(), u"nvidia_parakeet-tdt-0.6b-v3");
    EXPECT_EQ(parakeet.totalBytes(), 2'509'472'625);
    for (const char *variant : {"large-v3-turbo", "small", "tiny"}) {
        const PinnedModel whisper = PinnedModel::parse(PinnedModel::builtinWhisper(), QLatin1String(variant));
        EXPECT_TRUE(whisper.file(QStringLiteral("tokenizer.json"))) << variant;
        EXPECT_TRUE(whisper.file(QStringLiteral("model.safetensors"))) << variant;
    }
    EXPECT_EQ(PinnedModel::parse(PinnedModel::builtinWhisper(), defaultWhisperVariant()).repository, u"openai/whisper-large-v3-turbo");
    const char *const bad[] = {
        "not json",
        R"({"repository":"a/b","revision":"541d1f99c6b0c3cd0b11a95167540bb8edefd82b","files":[{"name":"x","bytes":1}]})",
        R"({"repository":"a/b","revision":"541d1f99c6b0c3cd0b11a95167540bb8edefd82b","files":[{"name":"../x","bytes":1,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}]})",
        R"({"repository":"../b","revision":"541d1f99c6b0c3cd0b11a95167540bb8edefd82b","files":[{"name":"x","bytes":1,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}]})",
        R"({"repository":"a/b","revision":"main","files":[{"name":"x","bytes":1,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}]})",
        R"({"repository":"a/b","revision":"541d1f99c6b0c3cd0b11a95167540bb8edefd82b","files":[]})",
    };
    for (const char *document : bad)
        EXPECT_THROW(PinnedModel::parse(document), ModelAssetTableError) << document;
    EXPECT_THROW(PinnedModel::parse(PinnedModel::builtinWhisper(), QStringLiteral("large-v3")), ModelAssetTableError);
}

TEST(WatchdogOnly, AnIdleAttemptStallsAtSixtySeconds)
{
    VirtualClock clock;
    VirtualClock *c = &clock;
    watchdog::Attempt attempt = [c](std::shared_ptr<TransferActivity>, CancellationToken t) -> QCoro::Task<Unit> {
        co_await sleepOrThrow(*c, std::chrono::seconds(1000), t);
        co_return Unit{};
    };
    bool stalled = false;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await watchdog::watch(clock, std::chrono::seconds(60), 1000, attempt);
        } catch (const ModelDownloadStalled &) {
            stalled = true;
        }
        done = true;
    };
    auto task = body();
    for (int i = 0; i < 70 && !done; ++i)
        clock.advance(std::chrono::seconds(1));
    EXPECT_TRUE(spinUntil([&] { return done; }));
    EXPECT_TRUE(stalled);
    EXPECT_NEAR(toSeconds(clock.uptimeNow()), 3660, 1);
}
