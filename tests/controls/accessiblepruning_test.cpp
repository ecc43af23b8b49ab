// A window's accessibility tree as a screen reader gets it: what is not visible, has no area or
// lies under a fully transparent item is not listed, and is listed again once it shows; a
// popup's texts and buttons are all there while it is open; plain texts are read as labels
// unless a control or a labelled item already reads them; a button that opens a list of choices
// is a combo box named by its row with its choice as the description, focused with the keyboard
// and pressed to open its list; the chosen segment reads checked and a progress bar its value.
#include "accessiblecombobuttons.h"
#include "accessiblecontrolstates.h"
#include "accessibleexpanded.h"
#include "contextmenukeys.h"
#include "controlsmodule.h"
#include "accessiblepruning.h"
#include "screenreadernotice.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDeadlineTimer>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Walks the tree in pre-order. A node without a name adds nothing, but its children are still
// visited, and a role is appended just when a name is, so with both lists starting empty names[i]
// and roles[i] describe the same node. The depth limit of 40 ends the recursion even if a child
// leads back to an ancestor.
void listNames(QAccessibleInterface *node, QStringList &names, int depth = 0, QList<QAccessible::Role> *roles = nullptr)
{
    if (!node || depth > 40)
        return;
    if (const QString name = node->text(QAccessible::Name); !name.isEmpty()) {
        names << name;
        if (roles)
            *roles << node->role();
    }
    for (int i = 0; i < node->childCount(); ++i)
        listNames(node->child(i), names, depth + 1, roles);
}

QStringList treeNames(QQuickWindow *window)
{
    QStringList names;
    listNames(QAccessible::queryAccessibleInterface(window), names);
    return names;
}

/// The window of the QML scene `source`, or null with the reason in `error`.
std::unique_ptr<QObject> loadScene(QQmlEngine &engine, const char *source, std::string &error)
{
    QQmlComponent component(&engine);
    component.setData(source, QUrl());
    std::unique_ptr<QObject> root(component.create());
    // create() gives null on a QML error, and a root of another type fails the cast too; both end
    // as null for the caller, though in the second case the component may have no error to report.
    if (!qobject_cast<QQuickWindow *>(root.get())) {
        error = component.errorString().toStdString();
        root.reset();
    }
    return root;
}

// Polls done while running the event loop, so bindings, transitions and window events can progress
// between checks. It returns at the first true and gives up after 20 seconds; done may run many
// times, so it has to be repeatable.
bool settle(const std::function<bool()> &done)
{
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired();) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

// The left-out items differ in their reason: visible set to false, an ancestor with opacity 0, a
// size of 0 by 0, or a popup not yet open. The object names let the test undo these one at a time.
constexpr const char *kScene = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 400
    visible: true
    Column {
        Button { text: "Показана" }
        Button { objectName: "hidden"; text: "Скрыта"; visible: false }
        Item {
            objectName: "faded"
            width: 200; height: 60
            opacity: 0
            Column { Button { text: "Под прозрачным" } Label { text: "Текст под прозрачным" } }
        }
        Button { objectName: "empty"; text: "Без площади"; width: 0; height: 0 }
    }
    Popup {
        objectName: "sheet"
        parent: Overlay.overlay
        width: 300
        enter: Transition { NumberAnimation { property: "opacity"; from: 0; to: 1; duration: 150 } }
        contentItem: Column {
            Label { text: "Текст листа" }
            Repeater { model: ["Google"]; delegate: Button { required property string modelData; text: "Через " + modelData } }
            Button { text: "Скрытая в листе"; visible: false }
            Button { text: "Закрыть лист" }
        }
    }
}
)";

} // namespace

