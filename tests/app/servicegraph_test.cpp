// The running application's service graph against a fake service on 127.0.0.1: sign-in
// without a hosted backend, the analytics batches, the crash reports left from an earlier
// run, a note restyled through the service and kept in the account's database, and a
// conversation summarised through the service, saved and announced.
#include "appdelegate.h"

#include "typedsettings.h"

#include "live/liveconversations.h"
#include "live/livedictation.h"
#include "live/modelviews.h"
#include "live/standardservices.h"
#include "livetestsupport.h"
#include "neighbours/fakes.h"
#include <conversations/engine/summarynotices.h>
#include <transcripts/history/transcripthistory.h>

#include <account/authmanager.h>
#include <account/profilemanager.h>
#include <dictation/pipeline/recordingstore.h>
#include <dictionary/dictionarymanager.h>
#include <dictation/hotkey/fakehotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <diagnostics/crashreportfile.h>
#include <diagnostics/veskoinsights.h>
#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionservice.h>
#include <service/sessionstorage.h>
#include <shared/deviceonlypolicy.h>
#include <transcripts/store/transcriptdatabase.h>

#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::test;

namespace {

// Drives a complete application against an in-process sign-in backend and HTTP server, and checks
// what is sent, what is stored on disk and what the model shows. Tests prepare the session,
// settings and files first, because build() hands them to the application as it starts. Work then
// runs on the event loop, so tests wait with spinUntil for a visible result. Checks that something
// did not happen come after a drain or after a marker file has changed. One account id links the
// stored session, the service's user reply, the product-insight ledger and the account's folders.
const QString kGraphUser = QStringLiteral("7c9e6679-7425-40de-944b-e07fc1f90ae7");
const QString kEmail = QStringLiteral("anna@example.com");
const QString kPassword = QStringLiteral("secret-1");
const QString kNote = QStringLiteral("0f8fad5b-d9cb-469f-a165-70867728950e");
// A report counts as sent once a file of this name with .uploaded appended lies beside it; the
// crash report tests look for exactly that.
const QString kReportName = QStringLiteral("diagnostic_1717000000_0_3f9a0c7e.json");

// The id has to be the one signIn() stores in the session, so that both describe the same account.
// There is no first name here; the deletion test replaces the GET answer to add one.
QByteArray userReply()
{
    return QByteArray(R"({"user":{"id":")") + kGraphUser.toUtf8() + R"(","locale":"ru","email":"anna@example.com"}})";
}

/// What the fake service answers unless a test scripts otherwise.
FakeResponse standardReply(const RecordedRequest &request)
{
    // Only the path is compared, not the method, so a DELETE of this path also gets status 200.
    // The account deletion test relies on that, since it scripts only the GET.
    if (request.path == QStringLiteral("/v1/auth/me"))
        return FakeResponse::json(200, userReply());
    // The text is the same whatever was sent, so a test can compare the stored version with it
    // word for word.
    if (request.path == QStringLiteral("/v1/stylization"))
        return FakeResponse::json(200, R"({"text":"Уважаемые коллеги, текст готов."})");
    if (request.path == QStringLiteral("/v1/diagnostics/crash-reports"))
        return FakeResponse::json(200, R"({"status":"accepted"})");
    // Any other path succeeds with an empty object, so requests a test is not about need no script
    // of their own.
    return FakeResponse::json(200, "{}");
}

// Holds everything the application is built from. A test calls signIn() if it needs an account,
// leaves its files, then calls build(); the order matters because build() takes the session
// storage as it is at that moment.
class ServiceGraphTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // This build leaves product insights off unless its configuration turns them on.
        qputenv("VeskoInsightsEnabled", "YES");
        // Installed before the application exists, so its first request already finds an answer. A
        // test that needs other replies sets its own handler before build() and passes the
        // remaining paths on to standardReply.
        server.setHandler(standardReply);
        settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);
    }
    // Takes the application down in steps: the delegate first, then a wait for the history's
    // background work, then the model that this work belongs to.
    void TearDown() override
    {
        delegate.reset();
        if (model) {
            // The model is null when a test never got as far as build(), and the wait applies only
            // when the transcripts are a TranscriptHistory.
            if (auto *history = dynamic_cast<TranscriptHistory *>(&model->transcripts())) {
                // All five conditions must hold in the same check, because one kind of work may
                // have ended while another is still running. The result is not asserted: after a
                // timeout the teardown goes on and the test does not fail for it.
                spinUntil([&] {
                    const auto &manager = history->manager();
                    return !manager.isRefreshingTranscriptHistory() && !manager.isSyncingTranscripts() && !manager.isLoadingStats()
                           && !manager.offlineSyncRevision() && manager.detachedTasks() == 0;
                });
            }
        }
        model.reset();
    }

    /// The account the sign-in manager holds a session of, chosen for on-device recognition
    /// when `deviceOnly`.
    void signIn(bool deviceOnly = false)
    {
        // Without this call the storage stays null and build() starts the application with no
        // stored session.
        storage = signedInSession(backend, kEmail, kPassword, kGraphUser);
        // The preference is kept per account, so the account id is stored beside it. That lets a
        // lookup which is given no account, as in the device-only test, still arrive at this
        // account's choice.
        if (deviceOnly) {
            settings.setValue(QString::fromLatin1(sessionAccountIDKey), kGraphUser);
            settings.setValue(recognitionPreferenceKey(kGraphUser), QStringLiteral("onDevice"));
        }
    }

    // With withBackend false the application gets a null backend, the case where sign-in is not
    // configured. The returned reference is to the model owned by app, which lives until TearDown
    // resets it.
    AppModel &build(bool withBackend = true)
    {
        app.build(settings, fakeServiceOptions(hotkeys, server, withBackend ? &backend : nullptr, storage));
        return *model;
    }

    ::vesko::AnalyticsClient &analyticsClient()
    {
        // Usable only after build(), since the model is dereferenced without a check.
        return *model->services().analytics->client();
    }

    // Gives one JSON array per POST, in the order of the server's list. So size() counts batches,
    // while [1].size() counts the events in the second one.
    std::vector<nlohmann::json> sentBatches() const
    {
        std::vector<nlohmann::json> out;
        for (const auto &r : server.requests("POST", QStringLiteral("/v1/analytics/events")))
            out.push_back(nlohmann::json::parse(r.body.toStdString())["events"]);
        return out;
    }

    static QString leaveCrashReport()
    {
        const QString folder = CrashReportFile::reportsDirectory();
        EXPECT_TRUE(QDir().mkpath(folder));
        const QString path = folder + QLatin1Char('/') + kReportName;
        // The termination reason ends in a path on purpose. The upload test expects only
        // "Namespace SIGNAL, Code 0xb" to be sent, so the part from " at " onwards shows whether
        // the reduction took place.
        TestEnvironment::writeFile(path, R"({"crashDiagnostics":[{"callStackTree":{},"diagnosticMetaData":{"signal":11,)"
                                         R"("terminationReason":"Namespace SIGNAL, Code 0xb at /home/anna/secret"}}]})");
        return path;
    }

    /// A metric payload older than 30 days: every pass deletes it, so its going shows a pass ran.
    static QString leaveExpiredPayload()
    {
        const QString path = CrashReportFile::reportsDirectory() + QStringLiteral("/metrics_1600000000_0_0a1b2c3d.json");
        TestEnvironment::writeFile(path, "{}");
        // The file is opened again because Qt sets a file time only on an open file.
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadWrite));
        // The modification time is what makes the file old: 31 days is one day past the 30-day
        // limit. A file left with its fresh time would stay, and the tests would wait for a
        // deletion that never comes.
        EXPECT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addDays(-31), QFileDevice::FileModificationTime));
        return path;
    }

    // The order of the members matters. C++ destroys them in reverse, so app goes before the
    // storage, hotkeys, settings, server and backend it was built over.
    FakeHostedBackend backend;
    FakeHttpServer server;
    TypedSettings settings;
    // A fake tap stands in for the keyboard, so the tests do not depend on real key events.
    hotkey::HotkeyManager hotkeys{std::make_unique<hotkey::FakeHotkeyTap>()};
    std::shared_ptr<SessionStorage> storage;
    LiveApplication app;
    // These two are references into app, so resetting them in TearDown destroys the objects app
    // owns, not copies.
    std::unique_ptr<AppModel> &model = app.model;
    std::unique_ptr<AppDelegate> &delegate = app.delegate;
};

