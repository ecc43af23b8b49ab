#pragma once
// SHA-256, the one implementation every engine and the application use (OpenSSL, with the
// CPU's SHA instructions where present): a running digest, and the digest of a file.
//
//   speech::Sha256 digest;
//   digest.add(bytes, size);
//   const std::string hex = digest.hex();

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct evp_md_ctx_st;

namespace speech {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;

    void add(const void *bytes, std::size_t count);
    /// The 32 bytes of the digest; the digest is spent.
    std::string bytes();
    /// The digest in lower-case hexadecimal; the digest is spent.
    std::string hex();

private:
    evp_md_ctx_st *m_context;
};

/// Lower-case hexadecimal of `bytes`.
std::string hexOf(const std::string &bytes);

/// The file's digest in lower-case hexadecimal, read in 4 MiB blocks; `check` runs before each
/// block (it throws to stop) and `read` hears each block's size. std::system_error when the file
/// cannot be read.
std::string sha256OfFile(const std::filesystem::path &file, const std::function<void()> &check = {},
                         const std::function<void(std::uint64_t)> &read = {});

} // namespace speech
