// The accessibility worker and its readers: the 30 ms quick wait, exactly-once delivery,
// the time-out flag and the retries of field security and capture.
#include "fakeinsertion.h"
#include "atspiaccessibility.h"
#include "focushistory.h"
#include "textcontext.h"

#include "coroutinetest.h"

#include <QThread>

#include <condition_variable>
#include <mutex>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::runTask;

namespace {
// The tests start from one application, process 7, whose focused field holds "hello" with the
// caret at its end. The backend, the time-outs and the time-out flag are static members of
// AtspiAccessibility and outlive a test, so SetUp() and TearDown() have to set them anew.
class AtspiAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AtspiAccessibility::setBackend(fake);
        AtspiAccessibility::didTimeOut = false;
        AtspiAccessibility::messagingTimeout = 0.15f;
        fake->addField({.path = QStringLiteral("/field"), .pid = 7, .value = QStringLiteral("hello"),
                        .selection = {5, 0}});
        fake->setFocus(7, QStringLiteral("/field"));
        windows.add({7, QStringLiteral("org.example.Editor"), QStringLiteral("Editor")});
    }
    void TearDown() override
    {
        // One test raises the wait to five minutes. TearDown() also runs after a failed assertion,
        // so the later tests get the usual wait in any case.
        AtspiAccessibility::quickWait = std::chrono::milliseconds(30);
        AtspiAccessibility::setBackend(nullptr);
        AtspiAccessibility::queue().drain();
    }
    // The test keeps its own pointer beside the one passed to setBackend(), so that it can change
    // fields and cause errors between reads.
    std::shared_ptr<FakeAccessibility> fake = std::make_shared<FakeAccessibility>();
    FakeWindowSystem windows;
};
} // namespace

TEST_F(AtspiAccessibilityTest, QuickReturnsFastWorkWithoutSuspendingAndSlowWorkExactlyOnce)
{
    EXPECT_EQ(AtspiAccessibility::quickWait, std::chrono::milliseconds(30));
    const auto defaultWait = AtspiAccessibility::quickWait;
    // The counter is static and may already have been raised, so the checks compare with this
    // starting value and not with zero.
    const int before = AtspiAccessibility::quickSuspensions;

    // Work that ends within the wait is returned without suspending. The wait is long here so
    // that a loaded machine cannot turn fast work into slow work.
    AtspiAccessibility::quickWait = std::chrono::minutes(5);
    auto fast = [] { return 41 + 1; };
    EXPECT_EQ(runTask(AtspiAccessibility::quick(fast)), 42);
    EXPECT_EQ(AtspiAccessibility::quickSuspensions, before);
    AtspiAccessibility::quickWait = defaultWait;

    // Work still running when the wait ends: the caller gets its thread back and the result
    // arrives later, exactly once. The gate holds the work until the caller is back.
    std::mutex gateLock;
    std::condition_variable gateChanged;
    bool open = false;
    int deliveries = 0;
    auto slow = [&] {
        std::unique_lock guard(gateLock);
        // The predicate is checked before waiting, so a gate opened before the worker gets here is
        // not missed, and a spurious wake-up does not let the work through.
        gateChanged.wait(guard, [&] { return open; });
        ++deliveries;
        return QStringLiteral("late");
    };
    // quick() starts at once, without anyone awaiting the task: the suspension is already counted
    // two lines below.
    auto task = AtspiAccessibility::quick(slow);
    // Read without the lock, which works because the worker cannot reach the increment while the
    // gate is closed.
    EXPECT_EQ(deliveries, 0) << "quick() returned only after the work had ended";
    EXPECT_EQ(AtspiAccessibility::quickSuspensions, before + 1);
    {
        // The guard ends before notify_all(), so the woken worker does not find the lock still
        // taken.
        std::lock_guard guard(gateLock);
        open = true;
    }
    gateChanged.notify_all();
    EXPECT_EQ(runTask(std::move(task)), QStringLiteral("late"));
    EXPECT_EQ(deliveries, 1);
    // Awaiting the late result adds no second suspension.
    EXPECT_EQ(AtspiAccessibility::quickSuspensions, before + 1);
}

