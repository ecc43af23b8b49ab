// Work that stays on this computer: the background preparation of the recognition models
// (virtual clock, scripted installations) and the device-only reprocessing of a saved note.
#include "apptestsupport.h"
#include "localassets.h"

#include "coroutinetest.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <recognition/downloaderrors.h>
#include <recognition/localrecognitionengine.h>

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

const QString kLocalWorkUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
using Kind = ModelPreparationState::Kind;
using AppRecognitionEngine = vesko::app::AppRecognitionEngine;
using vesko::LocalRecognitionError;
using vesko::WiFiRequired;

QCoro::Task<> runMonitor(LocalRecognitionAssets *assets, std::optional<QString> owner, std::function<bool()> canStart,
                         CancellationToken token, int *ended)
{
    co_await assets->monitor(owner, std::move(canStart), token);
    ++*ended;
}

QCoro::Task<> pauseOn(Clock *clock, int seconds, CancellationToken token)
{
    co_await sleepOrThrow(*clock, std::chrono::seconds(seconds), token);
}

QCoro::Task<> runReprocess(AppModel *model, SharedTranscriptSnapshot note)
{
    co_await model->reprocessPrivateNote(note);
}

class AssetsTest : public vesko::test::IsolatedTest {
protected:
    VirtualClock clock;
    FakeLocalRecognitionService service;
    std::unique_ptr<DiagnosticLogger> logger;
    LocalRecognitionAssets assets;
    bool idle = true;
    CancellationSource view;
    int ended = 0;

    void SetUp() override
    {
        IsolatedTest::SetUp();
        DiagnosticLogger::Options options;
        options.directory = env.root() + QStringLiteral("/diag");
        logger = std::make_unique<DiagnosticLogger>(options);
        assets.engines = {AppRecognitionEngine::GigaamCoreML, AppRecognitionEngine::Parakeet};
        assets.logger = logger.get();
        assets.isInstalled = [this](AppRecognitionEngine e) { return service.isInstalled(e); };
        assets.isBusy = [this] { return service.isBusy(); };
        assets.install = [this](AppRecognitionEngine e, LocalRecognitionAssets::Progress p, CancellationToken t) {
            return service.install(e, std::move(p), t);
        };
        Clock *c = &clock;
        assets.pause = [c](int seconds, CancellationToken t) { return pauseOn(c, seconds, t); };
    }
    void TearDown() override
    {
        view.cancel();
        settle();
    }

    void start(std::optional<QString> owner = kLocalWorkUser, CancellationToken token = {})
    {
        runMonitor(&assets, std::move(owner), [this] { return idle; }, token.canBeCancelled() ? token : view.token(), &ended);
        settle();
    }
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    void advance(Duration by)
    {
        clock.advance(by);
        settle();
    }
    Kind kind() const { return assets.state().kind; }
    void report(std::optional<double> fraction)
    {
        service.installs.back()->progress(fraction, QStringLiteral("загрузка"));
        settle();
    }
};

TEST_F(AssetsTest, ThisSystemPreparesGigaAMOnly)
{
    EXPECT_EQ(LocalRecognitionAssets::platformEngines(), std::vector<AppRecognitionEngine>{AppRecognitionEngine::GigaamCoreML});
}

TEST_F(AssetsTest, EverythingInstalledEndsAsDownloadedWithoutAnInstallation)
{
    service.installed = {int(AppRecognitionEngine::GigaamCoreML), int(AppRecognitionEngine::Parakeet)};
    start();
    EXPECT_EQ(kind(), Kind::Downloaded);
    EXPECT_TRUE(service.installs.empty());
    EXPECT_EQ(ended, 1);
}

TEST_F(AssetsTest, WithoutAnOwnerTheStateStaysChecking)
{
    start(std::nullopt);
    EXPECT_EQ(kind(), Kind::Checking);
    EXPECT_TRUE(service.installs.empty());
    EXPECT_EQ(ended, 1);
}

TEST_F(AssetsTest, ProgressCountsTheEnginesAlreadyInstalled)
{
    service.installed = {int(AppRecognitionEngine::GigaamCoreML)};
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(service.installs[0]->engine, AppRecognitionEngine::Parakeet);
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(std::nullopt));
    struct Case {
        std::optional<double> reported;
        std::optional<double> shown;
    };
    for (const Case c : {Case{0.5, 0.75}, Case{1.7, 1.0}, Case{-0.2, 0.5}, Case{std::nan(""), 0.5}, Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.reported.value_or(-99));
        report(c.reported);
        EXPECT_EQ(assets.state(), ModelPreparationState::downloading(c.shown));
    }
}

