// The running application's composition: the model over the standard services dictates
// through the real flow, capture (the test desktop's PulseAudio) and pipeline, against a
// local fake service.
#include <onboarding/betaintroduction.h>

#include <support/clock.h>
#include <support/typedsettings.h>
#include <account/accountowner.h>

#include "appdelegate.h"
#include "live/livedictation.h"
#include "live/idlepill.h"
#include "live/standardservices.h"
#include "livetestsupport.h"
#include <transcripts/history/transcripthistory.h>

#include <audio/audiocapture.h>
#include <conversations/engine/conversationsmodel.h>
#include <overlay/overlaymanager.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/flow/pipelineadapter.h>
#include <dictation/hotkey/fakehotkeytap.h>
#include <dictation/hotkey/hotkeymanager.h>

#include <account/authenticationcontent.h>
#include <dictation/pipeline/pipelineservices.h>
#include <recognition/installationmanifest.h>
#include <recognition/localrecognitionservice.h>
#include <service/sessionstorage.h>
#include <shared/appgroupsuite.h>
#include <shared/deviceonlypolicy.h>

#include "coroutinetest.h"
#include "fakehostedbackend.h"
#include "fakeinsertion.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "typedsettings.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QThread>

#include "window/mainwindowmodel.h"
#include "window/sidebarretries.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::test;

namespace {

/// The live dictation behind the model's flow, or null when the model runs on a fake.
live::LiveDictation *liveDictationOf(AppModel &model) { return dynamic_cast<live::LiveDictation *>(model.services().flow.get()); }

// The account ID shared by the stored session, the profile reply, the per-account preference key
// and the draft store. All of them must name the same user, and its lower-case form is the one the
// preference key is checked against.
const QString kLiveUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
// Goes to the fake tap as the pressed modifier. No test configures a hotkey before pressing it, so
// it has to stay the key of the default hotkey, the one the pill's title calls "Правый Ctrl".
constexpr std::uint16_t kRightControl = 54;

// The isolated XDG folders move the runtime folder, and with it the sound server's socket:
// the server is named by its address before any test changes the environment.
const QByteArray kPulseServer = qEnvironmentVariableIsSet("PULSE_SERVER")
                                    ? qgetenv("PULSE_SERVER")
                                    : "unix:" + qgetenv("XDG_RUNTIME_DIR") + "/pulse/native";

// Builds the service's answer to an upload. The ID and text are spliced in as they are, so neither
// may hold a quote or a backslash. Raw and clean text are the same, and the language is "ru"
// whatever the dictation used, which lets a test tell the reply's language from the dictation's.
QByteArray transcriptReply(const QString &id, const char *text)
{
    // Each raw literal ends in the quote that opens the next value and the following one starts
    // with the quote that closes it: the ID "x" gives {"transcript":{"id":"x","status":"active"
    // and so on.
    return QByteArray(R"({"transcript":{"id":")") + id.toUtf8() + R"(","status":"active","language":"ru","mode":"cloud",)"
           + R"("raw_text":")" + text + R"(","clean_text":")" + text + R"(","created_at":"2026-01-01T00:00:00Z"}})";
}

/// The hosted session of `kLiveUser`, signed in on `backend` as the login window would leave it.
std::shared_ptr<SessionStorage> signedInStorage(FakeHostedBackend &backend)
{
    // The address, password and user ID form one account on the fake backend. The ID has to match
    // the one written to the settings in SetUp, or session and stored account would name different
    // people.
    return signedInSession(backend, QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kLiveUser);
}

// Builds the whole model for each test and drives it from the outside: key presses go in through
// the fake tap, uploads come out at the fake server, and the results are read from the model, the
// flow and the overlay. Derived fixtures change the services through adjustOptions and the stored
// state by writing it before calling this SetUp.
class LiveDictationTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // Set before the services are built, so that the capture finds the address taken at
        // start-up and not one derived from the isolated runtime folder.
        qputenv("PULSE_SERVER", kPulseServer);
        // One profile reply is queued for the activation of the stored session; the first test
        // also checks that the profile was asked for once.
        server.enqueue("GET", "/v1/auth/me",
                       FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kLiveUser.toUtf8() + R"(","locale":"ru","email":"anna@example.com"}})"));
        // The default answers: an upload becomes the note `noteID`, anything else gets an empty
        // object with status 200. A test that needs other replies calls setHandler again in its
        // body, before it dictates.
        server.setHandler([this](const RecordedRequest &request) {
            if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions"))
                return FakeResponse::json(200, transcriptReply(noteID, "Привет мир"));
            return FakeResponse::json(200, "{}");
        });
        // A signed-in account as the sign-in manager leaves it, with the hosted session.
        settings.setValue(QStringLiteral("Vesko.sessionAccountID"), kLiveUser);
        // The session account ID and the current user must agree with each other and with the
        // hosted session. Every test that dictates first waits for isAuthenticated, which depends
        // on this stored state.
        settings.setJsonValue(QStringLiteral("Vesko.currentUser"), nlohmann::json{{"id", kLiveUser.toStdString()}});
        settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        // The source to record from is chosen by name instead of being left to the desktop's
        // default input. The tests wait for real audio from it before they release the hotkey.
        settings.setValue(QStringLiteral("VeskoMac.inputDeviceUID"), QStringLiteral("vesko_sine"));
        settings.setValue(QStringLiteral("VeskoMac.soundEnabled"), false);

        auto tap = std::make_unique<hotkey::FakeHotkeyTap>();
        // The raw pointer is taken before the move, since `tap` is null afterwards. The manager
        // owns the tap, so this pointer may be used only while `hotkeys` lives.
        fakeTap = tap.get();
        hotkeys = std::make_unique<hotkey::HotkeyManager>(std::move(tap));

        // The options take the hotkey manager by reference, so it has to be built before the model
        // and outlive it.
        live::StandardOptions options = fakeServiceOptions(*hotkeys, server, &backend, signedInStorage(backend));
        // Keeps the overlay's windows from being created. Its state still changes as usual, which
        // is what the tests read through hasIdlePanel, panelVisible and the overlay's mode.
        options.dictation.overlayWindows = false;
        // Runs after the defaults are filled in, so an override has the last word, and before
        // standardServices reads them. The call sits in SetUp and not in a constructor, so it
        // reaches the derived class, whose members are already built.
        adjustOptions(options);
        model = std::make_unique<AppModel>(settings, live::standardServices(settings, options));
    }
    /// What a fixture changes in the services before the model is built over them.
    virtual void adjustOptions(live::StandardOptions &options) { (void)options; }
    // Winds down in the reverse order of SetUp: pending history work first, then the model, then
    // the hotkey manager its services refer to.
    void TearDown() override
    {
        // The history manager's requests must not outlive it: let its work end first.
        if (auto *history = dynamic_cast<TranscriptHistory *>(&model->transcripts())) {
            // Each condition stands for a different kind of work: refresh, sync, statistics, a
            // queued offline sync and detached tasks. The result is not checked, so after ten
            // seconds the teardown goes on even if some work is still running.
            waitFor([&] {
                const auto &manager = history->manager();
                return !manager.isRefreshingTranscriptHistory() && !manager.isSyncingTranscripts() && !manager.isLoadingStats()
                       && !manager.offlineSyncRevision() && manager.detachedTasks() == 0;
            });
        }
        // The model goes before the hotkey manager because its services were built over a
        // reference to that manager.
        model.reset();
        hotkeys.reset();
    }

    /// Signed in, the flow set up and the hotkey held until audio flows.
    live::LiveDictation *holdTheHotkey()
    {
        auto *live = liveDictationOf(*model);
        // A function that returns a value cannot use ASSERT, so failures are only recorded here.
        // Past this check the pointer comes back non-null even when a later wait timed out, which
        // is why callers test both the pointer and HasFailure().
        EXPECT_NE(live, nullptr) << "the model runs on the fake flow";
        if (!live)
            return nullptr;
        EXPECT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
        live->setupRecordingFlow();
        EXPECT_TRUE(waitFor([&] { return hotkeys->isTapRunning(); }));
        // Pressed only once the tap runs, and left down on return: the caller either releases it
        // to finish the dictation or keeps it held to act while recording.
        fakeTap->pressModifier(kRightControl);
        EXPECT_TRUE(waitFor([&] { return live->capture().isCapturing(); })) << live->flow().lastErrorText().toStdString();
        return live;
    }

    /// Real audio and a real socket: the event loop runs for real, bounded.
    template<typename P>
    bool waitFor(P predicate, int milliseconds = 10000)
    {
        // Returns false when the time is up, so a caller that depends on the condition has to
        // assert the result. The predicate is evaluated repeatedly and should be cheap and free of
        // side effects.
        return spinUntil(predicate, std::chrono::milliseconds(milliseconds));
    }

    // Issues the hosted session, while `server` below plays the service that receives the uploads
    // and the profile, history and statistics requests.
    FakeHostedBackend backend;
    FakeHttpServer server;
    TypedSettings settings;
    // Borrowed from `hotkeys`, which owns the tap; set in SetUp and not to be used once the
    // manager is reset.
    hotkey::FakeHotkeyTap *fakeTap = nullptr;
    // Declared before `model`, so that even without TearDown the model would be destroyed first.
    std::unique_ptr<hotkey::HotkeyManager> hotkeys;
    std::unique_ptr<AppModel> model;
    // The ID that the fake service gives to a delivered note. The tests look for it in the history
    // without regard to case, so the history may store it in either form.
    QString noteID = QStringLiteral("a1b2c3d4-e5f6-4a7b-8c9d-0e1f2a3b4c5d");
};

