// The central model's construction: stored settings, obsolete keys, the launch owner, launch
// maintenance and the system triggers.
#include "apptestsupport.h"

#include "clock.h"

#include "apponboardinghost.h"
#include "fakereachability.h"

#include "coroutinetest.h"
#include "paths.h"
#include "testenvironment.h"
#include "testmoment.h"
#include "virtualclock.h"


#include <QDir>

#include <gtest/gtest.h>

#include <thread>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;

namespace {

// Builds the application model over a rig of fake services and checks how it treats stored state
// at launch and events that come later. Whatever a launch is to read, be it settings, a stored
// user or a configure hook, goes into the rig before build(). The answers of the model are then
// compared with the counters and the call log that the fakes keep. Background work is awaited with
// waitForBackgroundWork() or spinUntil() before its result is read. Tests that compare several
// launches make a new rig for each, so that no setting carries over.
class ModelTest : public vesko::test::IsolatedTest {
protected:
    // The path needs env, which comes from the base fixture and is therefore ready before this
    // member is initialised.
    ModelRig rig{env.root() + QStringLiteral("/diag")};
};

TEST_F(ModelTest, TheOnboardingCardNamesTheAccountAlreadySignedIn)
{
    AppModel &model = rig.buildSignedIn();
    AppOnboardingHost host(model);
    int changes = 0;
    QObject::connect(&host, &onboarding::OnboardingHost::accountChanged, [&] { ++changes; });
    EXPECT_EQ(host.accountEmail(), QStringLiteral("anna@example.com")) << "the card's placeholder to a signed-in user";
    SessionUser user = ModelRig::user();
    // The spaces around the name are deliberate: the host has to return it trimmed, while the
    // address stays as it was.
    user.firstName = QStringLiteral("  Анна ");
    model.services().auth->applyCurrentUser(user);
    // A lower bound, so a host that signals more than once for one update still passes.
    EXPECT_GE(changes, 1);
    EXPECT_EQ(host.accountName(), QStringLiteral("Анна"));
    EXPECT_EQ(host.accountEmail(), QStringLiteral("anna@example.com"));
}

TEST_F(ModelTest, DictationLanguageIsValidatedAtLaunch)
{
    // Pairs of the stored value and the language expected after launch. A known code is kept only
    // when it matches exactly: "en" stays, "EN" becomes "ru". An unknown code, an empty string, a
    // number and a missing value fall back to "ru" as well.
    const std::vector<std::pair<QVariant, QString>> cases = {
        {QStringLiteral("auto"), QStringLiteral("auto")}, {QStringLiteral("en"), QStringLiteral("en")},
        {QStringLiteral("id"), QStringLiteral("id")},     {QStringLiteral("xx"), QStringLiteral("ru")},
        {QStringLiteral(""), QStringLiteral("ru")},       {QStringLiteral("EN"), QStringLiteral("ru")},
        {qint64(7), QStringLiteral("ru")},                {QVariant(), QStringLiteral("ru")},
    };
    for (const auto &[stored, expected] : cases) {
        // The language is settled while the model is built, so each case needs a rig of its own
        // with the setting already in place.
        ModelRig r;
        r.settings.setValue(QStringLiteral("VeskoMac.dictationLanguage"), stored);
        EXPECT_EQ(r.build().dictationLanguage(), expected) << stored.toString().toStdString();
    }
}

TEST_F(ModelTest, TheConversationsGoBeforeTheRecognitionServiceTheyProcessOn)
{
    // Gone the other way round, quitting in the middle of processing leaves the service to
    // finish the speech piece at hand before the conversations can cancel it.
    ModelRig r;
    r.build();
    QStringList gone;
    QObject::connect(r.conversations, &QObject::destroyed, [&gone] { gone << QStringLiteral("conversations"); });
    r.recognition->onDestroyed = [&gone] { gone << QStringLiteral("recognition"); };
    // Destroying the model here makes both callbacks run while the list still exists. The list is
    // declared after the rig, so at the end of the scope it would be gone first.
    r.model.reset();
    EXPECT_EQ(gone, (QStringList{QStringLiteral("conversations"), QStringLiteral("recognition")}));
}

TEST_F(ModelTest, ObsoleteKeysGoAtLaunchAndOthersStay)
{
    auto &s = rig.settings;
    // Whole keys, and with them keys under the prefix "VeskoMac.statsCache.". The dot belongs to
    // the prefix, and the bare prefix itself has to go too.
    const QStringList obsolete = {QStringLiteral("VeskoMac.offlineModelDecision"), QStringLiteral("VeskoMac.offlineWhisperModel"),
                                  QStringLiteral("VeskoMac.pendingModelDownload"), QStringLiteral("VeskoMac.modelIdleTimeout"),
                                  QStringLiteral("VeskoMac.dailyGoal"), QStringLiteral("VeskoMac.statsCache.week"),
                                  QStringLiteral("VeskoMac.statsCache.")};
    // Near misses that must survive: "statsCacheVersion" has no dot after "statsCache", and
    // "Vesko.statsCache.week" begins with "Vesko." rather than "VeskoMac.".
    const QStringList kept = {QStringLiteral("VeskoMac.statsCacheVersion"), QStringLiteral("VeskoMac.dictationLanguage"),
                              QStringLiteral("Vesko.statsCache.week"), QStringLiteral("VeskoMac.soundVolume")};
    for (const auto &k : obsolete + kept)
        s.setValue(k, QStringLiteral("x"));
    // The loop stored "x" here, which is no language code. A valid one keeps this test apart from
    // the language check at launch.
    s.setValue(QStringLiteral("VeskoMac.dictationLanguage"), QStringLiteral("en"));
    rig.build();
    for (const auto &k : obsolete)
        EXPECT_FALSE(s.contains(k)) << k.toStdString();
    for (const auto &k : kept)
        EXPECT_TRUE(s.contains(k)) << k.toStdString();
}

TEST_F(ModelTest, PreferOfflineIsWrittenBackAndOnboardingRead)
{
    rig.settings.setValue(QStringLiteral("VeskoMac.preferOfflineTranscription"), true);
    rig.settings.setValue(QStringLiteral("VeskoMac.hasCompletedOnboarding"), true);
    auto &model = rig.build();
    EXPECT_TRUE(model.preferOfflineTranscription());
    EXPECT_EQ(rig.settings.value(QStringLiteral("VeskoMac.preferOfflineTranscription")), QVariant(true));
    EXPECT_TRUE(model.hasCompletedOnboarding());
    // Neither stored flag moves the model off its starting tab or leaves a tray action waiting.
    EXPECT_EQ(model.selectedTab(), AppModel::SidebarTab::History);
    EXPECT_EQ(model.trayAction(), AppModel::TrayAction::None);
}

TEST_F(ModelTest, StoredUserWithoutATokenIsNotSignedIn)
{
    const auto user = ModelRig::user();
    rig.storeSignedInUser(user);
    // Cleared before the build, so the launch finds a stored user with no token to go with it.
    rig.hostedToken.clear();
    auto &model = rig.build();
    // The user must have been restored, otherwise the signed-out answer below could come from a
    // missing user instead of the missing token.
    ASSERT_TRUE(rig.auth->currentUser());
    EXPECT_FALSE(model.isAuthenticated());
}

TEST_F(ModelTest, RestoredAccountIsLowerCasedOnceForEveryOwner)
{
    const auto user = ModelRig::user();
    rig.storeSignedInUser(user);
    rig.settings.setValue(QStringLiteral("Vesko.sessionToken"), QStringLiteral("legacy"));
    auto &model = rig.build();
    EXPECT_TRUE(model.isAuthenticated());
    // The features, the transcripts and the recordings must all get this one spelling. An id that
    // differed only in case would count as another account wherever ids are compared as strings.
    const QString lower = user.id.toLower();
    EXPECT_EQ(model.features().ownerID(), lower);
    EXPECT_EQ(rig.transcripts->activeAccountID(), lower);
    EXPECT_EQ(rig.recordings->currentUserIDs.back(), lower);
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.sessionToken")));

    // Launch order: obsolete keys and the transcript account before the launch owner, whose three
    // steps run in order.
    const QStringList calls = rig.log->calls();
    // indexOf() gives -1 for a call that was not logged. Asserting that the activation is present
    // also covers the two calls after it, since each must have a larger index than the one before.
    const auto at = [&](const QString &c) { return calls.indexOf(c); };
    const QString activate = QStringLiteral("transcripts.activateAccount(%1)").arg(lower);
    const QString setUser = QStringLiteral("recordings.setCurrentUserID(%1)").arg(lower);
    const QString pending = QStringLiteral("flow.refreshPendingCloudRetryCount(%1)").arg(lower);
    ASSERT_GE(at(activate), 0);
    EXPECT_LT(at(QStringLiteral("auth.restoreCurrentUser")), at(activate));
    EXPECT_LT(at(activate), at(setUser));
    EXPECT_LT(at(setUser), at(pending));
}

// With an account active, history is ready when the transcripts' revision equals the synced one or
// when the history is marked as loaded. The steps change one condition at a time.
TEST_F(ModelTest, HistoryReadiness)
{
    auto &model = rig.build();
    rig.transcripts->setRevision(std::nullopt);
    EXPECT_FALSE(model.isHistoryReady()); // no active account, both revisions absent
    rig.transcripts->activateAccount(QStringLiteral("a"));
    // Set again after the activation, so that the absent revision does not depend on what
    // activating an account leaves behind.
    rig.transcripts->setRevision(std::nullopt);
    EXPECT_TRUE(model.isHistoryReady()); // both absent count as equal
    const QUuid revision = QUuid::createUuid();
    rig.transcripts->setRevision(revision);
    // The transcripts have a revision now and the synced one is still absent, so the two differ.
    EXPECT_FALSE(model.isHistoryReady());
    rig.transcripts->loadedHistory = true;
    EXPECT_TRUE(model.isHistoryReady());
    // Withdrawn again, so that the mark set above cannot carry the next answer.
    rig.transcripts->loadedHistory = false;
    // A device-only account's history is in step once it is read from the local store.
    rig.transcripts->deviceOnly = true;
    EXPECT_TRUE(vesko::test::runTask(model.historyRefresh().loadHistoryFromLocalStore()));
    // The load has to take over exactly the store's revision, as this equality is what makes the
    // history ready.
    ASSERT_EQ(model.historyRefresh().syncedRevision(), revision);
    EXPECT_TRUE(model.isHistoryReady());
}

// Each obstacle is raised alone and cleared before the next: an expanded moment, a note in
// processing, a delivery under way. The true answer before each of them shows that the false one
// has a single cause.
TEST_F(ModelTest, IdleForTranslationPrompt)
{
    rig.storeSignedInUser(ModelRig::user());
    auto &model = rig.build();
    EXPECT_TRUE(model.canPrepareTranslationInBackground());
    vesko::test::TestMoment moment(Clock::system());
    model.features().moment = &moment.moment;
    moment.expand();
    EXPECT_FALSE(model.canPrepareTranslationInBackground());
    moment.moment.dismiss();
    EXPECT_TRUE(model.canPrepareTranslationInBackground());
    model.features().processingNoteID = QStringLiteral("note");
    EXPECT_FALSE(model.canPrepareTranslationInBackground());
    model.features().processingNoteID.reset();
    fakeFlow(model).setDelivering(true);
    EXPECT_FALSE(model.canPrepareTranslationInBackground());
}

TEST_F(ModelTest, LaunchMaintenanceRemovesLegacyDiagnosticsAndPrunes)
{
    const QString legacy = paths::applicationSupport() + QStringLiteral("/Vesko/anon-debug");
    ASSERT_TRUE(QDir().mkpath(legacy + QStringLiteral("/inner")));
    vesko::test::TestEnvironment::writeFile(legacy + QStringLiteral("/inner/a.wav"), "RIFF");
    // A stored 5 launches as a retention of seven days, which both the purge argument and the log
    // line below show.
    rig.settings.setValue(QStringLiteral("VeskoMac.audioRetentionDays"), qint64(5));
    // The recordings store is handed over only while the services are put together, so the count
    // is set in the hook, before launch maintenance can ask for it.
    rig.configure = [](AppModel::Services &s) { static_cast<FakeRecordingStore *>(s.recordings.get())->filesToPurge = 3; };
    auto &model = rig.build();
    // Removal and pruning run in the background; the folder, the purges and the log are only worth
    // reading once they are done.
    model.waitForBackgroundWork();
    EXPECT_FALSE(QFileInfo::exists(legacy));
    ASSERT_EQ(rig.recordings->purges().size(), 1u);
    EXPECT_EQ(rig.recordings->purges()[0], RetentionDays::Seven);
    const auto logs = rig.logger->recentLogs().value_or(QString());
    EXPECT_TRUE(logs.contains(QStringLiteral("[AppRecordings]"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("launch prune removed 3 file(s) older than 7 day(s)"))) << logs.toStdString();
    EXPECT_TRUE(logs.contains(QStringLiteral("[MacAppModel]")));
    EXPECT_TRUE(logs.contains(QStringLiteral("Linux app launched")));
    EXPECT_FALSE(logs.contains(QStringLiteral("[Privacy]")));
}

TEST_F(ModelTest, NothingPrunedLogsNothing)
{
    auto &model = rig.build();
    // Without this wait a missing line would prove nothing, because the prune might not have run
    // yet.
    model.waitForBackgroundWork();
    const auto logs = rig.logger->recentLogs().value_or(QString());
    EXPECT_FALSE(logs.contains(QStringLiteral("launch prune")));
}

TEST_F(ModelTest, ReturningOnlineSchedulesOneRetryAndOneResync)
{
    auto &model = rig.build();
    model.handleNetworkPath(true); // online while online: nothing
    EXPECT_EQ(rig.flow->retryScheduleCount, 0);
    model.handleNetworkPath(false);
    EXPECT_FALSE(model.hasInternet());
    model.handleNetworkPath(true);
    // A repeat without a change. The calls are online, offline, online, online, and only the third
    // is a return, hence one retry.
    model.handleNetworkPath(true);
    EXPECT_TRUE(model.hasInternet());
    EXPECT_EQ(rig.flow->retryScheduleCount, 1);
    // The retry is counted within the call itself, but the resync comes later through the event
    // loop and has to be waited for.
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.refresh->reconnectResyncs == 1; }));
}

