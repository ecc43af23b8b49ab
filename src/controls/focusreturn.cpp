#include "focusreturn.h"

#include <QGuiApplication>
#include <QHash>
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
