/*
 * Builds the accessible object for buttons that ask to be read as combo boxes. Qt offers each
 * object to comboButtonFactory(), which wraps a matching button in a ComboButtonAccessible and
 * declines the rest. The factory for other controls declines these same buttons, so the two do not
 * compete. Name, description, state and extent are read from the live item at each question, and
 * actions travel back to the view through its attached accessible object.
 */
#include "accessiblecombobuttons.h"
#include "accessiblepruning.h"
#include "accessiblecontrolstates.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleObject>
#include <QMetaObject>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesko::controls {

namespace {

// Keeps no copy of the button's state, so nothing here needs updating when the view changes. The
// item can be destroyed while a reader still holds this object, which is why the methods check
// item() first.
class ComboButtonAccessible final : public QAccessibleObject, public QAccessibleActionInterface {
public:
    explicit ComboButtonAccessible(QQuickItem *item) : QAccessibleObject(item) {}

    bool isValid() const override { return QAccessibleObject::isValid() && item(); }
    QWindow *window() const override { return item() ? item()->window() : nullptr; }

    /// The nearest accessible item above, or the window for one placed straight in it: what
    /// Qt Quick gives its own items, so the tree a screen reader walks stays one.
    QAccessibleInterface *parent() const override
    {
        QQuickItem *self = item();
        if (!self)
            return nullptr;
        QQuickWindow *window = self->window();
        QQuickItem *content = window ? window->contentItem() : nullptr;
        // Items without an attached accessible are stepped over: a button in a plain row inside an
        // accessible pane gets the pane as its parent. Reaching the content item means nothing
        // accessible lies between, so the window answers.
        for (QQuickItem *above = self->parentItem(); above; above = above->parentItem()) {
            if (above == content)
                return QAccessible::queryAccessibleInterface(window);
            if (accessibleAttached(above))
                return QAccessible::queryAccessibleInterface(above);
        }
        return nullptr;
    }
    // What the button shows inside is its value, read as its description.
    QAccessibleInterface *child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface *) const override { return -1; }
    QAccessibleInterface *childAt(int, int) const override { return nullptr; }

    QString text(QAccessible::Text kind) const override
    {
        // Name and description come from the attached object; other kinds of text stay empty.
        const QObject *attached = item() ? accessibleAttached(item()) : nullptr;
        if (!attached)
            return {};
        switch (kind) {
        case QAccessible::Name:
            return attached->property("name").toString();
        case QAccessible::Description:
            return attached->property("description").toString();
        default:
            return {};
        }
    }
    void setText(QAccessible::Text, const QString &) override {}
    QAccessible::Role role() const override { return QAccessible::ComboBox; }

    QAccessible::State state() const override
    {
        QAccessible::State state;
        const QQuickItem *self = item();
        if (!self)
            return state;
        const QObject *attached = accessibleAttached(self);
        // An item the view marks as ignored is reported invisible even while it is drawn.
        if (!self->isVisible() || (attached && attached->property("ignored").toBool()))
            state.invisible = true;
        if (!self->isEnabled())
            state.disabled = true;
        else
            state.focusable = true;
        state.focused = self->hasActiveFocus();
        state.pressed = self->property("down").toBool();
        state.hasPopup = true;
        const QRect extent = logicalRect();
        const QWindow *window = self->window();
        // Both rectangles are in Qt's logical pixels here, which is why this uses logicalRect()
        // and not rect(). In a window at (100, 100) of 800 by 600, a button scrolled down to y 750
        // is offscreen, as the window ends at 700.
        if (!window || !window->isVisible() || !QRect(window->position(), window->size()).intersects(extent))
            state.offscreen = true;
        return state;
    }

    QRect rect() const override { return accessibleDeviceRect(logicalRect(), item() ? item()->window() : nullptr); }

    QRect logicalRect() const
    {
        const QQuickItem *self = item();
        if (!self || !self->window())
            return {};
        // Mapping the whole rectangle carries any scaling of the item or its parents into the
        // size, not just the position.
        const QRectF scene = self->mapRectToScene(QRectF(0, 0, self->width(), self->height()));
        return QRect(self->window()->mapToGlobal(scene.topLeft().toPoint()), scene.size().toSize());
    }

    void *interface_cast(QAccessible::InterfaceType type) override
    {
        // The cast matters: with two base classes, the action interface sits at another address
        // than the object itself, and the caller gets a bare void pointer.
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface *>(this) : nullptr;
    }
    QStringList actionNames() const override
    {
        if (!item() || !item()->isEnabled())
            return {};
        return {pressAction(), showMenuAction(), setFocusAction()};
    }
    // Opening the list is what pressing the button does.
    void doAction(const QString &action) override
    {
        QQuickItem *self = item();
        // Checked again although actionNames() offers nothing for a disabled button: it may have
        // been disabled since the reader asked.
        if (!self || !self->isEnabled())
            return;
        if (action == setFocusAction())
            self->forceActiveFocus(Qt::OtherFocusReason);
        else if (action == pressAction() || action == showMenuAction())
            if (QObject *attached = accessibleAttached(self))
                QMetaObject::invokeMethod(attached, "pressAction");
    }
    QStringList keyBindingsForAction(const QString &) const override { return {}; }

private:
    // The plain cast holds because the factory passes in nothing but items; it gives null once the
    // item is gone.
    QQuickItem *item() const { return static_cast<QQuickItem *>(object()); }
};

QAccessibleInterface *comboButtonFactory(const QString &, QObject *object)
{
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->inherits("QQuickAbstractButton"))
        return nullptr;
    // A button that lacks the property yields an invalid variant, which reads as false. Returning
    // null lets Qt go on to its other factories.
    if (!item->property("readsAsComboBox").toBool())
        return nullptr;
    return new ComboButtonAccessible(item);
}

} // namespace

void readComboButtonsAsComboBoxes()
{
    // The static's initialiser runs on the first call only, so repeated calls are harmless.
    static const bool installed = [] {
        QAccessible::installFactory(comboButtonFactory);
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace vesko::controls
