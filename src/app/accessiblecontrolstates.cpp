/*
 * Corrects what assistive technology sees of Qt Quick controls and can do with them: a disabled
 * item reports itself disabled and offers no actions, and an enabled button can be pressed.
 * readControlStates installs a factory, which QAccessible asks when an object needs an interface.
 * An item marked accessible gets a ControlAccessible, which starts from Qt's own answer and alters
 * only the state, the action names and the press. A null from the factory leaves the object to the
 * other factories.
 */
#include "accessiblecontrolstates.h"

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>

// Qt's own accessible of an item is private to Qt Quick; it is kept whole and mended here.
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>

namespace vesko::app {

namespace {

bool isButton(const QQuickItem *item) { return item->inherits("QQuickAbstractButton"); }

class ControlAccessible final : public QAccessibleQuickItem {
public:
    explicit ControlAccessible(QQuickItem *item) : QAccessibleQuickItem(item) {}

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        if (item() && !item()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    QStringList actionNames() const override
    {
        const QQuickItem *self = item();
        if (!self || !self->isEnabled())
            return {};
        QStringList names = QAccessibleQuickItem::actionNames();
        if (isButton(self) && !names.contains(pressAction()))
            names.prepend(pressAction());
        return names;
    }

    void doAction(const QString &action) override
    {
        QQuickItem *self = item();
        if (!self || !self->isEnabled())
            return;
        if (action == pressAction() && isButton(self)) {
            // The view's own handler, when it has one; else what a click does.
            QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(self);
            if (attached && attached->doAction(action))
                return;
            // Toggled before clicked is sent, so a click handler reads the new value: an unchecked
            // box is already checked when its handler runs.
            if (self->property("checkable").toBool())
                QMetaObject::invokeMethod(self, "toggle");
            QMetaObject::invokeMethod(self, "clicked");
            return;
        }
        QAccessibleQuickItem::doAction(action);
    }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    // Those read as combo boxes have an accessible of their own.
    if (item->property("readsAsComboBox").toBool())
        return nullptr;
    return new ControlAccessible(item);
}

} // namespace

void readControlStates()
{
    // The static's initializer runs on the first call only, so repeated calls install nothing
    // more.
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vesko::app
