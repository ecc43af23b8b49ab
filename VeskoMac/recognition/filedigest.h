#pragma once
// Streaming SHA-256 of files (OpenSSL, which uses the CPU's SHA instructions where present).

#include "cancellation.h"

#include <QString>

#include <optional>

namespace vesko {

enum class DigestFailure { none, unreadable, cancelled };

/// Lower-case hexadecimal SHA-256 of the whole file, read in 1 MiB pieces; the token is
/// checked before each piece. Nothing when the file cannot be read or the token fired
/// (`failure` says which).
std::optional<QString> sha256OfFile(const QString &path, const CancellationToken &token = {},
                                    DigestFailure *failure = nullptr);

} // namespace vesko