// Follows one dictation from key press to note: set-up, recording, capture, upload, delivery,
// history, panel, and last the change of owner that clears the panel. The steps build on each
// other, so those that later ones need are asserted and the rest only expected.
TEST_F(LiveDictationTest, StandardServicesRunTheRealFlowAndAHotkeyHoldReachesCaptureAndThePipeline)
{
    auto *live = liveDictationOf(*model);
    ASSERT_NE(live, nullptr) << "the model runs on the fake flow";
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); })) << "the stored session was never activated";
    EXPECT_EQ(server.count("GET", QStringLiteral("/v1/auth/me")), 1);
    auto &flow = live->flow();
    EXPECT_TRUE(flow.inputs().isAuthenticated);

    // The counterpart of the check after the set-up: signing in alone shows no pill, only
    // setupRecordingFlow brings it.
    EXPECT_FALSE(live->overlay().hasIdlePanel());
    live->setupRecordingFlow();
    ASSERT_TRUE(waitFor([&] { return hotkeys->isTapRunning(); }));
    // The set-up gives the overlay the model: the idle pill waits between dictations.
    EXPECT_TRUE(live->overlay().hasIdlePanel());

    fakeTap->pressModifier(kRightControl);
    // Recording and capturing are waited for apart: the first is the state the model reports, the
    // second says that sound arrives. Separate messages tell a refused start from a silent sound
    // server.
    ASSERT_TRUE(waitFor([&] { return model->isRecording(); })) << flow.lastErrorText().toStdString();
    ASSERT_TRUE(waitFor([&] { return live->capture().isCapturing(); })) << "no audio flows from the sound server";
    EXPECT_TRUE(waitFor([&] { return !live->overlay().hasIdlePanel(); })) << "the pill stays beside the recording capsule";
    // Read while the key is still down, because the ticket belongs to the dictation in progress.
    const auto ticket = flow.session().current();
    ASSERT_TRUE(ticket);
    // The pipeline checks its tickets against the flow's own session.
    EXPECT_TRUE(flow.pipelineSession().isCurrent(*ticket));

    // Long enough to pass the accidental-press and the short-recording rules.
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    // Waits on the clock while the event loop keeps running, so audio is still taken in. The
    // predicate turns true after 1500 ms; the 3000 ms limit is only a backstop and must stay above
    // the hold time.
    waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
    fakeTap->releaseModifier(kRightControl);

    ASSERT_TRUE(waitFor([&] { return server.count("POST", QStringLiteral("/v1/transcriptions")) == 1; }))
        << flow.lastErrorText().toStdString();
    // Taking the first request relies on the assertion just above that there is exactly one
    // upload.
    const auto upload = server.requests("POST", QStringLiteral("/v1/transcriptions")).front();
    // The hosted session's token (it may have been renewed since).
    EXPECT_TRUE(upload.header("authorization").startsWith("Bearer ey")) << upload.header("authorization").toStdString();
    // Transcribing, delivering and recording are separate states, and the flow counts as finished
    // only when none of them holds. The transcript and error are read after that, when they no
    // longer change.
    ASSERT_TRUE(waitFor([&] { return !model->isTranscribing() && !model->isDelivering() && !model->isRecording(); }));
    EXPECT_EQ(flow.lastError(), std::nullopt);
    EXPECT_EQ(flow.lastTranscript(), std::optional<QString>(QStringLiteral("Привет мир")));
    // The draft was resolved: nothing waits for a retry.
    EXPECT_TRUE(flow::CloudRetryDraftStore::open(kLiveUser)->drafts().empty());
    // The drafts on disk and the flow's own count are checked separately, since a stale count
    // would offer a retry that has no recording behind it.
    EXPECT_EQ(flow.pendingCloudRetryCount(), 0);
    // Delivery brings the history and the statistics up to date.
    EXPECT_TRUE(waitFor([&] {
        // The server answers listing requests with an empty object, so an entry with this ID can
        // have come only from the upload's reply.
        for (const auto &entry : model->transcripts().transcriptHistory())
            if (entry.id.compare(noteID, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    })) << "the delivered note never reached the history";
    EXPECT_TRUE(waitFor([&] { return server.count("GET", QStringLiteral("/v1/transcripts/stats")) >= 1; }));
    // The statistics reply is an empty object, and the test does not care whether it loads or
    // counts as a failure: either way the request has ended.
    EXPECT_TRUE(waitFor([&] { return model->hasLoadedStats() || model->statsLoadFailed(); }));
    // The delivered note reaches the overlay's own post-dictation panel, the one the feature
    // state dismisses on an owner change.
    EXPECT_EQ(model->features().moment.data(), &live->moment());
    EXPECT_EQ(live->moment().text(), QStringLiteral("Привет мир"));
    EXPECT_TRUE(live->moment().panelVisible());
    EXPECT_FALSE(live->overlay().hasIdlePanel()) << "the pill shows under the post-dictation panel";
    // The panel still holds the first owner's dictated text. A switch to another account has to
    // empty and close it, so that the next owner does not see it; the effect is expected at once,
    // without a wait.
    model->accountOwner().publish(vesko::account::OwnerChange::Kind::switched, QStringLiteral("someone-else"), false);
    EXPECT_TRUE(live->moment().text().isEmpty());
    EXPECT_FALSE(live->moment().panelVisible());
}

// The scope is the account ID, a colon and the engine's raw value, for example kLiveUser followed
// by ":cloud". Comparing the whole string checks the account and the engine together.
TEST_F(LiveDictationTest, TheEngineLoadedAheadFollowsThePreferenceAfterSetUp)
{
    auto *live = liveDictationOf(*model);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
    auto &flow = live->flow();
    // The set-up chooses the engine to prepare at once: Russian's, GigaAM where it can be had.
    const QString russianScope = kLiveUser + u':' + localengine::rawValue(*localengine::engineForLanguage(u"ru"));
    // Called twice on purpose: a repeated set-up must leave the same scope behind. The result is
    // read without waiting, unlike the changes of preference below.
    live->setupRecordingFlow();
    live->setupRecordingFlow();
    EXPECT_EQ(flow.idlePreparationScope(), russianScope);
    // A change of the preference is followed once it has settled.
    model->features().setRecognition(RecognitionEngineChoice::Cloud);
    // Polled rather than read at once, because the flow follows a changed preference with a delay.
    // On a timeout the message shows the scope it was left with.
    EXPECT_TRUE(waitFor([&] { return flow.idlePreparationScope() == kLiveUser + QStringLiteral(":cloud"); }))
        << flow.idlePreparationScope().value_or(QStringLiteral("(none)")).toStdString();
    // Going back to Automatic must give the very scope the set-up chose, which shows that the
    // engine is worked out again from the language and not kept from before.
    model->features().setRecognition(RecognitionEngineChoice::Automatic);
    EXPECT_TRUE(waitFor([&] { return flow.idlePreparationScope() == russianScope; }))
        << flow.idlePreparationScope().value_or(QStringLiteral("(none)")).toStdString();
}

// The hotkey is still held when the quit's clean-up runs, so the journal belongs to an unfinished
// recording.
TEST_F(LiveDictationTest, QuittingWhileADictationRecordsSealsItsJournalForTheNextLaunch)
{
    live::LiveDictation *live = holdTheHotkey();
    ASSERT_TRUE(live && !HasFailure());
    const auto journal = live->flow().recording().journal;
    ASSERT_TRUE(journal);
    // The path is taken before the clean-up, while the recording surely still has its journal;
    // afterwards the file is read from disk, as a new launch would have to do.
    const QString manifestPath = journal->metadataURL();

    AppDelegate::Options options;
    options.createTray = false;
    // Leaving the application is replaced by an empty function, so the test process lives on to
    // read the manifest.
    options.exitApplication = [] {};
    AppDelegate delegate(*model, options);
    // Calls the clean-up directly, without a confirmation. It is expected to have written the
    // manifest by the time it returns, as nothing waits after it.
    delegate.quitConfirmation().cleanup();
    // Marked interrupted: the next launch turns it into a saved dictation.
    const auto manifest = CaptureJournal::Manifest::decode(TestEnvironment::readFile(manifestPath));
    ASSERT_TRUE(manifest) << manifestPath.toStdString();
    // Compared with an optional that holds true, so a manifest without the mark fails just as one
    // marked false does.
    EXPECT_EQ(manifest->interrupted, std::optional<bool>(true));
}

// Works through the pill's actions in an order that matters: title, main window, preferences,
// dictation, and the conversation button while that dictation is still recording.
TEST_F(LiveDictationTest, TheIdlePillsButtonsActOnTheModelAndItsMicrophoneNamesTheHotkey)
{
    auto *live = liveDictationOf(*model);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
    live->setupRecordingFlow();
    ASSERT_TRUE(waitFor([&] { return hotkeys->isTapRunning(); }));
    live::IdlePillActions *pill = live->idlePill();
    ASSERT_NE(pill, nullptr);

    // The tooltip names the configured hotkey and follows a change of it.
    EXPECT_EQ(pill->dictationTitle(), QStringLiteral("Начать диктовку (Правый Ctrl)"));
    // The spy has to exist before the settings change, since it counts only the signals sent after
    // its creation.
    QSignalSpy retitled(pill, &live::IdlePillActions::dictationTitleChanged);
    settings.setValue(QStringLiteral("VeskoMac.hotkeyKeyCode"), qint64(96)); // F5
    settings.setValue(QStringLiteral("VeskoMac.hotkeyModifiers"), qint64(0));
    // Two settings are written, so one or two signals are both fine. The count is read without
    // running the event loop, which means that the new title must be announced directly from the
    // settings change.
    EXPECT_GE(retitled.count(), 1);
    EXPECT_EQ(pill->dictationTitle(), QStringLiteral("Начать диктовку (F5)"));

    pill->openMain();
    EXPECT_EQ(model->trayAction(), AppModel::TrayAction::OpenMainFromPanel);

    // Style and translation: the post-dictation panel in its settings-only form, in the pill's place.
    pill->openPreferences();
    ASSERT_TRUE(waitFor([&] { return live->moment().preferencesOnly(); }));
    EXPECT_TRUE(live->moment().panelVisible());
    EXPECT_FALSE(live->overlay().hasIdlePanel());
    // The pill and the panel share one place: the pill goes while the panel shows and has to
    // return as soon as it is hidden.
    live->moment().hide(); // as its close button does
    EXPECT_TRUE(live->overlay().hasIdlePanel());

    // The microphone starts a dictation as the hotkey does; the conversation button asks the
    // conversation engine, which refuses here (no conversation package on this computer).
    pill->startDictation();
    ASSERT_TRUE(waitFor([&] { return model->isRecording(); })) << live->flow().lastErrorText().toStdString();
    auto *conversations = model->conversations().conversationsEngine();
    ASSERT_NE(conversations, nullptr);
    pill->startConversation();
    // The refusal arrives through the engine's error text and not as a return value, so it is
    // polled. Only the engine must stay idle; the dictation started above goes on until it is
    // cancelled below.
    EXPECT_TRUE(waitFor([&] { return conversations->error() == QStringLiteral("Сначала подготовь пакет разговоров"); }))
        << conversations->error().value_or(QString()).toStdString();
    EXPECT_FALSE(conversations->isRecording());
    // Ends the dictation without an upload and waits for it to settle, so that the teardown does
    // not meet a running recording.
    live->cancelRecording();
    EXPECT_TRUE(waitFor([&] { return !model->isRecording() && !model->isTranscribing(); }));
}

// The second dictation matters here as much as the first: its success must clear the error both in
// the flow and in the model, which keeps its own copy.
TEST_F(LiveDictationTest, AFailedDictationsErrorLeavesTheModelWhenTheNextOneSucceeds)
{
    int uploads = 0;
    server.setHandler([this, &uploads](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions")) {
            // Counts uploads only. The first gets status 400 and the second, with the count at 2,
            // gets the transcript.
            if (++uploads == 1)
                return FakeResponse::json(400, R"({"error":{"code":"bad_request","message":"Запись не принята"}})");
            return FakeResponse::json(200, transcriptReply(noteID, "Привет мир"));
        }
        return FakeResponse::json(200, "{}");
    });
    auto *live = liveDictationOf(*model);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
    auto &flow = live->flow();
    live->setupRecordingFlow();
    ASSERT_TRUE(waitFor([&] { return hotkeys->isTapRunning(); }));
    // Returns as soon as the key is released, before the upload is answered. The caller waits for
    // the outcome, since that differs between the two dictations.
    const auto dictate = [&] {
        fakeTap->pressModifier(kRightControl);
        EXPECT_TRUE(waitFor([&] { return live->capture().isCapturing(); })) << flow.lastErrorText().toStdString();
        const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
        fakeTap->releaseModifier(kRightControl);
    };

    dictate();
    ASSERT_TRUE(waitFor([&] { return model->lastError().has_value(); })) << "the failure never reached the model";
    // The first dictation must have ended before the next press, or the second would start while
    // the flow is still busy.
    ASSERT_TRUE(waitFor([&] { return !model->isTranscribing() && !model->isRecording(); }));
    EXPECT_EQ(model->lastError(), flow.lastError());

    dictate();
    // The earlier dictation failed and left no transcript, so this text can only be the second
    // one's.
    ASSERT_TRUE(waitFor([&] { return flow.lastTranscript() == std::optional<QString>(QStringLiteral("Привет мир")); }))
        << flow.lastErrorText().toStdString();
    ASSERT_TRUE(waitFor([&] { return !model->isTranscribing() && !model->isDelivering(); }));
    EXPECT_EQ(flow.lastError(), std::nullopt);
    EXPECT_EQ(model->lastError(), std::nullopt) << "the model still shows the earlier failure";
}

