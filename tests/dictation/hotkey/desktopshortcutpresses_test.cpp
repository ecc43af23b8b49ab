// The desktop shortcut's presses made into the person's mode: GNOME runs the command again on
// each key repeat and never on the release, so a hold is its repeats and the silence after.
#include "desktopshortcutpresses.h"

#include "virtualclock.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::hotkey;
using namespace std::chrono_literals;

namespace {

struct ShortcutRun {
    VirtualClock clock;
    DesktopShortcutPresses presses{clock};
    QStringList calls;
    Duration start = clock.uptimeNow();
    bool recording = true; ///< what a stop finds
    ShortcutRun(RecordingMode mode, DesktopShortcutPresses::Repeat repeat = {true, 500ms, 33ms})
    {
        presses.setMode(mode);
        presses.setRepeat(repeat);
        presses.onStart = [this] { calls << QStringLiteral("start@%1").arg(ms()); };
        presses.onStop = [this] {
            calls << QStringLiteral("stop@%1").arg(ms());
            return recording;
        };
        presses.onToggle = [this] { calls << QStringLiteral("toggle@%1").arg(ms()); };
    }
    qint64 ms() const { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.uptimeNow() - start).count(); }
    /// The command ran at each of these times (ms after the start); then time runs on.
    void pressAt(const std::vector<int> &times, Duration after = 3s)
    {
        for (int t : times) {
            clock.advance(start + std::chrono::milliseconds(t) - clock.uptimeNow());
            presses.press(clock.uptimeNow());
        }
        clock.advance(after);
    }
    /// A hold of `held` ms: the press, the first repeat after the delay, then one each `gap` ms.
    static std::vector<int> hold(int from, int held, int gap, int delay = 500)
    {
        std::vector<int> times{from};
        for (int t = from + delay; t <= from + held; t += gap)
            times.push_back(t);
        return times;
    }
};

} // namespace

TEST(DesktopShortcutPresses, AHoldIsOneDictationWhateverThePaceOfItsRepeats)
{
    struct Case {
        const char *name;
        std::vector<int> times;
        QStringList calls;
    };
    const Case cases[] = {
        // At the keyboard's pace: the stop comes a slack after the last repeat.
        {"held 5 s, repeats every 33 ms", ShortcutRun::hold(0, 5000, 33), {"start@0", "stop@5304"}},
        // Each repeat starts a process: they come as slowly as the machine starts them.
        {"held 4.8 s, a repeat every 180 ms", ShortcutRun::hold(0, 4800, 180), {"start@0", "stop@5250"}},
        {"held, some repeats half a second late",
         {0, 520, 700, 880, 1400, 1580, 1760, 2290, 2470}, {"start@0", "stop@3780"}},
        // A tap: nothing repeats, and its dictation goes on until the next press.
        {"a tap, and a tap", {0, 4000}, {"start@0", "stop@4000"}},
        {"a tap, and a tap a second later", {0, 1000}, {"start@0", "stop@1000"}},
        // Two holds: two dictations.
        {"two holds 3 s apart", [] {
             auto times = ShortcutRun::hold(0, 1500, 100);
             const auto second = ShortcutRun::hold(3000, 1500, 100);
             times.insert(times.end(), second.begin(), second.end());
             return times;
         }(), {"start@0", "stop@1950", "start@3000", "stop@4950"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutRun run(RecordingMode::holdToTalk);
        run.pressAt(c.times);
        EXPECT_EQ(run.calls, c.calls);
    }
}

TEST(DesktopShortcutPresses, ARepeatLaterThanTheReleaseStartsNothing)
{
    // Under load a repeat came after the silence was taken for the release: that dictation
    // has ended, and the late repeats start no other.
    ShortcutRun run(RecordingMode::holdToTalk);
    run.pressAt({0, 500, 600, 700, 1500, 1600, 1700}, 0ms);
    run.clock.advance(5s);
    EXPECT_EQ(run.calls, (QStringList{"start@0", "stop@1150"}));
    // Once they stop, a press is a press.
    run.pressAt(ShortcutRun::hold(9000, 1000, 100));
    EXPECT_EQ(run.calls.mid(2), (QStringList{"start@9000", "stop@10450"}));
}

TEST(DesktopShortcutPresses, AChordHeldAgainWithinTheLateRepeatsStartsOnceTheyCannotBeLate)
{
    // A short hold, released, and the chord held again 0.6 s later: its repeats first look like
    // the late ones of the release, but late ones drain within the longest gap; a run that goes
    // on past it is a hold, which starts a dictation and ends with its own repeats.
    ShortcutRun run(RecordingMode::holdToTalk);
    auto times = ShortcutRun::hold(0, 1000, 100);
    const auto again = ShortcutRun::hold(1600, 5000, 33);
    times.insert(times.end(), again.begin(), again.end());
    run.pressAt(times);
    ASSERT_EQ(run.calls.size(), 4) << run.calls.join(u' ').toStdString();
    EXPECT_EQ(run.calls.mid(0, 2), (QStringList{"start@0", "stop@1450"}));
    EXPECT_TRUE(run.calls[2].startsWith(u"start@"));
    const int startedAt = run.calls[2].mid(6).toInt();
    EXPECT_GT(startedAt, 2100);
    EXPECT_LE(startedAt, 1000 + 1500 + 33);
    EXPECT_TRUE(run.calls[3].startsWith(u"stop@"));
    EXPECT_FALSE(run.presses.isLatched()) << "a hold latches nothing";
}

TEST(DesktopShortcutPresses, ATapsDictationThatEndedAnotherWayIsStartedAgainByThePressAfter)
{
    ShortcutRun run(RecordingMode::holdToTalk);
    run.pressAt({0});
    EXPECT_TRUE(run.presses.isLatched());
    run.recording = false; // Escape, or the hotkey, ended it
    run.pressAt({5000});
    EXPECT_EQ(run.calls, (QStringList{"start@0", "stop@5000", "start@5000"}));
    EXPECT_TRUE(run.presses.isLatched());
}

TEST(DesktopShortcutPresses, AToggleIsOnePhysicalPressAndADesktopWithoutRepeatToggles)
{
    {
        SCOPED_TRACE("toggle: a long press and its repeats toggle once; a second press toggles back");
        ShortcutRun run(RecordingMode::toggle);
        auto times = ShortcutRun::hold(0, 2000, 33);
        times.push_back(4000);
        run.pressAt(times);
        EXPECT_EQ(run.calls, (QStringList{"toggle@0", "toggle@4000"}));
    }
    {
        SCOPED_TRACE("toggle: two quick presses, before any repeat could come");
        ShortcutRun run(RecordingMode::toggle);
        run.pressAt({0, 300});
        EXPECT_EQ(run.calls, (QStringList{"toggle@0", "toggle@300"}));
    }
    {
        SCOPED_TRACE("no key repeat on this desktop: hold mode toggles");
        ShortcutRun run(RecordingMode::holdToTalk, {false, 500ms, 33ms});
        EXPECT_FALSE(run.presses.holds());
        run.pressAt({0, 2000});
        EXPECT_EQ(run.calls, (QStringList{"toggle@0", "toggle@2000"}));
    }
}
