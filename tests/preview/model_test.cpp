// The guest preview model with a scripted recorder, a virtual clock and the fake service:
// one operation at a time, cancellation that drops late answers, the kept recording across
// restarts, the day and the session as the preview's end, the recorder's limit and meter, and
// the failure texts of each step.
#include "previewtesthelpers.h"

#include "clock.h"

#include "virtualclock.h"

#include <coroutinetest.h>
#include <fakehttpserver.h>
#include <testenvironment.h>

#include <QDir>
#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace vesko {
namespace {

using test::FakeHttpServer;
using test::FakeResponse;

// Drives a BetaPreviewModel through recording, upload, shortening, retry, restart and expiry,
// checking its public state and what it leaves in storage and on disk. Requests go to a local fake
// server whose transcription answer is looked up in the fixture when the request arrives, so a
// test can change the outcome between two uploads. Network answers need real events, run by
// spinUntil, while the meter and the expiry move when the virtual clock is advanced. The storage
// and the recorder's state belong to the fixture and outlive a model, which lets a test play a
// restart.
class BetaPreviewModelTest : public test::IsolatedTest {
protected:
    void SetUp() override
    {
        server.replace("GET", "/v1/config", FakeResponse::json(200, test::readyConfiguration));
        // The session ends at 20:00, twelve hours after the clock's start; the expiry test counts
        // on that distance.
        server.replace("POST", "/v1/preview/session", FakeResponse::json(200, test::sessionJson("guest", "2026-03-01T20:00:00Z", 1e10)));
        server.replace("POST", "/v1/preview/session/consent", FakeResponse::json(200, R"({"consent_version":"2026-10-16"})"));
        server.setHandler([this](const test::RecordedRequest &request) {
            if (request.path == "/v1/preview/transcriptions") {
                // The marker is 21 characters long: 5 for name=, 12 for the quoted request_id and
                // 4 for the two line ends. The value starts right after it, and 36 characters is
                // the length of a UUID without braces.
                const QByteArray id = request.body.mid(request.body.indexOf("name=\"request_id\"\r\n\r\n") + 21, 36);
                // An answer set by the test wins; otherwise the reply echoes the id that was just
                // uploaded, together with the current value of spoken.
                return transcription ? *transcription : FakeResponse::json(200, test::resultJson(QString::fromLatin1(id), spoken));
            }
            if (request.path == "/v1/preview/stylizations")
                return FakeResponse::json(200, test::resultJson("brief", "Коротко"));
            return FakeResponse::json(404, "{}");
        });
    }

    std::unique_ptr<BetaPreviewModel> makeModel(std::optional<QString> owner = std::nullopt)
    {
        BetaPreviewEnvironment e;
        e.baseURL = server.baseUrl().toString();
        e.owner = std::move(owner);
        e.clock = &clock;
        e.storage = &storage;
        // The lambda holds its own shared pointer to the state, so the test can still steer and
        // count a recorder that the model owns.
        e.makeRecorder = [state = recorder] { return std::make_unique<test::FakePreviewRecorder>(state); };
        e.audioFolder = folder();
        return std::make_unique<BetaPreviewModel>(std::move(e));
    }
    QString folder() const { return env.dataHome() + QStringLiteral("/Vesko/BetaPreview"); }
    preview::Snapshot stored() { return preview::decodeSnapshot(*storage.retrieve("preview")); }

    void makeAvailable(BetaPreviewModel &m)
    {
        m.checkAvailability();
        ASSERT_TRUE(test::spinUntil([&] { return m.availabilityName() == "available"; }));
    }
    void startRecording(BetaPreviewModel &m)
    {
        // Availability has to be settled first: a start before that runs a check instead of a
        // recording.
        makeAvailable(m);
        m.startRecording(true);
        ASSERT_TRUE(test::spinUntil([&] { return m.isRecording(); }));
    }
    /// Runs the events of 150 ms: what must not happen would have by then.
    void settle() { test::spinUntil([] { return false; }, 150ms); }

