/*
 * Drives UpdateDriver through a scripted framework and a virtual clock, so three-second waits pass
 * without real time. Framework callbacks bring in found and ready versions, recording activity
 * holds an install or relaunch back, and the tests read the result from posted notices, recorded
 * events and call counters. The settings object carries the memory of posted notices from one
 * driver to the next. An install needs a ready action first: without one, checkForUpdates goes to
 * the framework instead.
 */
#include <diagnostics/updatedriver.h>

#include <support/typedsettings.h>

#include <gtest/gtest.h>

#include <QStringList>

using namespace vesko;

namespace {

/// A framework the test scripts: it records what the driver asked of it.
class ScriptedUpdateFramework final : public UpdateFramework {
public:
    void start() override { ++starts; }
    void checkForUpdates() override { ++interactiveChecks; }
    bool canCheckForUpdates() const override { return canCheck; }
    bool automaticallyChecks() const override { return checks; }
    void setAutomaticallyChecks(bool on) override
    {
        checks = on;
        // Both setters share this counter, so a value of zero proves that neither switch was
        // written.
        ++writes;
    }
    bool automaticallyDownloads() const override { return downloads; }
    void setAutomaticallyDownloads(bool on) override
    {
        downloads = on;
        ++writes;
    }
    std::optional<QDateTime> lastCheck() const override { return last; }

    int starts = 0;
    int interactiveChecks = 0;
    int writes = 0;
    bool canCheck = true;
    bool checks = true;
    bool downloads = false;
    std::optional<QDateTime> last;
};

// The driver is declared last and so destroyed first, while the clock, settings and notice list it
// was given still exist. Its notice callback captures this, so a scene has to stay where it was
// built.
struct DriverScene {
    VirtualClock clock;
    TypedSettings defaults;
    // Not owned: the object belongs to the driver, and the pointer is valid only as long as the
    // driver keeps it.
    ScriptedUpdateFramework *framework = nullptr;
    std::vector<UpdateDriver::Notice> notices;
    QStringList events;
    std::unique_ptr<UpdateDriver> driver;

    DriverScene()
    {
        // The raw pointer has to be taken before std::move, which leaves owned null.
        auto owned = std::make_unique<ScriptedUpdateFramework>();
        framework = owned.get();
        driver = std::make_unique<UpdateDriver>(std::move(owned), defaults, QStringLiteral("1.4.0 (140)"), clock,
                                              [this](const UpdateDriver::Notice &notice) { notices.push_back(notice); });
    }
    // The closure keeps the pointer and converts the text only when it runs, so name must outlive
    // it; string literals do.
    std::function<void()> record(const char *name)
    {
        return [this, name] { events << QString::fromUtf8(name); };
    }
    QStringList titles() const
    {
        QStringList list;
        for (const auto &n : notices)
            list << n.title;
        return list;
    }
};

} // namespace

TEST(UpdateDriver, FoundAndReadyArePostedOncePerVersionAndANewerVersionStartsAfresh)
{
    DriverScene s;
    EXPECT_EQ(s.framework->starts, 1);
    s.driver->willShowUpdate(true, "1.5.0"); // the framework's own window handles it
    EXPECT_FALSE(s.driver->availableVersion());
    s.driver->willShowUpdate(false, "1.5.0");
    s.driver->willShowUpdate(false, "1.5.0");
    EXPECT_EQ(s.driver->availableVersion(), "1.5.0");
    EXPECT_FALSE(s.driver->readyToInstall());
    EXPECT_TRUE(s.driver->willInstallUpdateOnQuit("1.5.0", s.record("install")));
    EXPECT_TRUE(s.driver->willInstallUpdateOnQuit("1.5.0", s.record("install")));
    EXPECT_TRUE(s.driver->readyToInstall());
    // Four calls, two for found and two for ready, give two notices: each stage is posted once for
    // 1.5.0.
    ASSERT_EQ(s.notices.size(), 2u);
    EXPECT_EQ(s.notices[0].identifier, "vesko-update-1.5.0");
    EXPECT_EQ(s.notices[1].identifier, "vesko-update-1.5.0"); // the ready notice replaces the found one
    EXPECT_EQ(s.titles(), (QStringList{"Доступен Vesko 1.5.0", "Vesko 1.5.0 готов к установке"}));
    EXPECT_TRUE(s.notices[0].isUpdateTap && s.notices[1].isUpdateTap);

    // Another run: the flags remain, nothing is repeated.
    UpdateDriver next(std::make_unique<ScriptedUpdateFramework>(), s.defaults, "1.4.0 (140)", s.clock,
                    [&](const UpdateDriver::Notice &notice) { s.notices.push_back(notice); });
    next.willShowUpdate(false, "1.5.0");
    EXPECT_EQ(s.notices.size(), 2u);
    next.willShowUpdate(false, "1.6.0");
    EXPECT_EQ(s.notices.size(), 3u);
    // Posting 1.6.0 removes both flags of 1.5.0, so the settings keep flags only for the newer
    // version.
    EXPECT_FALSE(s.defaults.contains(UpdateDriver::notifiedKey("1.5.0", true)));
    EXPECT_FALSE(s.defaults.contains(UpdateDriver::notifiedKey("1.5.0", false)));
    EXPECT_TRUE(s.defaults.boolValue(UpdateDriver::notifiedKey("1.6.0", false)));
}

