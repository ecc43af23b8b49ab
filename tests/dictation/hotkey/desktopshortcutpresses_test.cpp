// The desktop shortcut's presses made into the person's mode: GNOME runs the command again on
// each key repeat and never on the release, so a hold is its repeats and the silence after.
#include "desktopshortcutpresses.h"

#include "virtualclock.h"

#include <gtest/gtest.h>

#include <iostream>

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
    /// Runs as a busy machine hands them over: each ran at `ran` and reached Vesko at `arrived`
    /// (ms after the start; in the order they arrived); then time runs on.
    struct Late {
        int ran;
        int arrived;
    };
    /// Lets the presses see the runs that ran and have not arrived yet, as the processes under
    /// way are seen on the machine.
    void seeRunsUnderWay()
    {
        presses.runUnderWay = [this]() -> std::optional<Duration> {
            ++looks;
            std::optional<Duration> youngest;
            for (const Late &run : m_delivering) {
                const Duration ran = start + std::chrono::milliseconds(run.ran);
                const Duration arrives = start + std::chrono::milliseconds(run.arrived);
                if (ran <= clock.uptimeNow() && arrives > clock.uptimeNow())
                    youngest = std::max(youngest.value_or(ran), ran);
            }
            return youngest;
        };
    }
    std::vector<Late> m_delivering;
    int looks = 0; ///< how often the runs under way were looked for
    void deliver(const std::vector<Late> &runs, Duration after = 5s)
    {
        m_delivering = runs;
        for (const Late &run : runs) {
            clock.advance(std::max(Duration{0}, start + std::chrono::milliseconds(run.arrived) - clock.uptimeNow()));
            presses.press(start + std::chrono::milliseconds(run.ran));
        }
        clock.advance(after);
    }
    /// Each run arriving `lag(i)` ms after it ran, in the order they arrive.
    static std::vector<Late> arriving(const std::vector<int> &times, const std::function<int(std::size_t)> &lag)
    {
        std::vector<Late> runs;
        for (std::size_t i = 0; i < times.size(); ++i)
            runs.push_back({times[i], times[i] + lag(i)});
        std::stable_sort(runs.begin(), runs.end(), [](const Late &a, const Late &b) { return a.arrived < b.arrived; });
        return runs;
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

/// Runs one after the other.
std::vector<int> joined(std::initializer_list<std::vector<int>> parts)
{
    std::vector<int> times;
    for (const auto &part : parts)
        times.insert(times.end(), part.begin(), part.end());
    return times;
}

/// `count` runs the desktop ran at once, at `at`.
std::vector<int> together(int at, int count)
{
    return std::vector<int>(std::size_t(count), at);
}

/// A run each `gap` ms from `from` to `to`.
std::vector<int> paced(int from, int to, int gap)
{
    std::vector<int> times;
    for (int t = from; t <= to; t += gap)
        times.push_back(t);
    return times;
}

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
        {"a tap, a tap to stop, and a hold a second after it", joined({{0, 3000}, ShortcutRun::hold(4000, 2000, 33)}),
         {"start@0", "stop@3000", "start@4000", "stop@6301"}},
        // Pressed within the window of the press before, it is taken for its repeat until
        // its own first repeat comes.
        {"a tap, a tap to stop, and a hold 0.7 s after it", joined({{0, 3000}, ShortcutRun::hold(3700, 2000, 33)}),
         {"start@0", "stop@3000", "start@4200", "stop@6001"}},
        // Two holds: two dictations.
        {"two holds 3 s apart", [] {
             auto times = ShortcutRun::hold(0, 1500, 100);
             const auto second = ShortcutRun::hold(3000, 1500, 100);
             times.insert(times.end(), second.begin(), second.end());
             return times;
         }(), {"start@0", "stop@1950", "start@3000", "stop@4950"}},
        {"two holds 1 s apart", joined({ShortcutRun::hold(0, 1500, 100), ShortcutRun::hold(2500, 1500, 100)}),
         {"start@0", "stop@1950", "start@2500", "stop@4450"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutRun run(RecordingMode::holdToTalk);
        run.pressAt(c.times);
        EXPECT_EQ(run.calls, c.calls);
    }
}

/// A 5 s hold on GNOME beside eight busy loops on the same eight cores: when the desktop ran
/// each run and when it reached Vesko (ms after the press ran), in the order they arrived.
const std::vector<ShortcutRun::Late> kHoldBesideBusyLoops{
    {0, 213}, {520, 783}, {560, 874}, {580, 918}, {660, 962}, {800, 975}, {810, 1016}, {630, 1020}, {780, 1116},
    {910, 1116}, {700, 1176}, {930, 1225}, {890, 1268}, {500, 1276}, {740, 1302}, {1190, 1561}, {1110, 1575},
    {1160, 1591}, {1390, 1608}, {980, 1653}, {1240, 1740}, {1030, 1792}, {1060, 1792}, {1290, 1845}, {1440,
    1860}, {1361, 1909}, {1461, 1909}, {1511, 1977}, {1550, 2104}, {1610, 2184}, {1660, 2245}, {1680, 2268},
    {1861, 2317}, {1750, 2317}, {2141, 2383}, {2330, 2545}, {1942, 2553}, {1920, 2556}, {2190, 2786}, {2250,
    2812}, {2022, 2834}, {2440, 2921}, {2576, 3048}, {2620, 3048}, {2640, 3077}, {2720, 3089}, {2770, 3138},
    {3130, 3264}, {2990, 3324}, {3030, 3356}, {2810, 3432}, {3180, 3444}, {3280, 3445}, {3320, 3552}, {2960,
    3552}, {3470, 3660}, {3330, 3662}, {3500, 3684}, {3440, 3723}, {3560, 3850}, {3580, 3857}, {3530, 3865},
    {3660, 3881}, {3770, 3881}, {3620, 3949}, {3650, 4033}, {3710, 4160}, {3890, 4178}, {3910, 4236}, {3860,
    4260}, {3790, 4267}, {3980, 4272}, {4030, 4312}, {3950, 4312}, {3830, 4332}, {4090, 4359}, {4010, 4413},
    {4270, 4433}, {4120, 4520}, {3360, 4572}, {4220, 4645}, {4080, 4680}, {4180, 4709}, {4320, 4735}, {4561,
    4741}, {4570, 4752}, {4350, 4799}, {4530, 4816}, {4513, 4819}, {4740, 4844}, {4640, 4872}, {4380, 4876},
    {4590, 4888}, {4880, 5040}, {4710, 5044}, {4900, 5045}, {4851, 5100}, {4771, 5100}, {4927, 5112}, {4980,
    5158}, {5052, 5254}, {5110, 5280}, {5180, 5308}, {5080, 5316}, {5061, 5377}, {5161, 5377}, {5220, 5424},
    {5020, 5496}, {5360, 5513}, {5320, 5541}, {5340, 5551}, {5400, 5571}, {5390, 5579}, {5540, 5664}, {5500,
    5700}, {5580, 5788}, {5590, 5788}, {5630, 5788}, {5140, 5793}, {5430, 5839}, {5660, 5936}, {5480, 5948},
    {5720, 5989}, {5691, 6016}, {5680, 6016}, {5750, 6028}, {5560, 6067}, {5890, 6123}, {5920, 6138}, {5960,
    6139}, {5950, 6150}, {5800, 6150}, {5760, 6152}, {5870, 6164}, {5930, 6248}, {6020, 6343}, {6140, 6424},
    {6180, 6440}, {5990, 6466}, {6300, 6611}, {6320, 6634}, {6310, 6634}, {6410, 6645}, {6340, 6688}, {6240,
    6704}
};

TEST(DesktopShortcutPresses, AHoldOnABusyMachineIsOneDictation)
{
    // A build running beside it: the desktop runs the command late, several at once after a
    // stall, and each run's process takes long to reach Vesko.
    using Late = ShortcutRun::Late;
    const auto lagOf = [](int ms) { return [ms](std::size_t) { return ms; }; };
    struct Case {
        const char *name;
        RecordingMode mode;
        std::vector<Late> runs;
        QStringList calls;
    };
    const Case cases[] = {
        {"every run arrives 300 ms after it ran", RecordingMode::holdToTalk,
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), lagOf(300)), {"start@300", "stop@6504"}},
        {"the runs arrive later and later as their processes pile up", RecordingMode::holdToTalk,
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), [](std::size_t i) { return 40 + 4 * int(i); }),
         {"start@40", "stop@7304"}},
        {"runs arrive out of the order they ran in", RecordingMode::holdToTalk,
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), [](std::size_t i) { return i % 2 ? 250 : 60; }),
         {"start@60", "stop@6370"}},
        {"the first repeat ran 400 ms late, the next ones with it", RecordingMode::holdToTalk,
         ShortcutRun::arriving(joined({{0}, together(900, 5), paced(933, 5000, 33)}), lagOf(80)),
         {"start@80", "stop@5628"}},
        {"the press and its first repeats ran together after a stall", RecordingMode::holdToTalk,
         ShortcutRun::arriving(joined({together(600, 4), paced(633, 5000, 33)}), lagOf(60)),
         {"start@660", "stop@5545"}},
        {"a stall of 700 ms mid-hold, the held-back repeats at once", RecordingMode::holdToTalk,
         ShortcutRun::arriving(joined({ShortcutRun::hold(0, 2000, 33), together(2700, 20), paced(2733, 5000, 33)}),
                               [](std::size_t i) { return 300 + (i > 45 && i < 66 ? 15 * int(i - 45) : 0); }),
         {"start@300", "stop@8477"}},
        {"as GNOME handed them over beside eight busy loops", RecordingMode::holdToTalk, kHoldBesideBusyLoops,
         {"start@213", "stop@9380"}},
        {"the first repeat arrives, then one that ran 0.5 s after it, then those between", RecordingMode::holdToTalk,
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), [](std::size_t i) { return i == 0 || i == 1 || i == 16 ? 300 : 900; }),
         {"start@300", "stop@8228"}},
        {"toggle: a hold whose runs arrive 300 ms late toggles once", RecordingMode::toggle,
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), lagOf(300)), {"toggle@300"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutRun run(c.mode);
        run.deliver(c.runs);
        EXPECT_EQ(run.calls, c.calls);
        EXPECT_FALSE(run.presses.isLatched());
    }
}

