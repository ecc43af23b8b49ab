#pragma once
// @brief The seek bar's arithmetic: the shown position held to 0 ... maximum (not-a-number
// reads 0), and the played part of the track.

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace vesko::controls {

class SeekPosition : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// `value` shown on a bar from 0 to `maximum`.
    Q_INVOKABLE static double clamped(double value, double maximum);
    /// The played fraction of the track; 0 when the range is empty.
    Q_INVOKABLE static double playedFraction(double value, double maximum);
    static SeekPosition *create(QQmlEngine *, QJSEngine *) { return new SeekPosition; }
};

} // namespace vesko::controls