TEST(AccessiblePruning, HiddenItemsLeaveTheTreeAndComeBackWhenTheyShow)
{
    // The bridge learns from the desktop's accessibility bus that a screen reader may listen.
    QAccessible::setActive(true);
    ASSERT_TRUE(settle([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    // The engine is declared before root, so it is destroyed after it; QML objects must not
    // outlive their engine.
    QQmlEngine engine;
    std::string error;
    std::unique_ptr<QObject> root = loadScene(engine, kScene, error);
    ASSERT_TRUE(root) << error;
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    vesko::controls::pruneHiddenAccessibles(window);

    QStringList names;
    EXPECT_TRUE(settle([&] {
        names = treeNames(window);
        // The shown button must be present, which keeps an empty tree from passing on the absences
        // alone. contains compares whole entries, so "Скрыта" does not match "Скрытая в листе".
        return names.contains(QStringLiteral("Показана")) && !names.contains(QStringLiteral("Скрыта"))
               && !names.contains(QStringLiteral("Под прозрачным")) && !names.contains(QStringLiteral("Текст под прозрачным"))
               && !names.contains(QStringLiteral("Без площади")) && !names.contains(QStringLiteral("Текст листа"));
    })) << names.join(QStringLiteral(" | ")).toStdString();

    // Shown again, each is listed again.
    window->findChild<QQuickItem *>(QStringLiteral("hidden"))->setVisible(true);
    window->findChild<QQuickItem *>(QStringLiteral("faded"))->setOpacity(1);
    window->findChild<QQuickItem *>(QStringLiteral("empty"))->setSize(QSizeF(80, 30));
    EXPECT_TRUE(settle([&] {
        names = treeNames(window);
        return names.contains(QStringLiteral("Скрыта")) && names.contains(QStringLiteral("Под прозрачным"))
               && names.contains(QStringLiteral("Текст под прозрачным")) && names.contains(QStringLiteral("Без площади"));
    })) << names.join(QStringLiteral(" | ")).toStdString();

    // The open popup: all it shows, from its first frames of fading in, and not what it hides;
    // closed and opened again, the same.
    QObject *sheet = window->findChild<QObject *>(QStringLiteral("sheet"));
    ASSERT_TRUE(sheet);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        QMetaObject::invokeMethod(sheet, "open");
        // opened turns true once the enter transition has finished, so a pass means the popup is
        // fully open and its texts are listed.
        EXPECT_TRUE(settle([&] {
            names = treeNames(window);
            return sheet->property("opened").toBool() && names.contains(QStringLiteral("Текст листа"))
                   && names.contains(QStringLiteral("Через Google")) && names.contains(QStringLiteral("Закрыть лист"));
        })) << names.join(QStringLiteral(" | ")).toStdString();
        EXPECT_FALSE(names.contains(QStringLiteral("Скрытая в листе")));
        QMetaObject::invokeMethod(sheet, "close");
        // Both conditions matter: the next round must start from a closed popup, and its text must
        // have left the tree.
        EXPECT_TRUE(settle([&] { return !sheet->property("visible").toBool() && !treeNames(window).contains(QStringLiteral("Текст листа")); }));
    }
}

namespace {

// The texts differ from one another, so a name found in the tree tells which item it came from.
// The cases cover who speaks for a text: the text itself, a name set by the view, an enclosing
// button or labelled item, or nobody when the parent is ignored.
constexpr const char *kLabels = R"(
import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 600
    visible: true
    Column {
        Text { text: "Подпись" }
        Text { objectName: "changing"; text: "Было" }
        Text { objectName: "silent"; text: "" }
        Text { text: "<b>Жирный</b> текст"; textFormat: Text.StyledText }
        Text { text: "Заголовок без имени"; Accessible.role: Accessible.Heading }
        Text { text: "Сказано видом"; Accessible.role: Accessible.StaticText; Accessible.name: "Имя от вида" }
        Button {
            Accessible.name: "Кнопка"
            contentItem: Text { text: "Текст кнопки" }
        }
        Rectangle {
            width: 200; height: 20
            Accessible.role: Accessible.StaticText
            Accessible.name: "Карточка"
            Text { text: "Внутри карточки" }
        }
        Item {
            width: 200; height: 20
            Accessible.ignored: true
            Text { text: "Под скрытым видом" }
        }
    }
}
)";

} // namespace

