/*
 * Computes SHA-256 with OpenSSL, over bytes given piece by piece or over a whole file read in
 * blocks. A digest takes add as often as needed and then one call of bytes or hex, which finalizes
 * the context and ends its use.
 */
#include "speech/sha256.h"

#include <openssl/evp.h>

#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace speech {

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    if (!m_context || EVP_DigestInit_ex(m_context, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() { EVP_MD_CTX_free(m_context); }

void Sha256::add(const void *bytes, std::size_t count) { EVP_DigestUpdate(m_context, bytes, count); }

std::string Sha256::bytes()
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(m_context, digest, &length) != 1)
        throw std::runtime_error("SHA-256 is not available");
    return std::string(reinterpret_cast<const char *>(digest), length);
}

std::string Sha256::hex() { return hexOf(bytes()); }

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        // A negative char would give a negative index after the shift. Byte 0xAF becomes "af".
        const auto b = static_cast<unsigned char>(c);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// check runs before each block and can stop the work by throwing; read is given the size of the
// block just added, not the total, and that can be 0 at the end.
std::string sha256OfFile(const std::filesystem::path &file, const std::function<void()> &check,
                         const std::function<void(std::uint64_t)> &read)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
    Sha256 digest;
    std::vector<char> block(4 << 20);
    for (;;) {
        if (check)
            check();
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        const auto n = static_cast<std::size_t>(in.gcount());
        digest.add(block.data(), n);
        if (read)
            read(n);
        // A short last block sets the fail bit as well as the end-of-file bit, so only eof tells
        // the normal end from a read error. Its bytes are already in the digest by then.
        if (!in) {
            if (!in.eof())
                throw std::system_error(errno, std::generic_category(), "cannot read " + file.string());
            break;
        }
    }
    return digest.hex();
}

} // namespace speech
