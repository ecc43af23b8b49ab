#include "sha256.h"

#include <QFile>

#include <openssl/evp.h>

#include <memory>
#include <stdexcept>

namespace vesko {

QByteArray sha256(QByteArrayView bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), size_t(bytes.size()), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return QByteArray(reinterpret_cast<const char *>(digest), int(length));
}

QString sha256Hex(QByteArrayView bytes) { return QString::fromLatin1(sha256(bytes).toHex()); }

std::optional<QString> sha256OfFile(const QString &path, const CancellationToken &token, DigestFailure *failure)
{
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
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1)
        return fail(DigestFailure::unreadable);
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    for (;;) {
        if (token.isCancelled())
            return fail(DigestFailure::cancelled);
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return fail(DigestFailure::unreadable);
        if (n == 0)
            break;
        EVP_DigestUpdate(context.get(), buffer.constData(), size_t(n));
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), int(length)).toHex());
}

} // namespace vesko
