// The kit's views driven as a user would: keys and clicks on an offscreen window.
#include "gallery.h"
#include "qmlscene.h"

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
    Scene::settle();
    ASSERT_TRUE(sheet->property("visible").toBool());
    scene.key(Qt::Key_Return);
    scene.key(Qt::Key_Enter);
    Scene::settle();
    EXPECT_TRUE(sheet->property("visible").toBool()) << "Return closed the sheet";
    EXPECT_EQ(root->property("confirmations").toInt(), 0);
    scene.key(Qt::Key_Escape);
    Scene::settle();
    EXPECT_FALSE(sheet->property("visible").toBool()) << "Escape is Отмена";
    EXPECT_EQ(root->property("confirmations").toInt(), 0);

    // "Отмена" only closes.
    QMetaObject::invokeMethod(sheet, "open");
    Scene::settle();
    scene.click(QStringLiteral("cancel"));
    Scene::settle();
    EXPECT_FALSE(sheet->property("visible").toBool());
    EXPECT_EQ(root->property("confirmations").toInt(), 0);

    // The action: closed first, then run, once however often it is clicked.
    QMetaObject::invokeMethod(sheet, "open");
    Scene::settle();
    QQuickItem *confirm = scene.find(QStringLiteral("confirm"));
    ASSERT_TRUE(confirm);
    const QPoint p = confirm->mapToScene(QPointF(confirm->width() / 2, confirm->height() / 2)).toPoint();
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, p);
    QTest::mouseClick(&scene.window(), Qt::LeftButton, Qt::NoModifier, p);
    QMetaObject::invokeMethod(sheet, "confirm");
    Scene::settle();
    EXPECT_EQ(root->property("confirmations").toInt(), 1);
    EXPECT_FALSE(root->property("visibleWhenConfirmed").toBool()) << "the action ran before the dismissal";

    // Presented again, it starts afresh.
    QMetaObject::invokeMethod(sheet, "open");
    Scene::settle();
    scene.click(QStringLiteral("confirm"));
    Scene::settle();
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
    Scene::settle(30);
    EXPECT_LT(third->opacity(), 1.0);
    EXPECT_GT(third->y(), 0.0);
    Scene::settle(400);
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
    Scene::settle(300);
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
    Scene::settle(300);
    for (int key : {1, 2}) {
        root->setProperty("key", key);
        Scene::settle(20);
        QQuickItem *current = root->property("view").value<QObject *>()->property("current").value<QQuickItem *>();
        ASSERT_TRUE(current);
        ASSERT_LT(current->opacity(), 1.0) << "the click is meant to land mid-transition";
        QTest::mouseClick(&scene.window(), Qt::LeftButton, {}, QPoint(200, 150));
        Scene::settle(300);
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
        Scene::settle();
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
