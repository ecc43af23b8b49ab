#pragma once
// @brief The QML singleton `ReadingOrder` of Vesko.Controls: puts an item's children in the
// order a person reads them on screen. A screen reader reads children in the order they were
// made; a list that makes a row for a note that came in on top would have it read last.
//
//   ListView { id: list; onContentHeightChanged: Qt.callLater(() => ReadingOrder.arrange(list.contentItem)) }

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQuickItem;

namespace vesko::controls {

class ReadingOrder : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    using QObject::QObject;
    /// Orders `parent`'s children top to bottom, then left to right; their look stays (the
    /// paint order changes only among children of the same z, which do not overlap here).
    Q_INVOKABLE void arrange(QQuickItem *parent) const;
};

} // namespace vesko::controls
