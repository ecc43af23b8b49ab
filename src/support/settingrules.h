#pragma once
// @brief The rules of the stored settings several areas read, each written once: what a stored
// value means, and what counts when it is missing or of another type.
//
//   const RetentionDays days = storedRetentionDays(settings);   // a week unless 1/3/7/14/30
//   if (autoLearnCorrections(settings)) ...

#include <QString>
#include <QtGlobal>

#include <optional>

namespace vesko {

class TypedSettings;

/// How long saved dictation audio stays ("VeskoMac.audioRetentionDays").
enum class RetentionDays { One = 1, Three = 3, Seven = 7, Fourteen = 14, Thirty = 30 };
/// One of the periods, or none for any other number.
std::optional<RetentionDays> retentionDaysFromRaw(qint64 raw);
/// Any other number counts as a week.
RetentionDays retentionDaysOrWeek(qint64 raw);
/// The stored period; missing or unknown: a week.
RetentionDays storedRetentionDays(const TypedSettings &settings);
inline qint64 retentionSeconds(RetentionDays days) { return qint64(days) * 86'400; }

/// "VeskoMac.autoLearnCorrections": on unless stored as the Boolean false.
bool autoLearnCorrections(const TypedSettings &settings);
/// "VeskoMac.hapticsEnabled": its Boolean value; on when absent or of another type.
bool hapticsEnabled(const TypedSettings &settings);

/// A dictation language the application offers, or "auto" for anything else.
QString knownDictationLanguage(const QString &language);

} // namespace vesko