TEST_F(AssetsTest, InstallationsRunOneAfterTheOther)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(service.installs[0]->engine, AppRecognitionEngine::GigaamCoreML);
    service.finishInstall();
    settle();
    ASSERT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(service.installs[1]->engine, AppRecognitionEngine::Parakeet);
    service.finishInstall();
    settle();
    EXPECT_EQ(kind(), Kind::Downloaded);
    EXPECT_FALSE(assets.hasTransfer());
    EXPECT_EQ(ended, 1);
}

TEST_F(AssetsTest, EveryFailureBecomesAStateAndIsRetriedAfter20s)
{
    struct Case {
        const char *name;
        std::exception_ptr error;
        ModelPreparationState state;
        QString logged; // empty: nothing logged
    };
    const std::vector<Case> cases{
        {"wifi", std::make_exception_ptr(WiFiRequired()), ModelPreparationState::of(Kind::WaitingForWiFi), {}},
        {"busy", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::busy)),
         ModelPreparationState::of(Kind::WaitingForIdle), {}},
        {"space", std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::insufficientSpace)),
         ModelPreparationState::unavailable(LocalRecognitionAssets::kSpaceMessage),
         QStringLiteral("download_failed domain=Vesko.LocalRecognitionError code=4")},
        {"other", std::make_exception_ptr(std::runtime_error("broken")),
         ModelPreparationState::unavailable(LocalRecognitionAssets::kFailureMessage),
         QStringLiteral("download_failed domain=Vesko.Error code=1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each the first failure of a run of its own.
        CancellationSource run;
        const int endedBefore = ended;
        start(kLocalWorkUser, run.token());
        const std::size_t attempts = service.installs.size();
        service.finishInstall(c.error);
        settle();
        EXPECT_EQ(assets.state(), c.state);
        EXPECT_FALSE(assets.hasTransfer());
        const QString logs = logger->recentLogs().value_or(QString());
        if (!c.logged.isEmpty()) {
            EXPECT_TRUE(logs.contains(c.logged)) << logs.toStdString();
            EXPECT_TRUE(logs.contains(QStringLiteral("MacRecognitionAssets")));
        }
        advance(19s);
        EXPECT_EQ(service.installs.size(), attempts);
        advance(1s);
        EXPECT_EQ(service.installs.size(), attempts + 1);
        EXPECT_EQ(kind(), Kind::Downloading);
        EXPECT_EQ(ended, endedBefore); // no error ends the run
        run.cancel();
        settle();
    }
}

TEST_F(AssetsTest, AFailureThatComesBackIsRetriedLessOftenUntilAnInstallationSucceeds)
{
    service.installed = {int(AppRecognitionEngine::Parakeet)};
    start();
    std::vector<qint64> pauses;
    for (int failure = 0; failure < 8; ++failure) {
        ASSERT_EQ(service.installs.size(), std::size_t(failure + 1));
        service.finishInstall(std::make_exception_ptr(std::runtime_error("refused")));
        settle();
        ASSERT_EQ(assets.state(), ModelPreparationState::unavailable(LocalRecognitionAssets::kFailureMessage));
        // The one second before the next attempt: it is not there yet, then it is.
        const Duration failedAt = clock.uptimeNow();
        while (service.installs.size() == std::size_t(failure + 1) && clock.uptimeNow() - failedAt < 1h)
            advance(1s);
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.uptimeNow() - failedAt).count());
    }
    EXPECT_EQ(pauses, (std::vector<qint64>{20, 40, 80, 160, 320, 600, 600, 600}));
    // A wait for the network is no success: the next failure still waits ten minutes.
    service.finishInstall(std::make_exception_ptr(WiFiRequired()));
    settle();
    advance(20s);
    service.finishInstall(std::make_exception_ptr(std::runtime_error("refused")));
    settle();
    const std::size_t attempts = service.installs.size();
    advance(599s);
    EXPECT_EQ(service.installs.size(), attempts);
    advance(1s);
    ASSERT_EQ(service.installs.size(), attempts + 1);
    // Once the model is in, failures start from 20 s again (a model installed later fails).
    service.installed = {};
    service.finishInstall();
    settle();
    ASSERT_EQ(service.installs.size(), attempts + 2);
    service.finishInstall(std::make_exception_ptr(std::runtime_error("refused")));
    settle();
    advance(19s);
    EXPECT_EQ(service.installs.size(), attempts + 2);
    advance(1s);
    EXPECT_EQ(service.installs.size(), attempts + 3);
}

