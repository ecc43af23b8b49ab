#pragma once
// @brief The claims of a JSON Web Token, read without checking its signature: the service
// checks tokens; the client only needs to know whose and how fresh a token is.
//
//   if (const auto sub = jwtSubject(token)) ...
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringView>

#include <optional>

namespace vesko {

/// The payload object of a compact token "header.payload.signature": exactly three segments,
/// the middle one base64url (padding optional) holding a JSON object nested at most
/// json::maxDepth deep. Nothing otherwise.
std::optional<nlohmann::json> jwtPayload(QStringView token);
/// The lower-cased "sub" claim when it is a string.
std::optional<QString> jwtSubject(QStringView token);

} // namespace vesko
