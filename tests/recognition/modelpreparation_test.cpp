// The background preparation of the on-device recognition models, on a virtual clock with
// scripted installations.
#include "modelpreparation.h"

#include "coroutinetest.h"
#include "diagnosticlogger.h"
#include "recognitionfakes.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include "downloaderrors.h"
#include "localrecognitionengine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

using namespace vesko;
using namespace std::chrono_literals;

namespace {

const QString kLocalWorkUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
using Kind = ModelPreparationState::Kind;
using vesko::LocalRecognitionError;
using vesko::WiFiRequired;

// Everything the run needs is a parameter, so it lives in the coroutine's frame after start() has
// dropped the task. The counter goes up only when monitor returns normally, so it shows runs that
// ended without an exception.
QCoro::Task<> runMonitor(LocalRecognitionAssets *assets, std::optional<QString> owner, std::function<bool()> canStart,
                         CancellationToken token, int *ended)
{
    co_await assets->monitor(owner, std::move(canStart), token);
    ++*ended;
}

// A free function keeps clock and token in its own frame while it sleeps. A lambda coroutine would
// look for its captures in the closure, which may be gone by then.
QCoro::Task<> pauseOn(Clock *clock, int seconds, CancellationToken token)
{
    co_await sleepOrThrow(*clock, std::chrono::seconds(seconds), token);
}

class AssetsTest : public vesko::test::IsolatedTest {
protected:
    // The order matters: assets holds a raw pointer to the logger and hooks into the service and
    // the clock, so it is declared after them and destroyed before them.
    VirtualClock clock;
    ScriptedInstalls service;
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
        // A fixed list of two makes the results independent of the platform. With two engines each
        // one is half of the displayed progress.
        assets.engines = {RecognitionEngineChoice::GigaamCoreML, RecognitionEngineChoice::Parakeet};
        assets.logger = logger.get();
        assets.isInstalled = [this](RecognitionEngineChoice e) { return service.isInstalled(e); };
        assets.isBusy = [this] { return service.isBusy(); };
        // This lambda isn't a coroutine itself; it passes on the task of the scripted service,
        // which a test completes with finishInstall.
        assets.install = [this](RecognitionEngineChoice e, LocalRecognitionAssets::Progress p, CancellationToken t) {
            return service.install(e, std::move(p), t);
        };
        Clock *c = &clock;
        // Pauses run on the virtual clock, so retries and waits happen only when a test advances
        // it.
        assets.pause = [c](int seconds, CancellationToken t) { return pauseOn(c, seconds, t); };
    }
    void TearDown() override
    {
        // A run still reads idle and writes ended, and both are destroyed before assets.
        // Cancelling and letting it finish here keeps it from touching them later.
        view.cancel();
        settle();
    }

    // Without a token the run hangs on view, which TearDown cancels. A test that passes its own
    // token has to cancel it itself.
    void start(std::optional<QString> owner = kLocalWorkUser, CancellationToken token = {})
    {
        runMonitor(&assets, std::move(owner), [this] { return idle; }, token.canBeCancelled() ? token : view.token(), &ended);
        settle();
    }
    // One step can post the event that drives the next, so a single pass may stop halfway. Five
    // passes cover the chains used here.
    void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }
    // The clock jumps in one go and the woken coroutines run afterwards. Tests step through a row
    // of short waits with one call for each.
    void advance(Duration by)
    {
        clock.advance(by);
        settle();
    }
    Kind kind() const { return assets.state().kind; }
    // Goes to the newest installation, so at least one must have been started. A report for an
    // older one has to be sent through its own entry.
    void report(std::optional<double> fraction)
    {
        service.installs.back()->progress(fraction, QStringLiteral("загрузка"));
        settle();
    }
};

TEST_F(AssetsTest, ThisSystemPreparesParakeetWhileGigaAMCannotBeHad)
{
    EXPECT_EQ(LocalRecognitionAssets::platformEngines(), std::vector<RecognitionEngineChoice>{RecognitionEngineChoice::Parakeet});
}

