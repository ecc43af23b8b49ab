/*
 * An application-wide filter turns a key press into a call of a QML function found by name:
 * eventFilter tests the key, menuOwner climbs from the item that got it, and a press is consumed
 * only when an owner was found.
 */
#include "contextmenukeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMetaObject>
#include <QQuickItem>

namespace vesko::controls {

namespace {

// The lookup by indexOfMethod needs the full signature with its parentheses; invokeMethod in
// eventFilter takes the bare name.
constexpr const char *kOpen = "openContextMenu()";

} // namespace

void ContextMenuKeys::install()
{
    QCoreApplication *application = QCoreApplication::instance();
    // The filter is the application's direct child, so finding one there means it is already
    // installed.
    if (!application || application->findChild<ContextMenuKeys *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    application->installEventFilter(new ContextMenuKeys(application));
}

bool ContextMenuKeys::opensContextMenu(const QKeyEvent &key)
{
    const Qt::KeyboardModifiers held = key.modifiers() & ~Qt::KeypadModifier;
    if (key.key() == Qt::Key_Menu)
        return held == Qt::NoModifier;
    return key.key() == Qt::Key_F10 && held == Qt::ShiftModifier;
}

QQuickItem *ContextMenuKeys::menuOwner(QQuickItem *focus)
{
    for (QQuickItem *item = focus; item; item = item->parentItem())
        if (item->isVisible() && item->isEnabled() && item->metaObject()->indexOfMethod(kOpen) >= 0)
            return item;
    return nullptr;
}

bool ContextMenuKeys::eventFilter(QObject *watched, QEvent *event)
{
    // A key reaches the window, then its focus item: the item's delivery is the one acted on.
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    auto *item = qobject_cast<QQuickItem *>(watched);
    // Auto-repeats are passed on, so holding the key asks for the menu once.
    if (!item || key.isAutoRepeat() || !opensContextMenu(key))
        return false;
    QQuickItem *owner = menuOwner(item);
    if (!owner)
        return false;
    QMetaObject::invokeMethod(owner, "openContextMenu");
    event->setAccepted(true);
    return true;
}

} // namespace vesko::controls

#include "moc_contextmenukeys.cpp"