TEST_F(ServiceGraphTest, WithoutAHostedBackendTheRealSignInSaysItIsUnavailableAndSendsNothing)
{
    auto &m = build(false);
    // The start has to finish looking for a stored session first; otherwise its outcome could mix
    // with the sign-in attempted below.
    ASSERT_TRUE(spinUntil([&] { return !m.auth().isResolvingInitialSession(); }));
    // The cast proves that the real manager is in use and also gives access to the email and
    // password setters used next.
    auto *auth = dynamic_cast<account::AuthManager *>(&m.auth());
    ASSERT_NE(auth, nullptr) << "the sign-in manager is a stand-in";
    EXPECT_FALSE(m.hostedAuth().currentSession());
    auth->setAuthEmail(kEmail);
    auth->setAuthPassword(kPassword);
    // runTask returns when the coroutine has finished, so the error text can be read straight
    // away.
    runTask(auth->signIn());
    EXPECT_EQ(auth->authErrorText(), std::optional<QString>(QStringLiteral("Вход недоступен: сервис входа не настроен")));
    EXPECT_FALSE(m.isAuthenticated());
    // Without a session nothing is tracked for later, and nothing leaves the machine.
    for (int i = 0; i < ::vesko::AnalyticsClient::maxBatchSize; ++i)
        m.services().analytics->track(QStringLiteral("app_open"), {});
    // A full batch and a deactivation both normally cause a send. Both are tried here, so an empty
    // request list means the events were dropped, not just waiting for their turn.
    delegate->applicationDeactivated();
    analyticsClient().drain();
    // An empty buffer is checked as well as an empty request list: events kept back would
    // otherwise go out under whichever account signs in next.
    EXPECT_TRUE(analyticsClient().buffered().empty());
    EXPECT_TRUE(backend.http().requests().empty());
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/v1/analytics/events")).empty());
    EXPECT_TRUE(server.requests("GET", QStringLiteral("/v1/auth/me")).empty());
}

