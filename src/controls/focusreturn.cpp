#include "focusreturn.h"

#include <QGuiApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>

namespace vesko::controls {

namespace {

bool insidePopupItem(const QQuickItem *item)
{
    for (; item; item = item->parentItem())
        if (item->inherits("QQuickPopupItem"))
            return true;
    return false;
}

/// Where the focus rests when nothing has it: no control, nothing a reader could name.
bool focusRestsNowhere(const QQuickItem *item)
{
    if (!item)
        return true;
    const QQuickWindow *window = item->window();
    return !window || item == window->contentItem() || !item->isVisible() || !item->isEnabled();
}

struct PopupFocusMemory {
    QPointer<QQuickItem> outside; ///< the last control outside every popup
    bool inPopup = false;         ///< the focus went into a popup since
};

void followFocusObject(QObject *object)
{
    static QHash<QWindow *, PopupFocusMemory> memories;
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item || !item->window())
        return;
    PopupFocusMemory &memory = memories[item->window()];
    // A popup that opens with the focus on itself says nothing to a screen reader until Tab:
    // its first control takes the focus, and the reader says the popup and the control. A
    // menu moves its own light with the arrows.
    if (item->inherits("QQuickPopupItem") && !(item->parent() && item->parent()->inherits("QQuickMenu"))) {
        memory.inPopup = true;
        QMetaObject::invokeMethod(item, [popup = QPointer<QQuickItem>(item)] {
            // Only while the popup itself still has it: a control inside may have taken it meanwhile.
            if (!popup || !popup->window() || popup->window()->activeFocusItem() != popup || !popup->isVisible())
                return;
            QQuickItem *first = popup->nextItemInFocusChain(true);
            if (first && first != popup && popup->isAncestorOf(first))
                first->forceActiveFocus(Qt::PopupFocusReason);
        }, Qt::QueuedConnection);
        return;
    }
    if (insidePopupItem(item)) {
        memory.inPopup = true;
        return;
    }
    if (memory.inPopup && focusRestsNowhere(item) && memory.outside && !focusRestsNowhere(memory.outside) && memory.outside->window() == item->window()) {
        memory.inPopup = false;
        memory.outside->forceActiveFocus(Qt::PopupFocusReason);
        return;
    }
    memory.inPopup = false;
    if (!focusRestsNowhere(item))
        memory.outside = item;
}

} // namespace

void returnFocusAfterPopups()
{
    static const bool connected = [] {
        QObject::connect(qGuiApp, &QGuiApplication::focusObjectChanged, qGuiApp, followFocusObject);
        return true;
    }();
    Q_UNUSED(connected);
}

} // namespace vesko::controls