TEST_F(LiveDictationTest, ThePanelAfterADictationStartsFromTheStyleAndLanguageItUsed)
{
    server.setHandler([this](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions"))
            return FakeResponse::json(200, transcriptReply(noteID, "Привет мир"));
        if (request.method == "POST" && request.path == QStringLiteral("/v1/stylization"))
            return FakeResponse::json(200, R"({"text":"Привет, мир!"})");
        return FakeResponse::json(200, "{}");
    });
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
    // Language and style are set before the key goes down, because the recording takes them along
    // when it starts; the recording's style is checked while it still runs.
    model->setDictationLanguage(QStringLiteral("en"));
    model->features().setOutputStyle(QStringLiteral("brief"));
    live::LiveDictation *live = holdTheHotkey();
    ASSERT_TRUE(live && !HasFailure());
    EXPECT_EQ(live->flow().recording().style, std::optional<QString>(QStringLiteral("brief")));
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
    fakeTap->releaseModifier(kRightControl);
    ASSERT_TRUE(waitFor([&] { return live->moment().panelVisible(); })) << live->flow().lastErrorText().toStdString();
    EXPECT_EQ(live->moment().style(), QStringLiteral("brief"));
    // The panel's own language choice stays empty although the dictation was in English; the
    // dictation's language is kept apart and checked next.
    EXPECT_EQ(live->moment().language(), QString());
    // The fake reply says "ru", so "en" here can come only from the dictation itself.
    EXPECT_EQ(live->moment().lastDeliveredLanguage(), QStringLiteral("en")) << "the note's language is the dictation's";
}

