// The kit's views driven as a user would: keys and clicks on an offscreen window.
#include "gallery.h"
#include "qmlscene.h"
#include "coroutinetest.h"
#include "quicksettle.h"

#include <controls/controlsmodule.h>
#include <controls/theme.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace vesko::controls;

namespace {

// One QML snippet in a shown window, over the kit's module.
class Scene : public vesko::test::QmlScene {
public:
    explicit Scene(const QByteArray &qml)
        : QmlScene("import QtQuick\nimport QtQuick.Controls\nimport Vesko.Controls\n", [](QQmlEngine &e) { registerQmlModule(e); },
                   qml, {800, 600})
    {
    }
};

/// Waits until the scene is polished and no sheet or menu is still opening or closing.
void settleScene()
{
    EXPECT_TRUE(vesko::test::settleWindows()) << "the scene never settled";
}

const QByteArray kSheetScene = R"(
Item {
    id: scene
    width: 800; height: 600
    property int confirmations: 0
    property bool visibleWhenConfirmed: true
    property alias sheet: sheet
    ConfirmationSheet {
        id: sheet
        objectName: "sheet"
        title: "Удалить шаблон?"
        actionTitle: "Удалить"
        destructive: true
        onConfirmed: { scene.confirmations++; scene.visibleWhenConfirmed = sheet.visible }
    }
}
)";

TEST(ConfirmationSheetTest, EscapeCancelsReturnNeverConfirmsTheActionRunsOnceAfterTheDismissal)
{
    Scene scene(kSheetScene);
    QObject *root = scene.root();
    ASSERT_TRUE(root);
    QObject *sheet = root->property("sheet").value<QObject *>();
    ASSERT_TRUE(sheet);

    QMetaObject::invokeMethod(sheet, "open");
    settleScene();
    ASSERT_TRUE(sheet->property("visible").toBool());
    scene.key(Qt::Key_Return);
    scene.key(Qt::Key_Enter);
    settleScene();
    EXPECT_TRUE(sheet->property("visible").toBool()) << "Return closed the sheet";
    EXPECT_EQ(root->property("confirmations").toInt(), 0);
    scene.key(Qt::Key_Escape);
    settleScene();
    EXPECT_FALSE(sheet->property("visible").toBool()) << "Escape is Отмена";
    EXPECT_EQ(root->property("confirmations").toInt(), 0);

    // "Отмена" only closes.
    QMetaObject::invokeMethod(sheet, "open");
    settleScene();
    scene.click(QStringLiteral("cancel"));
    settleScene();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(root->property("confirmations").toInt(), 0);

    // The action: closed first, then run, once however often it is clicked.
    QMetaObject::invokeMethod(sheet, "open");
    settleScene();
    QQuickItem *confirm = scene.find(QStringLiteral("confirm"));
    ASSERT_TRUE(confirm);
    const QPoint p = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, p);
    QMetaObject::invokeMethod(sheet, "confirm");
    settleScene();
    EXPECT_EQ(root->property("confirmations").toInt(), 1);
    EXPECT_FALSE(root->property("visibleWhenConfirmed").toBool()) << "the action ran before the dismissal";

    // Presented again, it starts afresh.
    QMetaObject::invokeMethod(sheet, "open");
    settleScene();
    scene.click(QStringLiteral("confirm"));
    settleScene();
    EXPECT_EQ(root->property("confirmations").toInt(), 2);
}