// An account that chose Whisper has it prepared first, then the engines of the list.
TEST_F(AssetsTest, TheChosenEngineComesFirst)
{
    // The hook reads this variable by reference, so the assignment near the end changes the list
    // at once. The run is over by then and doesn't read it after the test body.
    std::optional<RecognitionEngineChoice> chosen = RecognitionEngineChoice::WhisperKit;
    assets.engines = {RecognitionEngineChoice::Parakeet};
    assets.chosenEngine = [&chosen] { return chosen; };
    EXPECT_EQ(assets.currentEngines(), (std::vector{RecognitionEngineChoice::WhisperKit, RecognitionEngineChoice::Parakeet}));
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(service.installs[0]->engine, RecognitionEngineChoice::WhisperKit);
    report(0.5);
    // Whisper is put before Parakeet, which makes two engines: half of the first is (0 + 0.5) / 2
    // = 0.25 of the whole.
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(0.25));
    service.finishInstall();
    settle();
    ASSERT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(service.installs[1]->engine, RecognitionEngineChoice::Parakeet);
    service.finishInstall();
    settle();
    EXPECT_EQ(kind(), Kind::Downloaded);
    chosen = RecognitionEngineChoice::Parakeet;
    // The chosen engine is already in the list and isn't added a second time, which would distort
    // the shares of the progress.
    EXPECT_EQ(assets.currentEngines(), std::vector{RecognitionEngineChoice::Parakeet}) << "listed once";
}

// The other choices give no engine of their own to put in front, so the preparation keeps to its
// list.
TEST(AssetsRules, OnlyWhisperOfTheAccountsChoicesIsPreparedFirst)
{
    const std::pair<RecognitionEngineChoice, std::optional<RecognitionEngineChoice>> cases[] = {
        {RecognitionEngineChoice::WhisperKit, RecognitionEngineChoice::WhisperKit},
        {RecognitionEngineChoice::Automatic, std::nullopt},
        {RecognitionEngineChoice::Cloud, std::nullopt},
        {RecognitionEngineChoice::OnDevice, std::nullopt},
        {RecognitionEngineChoice::Parakeet, std::nullopt},
        {RecognitionEngineChoice::Gigaam, std::nullopt},
        {RecognitionEngineChoice::GigaamCoreML, std::nullopt},
    };
    for (const auto &[chosen, first] : cases)
        EXPECT_EQ(LocalRecognitionAssets::preparedFirst(chosen), first) << rawValue(chosen).toStdString();
}

TEST(AssetsRules, ARunStartsOnlyOnAnIdleSignedInOnlineMachine)
{
    // The fields go by position: signed in, onboarding done and online must be true, dictating and
    // hot must be false. Each row below flips exactly one, so every condition is shown to block by
    // itself.
    const PreparationConditions idle{true, true, true, false, false};
    EXPECT_TRUE(LocalRecognitionAssets::mayStart(idle));
    const struct {
        const char *name;
        PreparationConditions conditions;
    } held[] = {
        {"signed out", {false, true, true, false, false}},
        {"onboarding not done", {true, false, true, false, false}},
        {"offline", {true, true, false, false, false}},
        {"dictating", {true, true, true, true, false}},
        {"machine hot", {true, true, true, false, true}},
    };
    for (const auto &c : held)
        EXPECT_FALSE(LocalRecognitionAssets::mayStart(c.conditions)) << c.name;
}

TEST_F(AssetsTest, EverythingInstalledEndsAsDownloadedWithoutAnInstallation)
{
    service.installed = {int(RecognitionEngineChoice::GigaamCoreML), int(RecognitionEngineChoice::Parakeet)};
    start();
    EXPECT_EQ(kind(), Kind::Downloaded);
    EXPECT_TRUE(service.installs.empty());
    // With nothing to install the run returns by itself instead of waiting for the token.
    EXPECT_EQ(ended, 1);
}

TEST_F(AssetsTest, WithoutAnOwnerTheStateStaysChecking)
{
    // Without an account the run returns at once and leaves the initial state, so nothing is
    // downloaded for a signed-out user.
    start(std::nullopt);
    EXPECT_EQ(kind(), Kind::Checking);
    EXPECT_TRUE(service.installs.empty());
    EXPECT_EQ(ended, 1);
}

