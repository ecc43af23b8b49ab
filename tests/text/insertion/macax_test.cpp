// The accessibility worker and its readers: the 30 ms quick wait, exactly-once delivery,
// the time-out flag and the retries of field security and capture.
#include "fakeinsertion.h"
#include "macax.h"
#include "textcontext.h"

#include "coroutinetest.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;

namespace {
// State in MacAX is static and outlives a test, so the fixture sets it before each test and puts
// it back after. Every test starts from one focused field, "/field", owned by process 7, which the
// window system knows as org.example.Editor; tests then change that field through the fake.
class MacAXTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        MacAX::setBackend(fake);
        MacAX::didTimeOut = false;
        MacAX::messagingTimeout = 0.15f;
        // The selection is a start and a length: {5, 0} is a bare caret after the five letters of
        // "hello".
        fake->addField({.path = QStringLiteral("/field"), .pid = 7, .value = QStringLiteral("hello"),
                        .selection = {5, 0}});
        fake->setFocus(7, QStringLiteral("/field"));
        windows.add({7, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
    }
    void TearDown() override
    {
        // The first test raises this wait to five minutes and also checks the 30 ms default, so a
        // leftover value would reach other tests.
        MacAX::quickWait = std::chrono::milliseconds(30);
        MacAX::setBackend(nullptr);
        MacAX::queue().drain();
    }
    std::shared_ptr<FakeAccessibility> fake = std::make_shared<FakeAccessibility>();
    FakeWindowSystem windows;
};
} // namespace

