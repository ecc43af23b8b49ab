/*
 * Turns text into UUIDs and UUIDs into canonical text, with parseUuid as the gate. canonicalUuid
 * and requireUuid both pass through it and differ only in how they report a refusal: an empty
 * optional or an exception.
 */
#include "identifiers.h"

#include "sha256.h"

namespace vesko {

std::optional<QUuid> parseUuid(QStringView text)
{
    if (text.size() != 36)
        return std::nullopt;
    for (qsizetype i = 0; i < 36; ++i) {
        const char16_t c = text[i].unicode();
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != u'-' : !((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F')))
            return std::nullopt;
    }
    const QUuid uuid = QUuid::fromString(text);
    // QUuid::fromString reports failure as the null UUID, so a null result counts as a value only
    // when the text spells it out.
    if (uuid.isNull() && text != u"00000000-0000-0000-0000-000000000000")
        return std::nullopt;
    return uuid;
}

QString lowerUuid(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toLower(); }
QString upperUuid(const QUuid &uuid) { return uuid.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QString> canonicalUuid(QStringView text)
{
    if (auto uuid = parseUuid(text))
        return lowerUuid(*uuid);
    return std::nullopt;
}

QString requireUuid(QStringView text, const char *what)
{
    if (auto canonical = canonicalUuid(text))
        return *canonical;
    throw InvalidIdentifierError(QStringLiteral("%1 is not a UUID").arg(QLatin1String(what)));
}

QString newLowerUuid() { return lowerUuid(QUuid::createUuid()); }

QUuid nameBasedUuidSha256(QByteArrayView name)
{
    QByteArray digest = sha256(name).left(16);
    // The masks keep the low bits of each byte: for "abc", byte 6 goes from cf to 5f and byte 8
    // from 41 to 81.
    digest[6] = char((digest[6] & 0x0f) | 0x50);
    digest[8] = char((digest[8] & 0x3f) | 0x80);
    return QUuid::fromRfc4122(digest);
}

} // namespace vesko