TEST(AccessiblePruning, PlainTextsAreReadAsLabelsWhereNothingReadsThemAlready)
{
    QAccessible::setActive(true);
    ASSERT_TRUE(settle([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    QQmlEngine engine;
    std::string error;
    std::unique_ptr<QObject> root = loadScene(engine, kLabels, error);
    ASSERT_TRUE(root) << error;
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    vesko::controls::pruneHiddenAccessibles(window);

    QStringList names;
    QList<QAccessible::Role> roles;
    // Clears both lists first: listNames appends, and leftover names would shift the indexes that
    // pair a name with its role.
    const auto read = [&] {
        names.clear();
        roles.clear();
        listNames(QAccessible::queryAccessibleInterface(window), names, 0, &roles);
    };
    // For a name not in the list indexOf gives -1, and value() then returns NoRole instead of
    // reading out of bounds.
    const auto roleOf = [&](const QString &name) { return roles.value(names.indexOf(name), QAccessible::NoRole); };
    // The first label serves as the sign that plain texts are being listed; the table below then
    // judges this one snapshot.
    EXPECT_TRUE(settle([&] { read(); return names.contains(QStringLiteral("Подпись")); })) << names.join(QStringLiteral(" | ")).toStdString();
    const struct {
        const char *why;
        QString name;
        QAccessible::Role role; // NoRole: not read on its own
    } cases[] = {
        {"a plain text", QStringLiteral("Подпись"), QAccessible::StaticText},
        {"markup is not read", QStringLiteral("Жирный текст"), QAccessible::StaticText},
        {"a heading left unnamed reads its text", QStringLiteral("Заголовок без имени"), QAccessible::Heading},
        {"what its view says stays", QStringLiteral("Имя от вида"), QAccessible::StaticText},
        {"the view's text is not taken over", QStringLiteral("Сказано видом"), QAccessible::NoRole},
        {"a button reads its own text", QStringLiteral("Текст кнопки"), QAccessible::NoRole},
        {"a labelled item reads for its texts", QStringLiteral("Внутри карточки"), QAccessible::NoRole},
        {"its view keeps it out", QStringLiteral("Под скрытым видом"), QAccessible::NoRole},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        if (c.role == QAccessible::NoRole)
            EXPECT_FALSE(names.contains(c.name)) << names.join(QStringLiteral(" | ")).toStdString();
        else
            EXPECT_EQ(roleOf(c.name), c.role) << names.join(QStringLiteral(" | ")).toStdString();
    }
    // The button's own name must appear once, not once for the button and again for its content.
    EXPECT_EQ(names.count(QStringLiteral("Кнопка")), 1);

    // A text read follows its changes; an empty one is read once it says something.
    window->findChild<QQuickItem *>(QStringLiteral("changing"))->setProperty("text", QStringLiteral("Стало"));
    window->findChild<QQuickItem *>(QStringLiteral("silent"))->setProperty("text", QStringLiteral("Заговорил"));
    EXPECT_TRUE(settle([&] {
        read();
        // Requiring the old text to be gone catches a name added beside the stale one.
        return names.contains(QStringLiteral("Стало")) && !names.contains(QStringLiteral("Было")) && names.contains(QStringLiteral("Заговорил"));
    })) << names.join(QStringLiteral(" | ")).toStdString();
    window->findChild<QQuickItem *>(QStringLiteral("silent"))->setProperty("text", QString());
    EXPECT_TRUE(settle([&] { read(); return !names.contains(QStringLiteral("Заговорил")); })) << names.join(QStringLiteral(" | ")).toStdString();
}

namespace {

// opened counts the presses that reach the view and choice feeds the description, so the test can
// watch both from C++. The picker carries readsAsComboBox and the plain button does not, which
// makes the latter the control case.
constexpr const char *kComboScene = R"(
import QtQuick
import QtQuick.Templates as T
Window {
    width: 300; height: 200
    visible: true
    Column {
        objectName: "column"
        Accessible.role: Accessible.Grouping
        Accessible.name: "Строки"
        T.AbstractButton {
            id: picker
            objectName: "picker"
            width: 200; height: 32
            property int opened: 0
            property string choice: "Русский"
            readonly property bool readsAsComboBox: true
            focusPolicy: Qt.StrongFocus
            Accessible.role: Accessible.ComboBox
            Accessible.name: "Язык диктовки"
            Accessible.description: choice
            Accessible.onPressAction: opened += 1
        }
        T.AbstractButton { objectName: "plain"; width: 200; height: 32; Accessible.name: "Готово" }
    }
}
)";

} // namespace

TEST(AccessibleComboButtons, AChoiceButtonReadsAsAComboBoxWithItsValue)
{
    // Called before the scene is loaded, so it is in effect before an interface for these items is
    // queried.
    vesko::controls::readComboButtonsAsComboBoxes();
    QQmlEngine engine;
    std::string error;
    std::unique_ptr<QObject> root = loadScene(engine, kComboScene, error);
    ASSERT_TRUE(root) << error;
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    // A screen reader that starts after the window was made: Qt then puts the button's own
    // role over the one the view set.
    QAccessible::setActive(true);
    ASSERT_TRUE(settle([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    ASSERT_TRUE(settle([&] { return window->isExposed(); }));

    auto *picker = window->findChild<QQuickItem *>(QStringLiteral("picker"));
    auto *plain = window->findChild<QQuickItem *>(QStringLiteral("plain"));
    ASSERT_TRUE(picker && plain);
    QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(picker);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    EXPECT_EQ(combo->text(QAccessible::Name), QStringLiteral("Язык диктовки"));
    EXPECT_EQ(combo->text(QAccessible::Description), QStringLiteral("Русский"));
    // The unmarked button keeps the Button role, so the combo box role is not simply given to any
    // AbstractButton.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);

    // It sits in the tree where its view put it: its parent lists it.
    QAccessibleInterface *parent = combo->parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->text(QAccessible::Name), QStringLiteral("Строки"));
    // Goes the other way as well: the parent must find this same interface among its children, or
    // a reader walking down from the column would miss it.
    EXPECT_GE(parent->indexOfChild(combo), 0);
    EXPECT_FALSE(combo->rect().isEmpty());

    // The value follows the choice; the keyboard focus and a screen reader's press reach it.
    picker->setProperty("choice", QStringLiteral("English"));
    // Read through the interface fetched earlier, without running events: the description has to
    // be looked up when asked, not copied at creation.
    EXPECT_EQ(combo->text(QAccessible::Description), QStringLiteral("English"));
    picker->forceActiveFocus();
    EXPECT_TRUE(combo->state().focused);
    QAccessibleActionInterface *actions = combo->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // Goes through Accessible.onPressAction, which raises opened from 0 to 1 in the same call.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picker->property("opened").toInt(), 1);
    picker->setEnabled(false);
    EXPECT_TRUE(combo->state().disabled);
    // The count stays at 1 from the earlier press; 2 would mean the action got through although
    // the picker is disabled.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picker->property("opened").toInt(), 1) << "a disabled picker opened";
}

// The kit's radio-like controls read their choice and a progress bar its value, also when the
// controls were made with a screen reader already listening (Qt Quick then gives every button
// its own checked state over the view's).
TEST(AccessibleControlStates, TheChosenSegmentReadsCheckedAProgressBarItsValueAndAnExpanderItsState)
{
    vesko::controls::readControlStates();
    // Switched on before the scene is loaded, the opposite order to the combo box test, so the
    // controls are made with accessibility already active.
    QAccessible::setActive(true);
    ASSERT_TRUE(settle([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    QQmlEngine engine;
    // Has to come before loadScene, which compiles the scene and resolves its Vesko.Controls
    // import.
    vesko::controls::registerQmlModule(engine);
    std::string error;
    // The null selection picks the option whose value is null, so the first segment starts as the
    // chosen one. The aliases on the window let C++ reach the controls through root's properties.
    std::unique_ptr<QObject> root = loadScene(engine, R"(
import QtQuick
import QtQuick.Controls
import Vesko.Controls
Window {
    id: scene
    width: 400; height: 200
    visible: true
    property alias segments: segments
    property alias bar: bar
    SlidingSegments {
        id: segments
        options: [{value: null, title: "Оригинал"}, {value: "v1", title: "Коротко"}]
        selection: null
    }
    ProgressTrack { id: bar; y: 80; value: 0.42 }
    property alias expander: expander
    property bool open: false
    AbstractButton {
        id: expander
        y: 120; width: 100; height: 30
        Accessible.name: "Дополнительно"
        readonly property bool screenReaderExpanded: scene.open
    }
}
)", error);
    ASSERT_TRUE(root) << error;
    // Searches the visual children depth first and returns the first button whose accessible name
    // is title. The declared std::function type is what lets the lambda call itself: with auto,
    // find could not be used inside its own initialiser.
    const std::function<QAccessibleInterface *(QQuickItem *, const QString &)> find = [&](QQuickItem *item, const QString &title) {
        for (QQuickItem *child : item->childItems()) {
            if (child->inherits("QQuickAbstractButton"))
                if (QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(child);
                    accessible && accessible->text(QAccessible::Name) == title)
                    return accessible;
            if (QAccessibleInterface *found = find(child, title))
                return found;
        }
        // The cast keeps the deduced return type the same on each path; a bare nullptr would not
        // match the pointers returned above.
        return static_cast<QAccessibleInterface *>(nullptr);
    };
    auto *segments = root->property("segments").value<QQuickItem *>();
    // Waits for both, since the interfaces are fetched again and dereferenced without a null check
    // below.
    ASSERT_TRUE(settle([&] { return find(segments, QStringLiteral("Оригинал")) && find(segments, QStringLiteral("Коротко")); }));
    QAccessibleInterface *original = find(segments, QStringLiteral("Оригинал"));
    QAccessibleInterface *brief = find(segments, QStringLiteral("Коротко"));
    EXPECT_EQ(original->role(), QAccessible::RadioButton);
    EXPECT_TRUE(original->state().checked) << "the shown version reads not selected";
    EXPECT_FALSE(brief->state().checked);
    segments->setProperty("selection", QStringLiteral("v1"));
    // Both halves are needed: a new choice that left the old segment checked would read as two
    // selected at once.
    EXPECT_TRUE(settle([&] { return brief->state().checked && !original->state().checked; }));

    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(root->property("bar").value<QQuickItem *>());
    ASSERT_TRUE(bar);
    QAccessibleValueInterface *value = bar->valueInterface();
    // valueInterface() gives null for a control that offers no value, so this has to hold before
    // the three reads below.
    ASSERT_TRUE(value) << "a progress bar is read without its value";
    EXPECT_DOUBLE_EQ(value->currentValue().toDouble(), 0.42);
    EXPECT_DOUBLE_EQ(value->minimumValue().toDouble(), 0);
    EXPECT_DOUBLE_EQ(value->maximumValue().toDouble(), 1);

    // An expander reads whether it is open as a state, not only in words.
    QAccessibleInterface *expander = QAccessible::queryAccessibleInterface(root->property("expander").value<QQuickItem *>());
    ASSERT_TRUE(expander);
    // Collapsed is expandable without expanded: a collapsed state beside would stand in a
    // reader's copy after the expanded event that tells the change.
    EXPECT_TRUE(expander->state().expandable);
    EXPECT_FALSE(expander->state().expanded);
    EXPECT_FALSE(expander->state().collapsed);
    root->setProperty("open", true);
    // open feeds screenReaderExpanded through a binding, so the same interface is expected to show
    // the new state at once, with no settle.
    EXPECT_TRUE(expander->state().expanded);
    EXPECT_FALSE(expander->state().collapsed);
    // The event that tells the change, as the bus carries it.
    const QDBusMessage told = expandedChangedEvent(accessibleObjectPath(7), true);
    EXPECT_EQ(told.path(), QStringLiteral("/org/a11y/atspi/accessible/7"));
    EXPECT_EQ(told.member(), QStringLiteral("StateChanged"));
    EXPECT_EQ(told.interface(), QStringLiteral("org.a11y.atspi.Event.Object"));
    EXPECT_EQ(told.arguments().size(), 5); // type, detail, detail, data, properties
    EXPECT_EQ(told.arguments().value(0).toString(), QStringLiteral("expanded"));
    // The first detail carries the new state as a number: true becomes 1.
    EXPECT_EQ(told.arguments().value(1).toInt(), 1);
}

namespace {
// The update handler is a plain function pointer with no room for context, so the recorder reaches
// the test's vector through this. It points to a local of the test and must be null again before
// that vector goes away.
std::vector<QObject *> *shownNotices = nullptr;
void recordShown(QAccessibleEvent *event)
{
    // Other accessibility events pass unrecorded, so the vector's order is the order of the
    // showings; the null check covers events arriving when no test is collecting.
    if (event->type() == QAccessible::ObjectShow && shownNotices)
        shownNotices->push_back(event->object());
}
} // namespace

// A screen reader asks for a notice's words only when it comes to it, often after the next
// notice was said: each saying keeps its own words till then, and the same words again show anew.
TEST(ScreenReaderNotice, EachSayingKeepsItsWordsTillTheReaderComesToIt)
{
    using vesko::controls::ScreenReaderNotice;
    QAccessible::setActive(true);
    ASSERT_TRUE(settle([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    std::vector<QObject *> shown;
    shownNotices = &shown;
    // Installing a handler replaces the current one, which recordShown does not call on; previous
    // is kept so that it can be put back.
    const QAccessible::UpdateHandler previous = QAccessible::installUpdateHandler(recordShown);
    // The last two are equal, so merging a notice with its repeat would leave three shown objects
    // instead of four.
    const QStringList said{QStringLiteral("Не удалось подключиться к серверу Vesko."), QStringLiteral("Не удалось обработать. Нет сети"),
                           QStringLiteral("Идёт запись"), QStringLiteral("Идёт запись")};
    for (const QString &text : said)
        ScreenReaderNotice::say(text);
    ScreenReaderNotice::say(QString()); // nothing to say: nothing shows
    // Put back before the assertions, because a failed ASSERT returns from the test at once and
    // would leave the recorder installed for later tests.
    QAccessible::installUpdateHandler(previous);
    shownNotices = nullptr;
    ASSERT_EQ(shown.size(), std::size_t(said.size()));
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // The words are asked for after the sayings are done, so one text shared by the notices
        // would give the same answer for each and fail here.
        QAccessibleInterface *notice = QAccessible::queryAccessibleInterface(shown[i]);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->role(), QAccessible::Notification);
        EXPECT_EQ(notice->text(QAccessible::Name), said[qsizetype(i)]) << i;
    }
    // The empty saying showed nothing, yet it counts as the latest: lastText is expected to be
    // empty, not the fourth text.
    EXPECT_EQ(ScreenReaderNotice::lastText(), QString());
}

TEST(ContextMenuKeys, ShiftF10AndTheMenuKeyOpenTheFocusedRowsMenuWithItsFirstRowFocused)
{
    using vesko::controls::ContextMenuKeys;
    struct Case {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool opens;
    };
    // Judges the key alone, before there is a scene. A keypad modifier on the menu key is ignored,
    // while Control added to Shift+F10, or Shift on the menu key, makes it a different shortcut.
    for (const Case &c : {Case{Qt::Key_F10, Qt::ShiftModifier, true}, Case{Qt::Key_Menu, Qt::NoModifier, true},
                          Case{Qt::Key_Menu, Qt::KeypadModifier, true}, Case{Qt::Key_F10, Qt::NoModifier, false},
                          Case{Qt::Key_F10, Qt::ShiftModifier | Qt::ControlModifier, false}, Case{Qt::Key_Menu, Qt::ShiftModifier, false},
                          Case{Qt::Key_F9, Qt::ShiftModifier, false}}) {
        const QKeyEvent key(QEvent::KeyPress, c.key, c.modifiers);
        EXPECT_EQ(ContextMenuKeys::opensContextMenu(key), c.opens) << c.key << " " << c.modifiers.toInt();
    }

    vesko::controls::readControlStates();
    QAccessible::setActive(true);
    QQmlEngine engine;
    vesko::controls::registerQmlModule(engine);
    std::string error;
    // row offers openContextMenu and holds the inside button, while outside has no such item above
    // it. The divider lies between the two menu entries, so moving down has something to pass
    // over.
    const std::unique_ptr<QObject> root = loadScene(engine, R"(
import QtQuick
import Vesko.Controls
Window {
    width: 400; height: 400
    visible: true
    property alias menu: menu
    property alias inside: inside
    property alias outside: outside
    Rectangle {
        id: row
        width: 300; height: 40
        function openContextMenu() { menu.openAt(row) }
        ActionButton { id: inside; text: "Внутри"; focus: true }
    }
    ActionButton { id: outside; y: 100; text: "Снаружи" }
    PopoverMenu {
        id: menu
        accessibleTitle: "Действия"
        PopoverMenuItem { text: "Копировать" }
        MenuDivider {}
        PopoverMenuItem { text: "Удалить" }
    }
}
)", error);
    ASSERT_TRUE(root) << error;
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    vesko::controls::pruneHiddenAccessibles(window);
    ASSERT_TRUE(settle([&] { return window->isExposed(); }));
    QObject *menu = root->property("menu").value<QObject *>();
    auto *inside = root->property("inside").value<QQuickItem *>();
    auto *outside = root->property("outside").value<QQuickItem *>();
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers) {
        QKeyEvent down(QEvent::KeyPress, key, modifiers);
        // sendEvent delivers before it returns, and the window hands the key to the item with
        // active focus, so focus must be set first. The release follows so that a full key stroke
        // is seen.
        QCoreApplication::sendEvent(window, &down);
        QKeyEvent up(QEvent::KeyRelease, key, modifiers);
        QCoreApplication::sendEvent(window, &up);
    };
    const auto focusedName = [&] {
        QQuickItem *focus = window->activeFocusItem();
        // With no focused item, or one without an interface, the name comes out empty and the
        // comparison fails readably instead of crashing.
        QAccessibleInterface *accessible = focus ? QAccessible::queryAccessibleInterface(focus) : nullptr;
        return accessible ? accessible->text(QAccessible::Name) : QString();
    };

    // Twice: a menu opened again reads as the first time.
    for (const auto &[key, modifiers] : {std::pair{Qt::Key_F10, Qt::KeyboardModifiers(Qt::ShiftModifier)}, std::pair{Qt::Key_Menu, Qt::KeyboardModifiers()}}) {
        inside->forceActiveFocus();
        press(key, modifiers);
        ASSERT_TRUE(settle([&] { return menu->property("opened").toBool(); })) << "the key did not open the menu";
        // Opening must move focus to the first entry by itself; no arrow key has been sent yet.
        EXPECT_EQ(focusedName(), QStringLiteral("Копировать"));
        QAccessibleInterface *row = QAccessible::queryAccessibleInterface(window->activeFocusItem());
        ASSERT_TRUE(row && row->parent());
        EXPECT_EQ(row->parent()->text(QAccessible::Name), QStringLiteral("Действия"));
        // Position 0 makes the entry the first of the menu for a reader; anything else listed
        // before it would shift it.
        EXPECT_EQ(row->parent()->indexOfChild(row), 0);
        press(Qt::Key_Down, Qt::NoModifier);
        EXPECT_EQ(focusedName(), QStringLiteral("Удалить")) << "Down passes over the divider";
        press(Qt::Key_Escape, Qt::NoModifier);
        // Waits for the menu to be gone, so the next round's opened cannot be left over from this
        // one.
        ASSERT_TRUE(settle([&] { return !menu->property("visible").toBool(); }));
    }
    // Outside a row with a menu the key does nothing.
    outside->forceActiveFocus();
    press(Qt::Key_F10, Qt::ShiftModifier);
    // Lets queued work run once, so an opening that was merely posted gets a chance to show. There
    // is no condition to wait for when nothing should happen.
    QCoreApplication::processEvents();
    EXPECT_FALSE(menu->property("visible").toBool());
}