TEST_F(LiveDictationTest, AProcessingFailureShowsInTheOverlayAndNotAgainInTheNoticeBar)
{
    server.setHandler([](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions"))
            return FakeResponse::json(400, R"({"error":{"code":"bad_request","message":"Запись не принята"}})");
        return FakeResponse::json(200, "{}");
    });
    live::LiveDictation *live = holdTheHotkey();
    ASSERT_TRUE(live && !HasFailure());
    // Created before the key is released, so the window model is already there when the failure
    // arrives and has the chance to show it.
    MainWindowModel window(*model);
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
    fakeTap->releaseModifier(kRightControl);
    ASSERT_TRUE(waitFor([&] { return model->lastError().has_value() && !model->isTranscribing(); }));
    // The overlay's notice holds it; the main window's bar stays empty.
    EXPECT_EQ(live->overlay().state().mode(), overlay::OverlayState::Mode::Notification);
    // The model remembers which error the overlay is showing. While that equals the last error the
    // bar stays empty; the different error set below no longer matches and therefore appears.
    EXPECT_EQ(model->errorShownInOverlay(), model->lastError());
    EXPECT_EQ(window.noticeMessage(), QString()) << window.noticeMessage().toStdString();
    // Another error, from elsewhere, is the bar's to show.
    model->setLastError(QStringLiteral("Не удалось перевести текст."));
    EXPECT_EQ(window.noticeMessage(), QStringLiteral("Не удалось перевести текст."));
}

