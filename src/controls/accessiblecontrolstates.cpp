#include "accessiblecontrolstates.h"
#include "accessibleexpanded.h"

#include <QAccessible>
#include <QMetaObject>
#include <QQuickItem>

// Qt's own accessible of an item is private to Qt Quick; it is kept whole and mended here.
#include <QtGui/private/qhighdpiscaling_p.h>
#include <QtQuick/private/qaccessiblequickitem_p.h>
#include <QtQuick/private/qaccessiblequickview_p.h>
#include <QtQuick/private/qquickaccessibleattached_p.h>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuickTemplates2/private/qquickpopup_p.h>
#include <QtQuickTemplates2/private/qquickpopupitem_p_p.h>

namespace vesko::controls {

namespace {

bool isButton(const QQuickItem *item) { return item->inherits("QQuickAbstractButton"); }

/// A radio button or check box reads checked or not; a list's row reads selected instead.
bool isCheckableRole(QAccessible::Role role) { return role == QAccessible::RadioButton || role == QAccessible::CheckBox; }

/// The first showing heading under `item`, or else its first showing text: what a sheet is
/// called when its view gives it no name.
QString titleWithin(const QQuickItem *item, bool headingsOnly)
{
    for (const QQuickItem *child : item->childItems()) {
        if (!child->isVisible())
            continue;
        const auto *attached = QQuickAccessibleAttached::attachedProperties(child);
        if (attached && !attached->ignored()) {
            const QString name = attached->name().simplified();
            if (!name.isEmpty() && (!headingsOnly || attached->role() == QAccessible::Heading))
                return name;
        }
        if (!headingsOnly && child->inherits("QQuickText")) {
            const QString text = child->property("text").toString().simplified();
            if (!text.isEmpty())
                return text;
        }
        const QString within = titleWithin(child, headingsOnly);
        if (!within.isEmpty())
            return within;
    }
    return {};
}

class ControlAccessible final : public QAccessibleQuickItem {
public:
    explicit ControlAccessible(QQuickItem *item) : QAccessibleQuickItem(item) { tellExpandedChanges(item); }

    bool isProgressBar() const { return item() && item()->inherits("QQuickProgressBar"); }

    /// Qt Quick's buttons put their own role over the view's as a screen reader connects; a
    /// view that means another says so in `screenReaderRole`.
    QAccessible::Role role() const override
    {
        if (const QQuickItem *self = item()) {
            const int meant = self->property("screenReaderRole").toInt();
            if (meant > 0)
                return QAccessible::Role(meant);
        }
        return QAccessibleQuickItem::role();
    }

    QRect rect() const override { return accessibleDeviceRect(QAccessibleQuickItem::rect(), window()); }

    /// A progress bar reads its value, as a slider does (Qt Quick 6.4 gives it none).
    void *interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface && isProgressBar())
            return static_cast<QAccessibleValueInterface *>(this);
        return QAccessibleQuickItem::interface_cast(type);
    }
    QVariant currentValue() const override
    {
        return isProgressBar() ? item()->property("value") : QAccessibleQuickItem::currentValue();
    }
    QVariant minimumValue() const override
    {
        return isProgressBar() ? item()->property("from") : QAccessibleQuickItem::minimumValue();
    }
    QVariant maximumValue() const override
    {
        return isProgressBar() ? item()->property("to") : QAccessibleQuickItem::maximumValue();
    }
    QVariant minimumStepSize() const override { return isProgressBar() ? QVariant(0.0) : QAccessibleQuickItem::minimumStepSize(); }
    void setCurrentValue(const QVariant &value) override
    {
        if (!isProgressBar()) // nobody moves a progress bar
            QAccessibleQuickItem::setCurrentValue(value);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleQuickItem::state();
        // Qt compares the item with the view in its own pixels: so here, the item's too.
        const QRect logical = QAccessibleQuickItem::rect();
        state.offscreen = !viewRect().intersects(logical);
        if (const QQuickItem *self = item(); self && isCheckableRole(QAccessible::Role(self->property("screenReaderRole").toInt()))) {
            const auto *attached = QQuickAccessibleAttached::attachedProperties(self);
            state.checkable = true;
            state.checked = attached && attached->property("checked").toBool();
        }
        // An item that shows or hides a part below it says so in `screenReaderExpanded`: Qt
        // Quick 6.4 has no expanded state of its own.
        if (const QQuickItem *self = item()) {
            if (const QVariant expanded = self->property("screenReaderExpanded"); expanded.isValid()) {
                // No collapsed state beside: a reader takes an expandable item that is not
                // expanded for collapsed, and the bus's expanded event, which tells the change,
                // would leave an earlier collapsed standing in a reader's copy.
                state.expandable = true;
                state.expanded = expanded.toBool();
            }
        }
        if (item() && !item()->isEnabled()) {
            state.disabled = true;
            state.focusable = false;
        }
        return state;
    }