TEST_F(ModelTest, TheNetworkStateIsReadAtLaunch)
{
    // Started offline, coming online is a return from offline; started online (or unknown),
    // it is not.
    const struct {
        NetworkReachability::Availability atLaunch;
        bool hasInternet;
        // Retries scheduled once the path turns available: one after an offline launch, none
        // otherwise. An unknown state counts as online.
        int retries;
    } cases[] = {
        {NetworkReachability::Availability::unavailable, false, 1},
        {NetworkReachability::Availability::available, true, 0},
        {NetworkReachability::Availability::unknown, true, 0},
    };
    for (const auto &c : cases) {
        ModelRig launch;
        FakeReachability path;
        // Set before the build, because the launch reads the state instead of waiting for a
        // change.
        path.set(c.atLaunch);
        launch.configure = [&path](AppModel::Services &s) { s.reachability = &path; };
        auto &model = launch.build();
        EXPECT_EQ(model.hasInternet(), c.hasInternet) << int(c.atLaunch);
        path.set(NetworkReachability::Availability::available);
        EXPECT_TRUE(model.hasInternet());
        EXPECT_EQ(launch.flow->retryScheduleCount, c.retries) << int(c.atLaunch);
        if (c.retries) {
            EXPECT_TRUE(vesko::test::spinUntil([&] { return launch.refresh->reconnectResyncs == 1; }));
        }
        path.set(NetworkReachability::Availability::unavailable);
        EXPECT_FALSE(model.hasInternet());
        // The model was given the address of the path, which is declared after the rig and so
        // destroyed before it. Dropping the model here ends that use in time.
        launch.model.reset();
    }
}

