#pragma once
// The conversation views' moving parts, to wait for at rest instead of a fixed pause: on a
// loaded machine a cross-fade or an entrance outlasts any pause.

#include "quicksettle.h"

#include <QQuickItem>
#include <QQuickWindow>

namespace vesko::test {

/// Whether the conversation views under `item` are at rest: the record's state panes
/// cross-faded, a fresh summary's rows come in, every strike drawn through or gone, every check
/// mark done or open, a title morphed, a fresh text typed out and the undo toast in or gone.
/// (Loops such as a shimmer or a pulsing skeleton never end and are not asked.)
inline bool conversationViewsAtRest(QQuickItem *item)
{
    if (!item->isVisible())
        return true;
    const auto between = [](qreal value, qreal low, qreal high) { return value != low && value != high; };
    const qreal opacity = item->opacity();
    const QString name = item->objectName();
    if (QByteArray(item->metaObject()->className()).contains("StatePane") && between(opacity, 0, 1))
        return false;
    if (item->property("firstOfBlock").isValid() && opacity != 1) // a summary row coming in
        return false;
    if (name == QLatin1String("strikeMask") && between(item->property("reveal").toReal(), 0.0001, 1))
        return false;
    if (name == QLatin1String("disc") && (between(item->scale(), 0.3, 1) || between(opacity, 0, 1)))
        return false;
    if (name == QLatin1String("conversationUndoToast") && (between(opacity, 0, 1) || (opacity == 1 && item->y() != 0)))
        return false;
    if (item->property("morphing").toBool())
        return false;
    if (item->property("fullText").isValid() && item->property("active").toBool() && item->property("text") != item->property("fullText"))
        return false;
    for (QQuickItem *child : item->childItems())
        if (!conversationViewsAtRest(child))
            return false;
    return true;
}

/// Lets the events already posted run, then waits until the windows are polished, no popup is
/// on the move and the conversation views of `window` are at rest; false if that never comes.
inline bool settleConversationViews(QQuickWindow &window, std::chrono::milliseconds watchdog = std::chrono::seconds(10))
{
    QCoreApplication::processEvents();
    return spinUntil([&] { return windowsSettled() && conversationViewsAtRest(window.contentItem()); }, watchdog);
}

} // namespace vesko::test