TEST_F(MacAXTest, QuickReturnsFastWorkWithoutSuspendingAndSlowWorkExactlyOnce)
{
    EXPECT_EQ(MacAX::quickWait, std::chrono::milliseconds(30));
    const auto defaultWait = MacAX::quickWait;
    // The count runs on across tests in one process, so the checks below compare against this
    // starting value.
    const int before = MacAX::quickSuspensions;

    // Work that ends within the wait is returned without suspending. The wait is long here so
    // that a loaded machine cannot turn fast work into slow work.
    MacAX::quickWait = std::chrono::minutes(5);
    auto fast = [] { return 41 + 1; };
    EXPECT_EQ(runTask(MacAX::quick(fast)), 42);
    EXPECT_EQ(MacAX::quickSuspensions, before);
    MacAX::quickWait = defaultWait;

    // Work still running when the wait ends: the caller gets its thread back and the result
    // arrives later, exactly once. The gate holds the work until the caller is back.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    int deliveries = 0;
    // The work borrows the locals above by reference, so the task has to end before the test
    // returns; runTask below sees to that. Waiting with a predicate also covers a gate opened
    // before the worker gets here.
    auto slow = [&] {
        std::unique_lock guard(gateLock);
        gateChanged.wait(guard, [&] { return open; });
        ++deliveries;
        return QStringLiteral("late");
    };
    // A task starts running when it is called, so this line itself spends the quick wait. With the
    // gate shut the work cannot end; had quick() blocked for the result, the test would hang here,
    // since the gate is opened further down on this same thread.
    auto task = MacAX::quick(slow);
    // A plain int is enough: the worker touches it only after `open` is set under the lock, and it
    // is read again only once the task has ended.
    EXPECT_EQ(deliveries, 0) << "quick() returned only after the work had ended";
    EXPECT_EQ(MacAX::quickSuspensions, before + 1);
    {
        std::lock_guard guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    EXPECT_EQ(runTask(std::move(task)), QStringLiteral("late"));
    EXPECT_EQ(deliveries, 1);
    // Collecting the late result adds no second suspension.
    EXPECT_EQ(MacAX::quickSuspensions, before + 1);
}

TEST_F(MacAXTest, WorkRunsInSubmissionOrderOnOneThread)
{
    std::vector<int> order;
    QThread *first = nullptr;
    // Nothing waits for this item directly. It shares `order` and `first` with the test without a
    // lock, which holds because both items run on one worker and the second, awaited below, ends
    // after it.
    MacAX::enqueue([&] { order.push_back(1); first = QThread::currentThread(); });
    auto second = [&] { order.push_back(2); return QThread::currentThread(); };
    QThread *thread = runTask(MacAX::run(second));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    EXPECT_EQ(first, thread);
    EXPECT_NE(thread, QThread::currentThread());
}

TEST_F(MacAXTest, ReadersReturnEmptyForWrongTypesAndFlagOnlyTimeOuts)
{
    auto reads = [] {
        const auto app = MacAXElement::application(7, 0.15);
        const auto field = MacAX::copyElement(app, QStringLiteral("AXFocusedUIElement"), 0.4);
        // The element carries the limit passed to copyElement, 0.4, not the 0.15 of the
        // application it was read from.
        const bool fieldTimeout = field && field->timeout == 0.4;
        const bool stringIsNoElement = !MacAX::copyElement(*field, QStringLiteral("AXValue"));
        // Taken right after the read of a string as an element: a wrong type gives an empty result
        // but must not look like a time-out.
        const bool noTimeout = !MacAX::didTimeOut;
        const bool noSelectionOnApp = !MacAX::selectedRange(app);
        const bool valueRead = MacAX::copyString(*field, QStringLiteral("AXValue")) == QStringLiteral("hello");
        const bool boolMissing = !MacAX::copyBool(*field, QStringLiteral("AXProtectedContent"));
        return fieldTimeout && stringIsNoElement && noTimeout && noSelectionOnApp && valueRead && boolMissing;
    };
    EXPECT_TRUE(runTask(MacAX::run(reads)));

    fake->timeoutsLeft = 1;
    auto timedOut = [] {
        // Cleared inside the work item, so a raised flag below can come only from this one read.
        MacAX::didTimeOut = false;
        const bool empty = !MacAX::copyString(FakeAccessibility::elementFor(QStringLiteral("/field"), 7),
                                              QStringLiteral("AXValue"));
        return empty && MacAX::didTimeOut;
    };
    EXPECT_TRUE(runTask(MacAX::run(timedOut)));
}

TEST_F(MacAXTest, ApplicationRespondsIsFalseOnlyForAHang)
{
    // The inner lambda copies the pid, because the outer call has returned by the time the worker
    // runs it.
    auto responds = [](qint32 pid) { return [pid] { return MacAX::applicationResponds(pid); }; };
    EXPECT_TRUE(runTask(MacAX::run(responds(7))));
    EXPECT_TRUE(runTask(MacAX::run(responds(12345)))); // no such process
    fake->trusted = false;
    EXPECT_TRUE(runTask(MacAX::run(responds(7))));
    fake->hangingPid = 7;
    // Trust is still off here, so the hang is what turns the answer to false.
    EXPECT_FALSE(runTask(MacAX::run(responds(7))));
    // The probe reports a hang by its result alone and leaves the readers' flag down.
    EXPECT_FALSE(MacAX::didTimeOut);
}

TEST_F(MacAXTest, FieldSecurityUsesTheSecondAnswerAfterASlowSubrole)
{
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.subrole = QStringLiteral("AXSecureTextField"); });
    // Atomic because the worker counts in the interceptor while the test thread resets it between
    // calls.
    std::atomic<int> subroleReads{0};
    fake->interceptor = [&](const MacAXElement &el, const QString &attribute) {
        // Only the first subrole read fails, and only with a limit under half a second. Passing
        // false settles for that failure and gives unknown; passing true asks again, and the
        // second read finds the password subrole.
        if (attribute == QLatin1String("AXSubrole") && subroleReads++ == 0 && el.timeout < 0.5)
            return AXError::cannotComplete;
        return AXError::success;
    };
    EXPECT_EQ(runTask(MacTextContext::fieldSecurity(7, false)), MacTextContext::FieldSecurity::unknown);
    subroleReads = 0;
    EXPECT_EQ(runTask(MacTextContext::fieldSecurity(7, true)), MacTextContext::FieldSecurity::password);
    // Removed before the counter it refers to goes out of scope.
    fake->interceptor = nullptr;
    EXPECT_TRUE(runTask(MacTextContext::isPasswordField(7)));

    // Protected content alone marks a password field, with no subrole to help.
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.subrole.clear(); f.protectedContent = true; });
    EXPECT_TRUE(runTask(MacTextContext::isPasswordField(7)));
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.protectedContent.reset(); });
    EXPECT_EQ(runTask(MacTextContext::fieldSecurity(7, true)), MacTextContext::FieldSecurity::ordinary);
    fake->trusted = false;
    EXPECT_EQ(runTask(MacTextContext::fieldSecurity(7, true)), MacTextContext::FieldSecurity::unknown);
    EXPECT_FALSE(runTask(MacTextContext::isPasswordField(7))); // unknown is not a password field
    // ...but without a captured target, unknown refuses the paste.
    EXPECT_FALSE(runTask(MacTextContext::allowsPasteWithoutTarget(7)));
    fake->trusted = true;
    EXPECT_TRUE(runTask(MacTextContext::allowsPasteWithoutTarget(7)));
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.subrole = QStringLiteral("AXSecureTextField"); });
    EXPECT_FALSE(runTask(MacTextContext::allowsPasteWithoutTarget(7)));
}