TEST_F(AtspiAccessibilityTest, WorkRunsInSubmissionOrderOnOneThread)
{
    std::vector<int> order;
    QThread *first = nullptr;
    // enqueue() gives nothing to wait for, while run() returns a task. Both must feed the same
    // queue, so once the second piece of work has ended, the first has too, and "order" and
    // "first" can be read on this thread.
    AtspiAccessibility::enqueue([&] { order.push_back(1); first = QThread::currentThread(); });
    auto second = [&] { order.push_back(2); return QThread::currentThread(); };
    QThread *thread = runTask(AtspiAccessibility::run(second));
    EXPECT_EQ((std::vector<int>{1, 2}), order);
    EXPECT_EQ(first, thread);
    EXPECT_NE(thread, QThread::currentThread());
}

TEST_F(AtspiAccessibilityTest, ReadersReturnEmptyForWrongTypesAndFlagOnlyTimeOuts)
{
    // The readers are called on the worker, so the single results are joined into one bool there
    // and judged on the test's thread.
    auto reads = [] {
        const auto app = AtspiElement::application(7, 0.15);
        const auto field = AtspiAccessibility::copyElement(app, QStringLiteral("focused-object"), 0.4);
        // The element carries the time-out it was asked for with, 0.4, and does not inherit the
        // 0.15 of the application element.
        const bool fieldTimeout = field && field->timeout == 0.4;
        // The attribute "text" exists but holds a string. A wrong type gives an empty result just
        // as a failed read does, so the flag checked next is what tells a time-out apart.
        const bool stringIsNoElement = !AtspiAccessibility::copyElement(*field, QStringLiteral("text"));
        const bool noTimeout = !AtspiAccessibility::didTimeOut;
        const bool noSelectionOnApp = !AtspiAccessibility::selectedRange(app);
        const bool valueRead = AtspiAccessibility::copyString(*field, QStringLiteral("text")) == QStringLiteral("hello");
        // The field does not state this attribute, and the answer is empty, not false. Field
        // security relies on that difference between missing and denied.
        const bool boolMissing = !AtspiAccessibility::copyBool(*field, QStringLiteral("protected-content"));
        return fieldTimeout && stringIsNoElement && noTimeout && noSelectionOnApp && valueRead && boolMissing;
    };
    EXPECT_TRUE(runTask(AtspiAccessibility::run(reads)));

    // One call is to time out; the read below has to turn that into an empty result and a raised
    // flag.
    fake->timeoutsLeft = 1;
    auto timedOut = [] {
        // Cleared first, so that a raised flag afterwards can only come from this read.
        AtspiAccessibility::didTimeOut = false;
        const bool empty = !AtspiAccessibility::copyString(FakeAccessibility::elementFor(QStringLiteral("/field"), 7),
                                              QStringLiteral("text"));
        return empty && AtspiAccessibility::didTimeOut;
    };
    EXPECT_TRUE(runTask(AtspiAccessibility::run(timedOut)));
}

TEST_F(AtspiAccessibilityTest, ApplicationRespondsIsFalseOnlyForAHang)
{
    // Wraps the process number in a function without arguments, the form that run() is given
    // throughout.
    auto responds = [](qint32 pid) { return [pid] { return AtspiAccessibility::applicationResponds(pid); }; };
    EXPECT_TRUE(runTask(AtspiAccessibility::run(responds(7))));
    EXPECT_TRUE(runTask(AtspiAccessibility::run(responds(12345)))); // no such process
    fake->trusted = false;
    // Being refused access is still an outcome other than a hang, so the application counts as
    // responding.
    EXPECT_TRUE(runTask(AtspiAccessibility::run(responds(7))));
    fake->hangingPid = 7;
    EXPECT_FALSE(runTask(AtspiAccessibility::run(responds(7))));
    // A hang is told by the return value alone. A flag raised here could make a later reader take
    // its own empty result for a time-out.
    EXPECT_FALSE(AtspiAccessibility::didTimeOut);
}

