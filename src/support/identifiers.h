#pragma once
// Identifiers that name files, folders and URL path segments.
//
// Linux file systems are case-sensitive, so every UUID that names something on disk is
// written in lower case, and every lookup canonicalises first. Text that does not parse as a
// UUID is refused with InvalidIdentifierError and never joined into a path.

#include <QByteArrayView>
#include <QString>
#include <QUuid>

#include <optional>
#include <stdexcept>

namespace vesko {

class InvalidIdentifierError : public std::runtime_error {
public:
    explicit InvalidIdentifierError(const QString &what)
        : std::runtime_error(what.toStdString())
    {
    }
};

/// Parses the 36-character form (any case, no braces). Anything else gives nothing.
std::optional<QUuid> parseUuid(QStringView text);
/// "3f2504e0-4f89-41d3-9a0c-0305e82c3301"
QString lowerUuid(const QUuid &uuid);
/// "3F2504E0-4F89-41D3-9A0C-0305E82C3301"
QString upperUuid(const QUuid &uuid);
/// The lower-case canonical form of `text`, or nothing when it is not a UUID.
std::optional<QString> canonicalUuid(QStringView text);
/// The lower-case canonical form of `text`; throws InvalidIdentifierError otherwise.
QString requireUuid(QStringView text, const char *what = "identifier");
/// A fresh random UUID in lower case.
QString newLowerUuid();

/// Name-based UUID from SHA-256: the first 16 bytes of the digest with the version nibble set
/// to 5 and the RFC 4122 variant. "abc" gives ba7816bf-8f01-5fea-8141-40de5dae2223.
QUuid nameBasedUuidSha256(QByteArrayView name);

} // namespace vesko