// A button named for screen readers takes their press as one click, a checkable one toggles,
// and a disabled one ignores it.
TEST(KitButtonsTest, AScreenReadersPressClicksOnce)
{
    for (const char *type : {"IconButton", "ActionButton", "SymbolButton", "ToolbarIconButton", "PillButton", "PopoverRow"}) {
        Scene scene(QByteArray(R"(
Item {
    width: 400; height: 300
    property int clicks: 0
    property alias button: button
    )") + type + R"( {
        id: button
        text: "Готово"
        symbol: "plus"
        Accessible.name: "Готово"
        onClicked: parent.clicks++
    }
}
)");
        QObject *root = scene.root();
        ASSERT_TRUE(root) << type;
        auto *button = root->property("button").value<QQuickItem *>();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(accessible && accessible->actionInterface()) << type;
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(root->property("clicks").toInt(), 1) << type;
        button->setProperty("checkable", true);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_TRUE(button->property("checked").toBool()) << type;
        EXPECT_EQ(root->property("clicks").toInt(), 2) << type;
        button->setEnabled(false);
        accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        EXPECT_EQ(root->property("clicks").toInt(), 2) << type;
    }
}

// Return and the keypad's Enter press a focused kit button as Space does, once per key, with
// the button held down while the key is; with Ctrl held they are left to shortcuts.
TEST(KitButtonsTest, ReturnAndEnterPressTheFocusedButtonAsSpaceDoes)
{
    for (const char *type : {"IconButton", "ActionButton", "SymbolButton", "ToolbarIconButton", "PillButton", "PopoverRow"}) {
        SCOPED_TRACE(type);
        Scene scene(QByteArray(R"(
Item {
    width: 400; height: 300
    property int clicks: 0
    property int returnsPassed: 0
    property alias button: button
    Keys.onReturnPressed: returnsPassed++
    )") + type + R"( {
        id: button
        text: "Готово"
        symbol: "plus"
        onClicked: parent.clicks++
    }
}
)");
        QObject *root = scene.root();
        ASSERT_TRUE(root);
        auto *button = root->property("button").value<QQuickItem *>();
        button->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(button->hasActiveFocus());
        QTest::keyPress(&scene.window(), Qt::Key_Return);
        EXPECT_TRUE(button->property("down").toBool()) << "held while the key is";
        EXPECT_EQ(root->property("clicks").toInt(), 0) << "a press clicks on release, as Space";
        QTest::keyRelease(&scene.window(), Qt::Key_Return);
        EXPECT_EQ(root->property("clicks").toInt(), 1);
        QTest::keyClick(&scene.window(), Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(root->property("clicks").toInt(), 2);
        QTest::keyClick(&scene.window(), Qt::Key_Space);
        EXPECT_EQ(root->property("clicks").toInt(), 3);
        QTest::keyClick(&scene.window(), Qt::Key_Return, Qt::ControlModifier);
        EXPECT_EQ(root->property("clicks").toInt(), 3) << "Ctrl+Return is a shortcut's";
        EXPECT_EQ(root->property("returnsPassed").toInt(), 1) << "and only it goes on to the button's parent";
        button->setProperty("checkable", true);
        QTest::keyClick(&scene.window(), Qt::Key_Return);
        EXPECT_TRUE(button->property("checked").toBool()) << "a checkable button toggles";
    }
}

// A Return that a field takes (it submits and moves the focus to a button) does not click the
// button on its release.
TEST(KitButtonsTest, AFieldsReturnDoesNotPressTheButtonItFocuses)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property int accepted: 0
    property int clicks: 0
    property alias field: field
    InputField { id: field; width: 200; onAccepted: { parent.accepted++; done.forceActiveFocus() } }
    ActionButton { id: done; y: 60; text: "Готово"; onClicked: parent.clicks++ }
}
)");
    QObject *root = scene.root();
    auto *field = root->property("field").value<QQuickItem *>();
    field->forceActiveFocus();
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("accepted").toInt(), 1);
    EXPECT_EQ(root->property("clicks").toInt(), 0);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_EQ(root->property("clicks").toInt(), 1) << "the next Return presses the focused button";
}