    FakeHttpServer server;
    // Models get plain pointers to the clock and the storage. That holds because they are locals
    // or temporaries of a test body and are gone before the fixture's members.
    VirtualClock clock;
    test::ScriptedStorage storage;
    std::shared_ptr<test::FakePreviewRecorderState> recorder = std::make_shared<test::FakePreviewRecorderState>();
    std::optional<FakeResponse> transcription;
    QString spoken = QStringLiteral("Проверка связи");
};

TEST_F(BetaPreviewModelTest, AWholePreviewGoesFromPhraseToShortenedText)
{
    auto m = makeModel();
    EXPECT_EQ(m->availabilityName(), "checking");
    EXPECT_TRUE(m->needsConsent());
    startRecording(*m);
    // The true passed to startRecording gave the consent, so it is no longer asked for once the
    // recording runs.
    EXPECT_FALSE(m->needsConsent());
    const QString id = m->pendingID();
    // The file is named after the pending id, which is also the request id of the upload.
    EXPECT_TRUE(QFile::exists(folder() + "/" + id + ".wav"));
    EXPECT_EQ(test::TestEnvironment::mode(folder()), 0700);
    m->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return m->hasResult() && !m->isBusy(); }));
    EXPECT_EQ(m->stage(), preview::Stage::result);
    EXPECT_EQ(m->resultText(), "Проверка связи");
    EXPECT_EQ(m->errorText(), "");
    // The phrase is gone once it is text; its id stays.
    EXPECT_FALSE(QFile::exists(folder() + "/" + id + ".wav"));
    EXPECT_EQ(m->pendingID(), id);
    EXPECT_FALSE(m->hasKeptRecording());
    m->shorten(false);
    ASSERT_TRUE(test::spinUntil([&] { return m->hasBrief() && !m->isBusy(); }));
    // A finished brief becomes the text to save without a further call; setUsesBrief(false) then
    // goes back to the full text and keeps the brief.
    EXPECT_EQ(m->textToSave(), "Коротко");
    m->setUsesBrief(false);
    EXPECT_EQ(m->textToSave(), "Проверка связи");
    // A brief that exists is not asked for again.
    m->shorten(true);
    // Checked before any events run: a second request would have made the model busy by now.
    EXPECT_FALSE(m->isBusy());
    EXPECT_EQ(server.count("POST", "/v1/preview/stylizations"), 1);
    EXPECT_EQ(stored().result->text, "Проверка связи");
    EXPECT_EQ(stored().usesBrief, false);
}

TEST_F(BetaPreviewModelTest, ADoubleStartRunsOneOperation)
{
    auto m = makeModel();
    makeAvailable(*m);
    m->startRecording(true);
    // The model is busy as soon as the call returns, before the server has answered anything. That
    // is what turns the second start away.
    EXPECT_TRUE(m->isBusy());
    m->startRecording(true);
    ASSERT_TRUE(test::spinUntil([&] { return m->isRecording(); }));
    settle(); // no second session, consent or recorder meanwhile
    EXPECT_EQ(server.count("POST", "/v1/preview/session"), 1);
    EXPECT_EQ(server.count("POST", "/v1/preview/session/consent"), 1);
    EXPECT_EQ(recorder->started, 1);
}

