// The AT-SPI layer against a program served on the test desktop's bus: the focused object is
// found without asking a table of numberless cells for all of them, a list item that claims
// the focus beside a text does not take it, and a program that answers slowly is still walked
// to its field.
#include "atspibackend.h"
#include "fakeatspiapp.h"

#include "coroutinetest.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace vesko;
using vesko::test::FakeAtspiApp;
using vesko::test::runTask;

namespace {

QString objectPath(const QString &name)
{
    return QStringLiteral("/org/a11y/atspi/accessible/") + name;
}

class AtspiBackendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The test desktop's session bus stands for the accessibility bus.
        qputenv("AT_SPI_BUS_ADDRESS", qgetenv("DBUS_SESSION_BUS_ADDRESS"));
        AtspiBackend::install();
    }
    void SetUp() override
    {
        ASSERT_FALSE(qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) << "needs the test desktop's bus";
        ASSERT_TRUE(app.start(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS")));
        app.node(objectPath(QStringLiteral("root"))).children.clear();
        app.add({.path = objectPath(QStringLiteral("window")), .parent = objectPath(QStringLiteral("root")), .role = 23,
                 .states = {FakeAtspiApp::active, FakeAtspiApp::showing, FakeAtspiApp::visible}});
    }

    /// The focused object of this process's program, as the backend finds it.
    std::optional<AtspiElement> focused()
    {
        auto work = [pid = qint32(::getpid())] {
            return AtspiAccessibility::copyElement(AtspiElement::application(pid, 2.0), QStringLiteral("focused-object"), 2.0);
        };
        return runTask(AtspiAccessibility::run(std::move(work)), std::chrono::seconds(60));
    }
    std::optional<AtspiTextRange> selectionOf(const AtspiElement &element)
    {
        auto work = [element] { return AtspiAccessibility::selectedRange(element); };
        return runTask(AtspiAccessibility::run(std::move(work)), std::chrono::seconds(30));
    }
    /// Lets the backend hear the events sent so far.
    void settle()
    {
        runTask(AtspiAccessibility::run([] { return AtspiAccessibility::isTrusted(); }));
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 300)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }

    FakeAtspiApp app;
};

/// A sheet as a spreadsheet shows it: a table of 2^31 - 1 cells that manages them, in a document.
void addSheet(FakeAtspiApp &app, const QString &focusedCell)
{
    app.add({.path = objectPath(QStringLiteral("sheet")), .parent = objectPath(QStringLiteral("window")), .role = 55,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::focusable, FakeAtspiApp::showing, FakeAtspiApp::visible,
                        FakeAtspiApp::managesDescendants},
             .childCount = 2147483647, .cellPrefix = objectPath(QStringLiteral("cell"))});
    app.add({.path = objectPath(focusedCell), .parent = objectPath(QStringLiteral("sheet")), .role = 56,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::showing, FakeAtspiApp::visible},
             .text = QStringLiteral("12,5"), .caret = -1});
    // Cells are made as they are asked for: only the focused one is pre-made, by its index.
    app.node(objectPath(QStringLiteral("sheet"))).children.clear();
}

} // namespace

