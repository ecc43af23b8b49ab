/*
 * Drives the settings save queue with coroutine saves that finish only when the test releases
 * them. An enqueued save starts on a later turn of the event loop, waits on its event, then
 * reports a value or an error into its own list. The tests show that saves run one at a time, that
 * only the newest one is applied, and that cancelAll lets the next start without waiting. Expected
 * events are awaited with spinUntil, and settle gives unwanted ones time to show up.
 */
#include "latestsettingssavequeue.h"

#include <coroutinetest.h>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace vesko;

namespace {

// A save whose operation the test finishes by hand.
struct Save {
    int started = 0;
    std::vector<std::string> applied;
    // Shared, so that a waiting coroutine can hold the event independently of this struct.
    std::shared_ptr<AsyncEvent> release = std::make_shared<AsyncEvent>();
    bool fail = false;
};

// The Save must outlive the wait, because fail is read through the pointer after the release.
QCoro::Task<int> operation(Save *save, int value)
{
    ++save->started;
    // The copy lives in the coroutine frame and keeps the event alive while it is awaited.
    const auto release = save->release;
    co_await release->wait();
    if (save->fail)
        throw std::runtime_error("refused");
    co_return value;
}

void enqueue(LatestSettingsSaveQueue<int> &queue, Save &save, int value, std::function<bool()> current = [] { return true; })
{
    // The lambda only calls the coroutine and is not one itself: pointer and value are copied into
    // the coroutine's frame, so it does not depend on the lambda staying alive.
    queue.enqueue(std::move(current), [&save, value] { return operation(&save, value); },
                  [&save](const LatestSettingsSaveQueue<int>::Outcome &o) {
                      // The error is checked first, since the value is dereferenced only when
                      // there is none.
                      if (o.error)
                          save.applied.push_back("error");
                      else
                          save.applied.push_back(std::to_string(*o.value));
                  });
}

void settle()
{
    // Several rounds, because handling one event can post the next.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();
}

} // namespace

TEST(LatestSettingsSaveQueue, OneSaveRunsAndApplies)
{
    LatestSettingsSaveQueue<int> queue;
    Save a;
    enqueue(queue, a, 1);
    EXPECT_EQ(a.started, 0) << "the task starts on a later turn";
    ASSERT_TRUE(test::spinUntil([&] { return a.started == 1; }));
    a.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !a.applied.empty(); }));
    EXPECT_EQ(a.applied, std::vector<std::string>{"1"});
    // One enqueue has brought the revision to 1.
    EXPECT_EQ(queue.revision(), 1);
}

TEST(LatestSettingsSaveQueue, SavesInTheSameTurnRunOnlyTheLast)
{
    LatestSettingsSaveQueue<int> queue;
    Save a, b;
    enqueue(queue, a, 1);
    enqueue(queue, b, 2);
    // Setting the event before the save starts is enough: the later wait passes straight through.
    b.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !b.applied.empty(); }));
    EXPECT_EQ(a.started, 0);
    EXPECT_TRUE(a.applied.empty());
    EXPECT_EQ(b.applied, std::vector<std::string>{"2"});
}

TEST(LatestSettingsSaveQueue, OvertakenSavesNeitherRunNorApply)
{
    LatestSettingsSaveQueue<int> queue;
    Save a, b, c;
    enqueue(queue, a, 1);
    ASSERT_TRUE(test::spinUntil([&] { return a.started == 1; }));
    enqueue(queue, b, 2); // waits for a
    settle();
    enqueue(queue, c, 3); // b is stale before it runs
    settle();
    EXPECT_EQ(b.started, 0);
    EXPECT_EQ(c.started, 0) << "saves never overlap";
    a.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return c.started == 1; }));
    c.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !c.applied.empty(); }));
    EXPECT_TRUE(a.applied.empty()) << "a completed but was overtaken";
    EXPECT_EQ(b.started, 0);
    EXPECT_EQ(c.applied, std::vector<std::string>{"3"});
}

TEST(LatestSettingsSaveQueue, NotCurrentAnyMoreIsNotApplied)
{
    LatestSettingsSaveQueue<int> queue;
    Save a;
    bool current = true;
    enqueue(queue, a, 1, [&current] { return current; });
    ASSERT_TRUE(test::spinUntil([&] { return a.started == 1; }));
    current = false; // the account changed while the save ran
    a.release->set();
    // There is no condition to wait for here, as the expected outcome is that nothing is applied.
    settle();
    EXPECT_TRUE(a.applied.empty());
}

TEST(LatestSettingsSaveQueue, CancelAllDropsTheRunningSaveAndTheNextStartsAtOnce)
{
    LatestSettingsSaveQueue<int> queue;
    Save a, b;
    enqueue(queue, a, 1);
    ASSERT_TRUE(test::spinUntil([&] { return a.started == 1; }));
    queue.cancelAll();
    enqueue(queue, b, 2);
    ASSERT_TRUE(test::spinUntil([&] { return b.started == 1; })) << "nothing to wait for after cancelAll";
    b.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !b.applied.empty(); }));
    // Lets the cancelled save really finish, so the checks show that its result is dropped and not
    // merely still pending.
    a.release->set();
    settle();
    EXPECT_TRUE(a.applied.empty());
    EXPECT_EQ(b.applied, std::vector<std::string>{"2"});
}

TEST(LatestSettingsSaveQueue, AFailingNewestSaveDeliversItsError)
{
    LatestSettingsSaveQueue<int> queue;
    Save a;
    a.fail = true;
    enqueue(queue, a, 1);
    a.release->set();
    ASSERT_TRUE(test::spinUntil([&] { return !a.applied.empty(); }));
    EXPECT_EQ(a.applied, std::vector<std::string>{"error"});
}