// Whether the keyboard or the pointer moved last, for views whose focus is not a button's.
TEST(FocusCueTest, TheKeyboardSetsItThePointerClearsItAModifierAloneLeavesIt)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    readonly property bool fromKeyboard: FocusCue.fromKeyboard
    ActionButton { objectName: "button"; text: "Готово" }
}
)");
    QObject *root = scene.root();
    scene.click(QStringLiteral("button"));
    EXPECT_FALSE(root->property("fromKeyboard").toBool());
    QTest::keyClick(&scene.window(), Qt::Key_Tab);
    EXPECT_TRUE(root->property("fromKeyboard").toBool());
    scene.click(QStringLiteral("button"));
    EXPECT_FALSE(root->property("fromKeyboard").toBool());
    QTest::keyClick(&scene.window(), Qt::Key_Control);
    EXPECT_FALSE(root->property("fromKeyboard").toBool()) << "a modifier alone moves no focus";
}

// A control that takes the focus below or above the visible part of a page scrolls it into
// view, whole; focus outside the page leaves it where it is.
TEST(FocusRevealTest, TheFocusedControlScrollsIntoViewWhole)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property alias page: page
    property alias low: low
    property alias high: high
    property alias outside: outside
    ActionButton { id: outside; x: 300; text: "Снаружи" }
    Flickable {
        id: page
        y: 40; width: 280; height: 200
        contentHeight: column.height
        FocusReveal { flickable: page }
        Column {
            id: column
            spacing: 40
            ActionButton { id: high; text: "Сверху" }
            Repeater { model: 8; ActionButton { text: "Кнопка " + index } }
            ActionButton { id: low; text: "Снизу" }
        }
    }
}
)");
    QObject *root = scene.root();
    auto *page = root->property("page").value<QQuickItem *>();
    auto *low = root->property("low").value<QQuickItem *>();
    auto *high = root->property("high").value<QQuickItem *>();
    auto *outside = root->property("outside").value<QQuickItem *>();
    EXPECT_EQ(page->property("contentY").toReal(), 0);
    low->forceActiveFocus(Qt::TabFocusReason);
    settleScene();
    const qreal contentY = page->property("contentY").toReal();
    const qreal lowTop = low->mapToItem(page, QPointF(0, 0)).y();
    EXPECT_GT(contentY, 0);
    EXPECT_GE(lowTop, 0);
    EXPECT_LE(lowTop + low->height(), page->height()) << "the whole control shows";
    outside->forceActiveFocus(Qt::TabFocusReason);
    settleScene();
    EXPECT_EQ(page->property("contentY").toReal(), contentY) << "focus outside the page leaves it";
    high->forceActiveFocus(Qt::BacktabFocusReason);
    settleScene();
    EXPECT_EQ(page->property("contentY").toReal(), 0) << "the top control brings the page back up";
}

// Children made bottom first are read top to bottom once arranged, by a screen reader too.
TEST(ReadingOrderTest, ChildrenAreReadTopToBottomThenLeftToRight)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property alias box: box
    Item {
        id: box
        anchors.fill: parent
        Text { y: 200; text: "третья" }
        Text { y: 100; x: 200; text: "вторая справа" }
        Text { y: 100; text: "вторая" }
        Text { y: 0; text: "первая" }
    }
    Component.onCompleted: ReadingOrder.arrange(box)
}
)");
    auto *box = scene.root()->property("box").value<QQuickItem *>();
    QStringList order;
    for (QQuickItem *child : box->childItems())
        order << child->property("text").toString();
    // The order a screen reader reads them in (the keyboard e2e reads it over AT-SPI).
    EXPECT_EQ(order, (QStringList{QStringLiteral("первая"), QStringLiteral("вторая"), QStringLiteral("вторая справа"), QStringLiteral("третья")}));
}

