#pragma once
// What a person could not read or reach in a window, found from its items: a text cut short
// ("Правый…"), a control (a Tab stop) that lies outside the window where nothing scrolls it
// in, or that a clipping card above it cuts off. Use on a settled view (layoutSettled()).

#include "coroutinetest.h"

#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>

#include <chrono>
#include <cmath>

namespace vesko::app::test {

/// Texts shown cut short (or squeezed to no width) under `item`, each with its object name. A
/// snippet's preview shows the first three lines of the person's own text by design.
inline void collectCutTexts(QQuickItem *item, QStringList &cut)
{
    if (!item->isVisible() || item->opacity() == 0)
        return;
    if (item->inherits("QQuickText") && item->objectName() != QStringLiteral("snippetPreview")) {
        const QString text = item->property("text").toString();
        // Squeezed to nothing, a text is cut as surely as one that ends in "…".
        const bool squeezed = !text.trimmed().isEmpty() && item->implicitWidth() >= 1 && item->width() < 1;
        if (item->property("truncated").toBool() || squeezed)
            cut << item->objectName() + QStringLiteral(": ") + text;
    }
    for (QQuickItem *child : item->childItems())
        collectCutTexts(child, cut);
}

inline QStringList cutTexts(QQuickWindow &window)
{
    QStringList cut;
    collectCutTexts(window.contentItem(), cut);
    return cut;
}

namespace layout {

inline QString describe(const QQuickItem *item)
{
    const QString name = item->property("text").toString();
    QString label = QString::fromLatin1(item->metaObject()->className()).section(u'_', 0, 0);
    if (!item->objectName().isEmpty())
        label += u' ' + item->objectName();
    if (!name.isEmpty())
        label += QStringLiteral(" «") + name + QStringLiteral("»");
    return label;
}

inline QString rectText(const QRectF &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(std::lround(r.x())).arg(std::lround(r.y())).arg(std::lround(r.width())).arg(std::lround(r.height()));
}

/// `inner` lies within `outer`, give or take a pixel of rounding.
inline bool within(const QRectF &inner, const QRectF &outer)
{
    return inner.left() >= outer.left() - 1 && inner.top() >= outer.top() - 1 && inner.right() <= outer.right() + 1
        && inner.bottom() <= outer.bottom() + 1;
}

/// Where `item` can be brought into view: within the content of the nearest flickable above
/// it (what scrolling reaches), else within the window; clipping items on the way cut it.
inline void checkReach(const QQuickItem *item, const QRectF &rect, const QQuickItem *from, QQuickWindow &window, QStringList &faults)
{
    for (const QQuickItem *above = from; above; above = above->parentItem()) {
        if (above->inherits("QQuickFlickable")) {
            const auto *content = above->property("contentItem").value<QQuickItem *>();
            if (!content)
                break;
            const QRectF inContent = content->mapRectFromScene(rect);
            const QRectF reachable(above->property("originX").toReal(), above->property("originY").toReal(),
                                   std::max(above->property("contentWidth").toReal(), above->width()),
                                   std::max(above->property("contentHeight").toReal(), above->height()));
            if (!within(inContent, reachable))
                faults << describe(item) + QStringLiteral(" at ") + rectText(inContent) + QStringLiteral(" is beyond what ")
                              + describe(above) + QStringLiteral(" scrolls to (") + rectText(reachable) + u')';
            // The flickable itself must be reachable in turn.
            checkReach(item, above->mapRectToScene(QRectF(0, 0, above->width(), above->height())), above->parentItem(), window, faults);
            return;
        }
        if (above->clip() && above != window.contentItem()) {
            const QRectF shown = above->mapRectToScene(QRectF(0, 0, above->width(), above->height()));
            if (!within(rect, shown)) {
                faults << describe(item) + QStringLiteral(" at ") + rectText(rect) + QStringLiteral(" is cut off by ") + describe(above)
                              + QStringLiteral(" at ") + rectText(shown);
                return;
            }
        }
    }
    const QRectF windowRect(0, 0, window.width(), window.height());
    if (!within(rect, windowRect))
        faults << describe(item) + QStringLiteral(" at ") + rectText(rect) + QStringLiteral(" lies outside the window ") + rectText(windowRect);
}

inline void collectUnreachable(QQuickItem *item, QQuickWindow &window, QStringList &faults)
{
    if (!item->isVisible() || qFuzzyIsNull(item->opacity()))
        return;
    if (item->activeFocusOnTab() && item->width() > 0 && item->height() > 0)
        checkReach(item, item->mapRectToScene(QRectF(0, 0, item->width(), item->height())), item->parentItem(), window, faults);
    for (QQuickItem *child : item->childItems())
        collectUnreachable(child, window, faults);
}

/// The geometry of what the checks look at, to tell when a view has stopped moving.
inline void signature(const QQuickItem *item, QList<qreal> &out)
{
    if (!item->isVisible())
        return;
    if (item->activeFocusOnTab() || item->inherits("QQuickText")) {
        const QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        out << r.x() << r.y() << r.width() << r.height() << item->opacity();
    }
    for (const QQuickItem *child : item->childItems())
        signature(child, out);
}

} // namespace layout

/// Every control of `window` a person cannot bring into view.
inline QStringList unreachableControls(QQuickWindow &window)
{
    QStringList faults;
    layout::collectUnreachable(window.contentItem(), window, faults);
    return faults;
}

/// Waits until the texts and controls of `window` stand still: the same places three reads in
/// a row, 100 ms apart (a page fading or sliding in moves them; artwork that plays for ever
/// does not). False if they never stop before `watchdog`.
inline bool layoutSettled(QQuickWindow &window, std::chrono::milliseconds watchdog = std::chrono::seconds(20))
{
    QList<qreal> last;
    int same = 0;
    QElapsedTimer sinceRead;
    return vesko::test::spinUntil(
        [&] {
            if (sinceRead.isValid() && sinceRead.elapsed() < 100)
                return false;
            sinceRead.start();
            QList<qreal> now;
            layout::signature(window.contentItem(), now);
            same = now == last ? same + 1 : 0;
            last = now;
            return same >= 2;
        },
        watchdog);
}

} // namespace vesko::app::test
