#pragma once
// @brief The texts every conversation view, export and request shares.
//
// The record's own texts (speaker names, labels, date label, search, Markdown and plain-text
// exports, summaries with names) are methods of ConversationRecord; these are the free
// functions beside them. All are pure and never fail.
//
//   conversationClockText(754.9)      // "12:34"; minutes are not wrapped into hours
//   conversationLimitText(7200)       // "2 часа"
//   conversationDurationText(5400)    // "1 ч 30 мин"

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QTimeZone>

#include <array>
#include <utility>

namespace vesko {

/// "%02d:%02d" of whole minutes and seconds; negative and non-finite values give "00:00".
QString conversationClockText(double seconds);
/// A recording limit: "N минут", "1 час" or "N часа".
QString conversationLimitText(double seconds);
/// The lead times of the recording-limit warnings, in seconds: 300, then 60.
inline constexpr std::array<double, 2> conversationLimitWarningLeads{300, 60};
/// A recording's length in whole minutes: "N мин", or "H ч M мин" from 60 minutes on. The
/// length must be finite.
QString conversationDurationText(double seconds);
/// The day of `date` in `zone`: "Сегодня", "Вчера" or "3 января" (ru_RU, no year).
QString conversationDayText(const QDateTime &date, const QDateTime &now, const QTimeZone &zone);

/// `name`, its first word and the Russian case forms of that first word (Павел and Лев
/// irregular; only names of Russian lower-case letters inflect).
QSet<QString> conversationNameForms(const QString &name);
/// Every match of each pattern replaced by its name, inserted literally.
QString replacingSpeakerPlaceholders(const QString &text, const QList<std::pair<QString, QString>> &pairs);

} // namespace vesko