TEST_F(AtspiBackendTest, ASheetOfNumberlessCellsIsNeverAskedForThemAll)
{
    struct Case {
        const char *name;
        QString cell;     // its index in the sheet is its name's number
        bool announced;   // the sheet named it as its active descendant
    };
    const Case cases[] = {
        {"the first cell of a sheet just opened", QStringLiteral("cell0"), false},
        {"a cell the cursor moved to", QStringLiteral("cell16386"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        addSheet(app, c.cell);
        // Another cell the sheet names first and that no longer holds the focus.
        app.emitFocus(objectPath(QStringLiteral("sheet")));
        if (c.announced)
            app.emitActiveDescendant(objectPath(QStringLiteral("sheet")), objectPath(c.cell));
        settle();
        const auto found = focused();
        ASSERT_TRUE(found);
        EXPECT_EQ(found->path, objectPath(c.cell));
        EXPECT_EQ(app.asked(objectPath(QStringLiteral("sheet")), QStringLiteral("GetChildren")), 0);
        EXPECT_LE(app.asked(objectPath(QStringLiteral("sheet")), QStringLiteral("GetChildAtIndex")),
                  int(AtspiBackend::kChildrenProbed));
        // A cell that is not being edited has no caret: the paste takes the place of its content.
        EXPECT_EQ(selectionOf(*found), (AtspiTextRange{0, 4}));
        app.node(objectPath(c.cell)).states = {FakeAtspiApp::showing, FakeAtspiApp::visible};
    }
}

TEST_F(AtspiBackendTest, AOneLineFieldIsToldByItsRoleAndStates)
{
    // What keeps no space after the last word: a cell, a field that says it has one line (GTK's
    // entries, the browsers' inputs), and an editable text or entry that does not say it has
    // several (Qt's line edits say neither).
    using A = FakeAtspiApp;
    struct Case {
        const char *name;
        uint role;
        QList<uint> states;
        bool singleLine;
    };
    const Case cases[] = {
        {"a GTK entry", 61, {A::editable, A::singleLine}, true},
        {"a browser's input", 79, {A::editable, A::singleLine}, true},
        {"a Qt line edit", 61, {A::editable}, true},
        {"a Qt text edit", 61, {A::editable, A::multiLine}, false},
        {"a browser's text area", 79, {A::editable, A::multiLine}, false},
        {"an editable paragraph (a word processor)", 73, {A::editable}, false},
        {"a terminal", 60, {A::editable}, false},
        {"a text that takes no typing", 61, {}, false},
        {"a spreadsheet's cell", 56, {}, true},
    };
    const QString path = objectPath(QStringLiteral("field"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QList<uint> states = c.states;
        states << A::focused << A::showing << A::visible;
        app.add({.path = path, .parent = objectPath(QStringLiteral("window")), .role = c.role, .states = states,
                 .text = QStringLiteral("Привет"), .caret = 6});
        auto work = [element = AtspiElement{app.service(), path, qint32(::getpid()), 2.0}] {
            return AtspiAccessibility::copyBool(element, QStringLiteral("single-line"));
        };
        EXPECT_EQ(runTask(AtspiAccessibility::run(std::move(work)), std::chrono::seconds(30)), c.singleLine);
        app.node(objectPath(QStringLiteral("window"))).children.removeAll(path);
    }
}

TEST_F(AtspiBackendTest, AListItemThatClaimsTheFocusBesideATextDoesNotTakeIt)
{
    const QString view = objectPath(QStringLiteral("view"));
    const QString item = objectPath(QStringLiteral("item"));
    app.add({.path = view, .parent = objectPath(QStringLiteral("window")), .role = 61,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::showing, FakeAtspiApp::visible},
             .text = QStringLiteral("Привет"), .caret = 6});
    app.add({.path = objectPath(QStringLiteral("list")), .parent = objectPath(QStringLiteral("window")), .role = 55,
             .states = {FakeAtspiApp::showing, FakeAtspiApp::visible}});
    app.add({.path = item, .parent = objectPath(QStringLiteral("list")), .role = 56,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::showing, FakeAtspiApp::visible},
             .name = QStringLiteral("No LSP server for this document.")});
    app.emitStateFocused(view, true);
    app.emitFocus(view);
    // The current item of a list beside it says it took the focus after the text.
    app.emitStateFocused(item, true);
    app.emitFocus(item);
    settle();
    auto found = focused();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, view);

    // Without a text among those that claim it, the newest is the focus (a list that has it).
    app.node(view).states = {FakeAtspiApp::showing, FakeAtspiApp::visible};
    found = focused();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, item);

    // The text took the focus before anybody listened: only the item's claim was heard, and
    // the text holding the focus beside it is found in the tree.
    app.node(view).states = {FakeAtspiApp::focused, FakeAtspiApp::showing, FakeAtspiApp::visible};
    app.emitFocus(item);
    settle();
    found = focused();
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, view);
}

TEST_F(AtspiBackendTest, ASlowProgramIsWalkedToItsFieldAndAHugeListIsNotRead)
{
    // No event named the field: the tree is walked. A list of 5,000 rows is read no further
    // than its first rows, and every answer comes late, as from a loaded program.
    const QString list = objectPath(QStringLiteral("rows"));
    app.add({.path = list, .parent = objectPath(QStringLiteral("window")), .role = 55,
             .states = {FakeAtspiApp::showing, FakeAtspiApp::visible}, .childCount = 5000,
             .cellPrefix = objectPath(QStringLiteral("row"))});
    QString parent = objectPath(QStringLiteral("window"));
    // Twenty panels deep: at three times the cores' load sixty took the whole 6 s of the walk
    // once, the machine's slowness, not the program's.
    for (int i = 0; i < 20; ++i) {
        const QString panel = objectPath(QStringLiteral("panel%1").arg(i));
        app.add({.path = panel, .parent = parent, .role = 39, .states = {FakeAtspiApp::showing, FakeAtspiApp::visible}});
        for (int k = 0; k < 2; ++k)
            app.add({.path = panel + QStringLiteral("_%1").arg(k), .parent = panel, .role = 62,
                     .states = {FakeAtspiApp::showing, FakeAtspiApp::visible}});
        parent = panel;
    }
    const QString field = objectPath(QStringLiteral("field"));
    app.add({.path = field, .parent = parent, .role = 79,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::showing, FakeAtspiApp::visible},
             .text = QStringLiteral("текст"), .caret = 5});
    // 1 ms a call is slow for a program yet leaves the walk's 6 s limit a tenfold margin on a
    // loaded machine (3 ms took 1.8 s at load 11 and once passed the limit beside three builds).
    app.setDelayMs(1);
    QElapsedTimer took;
    took.start();
    const auto found = focused();
    ASSERT_TRUE(found) << "after " << took.elapsed() << " ms";
    EXPECT_EQ(found->path, field);
    EXPECT_EQ(app.asked(list, QStringLiteral("GetChildren")), 0);
    std::cout << "[walk] " << took.elapsed() << " ms for a program answering each call 1 ms late\n";
}

TEST_F(AtspiBackendTest, AFieldThatGivesNothingToTheEndIsReadByItsLength)
{
    // GTK 4.8 answers GetText(0, -1) with nothing: a field that took text read as empty.
    const QString entry = objectPath(QStringLiteral("entry"));
    app.add({.path = entry, .parent = objectPath(QStringLiteral("window")), .role = 79,
             .states = {FakeAtspiApp::focused, FakeAtspiApp::showing}, .text = QStringLiteral("Ёжик "), .caret = 5,
             .nothingToTheEnd = true});
    auto work = [element = AtspiElement{app.service(), entry, qint32(::getpid()), 2.0}] {
        return AtspiAccessibility::copyString(element, QStringLiteral("text"));
    };
    EXPECT_EQ(runTask(AtspiAccessibility::run(std::move(work)), std::chrono::seconds(30)), QStringLiteral("Ёжик "));
}
