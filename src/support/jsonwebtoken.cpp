/*
 * Reads claims from a compact token by cutting out its middle segment, decoding it and parsing the
 * JSON. Each step answers nothing on malformed input instead of throwing, and jwtSubject() builds
 * on jwtPayload().
 */
#include "jsonwebtoken.h"

#include "jsoncoding.h"

#include <QByteArray>

namespace vesko {

std::optional<nlohmann::json> jwtPayload(QStringView token)
{
    const auto pieces = token.split(u'.', Qt::KeepEmptyParts);
    if (pieces.size() != 3 || pieces[1].isEmpty())
        return std::nullopt;
    // toLatin1() below is undefined for characters outside Latin-1, so other text is turned away
    // first.
    for (const QChar c : pieces[1]) {
        if (c.unicode() > 0x7f)
            return std::nullopt;
    }
    QByteArray segment = pieces[1].toLatin1();
    // The outer modulo keeps a full segment unpadded: 7 characters gain one '=', 8 gain none.
    segment.append(QByteArray((4 - segment.size() % 4) % 4, '='));
    const auto decoded = QByteArray::fromBase64Encoding(
        segment, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    auto parsed = json::tryParse(decoded.decoded);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    return parsed;
}

std::optional<QString> jwtSubject(QStringView token)
{
    const auto payload = jwtPayload(token);
    if (!payload)
        return std::nullopt;
    const auto it = payload->find("sub");
    // get<std::string>() would throw on a number or null.
    if (it == payload->end() || !it->is_string())
        return std::nullopt;
    return QString::fromStdString(it->get<std::string>()).toLower();
}

} // namespace vesko
