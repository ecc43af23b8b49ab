// The windows of other applications read for their calls, over a scripted accessibility tree:
// a browser's meeting site from its page hosts, window titles and tab titles, with the walk's
// depth and budget limits and the accessibility switch; participant names of a call
// application's windows.
#include "callsite.h"
#include "coroutinetest.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <mutex>

using namespace vesko;

namespace {

/// Applications as trees of nodes: windows below the application, children below nodes.
class TreeAccessibility final : public AccessibilityBackend {
public:
    struct Node {
        QString role{};
        QString title{};
        QString url{};
        QString value{};
        QStringList children{};
        QString parent{};
        bool hidden = false; // not showing: a background tab's document
    };
    QHash<QString, Node> nodes;          // by path
    QHash<qint32, QStringList> windows;  // pid → window paths
    QHash<qint32, QString> focused;      // pid → window path
    QHash<qint32, QString> focusedObject; // pid → the focused object's path
    QHash<qint32, bool> manualSwitch;    // pids with a settable switch, and its value
    QHash<qint32, QString> appTitles;    // pid → the application's name
    bool trusted = true;
    int reads = 0;

    QString add(const QString &path, Node node)
    {
        nodes.insert(path, std::move(node));
        return path;
    }

    bool isTrusted() override { return trusted; }
    qint32 pidOf(const AtspiElement &element) override { return element.pid; }
    AtspiError copyAttribute(const AtspiElement &element, const QString &attribute, QVariant &value) override
    {
        std::lock_guard guard(m_mutex);
        ++reads;
        const auto list = [&](const QStringList &paths) {
            QList<AtspiElement> out;
            for (const QString &path : paths)
                out.append(AtspiElement{QStringLiteral(":1.1"), path, element.pid, 0.4});
            value = QVariant::fromValue(out);
            return AtspiError::success;
        };
        if (element.isApplication()) {
            if (attribute == QLatin1String("windows"))
                return list(windows.value(element.pid));
            if (attribute == QLatin1String("active-window") && focused.contains(element.pid)) {
                value = QVariant::fromValue(AtspiElement{QStringLiteral(":1.1"), focused.value(element.pid), element.pid, 0.4});
                return AtspiError::success;
            }
            if (attribute == QLatin1String("focused-object") && focusedObject.contains(element.pid)) {
                value = QVariant::fromValue(AtspiElement{QStringLiteral(":1.1"), focusedObject.value(element.pid), element.pid, 0.4});
                return AtspiError::success;
            }
            if (attribute == QLatin1String("name") && appTitles.contains(element.pid)) {
                value = appTitles.value(element.pid);
                return AtspiError::success;
            }
            if (attribute == QLatin1String("manual-accessibility") && manualSwitch.contains(element.pid)) {
                value = manualSwitch.value(element.pid);
                return AtspiError::success;
            }
            return AtspiError::attributeUnsupported;
        }
        const auto it = nodes.constFind(element.path);
        if (it == nodes.constEnd())
            return AtspiError::invalidElement;
        const auto text = [&](const QString &s) {
            if (s.isEmpty())
                return AtspiError::noValue;
            value = s;
            return AtspiError::success;
        };
        if (attribute == QLatin1String("role"))
            return text(it->role);
        if (attribute == QLatin1String("name"))
            return text(it->title);
        if (attribute == QLatin1String("document-url"))
            return text(it->url);
        if (attribute == QLatin1String("text"))
            return text(it->value);
        if (attribute == QLatin1String("children"))
            return list(it->children);
        if (attribute == QLatin1String("showing")) {
            value = !it->hidden;
            return AtspiError::success;
        }
        if (attribute == QLatin1String("parent") && !it->parent.isEmpty()) {
            value = QVariant::fromValue(AtspiElement{QStringLiteral(":1.1"), it->parent, element.pid, 0.4});
            return AtspiError::success;
        }
        return AtspiError::attributeUnsupported;
    }
    AtspiError setAttribute(const AtspiElement &element, const QString &attribute, const QVariant &value) override
    {
        std::lock_guard guard(m_mutex);
        if (!element.isApplication() || attribute != QLatin1String("manual-accessibility") || !manualSwitch.contains(element.pid))
            return AtspiError::attributeUnsupported;
        manualSwitch.insert(element.pid, value.toBool());
        return AtspiError::success;
    }

private:
    std::mutex m_mutex;
};

class CallSiteTest : public vesko::test::IsolatedTest {
public: // the cases' builders reach the tree through the fixture
    std::shared_ptr<TreeAccessibility> tree = std::make_shared<TreeAccessibility>();
    void SetUp() override { AtspiAccessibility::setBackend(tree); }
    void TearDown() override
    {
        AtspiAccessibility::setBackend({});
        CallSite::setWindowTitleSource({});
    }
    /// A browser window with a document at `url` below a few containers.
    QString window(qint32 pid, const QString &name, const QString &url, const QString &title = QString(), int depth = 2)
    {
        QString below = tree->add(name + QStringLiteral("/doc"), {QStringLiteral("document web"), {}, url, {}, {}});
        for (int level = 0; level < depth; ++level)
            below = tree->add(name + QStringLiteral("/box%1").arg(level), {QStringLiteral("48"), {}, {}, {}, {below}});
        tree->add(name, {QStringLiteral("frame"), title, {}, {}, {below}});
        tree->windows[pid].append(name);
        return name;
    }
};

} // namespace