TEST_F(ModelTest, WakeSyncsAfterFiveSecondsUnlessTheModelIsGone)
{
    VirtualClock clock;
    rig.clock = &clock;
    auto &model = rig.build();
    model.handleWake();
    // 4.9 seconds stay just under the delay and the 0.2 added below make 5.1, so the sync has to
    // fall between the two.
    clock.advance(4900ms);
    EXPECT_EQ(rig.refresh->wakeSyncs, 0);
    clock.advance(200ms);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.refresh->wakeSyncs == 1; }));

    auto *refresh = rig.refresh;
    model.handleWake();
    clock.advance(1s);
    // Read while the model is alive. The second wake is only one second into its delay, so the
    // count is still that of the first.
    const int before = refresh->wakeSyncs;
    rig.model.reset();
    // Takes the clock past the second wake's five seconds with the model gone; a wait that still
    // reached for the model would do so here.
    clock.advance(10s);
    QCoreApplication::processEvents();
    EXPECT_EQ(before, 1);
}

TEST_F(ModelTest, CrashReportUploadNeedsASessionAndIsThrottledUnlessForced)
{
    VirtualClock clock;
    rig.clock = &clock;
    {
        // The address is set but nobody is signed in, so the session alone is missing, and forcing
        // the upload does not replace it.
        ModelRig signedOut;
        signedOut.baseURL = QStringLiteral("http://127.0.0.1:1");
        signedOut.build().uploadCrashReports(true);
        EXPECT_EQ(signedOut.crashReports->uploads, 0);
    }
    rig.storeSignedInUser(ModelRig::user(), QStringLiteral("token-7"));
    auto &noService = rig.build(); // no base URL configured
    noService.uploadCrashReports(true);
    EXPECT_EQ(rig.crashReports->uploads, 0);

    // Changed on the model already built: the address is looked up at each upload, not kept from
    // launch.
    rig.baseURL = QStringLiteral("http://127.0.0.1:1");
    auto &model = *rig.model;
    // Two calls, one upload, as the second falls within the throttle. The forced call above, which
    // had no service, did not start it.
    model.uploadCrashReports(false);
    model.uploadCrashReports(false);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.crashReports->uploads == 1; }));
    EXPECT_EQ(rig.crashReports->lastToken, QStringLiteral("token-7"));
    // Forced calls ignore the throttle, so both go through: 1 + 2 = 3.
    model.uploadCrashReports(true);
    model.uploadCrashReports(true);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.crashReports->uploads == 3; }));
    // 601 seconds lie past the throttle, so an unforced call uploads again and makes it four.
    clock.advance(601s);
    model.uploadCrashReports(false);
    EXPECT_TRUE(vesko::test::spinUntil([&] { return rig.crashReports->uploads == 4; }));
}

TEST(SidebarTabTest, RawValuesAreTheRussianTitles)
{
    // In the order of the enum, because the index is cast to a tab. A tab inserted in the middle
    // needs its title at the same place here.
    const QStringList titles = {QStringLiteral("Статистика"), QStringLiteral("Заметки"), QStringLiteral("Разговоры"),
                                QStringLiteral("Словарь"),    QStringLiteral("Корзина"), QStringLiteral("Настройки")};
    for (int i = 0; i < titles.size(); ++i) {
        EXPECT_EQ(AppModel::rawValue(AppModel::SidebarTab(i)), titles[i]);
        EXPECT_EQ(AppModel::sidebarTabFromRaw(titles[i]), AppModel::SidebarTab(i));
    }
    // Only the titles are accepted as raw values; an English name gives no tab.
    EXPECT_FALSE(AppModel::sidebarTabFromRaw(QStringLiteral("History")));
}

} // namespace