// The switch shows its owner's value: a flip by click, Space or Return only asks the owner.
TEST(ToggleSwitchTest, ShowsTheOwnersValueAndFlipsOnlyThroughIt)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property bool value: false
    property bool refuses: true
    property var asked: []
    property alias toggle: toggle
    property alias onAtStart: onAtStart
    ToggleSwitch { id: onAtStart; y: 40; isOn: true; Accessible.name: "Звук начала" }
    ToggleSwitch {
        id: toggle
        isOn: parent.value
        Accessible.name: "Звук вставки"
        onFlipped: (wanted) => { parent.asked = parent.asked.concat([wanted]); if (!parent.refuses) parent.value = wanted }
    }
}
)");
    QObject *root = scene.root();
    auto *toggle = root->property("toggle").value<QQuickItem *>();
    EXPECT_EQ(toggle->width(), 32);
    EXPECT_EQ(toggle->height(), 18);
    scene.click(toggle);
    EXPECT_FALSE(toggle->property("checked").toBool()) << "a refused flip leaves it as the owner says";
    root->setProperty("refuses", false);
    toggle->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    EXPECT_TRUE(toggle->property("checked").toBool());
    QTest::keyClick(&scene.window(), Qt::Key_Space);
    EXPECT_FALSE(toggle->property("checked").toBool());
    root->setProperty("value", true);
    EXPECT_TRUE(toggle->property("checked").toBool()) << "it follows the owner after a flip";
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(toggle);
    ASSERT_TRUE(accessible);
    QAccessibleInterface *startsOn = QAccessible::queryAccessibleInterface(root->property("onAtStart").value<QQuickItem *>());
    ASSERT_TRUE(startsOn);
    EXPECT_TRUE(startsOn->state().checked) << "a switch made on is read as on";
    EXPECT_TRUE(accessible->state().checkable);
    EXPECT_TRUE(accessible->state().checked) << "a screen reader hears it on";
    root->setProperty("value", false);
    EXPECT_FALSE(accessible->state().checked);
    EXPECT_EQ(root->property("asked").toList(), (QVariantList{true, true, false}));
}

// A field's placeholder shows only while it is empty; its ring only while it has the focus,
// however the focus came.
TEST(InputFieldTest, ThePlaceholderWhileEmptyAndTheRingWhileFocused)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property alias field: field
    InputField { id: field; x: 20; y: 20; width: 200; placeholderText: "Имя" }
}
)");
    auto *field = scene.root()->property("field").value<QQuickItem *>();
    const auto placeholder = [&] {
        for (QQuickItem *child : field->childItems())
            if (child->property("text").toString() == QStringLiteral("Имя") && child->inherits("QQuickText"))
                return child;
        return static_cast<QQuickItem *>(nullptr);
    };
    ASSERT_TRUE(placeholder());
    EXPECT_TRUE(placeholder()->isVisible());
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(field);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Имя"));
    field->setProperty("text", QStringLiteral("Анна"));
    EXPECT_FALSE(placeholder()->isVisible());
    const QImage rest = scene.window().grabWindow();
    scene.click(field);
    ASSERT_TRUE(field->hasActiveFocus());
    settleScene();
    const QImage focused = scene.window().grabWindow();
    const QPointF ringAt = field->mapToScene({-2, std::floor(field->height() / 2)});
    const QColor green = Theme::instance().accentGreen();
    EXPECT_NE(rest.pixelColor(ringAt.toPoint()), green);
    EXPECT_EQ(focused.pixelColor(ringAt.toPoint()).name(), green.name()) << "a click's focus shows the ring too";
}