TEST_F(BetaPreviewModelTest, StartingWhileNotAvailableOnlyChecksAgain)
{
    // Replaces the ready configuration from SetUp, and must come before the first check.
    server.replace("GET", "/v1/config", FakeResponse::json(200, R"({"features":{"preview_enabled":false}})"));
    auto m = makeModel();
    m->startRecording(true);
    EXPECT_FALSE(m->isBusy());
    ASSERT_TRUE(test::spinUntil([&] { return m->availabilityName() == "unavailable"; }));
    EXPECT_EQ(m->availabilityMessage(), "Гостевая проба пока недоступна. Повтори позже или продолжи с аккаунтом.");
    m->startRecording(true);
    EXPECT_EQ(m->availabilityName(), "checking");
    m->startRecording(true); // a check is running: nothing more
    ASSERT_TRUE(test::spinUntil([&] { return m->availabilityName() == "unavailable"; }));
    // Three starts lead to two checks, since the last start found one already running.
    EXPECT_EQ(server.count("GET", "/v1/config"), 2);
    EXPECT_EQ(server.count("POST", "/v1/preview/session"), 0);
    EXPECT_EQ(m->errorText(), "");
}

TEST_F(BetaPreviewModelTest, ACancelDuringTheUploadDropsTheResult)
{
    FakeResponse slow = FakeResponse::json(200, test::resultJson("late", "Поздно"));
    // Shorter than the 150 ms of settle(), so the late answer arrives inside the time the test
    // waits. A longer delay would let the test pass without trying anything.
    slow.delay = 100ms;
    transcription = slow;
    auto m = makeModel();
    startRecording(*m);
    // Cancels at the moment the server has the request but has not answered, the one window in
    // which a late result can turn up. With the model as context object, the connection ends with
    // it, so the captured reference is not used afterwards.
    QObject::connect(&server, &FakeHttpServer::requestReceived, m.get(), [&m](const QString &path) {
        if (path == "/v1/preview/transcriptions")
            m->cancelActivity();
    });
    m->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return server.count("POST", "/v1/preview/transcriptions") == 1; }));
    EXPECT_FALSE(m->isBusy());
    settle(); // the late answer (100 ms) comes meanwhile and leaves no result
    EXPECT_FALSE(m->hasResult());
    EXPECT_EQ(m->errorText(), "");
    // Cancelling gives up the request, not the phrase: the recording can still be sent again.
    EXPECT_TRUE(m->hasKeptRecording());
    EXPECT_FALSE(stored().result);
}

TEST_F(BetaPreviewModelTest, AFailedUploadKeepsTheRecordingAndItsIdForARetry)
{
    // The message is a bare "x", so the text expected below can come only from the error code.
    transcription = FakeResponse::json(429, R"({"error":{"message":"x","code":"preview_retry_exhausted"}})");
    auto m = makeModel();
    startRecording(*m);
    const QString id = m->pendingID();
    m->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return !m->isBusy() && !m->errorText().isEmpty(); }));
    EXPECT_EQ(m->errorText(), "Не удалось обработать эту запись после нескольких попыток. Запиши новую фразу.");
    EXPECT_TRUE(m->hasKeptRecording());
    EXPECT_TRUE(m->audioPrepared());
    // From here on the handler answers with a normal result again.
    transcription.reset();
    m->continueProcessing(false);
    // The old error goes away as soon as the retry starts, not when its answer comes.
    EXPECT_EQ(m->errorText(), "");
    ASSERT_TRUE(test::spinUntil([&] { return m->hasResult(); }));
    const auto uploads = server.requests("POST", "/v1/preview/transcriptions");
    ASSERT_EQ(uploads.size(), 2u);
    for (const auto &upload : uploads)
        EXPECT_TRUE(upload.body.contains(id.toLatin1())); // the same request id both times
}

TEST_F(BetaPreviewModelTest, ABlankResultShowsTheResultPageWithAMessage)
{
    // Spaces alone are still a result: the model moves to the result page and finishes, but shows
    // an error text beside it.
    spoken = QStringLiteral("  ");
    auto m = makeModel();
    startRecording(*m);
    m->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return m->hasResult() && !m->isBusy(); }));
    EXPECT_EQ(m->stage(), preview::Stage::result);
    EXPECT_EQ(m->errorText(), "Не удалось разобрать речь. Попробуй ещё раз.");
}

