#pragma once
// Reading model files for every engine: a file open for reading that closes itself, and the whole
// of a small file; platform errors are thrown as std::system_error with errno.

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tensor {

/// A file open for reading at any offset (pread), closed with its object.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const std::filesystem::path &path)
    {
        m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (m_fd < 0)
            throw std::system_error(errno, std::generic_category(), "cannot open " + path.string());
    }
    ~ReadOnlyFile()
    {
        if (m_fd >= 0)
            ::close(m_fd); // errors on close are of no interest to a reader
    }
    ReadOnlyFile(const ReadOnlyFile &) = delete;
    ReadOnlyFile &operator=(const ReadOnlyFile &) = delete;

    int descriptor() const { return m_fd; }

    uint64_t size() const
    {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0)
            throw std::system_error(errno, std::generic_category(), "fstat");
        return static_cast<uint64_t>(st.st_size);
    }

    /// Reads up to count bytes at offset; returns the number read (short only at the end).
    size_t readAt(uint64_t offset, void *buffer, size_t count) const
    {
        size_t done = 0;
        auto *p = static_cast<char *>(buffer);
        while (done < count) {
            ssize_t n = ::pread(m_fd, p + done, count - done, static_cast<off_t>(offset + done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                throw std::system_error(errno, std::generic_category(), "read");
            }
            if (n == 0)
                break;
            done += static_cast<size_t>(n);
        }
        return done;
    }

private:
    int m_fd = -1;
};

/// Whole file as bytes; platform errors are thrown as std::system_error.
inline std::vector<char> readWholeFile(const std::filesystem::path &path)
{
    ReadOnlyFile f(path);
    uint64_t size = f.size();
    std::vector<char> bytes(static_cast<size_t>(size));
    size_t n = f.readAt(0, bytes.data(), bytes.size());
    bytes.resize(n);
    return bytes;
}

} // namespace tensor