TEST_F(AssetsTest, ADictationInterruptsTheDownloadAndItResumesWhenIdle)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    idle = false; // the user dictates
    auto interrupt = [this]() -> QCoro::Task<> { co_await assets.interruptTransfer(); };
    vesko::test::runTask(interrupt());
    settle();
    EXPECT_TRUE(service.installs[0]->ended);
    EXPECT_EQ(kind(), Kind::WaitingForIdle);
    advance(20s);
    EXPECT_EQ(kind(), Kind::WaitingForIdle);
    for (int i = 0; i < 3; ++i)
        advance(3s);
    EXPECT_EQ(service.installs.size(), 1u);
    idle = true;
    advance(3s);
    EXPECT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(kind(), Kind::Downloading);
}

TEST_F(AssetsTest, ABusyServiceIsWaitedForInStepsOf3s)
{
    service.busy = true;
    start();
    EXPECT_EQ(kind(), Kind::WaitingForIdle);
    advance(3s);
    EXPECT_TRUE(service.installs.empty());
    service.busy = false;
    advance(3s);
    EXPECT_EQ(service.installs.size(), 1u);
}

TEST_F(AssetsTest, ASecondRunTakesOverFromTheFirst)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    const QUuid firstRun = assets.monitorID();
    CancellationSource second;
    start(kLocalWorkUser, second.token());
    // The first transfer was cancelled and awaited; the first run stopped at its next check.
    EXPECT_TRUE(service.installs[0]->ended);
    EXPECT_EQ(ended, 1);
    EXPECT_NE(assets.monitorID(), firstRun);
    ASSERT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(kind(), Kind::Downloading);
    // A report of the first transfer changes nothing.
    service.installs[0]->progress(0.9, QString());
    settle();
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(std::nullopt));
    report(0.5);
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(0.25));
    second.cancel();
    settle();
}

TEST_F(AssetsTest, EndingTheViewTaskCancelsTheTransferAndEndsTheRun)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    view.cancel();
    settle();
    EXPECT_TRUE(service.installs[0]->ended);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(assets.hasTransfer());
    EXPECT_FALSE(assets.transferID());
}

TEST_F(AssetsTest, AnOwnerChangeStopsTheRun)
{
    start();
    assets.reset(); // what the feature state does on an owner change
    settle();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(kind(), Kind::Checking);
    EXPECT_FALSE(assets.hasTransfer());
}

// --- the model's side ------------------------------------------------------------------------

class DeviceWorkTest : public vesko::test::IsolatedTest {
protected:
    VirtualClock clock;
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    FakeNoteReprocessor *reprocessor = nullptr;
    bool hot = false;

    AppModel &signedIn()
    {
        rig.clock = &clock;
        rig.storeSignedInUser(ModelRig::user(kLocalWorkUser), QStringLiteral("t1"));
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            reprocessor = static_cast<FakeNoteReprocessor *>(s.noteReprocessor.get());
            s.isMachineHot = [this] { return hot; };
        };
        auto &model = rig.build();
        EXPECT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
        return model;
    }
    static SharedTranscriptSnapshot note(const QString &id = QStringLiteral("0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d"))
    {
        SharedTranscriptSnapshot s;
        s.id = id;
        s.deviceOnly = true;
        s.language = QStringLiteral("ru");
        return s;
    }
    void reprocess(AppModel &model, const SharedTranscriptSnapshot &n)
    {
        runReprocess(&model, n);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
};

TEST_F(DeviceWorkTest, PreparationWaitsForAnIdleSignedInMachine)
{
    auto &model = signedIn();
    EXPECT_FALSE(model.canPrepareRecognitionAssets()); // onboarding not completed
    model.setHasCompletedOnboarding(true);
    EXPECT_TRUE(model.canPrepareRecognitionAssets());
    const std::vector<std::pair<const char *, std::function<void(bool)>>> blockers{
        {"recording", [&](bool on) { model.setRecording(on); }},
        {"transcribing", [&](bool on) { model.setTranscribing(on); }},
        {"offline", [&](bool on) { model.handleNetworkPath(!on); }},
        {"hot", [&](bool on) { hot = on; }},
    };
    for (const auto &[name, set] : blockers) {
        SCOPED_TRACE(name);
        set(true);
        EXPECT_FALSE(model.canPrepareRecognitionAssets());
        set(false);
        EXPECT_TRUE(model.canPrepareRecognitionAssets());
    }
}