TEST_F(BetaPreviewModelTest, AFailedStoreBeforeTheUploadSendsNothing)
{
    // This error has no code, so the service's own message is shown as it is.
    transcription = FakeResponse::json(503, R"({"error":{"message":"Позже"}})");
    auto m = makeModel();
    startRecording(*m);
    m->stopRecording();
    ASSERT_TRUE(test::spinUntil([&] { return m->errorText() == "Позже"; }));
    // The first upload went out while writes still worked; from now on store throws. The retry
    // must therefore stop at its write, and the upload count below stays at 1.
    storage.failWrites = true;
    m->continueProcessing(false);
    ASSERT_TRUE(test::spinUntil([&] { return !m->isBusy(); }));
    EXPECT_EQ(m->errorText(), "Не удалось сохранить состояние пробы на устройстве. Повтори попытку.");
    EXPECT_EQ(server.count("POST", "/v1/preview/transcriptions"), 1);
}

TEST_F(BetaPreviewModelTest, ARecorderThatDoesNotStartUndoesTheStart)
{
    // The fake recorder returns false before it creates a file or counts a start.
    recorder->startFails = true;
    auto m = makeModel();
    makeAvailable(*m);
    m->startRecording(true);
    ASSERT_TRUE(test::spinUntil([&] { return !m->errorText().isEmpty(); }));
    EXPECT_EQ(m->errorText(), "Не удалось начать запись. Проверь микрофон.");
    EXPECT_FALSE(m->isRecording() || m->isBusy() || m->hasKeptRecording());
    // The pending id must be gone from the storage as well, or the next model would look for a
    // recording that was never made.
    EXPECT_FALSE(stored().pendingID);
}

TEST_F(BetaPreviewModelTest, TheMeterShowsTheLevelAndStopsAtTheLimit)
{
    auto m = makeModel();
    startRecording(*m);
    // The pairs fit (power + 50) / 50 held between 0 and 1: -25 gives 0.5, -80 would give -0.6 and
    // becomes 0, and 6 would give 1.12 and becomes 1.
    const std::vector<std::pair<float, double>> levels = {{-80, 0}, {-50, 0}, {-25, 0.5}, {0, 1}, {6, 1}};
    for (const auto &[power, level] : levels) {
        recorder->power = power;
        recorder->time += 0.1;
        clock.advance(100ms);
        EXPECT_DOUBLE_EQ(m->level(), level) << power;
    }
    // The limit goes by the recorder's time, not the clock's: the clock moves just 0.7 s in this
    // whole test. Recording goes on at 28.4 and has stopped at 28.5.
    recorder->time = 28.4;
    clock.advance(100ms);
    EXPECT_TRUE(m->isRecording());
    EXPECT_DOUBLE_EQ(m->elapsed(), 28.4);
    recorder->time = 28.5;
    clock.advance(100ms);
    EXPECT_FALSE(m->isRecording());
    EXPECT_EQ(recorder->stopped, 1);
    // The level falls back to 0 after the stop, while the elapsed time keeps its last value.
    EXPECT_DOUBLE_EQ(m->level(), 0);
    EXPECT_DOUBLE_EQ(m->elapsed(), 28.5);
    // Straight into processing.
    EXPECT_TRUE(m->isBusy());
    ASSERT_TRUE(test::spinUntil([&] { return m->hasResult(); }));
}

TEST_F(BetaPreviewModelTest, ARestartWithAKeptRecordingOpensOnRecord)
{
    // A failed upload is what leaves a kept recording behind for the second model.
    transcription = FakeResponse::json(500, R"({"error":{"message":"Сервис занят"}})");
    {
        auto m = makeModel();
        // Stores a stage other than record, so the stage seen after the restart must come from the
        // kept recording.
        m->setStage(preview::Stage::welcome);
        startRecording(*m);
        m->stopRecording();
        ASSERT_TRUE(test::spinUntil([&] { return m->errorText() == "Сервис занят"; }));
    }
    // Three hours is well within the session's twelve, so the preview must survive the restart.
    clock.advance(std::chrono::hours(3));
    auto again = makeModel();
    EXPECT_EQ(again->stage(), preview::Stage::record);
    EXPECT_EQ(stored().stage, preview::Stage::welcome); // the stored stage is not changed
    EXPECT_TRUE(again->hasKeptRecording());
    EXPECT_TRUE(again->audioPrepared());
    EXPECT_FALSE(again->needsConsent());
    transcription.reset();
    again->continueProcessing(false);
    ASSERT_TRUE(test::spinUntil([&] { return again->hasResult(); }));
}

