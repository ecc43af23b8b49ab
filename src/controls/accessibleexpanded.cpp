/*
 * Announces on the accessibility bus that an item's expanded state has changed.
 * tellExpandedChanges() ties the notify signal of the item's property to one shared relay, which
 * reads the new value and sends it under the item's object path.
 */
#include "accessibleexpanded.h"

#include <QAccessible>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QQuickItem>
#include <QVariantMap>

namespace vesko::controls {

namespace {

// ControlAccessible::state() reads the same property, so the two names must stay alike.
constexpr const char *kProperty = "screenReaderExpanded";

class ExpandedRelay final : public QObject {
    Q_OBJECT
public:
    static ExpandedRelay &instance()
    {
        // Never deleted, so the relay outlives the items connected to it.
        static auto *relay = new ExpandedRelay;
        return *relay;
    }

public Q_SLOTS:
    void changed()
    {
        // One slot serves all items, so the sender tells which one changed.
        QObject *item = sender();
        if (!item || !QAccessible::isActive())
            return;
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(item);
        if (!accessible)
            return;
        // Qt's bridge answers for its objects on its own connection to the bus: the event
        // comes from there, or a reader would not know the object.
        QDBusConnection bridge(QStringLiteral("a11y"));
        if (!bridge.isConnected())
            return;
        bridge.send(expandedChangedEvent(accessibleObjectPath(QAccessible::uniqueId(accessible)), item->property(kProperty).toBool()));
    }
};

} // namespace

QString accessibleObjectPath(unsigned id) { return QStringLiteral("/org/a11y/atspi/accessible/") + QString::number(id); }

QDBusMessage expandedChangedEvent(const QString &path, bool expanded)
{
    QDBusMessage event = QDBusMessage::createSignal(path, QStringLiteral("org.a11y.atspi.Event.Object"), QStringLiteral("StateChanged"));
    // The state's name comes first, then 1 for expanded or 0 for not.
    event << QStringLiteral("expanded") << int(expanded) << 0 << QVariant::fromValue(QDBusVariant(0)) << QVariantMap();
    return event;
}

void tellExpandedChanges(QQuickItem *item)
{
    if (!item)
        return;
    const QMetaObject *type = item->metaObject();
    const int index = type->indexOfProperty(kProperty);
    // Without a notify signal there is nothing to listen to.
    if (index < 0 || !type->property(index).hasNotifySignal())
        return;
    ExpandedRelay &relay = ExpandedRelay::instance();
    const QMetaMethod slot = relay.metaObject()->method(relay.metaObject()->indexOfSlot("changed()"));
    // The notify signal is known only at run time, hence the meta-methods. The unique connection
    // keeps a second accessible for the same item from doubling each event.
    QObject::connect(item, type->property(index).notifySignal(), &relay, slot, Qt::UniqueConnection);
}

} // namespace vesko::controls

#include "accessibleexpanded.moc"