TEST_F(ServiceGraphTest, AnalyticsLeaveInBatchesOfTwentyAndWhenTheApplicationResignsOrQuits)
{
    signIn();
    auto &m = build();
    ASSERT_TRUE(spinUntil([&] { return m.isAuthenticated(); }));
    vesko::AnalyticsService &analytics = *m.services().analytics;
    // This tracks 19 events, one short of the batch size of 20, so nothing may be sent yet.
    for (int i = 0; i < ::vesko::AnalyticsClient::maxBatchSize - 1; ++i)
        analytics.track(QStringLiteral("dictation_started"), {{QStringLiteral("source"), QStringLiteral("mac")},
                                                              {QStringLiteral("mode"), QStringLiteral("cloud")}});
    // The client's pending work is finished before the check; without this, an empty list could
    // only mean that a send had not got through yet.
    analyticsClient().drain();
    EXPECT_TRUE(sentBatches().empty()) << "a batch left before it held 20 events";
    // The twentieth event fills the batch. It differs from the others, so that it can be
    // recognised at index 19, the last place.
    analytics.track(QStringLiteral("dictation_completed"), {{QStringLiteral("source"), QStringLiteral("mac")},
                                                            {QStringLiteral("success"), true}});
    ASSERT_TRUE(spinUntil([&] { return sentBatches().size() == 1; }));
    const auto first = sentBatches().front();
    ASSERT_EQ(first.size(), 20u);
    // Comparing the whole object also shows that no property was added to the two that were
    // passed.
    EXPECT_EQ(first[0]["properties"], (nlohmann::json{{"mode", "cloud"}, {"source", "mac"}}));
    EXPECT_EQ(first[19]["properties"]["success"], true);
    const auto request = server.requests("POST", QStringLiteral("/v1/analytics/events")).front();
    // A JSON Web Token begins with "ey", the base64 form of the opening brace and quote of its
    // header, so this tells a real token from an empty one.
    EXPECT_TRUE(request.header("authorization").startsWith("Bearer ey")) << "the batch went without the session's token";

    // The product-insight outbox got the same session: the client context waits in the
    // account's ledger (the loopback service is plain http, which the outbox never sends to).
    auto *insights = ::vesko::VeskoInsights::shared();
    ASSERT_NE(insights, nullptr) << "the running application has no product-insight outbox";
    ASSERT_TRUE(spinUntil([&] {
        const auto ledger = insights->readLedger(kGraphUser);
        return !ledger.pending.empty() && ledger.pending.back().key == u"client";
    }));

    // Resigning active sends what is buffered; so does quitting.
    analytics.track(QStringLiteral("app_open"), {});
    // One event is far from a full batch, so only the deactivation can have sent it.
    delegate->applicationDeactivated();
    ASSERT_TRUE(spinUntil([&] { return sentBatches().size() == 2; }));
    EXPECT_EQ(sentBatches()[1].size(), 1u);
    analytics.track(QStringLiteral("preview_saved"), {});
    // Runs the cleanup done on quitting without ending the test process. Again a single event is
    // buffered, so the third batch can only come from here.
    delegate->quitConfirmation().cleanup();
    ASSERT_TRUE(spinUntil([&] { return sentBatches().size() == 3; }));
    EXPECT_EQ(sentBatches()[2][0]["event"], "preview_saved");
}