TEST_F(BetaPreviewModelTest, APreviewEndsAfterItsDayOrItsSession)
{
    // Without a session the day counts from the recording.
    server.replace("POST", "/v1/preview/session/consent", FakeResponse::json(200, R"({"consent_version":"2026-10-16"})"));
    {
        auto m = makeModel();
        startRecording(*m);
        // Cancelling while the recorder runs keeps the phrase, as the check after eleven hours
        // shows.
        m->cancelActivity();
        // The session answered: the deadline is its end, twelve hours from now.
        const QString kept = m->pendingID();
        clock.advance(std::chrono::hours(11));
        EXPECT_TRUE(m->hasKeptRecording());
        // Eleven hours and one make twelve: the clock now stands exactly at the session's end, and
        // that already counts as over. No events are spun, so the reset happens inside advance.
        clock.advance(std::chrono::hours(1));
        EXPECT_FALSE(m->hasKeptRecording());
        EXPECT_EQ(m->stage(), preview::Stage::welcome);
        EXPECT_FALSE(QDir(folder()).exists());
        EXPECT_FALSE(stored().session);
        // The consent ends with the preview; a new one has to ask again.
        EXPECT_FALSE(stored().consentVersion);
    }
    // A stored preview of exactly a day still applies; a second more does not.
    for (const qint64 age : {86400, 86401}) {
        auto snapshot = preview::Snapshot::fresh(clock.wallNow().addSecs(-age));
        snapshot.result = BetaPreviewResult{"r", "Старый текст", "ru", 10, "x"};
        snapshot.stage = preview::Stage::result;
        // The address has to match the model's, or the snapshot would be dropped for that reason
        // and the age would not be tested.
        snapshot.baseURL = server.baseUrl().toString();
        storage.store("preview", preview::encodeSnapshot(snapshot));
        auto m = makeModel();
        EXPECT_EQ(m->hasResult(), age == 86400) << age;
        if (age == 86400) {
            // Its deadline is now: the expiry resets it at once.
            clock.advance(1ms);
            EXPECT_FALSE(m->hasResult());
        }
    }
}

TEST_F(BetaPreviewModelTest, AStoredPreviewForAnotherServiceOrOwnerStartsFresh)
{
    auto snapshot = preview::Snapshot::fresh(clock.wallNow());
    snapshot.result = BetaPreviewResult{"r", "Текст", "ru", 10, "x"};
    snapshot.baseURL = QStringLiteral("https://other.example");
    storage.store("preview", preview::encodeSnapshot(snapshot));
    EXPECT_FALSE(makeModel()->hasResult());

    // Now the address fits, and the owner is the one thing that differs: the snapshot has one and
    // the model has none.
    snapshot.baseURL = server.baseUrl().toString();
    snapshot.owner = QStringLiteral("someone");
    storage.store("preview", preview::encodeSnapshot(snapshot));
    EXPECT_FALSE(makeModel()->hasResult());

    // Stored again, because a model that starts fresh need not leave the item it turned down.
    storage.store("preview", preview::encodeSnapshot(snapshot));
    // Owners are compared without regard to case: "SomeOne" finds the preview of "someone", and
    // the stored spelling stays lower case.
    auto owned = makeModel(QStringLiteral("SomeOne"));
    EXPECT_TRUE(owned->hasResult());
    EXPECT_EQ(stored().owner, "someone");
    EXPECT_FALSE(makeModel(QStringLiteral("another"))->hasResult());

    storage.store("preview", "{not json");
    auto broken = makeModel();
    EXPECT_EQ(broken->stage(), preview::Stage::welcome);
    EXPECT_NO_THROW(stored()); // the unreadable item is replaced
}