TEST_F(AssetsTest, ProgressCountsTheEnginesAlreadyInstalled)
{
    service.installed = {int(RecognitionEngineChoice::GigaamCoreML)};
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(service.installs[0]->engine, RecognitionEngineChoice::Parakeet);
    // Until the first report the fraction is unknown, and it is shown as such instead of as the
    // 0.5 already reached.
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(std::nullopt));
    struct Case {
        std::optional<double> reported;
        std::optional<double> shown;
    };
    // One of two engines is in, so the result is (1 + reported) / 2 with the report held between 0
    // and 1: 0.5 gives 0.75, 1.7 gives 1.0 and -0.2 gives 0.5. NaN counts as 0; no value stays no
    // value.
    for (const Case c : {Case{0.5, 0.75}, Case{1.7, 1.0}, Case{-0.2, 0.5}, Case{std::nan(""), 0.5}, Case{std::nullopt, std::nullopt}}) {
        SCOPED_TRACE(c.reported.value_or(-99));
        report(c.reported);
        EXPECT_EQ(assets.state(), ModelPreparationState::downloading(c.shown));
    }
}

TEST_F(AssetsTest, InstallationsRunOneAfterTheOther)
{
    start();
    // Both engines are missing, yet only the first is started. The second follows when the first
    // has finished.
    ASSERT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(service.installs[0]->engine, RecognitionEngineChoice::GigaamCoreML);
    service.finishInstall();
    settle();
    ASSERT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(service.installs[1]->engine, RecognitionEngineChoice::Parakeet);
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
        // An exception_ptr lets one table hold unrelated exception types, which finishInstall then
        // raises inside the run.
        std::exception_ptr error;
        ModelPreparationState state;
        QString logged; // empty: nothing logged
    };
    // Wi-Fi and busy become waiting states, the others become unavailable with a message and a log
    // entry. Sizes are shown in decimal gigabytes with one digit and a comma: 3,770,000,000 bytes
    // become 3,8.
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
        // Each told as what it is, not as a lost connection.
        {"space for the peak", std::make_exception_ptr(NotEnoughSpaceError(3'770'000'000, 2'200'000'000)),
         ModelPreparationState::unavailable(QStringLiteral("Для загрузки и подготовки модели нужно 3,8 ГБ свободного места, а свободно "
                                                           "2,2 ГБ. Освободи место — подготовка продолжится автоматически.")),
         QStringLiteral("download_failed domain=Vesko.LocalRecognitionError code=4")},
        {"disk filled", std::make_exception_ptr(DiskFullError()), ModelPreparationState::unavailable(DiskFullError::message()),
         QStringLiteral("download_failed domain=Vesko.Error code=1")},
        {"server failing", std::make_exception_ptr(ModelDownloadFailed(4, std::make_exception_ptr(ModelDownloadHTTPError(503)))),
         ModelPreparationState::unavailable(ModelDownloadHTTPError(503).message()), QStringLiteral("download_failed domain=Vesko.Error code=1")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each the first failure of a run of its own.
        CancellationSource run;
        // Earlier rows have already raised the counter, so only the difference tells whether this
        // run ended.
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
        // Nothing happens after 19 s and one more second starts the attempt, which pins the pause
        // to 20 s.
        advance(19s);
        EXPECT_EQ(service.installs.size(), attempts);
        advance(1s);
        EXPECT_EQ(service.installs.size(), attempts + 1);
        EXPECT_EQ(kind(), Kind::Downloading);
        EXPECT_EQ(ended, endedBefore); // no error ends the run
        // TearDown doesn't know this token. Without the cancel, the next row's run would first
        // have to take over from this one.
        run.cancel();
        settle();
    }
}

// A build whose asset table cannot verify the files never gets them: the row says so, once,
// and no attempt follows that could only fail the same way.
TEST_F(AssetsTest, ABuildThatCannotDownloadTheModelSaysSoAndDoesNotTryAgain)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    service.finishInstall(std::make_exception_ptr(ModelAssetTableError(QStringLiteral("asset table: no integrity data for manifest.json"))));
    settle();
    EXPECT_EQ(assets.state(), ModelPreparationState::unavailable(localengine::notDownloadableText()));
    // The Russian words mean "will try again", a promise this message must not make because no
    // attempt follows.
    EXPECT_FALSE(assets.state().message.contains(QStringLiteral("попробует снова")));
    // The run ends by itself here, unlike after the failures that are retried.
    EXPECT_EQ(ended, 1);
    // An hour is well beyond the longest retry pause of ten minutes, so an unchanged count shows
    // that no attempt is pending.
    advance(1h);
    EXPECT_EQ(service.installs.size(), 1u);
    EXPECT_EQ(assets.state(), ModelPreparationState::unavailable(localengine::notDownloadableText()));
}