TEST_F(ServiceGraphTest, ADeviceOnlyAccountSendsNoDictationEventsAndNoCrashReport)
{
    signIn(true);
    // Left before build(), so the report is already there when the account signs in, just as in
    // the test where it is sent.
    const QString report = leaveCrashReport();
    auto &m = build();
    ASSERT_TRUE(spinUntil([&] { return m.isAuthenticated(); }));
    // Checks the precondition: if the preference were not found, the events below would be sent
    // for an ordinary account and the test would fail for a misleading reason.
    ASSERT_TRUE(isDeviceOnlyRecognitionEnabled(std::nullopt, settings));
    for (int i = 0; i < ::vesko::AnalyticsClient::maxBatchSize; ++i)
        m.services().analytics->track(QStringLiteral("dictation_started"), {{QStringLiteral("source"), QStringLiteral("mac")}});
    // Written only after sign-in. Its later disappearance proves that a pass ran while the
    // device-only choice was in force.
    const QString expired = leaveExpiredPayload();
    // The argument true forces a pass, which would otherwise be held back for 600 s after an
    // earlier one.
    m.uploadCrashReports(true);
    delegate->applicationDeactivated();
    analyticsClient().drain();
    // The pass still cleans up, then stops for the account's privacy.
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(expired); })) << "no crash report pass ran";
    EXPECT_TRUE(sentBatches().empty());
    EXPECT_TRUE(server.requests("POST", QStringLiteral("/v1/diagnostics/crash-reports")).empty());
    // The missing marker shows that the report was not recorded as sent either, so it was left
    // alone and not just lost on the way.
    EXPECT_FALSE(QFile::exists(report + QStringLiteral(".uploaded")));
}

TEST_F(ServiceGraphTest, ACrashReportLeftFromAnEarlierRunIsSentOnceReducedAtSignIn)
{
    signIn();
    const QString report = leaveCrashReport();
    auto &m = build();
    ASSERT_TRUE(spinUntil([&] { return m.isAuthenticated(); }));
    // Waiting for the marker and not for the request lets the whole upload finish, including the
    // step that keeps the report from being sent again.
    ASSERT_TRUE(spinUntil([&] { return QFile::exists(report + QStringLiteral(".uploaded")); })) << "the report was never sent";
    const auto sent = server.requests("POST", QStringLiteral("/v1/diagnostics/crash-reports"));
    ASSERT_EQ(sent.size(), 1u);
    const auto body = nlohmann::json::parse(sent.front().body.toStdString());
    EXPECT_EQ(body["kind"], "crash");
    // The id is computed from the bytes of the file, so reading the same report again gives the
    // same id.
    EXPECT_EQ(body["report_id"], CrashReportFile::reportID(TestEnvironment::readFile(report)).toString(QUuid::WithoutBraces).toStdString());
    // Nothing of the path in the reason leaves the machine.
    EXPECT_EQ(body["payload"]["crashDiagnostics"][0]["diagnosticMetaData"],
              (nlohmann::json{{"signal", 11}, {"terminationReason", "Namespace SIGNAL, Code 0xb"}}));
    // Becoming active again within 600 s runs no pass; a forced one finds the report marked.
    const QString expired = leaveExpiredPayload();
    // The expired payload serves as a probe: a pass would delete it, so its survival after the
    // drain shows that activation started none.
    delegate->applicationActivated();
    analyticsClient().drain();
    EXPECT_TRUE(QFile::exists(expired)) << "a pass ran within 600 s of the last";
    m.uploadCrashReports(true);
    ASSERT_TRUE(spinUntil([&] { return !QFile::exists(expired); })) << "the forced pass never ran";
    // The count is still 1 although a second pass ran, because the marker made that pass leave the
    // report out.
    EXPECT_EQ(server.requests("POST", QStringLiteral("/v1/diagnostics/crash-reports")).size(), 1u);
}

