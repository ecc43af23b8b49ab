/*
 * Places a label and a control side by side or stacked, and derives the row's implicit size from
 * them. Setters, child changes, resizes and completion all go through relayout(), which schedules
 * updatePolish() in a window and runs it directly outside one. updatePolish() measures both
 * children, positions them and publishes the implicit size, while m_placing drops the requests
 * that its own resizing sets off. sizeThatFits() answers from the same measure(), so it changes
 * the children's widths too.
 */
#include "settingsrowlayout.h"

#include <algorithm>

namespace vesko::settings {

SettingsRowLayout::SettingsRowLayout(QQuickItem *parent)
    : QQuickItem(parent)
{
}

void SettingsRowLayout::setControlWidth(qreal width)
{
    if (qFuzzyCompare(m_controlWidth, width))
        return;
    m_controlWidth = width;
    Q_EMIT metricsChanged();
    relayout();
}

void SettingsRowLayout::setSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_spacing, spacing))
        return;
    m_spacing = spacing;
    Q_EMIT metricsChanged();
    relayout();
}

void SettingsRowLayout::setMinimumLabel(qreal width)
{
    if (qFuzzyCompare(m_minimumLabel, width))
        return;
    m_minimumLabel = width;
    Q_EMIT metricsChanged();
    relayout();
}

void SettingsRowLayout::setStackedSpacing(qreal spacing)
{
    if (qFuzzyCompare(m_stackedSpacing, spacing))
        return;
    m_stackedSpacing = spacing;
    Q_EMIT metricsChanged();
    relayout();
}

QList<QQuickItem *> SettingsRowLayout::laidOutChildren() const
{
    // Repeaters and other helpers without a size are not children of the row.
    QList<QQuickItem *> children;
    // Invisible children still count, and the order of this list decides which child is the label.
    for (QQuickItem *child : childItems())
        if (!child->inherits("QQuickRepeater"))
            children.append(child);
    return children;
}

QSizeF SettingsRowLayout::measureChild(QQuickItem *child, qreal width, bool takesWidth)
{
    const qreal measured = takesWidth ? width : std::min(width, child->implicitWidth());
    child->setWidth(std::max<qreal>(0, measured));
    // The width is set before the implicit height is read, because a wrapped text reports its
    // height for the width it has.
    return {child->width(), child->implicitHeight()};
}

SettingsRowLayout::Arrangement SettingsRowLayout::measure(qreal width)
{
    const QList<QQuickItem *> children = laidOutChildren();
    if (children.size() != 2)
        return {};
    QQuickItem *label = children[0];
    QQuickItem *control = children[1];
    Arrangement result;
    result.control = measureChild(control, std::min(width, m_controlWidth), false);
    // With the defaults and a control 200 wide, a row of 368 leaves 368 - 200 - 18 = 150 and stays
    // side by side; 367 leaves 149 and stacks.
    const qreal room = width - result.control.width() - m_spacing;
    if (room >= m_minimumLabel) {
        result.label = measureChild(label, room, true);
        return result;
    }
    result.stacked = true;
    // Measured again because a stacked control may exceed m_controlWidth: one with an implicit
    // width of 260 in a row of 300 was first held to 200 and now gets 260.
    result.control = measureChild(control, width, false);
    result.label = measureChild(label, width, true);
    return result;
}

QSizeF SettingsRowLayout::sizeThatFits(qreal width)
{
    const QList<QQuickItem *> children = laidOutChildren();
    if (children.size() != 2)
        return {0, 0};
    if (width < 0)
        width = m_controlWidth + m_spacing + children[0]->implicitWidth();
    const Arrangement arrangement = measure(width);
    const qreal height = arrangement.stacked
        ? arrangement.label.height() + m_stackedSpacing + arrangement.control.height()
        : std::max(arrangement.label.height(), arrangement.control.height());
    // measure() has left the children at widths for the queried width; this brings back the
    // placement for the real one.
    relayout();
    return {width, height};
}

void SettingsRowLayout::updatePolish()
{
    const QList<QQuickItem *> children = laidOutChildren();
    // Resizing the children can change their implicit sizes, which watch() has tied to relayout().
    // Every return must clear the flag, or later requests would be dropped.
    m_placing = true;
    if (children.size() != 2) {
        setImplicitSize(0, 0);
        m_placing = false;
        return;
    }
    // Runs on each pass; the unique connections keep a child from being connected twice.
    for (QQuickItem *child : children)
        watch(child);
    QQuickItem *label = children[0];
    QQuickItem *control = children[1];
    setImplicitWidth(m_controlWidth + m_spacing + label->implicitWidth());
    const qreal bounds = width();
    const Arrangement arrangement = measure(bounds);
    qreal rowHeight = 0;
    if (arrangement.stacked) {
        rowHeight = arrangement.label.height() + m_stackedSpacing + arrangement.control.height();
        label->setPosition({0, 0});
        label->setSize(arrangement.label);
        control->setSize(arrangement.control);
        control->setPosition({bounds - arrangement.control.width(), arrangement.label.height() + m_stackedSpacing});
    } else {
        rowHeight = std::max(arrangement.label.height(), arrangement.control.height());
        // Centres in the taller of item and content: in an item 60 high the middle is 30, so a
        // label 20 high sits at y = 20.
        const qreal middle = std::max(height(), rowHeight) / 2;
        label->setSize(arrangement.label);
        label->setPosition({0, middle - arrangement.label.height() / 2});
        control->setSize(arrangement.control);
        control->setPosition({bounds - arrangement.control.width(), middle - arrangement.control.height() / 2});
    }
    // setImplicitHeight() may resize the item at once, and the relayout() from geometryChange() is
    // ignored while m_placing is set, so the old height is kept for comparison. The added 1 keeps
    // qFuzzyCompare() usable for heights near zero.
    const qreal placedIn = height();
    setImplicitHeight(rowHeight);
    m_placing = false;
    // A height that follows the implicit one changes only now: centre in the new one.
    if (!arrangement.stacked && !qFuzzyCompare(height() + 1, placedIn + 1))
        relayout();
    if (m_stacked != arrangement.stacked) {
        m_stacked = arrangement.stacked;
        Q_EMIT arrangementChanged();
    }
}

void SettingsRowLayout::watch(QQuickItem *child)
{
    // A child whose ideal size changes (a text, a wrapped title) asks for a new arrangement.
    connect(child, &QQuickItem::implicitWidthChanged, this, &SettingsRowLayout::relayout, Qt::UniqueConnection);
    connect(child, &QQuickItem::implicitHeightChanged, this, &SettingsRowLayout::relayout, Qt::UniqueConnection);
}

void SettingsRowLayout::relayout()
{
    // Requests made while QML is still assigning properties are dropped; componentComplete() makes
    // up for them with one layout.
    if (m_placing || !isComponentComplete())
        return;
    if (window())
        polish();
    else
        updatePolish(); // polish only runs in a window

}

void SettingsRowLayout::itemChange(ItemChange change, const ItemChangeData &data)
{
    QQuickItem::itemChange(change, data);
    if (change == ItemChildAddedChange || change == ItemChildRemovedChange) {
        // A removed child may live on under another parent, and its size changes must no longer
        // lay out this row.
        if (change == ItemChildRemovedChange && data.item)
            disconnect(data.item, nullptr, this, nullptr);
        relayout();
    }
}

void SettingsRowLayout::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        relayout();
}

void SettingsRowLayout::componentComplete()
{
    QQuickItem::componentComplete();
    relayout();
}

} // namespace vesko::settings

#include "moc_settingsrowlayout.cpp"
