#pragma once
// @brief An expander's new state reaches a screen reader as it changes. Qt 6.4's bridge passes
// no expanded change on to the accessibility bus, so Orca heard «Дополнительно» open or close
// only when the focus came back to it. An item whose view declares `screenReaderExpanded` sends
// the bus's own expanded event, from the object Qt's bridge shows it as, whenever the property
// changes; Orca then reads the focused expander's new state at once.

#include <QDBusMessage>
#include <QString>

class QQuickItem;

namespace vesko::controls {

/// From now on `item`'s `screenReaderExpanded` changes are told (nothing when it has none);
/// a second call for the same item adds nothing.
void tellExpandedChanges(QQuickItem *item);

/// The bus's "object:state-changed:expanded" event of the object at `path`.
QDBusMessage expandedChangedEvent(const QString &path, bool expanded);

/// The path under which Qt's bridge shows the accessible object of `id`.
QString accessibleObjectPath(unsigned id);

} // namespace vesko::controls
