/*
 * Drives cancellation tokens, manual and real clocks, cancellable sleeps, two-way races, a
 * single-thread executor and retry delays through their edge cases. The coroutine tests mostly
 * follow one path: a body starts at the call and runs to its first suspension, the test then moves
 * the clock or cancels a source, and spinUntil waits for a flag the body sets last. Virtual time
 * stands still until advance() or sleepMachine() moves it, so a thirty-second sleep costs no real
 * time. Results cross from coroutine to test through locals captured by reference, which therefore
 * have to outlive the task.
 */
#include "async.h"
#include "serialexecutor.h"
#include "backoff.h"
#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;

namespace {

// Records how a branch ended.
struct Branch {
    // A branch reports through these flags because race() hands back one result, which says
    // nothing about how the loser ended.
    bool started = false;
    bool finished = false;
    bool sawCancel = false;
};

// Builds a race branch that sleeps for d and then yields value, or throws CancelledError if the
// sleep was cut short. The coroutine reads its captures through the closure object, so the
// returned function has to stay alive until the task ends.
std::function<QCoro::Task<int>(CancellationToken)> sleeper(Clock &clock, Duration d, int value, Branch &b)
{
    return [&clock, d, value, &b](CancellationToken token) -> QCoro::Task<int> {
        b.started = true;
        const bool elapsed = co_await sleepFor(clock, d, token);
        // Both flags are set before the throw, so a cancelled branch still counts as finished.
        b.sawCancel = !elapsed;
        b.finished = true;
        if (!elapsed)
            throw CancelledError();
        co_return value;
    };
}

} // namespace

TEST(Cancellation, CallbacksRunOnceAndLateRegistrationRunsAtOnce)
{
    CancellationSource source;
    int calls = 0;
    // The two callbacks add different amounts, so the total tells them apart: 1 means the kept one
    // ran once across both cancel() calls and the removed one, worth 100, did not run.
    source.token().onCancel([&] { ++calls; });
    const auto removed = source.token().onCancel([&] { calls += 100; });
    source.token().removeCallback(removed);
    source.cancel();
    source.cancel();
    EXPECT_EQ(calls, 1);
    int late = 0;
    // Id 0 marks a callback that ran at once and was not registered, so there is nothing to remove
    // later.
    EXPECT_EQ(source.token().onCancel([&] { ++late; }), 0u);
    EXPECT_EQ(late, 1);
    EXPECT_THROW(source.token().throwIfCancelled(), CancelledError);
    EXPECT_FALSE(CancellationToken().isCancelled());
}

TEST(Cancellation, LinkedSourceFollowsParentButNotTheOtherWay)
{
    CancellationSource parent;
    CancellationSource child(parent.token());
    child.cancel();
    EXPECT_FALSE(parent.isCancelled());
    // The first child is already cancelled and could not show the parent's effect, so a fresh
    // linked source is used.
    CancellationSource second(parent.token());
    parent.cancel();
    EXPECT_TRUE(second.isCancelled());
}

