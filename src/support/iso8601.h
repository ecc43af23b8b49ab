#pragma once
// ISO 8601 internet date-time (RFC 3339) as the service writes it.
//
// Two strict kinds: "fractional" (2026-03-01T08:05:09.250Z) and "plain"
// (2026-03-01T08:05:09Z). A parser of one kind refuses text of the other kind. Formatting is
// always in UTC with "Z"; parsing accepts "Z" or a "+hh:mm"/"-hh:mm" offset.

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko::iso8601 {

/// "2026-03-01T08:05:09.250Z": milliseconds, UTC.
QString formatFractional(const QDateTime &date);
/// "2026-03-01T08:05:09Z": whole seconds (truncated), UTC.
QString formatPlain(const QDateTime &date);

/// Strict parse of the fractional kind: at least one digit of fractional seconds is required.
std::optional<QDateTime> parseFractional(QStringView text);
/// Strict parse of the plain kind: fractional seconds are refused.
std::optional<QDateTime> parsePlain(QStringView text);

} // namespace vesko::iso8601

namespace vesko {

/// The service's date-time parser: trims white space, then tries the fractional kind and then
/// the plain kind. format() writes the fractional kind.
struct ThreadSafeISO8601Formatter {
    static std::optional<QDateTime> date(QStringView text);
    static QString format(const QDateTime &date) { return iso8601::formatFractional(date); }
};

/// Parses an optional service date: fractional kind, then plain kind, without trimming.
std::optional<QDateTime> parseServerDate(const std::optional<QString> &text);

} // namespace vesko