TEST_F(ServiceGraphTest, ANoteRestyledFromTheApplicationIsStylizedByTheServiceAndKeptInTheAccountsDatabase)
{
    signIn();
    auto &m = build();
    // Being authenticated is not enough here: the transcripts must have taken on the account too,
    // since the database belongs to it.
    ASSERT_TRUE(spinUntil([&] { return m.isAuthenticated() && m.transcripts().accountRevision(); }));
    auto *history = dynamic_cast<TranscriptHistory *>(&m.transcripts());
    ASSERT_NE(history, nullptr);
    ASSERT_TRUE(spinUntil([&] { return history->manager().sharedTranscriptDB() != nullptr; }));
    const auto db = history->manager().sharedTranscriptDB();
    SharedTranscriptSnapshot note;
    note.id = kNote;
    note.createdAt = QStringLiteral("2026-01-01T10:00:00Z");
    note.language = QStringLiteral("ru");
    note.mode = QStringLiteral("cloud");
    note.rawText = QStringLiteral("ну короче текст готов");
    // Differs from the raw text on purpose, so the request body checked below shows that the clean
    // text is what gets restyled.
    note.cleanText = QStringLiteral("Текст готов.");
    note.status = QStringLiteral("completed");
    // Puts the note into the account's database directly, so the test needs no history sync from
    // the service.
    runTask(db->mergeRemoteItems({note}));
    // The model writes the note and version selected by the job into this object, which lets the
    // test see the selection without a window.
    RecordedNoteSelection shown;
    m.setNoteSelection(&shown);

    notes::TextJobRequest request;
    request.note = notes::TextJobNote{note.id, note.language, note.rawText, note.cleanText};
    request.style = QStringLiteral("formal");
    // The returned id is used three times: as the request id sent to the service, as the id of the
    // stored version and as the version selected in the notes.
    const QString version = runTask(m.textJobs().run(request));

    const auto asked = server.requests("POST", QStringLiteral("/v1/stylization"));
    ASSERT_EQ(asked.size(), 1u);
    const auto body = nlohmann::json::parse(asked.front().body.toStdString());
    EXPECT_EQ(body["request_id"], version.toStdString());
    EXPECT_EQ(body["style"], "formal");
    EXPECT_EQ(body["text"], "Текст готов.");
    // Read back from the database and not from the job's result, to show that the version was
    // kept.
    const auto stored = runTask(db->transcript(kNote));
    ASSERT_TRUE(stored && stored->stylizations);
    ASSERT_EQ(stored->stylizations->size(), 1u);
    EXPECT_EQ(stored->stylizations->front().id, version);
    EXPECT_EQ(stored->stylizations->front().style, QStringLiteral("formal"));
    EXPECT_EQ(stored->stylizations->front().text, QStringLiteral("Уважаемые коллеги, текст готов."));
    EXPECT_EQ(shown.note, kNote);
    EXPECT_EQ(shown.version, std::optional<QString>(version));

    // The same job again selects the stored version without asking the service.
    EXPECT_EQ(runTask(m.textJobs().run(request)), version);
    EXPECT_EQ(server.requests("POST", QStringLiteral("/v1/stylization")).size(), 1u);
}

TEST_F(ServiceGraphTest, DeletingTheAccountSignsOutAndRemovesWhatThisComputerHeldOfIt)
{
    signIn();
    // Only the GET is replaced. The first name doubles as a signal: once the profile shows it, the
    // user has been handed over and the deletion may begin.
    server.replace("GET", QStringLiteral("/v1/auth/me"),
                   FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kGraphUser.toUtf8()
                                               + R"(","locale":"ru","email":"anna@example.com","first_name":"Анна"}})"));
    auto &m = build();
    account::ProfileManager *profile = m.profileManager();
    ASSERT_NE(profile, nullptr) << "the running application uses the real profile";
    // Once the session's activation has handed the user to the profile, its last step: a
    // deletion during the activation may meet its account change and then rightly publishes
    // nothing.
    ASSERT_TRUE(spinUntil([&] {
        return m.isAuthenticated() && !m.auth().isResolvingInitialSession() && profile->profileFirstName() == u"Анна";
    }));
    // The account's three folders: recordings, dictionary and conversations. Each gets a
    // subfolder, so that removing only empty folders would not pass.
    const QStringList folders = {RecordingStore::recordingsRoot() + u'/' + kGraphUser, DictionaryManager::defaultRoot() + u'/' + kGraphUser,
                                 m.conversationLibrary().root() + u'/' + kGraphUser};
    for (const QString &folder : folders)
        ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    settings.setValue(QStringLiteral("Vesko.profileAvatar.") + kGraphUser, 3);

    auto *insights = ::vesko::VeskoInsights::shared();
    ASSERT_NE(insights, nullptr);
    ASSERT_TRUE(spinUntil([&] { return !insights->readLedger(kGraphUser).pending.empty(); }));
    // Marks the newest insight queued before the deletion. With a mark of 5, an entry of revision
    // 5 or lower still pending at the end fails the test, while one of revision 6 passes.
    const std::int64_t queuedBefore = insights->readLedger(kGraphUser).pending.back().revision;

    profile->setDeleteAccountPassword(kPassword);
    runTask(profile->deleteAccount());
    const auto deletion = server.requests("DELETE", QStringLiteral("/v1/auth/me"));
    ASSERT_EQ(deletion.size(), 1u);
    EXPECT_EQ(deletion.front().body, QByteArray(R"({"password":"secret-1"})"));
    EXPECT_FALSE(m.isAuthenticated());
    EXPECT_FALSE(m.auth().currentUser());
    // What the account held is gone, and no session event still queued from before the
    // sign-out brings the account back and makes its folders again.
    spinFor(300); // nothing brings it back in 300 ms
    EXPECT_FALSE(m.isAuthenticated());
    for (const QString &folder : folders)
        EXPECT_FALSE(QFileInfo::exists(folder)) << folder.toStdString();
    EXPECT_FALSE(settings.contains(QStringLiteral("Vesko.profileAvatar.") + kGraphUser));
    // The profile publishes its outcome only once nobody is signed in.
    EXPECT_TRUE(profile->deleteAccountInfoText().has_value());
    // The outbox finishes its queued work before the ledger is read. An empty ledger also passes,
    // as the loop then has nothing to check.
    insights->drain();
    for (const auto &entry : insights->readLedger(kGraphUser).pending)
        EXPECT_GT(entry.revision, queuedBefore) << "the account's product insights stayed queued";
}

