/*
 * Sorts a copy of the child list by position, then restacks the real children one after another to
 * match it.
 */
#include "readingorder.h"

#include <QQuickItem>

#include <algorithm>

namespace vesko::controls {

void ReadingOrder::arrange(QQuickItem *parent) const
{
    if (!parent)
        return;
    QList<QQuickItem *> children = parent->childItems();
    // Stable: children at the same position keep their order.
    std::stable_sort(children.begin(), children.end(), [](const QQuickItem *a, const QQuickItem *b) {
        return a->y() != b->y() ? a->y() < b->y() : a->x() < b->x();
    });
    for (qsizetype i = 1; i < children.size(); ++i)
        children[i]->stackAfter(children[i - 1]);
}

} // namespace vesko::controls

#include "moc_readingorder.cpp"