TEST_F(LiveDictationTest, ADictationRefusedWithHttp500WaitsInThePopoverAndBecomesANoteWhenRetried)
{
    int uploads = 0;
    server.setHandler([this, &uploads](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions")) {
            // The first upload is refused with status 500, which leaves the recording waiting for
            // a retry; the second, sent by the retry, is accepted.
            if (++uploads == 1)
                return FakeResponse::json(500, R"({"error":{"code":"internal","message":"Сервис недоступен"}})");
            return FakeResponse::json(200, transcriptReply(noteID, "Привет мир"));
        }
        return FakeResponse::json(200, "{}");
    });
    live::LiveDictation *live = holdTheHotkey();
    ASSERT_TRUE(live && !HasFailure());
    const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
    fakeTap->releaseModifier(kRightControl);

    // The refused recording waits on disk, and the model counts it.
    ASSERT_TRUE(waitFor([&] { return model->pendingCloudRetryCount() == 1 && !model->isTranscribing(); }))
        << live->flow().lastErrorText().toStdString();
    // Built after the recording was stored and filled by load(), which is expected to have the row
    // ready on return.
    SidebarRetriesModel retries(*model);
    retries.load();
    ASSERT_EQ(retries.rowCount(), 1) << retries.statusText().toStdString();
    EXPECT_EQ(retries.rows().front().title, QStringLiteral("Диктовка"));
    // The detail carries the recording's length. A hold of about 1.5 s gives 0:01 or 0:02, so only
    // the shared start "0:0" is compared, which holds for lengths below ten seconds.
    EXPECT_TRUE(retries.rows().front().detail.contains(QStringLiteral(" · 0:0"))) << retries.rows().front().detail.toStdString();

    retries.retry(0);
    ASSERT_TRUE(waitFor([&] { return model->pendingCloudRetryCount() == 0 && !model->isTranscribing() && !model->isDelivering(); }));
    // One refused upload and one retry make two; a higher number would mean that something sent
    // the recording again by itself.
    EXPECT_EQ(uploads, 2);
    EXPECT_TRUE(flow::CloudRetryDraftStore::open(kLiveUser)->drafts().empty());
    EXPECT_TRUE(waitFor([&] {
        for (const auto &entry : model->transcripts().transcriptHistory())
            if (entry.id.compare(noteID, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    })) << "the retried recording never became a note";
}

TEST_F(LiveDictationTest, PrivateNotesGoToThePipelinesReprocessorWhoseFailuresAreShown)
{
    // Waits for the local store as well as for the session, as private notes live on this
    // computer.
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated() && model->transcripts().hasLocalStore(); }));
    ASSERT_TRUE(model->services().noteReprocessor) << "no device-only reprocessor is plugged in";
    struct Case {
        const char *name;
        bool deviceOnly;
    };
    // Neither note can be reprocessed (one is not private, the other has no recording):
    // each failure is shown and frees the note, nothing claims success.
    for (const Case &c : {Case{"not private", false}, Case{"no recording", true}}) {
        SCOPED_TRACE(c.name);
        SharedTranscriptSnapshot note;
        note.id = noteID;
        note.language = QStringLiteral("ru");
        note.rawText = note.cleanText = QStringLiteral("старый текст");
        note.status = QStringLiteral("active");
        note.deviceOnly = c.deviceOnly;
        // Cleared before each case, so that the message left by the previous one cannot pass for
        // this one's.
        model->features().errorText.reset();
        runTask(model->reprocessPrivateNote(note));
        // The note must be released even though the work failed, or it would stay marked as being
        // processed.
        EXPECT_FALSE(model->features().processingNoteID);
        ASSERT_TRUE(model->features().errorText);
        if (c.deviceOnly)
            EXPECT_EQ(*model->features().errorText, QStringLiteral("Аудиозапись этой заметки не найдена на компьютере."));
        else
            EXPECT_EQ(*model->features().errorText, DictationPrivacyError::cloudActionUnavailable().description());
    }
}

// The set-up still runs and the tap still listens after the sign-out; it is the missing session
// alone that has to stop the press from starting a recording.
TEST_F(LiveDictationTest, WithoutASessionTheHotkeyStartsNothing)
{
    auto *live = liveDictationOf(*model);
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(waitFor([&] { return model->isAuthenticated(); }));
    runTask(model->accountActivation().signOut());
    ASSERT_FALSE(model->isAuthenticated());
    live->setupRecordingFlow();
    ASSERT_TRUE(waitFor([&] { return hotkeys->isTapRunning(); }));
    fakeTap->pressModifier(kRightControl);
    // Here running out of time is the expected outcome, so the result is ignored: a wrong start
    // gets half a second to show itself before the checks.
    waitFor([&] { return model->isRecording(); }, 500);
    EXPECT_FALSE(model->isRecording());
    EXPECT_FALSE(live->capture().isCapturing());
    fakeTap->releaseModifier(kRightControl);
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/transcriptions")), 0);
}

