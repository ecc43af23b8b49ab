#pragma once
// @brief Russian count phrases and the trash countdown.
//
// Service date-times are parsed and written with ThreadSafeISO8601Formatter and
// parseServerDate (support/iso8601.h). Numbers are grouped as the ru_RU locale does it: groups
// of three digits separated by U+00A0 NO-BREAK SPACE.
//
//     wordsCountText(1000)  // "1 000 слов" (with U+00A0 inside the number)
//     daysCountText(22)     // "22 дня"

#include "iso8601.h"

#include <QDateTime>
#include <QLocale>
#include <QString>

namespace vesko {

/// The shared "ru_RU" locale of the number and date formats.
const QLocale &russianLocale();

/// n grouped with U+00A0 ("-1 234 567"); the minus sign is kept.
QString groupedRussianNumber(qint64 n);

/// Chooses "one", "few" or "many" by the Russian plural rule on |n|.
QString russianPlural(qint64 n, const QString &one, const QString &few, const QString &many);

/// "1 день", "2 дня", "5 дней".
QString daysCountText(qint64 n);
/// "1 слово", "3 слова", "14 слов".
QString wordsCountText(qint64 n);

/// "Удалится сегодня" when at most one day is left (or the deadline passed), else
/// "Удалится через <days, rounded up> дн.".
QString trashCountdownText(const QDateTime &deadline, const QDateTime &now);

} // namespace vesko