TEST_F(DeviceWorkTest, ReprocessingReloadsTheHistoryAndFreesTheNote)
{
    auto &model = signedIn();
    model.features().selectedVersionID = QStringLiteral("v1");
    rig.transcripts->calls.clear();
    reprocess(model, note());
    ASSERT_EQ(reprocessor->requests.size(), 1u);
    EXPECT_EQ(reprocessor->requests[0].second.toLower(), kLocalWorkUser);
    EXPECT_TRUE(reprocessor->lastIsCurrent());
    EXPECT_FALSE(model.features().selectedVersionID);
    EXPECT_FALSE(model.features().processingNoteID);
    EXPECT_EQ(rig.transcripts->calls, (QStringList{QStringLiteral("localTranscripts(200)"), QStringLiteral("refreshTranscriptHistory"),
                                                   QStringLiteral("refreshTranscriptHistory")}));
}

TEST_F(DeviceWorkTest, NothingStartsWhileDictatingOrWhileANoteRuns)
{
    auto &model = signedIn();
    model.setRecording(true);
    reprocess(model, note());
    EXPECT_TRUE(reprocessor->requests.empty());
    EXPECT_FALSE(model.features().processingNoteID);
    model.setRecording(false);

    reprocessor->hold = true;
    reprocess(model, note());
    EXPECT_EQ(model.features().processingNoteID, note().id);
    reprocess(model, note(QStringLiteral("1c8f7b2d-3e4f-4b6c-9d0e-1f2a3b4c5d6e")));
    EXPECT_EQ(reprocessor->requests.size(), 1u);
    EXPECT_EQ(model.features().processingNoteID, note().id);
    reprocessor->release();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return !model.features().processingNoteID; }));
}

TEST_F(DeviceWorkTest, AFailureIsShownAndFreesTheNote)
{
    auto &model = signedIn();
    reprocessor->failure = std::make_exception_ptr(LocalRecognitionError(LocalRecognitionError::Code::unsupportedLanguage));
    reprocess(model, note());
    EXPECT_EQ(model.features().errorText, LocalRecognitionError::message(LocalRecognitionError::Code::unsupportedLanguage));
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(DeviceWorkTest, SigningOutDuringReprocessingChangesNothing)
{
    auto &model = signedIn();
    reprocessor->hold = true;
    reprocessor->failure = std::make_exception_ptr(std::runtime_error("late"));
    reprocess(model, note());
    rig.auth->simulateSignOut();
    EXPECT_FALSE(reprocessor->lastIsCurrent());
    rig.transcripts->calls.clear();
    reprocessor->release();
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    EXPECT_FALSE(model.features().errorText);
    EXPECT_FALSE(model.features().processingNoteID);
    EXPECT_TRUE(rig.transcripts->calls.isEmpty());
}

TEST_F(DeviceWorkTest, NoReprocessingWithoutARevisionOrAStore)
{
    auto &model = signedIn();
    rig.transcripts->localStore = false;
    reprocess(model, note());
    rig.transcripts->localStore = true;
    rig.transcripts->revisionWithheld = true;
    reprocess(model, note());
    EXPECT_TRUE(reprocessor->requests.empty());
    EXPECT_FALSE(model.features().processingNoteID);
}

TEST_F(DeviceWorkTest, AutomaticEngineAndTheMissingSystemTranslation)
{
    auto &model = signedIn();
    EXPECT_EQ(AppModel::automaticLocalEngine(QStringLiteral("ru")), AppRecognitionEngine::GigaamCoreML);
    // Parakeet would take these, but it has no runtime here: the cloud decides.
    for (const char *language : {"en", "de", "RU", "auto"})
        EXPECT_EQ(AppModel::automaticLocalEngine(QString::fromLatin1(language)), std::nullopt) << language;
    try {
        vesko::test::runTask(model.awaitSystemTranslation(QStringLiteral("привет"), QStringLiteral("ru"), QStringLiteral("en")));
        ADD_FAILURE() << "no translation expected";
    } catch (const LocalTranslationError &error) {
        EXPECT_EQ(error.code(), QStringLiteral("apple_translation_unavailable"));
    }
}

} // namespace
