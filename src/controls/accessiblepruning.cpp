#include "accessiblepruning.h"

#include <QAccessible>
#include <QEvent>
#include <QMetaProperty>
#include <QMetaType>
#include <QPointer>
#include <QQmlEngine>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace vesko::controls {

QObject *accessibleAttached(const QQuickItem *item)
{
    for (QObject *child : item->children())
        if (child->inherits("QQuickAccessibleAttached"))
            return child;
    return nullptr;
}

namespace {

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

/// The item's `Accessible` attached object, made when it has none.
QObject *makeAccessibleAttached(QQuickItem *item)
{
    static const QMetaObject *attachedType = QMetaType::fromName("QQuickAccessibleAttached*").metaObject();
    if (!attachedType)
        return nullptr;
    return qmlAttachedPropertiesObject(item, qmlAttachedPropertiesFunction(item, attachedType), true);
}

/// What a `Text` item reads: its text without the markup it may be written in.
QString plainTextOf(const QObject *text)
{
    const QString written = text->property("text").toString();
    enum { plain = 0, rich = 1, automatic = 2, markdown = 3, styled = 4 };
    const int format = text->property("textFormat").toInt();
    if (format == markdown) {
        QTextDocument document;
        document.setMarkdown(written);
        return document.toPlainText();
    }
    if (format == rich || format == styled || (format == automatic && Qt::mightBeRichText(written)))
        return QTextDocumentFragment::fromHtml(written).toPlainText();
    return written;
}

/// Roles whose name already says what the text inside them shows.
bool speaksForItsContent(QAccessible::Role role)
{
    switch (role) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::Link:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::StaticText:
    case QAccessible::Heading:
    case QAccessible::ListItem:
    case QAccessible::ToolTip:
        return true;
    default:
        return false;
    }
}

/// A plain `Text` its view said nothing about is a label of its own unless it is part of a control or of an item that
/// already reads it, or its view keeps everything around it out of the tree.
bool standsAsLabel(const QQuickItem *text)
{
    const QQuickItem *content = text->window() ? text->window()->contentItem() : nullptr;
    bool nearest = true;
    for (const QQuickItem *above = text->parentItem(); above && above != content; above = above->parentItem()) {
        if (above->inherits("QQuickAbstractButton") || above->inherits("QQuickComboBox")
            || above->inherits("QQuickTextField") || above->inherits("QQuickTextArea"))
            return false;
        const QObject *attached = accessibleAttached(above);
        if (!attached)
            continue;
        if (attached->property("ignored").toBool() && !unseen(above))
            return false;
        if (nearest && speaksForItsContent(QAccessible::Role(attached->property("role").toInt()))
            && !attached->property("name").toString().trimmed().isEmpty())
            return false;
        nearest = false;
    }
    return true;
}

/// Hands a text item's change of text to the pruner: the text's class is known to the meta
/// system only, so its signal is connected by its meta method.
class AccessibleTextRelay final : public QObject {
    Q_OBJECT
public:
    std::function<void(QQuickItem *)> changed;
public Q_SLOTS:
    void relay()
    {
        if (auto *item = qobject_cast<QQuickItem *>(sender()); item && changed)
            changed(item);
    }
};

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
            m_silentLabels.remove(gone);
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
        if (item->inherits("QQuickText"))
            queueLabel(item);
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
    Pruner() { m_relay.changed = [this](QQuickItem *text) { name(text); }; }

    /// A text joining the tree gets its bindings, and the items above it their names, once
    /// the component it belongs to is complete: it is labelled then.
    void queueLabel(QQuickItem *text)
    {
        if (m_labelQueue.empty())
            QTimer::singleShot(0, this, [this] {
                for (const QPointer<QQuickItem> &text : std::exchange(m_labelQueue, {}))
                    if (text)
                        label(text);
            });
        m_labelQueue.emplace_back(text);
    }

    void label(QQuickItem *text)
    {
        QObject *attached = accessibleAttached(text);
        if (attached) {
            // A heading or label its view marked but left unnamed reads its text.
            const auto role = QAccessible::Role(attached->property("role").toInt());
            if ((role != QAccessible::StaticText && role != QAccessible::Heading)
                || !attached->property("name").toString().isEmpty())
                return;
        } else {
            if (!standsAsLabel(text) || !(attached = makeAccessibleAttached(text)))
                return;
            attached->setProperty("role", int(QAccessible::StaticText));
        }
        const QMetaObject *type = text->metaObject();
        const QMetaMethod notify = type->property(type->indexOfProperty("text")).notifySignal();
        const QMetaMethod relay = m_relay.metaObject()->method(m_relay.metaObject()->indexOfSlot("relay()"));
        if (notify.isValid())
            connect(text, notify, &m_relay, relay);
        name(text);
    }

    void name(QQuickItem *text)
    {
        QObject *attached = accessibleAttached(text);
        if (!attached)
            return;
        const QString plain = plainTextOf(text).trimmed();
        attached->setProperty("name", plain);
        // A label with nothing to say is not read at all.
        plain.isEmpty() ? void(m_silentLabels.insert(text)) : void(m_silentLabels.remove(text));
        apply(text);
    }

    void apply(QQuickItem *item)
    {
        QObject *attached = accessibleAttached(item);
        if (!attached)
            return;
        const bool hidden = unseen(item) || m_silentLabels.contains(item);
        if (!m_pruned.contains(attached)) {
            // Shown, or ignored by its own view: nothing to take over.
            if (!hidden || attached->property("ignored").toBool())
                return;
            m_pruned.insert(attached);
            connect(attached, &QObject::destroyed, this, [this](QObject *gone) { m_pruned.remove(gone); });
        }
        if (attached->property("ignored").toBool() != hidden) {
            attached->setProperty("ignored", hidden);
            if (!hidden)
                sayFocusOf(item);
        }
    }

    /// Qt says nothing of a focus that lands on an item out of the tree (a page still fading
    /// in takes it at once): a screen reader hears of it as the item is listed again.
    static void sayFocusOf(QQuickItem *item)
    {
        const QQuickWindow *window = item->window();
        QQuickItem *focused = window ? window->activeFocusItem() : nullptr;
        // The object that reads the focus: the focused item or the nearest above it a reader knows.
        while (focused && !accessibleAttached(focused))
            focused = focused->parentItem();
        if (focused != item || !window->isActive())
            return;
        QAccessibleEvent event(item, QAccessible::Focus);
        QAccessible::updateAccessibility(&event);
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
    QSet<QObject *> m_silentLabels;
    std::vector<QPointer<QQuickItem>> m_labelQueue;
    AccessibleTextRelay m_relay;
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

} // namespace vesko::controls

#include "accessiblepruning.moc"