TEST_F(AtspiAccessibilityTest, FieldSecurityUsesTheSecondAnswerAfterASlowTextRole)
{
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.textRole = QStringLiteral("password text"); });
    std::atomic<int> textRoleReads{0};
    fake->interceptor = [&](const AtspiElement &el, const QString &attribute) {
        // The order of the conditions matters: the counter goes up only for "text-role", so reads
        // of other attributes do not use up the first failure. An element with a time-out of 0.5 s
        // or more would not fail at all.
        if (attribute == QLatin1String("text-role") && textRoleReads++ == 0 && el.timeout < 0.5)
            return AtspiError::cannotComplete;
        return AtspiError::success;
    };
    // With false the failed read stands and the answer is unknown. With true the role is asked for
    // again, and the password field is recognised.
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, false)), TextContext::FieldSecurity::unknown);
    // Set back so that the second call meets the same failure; otherwise its first read would
    // succeed and show nothing about a retry.
    textRoleReads = 0;
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), TextContext::FieldSecurity::password);
    fake->interceptor = nullptr;
    EXPECT_TRUE(runTask(TextContext::isPasswordField(7)));

    // The role is cleared so that the protected content alone has to mark the field as a password
    // field.
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.textRole.clear(); f.protectedContent = true; });
    EXPECT_TRUE(runTask(TextContext::isPasswordField(7)));
    // The attribute goes back to missing, not to false. With neither sign left, the field is
    // ordinary.
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.protectedContent.reset(); });
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), TextContext::FieldSecurity::ordinary);
    fake->trusted = false;
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), TextContext::FieldSecurity::unknown);
    EXPECT_FALSE(runTask(TextContext::isPasswordField(7))); // unknown is not a password field
    // ...but without a captured target, unknown refuses the paste.
    EXPECT_FALSE(runTask(TextContext::allowsPasteWithoutTarget(7)));
    // The same field, readable again, is ordinary and accepts the paste; the password role set
    // next refuses it.
    fake->trusted = true;
    EXPECT_TRUE(runTask(TextContext::allowsPasteWithoutTarget(7)));
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.textRole = QStringLiteral("password text"); });
    EXPECT_FALSE(runTask(TextContext::allowsPasteWithoutTarget(7)));
}

TEST_F(AtspiAccessibilityTest, AnApplicationThatShowsNoFocusedFieldIsHiddenNotOrdinary)
{
    // On the bus with nothing focused shown (a browser whose page tree is off): the field
    // may be a password field, so a paste without a target is refused.
    fake->hideFocus(7);
    // Hidden is kept apart from unknown: the application can be read but shows no focused field.
    // Neither counts as a password field, yet both refuse a paste without a target.
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), TextContext::FieldSecurity::hidden);
    EXPECT_EQ(TextContext::name(TextContext::FieldSecurity::hidden), QStringLiteral("hidden"));
    EXPECT_FALSE(runTask(TextContext::allowsPasteWithoutTarget(7)));
    EXPECT_FALSE(runTask(TextContext::isPasswordField(7)));
    // Once the focus shows again the field is ordinary, so the earlier answer must not be
    // remembered.
    fake->setFocus(7, QStringLiteral("/field"));
    EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), TextContext::FieldSecurity::ordinary);
}