TEST_F(CallSiteTest, ABrowsersMeetingSiteComesFromItsPagesThenItsTitles)
{
    struct Case {
        const char *name;
        std::function<void(CallSiteTest &)> build;
        std::optional<CallSite::Site> site;
    };
    const Case cases[] = {
        {"www is dropped, a subdomain takes its row's name",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QStringLiteral("https://www.us02web.zoom.us/j/123")); },
         CallSite::Site{QStringLiteral("us02web.zoom.us"), QStringLiteral("Zoom")}},
        {"the meeting window wins over an earlier one",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/w1"), QStringLiteral("https://example.org/news"));
             t.window(7, QStringLiteral("/w2"), QStringLiteral("https://meet.google.com/abc-defg-hij"));
         },
         CallSite::Site{QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")}},
        {"an unknown page with Zoom in its title",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QStringLiteral("https://example.org/"), QStringLiteral("Встреча в Zoom — Firefox")); },
         CallSite::Site{QStringLiteral("zoom.us"), QStringLiteral("Zoom")}},
        {"Jitsi Meet is Jitsi's row, before Meet's",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QString(), QStringLiteral("Jitsi Meet")); },
         CallSite::Site{QStringLiteral("meet.jit.si"), QStringLiteral("Jitsi Meet")}},
        {"a tab's title",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/w1"), QStringLiteral("https://example.org/"), QStringLiteral("Почта"));
             t.tree->add(QStringLiteral("/tab1"), {QStringLiteral("37"), QStringLiteral("Почта"), {}, {}, {}});
             t.tree->add(QStringLiteral("/tab2"), {QStringLiteral("37"), QStringLiteral("Созвон | Телемост"), {}, {}, {}});
             t.tree->add(QStringLiteral("/tabs"), {QStringLiteral("page tab list"), {}, {}, {}, {QStringLiteral("/tab1"), QStringLiteral("/tab2")}});
             t.tree->nodes[QStringLiteral("/w1")].children.prepend(QStringLiteral("/tabs"));
         },
         CallSite::Site{QStringLiteral("telemost.yandex.ru"), QStringLiteral("Телемост")}},
        {"an unknown host is reported as itself",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QStringLiteral("https://example.org/"), QStringLiteral("VK новости")); },
         CallSite::Site{QStringLiteral("example.org"), QStringLiteral("example.org")}},
        {"a document without an address hides what is below it",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/inner"), QStringLiteral("https://zoom.us/j/1"));
             t.tree->windows[7].clear();
             t.tree->add(QStringLiteral("/outer/doc"), {QStringLiteral("document web"), {}, {}, {}, {QStringLiteral("/inner")}});
             t.tree->add(QStringLiteral("/outer"), {QStringLiteral("frame"), {}, {}, {}, {QStringLiteral("/outer/doc")}});
             t.tree->windows[7].append(QStringLiteral("/outer"));
         },
         std::nullopt},
        {"a document deeper than the walk goes",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QStringLiteral("https://zoom.us/j/1"), QString(), 11); },
         std::nullopt},
        {"no accessible windows: the window system's names",
         [](CallSiteTest &) {
             CallSite::setWindowTitleSource([](qint32 pid) { return pid == 7 ? QStringList{QStringLiteral("Webex Meeting")} : QStringList(); });
         },
         CallSite::Site{QStringLiteral("webex.com"), QStringLiteral("Webex")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree->nodes.clear();
        tree->windows.clear();
        CallSite::setWindowTitleSource({});
        c.build(*this);
        EXPECT_EQ(CallSite::resolveCallNow(7), c.site);
    }
}