/// The engine on this computer as the pipeline routes to it: installed, and hearing `heard`.
class HeardOnThisComputer final : public PipelineLocalRecognition {
public:
    // Read at each run, so a test may set it any time before the dictation ends.
    QString heard = QStringLiteral("привет мир");
    // Lets a test show that recognition took place here; together with the server's upload count
    // it tells which way a recording went.
    int runs = 0;
    // Says yes for any engine, so the pipeline's choice does not hinge on model files, which the
    // isolated folders do not have.
    bool isInstalled(LocalRecognitionEngine) const override { return true; }
    // Ignores the audio path, engine and language and does not look at the cancellation token; the
    // sound recorded in the test has no influence on the text.
    QCoro::Task<QString> transcribe(QString, LocalRecognitionEngine, QString, std::optional<double>, CancellationToken) override
    {
        ++runs;
        co_return heard;
    }
    QCoro::Task<> removeModel(LocalRecognitionEngine) override { co_return; }
};

constexpr qint32 kEditorPid = 42;
const QString kEditorField = QStringLiteral("/editor/field");

/// A device-only account: its recognition preference is a device engine, so the pipeline
/// recognises on this computer (a fake engine) and nothing goes to the service. The text is
/// pasted into an editor's field on a fake desktop, which the correction tracker reads back.
class DeviceOnlyDictationTest : public LiveDictationTest {
protected:
    // The preference and the editor are prepared first and the base SetUp is called last, because
    // that call builds the model, which reads the settings and is handed the desktop.
    void SetUp() override
    {
        settings.setValue(recognitionPreferenceKey(kLiveUser), QStringLiteral("gigaamCoreML"));
        settings.setValue(QStringLiteral("VeskoMac.autoLearnCorrections"), true);
        desktop.addApplication(kEditorPid, QStringLiteral("org.example.Editor"), QStringLiteral("Редактор"));
        // "Слово " is five letters and a space, so the selection {6, 0} is an empty one at the
        // end: dictated text goes in behind the space.
        desktop.accessibility->addField({.path = kEditorField, .pid = kEditorPid, .value = QStringLiteral("Слово "), .selection = {6, 0}});
        desktop.accessibility->setFocus(kEditorPid, kEditorField);
        LiveDictationTest::SetUp();
    }
    // Hands out plain pointers to this fixture's members. They are destroyed before the base
    // class's members, so it is the model.reset() in TearDown that ends their use in time.
    void adjustOptions(live::StandardOptions &options) override
    {
        options.dictation.windows = &desktop.windows;
        options.dictation.inserter = &inserter;
        options.dictation.localRecognition = &local;
    }

    QString fieldValue() const { return desktop.accessibility->field(kEditorField).value; }
    /// Signed in with the flow set up.
    live::LiveDictation *ready()
    {
        // Unlike holdTheHotkey, this gives null when any step fails, so callers need to check only
        // the pointer. The key is not pressed yet.
        auto *live = liveDictationOf(*model);
        EXPECT_NE(live, nullptr) << "the model runs on the fake flow";
        if (!live || !waitFor([&] { return model->isAuthenticated(); }))
            return nullptr;
        live->setupRecordingFlow();
        return waitFor([&] { return hotkeys->isTapRunning(); }) ? live : nullptr;
    }
    /// One dictation, the hotkey held 1.5 s, until its panel shows.
    void dictateToThePanel(live::LiveDictation &live)
    {
        // The ASSERTs leave only this helper, not the test that called it, so callers check
        // HasFailure() before they go on.
        fakeTap->pressModifier(kRightControl);
        ASSERT_TRUE(waitFor([&] { return live.capture().isCapturing(); })) << live.flow().lastErrorText().toStdString();
        const auto heldUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
        waitFor([&] { return std::chrono::steady_clock::now() >= heldUntil; }, 3000);
        fakeTap->releaseModifier(kRightControl);
        ASSERT_TRUE(waitFor([&] { return live.moment().panelVisible() && !model->isTranscribing() && !model->isDelivering(); }))
            << live.flow().lastErrorText().toStdString();
    }

    // Declared before `inserter`, which is built from its services; members are constructed in the
    // order of their declaration.
    FakeDesktop desktop{Clock::system()};
    TextInserter inserter{desktop.services()};
    HeardOnThisComputer local;
};

// Shows that learning also works after the panel has replaced the text: dictate, apply the
// unstyled text again, edit the field by hand, then wait for the correction.
TEST_F(DeviceOnlyDictationTest, AnEditAfterThePanelPutTheDictatedTextBackIsLearned)
{
    local.heard = QStringLiteral("привет веско");
    live::LiveDictation *live = ready();
    ASSERT_TRUE(live);
    dictateToThePanel(*live);
    ASSERT_FALSE(HasFailure());
    EXPECT_TRUE(live->flow().recording().attemptDeviceOnly);
    EXPECT_GE(local.runs, 1);
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/transcriptions")), 0) << "a device-only recording went to the service";
    // After a word and the space the person typed the dictation goes on with the sentence.
    ASSERT_EQ(fieldValue(), QStringLiteral("Слово привет веско ")) << fieldValue().toStdString();

    // "Стиль и перевод", "Без стиля", "Применить к тексту": the dictated text goes in again,
    // and the tracker watches the field from there.
    overlay::DictationMoment &moment = live->moment();
    moment.show(true, 0);
    moment.selectStyle(QStringLiteral("none"));
    moment.apply();
    // The text counts as put back only when the panel has a result, is not busy, awaits no
    // delivery and has folded up. An edit made earlier could be overwritten by the insertion.
    ASSERT_TRUE(waitFor([&] { return moment.transformed() && !moment.busy() && !moment.isAwaitingDelivery() && !moment.expanded(); }))
        << moment.errorText().toStdString();
    ASSERT_TRUE(moment.inserted());
    const QString replaced = fieldValue();
    // The first letter is left out of the comparison, so both "Привет" and "привет" pass: what
    // matters here is that the dictated words and the closing space are back.
    ASSERT_TRUE(replaced.endsWith(QStringLiteral("ривет веско "))) << replaced.toStdString();

    // The user corrects a word; once the field has stayed so, the dictionary learning plans it.
    desktop.accessibility->modify(kEditorField, [&](FakeAccessibility::Field &field) {
        // Changes one word of the text as it now stands and puts the caret at the end, as typing
        // would. The rest stays the same, so the difference is exactly веско to Vesko.
        field.value = QString(replaced).replace(QStringLiteral("веско"), QStringLiteral("Vesko"));
        field.selection = {field.value.size(), 0};
    });
    // There may be no plan yet, so that is tested first; then the one expected pair is looked for,
    // and other corrections beside it do no harm.
    const auto planned = [&] {
        const auto &plan = model->learning().pendingPlan();
        return plan && std::find(plan->corrections.begin(), plan->corrections.end(),
                                 DictionaryReplacement{QStringLiteral("веско"), QStringLiteral("Vesko")})
                           != plan->corrections.end();
    };
    // Allowed longer than the usual ten seconds, since the edit is taken up only after the field
    // has been left unchanged for a while.
    ASSERT_TRUE(waitFor(planned, 15000)) << "the edit of a device-only dictation was never learned";
    EXPECT_TRUE(model->learning().pendingPlan()->deviceOnly) << "the plan is not the device-only dictionary's";
}