TEST(VirtualClockTimers, FireInDeadlineOrderAndOnlyWhenDue)
{
    VirtualClock clock;
    QObject context;
    std::vector<int> fired;
    // Scheduled out of deadline order on purpose: the 2s timer goes in before the 1s one.
    clock.schedule(2s, &context, [&] { fired.push_back(2); });
    clock.schedule(1s, &context, [&] { fired.push_back(1); });
    const auto cancelled = clock.schedule(1500ms, &context, [&] { fired.push_back(99); });
    clock.schedule(1s, &context, [&] { fired.push_back(11); }); // tie: scheduling order
    clock.cancel(cancelled);
    // 999ms plus 1ms lands exactly on the 1s deadline, which shows that a timer is due at its
    // deadline and not a millisecond before.
    clock.advance(999ms);
    EXPECT_TRUE(fired.empty());
    clock.advance(1ms);
    EXPECT_EQ(fired, (std::vector<int>{1, 11}));
    // This jump passes both 1.5s and 2s, so a cancelled timer that was still queued would add 99
    // before the 2.
    clock.advance(5s);
    EXPECT_EQ(fired, (std::vector<int>{1, 11, 2}));
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(VirtualClockTimers, TimerOfDestroyedContextIsDropped)
{
    VirtualClock clock;
    bool fired = false;
    {
        QObject context;
        clock.schedule(1s, &context, [&] { fired = true; });
    }
    // The callback was due at 1s, but its context died at the end of the block above.
    clock.advance(2s);
    EXPECT_FALSE(fired);
}

TEST(SystemClockTimers, ATimerGoesWithItsContextAtOnce)
{
    SystemClock clock;
    // The callback holds a copy of this pointer. Once held is reset, that copy is the last owner,
    // so watch expires exactly when the callback itself is destroyed.
    auto held = std::make_shared<int>(0);
    const std::weak_ptr<int> watch = held;
    {
        QObject context;
        clock.schedule(1h, &context, [held] { ++*held; });
        held.reset();
    }
    EXPECT_TRUE(watch.expired()) << "the timer and its callback wait out the hour, or leak at exit";
}

TEST(VirtualClockTimers, ClocksMoveTogetherExceptAcrossSleepAndWallShift)
{
    VirtualClock clock;
    const auto wall = clock.wallNow();
    const auto cont = clock.continuousNow();
    const auto up = clock.uptimeNow();
    // Uptime counts the 10s alone, continuous time adds the 60s of machine sleep, and wall time
    // also takes the shift: 10 + 60 - 3600 = -3530 seconds.
    clock.advance(10s);
    clock.sleepMachine(60s);
    clock.shiftWall(-3600s);
    EXPECT_EQ(clock.uptimeNow() - up, Duration(10s));
    EXPECT_EQ(clock.continuousNow() - cont, Duration(70s));
    EXPECT_EQ(wall.secsTo(clock.wallNow()), 70 - 3600);
}

TEST(VirtualClockTimers, RepeatingClockTimerTicksEveryInterval)
{
    VirtualClock clock;
    ClockTimer timer(clock);
    int ticks = 0;
    QObject::connect(&timer, &ClockTimer::timeout, [&] { ++ticks; });
    timer.start(10ms);
    // One advance covers the ticks due at 10, 20, ... 100ms, and the eleventh would come at 110ms.
    // The timer therefore has to rearm inside a single advance() and not just once per call.
    clock.advance(105ms);
    EXPECT_EQ(ticks, 10);
    timer.stop();
    clock.advance(1s);
    EXPECT_EQ(ticks, 10);
    ClockTimer once(clock);
    once.setSingleShot(true);
    // Adding 100 keeps this timer's shots apart from the ten earlier ticks: 110 means one shot,
    // although 5s would have room for five.
    QObject::connect(&once, &ClockTimer::timeout, [&] { ticks += 100; });
    once.start(1s);
    clock.advance(5s);
    EXPECT_EQ(ticks, 110);
    EXPECT_FALSE(once.isActive());
}

TEST(Sleep, CancellationAtTheAwaitEndsTheSleepAtOnce)
{
    VirtualClock clock;
    CancellationSource source;
    bool done = false;
    // Starts as the opposite of the expected value, so the check below cannot pass on a result
    // that was never assigned.
    bool result = true;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await sleepFor(clock, 30s, source.token());
        done = true;
    };
    auto task = body();
    clock.advance(10s);
    EXPECT_FALSE(done);
    source.cancel();
    // Waits for the flag instead of reading it right after cancel(), so the test holds whether the
    // sleeper resumes inside that call or later.
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_FALSE(result);
    EXPECT_EQ(clock.pendingTimers(), 0u) << "a cancelled sleep leaves no timer behind";
}

TEST(Sleep, CancellationLeavesTheClockAloneOnceItsOwnerIsGone)
{
    // Held by pointer so that the clock can be destroyed while the sleeper is still suspended.
    auto clock = std::make_unique<VirtualClock>();
    CancellationSource source;
    bool done = false;
    bool result = true;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await sleepFor(*clock, 30s, source.token());
        done = true;
    };
    auto task = body();
    source.cancel();
    // Read straight after cancel(), before any waiting: the timer has to be removed during the
    // cancellation, while the clock still exists.
    EXPECT_EQ(clock->pendingTimers(), 0u) << "the timer goes with the cancellation";
    clock.reset(); // the clock's owner is gone before the sleep resumes
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_FALSE(result);
}

TEST(Sleep, AClockGoneWithTheTimerEndsTheSleepAsNotElapsed)
{
    auto clock = std::make_unique<VirtualClock>();
    bool done = false;
    bool result = true;
    auto body = [&]() -> QCoro::Task<> {
        // No token is passed, so the clock's destruction is the one thing here that can end the
        // sleep.
        result = co_await sleepFor(*clock, 30s);
        done = true;
    };
    auto task = body();
    clock.reset();
    ASSERT_TRUE(test::spinUntil([&] { return done; })) << "the sleeper stays suspended for good";
    EXPECT_FALSE(result);
}