TEST_F(AtspiAccessibilityTest, AControlWithoutTextOrThePageItselfIsNoField)
{
    // Role and read-only state decide together: a push button that is read-only is no field, and
    // one that takes typing is ordinary. The empty role in the last row stands for the plain
    // entry.
    const struct {
        QString role;
        bool readOnly;
        TextContext::FieldSecurity expected;
    } rows[] = {
        {QStringLiteral("push button"), true, TextContext::FieldSecurity::noField},
        {QStringLiteral("check box"), true, TextContext::FieldSecurity::noField},
        {QStringLiteral("menu item"), true, TextContext::FieldSecurity::noField},
        {QStringLiteral("page tab"), true, TextContext::FieldSecurity::noField},
        {QStringLiteral("slider"), true, TextContext::FieldSecurity::noField},
        {QStringLiteral("document web"), true, TextContext::FieldSecurity::noField},
        // A page in design mode and a control that says it takes typing are fields.
        {QStringLiteral("document web"), false, TextContext::FieldSecurity::ordinary},
        {QStringLiteral("push button"), false, TextContext::FieldSecurity::ordinary},
        // A terminal and an entry take typing whatever their states say.
        {QStringLiteral("terminal"), true, TextContext::FieldSecurity::ordinary},
        {QString(), true, TextContext::FieldSecurity::ordinary},
    };
    for (const auto &row : rows) {
        // Only these two properties change from row to row, so a different answer can come from
        // nothing else.
        fake->modify(QStringLiteral("/field"), [&](auto &f) {
            f.role = row.role;
            f.readOnly = row.readOnly;
        });
        EXPECT_EQ(runTask(TextContext::fieldSecurity(7, true)), row.expected) << row.role.toStdString() << " read-only " << row.readOnly;
    }
}

TEST_F(AtspiAccessibilityTest, CaptureReadsTheContextAndRefusesIneligibleFields)
{
    auto capture = [this] { return TextContext::captureWithRetry(7, windows); };
    fake->modify(QStringLiteral("/field"), [](auto &f) {
        f.value = QStringLiteral("Привет, мир");
        // The selection is a start and a length in characters, not bytes. "Привет, " has 8
        // characters and "мир" has 3, so the selection reaches the end and nothing is left after
        // it.
        f.selection = {8, 3};
        // A file address has no host, so the domain must come from the parent, and it is expected
        // in lower case.
        f.url = QStringLiteral("file:///tmp/x");
        f.parentPath = QStringLiteral("/doc");
    });
    fake->addField({.path = QStringLiteral("/doc"), .pid = 7, .url = QStringLiteral("https://Mail.Example.ORG/inbox")});
    auto context = runTask(AtspiAccessibility::run(capture));
    ASSERT_TRUE(context);
    EXPECT_EQ(context->bundleID, QStringLiteral("org.example.Editor"));
    EXPECT_EQ(context->before, QStringLiteral("Привет, "));
    EXPECT_EQ(context->selected, QStringLiteral("мир"));
    EXPECT_TRUE(context->after.isEmpty());
    EXPECT_EQ(context->domain, QStringLiteral("mail.example.org"));

    // One time-out: the capture is retried with the long time-out and succeeds.
    fake->timeoutsLeft = 1;
    EXPECT_TRUE(runTask(AtspiAccessibility::run(capture)));
    // The longer time-out belongs to the retry alone; left in this shared setting, it would slow
    // down later reads.
    EXPECT_EQ(AtspiAccessibility::messagingTimeout, 0.15f);

    // Each change has to stop the capture by itself: an address bar known by its description or
    // its identifier, the Russian word for password as a description, a password role, a caret at
    // 50 in a text of 11 characters, and a text of 1000001 characters.
    for (auto change : std::vector<std::function<void(FakeAccessibility::Field &)>>{
             [](auto &f) { f.description = QStringLiteral("Address and search bar"); },
             [](auto &f) { f.description = QStringLiteral("Пароль"); },
             [](auto &f) { f.identifier = QStringLiteral("urlbar-input"); },
             [](auto &f) { f.textRole = QStringLiteral("password text"); },
             [](auto &f) { f.selection = {50, 0}; },
             [](auto &f) { f.value = QString(1000001, QLatin1Char('a')); f.selection = {0, 0}; },
         }) {
        // The field is saved and put back under the same path, so that a refusal cannot come from
        // an earlier change.
        const auto saved = fake->field(QStringLiteral("/field"));
        fake->modify(QStringLiteral("/field"), change);
        EXPECT_FALSE(runTask(AtspiAccessibility::run(capture)));
        fake->addField(saved);
    }
    // 1000000 characters are still accepted, so the text in the list above is over the limit by
    // just one.
    fake->modify(QStringLiteral("/field"), [](auto &f) { f.value = QString(1000000, QLatin1Char('a')); f.selection = {0, 0}; });
    EXPECT_TRUE(runTask(AtspiAccessibility::run(capture)));

    // Process 7 now belongs to another application while the field stays as it was accepted a
    // moment ago, so the refusal comes from the application alone.
    windows.add({7, QStringLiteral("ru.example.bank"), QStringLiteral("Банк")});
    EXPECT_FALSE(runTask(AtspiAccessibility::run(capture)));
}

