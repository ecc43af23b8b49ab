/*
 * Feeds bytes to one incremental digest, in a single call for memory and piece by piece for a
 * file, so a file's size does not decide how much memory is used.
 */
#include "sha256.h"

#include <QFile>

#include <speech/sha256.h>

#include <memory>
#include <stdexcept>

namespace vesko {

QByteArray sha256(QByteArrayView bytes)
{
    speech::Sha256 digest;
    digest.add(bytes.data(), size_t(bytes.size()));
    return QByteArray::fromStdString(digest.bytes());
}

QString sha256Hex(QByteArrayView bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

std::optional<QString> sha256OfFile(const QString &path, const CancellationToken &token, DigestFailure *failure)
{
    // Sets the caller's reason, if one is wanted, together with the empty result.
    auto fail = [failure](DigestFailure why) -> std::optional<QString> {
        if (failure)
            *failure = why;
        return std::nullopt;
    };
    if (failure)
        *failure = DigestFailure::none;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return fail(DigestFailure::unreadable);
    speech::Sha256 digest;
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (token.isCancelled())
            return fail(DigestFailure::cancelled);
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return fail(DigestFailure::unreadable);
        // read() gives 0 at the end and -1 on an error; an empty file stops here at the first read
        // and yields the digest of no bytes.
        if (n == 0)
            break;
        digest.add(buffer.constData(), size_t(n));
    }
    return QString::fromStdString(digest.hex());
}

} // namespace vesko
