#pragma once
// Waits for Quick windows to settle instead of fixed pauses: on a loaded machine a popup's
// transition or the next polish outlasts any pause.

#include "coroutinetest.h"

#include <QCursor>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QtQuickTest/quicktest.h>

#include <chrono>

namespace vesko::test {

/// Whether every popup of `window` is either fully open or closed: none is still coming in
/// or going out.
inline bool popupsSettled(QQuickWindow &window)
{
    for (QObject *o : window.findChildren<QObject *>())
        if (o->inherits("QQuickPopup") && o->property("visible").toBool() && !o->property("opened").toBool())
            return false;
    return true;
}

/// Whether every shown Quick window is polished and has no popup on the move. (A view's
/// transitions are not asked: Qt leaves a stopped one marked running.)
inline bool windowsSettled()
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isExposed())
            if (QQuickTest::qIsPolishScheduled(quick) || !popupsSettled(*quick))
                return false;
    return true;
}

/// Lets the events already posted run, then waits until windowsSettled(); false if that never
/// comes before `watchdog`.
inline bool settleWindows(std::chrono::milliseconds watchdog = std::chrono::seconds(10))
{
    QCoreApplication::processEvents();
    return spinUntil(windowsSettled, watchdog);
}

/// Resizes `window` and waits until the window system has given it the size and its items
/// have it: the resize itself reaches the window later. False if that never comes.
inline bool resizeWindow(QQuickWindow &window, QSize size, std::chrono::milliseconds watchdog = std::chrono::seconds(10))
{
    window.resize(size);
    return spinUntil([&] { return window.size() == size && window.contentItem()->size() == QSizeF(size); }, watchdog);
}

/// Moves the desktop's pointer off `window`: where the window is placed is the window
/// manager's choice, and a pointer resting over a row shows that row's hover state in shots
/// that are not about it. Tests that point do so with synthetic events.
inline void parkPointerBeside(QWindow &window)
{
    const QRect frame = window.frameGeometry();
    const QRect screen = window.screen()->geometry();
    const QPoint beside = frame.right() + 20 < screen.right()     ? QPoint(frame.right() + 20, frame.top())
                          : frame.left() - 20 > screen.left()     ? QPoint(frame.left() - 20, frame.top())
                          : frame.bottom() + 20 < screen.bottom() ? QPoint(frame.left(), frame.bottom() + 20)
                                                                  : QPoint(frame.left(), frame.top() - 20);
    QCursor::setPos(window.screen(), beside);
}

} // namespace vesko::test