TEST_F(AtspiAccessibilityTest, PlaceholderValueGivesEmptyParts)
{
    fake->modify(QStringLiteral("/field"), [](auto &f) {
        // Some applications report the placeholder of an empty field as its value. The context is
        // still returned, but its three parts are empty, so the hint is not taken for typed text.
        f.value = QStringLiteral("Поиск");
        f.placeholder = QStringLiteral("Поиск");
        f.selection = {0, 0};
    });
    auto capture = [this] { return TextContext::captureWithRetry(7, windows); };
    auto context = runTask(AtspiAccessibility::run(capture));
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->before.isEmpty() && context->selected.isEmpty() && context->after.isEmpty());
    // An empty value is never a placeholder.
    auto empty = [] { return TextContext::showsPlaceholder(QString(), FakeAccessibility::elementFor(QStringLiteral("/field"), 7)); };
    // The field still has its placeholder here, so the answer comes from the empty value passed
    // in.
    EXPECT_FALSE(runTask(AtspiAccessibility::run(empty)));
}

TEST(FocusHistory, NewestFirstAndWhatLostTheFocusLeaves)
{
    struct Event {
        bool gained;
        const char *path;
    };
    struct Case {
        const char *what;
        std::vector<Event> events;
        QStringList candidates;
    };
    // In the first case /564 is lost before it was ever gained, which must do no harm. /565 is
    // gained, lost and gained again, /1203 is never lost, and /564 comes last, which gives /564,
    // /565, /1203. In the last case nine paths are gained and eight are kept, so /1 drops out.
    const std::vector<Case> cases{
        // LibreOffice Writer as its window comes to the front: the caret paragraph, then the
        // document's "focus:" and a panel that reads as not focused.
        {"libreoffice",
         {{false, "/564"}, {true, "/565"}, {false, "/565"}, {true, "/1203"}, {true, "/565"}, {true, "/564"}},
         {"/564", "/565", "/1203"}},
        {"gained again moves to the front", {{true, "/a"}, {true, "/b"}, {true, "/a"}}, {"/a", "/b"}},
        {"lost", {{true, "/a"}, {true, "/b"}, {false, "/b"}}, {"/a"}},
        {"lost unknown", {{true, "/a"}, {false, "/z"}}, {"/a"}},
        {"all lost", {{true, "/a"}, {false, "/a"}}, {}},
        {"the oldest go",
         {{true, "/1"}, {true, "/2"}, {true, "/3"}, {true, "/4"}, {true, "/5"}, {true, "/6"}, {true, "/7"}, {true, "/8"},
          {true, "/9"}},
         {"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}},
    };
    for (const Case &c : cases) {
        // A new history for each case, since paths such as /a occur in several of them.
        FocusHistory history;
        for (const Event &e : c.events) {
            if (e.gained)
                history.gained(QStringLiteral(":1.5"), QString::fromLatin1(e.path));
            else
                history.lost(QStringLiteral(":1.5"), QString::fromLatin1(e.path));
        }
        EXPECT_EQ(history.candidates(QStringLiteral(":1.5")), c.candidates) << c.what;
        // Histories are kept apart by bus name: what :1.5 gained must not turn up as a candidate
        // for :1.6.
        EXPECT_TRUE(history.candidates(QStringLiteral(":1.6")).isEmpty()) << c.what;
    }
}