// A tooltip is made only once the pointer has rested on its control, shows the kit's box with
// the text under it, and goes as the pointer leaves; a press ends it at once.
TEST(HoverTipTest, ShowsAfterTheRestAndGoesWithThePointer)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property alias button: button
    property alias tip: tip
    property alias under: under
    ActionButton { id: under; x: 60; y: 170; width: 280; height: 60; property int clicks: 0; onClicked: clicks++ }
    SymbolButton { id: button; x: 150; y: 150; symbol: "xmark"; Accessible.name: "Закрыть"; HoverTip { id: tip; text: "Закрыть" } }
}
)");
    QObject *root = scene.root();
    auto *button = root->property("button").value<QQuickItem *>();
    QObject *tip = root->property("tip").value<QObject *>();
    EXPECT_FALSE(tip->property("showing").toBool());
    button->setProperty("hoverShown", true);
    EXPECT_FALSE(tip->property("showing").toBool()) << "not before the pointer rests";
    ASSERT_TRUE(vesko::test::spinUntil([&] { return tip->property("showing").toBool(); }));
    std::function<QQuickItem *(QQuickItem *)> findBox = [&](QQuickItem *i) -> QQuickItem * {
        if (i->objectName() == QStringLiteral("hoverTipBox"))
            return i;
        for (QQuickItem *c : i->childItems())
            if (QQuickItem *f = findBox(c))
                return f;
        return nullptr;
    };
    QQuickItem *box = findBox(scene.window().contentItem());
    ASSERT_TRUE(box);
    const QRectF boxAt = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
    const QRectF buttonAt = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
    EXPECT_GE(boxAt.top(), buttonAt.bottom()) << "below the control";
    EXPECT_NEAR(boxAt.center().x(), buttonAt.center().x(), 1);
    for (const bool dark : {false, true}) {
        Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // The box fades in; the shot shows it whole, in the new colours.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return box->opacity() == 1 && vesko::test::windowsSettled(); }))
            << "the tip never came in";
        vesko::controls::test::Gallery::save(scene.window().grabWindow().copy(buttonAt.adjusted(-120, -30, 120, 50).toAlignedRect()),
                      QStringLiteral("hovertip-") + (dark ? QStringLiteral("dark") : QStringLiteral("light")));
    }
    Theme::instance().setAppearance(QString());
    // A click where the box lies reaches what is under it.
    QQuickItem *under = root->property("under").value<QQuickItem *>();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, boxAt.center().toPoint());
    EXPECT_EQ(under->property("clicks").toInt(), 1) << "the box took the click";
    button->setProperty("hoverShown", false);
    EXPECT_FALSE(tip->property("showing").toBool());
    button->setProperty("hoverShown", true);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return tip->property("showing").toBool(); }));
    button->setProperty("down", true);
    EXPECT_FALSE(tip->property("showing").toBool()) << "a press ends it";
}

// A menu of the kit's rows: each named, the keyboard moves and chooses, Escape closes.
TEST(PopoverMenuTest, TheKeyboardMovesAndChoosesAndEachRowIsNamed)
{
    Scene scene(R"(
Item {
    width: 400; height: 300
    property string chosen
    property alias menu: menu
    PopoverMenu {
        id: menu
        PopoverMenuItem { objectName: "copy"; text: "Копировать"; symbol: "doc.on.doc"; onTriggered: chosen = "copy" }
        MenuDivider {}
        PopoverMenuItem { objectName: "delete"; text: "Удалить"; symbol: "trash"; destructive: true; onTriggered: chosen = "delete" }
    }
}
)");
    QObject *root = scene.root();
    QObject *menu = root->property("menu").value<QObject *>();
    QMetaObject::invokeMethod(menu, "open");
    settleScene();
    ASSERT_TRUE(menu->property("opened").toBool());
    for (const char *name : {"copy", "delete"}) {
        QQuickItem *row = scene.find(QString::fromLatin1(name));
        ASSERT_TRUE(row) << name;
        EXPECT_EQ(row->height(), 40);
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(row);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << name;
    }
    QTest::keyClick(&scene.window(), Qt::Key_Down);
    QTest::keyClick(&scene.window(), Qt::Key_Down);
    QTest::keyClick(&scene.window(), Qt::Key_Return);
    settleScene();
    EXPECT_EQ(root->property("chosen").toString(), QStringLiteral("delete")) << "the divider is passed over";
    EXPECT_FALSE(menu->property("visible").toBool());
    QMetaObject::invokeMethod(menu, "open");
    settleScene();
    QTest::keyClick(&scene.window(), Qt::Key_Escape);
    // It fades out before it is hidden.
    vesko::test::spinUntil([&] { return !menu->property("visible").toBool(); });
    EXPECT_FALSE(menu->property("visible").toBool());
}