TEST(DesktopShortcutPresses, RunsSeenOnTheirWayEndAHoldSoonAfterItsLastRepeat)
{
    // The processes of the runs under way are seen: however late each arrives, the hold ends
    // within the keyboard's own pace of the last run the desktop started, and is one dictation.
    using Late = ShortcutRun::Late;
    const auto lagOf = [](int ms) { return [ms](std::size_t) { return ms; }; };
    struct Case {
        const char *name;
        std::vector<Late> runs;
        int lastRan;
    };
    const Case cases[] = {
        {"every run arrives 300 ms after it ran", ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), lagOf(300)), 4991},
        {"the runs arrive later and later as their processes pile up",
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), [](std::size_t i) { return 40 + 4 * int(i); }), 4991},
        {"runs arrive out of the order they ran in",
         ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), [](std::size_t i) { return i % 2 ? 250 : 60; }), 4991},
        {"the first repeat ran 400 ms late, the next ones with it",
         ShortcutRun::arriving(joined({{0}, together(900, 5), paced(933, 5000, 33)}), lagOf(80)), 4989},
        {"each run arrives 1.2 s after it ran", ShortcutRun::arriving(ShortcutRun::hold(0, 5000, 33), lagOf(1200)), 4991},
        {"as GNOME handed them over beside eight busy loops", kHoldBesideBusyLoops, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ShortcutRun run(RecordingMode::holdToTalk, {true, 500ms, 30ms});
        run.seeRunsUnderWay();
        run.deliver(c.runs);
        int lastRan = c.lastRan;
        for (const Late &r : c.runs)
            lastRan = std::max(lastRan, r.ran);
        ASSERT_EQ(run.calls.size(), 2) << run.calls.join(u' ').toStdString();
        EXPECT_TRUE(run.calls.at(0).startsWith(QStringLiteral("start@")));
        ASSERT_TRUE(run.calls.at(1).startsWith(QStringLiteral("stop@")));
        const int stoppedAt = run.calls.at(1).mid(5).toInt();
        std::cout << "[" << c.name << "] stop " << stoppedAt - lastRan << " ms after the last run\n";
        EXPECT_GE(stoppedAt, lastRan);
        EXPECT_LE(stoppedAt, lastRan + 500) << "the last run ran at " << lastRan;
        // A look reads every process: once per window, not once per run.
        EXPECT_LT(run.looks, int(c.runs.size()) / 4) << run.looks << " looks for " << c.runs.size() << " runs";
    }
}

