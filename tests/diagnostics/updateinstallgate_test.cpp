/*
 * Checks the gate that decides whether an install may run now or must wait until work has ended
 * and three quiet seconds have passed. update reports busy or idle, deferInstall either declines
 * the action or holds it, and the virtual clock fires the settle timer that releases it. The
 * recorded events show the order: waiting, released, then the action.
 */
#include <diagnostics/updateinstallgate.h>

#include <gtest/gtest.h>

#include <QStringList>

using namespace vesko;

namespace {

/// A gate on the virtual clock with a record of what it did, in order.
struct GateScene {
    VirtualClock clock;
    // Keeps to the order of declaration: the gate is built on the clock, which must exist before
    // it and outlive it.
    UpdateInstallGate gate{clock};
    QStringList events;
    GateScene()
    {
        gate.onWaitingChange = [this](bool waiting) { events << (waiting ? "waiting" : "released"); };
    }
    std::function<void()> install(const char *name)
    {
        return [this, name] { events << QString::fromUtf8(name); };
    }
    void pass(double s) { clock.advance(seconds(s)); }
};

} // namespace

TEST(UpdateInstallGate, IdleOutsideTheSettlePeriodInstallsAtOnceAndHoldsNothing)
{
    GateScene s;
    // False hands the decision back: the caller installs itself, and the gate never runs the
    // action, as the empty list after ten seconds shows.
    EXPECT_FALSE(s.gate.deferInstall(s.install("install")));
    EXPECT_FALSE(s.gate.holdsAction());
    s.pass(10);
    EXPECT_TRUE(s.events.isEmpty());
}

TEST(UpdateInstallGate, AHeldInstallRunsThreeSecondsAfterTheLastWorkEnded)
{
    GateScene s;
    s.gate.update(true); // recording
    EXPECT_TRUE(s.gate.deferInstall(s.install("install")));
    s.gate.update(true); // recording -> processing: the same busy state
    s.pass(60);
    EXPECT_EQ(s.events, QStringList{"waiting"});
    s.gate.update(false);
    s.pass(2.999);
    EXPECT_EQ(s.events, QStringList{"waiting"});
    s.pass(0.001);
    // The waiting state is given up before the action runs, so the action already finds the gate
    // released.
    EXPECT_EQ(s.events, (QStringList{"waiting", "released", "install"}));
    EXPECT_FALSE(s.gate.holdsAction());
    EXPECT_FALSE(s.gate.isSettling());
    EXPECT_FALSE(s.gate.deferInstall(s.install("again")));
}

TEST(UpdateInstallGate, InsideTheSettlePeriodARequestWaitsForTheRunningTimer)
{
    GateScene s;
    s.gate.update(true);
    s.gate.update(false); // nothing held: the settle period still runs
    s.pass(2);
    EXPECT_TRUE(s.gate.isSettling());
    // The request comes at second 2 of 3 and waits only the remaining second; it doesn't restart
    // the period.
    EXPECT_TRUE(s.gate.deferInstall(s.install("install")));
    s.pass(0.999);
    EXPECT_EQ(s.events, QStringList{"waiting"});
    s.pass(0.001);
    EXPECT_EQ(s.events, (QStringList{"waiting", "released", "install"}));
}

TEST(UpdateInstallGate, WorkThatStartsDuringTheSettlePeriodMakesTheTimerStale)
{
    GateScene s;
    s.gate.update(true);
    s.gate.deferInstall(s.install("install"));
    s.gate.update(false);
    s.pass(2);
    s.gate.update(true); // a new dictation
    // The first timer would have fired one second into these five. The new work made it void, and
    // the next idle report starts a full three seconds.
    s.pass(5);
    EXPECT_EQ(s.events, QStringList{"waiting"});
    s.gate.update(false);
    s.pass(2.5);
    EXPECT_EQ(s.events, QStringList{"waiting"});
    s.pass(0.5);
    EXPECT_EQ(s.events, (QStringList{"waiting", "released", "install"}));
}

TEST(UpdateInstallGate, ASecondRequestReplacesTheFirstAndRepeatsChangeNothing)
{
    GateScene s;
    s.gate.update(true);
    EXPECT_TRUE(s.gate.deferInstall(s.install("first")));
    EXPECT_TRUE(s.gate.deferInstall(s.install("second")));
    const qint64 generation = s.gate.generation();
    s.gate.update(true);
    EXPECT_EQ(s.gate.generation(), generation);
    s.gate.update(false);
    s.gate.update(false);
    // Only a real change of state counts: busy to idle adds one, while the repeated true and the
    // second false add nothing.
    EXPECT_EQ(s.gate.generation(), generation + 1);
    s.pass(3);
    // The replaced action is dropped without running, and the second request doesn't announce
    // waiting again.
    EXPECT_EQ(s.events, (QStringList{"waiting", "released", "second"}));
}

TEST(UpdateInstallGate, AGateGoneBeforeItsTimerRunsNothing)
{
    VirtualClock clock;
    bool ran = false;
    {
        UpdateInstallGate gate(clock);
        gate.update(true);
        gate.deferInstall([&] { ran = true; });
        // Starts the timer just before the gate is destroyed; the clock lives on and still reaches
        // the due time.
        gate.update(false);
    }
    clock.advance(seconds(5));
    EXPECT_FALSE(ran);
}
