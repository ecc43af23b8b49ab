/*
 * Formats a server timestamp as a short Russian label relative to the current day.
 */
#include "usernotices.h"

#include <shared/formatting.h>

namespace vesko::app {

QString notificationDateLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone)
{
    const auto created = parseServerDate(createdAt);
    if (!created)
        return {};
    const QDateTime local = created->toTimeZone(zone);
    // Both dates are taken in the same zone, so calendar days count, not elapsed hours: 23:50 seen
    // at 00:30 is already "Вчера, 23:50".
    const QDate today = now.toTimeZone(zone).date();
    const QString time = local.toString(QStringLiteral("HH:mm"));
    if (local.date() == today)
        return QStringLiteral("Сегодня, ") + time;
    if (local.date() == today.addDays(-1))
        return QStringLiteral("Вчера, ") + time;
    return russianLocale().toString(local, QStringLiteral("d MMM, HH:mm"));
}

} // namespace vesko::app

#include "moc_usernotices.cpp"