TEST_F(BetaPreviewModelTest, ATraversalNameIsNeverARecording)
{
    // One level above the audio folder, exactly where "../keep.wav" leads from inside it.
    const QString outside = env.dataHome() + QStringLiteral("/Vesko/keep.wav");
    QDir().mkpath(folder());
    test::TestEnvironment::writeFile(outside, "mine");
    auto snapshot = preview::Snapshot::fresh(clock.wallNow());
    snapshot.baseURL = server.baseUrl().toString();
    snapshot.pendingID = QStringLiteral("../keep");
    snapshot.audioName = QStringLiteral("../keep.wav");
    // With the audio marked as prepared and the consent given, the name is the one thing left to
    // hold the upload back.
    snapshot.audioPrepared = true;
    snapshot.consentVersion = QStringLiteral("2026-10-16");
    storage.store("preview", preview::encodeSnapshot(snapshot));
    auto m = makeModel();
    EXPECT_FALSE(m->hasKeptRecording());
    EXPECT_EQ(m->stage(), preview::Stage::welcome);
    // Tries both paths that would touch the file, sending and deleting; neither may reach it.
    m->continueProcessing(false);
    m->discardRecording();
    settle(); // no upload meanwhile
    EXPECT_EQ(server.count("POST", "/v1/preview/transcriptions"), 0);
    EXPECT_EQ(test::TestEnvironment::readFile(outside), "mine");
}

TEST_F(BetaPreviewModelTest, ExpiringAStoredPreviewWithoutAWindow)
{
    auto snapshot = preview::Snapshot::fresh(clock.wallNow());
    // Ends one hour after the clock's start: the first call below finds the session still running,
    // the second finds it ended.
    snapshot.session = preview::Session{"a", "r", std::nullopt, "2026-03-01T09:00:00Z"};
    snapshot.baseURL = QStringLiteral("https://api.vesko.ru");
    storage.store("preview", preview::encodeSnapshot(snapshot));
    QDir().mkpath(folder());
    BetaPreviewModel::expireStoredPreview(storage, clock, folder());
    EXPECT_TRUE(stored().session);
    EXPECT_TRUE(QDir(folder()).exists());
    clock.advance(std::chrono::hours(1));
    BetaPreviewModel::expireStoredPreview(storage, clock, folder());
    EXPECT_FALSE(stored().session);
    // Expiry writes a fresh snapshot rather than removing the item, and the service address
    // carries over.
    EXPECT_EQ(stored().baseURL, "https://api.vesko.ru");
    EXPECT_FALSE(QDir(folder()).exists());
}

TEST_F(BetaPreviewModelTest, WithoutPersistenceNothingIsStored)
{
    // Built by hand because makeModel leaves persistsPreview at its default.
    BetaPreviewEnvironment e;
    e.baseURL = server.baseUrl().toString();
    e.persistsPreview = false;
    e.clock = &clock;
    e.storage = &storage;
    e.makeRecorder = [state = recorder] { return std::make_unique<test::FakePreviewRecorder>(state); };
    e.audioFolder = folder();
    BetaPreviewModel m(std::move(e));
    startRecording(m);
    m.reset();
    // The storage counts successful stores, and writes are not refused here, so 0 means that none
    // was made.
    EXPECT_EQ(storage.writes, 0);
    EXPECT_TRUE(QDir(folder()).exists()); // the folder stays; the kept file went one by one
    EXPECT_TRUE(QDir(folder()).isEmpty());
}

} // namespace
} // namespace vesko
