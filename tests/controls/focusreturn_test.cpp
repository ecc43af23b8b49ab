// A popup that opens gives the focus to its first control; one that closes gives the keyboard
// focus back to the control that had it. Qt Quick alone
// leaves it on the window's content item: no focus ring, a screen reader names nothing (or a
// hidden control) and the next Tab starts over at the top.
#include "focusreturn.h"

#include "coroutinetest.h"

#include <QCoreApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <memory>

using namespace vesko;

namespace {

TEST(FocusReturnTest, AClosedPopupOrSheetGivesTheFocusBackToItsOpener)
{
    controls::returnFocusAfterPopups();
    QQmlEngine engine;
    QQmlComponent component(&engine);
    component.setData(R"(import QtQuick
import QtQuick.Controls
Window {
    width: 400; height: 300; visible: true
    property alias opener: opener
    property alias other: other
    property alias popup: popup
    property alias inside: inside
    Column {
        Button { id: other; text: "Другая"; focusPolicy: Qt.StrongFocus }
        Button { id: opener; text: "Открыть"; focusPolicy: Qt.StrongFocus }
    }
    Popup { id: popup; modal: true; focus: true; closePolicy: Popup.CloseOnEscape; TextField { id: inside } }
})",
                      QUrl(QStringLiteral("qrc:/focusreturn-test.qml")));
    std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.create()));
    ASSERT_TRUE(window) << component.errorString().toStdString();
    window->requestActivate();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return window->isActive(); }));
    auto *opener = window->property("opener").value<QQuickItem *>();
    auto *inside = window->property("inside").value<QQuickItem *>();
    QObject *popup = window->property("popup").value<QObject *>();
    ASSERT_TRUE(opener && inside && popup);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        opener->forceActiveFocus(Qt::TabFocusReason);
        QMetaObject::invokeMethod(popup, "open");
        ASSERT_TRUE(vesko::test::spinUntil([&] { return popup->property("opened").toBool(); }));
        // Opened with the focus on itself, it hands it to its first control.
        EXPECT_TRUE(vesko::test::spinUntil([&] { return inside->hasActiveFocus(); })) << "the popup kept the focus to itself";
        inside->forceActiveFocus(Qt::TabFocusReason);
        ASSERT_TRUE(vesko::test::spinUntil([&] { return inside->hasActiveFocus(); }));
        QMetaObject::invokeMethod(popup, "close");
        ASSERT_TRUE(vesko::test::spinUntil([&] { return !popup->property("visible").toBool(); }));
        EXPECT_TRUE(vesko::test::spinUntil([&] { return opener->hasActiveFocus(); }))
            << "the focus went to " << (window->activeFocusItem() ? window->activeFocusItem()->metaObject()->className() : "nothing");
    }

    // A control the user moved to while the popup was open is not taken back from.
    QMetaObject::invokeMethod(popup, "open");
    ASSERT_TRUE(vesko::test::spinUntil([&] { return popup->property("opened").toBool(); }));
    QMetaObject::invokeMethod(popup, "close");
    auto *other = window->property("other").value<QQuickItem *>();
    other->forceActiveFocus(Qt::TabFocusReason);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !popup->property("visible").toBool(); }));
    // The hand-back happens as the focus moves, never later.
    QCoreApplication::processEvents();
    EXPECT_TRUE(other->hasActiveFocus());
}

} // namespace
