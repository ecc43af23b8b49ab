#include "accessiblepruning.h"

#include <QAccessible>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <utility>
#include <vector>

namespace vesko::app {

namespace {

// Dynamic properties: the item is followed; the attached object's `ignored` is ours to set.
constexpr const char *kFollowedItem = "_veskoAccessibilityFollowed";
constexpr const char *kPrunedByVisibility = "_veskoAccessibilityPruned";

/// The item's `Accessible` attached object: it exists only for items a screen reader sees.
QObject *accessibleAttached(QQuickItem *item)
{
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

void applyAccessibleVisibility(QQuickItem *item)
{
    QObject *attached = accessibleAttached(item);
    if (!attached)
        return;
    // What Qt reports as invisible: not visible, fully transparent or without an area.
    const bool hidden = !item->isVisible() || qFuzzyIsNull(item->opacity()) || item->width() <= 0 || item->height() <= 0;
    if (!attached->property(kPrunedByVisibility).toBool()) {
        // Visible, or ignored by its own view: nothing to take over.
        if (!hidden || attached->property("ignored").toBool())
            return;
        attached->setProperty(kPrunedByVisibility, true);
    }
    if (attached->property("ignored").toBool() != hidden)
        attached->setProperty("ignored", hidden);
}

/// An item's attached object can come any time after the item joined (a delegate incubated
/// later, a binding read first): it is looked at once it has been made.
class AttachedObjectWatch final : public QObject {
public:
    static AttachedObjectWatch &shared()
    {
        static auto *watch = new AttachedObjectWatch;
        return *watch;
    }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            auto *item = static_cast<QQuickItem *>(watched);
            // Made in the child's own constructor: its class is known once that has run.
            QTimer::singleShot(0, item, [item] { applyAccessibleVisibility(item); });
        }
        return false;
    }
};

void followForPruning(QQuickItem *item)
{
    if (!item || item->property(kFollowedItem).toBool())
        return;
    item->setProperty(kFollowedItem, true);
    QObject::connect(item, &QQuickItem::visibleChanged, item, [item] { applyAccessibleVisibility(item); });
    QObject::connect(item, &QQuickItem::opacityChanged, item, [item] { applyAccessibleVisibility(item); });
    QObject::connect(item, &QQuickItem::widthChanged, item, [item] { applyAccessibleVisibility(item); });
    QObject::connect(item, &QQuickItem::heightChanged, item, [item] { applyAccessibleVisibility(item); });
    QObject::connect(item, &QQuickItem::childrenChanged, item, [item] {
        for (QQuickItem *child : item->childItems())
            followForPruning(child);
    });
    item->installEventFilter(&AttachedObjectWatch::shared());
    applyAccessibleVisibility(item);
    for (QQuickItem *child : item->childItems())
        followForPruning(child);
}

/// The windows waiting for an assistive technology, followed once one listens.
class PruningActivation final : public QAccessible::ActivationObserver {
public:
    static PruningActivation &shared()
    {
        static PruningActivation *instance = [] {
            auto *observer = new PruningActivation;
            QAccessible::installActivationObserver(observer);
            return observer;
        }();
        return *instance;
    }
    void add(QQuickWindow *window)
    {
        if (QAccessible::isActive())
            followForPruning(window->contentItem());
        else
            m_waiting.emplace_back(window);
    }
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        for (const QPointer<QQuickWindow> &window : std::exchange(m_waiting, {}))
            if (window)
                followForPruning(window->contentItem());
    }

private:
    std::vector<QPointer<QQuickWindow>> m_waiting;
};

} // namespace

void pruneHiddenAccessibles(QQuickWindow *window)
{
    if (window)
        PruningActivation::shared().add(window);
}

} // namespace vesko::app