TEST_F(CallSiteTest, TheWalkKeepsToItsBudgetAndNeedsAccessibility)
{
    // 2,000 empty panes before the document: one window's budget is 1,500 elements.
    QStringList panes;
    for (int i = 0; i < 2000; ++i)
        panes << tree->add(QStringLiteral("/pane%1").arg(i), {QStringLiteral("48"), {}, {}, {}, {}});
    panes << tree->add(QStringLiteral("/doc"), {QStringLiteral("document web"), {}, QStringLiteral("https://zoom.us/j/1"), {}, {}});
    tree->add(QStringLiteral("/w"), {QStringLiteral("frame"), {}, {}, {}, panes});
    tree->windows[7] = {QStringLiteral("/w")};
    EXPECT_FALSE(CallSite::resolveCallNow(7));
    // Two reads an element: 1,500 for the page search, 400 for the tab group's, a few more.
    EXPECT_LT(tree->reads, 2 * (1500 + 400) + 50) << "the walks stopped at their budgets";
    int budget = 3000;
    EXPECT_EQ(CallSite::webHost(AtspiElement{QStringLiteral(":1.1"), QStringLiteral("/w"), 7, 0.4}, 0, budget), QStringLiteral("zoom.us"));
    tree->trusted = false;
    tree->nodes.remove(QStringLiteral("/pane0"));
    EXPECT_FALSE(CallSite::resolveCallNow(7));
    EXPECT_FALSE(CallSite::callNamesNow(7, QString()));
}

TEST_F(CallSiteTest, ASwitchTurnedOnForTheReadingIsTurnedOffByTheRestore)
{
    window(7, QStringLiteral("/w1"), QStringLiteral("https://meet.google.com/x"));
    window(8, QStringLiteral("/w2"), QStringLiteral("https://meet.google.com/y"));
    tree->manualSwitch.insert(7, false);
    tree->manualSwitch.insert(8, true); // already on: not ours to turn off
    EXPECT_TRUE(CallSite::resolveCallNow(7));
    EXPECT_TRUE(CallSite::resolveCallNow(8));
    EXPECT_TRUE(tree->manualSwitch.value(7));
    CallSite::restoreAccessibilityNow(7);
    CallSite::restoreAccessibilityNow(8);
    EXPECT_FALSE(tree->manualSwitch.value(7));
    EXPECT_TRUE(tree->manualSwitch.value(8));
    CallSite::restoreAccessibilityNow(7);
    EXPECT_FALSE(tree->manualSwitch.value(7)) << "once only";
}

