/*
 * Turns raw stored settings into values that callers can use without further checks. Two private
 * readers fetch by key and accept only suitable types, and the public functions put a default in
 * place of whatever is left. Nothing is written back, so an unknown stored value stays in the
 * store as it is.
 */
#include "settingrules.h"

#include "checkednumbers.h"
#include "typedsettings.h"

#include <QStringList>

namespace vesko {

namespace {
const QString kRetentionDays = QStringLiteral("VeskoMac.audioRetentionDays");
const QString kAutoLearnCorrections = QStringLiteral("VeskoMac.autoLearnCorrections");
const QString kHapticsEnabled = QStringLiteral("VeskoMac.hapticsEnabled");

/// A stored Boolean; none when missing or of another type.
std::optional<bool> storedBool(const TypedSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() != QMetaType::Bool)
        return std::nullopt;
    return value.toBool();
}
/// A stored whole number: an integer, or a double that is whole and in range; 0 otherwise (a
/// text is not read as a number).
qint64 storedInteger(const TypedSettings &settings, const QString &key)
{
    const QVariant value = settings.value(key);
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong:
        return numbers::exactInteger<qint64>(value.toULongLong()).value_or(0);
    case QMetaType::Double:
        // A stored 7.0 gives 7, while 7.5 gives 0, which is no listed period and so ends as a
        // week.
        return numbers::exactInteger<qint64>(value.toDouble()).value_or(0);
    default:
        return 0;
    }
}
} // namespace

std::optional<RetentionDays> retentionDaysFromRaw(qint64 raw)
{
    // The cases are the enumerators' own values, so the cast cannot yield a RetentionDays without
    // a name; a new period has to be added in both places.
    switch (raw) {
    case 1:
    case 3:
    case 7:
    case 14:
    case 30:
        return RetentionDays(raw);
    default:
        return std::nullopt;
    }
}

RetentionDays retentionDaysOrWeek(qint64 raw) { return retentionDaysFromRaw(raw).value_or(RetentionDays::Seven); }

RetentionDays storedRetentionDays(const TypedSettings &settings)
{
    return retentionDaysOrWeek(storedInteger(settings, kRetentionDays));
}

// A stored integer 0 does not turn this off: storedBool() rejects other types, and the default
// applies.
bool autoLearnCorrections(const TypedSettings &settings) { return storedBool(settings, kAutoLearnCorrections).value_or(true); }

bool hapticsEnabled(const TypedSettings &settings) { return storedBool(settings, kHapticsEnabled).value_or(true); }

QString knownDictationLanguage(const QString &language)
{
    static const QStringList known{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("uk"),
                                   QStringLiteral("be"), QStringLiteral("kk"), QStringLiteral("de"),
                                   QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("it"),
                                   QStringLiteral("pt"), QStringLiteral("pl"), QStringLiteral("tr")};
    // The match is exact and case-sensitive: "RU" or "en-US" gives "auto".
    return known.contains(language) ? language : QStringLiteral("auto");
}

} // namespace vesko