TEST_F(DeviceOnlyDictationTest, NoTipFollowsADeviceOnlyDictationWhereACloudOneBringsOne)
{
    // Three words, just enough for a tip, and the same text as the service returns below, so the
    // two cases differ only in where the speech is recognised.
    local.heard = QStringLiteral("привет мир снова");
    server.setHandler([this](const RecordedRequest &request) {
        if (request.method == "POST" && request.path == QStringLiteral("/v1/transcriptions"))
            return FakeResponse::json(200, transcriptReply(noteID, "привет мир снова"));
        return FakeResponse::json(200, "{}");
    });
    live::LiveDictation *live = ready();
    ASSERT_TRUE(live);
    ASSERT_TRUE(model->hasInternet());
    // Four dictations before: the next one of three words or more may bring the translation tip.
    for (int i = 0; i < 4; ++i)
        model->features().dictationTips.recordSuccess(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // The expected tip stands beside the engine: none on the device, the translation tip through
    // the service.
    struct Case {
        const char *name;
        RecognitionEngineChoice engine;
        std::optional<overlay::MomentTip> tip;
    };
    // The device-only dictation first: a tip it was offered would keep the next one back a week.
    for (const Case &c : {Case{"device only", RecognitionEngineChoice::OnDevice, std::nullopt},
                          Case{"through the service", RecognitionEngineChoice::Cloud, overlay::MomentTip::Translation}}) {
        SCOPED_TRACE(c.name);
        model->features().setRecognition(c.engine);
        dictateToThePanel(*live);
        ASSERT_FALSE(HasFailure());
        // Checks that the preference really took the intended route; otherwise a missing tip would
        // prove nothing.
        EXPECT_EQ(live->flow().recording().attemptDeviceOnly, c.engine == RecognitionEngineChoice::OnDevice);
        EXPECT_TRUE(live->moment().inserted());
        EXPECT_EQ(live->moment().tip(), c.tip);
    }
    // Counted after both dictations: one run on this computer and one upload, so neither recording
    // went both ways.
    EXPECT_EQ(local.runs, 1);
    EXPECT_EQ(server.count("POST", QStringLiteral("/v1/transcriptions")), 1);
}

TEST_F(DeviceOnlyDictationTest, ThePanelStartsFromTheLanguageTheDictationUsed)
{
    live::LiveDictation *live = ready();
    ASSERT_TRUE(live);
    model->setDictationLanguage(QStringLiteral("en"));
    dictateToThePanel(*live);
    ASSERT_FALSE(HasFailure());
    EXPECT_EQ(live->flow().recording().language, QStringLiteral("en"));
    // The text came from the device engine, so the language checked below cannot stem from a
    // service reply.
    EXPECT_EQ(local.runs, 1);
    // A device engine restyles nothing: the panel offers the dictated text, in its language.
    EXPECT_EQ(live->moment().style(), QStringLiteral("none"));
    EXPECT_EQ(live->moment().language(), QString());
    EXPECT_EQ(live->moment().lastDeliveredLanguage(), QStringLiteral("en"));
}

/// The standard services alone, before any model is built over them.
class StandardRecognitionTest : public IsolatedTest {
protected:
    // The members are already constructed when this body runs, so the services can be built here.
    // No backend and no session storage are passed, as these tests need no account signed in.
    StandardRecognitionTest()
    {
        live::StandardOptions options = fakeServiceOptions(hotkeys, server, nullptr, nullptr);
        options.dictation.overlayWindows = false;
        services = std::make_unique<AppModel::Services>(live::standardServices(settings, options));
    }

    FakeHttpServer server;
    TypedSettings settings;
    hotkey::HotkeyManager hotkeys{std::make_unique<hotkey::FakeHotkeyTap>()};
    // Declared last and so destroyed first, before the settings, the server and the hotkey manager
    // it was built over.
    std::unique_ptr<AppModel::Services> services;
};

TEST_F(StandardRecognitionTest, TheModelSeesTheModelsAndThePreferenceOfTheServiceThatRecognises)
{
    vesko::OnDeviceRecognitionService &recognition = *services->recognition;
    // The state before anything is installed, so that the later "installed" is known to come from
    // the files written in between.
    EXPECT_FALSE(recognition.isInstalled(vesko::RecognitionEngineChoice::GigaamCoreML));
    EXPECT_FALSE(recognition.isBusy());

    // A model folder as the installer leaves it, in the root the dictation recognises from.
    const InstallationChecks checks(::vesko::LocalRecognitionService::defaultRoot());
    const QString folder = checks.modelFolder(::vesko::LocalRecognitionEngine::gigaamCoreML);
    ASSERT_TRUE(QDir().mkpath(folder));
    QFile weights(folder + QStringLiteral("/weights.fp16.safetensors"));
    ASSERT_TRUE(weights.open(QIODevice::WriteOnly));
    weights.write(QByteArray(4096, 'w'));
    // Closing flushes the 4096 bytes to disk, so the manifest is written over a finished file.
    weights.close();
    checks.writeInstallationManifest(::vesko::LocalRecognitionEngine::gigaamCoreML);
    // The same service object now gives another answer without being rebuilt: it has to look at
    // the folder again and not keep its first result.
    EXPECT_TRUE(recognition.isInstalled(vesko::RecognitionEngineChoice::GigaamCoreML));
    // Automatic is a choice and not an engine, so it does not count as installed even with a model
    // present; Parakeet shows that one engine's folder does not vouch for another.
    EXPECT_FALSE(recognition.isInstalled(vesko::RecognitionEngineChoice::Automatic));
    EXPECT_FALSE(recognition.isInstalled(vesko::RecognitionEngineChoice::Parakeet));
    vesko::account::AccountOwner owner;
    FeatureState features(settings, recognition, owner);
    features.refreshInstalledEngines();
    EXPECT_EQ(features.installedEngines(), QSet<int>{int(vesko::RecognitionEngineChoice::GigaamCoreML)});

    // The preference lands where the dictation and the keyboard read it, and a change tells
    // the device-only policy's listeners once.
    int notices = 0;
    QObject listener;
    QObject::connect(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged, &listener,
                     [&] { ++notices; });
    const QString key = QStringLiteral("Vesko.localRecognition.v1.") + kLiveUser;
    // The ID is passed in upper case first and in lower case next. Both must end in the same key,
    // which makes the second call a repeat without a change: one notice, not two.
    recognition.savePreference(vesko::RecognitionEngineChoice::OnDevice, kLiveUser.toUpper(), settings);
    recognition.savePreference(vesko::RecognitionEngineChoice::OnDevice, kLiveUser, settings);
    EXPECT_EQ(settings.optionalString(key), std::optional<QString>(QStringLiteral("onDevice")));
    const auto suite = openAppGroupSuite();
    ASSERT_TRUE(suite);
    // The same key is read from the shared suite as well, since the preference is written to both
    // places.
    EXPECT_EQ(suite->optionalString(key), std::optional<QString>(QStringLiteral("onDevice")));
    EXPECT_EQ(notices, 1);
    EXPECT_EQ(recognition.storedPreference(kLiveUser, settings), vesko::RecognitionEngineChoice::OnDevice);
    // No account, or one that is not a UUID, stores nothing.
    recognition.savePreference(vesko::RecognitionEngineChoice::Cloud, QStringLiteral("../anna"), settings);
    recognition.savePreference(vesko::RecognitionEngineChoice::Cloud, std::nullopt, settings);
    // With no account there is nothing to look up, and the answer falls back to Automatic, not to
    // the Cloud just refused.
    EXPECT_EQ(recognition.storedPreference(std::nullopt, settings), vesko::RecognitionEngineChoice::Automatic);
    EXPECT_EQ(notices, 1);
}

/// The login window over the real sign-in manager and the fake hosted backend.
class LoginWindowTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        // The account the test signs in with; address and password must match what it types into
        // the form.
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kLiveUser);
        server.enqueue("GET", "/v1/auth/me",
                       FakeResponse::json(200, QByteArray(R"({"user":{"id":")") + kLiveUser.toUtf8() + R"(","locale":"ru","email":"anna@example.com"}})"));
        server.setHandler([](const RecordedRequest &) { return FakeResponse::json(200, "{}"); });
        settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
        // The session storage starts empty, so unlike in the dictation tests the application comes
        // up signed out and the window has a sign-in to carry out.
        app.build(settings, fakeServiceOptions(hotkeys, server, &backend, std::make_shared<MemorySessionStorage>()));
        // Both pointers are borrowed from `app` and end with app.reset() in TearDown.
        model = app.model.get();
        delegate = app.delegate.get();
    }
    void TearDown() override { app.reset(); }

    FakeHostedBackend backend;
    FakeHttpServer server;
    TypedSettings settings;
    hotkey::HotkeyManager hotkeys{std::make_unique<hotkey::FakeHotkeyTap>()};
    LiveApplication app;
    AppModel *model = nullptr;
    AppDelegate *delegate = nullptr;
};

