#pragma once
// @brief StreamingZIP: writes the account archive entry by entry, never holding a large file
// in memory.
//
// Every entry is stored (no compression) with bit 3 set: local header, content, a data
// descriptor with the CRC-32 and the sizes; then the central directory, the ZIP64 end record
// and locator and the end record. Every size and offset is written in ZIP64 form, all entries
// carry the DOS date 1980-01-01 00:00, flags 0x0808 (descriptor, UTF-8 names), so the same
// entries always give the same bytes. File entries are opened with O_NOFOLLOW, judged by
// fstat of the open handle, streamed in 1 MiB chunks and checked for changes while read.
// Any failure after the destination was opened removes it.
//
//   StreamingZIP::write({StreamingZIP::Entry::withText("a", "abc")}, path, [](double f) {});

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <vector>

namespace vesko::archive {

class ZipError : public std::runtime_error {
public:
    enum class Kind {
        /// The destination could not be created.
        fileWriteUnknown,
        /// A path outside the name rule.
        fileWriteInvalidFileName,
        /// A file entry that is no regular file, a link, or cannot be opened.
        fileReadNoPermission,
        /// A file entry changed while it was read.
        fileReadCorruptFile,
        /// The disk or the quota is full (ENOSPC, EDQUOT).
        noSpace,
        /// Another failure of the file system, with its errno.
        io,
    };
    ZipError(Kind kind, int errorNumber = 0);
    Kind kind() const { return m_kind; }
    int errorNumber() const { return m_errno; }

private:
    Kind m_kind;
    int m_errno;
};

namespace StreamingZIP {

struct Entry {
    /// The name in the archive: ASCII letters, digits, "-", "." and "_" in pieces between "/".
    QString path;
    /// The content, when held in memory (then `file` is not looked at).
    std::optional<QByteArray> data;
    /// A regular file whose content is streamed.
    std::optional<QString> file;

    static Entry withText(const QString &path, const QString &text) { return Entry{path, text.toUtf8(), std::nullopt}; }
};

/// The CRC-32 of the ZIP format (reflected polynomial 0xEDB88320), continued from `crc` (0 to start).
quint32 crc32(quint32 crc, const char *bytes, qsizetype length);
/// Whether `path` passes the name rule.
bool isValidEntryName(const QString &path);

/// Writes the archive to `destination` (replacing a file there, 0600). `progress` gets at most
/// one call per whole percent up to 0.99 while content is written, then 1.0 once the file is
/// flushed to disk. Throws ZipError, or CancelledError once `stop` is requested (checked before
/// each entry and after each chunk read).
void write(const std::vector<Entry> &entries, const QString &destination, const std::function<void(double)> &progress,
           std::stop_token stop = {});

} // namespace StreamingZIP

} // namespace vesko::archive
