#pragma once
// @brief SHA-256 of bytes, text and files for the application: Qt's types over the engines'
// one implementation (speech/sha256.h).
//
//   const QString fingerprint = sha256Hex(wav);
#include "cancellation.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <optional>

namespace vesko {

/// The 32-byte digest.
QByteArray sha256(QByteArrayView bytes);
/// The digest in lower-case hexadecimal.
QString sha256Hex(QByteArrayView bytes);

enum class DigestFailure { none, unreadable, cancelled };

/// Lower-case hexadecimal SHA-256 of the whole file, read in 1 MiB pieces; the token is
/// checked before each piece. Nothing when the file cannot be read or the token fired
/// (`failure` says which).
std::optional<QString> sha256OfFile(const QString &path, const CancellationToken &token = {},
                                    DigestFailure *failure = nullptr);

} // namespace vesko
