/*
 * Works out and formats the capsule's time readout. timerReading() chooses between countdown and
 * elapsed seconds; CapsuleTimerReadout calls it at each tick and date change, keeps the result and
 * signals when it differs.
 */
#include "capsuletimer.h"

#include <cmath>

namespace vesko::overlay {

TimerReading timerReading(const QDateTime &now, const std::optional<QDateTime> &startedAt,
                          const std::optional<QDateTime> &deadline)
{
    if (deadline && deadline->isValid()) {
        // Rounds up: 10.2 s left counts as 11 and still shows elapsed time, 10.0 s starts the
        // countdown at 10. Past the deadline the countdown stays at 0.
        const double remaining = std::ceil(double(now.msecsTo(*deadline)) / 1000.0);
        if (remaining < 11)
            return {true, std::max<qint64>(0, qint64(remaining))};
    }
    qint64 elapsed = 0;
    if (startedAt && startedAt->isValid())
        elapsed = qint64(std::trunc(double(startedAt->msecsTo(now)) / 1000.0));
    // Elapsed time rounds down, so 75.9 s shows 75; a start later than `now` gives 0.
    return {false, std::max<qint64>(0, elapsed)};
}

QString timerText(const TimerReading &reading)
{
    const QString sign = reading.countdown ? QStringLiteral("\u2212") : QString();
    return sign + QString::number(reading.shown / 60) + QLatin1Char(':')
        + QStringLiteral("%1").arg(reading.shown % 60, 2, 10, QLatin1Char('0'));
}

QString timerAccessibilityValue(const TimerReading &reading)
{
    // U+0441 is the Cyrillic letter, not a Latin c.
    return QString::number(reading.shown) + QStringLiteral(" \u0441");
}

CapsuleTimerReadout::CapsuleTimerReadout(QObject *parent)
    : QObject(parent)
{
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] { evaluate(QDateTime::currentDateTimeUtc()); });
    m_tick.start();
    evaluate(QDateTime::currentDateTimeUtc());
}

void CapsuleTimerReadout::setStartedAt(const QDateTime &at)
{
    if (at == m_startedAt)
        return;
    m_startedAt = at;
    Q_EMIT inputsChanged();
    evaluate(QDateTime::currentDateTimeUtc());
}

void CapsuleTimerReadout::setDeadline(const QDateTime &at)
{
    if (at == m_deadline)
        return;
    m_deadline = at;
    Q_EMIT inputsChanged();
    evaluate(QDateTime::currentDateTimeUtc());
}

void CapsuleTimerReadout::setLabel(const QString &label)
{
    if (label == m_label)
        return;
    m_label = label;
    Q_EMIT inputsChanged();
    // accessibleName() may return the label but is notified through readingChanged, so this is
    // sent although the reading is the same.
    Q_EMIT readingChanged();
}

QString CapsuleTimerReadout::accessibleName() const
{
    return m_reading.countdown ? QStringLiteral("До конца записи") : m_label;
}

void CapsuleTimerReadout::evaluate(const QDateTime &now)
{
    const auto reading = timerReading(now, m_startedAt.isValid() ? std::optional(m_startedAt) : std::nullopt,
                                      m_deadline.isValid() ? std::optional(m_deadline) : std::nullopt);
    // A tick that lands in the same second stays silent.
    if (reading == m_reading)
        return;
    m_reading = reading;
    Q_EMIT readingChanged();
}

} // namespace vesko::overlay

#include "moc_capsuletimer.cpp"