TEST(Sleep, CompletesOnTheVirtualClock)
{
    VirtualClock clock;
    bool done = false;
    bool result = false;
    auto body = [&]() -> QCoro::Task<> {
        result = co_await sleepFor(clock, 30s);
        done = true;
    };
    auto task = body();
    clock.advance(29s);
    // Gives a wrongly queued resumption the chance to run, so that done being false at 29s means
    // something.
    QCoreApplication::processEvents();
    EXPECT_FALSE(done);
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(result);
}

TEST(Sleep, ThrowingSleepCompletesAndThrowsOnCancellation)
{
    VirtualClock clock;
    CancellationSource source;
    int completed = 0;
    bool cancelled = false;
    auto body = [&]() -> QCoro::Task<> {
        co_await sleepOrThrow(clock, 5s);
        ++completed;
        try {
            co_await sleepOrThrow(clock, 5s, source.token());
        } catch (const CancelledError &) {
            cancelled = true;
        }
    };
    auto task = body();
    clock.advance(5s);
    // The body does not suspend between the increment and its second sleep, so once this count is
    // seen, the cancellation below hits the second sleep.
    ASSERT_TRUE(test::spinUntil([&] { return completed == 1; }));
    source.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return cancelled; }));
}

TEST(Race, WinnerDecidesAndLoserIsCancelledAndAwaited)
{
    VirtualClock clock;
    Branch fast, slow;
    bool done = false;
    // The starting numbers match neither expected field, so an unassigned result fails.
    RaceResult<int> result{0, -1};
    auto body = [&]() -> QCoro::Task<> {
        // The slower branch comes first, so winner 1 is the zero-based position of the argument
        // and not the order of finishing.
        result = co_await race<int>(sleeper(clock, 5s, 1, slow), sleeper(clock, 1s, 2, fast));
        done = true;
    };
    auto task = body();
    // The clock stops at 1s, well before the slow branch's 5s, so that branch can end through
    // cancellation alone.
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_EQ(result.value, 2);
    EXPECT_EQ(result.winner, 1);
    EXPECT_TRUE(slow.finished) << "race returns only after the loser has ended";
    EXPECT_TRUE(slow.sawCancel);
    EXPECT_FALSE(fast.sawCancel);
    EXPECT_EQ(clock.pendingTimers(), 0u);
}

TEST(Race, WinnersExceptionIsRethrownAfterLoserEnds)
{
    VirtualClock clock;
    Branch slow;
    // Ignores whether the sleep elapsed and throws either way, so this branch never yields a
    // value.
    auto failing = [&clock](CancellationToken token) -> QCoro::Task<int> {
        co_await sleepFor(clock, 1s, token);
        throw std::runtime_error("boom");
    };
    bool threw = false;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            co_await race<int>(failing, sleeper(clock, 10s, 7, slow));
        } catch (const std::runtime_error &e) {
            threw = std::string(e.what()) == "boom";
        }
        done = true;
    };
    auto task = body();
    clock.advance(1s);
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(threw);
    EXPECT_TRUE(slow.finished);
}

TEST(Race, OuterCancellationCancelsBoth)
{
    VirtualClock clock;
    Branch a, b;
    CancellationSource outer;
    bool cancelled = false;
    bool done = false;
    auto body = [&]() -> QCoro::Task<> {
        try {
            // The clock is never advanced, so neither branch can win on time and both have to end
            // through the outer token.
            co_await race<int>(sleeper(clock, 5s, 1, a), sleeper(clock, 6s, 2, b), outer.token());
        } catch (const CancelledError &) {
            cancelled = true;
        }
        done = true;
    };
    auto task = body();
    outer.cancel();
    ASSERT_TRUE(test::spinUntil([&] { return done; }));
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(a.sawCancel);
    EXPECT_TRUE(b.sawCancel);
}

TEST(Executor, RunsSeriallyOffTheCallerAndResumesOnTheCaller)
{
    SerialExecutor executor(QStringLiteral("test.executor"));
    QThread *const caller = QThread::currentThread();
    std::vector<int> order;
    QThread *ranOn = nullptr;
    QThread *resumedOn = nullptr;
    // The closure is a temporary that lives to the end of this full expression. That is long
    // enough because runTask returns the task's value, so the coroutine has ended by then.
    const int value = runTask([&]() -> QCoro::Task<int> {
        for (int i = 0; i < 5; ++i)
            executor.post([&order, i] { order.push_back(i); });
        auto work = [&] {
            ranOn = QThread::currentThread();
            return 42;
        };
        // The five items posted above are ahead of this one in the queue. When its result arrives
        // they have all run, so order can be read here without a lock.
        const int v = co_await executor.run(work);
        resumedOn = QThread::currentThread();
        co_return v;
    }());
    EXPECT_EQ(value, 42);
    EXPECT_EQ(ranOn, executor.thread());
    EXPECT_EQ(resumedOn, caller);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
}

