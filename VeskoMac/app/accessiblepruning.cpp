#include "accessiblepruning.h"

#include <QAccessible>
#include <QEvent>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <utility>
#include <vector>

namespace vesko::app {

namespace {

/// The item's `Accessible` attached object: it exists only for items a screen reader sees.
QObject *accessibleAttached(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

/// Nothing of the item reaches the screen: not visible, without an area, or it or an item
/// above it fully transparent (a page fading in starts at opacity 0 with all inside it).
bool unseen(const QQuickItem *item)
{
    if (!item->isVisible() || item->width() <= 0 || item->height() <= 0)
        return true;
    for (const QQuickItem *above = item; above; above = above->parentItem())
        if (qFuzzyIsNull(above->opacity()))
            return true;
    return false;
}

/// The items followed, and what this pruner took out of the tree. An item's attached object
/// can come any time after the item joined (a delegate incubated later, a binding read first),
/// so each item is watched from the moment it joins the window's tree.
class Pruner final : public QObject {
public:
    static Pruner &shared()
    {
        static auto *pruner = new Pruner;
        return *pruner;
    }

    void follow(QQuickItem *item)
    {
        if (!item || m_followed.contains(item))
            return;
        m_followed.insert(item);
        connect(item, &QObject::destroyed, this, [this](QObject *gone) {
            m_followed.remove(gone);
            m_transparent.remove(gone);
            m_empty.remove(gone);
        });
        connect(item, &QQuickItem::visibleChanged, this, [this, item] { apply(item); });
        connect(item, &QQuickItem::opacityChanged, this, [this, item] {
            // Only reaching or leaving zero changes what shows below it.
            const bool transparent = qFuzzyIsNull(item->opacity());
            if (transparent != m_transparent.contains(item)) {
                transparent ? void(m_transparent.insert(item)) : void(m_transparent.remove(item));
                applyBelow(item);
            }
        });
        const auto sized = [this, item] {
            const bool empty = item->width() <= 0 || item->height() <= 0;
            if (empty != m_empty.contains(item)) {
                empty ? void(m_empty.insert(item)) : void(m_empty.remove(item));
                apply(item);
            }
        };
        connect(item, &QQuickItem::widthChanged, this, sized);
        connect(item, &QQuickItem::heightChanged, this, sized);
        // A popup's item moves into the window's overlay as it opens: what is above it changed.
        connect(item, &QQuickItem::parentChanged, this, [this, item] { applyBelow(item); });
        connect(item, &QQuickItem::childrenChanged, this, [this, item] {
            for (QQuickItem *child : item->childItems())
                follow(child);
        });
        item->installEventFilter(this);
        if (qFuzzyIsNull(item->opacity()))
            m_transparent.insert(item);
        if (item->width() <= 0 || item->height() <= 0)
            m_empty.insert(item);
        apply(item);
        for (QQuickItem *child : item->childItems())
            follow(child);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ChildAdded) {
            // The attached object is made in the child's own constructor: its class is known
            // once that has run.
            QPointer<QQuickItem> item = static_cast<QQuickItem *>(watched);
            QTimer::singleShot(0, this, [this, item] {
                if (item)
                    apply(item);
            });
        }
        return false;
    }

private:
    void apply(QQuickItem *item)
    {
        QObject *attached = accessibleAttached(item);
        if (!attached)
            return;
        const bool hidden = unseen(item);
        if (!m_pruned.contains(attached)) {
            // Shown, or ignored by its own view: nothing to take over.
            if (!hidden || attached->property("ignored").toBool())
                return;
            m_pruned.insert(attached);
            connect(attached, &QObject::destroyed, this, [this](QObject *gone) { m_pruned.remove(gone); });
        }
        if (attached->property("ignored").toBool() != hidden)
            attached->setProperty("ignored", hidden);
    }

    void applyBelow(QQuickItem *item)
    {
        apply(item);
        for (QQuickItem *child : item->childItems())
            if (m_followed.contains(child))
                applyBelow(child);
    }

    QSet<QObject *> m_followed;
    QSet<QObject *> m_transparent;
    QSet<QObject *> m_empty;
    QSet<QObject *> m_pruned;
};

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
            Pruner::shared().follow(window->contentItem());
        else
            m_waiting.emplace_back(window);
    }
    void accessibilityActiveChanged(bool active) override
    {
        if (!active)
            return;
        for (const QPointer<QQuickWindow> &window : std::exchange(m_waiting, {}))
            if (window)
                Pruner::shared().follow(window->contentItem());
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