TEST(DesktopShortcutPresses, AStallLongerThanTheWindowStopsTheHoldAndStartsNoOther)
{
    // The desktop ran none for 900 ms, longer than the window widened for runs arriving 150 ms
    // late: that silence is taken for the release. The runs after it come at the keyboard's
    // pace, as no press's first repeat does: the same chord's.
    ShortcutRun run(RecordingMode::holdToTalk);
    run.deliver(ShortcutRun::arriving(joined({ShortcutRun::hold(0, 2000, 33), together(2900, 25), paced(2933, 6000, 33)}),
                                      [](std::size_t) { return 150; }));
    EXPECT_EQ(run.calls, (QStringList{"start@150", "stop@2901"}));
    // Once they stop, a press is a press.
    run.pressAt(ShortcutRun::hold(9000, 1000, 100));
    EXPECT_EQ(run.calls.mid(2), (QStringList{"start@9000", "stop@10750"}));
}

TEST(DesktopShortcutPresses, RunsThatWaitedBehindABusyLoopKeepTheHold)
{
    // Vesko's own loop was busy for 1.3 s: the release's timer fell due meanwhile and runs
    // first once the loop is free, before the runs that came during it.
    ShortcutRun run(RecordingMode::holdToTalk);
    run.pressAt(ShortcutRun::hold(0, 1000, 33), 0ms);
    run.clock.stall(1300ms);
    run.clock.advance(0ms);
    for (int t : paced(1028, 2300, 33))
        run.presses.press(run.start + std::chrono::milliseconds(t));
    run.pressAt(paced(2315, 5000, 33));
    EXPECT_EQ(run.calls, (QStringList{"start@0", "stop@7304"}));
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

TEST(DesktopShortcutPresses, AChordHeldAgainWithinTheLateRepeatsStartsOnceNothingFollowsItsPress)
{
    // A short hold, released, and the chord held again 0.6 s later: its press might be a late
    // repeat of the release, but no run follows it within the keyboard's delay, as one would
    // in a run of late repeats. That hold starts a dictation and ends with its own repeats.
    ShortcutRun run(RecordingMode::holdToTalk);
    run.pressAt(joined({ShortcutRun::hold(0, 1000, 100), ShortcutRun::hold(1600, 5000, 33)}));
    EXPECT_EQ(run.calls, (QStringList{"start@0", "stop@1450", "start@2040", "stop@6904"}));
    EXPECT_FALSE(run.presses.isLatched()) << "a hold latches nothing";
    // Pressed again and tapped there: no repeat tells, and it is a tap.
    ShortcutRun tapped(RecordingMode::holdToTalk);
    tapped.pressAt(joined({ShortcutRun::hold(0, 1000, 100), {1600}}));
    EXPECT_EQ(tapped.calls, (QStringList{"start@0", "stop@1450", "start@2040"}));
    EXPECT_TRUE(tapped.presses.isLatched());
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

TEST(DesktopShortcutPresses, AHoldStartedWithinThePreviousHoldsTailIsADictationOfItsOwn)
{
    // Released, and the chord held again soon after: its press may pass for a late repeat of
    // the hold before, but its own first repeat comes a keyboard's delay after it, and then
    // the repeats at the keyboard's pace: a press of its own, never that hold's late runs.
    struct Case {
        const char *name;
        int again; ///< ms after the first hold's last repeat
        bool seen; ///< the runs under way can be seen
    };
    const Case cases[] = {
        {"0.2 s after", 200, false}, {"0.4 s after", 400, false}, {"0.6 s after", 600, false},
        {"0.9 s after", 900, false}, {"1.2 s after", 1200, false}, {"1.5 s after", 1500, false},
        {"0.4 s after, runs seen", 400, true}, {"0.9 s after, runs seen", 900, true},
        {"1.4 s after, runs seen", 1400, true},
    };
    for (const Case &c : cases) {
        for (const int gap : {33, 100}) {
            // A press that soon after repeats at 100 ms is a slow repeat, and one dictation.
            if (c.again < 400 && gap > 33)
                continue;
            SCOPED_TRACE(std::string(c.name) + ", repeats every " + std::to_string(gap) + " ms");
            ShortcutRun run(RecordingMode::holdToTalk);
            if (c.seen)
                run.seeRunsUnderWay();
            const auto first = ShortcutRun::hold(0, 2000, gap);
            const int second = first.back() + c.again;
            run.pressAt(joined({first, ShortcutRun::hold(second, 3000, gap)}), 0ms);
            run.clock.advance(5s);
            EXPECT_EQ(run.calls.size(), 4) << run.calls.join(u' ').toStdString();
            if (run.calls.size() != 4)
                continue;
            EXPECT_TRUE(run.calls.at(2).startsWith(QStringLiteral("start@")));
            // Started by its press, or by its first repeat at the latest.
            const int started = run.calls.at(2).mid(6).toInt();
            EXPECT_GE(started, second);
            EXPECT_LE(started, second + 500 + 50);
            // Ended with its own repeats, not before.
            const int stopped = run.calls.at(3).mid(5).toInt();
            EXPECT_GE(stopped, second + 3000 - gap);
            EXPECT_LE(stopped, second + 3000 + 1500);
            EXPECT_FALSE(run.presses.isLatched());
        }
    }
    // The same on a busy machine: every run reaches Vesko 250 ms after the desktop ran it.
    for (const int again : {400, 900, 1400}) {
        SCOPED_TRACE("again " + std::to_string(again) + " ms after, each run 250 ms late");
        ShortcutRun run(RecordingMode::holdToTalk);
        const auto first = ShortcutRun::hold(0, 2000, 33);
        const int second = first.back() + again;
        run.deliver(ShortcutRun::arriving(joined({first, ShortcutRun::hold(second, 3000, 33)}), [](std::size_t) { return 250; }));
        EXPECT_EQ(run.calls.size(), 4) << run.calls.join(u' ').toStdString();
        if (run.calls.size() == 4) {
            EXPECT_LE(run.calls.at(2).mid(6).toInt(), second + 250 + 550);
        }
    }
}