// Walks down from the window to the form's model: introduction, its story, the sign-in page, its
// content. Each level is created only after the one before, so the lookups cannot change places.
TEST_F(LoginWindowTest, TheLoginWindowShowsTheSignInPagesAndSigningInThereSignsTheModelIn)
{
    // Waits until the check for a stored session is over, so that its outcome cannot interfere
    // with the window opened next.
    ASSERT_TRUE(spinUntil([&] { return !model->auth().isResolvingInitialSession(); }));
    delegate->showLoginWindow();
    QQuickWindow *window = delegate->loginWindow();
    ASSERT_NE(window, nullptr);
    // The introduction comes first; its sign-in button opens the sign-in pages.
    auto *introduction = window->findChild<QQuickItem *>(QStringLiteral("introduction"));
    ASSERT_NE(introduction, nullptr);
    // The page is loaded on its own, and "item" is null until it is there; reading it earlier
    // would give nothing to search in.
    ASSERT_TRUE(spinUntil([&] { return introduction->property("item").value<QQuickItem *>() != nullptr; }));
    auto *intro = introduction->property("item").value<QQuickItem *>();
    auto *story = qobject_cast<onboarding::BetaIntroductionModel *>(intro->property("story").value<QObject *>());
    ASSERT_NE(story, nullptr);
    story->openSignIn();
    auto *login = intro->findChild<QQuickItem *>(QStringLiteral("signIn"));
    ASSERT_NE(login, nullptr);
    ASSERT_TRUE(spinUntil([&] { return login->property("item").value<QQuickItem *>() != nullptr; }))
        << "LoginView did not load";
    auto *view = login->property("item").value<QQuickItem *>();
    auto *content = qobject_cast<account::AuthenticationContent *>(view->property("content").value<QObject *>());
    ASSERT_NE(content, nullptr);
    EXPECT_EQ(content->page(), account::AuthenticationContent::Login);
    // Its back button returns to the story.
    EXPECT_TRUE(content->backVisible());
    // The content fetched above is used again after going back and reopening, so the sign-in page
    // has to be kept and not built anew.
    content->back();
    EXPECT_FALSE(story->showingAuth());
    story->openSignIn();

    content->editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    content->editField(QStringLiteral("authPassword"), QStringLiteral("secret-1"));
    content->submit();
    // Only for the failure message: lists the requests the server received as method and path, for
    // example "GET /v1/auth/me", to show how far the sign-in got.
    const auto asked = [&] {
        QStringList paths;
        for (const auto &r : server.requests())
            paths << QString::fromLatin1(r.method) + u' ' + r.path;
        return paths.join(u", ").toStdString();
    };
    ASSERT_TRUE(spinUntil([&] { return model->isAuthenticated(); })) << content->feedbackError().toStdString() << " " << asked();
    // The owner's ID comes from the backend's account, as nothing in this fixture's settings names
    // a user beforehand.
    EXPECT_EQ(model->currentOwnerID(), std::optional<QString>(kLiveUser));
    // The dictation follows the sign-in.
    EXPECT_TRUE(liveDictationOf(*model)->flow().inputs().isAuthenticated);
}

} // namespace
