/*
 * Converts raw identifiers, key codes, day counts and engine names into the core's own values,
 * giving an empty string or no value for unrecognised input instead of a default.
 */
#include "neighbours.h"

#include "identifiers.h"

namespace vesko::app {

QString accountKey(const HostedSession &session)
{
    const auto uuid = parseUuid(session.user.id);
    return uuid ? lowerUuid(*uuid) : QString();
}

const QStringList &textOutputLanguageIDs()
{
    static const QStringList ids = QStringLiteral("ru en uk de fr es it pt pl tr zh ja ko ar he hi nl sv da no fi cs sk ro "
                                                  "hu el bg sr hr ka hy kk uz vi th id")
                                       .split(QLatin1Char(' '));
    return ids;
}

std::optional<std::uint64_t> AppHotkeys::modifierFlags(std::uint16_t keyCode)
{
    // Paired codes share one flag: 54 and 55 both give 0x100000, so the result cannot tell which
    // key it came from.
    switch (keyCode) {
    case 54:
    case 55:
        return 0x100000;
    case 56:
    case 60:
        return 0x20000;
    case 58:
    case 61:
        return 0x80000;
    case 59:
    case 62:
        return 0x40000;
    case 63:
        return 0x800000;
    default:
        return std::nullopt; // 57 (Caps Lock) included
    }
}

std::optional<RetentionDays> retentionDaysFromRaw(qint64 raw)
{
    // Checked before the cast, which would otherwise accept an undeclared period such as 2.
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

namespace {
// Indexed by enumerator value, so the order must match AppRecognitionEngine: Gigaam is 5 and gives
// "gigaam". A new engine needs an entry here and a higher loop bound in engineFromRaw.
const char *const kEngineRaw[] = {"automatic", "cloud", "onDevice", "parakeet", "whisperKit", "gigaam", "gigaamCoreML"};
}

QString rawValue(AppRecognitionEngine engine) { return QString::fromLatin1(kEngineRaw[int(engine)]); }

std::optional<AppRecognitionEngine> engineFromRaw(const QString &raw)
{
    for (int i = 0; i < 7; ++i) {
        if (raw == QLatin1String(kEngineRaw[i]))
            return AppRecognitionEngine(i);
    }
    return std::nullopt;
}

} // namespace vesko::app

#include "moc_neighbours.cpp"