TEST(SectionViewTest, ReplacesTheSectionAtOnceUnderReduceMotion)
{
    Theme::instance().setDesktopReduceMotion(true);
    Scene scene(R"(
Item {
    width: 400; height: 300
    property alias view: view
    property int key: 0
    SectionView {
        id: view
        anchors.fill: parent
        key: parent.key
        component: Component { Rectangle { objectName: "section"; color: "red"; property int made: 0 } }
    }
}
)");
    QObject *root = scene.root();
    ASSERT_TRUE(root);
    QQuickItem *first = root->property("view").value<QObject *>()->property("current").value<QQuickItem *>();
    ASSERT_TRUE(first);
    root->setProperty("key", 1);
    QQuickItem *second = root->property("view").value<QObject *>()->property("current").value<QQuickItem *>();
    ASSERT_TRUE(second);
    EXPECT_NE(first, second) << "a new key replaces the section";
    EXPECT_DOUBLE_EQ(second->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(second->y(), 0.0);
    Theme::instance().setDesktopReduceMotion(std::nullopt);

    // With motion the new section rises from 5 px below and fades in.
    root->setProperty("key", 2);
    QQuickItem *third = root->property("view").value<QObject *>()->property("current").value<QQuickItem *>();
    // The leaving section takes no input while it fades out; the new one does.
    EXPECT_FALSE(second->isEnabled());
    EXPECT_TRUE(third->isEnabled());
    EXPECT_LT(third->opacity(), 1.0);
    EXPECT_GT(third->y(), 0.0);
    vesko::test::spinUntil([&] { return third->opacity() == 1 && third->y() == 0; });
    EXPECT_DOUBLE_EQ(third->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(third->y(), 0.0);
}

// The view's first section is made once, with the properties the view gives it, and shows at
// once: there is nothing for it to replace.
TEST(SectionViewTest, TheFirstSectionIsMadeOnceWithItsPropertiesAndShowsAtOnce)
{
    Theme::instance().setDesktopReduceMotion(false);
    Scene scene(R"(
Item {
    id: scene
    width: 400; height: 300
    property alias view: view
    property int made: 0
    SectionView {
        id: view
        anchors.fill: parent
        key: component
        component: page
        initialProperties: (component) => ({ title: component === page ? "Заметки" : "" })
    }
    Component {
        id: page
        Item {
            required property string title
            Component.onCompleted: scene.made++
        }
    }
}
)");
    QObject *root = scene.root();
    ASSERT_TRUE(root);
    auto *current = root->property("view").value<QObject *>()->property("current").value<QQuickItem *>();
    ASSERT_TRUE(current);
    EXPECT_EQ(root->property("made").toInt(), 1);
    EXPECT_EQ(current->property("title").toString(), QStringLiteral("Заметки"));
    EXPECT_DOUBLE_EQ(current->opacity(), 1.0);
    EXPECT_DOUBLE_EQ(current->y(), 0.0);
    Scene::settle(300); // longer than a transition: no second section made or fading out by then
    EXPECT_EQ(root->property("made").toInt(), 1);
    EXPECT_EQ(root->property("view").value<QQuickItem *>()->childItems().size(), 1) << "no earlier copy is left fading out";
    Theme::instance().setDesktopReduceMotion(std::nullopt);
}

// A click on the new section while it is still fading in reaches it, and the leaving section
// under it takes none: the first press on a page just opened must not be lost.
TEST(SectionViewTest, TheNewSectionTakesAClickDuringTheTransition)
{
    Scene scene(R"(
Item {
    id: scene
    width: 400; height: 300
    property alias view: view
    property int key: 0
    property int newClicks: 0
    property int oldClicks: 0
    SectionView {
        id: view
        anchors.fill: parent
        key: parent.key
        component: Component {
            Item {
                id: page
                property int own: -1
                Component.onCompleted: own = scene.key
                MouseArea {
                    anchors.fill: parent
                    onClicked: if (page.own === scene.key) scene.newClicks++; else scene.oldClicks++
                }
            }
        }
    }
}
)");
    QObject *root = scene.root();
    ASSERT_TRUE(root);
    QObject *view = root->property("view").value<QObject *>();
    // The section on show stands alone: the one it replaced has faded out and gone (deleted
    // later, which nested event processing never does).
    const auto atRest = [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        auto *shown = view->property("current").value<QQuickItem *>();
        return shown && shown->opacity() == 1 && qobject_cast<QQuickItem *>(view)->childItems().size() == 1;
    };
    EXPECT_TRUE(vesko::test::spinUntil(atRest)) << "the first section never stood alone";
    for (int key : {1, 2}) {
        root->setProperty("key", key);
        QQuickItem *current = view->property("current").value<QQuickItem *>();
        ASSERT_TRUE(current);
        ASSERT_LT(current->opacity(), 1.0) << "the click is meant to land mid-transition";
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(200, 150));
        vesko::test::spinUntil([&] { return root->property("newClicks").toInt() == key; });
        EXPECT_TRUE(vesko::test::spinUntil(atRest)) << "the section of key " << key << " never stood alone";
        EXPECT_EQ(root->property("newClicks").toInt(), key) << "key " << key;
        EXPECT_EQ(root->property("oldClicks").toInt(), 0);
    }
}

} // namespace