TEST_F(AssetsTest, AFailureThatComesBackIsRetriedLessOftenUntilAnInstallationSucceeds)
{
    // With Parakeet in place only GigaamCoreML is missing, so every attempt in the loop is for the
    // same engine.
    service.installed = {int(RecognitionEngineChoice::Parakeet)};
    start();
    std::vector<qint64> pauses;
    for (int failure = 0; failure < 8; ++failure) {
        ASSERT_EQ(service.installs.size(), std::size_t(failure + 1));
        service.finishInstall(std::make_exception_ptr(std::runtime_error("refused")));
        settle();
        ASSERT_EQ(assets.state(), ModelPreparationState::unavailable(LocalRecognitionAssets::kFailureMessage));
        // The one second before the next attempt: it is not there yet, then it is.
        const Duration failedAt = clock.uptimeNow();
        // Moves second by second to measure the pause. The limit of one hour ends the loop if no
        // attempt comes, and the count check of the next round then fails.
        while (service.installs.size() == std::size_t(failure + 1) && clock.uptimeNow() - failedAt < 1h)
            advance(1s);
        pauses.push_back(std::chrono::duration_cast<std::chrono::seconds>(clock.uptimeNow() - failedAt).count());
    }
    // The pause doubles from 20 s with each failure. The sixth would be 640 s and is cut to 600,
    // where it stays.
    EXPECT_EQ(pauses, (std::vector<qint64>{20, 40, 80, 160, 320, 600, 600, 600}));
    // A wait for the network is no success: the next failure still waits ten minutes.
    service.finishInstall(std::make_exception_ptr(WiFiRequired()));
    settle();
    // The wait for Wi-Fi keeps its own 20 s, whatever the failures before it have built up.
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
    // The installed set was just emptied, so Parakeet is missing again. This success is followed
    // at once by its installation, the second one after the count taken above.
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
    // Set before the interruption, so that the run finds the machine in use at its next check and
    // doesn't start the download again.
    idle = false; // the user dictates
    // The coroutine reaches this through the closure, so the lambda is kept in a named variable
    // for as long as runTask is waiting.
    auto interrupt = [this]() -> QCoro::Task<> { co_await assets.interruptTransfer(); };
    vesko::test::runTask(interrupt());
    settle();
    EXPECT_TRUE(service.installs[0]->ended);
    EXPECT_EQ(kind(), Kind::WaitingForIdle);
    advance(20s);
    EXPECT_EQ(kind(), Kind::WaitingForIdle);
    // The run looks again every 3 s while the user dictates, and each look has to leave the count
    // at one.
    for (int i = 0; i < 3; ++i)
        advance(3s);
    EXPECT_EQ(service.installs.size(), 1u);
    idle = true;
    // A single step is enough: waiting for idle uses the short interval, not the 20 s of a
    // failure.
    advance(3s);
    EXPECT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(kind(), Kind::Downloading);
}

TEST_F(AssetsTest, ABusyServiceIsWaitedForInStepsOf3s)
{
    // Here the service is in use while canStart still says yes. Either one holds the run back, and
    // both are asked again every 3 s.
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
    // Exactly one run has ended, the first. Its own token was not cancelled; it stopped because
    // the monitor id now belongs to the second run.
    EXPECT_EQ(ended, 1);
    EXPECT_NE(assets.monitorID(), firstRun);
    ASSERT_EQ(service.installs.size(), 2u);
    EXPECT_EQ(kind(), Kind::Downloading);
    // A report of the first transfer changes nothing.
    service.installs[0]->progress(0.9, QString());
    settle();
    // Had the late report counted, half of 0.9 would show as 0.45. The unknown fraction proves
    // that it was ignored.
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(std::nullopt));
    report(0.5);
    EXPECT_EQ(assets.state(), ModelPreparationState::downloading(0.25));
    // The second run uses its own token, which TearDown doesn't cancel.
    second.cancel();
    settle();
}

TEST_F(AssetsTest, EndingTheViewTaskCancelsTheTransferAndEndsTheRun)
{
    start();
    ASSERT_EQ(service.installs.size(), 1u);
    // One token covers both the run and its transfer, so cancelling it ends the installation too
    // and clears the transfer's id.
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
    // The token is still valid here; the reset alone ends the run, drops its transfer and puts the
    // state back to Checking.
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(kind(), Kind::Checking);
    EXPECT_FALSE(assets.hasTransfer());
}

} // namespace