TEST_F(ServiceGraphTest, TheFirstConversationSnapshotIsAskedForHalfASecondAfterTheEngineExists)
{
    signIn();
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<qint64> snapshots;
    // Records when each snapshot request arrives and leaves all other paths to the usual answers.
    // It is set before build(), so a request made too early would be caught as well.
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path != QStringLiteral("/v1/conversations/sync/snapshot"))
            return standardReply(request);
        snapshots.push_back(elapsed.elapsed());
        // A page without items but with a checkpoint, which is enough for the sync run to come to
        // its end.
        return FakeResponse::json(200, R"({"items":[],"sync_checkpoint":"cp-1"})");
    });
    auto &m = build();
    auto *view = dynamic_cast<live::LiveConversations *>(&m.conversations());
    ASSERT_NE(view, nullptr);
    vesko::ConversationsModel &conversations = view->engine();
    // The engine is made once the account's library is loaded; watched closely, so that the
    // moment seen is at most a few milliseconds after it.
    QElapsedTimer watchdog;
    watchdog.start();
    // Each turn handles events for about a millisecond, so the engine is noticed soon after it is
    // made. The 20 s limit turns a missing engine into a failed assertion below and not an endless
    // loop.
    while (!conversations.sync() && watchdog.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    ASSERT_NE(conversations.sync(), nullptr) << "the signed-in account got no sync engine";
    // Read on the same clock as the arrivals, slightly after the engine was made, so the measured
    // wait comes out a little short. With the engine made at 1000 ms, seen at 1005 and asked at
    // 1500, it is 495; the lower limit of 400 below leaves room for that.
    const qint64 engineAt = elapsed.elapsed();
    EXPECT_TRUE(snapshots.empty()) << "nothing is asked before the engine waits its half second";
    ASSERT_TRUE(spinUntil([&] { return !snapshots.empty(); }, std::chrono::seconds(20))) << "no snapshot was asked for";
    // Not before the half second (a slow machine may only make it later).
    EXPECT_GE(snapshots.front() - engineAt, 400) << "asked " << snapshots.front() - engineAt << " ms after the engine";
    const auto request = server.requests("GET", QStringLiteral("/v1/conversations/sync/snapshot")).front();
    EXPECT_EQ(request.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));
    EXPECT_FALSE(request.query.hasQueryItem(QStringLiteral("cursor"))) << "the first page has no cursor";
    // Lets the sync run end before the test does, so that it is not cut off in the middle.
    ASSERT_TRUE(spinUntil([&] { return !conversations.sync()->isRunning(); }));
}