// The symbol stands in the room the marker left, on the marker's line, in the text's colour;
// a sentence without the marker is shown as it is and has no symbol.
TEST(SymbolTextTest, TheSymbolTakesTheMarkersPlaceOnItsLine)
{
    struct Case {
        const char *name;
        QString sentence;
        QString before; // the text of the marker's line ahead of it
        int line;
        bool wraps; // width just over "После вставки ", so the rest goes to the next line
    };
    const QString em = QStringLiteral("\u2003");
    const std::vector<Case> cases = {
        {"first", QStringLiteral("✨ Стиль"), {}, 0, false},
        {"middle", QStringLiteral("Нажми ✨ в капсуле"), QStringLiteral("Нажми "), 0, false},
        {"last", QStringLiteral("Нажми ✨"), QStringLiteral("Нажми "), 0, false},
        {"wrapped", QStringLiteral("После вставки нажми ✨ в капсуле"), QStringLiteral("нажми "), 1, true},
        {"none", QStringLiteral("Без символа"), {}, -1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene(R"(
SymbolText { objectName: "label"; width: 400; font.pixelSize: 13; color: "#336699"; marker: "✨"; symbol: "sparkles" }
)");
        auto *label = scene.root();
        ASSERT_TRUE(label);
        label->setProperty("sentence", c.sentence);
        const QFontMetricsF metrics(label->property("font").value<QFont>());
        if (c.wraps)
            label->setWidth(metrics.horizontalAdvance(QStringLiteral("После вставки ")) + 4);
        settleScene();
        auto *symbol = label->findChild<QQuickItem *>(QStringLiteral("inlineSymbol"));
        ASSERT_TRUE(symbol);
        const QString shown = label->property("text").toString();
        EXPECT_FALSE(shown.contains(QStringLiteral("✨"))) << shown.toStdString();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->text(QAccessible::Name), c.sentence);
        if (c.line < 0) {
            EXPECT_EQ(shown, c.sentence);
            EXPECT_FALSE(symbol->isVisible());
            continue;
        }
        ASSERT_TRUE(symbol->isVisible());
        EXPECT_EQ(symbol->property("color").value<QColor>(), QColor(QStringLiteral("#336699")));
        EXPECT_EQ(label->property("lineCount").toInt() > 1, c.wraps);
        const qreal lineHeight = label->property("contentHeight").toReal() / label->property("lineCount").toInt();
        const qreal middle = symbol->y() + symbol->height() / 2;
        EXPECT_GT(middle, c.line * lineHeight);
        EXPECT_LT(middle, (c.line + 1) * lineHeight);
        EXPECT_GE(symbol->x(), metrics.horizontalAdvance(c.before) - 1);
        EXPECT_LE(symbol->x() + symbol->width(), metrics.horizontalAdvance(c.before + em) + 1);
        EXPECT_GT(symbol->width(), 8);
    }
}
