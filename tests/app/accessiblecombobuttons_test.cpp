// A button that opens a list of choices, as a screen reader gets it: a combo box named by its
// row with its choice as the description, in the tree where its view put it, focused with the
// keyboard and pressed to open its list; a plain button stays a button.
#include "accessiblecombobuttons.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QDeadlineTimer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

bool settleCombo(const std::function<bool()> &done)
{
    for (QDeadlineTimer deadline(20000); !deadline.hasExpired();) {
        if (done())
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return done();
}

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
    vesko::app::readComboButtonsAsComboBoxes();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(kComboScene, QUrl());
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *window = qobject_cast<QQuickWindow *>(root.get());
    ASSERT_TRUE(window);
    // A screen reader that starts after the window was made: Qt then puts the button's own
    // role over the one the view set.
    QAccessible::setActive(true);
    ASSERT_TRUE(settleCombo([] { return QAccessible::isActive(); })) << "no accessibility bridge on this desktop";
    ASSERT_TRUE(settleCombo([&] { return window->isExposed(); }));

    auto *picker = window->findChild<QQuickItem *>(QStringLiteral("picker"));
    auto *plain = window->findChild<QQuickItem *>(QStringLiteral("plain"));
    ASSERT_TRUE(picker && plain);
    QAccessibleInterface *combo = QAccessible::queryAccessibleInterface(picker);
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->role(), QAccessible::ComboBox);
    EXPECT_EQ(combo->text(QAccessible::Name), QStringLiteral("Язык диктовки"));
    EXPECT_EQ(combo->text(QAccessible::Description), QStringLiteral("Русский"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(plain)->role(), QAccessible::Button);

    // It sits in the tree where its view put it: its parent lists it.
    QAccessibleInterface *parent = combo->parent();
    ASSERT_TRUE(parent);
    EXPECT_EQ(parent->text(QAccessible::Name), QStringLiteral("Строки"));
    EXPECT_GE(parent->indexOfChild(combo), 0);
    EXPECT_FALSE(combo->rect().isEmpty());

    // The value follows the choice; the keyboard focus and a screen reader's press reach it.
    picker->setProperty("choice", QStringLiteral("English"));
    EXPECT_EQ(combo->text(QAccessible::Description), QStringLiteral("English"));
    picker->forceActiveFocus();
    EXPECT_TRUE(combo->state().focused);
    QAccessibleActionInterface *actions = combo->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picker->property("opened").toInt(), 1);
    picker->setEnabled(false);
    EXPECT_TRUE(combo->state().disabled);
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(picker->property("opened").toInt(), 1) << "a disabled picker opened";
}