TEST_F(ServiceGraphTest, TheSignedInAccountsConversationsAreLoadedAndAnInterruptedOneIsFailedOnDisk)
{
    signIn();
    // A second library over the same root. It puts the record on disk before the application
    // starts and later reads the result independently of the model.
    ConversationLibrary seed(ConversationLibrary::defaultRoot());
    ConversationRecord interrupted(kGraphUser, QStringLiteral("Созвон"));
    // A record still processing at start has nobody working on it any more, so loading has to turn
    // it into a failed one.
    interrupted.state = ConversationRecord::State::processing;
    runTask(seed.save(interrupted));
    auto &m = build();
    auto *view = dynamic_cast<live::LiveConversations *>(&m.conversations());
    ASSERT_NE(view, nullptr) << "the running application answers conversations with a stand-in";
    vesko::ConversationsModel *conversations = &view->engine();
    // Both conditions are needed, because the owner may already be set while the records are still
    // being read.
    ASSERT_TRUE(spinUntil([&] { return conversations->ownerID() == kGraphUser && !conversations->isLoadingLibrary(); }));
    ASSERT_EQ(conversations->allRecords().size(), 1);
    EXPECT_EQ(conversations->allRecords().at(0).state, ConversationRecord::State::failed);
    // Loaded again from disk, which shows that the failure was saved and not only set in memory.
    const auto stored = runTask(seed.loadAll(kGraphUser));
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.at(0).message, ConversationLibrary::interruptedMessage());
    // No audio of the account is kept here yet: its old recordings will be cleared in time.
    ASSERT_TRUE(spinUntil([&] { return conversations->audioRetention().isAudioRetentionEnabled(); }));
    EXPECT_TRUE(settings.value(QStringLiteral("vesko.conversations.audioRetentionEnabled.") + kGraphUser.toLower()).toBool());
}

TEST_F(ServiceGraphTest, AConversationSummaryIsRequestedRetriedOnceSavedAndAnnounced)
{
    signIn();
    ConversationLibrary seed(ConversationLibrary::defaultRoot());
    ConversationRecord meeting(kGraphUser, QStringLiteral("Созвон"));
    meeting.state = ConversationRecord::State::ready;
    ConversationTurn hello;
    // The start times are chosen for the transcript labels: 1.5 s is cut down to 00:01, and 65 s
    // below becomes 01:05.
    hello.start = 1.5;
    hello.end = 3;
    hello.speakers = {0};
    hello.text = QStringLiteral("Привет, начнём");
    hello.wordCount = 2;
    // Copied from the first turn, after which every field set above is replaced.
    ConversationTurn answer = hello;
    answer.start = 65;
    answer.end = 70;
    answer.speakers = {1};
    answer.text = QStringLiteral("Давай");
    answer.wordCount = 1;
    meeting.turns = {hello, answer};
    meeting.speakerOrder = {0, 1};
    runTask(seed.save(meeting));

    // The first request meets a bad gateway, the retry the summary.
    QElapsedTimer elapsed;
    elapsed.start();
    std::vector<qint64> arrivals;
    server.setHandler([&](const RecordedRequest &request) {
        if (request.path != QStringLiteral("/v1/summaries/conversation"))
            return standardReply(request);
        arrivals.push_back(elapsed.elapsed());
        // The number of arrivals picks the answer: the first request gets the 502, the second and
        // later ones get the summary.
        if (arrivals.size() == 1)
            return FakeResponse::json(502, R"({"error":{"message":"Bad gateway"}})");
        // The highlight names turn 1, counted from zero, which is the second turn. It starts at 65
        // s, and that is the start expected of the stored highlight.
        return FakeResponse::json(200, R"({"title":"Планёрка","overview":"Кратко",
            "sections":[{"title":"Сроки","points":["до пятницы"]}],"decisions":[],"tasks":["написать письмо"],
            "names":[],"highlights":[{"turn":1,"quote":"Давай"}]})");
    });
    auto &m = build();
    auto *view = dynamic_cast<live::LiveConversations *>(&m.conversations());
    ASSERT_NE(view, nullptr);
    vesko::ConversationsModel &conversations = view->engine();
    // The conversations follow the stored session at once; the summary waits for the account.
    ASSERT_TRUE(spinUntil([&] {
        return m.isAuthenticated() && conversations.ownerID() == kGraphUser && !conversations.isLoadingLibrary();
    }));
    const QString id = meeting.id;
    // Taken before the summary is requested, so the comparison is with the conversation as it was
    // when sent.
    const QString transcript = conversations.record(id)->transcriptForSummary();
    conversations.summarize(id, false);
    // The notice comes after the retry, so the limit of 20 s has to cover the two-second wait as
    // well.
    ASSERT_TRUE(spinUntil([&] { return m.summaryNotices().notice().has_value(); }, std::chrono::seconds(20)));

    const auto requests = server.requests("POST", QStringLiteral("/v1/summaries/conversation"));
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(arrivals.size(), 2u);
    // Allows 100 ms less than the two seconds, because arrivals are timed at the server and not
    // where the wait begins.
    EXPECT_GE(arrivals[1] - arrivals[0], 1900) << "the retry waits two seconds";
    const auto body = nlohmann::json::parse(requests[1].body.toStdString());
    EXPECT_EQ(QString::fromStdString(body["transcript"].get<std::string>()), transcript);
    // Turns are counted from zero but speakers from one: turn #0 of speaker 0 is labelled as
    // speaker 1.
    EXPECT_TRUE(transcript.startsWith(QStringLiteral("[#0 00:01] Говорящий 1: Привет, начнём\n[#1 01:05] Говорящий 2: Давай")));

    const SummaryCompletion notice = *m.summaryNotices().notice();
    EXPECT_EQ(notice.conversationID, id);
    EXPECT_EQ(notice.ownerID, kGraphUser);
    EXPECT_EQ(notice.title, QStringLiteral("Планёрка"));
    EXPECT_FALSE(notice.updated);
    const auto stored = runTask(seed.loadAll(kGraphUser));
    ASSERT_EQ(stored.size(), 1);
    ASSERT_TRUE(stored.at(0).summary);
    // The stored items come from the "tasks" list of the reply.
    EXPECT_EQ(stored.at(0).summary->items, QStringList{QStringLiteral("написать письмо")});
    ASSERT_EQ(stored.at(0).summary->highlights.size(), 1);
    EXPECT_EQ(stored.at(0).summary->highlights.at(0).start, 65);
    // The title from the summary has replaced the one the record was saved with.
    EXPECT_EQ(stored.at(0).title, QStringLiteral("Планёрка"));

    // Rating the summary queues a product insight for the account, for this summary version:
    // its creation time in seconds since 1970.
    conversations.rateSummary(id, false);
    auto *insights = ::vesko::VeskoInsights::shared();
    ASSERT_NE(insights, nullptr);
    std::optional<::vesko::VeskoInsights::Entry> rating;
    ASSERT_TRUE(spinUntil([&] {
        const auto ledger = insights->readLedger(kGraphUser);
        for (const auto &e : ledger.pending) {
            // The version at the end of the key is not known yet, so only the part before it is
            // matched; the full key is compared once the version has been read from the entry.
            if (e.kind == u"feedback" && e.key.startsWith(QStringLiteral("summary|") + id.toLower() + u'|'))
                rating = e;
        }
        return rating.has_value();
    })) << "the rating did not reach the product-insight outbox";
    const auto entry = nlohmann::json::parse(rating->body.toStdString());
    const QString version = QString::fromStdString(entry.at("subjectVersion").get<std::string>());
    EXPECT_EQ(rating->key, QStringLiteral("summary|") + id.toLower() + u'|' + version);
    // The version is text in seconds with a fraction, so "12.345" becomes 12345 ms. Rounding is
    // needed because the floating-point product may fall just beside the whole number.
    EXPECT_EQ(std::llround(version.toDouble() * 1000), stored.at(0).summary->created.toMSecsSinceEpoch()) << version.toStdString();
    EXPECT_EQ(entry.at("rating"), "down");
}