TEST(UpdateDriver, AnInstallChosenWhileRecordingWaitsAndRunsThreeSecondsAfterTheWorkEnded)
{
    DriverScene s;
    s.driver->checkForUpdates(); // nothing ready: the framework's own check
    EXPECT_EQ(s.framework->interactiveChecks, 1);
    s.driver->willInstallUpdateOnQuit("1.5.0", s.record("install"));
    // Drops the ready notice, so that index 0 below is the notice about waiting.
    s.notices.clear();
    s.driver->followRecordingActivity(true);
    s.driver->checkForUpdates();
    s.driver->checkForUpdates(); // while waiting: nothing more
    EXPECT_TRUE(s.driver->waitsForRecording());
    ASSERT_EQ(s.notices.size(), 1u);
    EXPECT_EQ(s.notices[0].identifier, "vesko-update-waits");
    EXPECT_FALSE(s.notices[0].isUpdateTap);
    // A repeated busy report neither releases the install nor posts anything.
    s.driver->followRecordingActivity(true);
    s.clock.advance(seconds(30));
    EXPECT_TRUE(s.events.isEmpty());
    s.driver->followRecordingActivity(false);
    // The wait counts from the end of the work, not from the choice: 30 seconds have already
    // passed, yet 2.9 more are too few and 2.9 + 0.1 = 3 runs the action.
    s.clock.advance(seconds(2.9));
    EXPECT_TRUE(s.events.isEmpty());
    s.clock.advance(seconds(0.1));
    EXPECT_EQ(s.events, QStringList{"install"});
    EXPECT_FALSE(s.driver->waitsForRecording());
    // Still the one check from the start of the test: with an update ready, neither choice reached
    // the framework.
    EXPECT_EQ(s.framework->interactiveChecks, 1);
    // The action was used: the next choice is the framework's check again.
    s.driver->checkForUpdates();
    EXPECT_EQ(s.framework->interactiveChecks, 2);
}

TEST(UpdateDriver, IdleInstallsAtOnceAndTheRelaunchWaitsForProcessing)
{
    DriverScene s;
    bool clearedFirst = false;
    // The action calls back into the driver while checkForUpdates is still running, so the driver
    // must have finished changing its own state before it calls the action.
    s.driver->willInstallUpdateOnQuit("1.5.0", [&] {
        // installNow is cleared before the action runs: the end of the flow may clear the version now.
        s.driver->standardInterfaceWillFinishUpdateFlow();
        clearedFirst = !s.driver->availableVersion();
    });
    s.driver->checkForUpdates();
    EXPECT_TRUE(clearedFirst);

    // The framework asks before relaunching while a conversation is being processed.
    s.driver->followRecordingActivity(true);
    // True means that the driver has taken the relaunch action and will run it itself; false, as
    // at the end, leaves the relaunch to the caller.
    EXPECT_TRUE(s.driver->shouldPostponeRelaunch(s.record("relaunch")));
    s.driver->followRecordingActivity(false);
    s.clock.advance(seconds(3));
    EXPECT_EQ(s.events, QStringList{"relaunch"});
    EXPECT_FALSE(s.driver->shouldPostponeRelaunch(s.record("now"))); // idle and settled: relaunch now
}

TEST(UpdateDriver, TheEndOfTheFlowKeepsAReadyUpdateAndSwitchesWriteOnlyWhatDiffers)
{
    DriverScene s;
    s.driver->willInstallUpdateOnQuit("1.5.0", s.record("install"));
    // Here the install action is still unused, so the end of the flow keeps the version, unlike
    // inside the running action above.
    s.driver->standardInterfaceWillFinishUpdateFlow();
    EXPECT_EQ(s.driver->availableVersion(), "1.5.0");
    EXPECT_TRUE(s.driver->readyToInstall());

    EXPECT_TRUE(s.driver->automaticallyChecks());
    // The framework already reports true, so nothing is written; downloads start as false, so the
    // next call writes once.
    s.driver->setAutomaticallyChecks(true);
    EXPECT_EQ(s.framework->writes, 0);
    s.driver->setAutomaticallyDownloads(true);
    EXPECT_EQ(s.framework->writes, 1);
    // Sets the field directly and emits the signal, as if the switch were changed on the
    // framework's side. The counter stays at 1: the driver takes the value over without writing it
    // back.
    s.framework->checks = false;
    Q_EMIT s.framework->automaticallyChecksChanged(false);
    EXPECT_FALSE(s.driver->automaticallyChecks());
    EXPECT_EQ(s.framework->writes, 1);

    s.framework->last = QDateTime(QDate(2026, 12, 1), QTime(8, 0), Qt::UTC);
    s.driver->didFinishUpdateCycle();
    EXPECT_EQ(s.driver->lastCheck(), s.framework->last);
}

TEST(UpdateDriver, OnLinuxNothingCanBeCheckedOrFound)
{
    VirtualClock clock;
    TypedSettings defaults;
    int posted = 0;
    UpdateDriver driver(std::make_unique<LinuxUpdateFramework>(), defaults, "1.4.0 (140)", clock,
                      [&](const UpdateDriver::Notice &) { ++posted; });
    EXPECT_FALSE(driver.canCheckForUpdates());
    driver.checkForUpdates();
    driver.followRecordingActivity(true);
    driver.followRecordingActivity(false);
    // Longer than the three-second wait, so an action held by mistake would have had time to run.
    clock.advance(seconds(5));
    EXPECT_FALSE(driver.availableVersion());
    EXPECT_FALSE(driver.lastCheck());
    EXPECT_EQ(posted, 0);
    EXPECT_EQ(driver.currentVersion(), "1.4.0 (140)");
}
