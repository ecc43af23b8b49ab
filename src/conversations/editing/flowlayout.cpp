/*
 * A Qt Quick item that places its visible children in wrapping lines. Changes to spacing, width,
 * the child list or a child's implicit size or visibility only call polish, so several changes in
 * one frame share one pass. updatePolish then measures, asks editing::flowLayout for positions and
 * applies them.
 */
#include "flowlayout.h"

#include "dialoguetexts.h"

namespace vesko {

FlowLayout::FlowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void FlowLayout::setSpacing(double spacing)
{
    if (m_spacing == spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    polish();
}

void FlowLayout::relayout() { updatePolish(); }

void FlowLayout::watch(QQuickItem *child)
{
    // The layout reads implicit sizes, so these signals, not those of the actual size, make it
    // stale.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void FlowLayout::itemChange(ItemChange change, const ItemChangeData &value)
{
    if (change == ItemChildAddedChange && value.item)
        watch(value.item);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange)
        polish();
    QQuickItem::itemChange(change, value);
}

void FlowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Lines depend on width alone. Ignoring height also keeps the implicit height set by
    // updatePolish from requesting another pass.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void FlowLayout::updatePolish()
{
    QList<QQuickItem *> shown;
    QList<QSizeF> sizes;
    for (QQuickItem *child : childItems()) {
        // Hidden children leave no gap. Both lists skip them together, so index i means the same
        // child in shown, sizes and positions: with the second of three hidden, the third is at
        // index 1.
        if (!child->isVisible())
            continue;
        shown.append(child);
        sizes.append(QSizeF(child->implicitWidth(), child->implicitHeight()));
    }
    // Before the item has a width, an empty value lets flowLayout use its default limit.
    const auto placement = editing::flowLayout(sizes, m_spacing, width() > 0 ? std::optional<double>(width()) : std::nullopt);
    for (qsizetype i = 0; i < shown.size(); ++i) {
        QQuickItem *child = shown.at(i);
        child->setPosition(placement.positions.at(i));
        child->setSize(sizes.at(i));
    }
    setImplicitWidth(placement.size.width());
    setImplicitHeight(placement.size.height());
}

} // namespace vesko

#include "moc_flowlayout.cpp"
