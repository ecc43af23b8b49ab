#pragma once
// The main window's states that its tests look at or photograph, to wait for instead of a
// fixed pause: on a loaded machine an animation outlasts any pause. Use with spinUntil().

#include "quicksettle.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQuickTest/quicktest.h>

namespace vesko::app::test {

/// Whether a section switch is over: the page left has faded out and is gone, and the new one
/// stands in place. A page left behind is deleted later, which nested event processing never
/// does, so it is deleted here; alive, it is the first item of its name that a search meets,
/// and it keeps its focus handlers.
inline bool sectionSettled(QQuickWindow &window)
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto *shown = window.property("workspace").value<QQuickItem *>();
    if (!shown || !shown->parentItem())
        return true;
    return shown->parentItem()->childItems().size() == 1 && qFuzzyCompare(shown->opacity(), 1.0) && qFuzzyIsNull(shown->y());
}

/// Whether the sidebar's width has reached the width of its state (it slides between the two).
inline bool sidebarSettled(QQuickWindow &window)
{
    auto *model = window.property("windowModel").value<QObject *>();
    auto *sidebar = window.findChild<QQuickItem *>(QStringLiteral("sidebar"));
    return model && sidebar && qFuzzyCompare(sidebar->width(), model->property("sidebarWidth").toReal());
}

/// Whether the window shows a settled view: the section switch over, the sidebar at its width,
/// no popup moving and the items polished.
inline bool windowSettled(QQuickWindow &window)
{
    return sectionSettled(window) && sidebarSettled(window) && vesko::test::popupsSettled(window) && !QQuickTest::qIsPolishScheduled(&window);
}

/// Asks the window for a frame and waits until it has been drawn and swapped: what the window
/// shows once that returns true is on the screen.
inline bool nextFrameDrawn(QQuickWindow &window, std::chrono::milliseconds timeout)
{
    bool drawn = false;
    const auto c = QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { drawn = true; });
    window.update();
    const bool swapped = vesko::test::spinUntil([&] { return drawn; }, timeout);
    QObject::disconnect(c);
    return swapped;
}

} // namespace vesko::app::test