TEST_F(ServiceGraphTest, ConversationsCanStartOnceTheOnDeviceGigaAMIsInstalled)
{
    signIn();
    auto &m = build();
    auto *view = dynamic_cast<live::LiveConversations *>(&m.conversations());
    ASSERT_NE(view, nullptr);
    vesko::ConversationsModel &conversations = view->engine();
    ASSERT_TRUE(spinUntil([&] { return conversations.ownerID() == kGraphUser && !conversations.isLoadingLibrary(); }));
    // Tried before anything is installed: the attempt is refused with a message, and the same
    // model is used again once the files are there.
    conversations.startRecording({});
    EXPECT_FALSE(conversations.assetsReady());
    EXPECT_EQ(conversations.error(), vesko::ConversationsModel::assetsMissingMessage());

    // The engine the recognition service installs is the one conversations ask for.
    const InstallationChecks checks(LocalRecognitionService::defaultRoot());
    // The folder gets its file first and the manifest after it, so the manifest is written for a
    // folder that already holds a model file.
    TestEnvironment::writeFile(checks.modelFolder(LocalRecognitionEngine::gigaamCoreML) + QStringLiteral("/encoder.bin"), "weights");
    checks.writeInstallationManifest(LocalRecognitionEngine::gigaamCoreML);
    // The files were written without the model being told, so it has to look again before its
    // readiness can change from false to true.
    conversations.refreshAssetsReady();
    EXPECT_TRUE(conversations.assetsReady());
}

} // namespace