TEST_F(MacAXTest, CaptureReadsTheContextAndRefusesIneligibleFields)
{
    auto capture = [this] { return MacTextContext::captureWithRetry(7, windows); };
    fake->modify(QStringLiteral("/field"), [](auto &f) {
        f.value = QStringLiteral("Привет, мир");
        // Counted in UTF-16 units: "Привет, " takes 8, the next 3 are "мир", and nothing is left
        // for `after`.
        f.selection = {8, 3};
        f.url = QStringLiteral("file:///tmp/x");
        f.parentPath = QStringLiteral("/doc");
    });
    // The field's own file URL yields no domain, so it comes from the parent, with the host in
    // lower case.
    fake->addField({.path = QStringLiteral("/doc"), .pid = 7, .url = QStringLiteral("https://Mail.Example.ORG/inbox")});
    auto context = runTask(MacAX::run(capture));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bundleID, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(context->before, QStringLiteral("Привет, "));
    EXPECT_EQ(context->selected, QStringLiteral("мир"));
    EXPECT_TRUE(context->after.isEmpty());
    EXPECT_EQ(context->domain, QStringLiteral("mail.example.org"));

    // One time-out: the capture is retried with the long time-out and succeeds.
    fake->timeoutsLeft = 1;
    EXPECT_TRUE(runTask(MacAX::run(capture)));
    // The longer limit of the retry must not stay behind for later reads.
    EXPECT_EQ(MacAX::messagingTimeout, 0.15f);

    // Each change alone must rule the field out: search and password wording, an address bar
    // identifier, a secure subrole, a selection starting at 50 in an 11-unit text, and a value one
    // unit over the limit.
    for (auto change : std::vector<std::function<void(FakeAccessibility::Field &)>>{
             [](auto &f) { f.description = QStringLiteral("Address and search bar"); },
             [](auto &f) { f.description = QStringLiteral("Пароль"); },
             [](auto &f) { f.identifier = QStringLiteral("urlbar-input"); },
             [](auto &f) { f.subrole = QStringLiteral("AXSecureTextField"); },
             [](auto &f) { f.selection = {50, 0}; },
             [](auto &f) { f.value = QString(1000001, QLatin1Char('a')); f.selection = {0, 0}; },
         }) {
        const auto saved = fake->field(QStringLiteral("/field"));
        fake->modify(QStringLiteral("/field"), change);
        EXPECT_FALSE(runTask(MacAX::run(capture)));
        // Adding the saved copy under the same path undoes the change, so the next one is judged
        // by itself.
        fake->addField(saved);
    }
    // The limit is inclusive: exactly 1,000,000 units are still captured.
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.value = QString(1000000, QLatin1Char('a')); f.selection = {0, 0}; });
    EXPECT_TRUE(runTask(MacAX::run(capture)));

    // Only the application behind process 7 changes; the field is the one just accepted, so the
    // refusal comes from the application.
    windows.add({7, QStringLiteral("ru.example.bank"), QStringLiteral("Банк")});
    EXPECT_FALSE(runTask(MacAX::run(capture)));
}

TEST_F(MacAXTest, PlaceholderValueGivesEmptyParts)
{
    fake->modify(QStringLiteral("/field"), [](auto &f) {
        f.value = QStringLiteral("Поиск");
        f.placeholder = QStringLiteral("Поиск");
        f.selection = {0, 0};
    });
    auto capture = [this] { return MacTextContext::captureWithRetry(7, windows); };
    auto context = runTask(MacAX::run(capture));
    ASSERT_TRUE(context);
    // A context is still returned. With the caret at 0 the placeholder text would otherwise have
    // landed in `after`.
    EXPECT_TRUE(context->before.isEmpty() && context->selected.isEmpty() && context->after.isEmpty());
    // An empty value is never a placeholder.
    auto empty = [] { return MacTextContext::showsPlaceholder(QString(), FakeAccessibility::elementFor(QStringLiteral("/field"), 7)); };
    EXPECT_FALSE(runTask(MacAX::run(empty)));
}