TEST_F(CallSiteTest, TheFocusedWindowsSiteIsItsPagesHost)
{
    struct Case {
        const char *name;
        std::function<void(CallSiteTest &)> build;
        std::optional<CallSite::Site> site;
    };
    const Case cases[] = {
        {"a table host takes its row's name",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/w1"), QStringLiteral("https://meet.google.com/abc"));
             t.tree->focused[7] = QStringLiteral("/w1");
         },
         CallSite::Site{QStringLiteral("meet.google.com"), QStringLiteral("Google Meet")}},
        {"another host is its own name, without www",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/w1"), QStringLiteral("https://meet.google.com/abc"));
             t.window(7, QStringLiteral("/w2"), QStringLiteral("https://www.example.org/notes"));
             t.tree->focused[7] = QStringLiteral("/w2");
         },
         CallSite::Site{QStringLiteral("example.org"), QStringLiteral("example.org")}},
        {"only the focused window is read, not its title",
         [](CallSiteTest &t) {
             t.window(7, QStringLiteral("/w1"), QStringLiteral("https://zoom.us/j/1"));
             t.window(7, QStringLiteral("/w2"), QString(), QStringLiteral("Встреча в Zoom"));
             t.tree->focused[7] = QStringLiteral("/w2");
         },
         std::nullopt},
        {"no focused window",
         [](CallSiteTest &t) { t.window(7, QStringLiteral("/w1"), QStringLiteral("https://zoom.us/j/1")); },
         std::nullopt},
        {"a background tab's document comes first in the tree: the showing one is the site",
         [](CallSiteTest &t) {
             auto &tree = *t.tree;
             tree.add(QStringLiteral("/w/back"), {QStringLiteral("document web"), {}, QStringLiteral("http://localhost:8080/"), {}, {}, {}, true});
             tree.add(QStringLiteral("/w/front"), {QStringLiteral("document web"), {}, QStringLiteral("http://127.0.0.1:8080/page"), {}, {}});
             tree.add(QStringLiteral("/w"), {QStringLiteral("frame"), {}, {}, {}, {QStringLiteral("/w/back"), QStringLiteral("/w/front")}});
             tree.windows[7].append(QStringLiteral("/w"));
             tree.focused[7] = QStringLiteral("/w");
         },
         CallSite::Site{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.1")}},
        {"the page that holds the focused field is the site",
         [](CallSiteTest &t) {
             auto &tree = *t.tree;
             tree.add(QStringLiteral("/w/back"), {QStringLiteral("document web"), {}, QStringLiteral("https://example.org/"), {}, {}});
             tree.add(QStringLiteral("/w/front"), {QStringLiteral("document web"), {}, QStringLiteral("https://mail.example.com/"), {}, {}});
             tree.add(QStringLiteral("/w/front/box"), {QStringLiteral("48"), {}, {}, {}, {}, QStringLiteral("/w/front")});
             tree.add(QStringLiteral("/w/front/box/field"), {QStringLiteral("79"), {}, {}, {}, {}, QStringLiteral("/w/front/box")});
             tree.add(QStringLiteral("/w"), {QStringLiteral("frame"), {}, {}, {}, {QStringLiteral("/w/back"), QStringLiteral("/w/front")}});
             tree.windows[7].append(QStringLiteral("/w"));
             tree.focused[7] = QStringLiteral("/w");
             tree.focusedObject[7] = QStringLiteral("/w/front/box/field");
         },
         CallSite::Site{QStringLiteral("mail.example.com"), QStringLiteral("mail.example.com")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tree->nodes.clear();
        tree->windows.clear();
        tree->focused.clear();
        tree->focusedObject.clear();
        c.build(*this);
        EXPECT_EQ(CallSite::resolveNow(7), c.site);
    }
    tree->trusted = false;
    tree->focused[7] = QStringLiteral("/w1");
    EXPECT_FALSE(CallSite::resolveNow(7));
}

TEST_F(CallSiteTest, TheFocusedWindowsReadingLeavesTheSwitchAsItFoundIt)
{
    window(7, QStringLiteral("/w1"), QStringLiteral("https://meet.google.com/x"));
    tree->focused[7] = QStringLiteral("/w1");
    tree->manualSwitch.insert(7, false);
    EXPECT_TRUE(CallSite::resolveNow(7));
    EXPECT_FALSE(tree->manualSwitch.value(7)) << "turned off again before reporting";

    // A call's reading turned it on: the dictation's reading leaves it to the call.
    EXPECT_TRUE(CallSite::resolveCallNow(7));
    EXPECT_TRUE(CallSite::resolveNow(7));
    EXPECT_TRUE(tree->manualSwitch.value(7));
    CallSite::restoreAccessibilityNow(7);
    EXPECT_FALSE(tree->manualSwitch.value(7));

    // A tree that stays empty after the switch: four attempts, then nothing.
    tree->focused.clear();
    const int before = tree->reads;
    EXPECT_FALSE(CallSite::resolveNow(7));
    EXPECT_EQ(tree->reads - before, 1 + 1 + 4)
        << "the switch's read, the focused object's, then one focused-window read per attempt";
    EXPECT_FALSE(tree->manualSwitch.value(7));
}

TEST_F(CallSiteTest, CompletionsOfTheFocusedWindowsSiteArriveOnTheMainThread)
{
    window(7, QStringLiteral("/w1"), QStringLiteral("https://zoom.us/j/1"));
    tree->focused[7] = QStringLiteral("/w1");
    std::optional<CallSite::Site> found;
    bool answered = false;
    QObject context;
    CallSite::resolve(7, &context, [&](std::optional<CallSite::Site> site) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        found = site;
        answered = true;
    });
    ASSERT_TRUE(vesko::test::spinUntil([&] { return answered; }));
    EXPECT_EQ(found, (CallSite::Site{QStringLiteral("zoom.us"), QStringLiteral("Zoom")}));
}

TEST_F(CallSiteTest, CallNamesComeFromTitlesAndStaticTexts)
{
    tree->add(QStringLiteral("/t1"), {QStringLiteral("static"), {}, {}, QStringLiteral("Борис Смирнов"), {}});
    tree->add(QStringLiteral("/t2"), {QStringLiteral("static"), QStringLiteral("Анна"), {}, {}, {}});
    tree->add(QStringLiteral("/t3"), {QStringLiteral("static"), {}, {}, QStringLiteral("Без звука"), {}});
    tree->add(QStringLiteral("/t4"), {QStringLiteral("static"), {}, {}, QStringLiteral("Telegram"), {}});
    tree->add(QStringLiteral("/t5"), {QStringLiteral("static"), {}, {}, QStringLiteral("12:30"), {}});
    tree->add(QStringLiteral("/b"), {QStringLiteral("48"), {}, {}, {}, {QStringLiteral("/t3"), QStringLiteral("/t4"), QStringLiteral("/t5")}});
    tree->add(QStringLiteral("/w"), {QStringLiteral("frame"), QStringLiteral("Ольга Павлова"), {}, {},
                                     {QStringLiteral("/t1"), QStringLiteral("/t2"), QStringLiteral("/b")}});
    tree->windows[9] = {QStringLiteral("/w")};
    const auto names = CallSite::callNamesNow(9, QStringLiteral("Telegram"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->first, QSet<QString>{QStringLiteral("Ольга Павлова")});
    EXPECT_EQ(names->second, (QSet<QString>{QStringLiteral("Борис Смирнов"), QStringLiteral("Анна")}));
}

TEST_F(CallSiteTest, ABrowsersWindowTitleIsANameOnlyWithoutTheBrowsersOwnName)
{
    // The window system ends a browser window's title with the browser's name.
    window(9, QStringLiteral("/w1"), QStringLiteral("https://meet.google.com/abc-defg-hij"), QStringLiteral("Созвон по релизу — Chromium"));
    window(9, QStringLiteral("/w2"), QStringLiteral("https://example.org/"), QStringLiteral("Chromium"));
    tree->appTitles[9] = QStringLiteral("Chromium");
    const auto names = CallSite::callNamesNow(9, QStringLiteral("Google Meet"));
    ASSERT_TRUE(names);
    EXPECT_EQ(names->first, QSet<QString>{QStringLiteral("Созвон по релизу")});
    EXPECT_TRUE(names->second.isEmpty());

    // A title keyword still names the site with the browser's name taken off.
    window(11, QStringLiteral("/w3"), QStringLiteral("https://example.org/room/42"), QStringLiteral("Еженедельная встреча | Zoom — Chromium"));
    tree->appTitles[11] = QStringLiteral("Chromium");
    EXPECT_EQ(CallSite::resolveCallNow(11), (CallSite::Site{QStringLiteral("zoom.us"), QStringLiteral("Zoom")}));
}

TEST_F(CallSiteTest, CompletionsArriveOnTheMainThreadWhileTheirContextLives)
{
    window(7, QStringLiteral("/w1"), QStringLiteral("https://zoom.us/j/1"));
    std::optional<CallSite::Site> found;
    bool answered = false;
    QObject context;
    CallSite::resolveCall(7, &context, [&](std::optional<CallSite::Site> site) {
        EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
        found = site;
        answered = true;
    });
    ASSERT_TRUE(vesko::test::spinUntil([&] { return answered; }));
    EXPECT_EQ(found, (CallSite::Site{QStringLiteral("zoom.us"), QStringLiteral("Zoom")}));
    bool late = false;
    {
        QObject gone;
        CallSite::resolveCall(7, &gone, [&](std::optional<CallSite::Site>) { late = true; });
    }
    // Another request behind it shows the first one has been answered (the queue is serial).
    answered = false;
    CallSite::resolveCall(7, &context, [&](std::optional<CallSite::Site>) { answered = true; });
    ASSERT_TRUE(vesko::test::spinUntil([&] { return answered; }));
    EXPECT_FALSE(late);
}