    QString text(QAccessible::Text kind) const override
    {
        QString text = QAccessibleQuickItem::text(kind);
        const QQuickItem *self = item();
        // Qt reads a field's placeholder as its description: a reader would take the example
        // in an empty field for what it holds.
        if (kind == QAccessible::Description && self && self->inherits("QQuickTextField")
            && text == self->property("placeholderText").toString())
            return {};
        // Qt leaves a field that hides its text unnamed; its view names it again.
        if (kind == QAccessible::Name && text.isEmpty() && self)
            text = self->property("screenReaderName").toString();
        // A sheet or popup is read by its name as the focus enters it: its view's title, else
        // its heading, else the button it opens from (a popover), else its first line.
        if (kind == QAccessible::Name && text.isEmpty() && self && self->inherits("QQuickPopupItem")) {
            const auto *d = static_cast<const QQuickPopupItemPrivate *>(QQuickItemPrivate::get(self));
            if (d->popup)
                text = d->popup->property("accessibleTitle").toString();
            if (text.isEmpty())
                text = titleWithin(self, true);
            if (const QQuickItem *opener = d->popup ? d->popup->parentItem() : nullptr; text.isEmpty() && opener && isButton(opener))
                if (const auto *attached = QQuickAccessibleAttached::attachedProperties(opener))
                    text = attached->name().simplified();
            if (text.isEmpty())
                text = titleWithin(self, false);
        }
        return text;
    }

    QStringList actionNames() const override
    {
        const QQuickItem *self = item();
        if (!self || !self->isEnabled())
            return {};
        QStringList names = QAccessibleQuickItem::actionNames();
        names.removeDuplicates();
        // A button's press comes first: what a reader's "activate" does; so for an item a view
        // reads as a radio button or check box, whose press is its view's.
        if (isButton(self) || self->property("screenReaderRole").toInt() > 0) {
            names.removeAll(pressAction());
            names.prepend(pressAction());
        }
        return names;
    }

    void doAction(const QString &action) override
    {
        QQuickItem *self = item();
        if (!self || !self->isEnabled())
            return;
        // A section or segment read as a radio button is chosen by its click, not by Qt's flip
        // of a `checked` the view does not use.
        const bool meantToggle = action == toggleAction() && self->property("screenReaderRole").toInt() > 0;
        if ((action == pressAction() || meantToggle) && isButton(self)) {
            // The view's own handler, when it has one; else what a click does.
            QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(self);
            if (attached && attached->doAction(action))
                return;
            if (self->property("checkable").toBool())
                QMetaObject::invokeMethod(self, "toggle");
            QMetaObject::invokeMethod(self, "clicked");
            return;
        }
        // An item read as a radio button or check box is chosen by its view's press.
        if ((action == pressAction() || meantToggle) && self->property("screenReaderRole").toInt() > 0) {
            if (QQuickAccessibleAttached *attached = QQuickAccessibleAttached::attachedProperties(self))
                attached->doAction(pressAction());
            return;
        }
        QAccessibleQuickItem::doAction(action);
    }
};

/// A window: its extents in device pixels, like its items'.
class WindowAccessible final : public QAccessibleQuickWindow {
public:
    explicit WindowAccessible(QQuickWindow *window) : QAccessibleQuickWindow(window) {}
    QRect rect() const override
    {
        const auto *shown = static_cast<const QWindow *>(object());
        return accessibleDeviceRect(QAccessibleQuickWindow::rect(), shown);
    }
};

QAccessibleInterface *controlFactory(const QString &, QObject *object)
{
    if (auto *window = qobject_cast<QQuickWindow *>(object))
        return new WindowAccessible(window);
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !QQuickItemPrivate::get(item)->isAccessible)
        return nullptr;
    // Those read as combo boxes have an accessible of their own.
    if (item->property("readsAsComboBox").toBool())
        return nullptr;
    return new ControlAccessible(item);
}

} // namespace

QRect accessibleDeviceRect(const QRect &logical, const QWindow *window)
{
    if (!window || logical.isNull())
        return logical;
    return QHighDpi::toNativePixels(logical, window);
}

void readControlStates()
{
    static const bool installed = [] {
        QAccessible::installFactory(controlFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vesko::controls