// Guards the rule behind the source check: a named closure awaited through the executor is
// destroyed exactly once.
TEST(Executor, NamedClosuresAreReleasedOnce)
{
    SerialExecutor executor(QStringLiteral("test.executor"));
    auto shared = std::make_shared<int>(7);
    auto body = [&]() -> QCoro::Task<int> {
        auto work = [shared] { return *shared; };
        co_return co_await executor.run(std::move(work));
    };
    EXPECT_EQ(runTask(body()), 7);
    // One owner left means both the named closure and whatever was moved out of it are gone; body
    // captures shared by reference and adds no count.
    EXPECT_EQ(shared.use_count(), 1);
}

// An item may hold the last owner of its executor: the thread cannot wait for itself, so it
// ends after that item instead of hanging, and its object still goes.
TEST(Executor, TheLastOwnerLettingGoInsideAnItemEndsTheThreadWithoutAHang)
{
    auto executor = std::make_shared<SerialExecutor>(QStringLiteral("test.executor"));
    // QPointer turns null when the thread object is destroyed, which is how the end of the test
    // sees that it went.
    QPointer<QThread> thread = executor->thread();
    std::atomic<bool> released = false;
    // The capture below moves the owner into the item and leaves executor empty, so the post goes
    // through a plain pointer taken first.
    SerialExecutor *const raw = executor.get();
    raw->post([owner = std::move(executor), &released]() mutable {
        owner.reset();
        // Reached only if dropping the last owner returns instead of waiting for the thread it
        // runs on. The flag is atomic because the test thread polls it meanwhile.
        released = true;
    });
    ASSERT_TRUE(test::spinUntil([&] { return released.load(); })) << "the thread waited for itself";
    EXPECT_TRUE(test::spinUntil([&] {
        // Deferred deletions are sent explicitly, since processEvents() does not deliver them.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return thread.isNull();
    }));
}

TEST(Executor, ExceptionsCrossBackToTheCaller)
{
    SerialExecutor executor(QStringLiteral("test.executor"));
    EXPECT_THROW(runTask(executor.run([]() -> int { throw std::logic_error("bad"); })), std::logic_error);
    // The same executor is used again to show that a throwing item does not stop its thread, and
    // that work returning nothing can be awaited too.
    bool ran = false;
    runTask(executor.run([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(Backoff, DoublesUpToTheCeiling)
{
    using std::chrono::seconds;
    // The wait is first * 2^(failures - 1), with zero failures treated like one: 6 gives 5 * 32 =
    // 160, while 7 would give 320 and is held at 300. The 1000 case makes sure the doubling does
    // not overflow on the way to the ceiling.
    const std::pair<int, seconds> cases[] = {{0, seconds(5)}, {1, seconds(5)}, {2, seconds(10)}, {3, seconds(20)},
                                             {6, seconds(160)}, {7, seconds(300)}, {1000, seconds(300)}};
    for (const auto &[failures, wait] : cases)
        EXPECT_EQ(exponentialBackoff(failures, seconds(5), seconds(300)), wait) << failures;
    // A ceiling that is no power-of-two step of the first wait is still reached exactly.
    EXPECT_EQ(exponentialBackoff(5, 20.0, 300.0), 300.0);
    EXPECT_EQ(exponentialBackoff(4, 20.0, 300.0), 160.0);

    // failed() counts first and then returns the wait, so the fifth call gives 15 * 16 = 240 and
    // the sixth, at 480, is capped.
    RetryBackoff backoff{15, 300};
    std::vector<double> waits;
    for (int i = 0; i < 8; ++i)
        waits.push_back(backoff.failed());
    EXPECT_EQ(waits, (std::vector<double>{15, 30, 60, 120, 240, 300, 300, 300}));
    EXPECT_EQ(backoff.nextDelay(), 300);
    backoff.reset();
    // nextDelay() does not count a failure: the failed() after it still returns the first wait of
    // 15 and not 30.
    EXPECT_EQ(backoff.nextDelay(), 15);
    EXPECT_EQ(backoff.failed(), 15);
}
