#pragma once
// @brief The time readout of the capsule: elapsed time, and a countdown over the last ten
// seconds before a deadline. "1:15", "62:05", "−0:09" (U+2212, no hour field).

#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace vesko::overlay {

struct TimerReading {
    bool countdown = false;
    qint64 shown = 0; ///< whole seconds
    bool operator==(const TimerReading &other) const = default;
};

TimerReading timerReading(const QDateTime &now, const std::optional<QDateTime> &startedAt,
                          const std::optional<QDateTime> &deadline);
QString timerText(const TimerReading &reading);
/// "75 с": the seconds, not the clock face.
QString timerAccessibilityValue(const TimerReading &reading);

/// A readout that re-evaluates every second while it exists. Invalid dates mean "none".
class CapsuleTimerReadout : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QDateTime startedAt READ startedAt WRITE setStartedAt NOTIFY inputsChanged)
    Q_PROPERTY(QDateTime deadline READ deadline WRITE setDeadline NOTIFY inputsChanged)
    Q_PROPERTY(QString label READ label WRITE setLabel NOTIFY inputsChanged)
    Q_PROPERTY(QString text READ text NOTIFY readingChanged)
    Q_PROPERTY(bool countdown READ countdown NOTIFY readingChanged)
    Q_PROPERTY(QString accessibleName READ accessibleName NOTIFY readingChanged)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY readingChanged)

public:
    explicit CapsuleTimerReadout(QObject *parent = nullptr);

    QDateTime startedAt() const { return m_startedAt; }
    QDateTime deadline() const { return m_deadline; }
    QString label() const { return m_label; }
    void setStartedAt(const QDateTime &at);
    void setDeadline(const QDateTime &at);
    void setLabel(const QString &label);
    QString text() const { return timerText(m_reading); }
    bool countdown() const { return m_reading.countdown; }
    QString accessibleName() const;
    QString accessibleValue() const { return timerAccessibilityValue(m_reading); }
    /// Re-evaluates at `now` (the 1 s tick uses the current time).
    void evaluate(const QDateTime &now);

Q_SIGNALS:
    void inputsChanged();
    void readingChanged();

private:
    QDateTime m_startedAt;
    QDateTime m_deadline;
    QString m_label;
    TimerReading m_reading;
    QTimer m_tick;
};

} // namespace vesko::overlay
