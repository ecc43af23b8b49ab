/*
 * Writes a ZIP archive to a file in one forward pass, with no seeking back. write() opens the
 * destination, writeArchive() emits each entry as header, content and descriptor while it collects
 * the central directory in memory, and the directory and end records follow last. A running offset
 * ties these together: the directory points back to each header by it, so whatever is written must
 * also be added to it. Failures and cancellation travel as exceptions up to write(), which deletes
 * the partial file.
 */
#include "streamingzip.h"

#include <support/cancellation.h>

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace vesko::archive {

ZipError::ZipError(Kind kind, int errorNumber)
    : std::runtime_error("archive write failed")
    , m_kind(kind)
    , m_errno(errorNumber)
{
}

namespace StreamingZIP {

namespace {

constexpr qsizetype kChunk = 1'048'576;
// ZIP version 4.5, the first with the ZIP64 records used here.
constexpr quint16 kVersion = 45;
constexpr quint16 kFlags = 0x0808;
// The DOS date packs year since 1980, month and day as (0 << 9) | (1 << 5) | 1 = 0x21.
constexpr quint16 kDosDate = 0x0021;

/// Little-endian records.
class Record {
public:
    Record &u16(quint16 v)
    {
        for (int i = 0; i < 2; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Record &u32(quint32 v)
    {
        for (int i = 0; i < 4; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Record &u64(quint64 v)
    {
        for (int i = 0; i < 8; ++i)
            m_bytes.append(char((v >> (8 * i)) & 0xFF));
        return *this;
    }
    Record &bytes(const QByteArray &b)
    {
        m_bytes.append(b);
        return *this;
    }
    const QByteArray &data() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Builds the error without throwing it. Callers pass errno at once, before another call can change
// it.
ZipError systemError(int error)
{
    if (error == ENOSPC || error == EDQUOT)
        return ZipError(ZipError::Kind::noSpace, error);
    return ZipError(ZipError::Kind::io, error);
}

// Owns a file descriptor and closes it on scope exit, also when an exception passes. It can't be
// copied, since two owners would close the same number twice.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { close(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        // Makes a second close, such as the destructor's after an explicit one, do nothing; the
        // number may belong to another file by then.
        m_fd = -1;
    }

private:
    int m_fd;
};

// write() may take fewer bytes than asked, so the rest is offered again until nothing is left. A
// call interrupted by a signal is repeated and isn't an error.
void writeAll(int fd, const char *bytes, qsizetype length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, std::size_t(length));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(errno);
        }
        bytes += n;
        length -= n;
    }
}

void writeAll(int fd, const QByteArray &bytes) { writeAll(fd, bytes.constData(), bytes.size()); }

void checkStop(const std::stop_token &stop)
{
    if (stop.stop_requested())
        throw CancelledError();
}

bool sameTime(const struct stat &a, const struct stat &b)
{
    return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

/// Reports whole percents of the written content, at most 0.99 until the end.
class Progress {
public:
    Progress(const std::function<void(double)> &callback, quint64 total) : m_callback(callback), m_total(total) {}
    void advance(quint64 bytes)
    {
        m_written += bytes;
        // With no content at all the division is skipped and entryDone() reports instead.
        if (m_total > 0)
            report(double(m_written) / double(m_total));
    }
    void entryDone(std::size_t index, std::size_t count)
    {
        // Archives of empty entries advance by entry: four of them report 0.25, 0.5, 0.75 and
        // 0.99.
        if (m_total == 0)
            report(double(index + 1) / double(count));
    }
    void finish()
    {
        if (m_callback)
            m_callback(1.0);
    }

private:
    void report(double fraction)
    {
        // The cap leaves 1.0 to finish(), so a listener can't take written content for a completed
        // file.
        fraction = std::min(fraction, 0.99);
        const int percent = int(std::floor(fraction * 100.0));
        if (percent <= m_last)
            return;
        m_last = percent;
        if (m_callback)
            m_callback(fraction);
    }
    // Held by reference, so the callback must outlive this object.
    const std::function<void(double)> &m_callback;
    quint64 m_total;
    quint64 m_written = 0;
    // Below zero, so that the first report passes even at 0 percent.
    int m_last = -1;
};

// Sums the sizes before anything is written, as the share needs its total first. A file that can't
// be examined fails here, ahead of the first header. The sum serves progress alone; the sizes in
// the archive come from the bytes really written.
quint64 totalContent(const std::vector<Entry> &entries)
{
    quint64 total = 0;
    for (const Entry &entry : entries) {
        if (entry.data) {
            total += quint64(entry.data->size());
        } else if (entry.file) {
            struct stat info {};
            if (::lstat(QFile::encodeName(*entry.file).constData(), &info) != 0)
                throw systemError(errno);
            if (info.st_size > 0)
                total += quint64(info.st_size);
        }
    }
    return total;
}

struct Written {
    quint32 crc = 0;
    quint64 size = 0;
};

// Copies one file to the archive and returns the CRC and size needed by the descriptor. The checks
// use the open handle, so they concern the very file being read even if its path is replaced
// meanwhile.
Written streamFile(int out, const QString &path, Progress &progress, const std::stop_token &stop)
{
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer; the regular-file check
    // below then rejects it.
    const Descriptor in(::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (in.get() < 0)
        throw ZipError(ZipError::Kind::fileReadNoPermission, errno);
    struct stat before {};
    if (::fstat(in.get(), &before) != 0)
        throw systemError(errno);
    if (!S_ISREG(before.st_mode) || before.st_size < 0)
        throw ZipError(ZipError::Kind::fileReadNoPermission);
    Written w;
    QByteArray chunk(kChunk, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(in.get(), chunk.data(), std::size_t(kChunk));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw systemError(errno);
        }
        if (n == 0)
            break;
        // Checked before the chunk is written, so a cancelled run stops within one chunk of at
        // most 1 MiB.
        checkStop(stop);
        w.crc = crc32(w.crc, chunk.constData(), n);
        w.size += quint64(n);
        writeAll(out, chunk.constData(), n);
        progress.advance(quint64(n));
    }
    struct stat after {};
    if (::fstat(in.get(), &after) != 0)
        throw systemError(errno);
    // The bytes read must match the size at the start, and size and modification time must be the
    // same at the end. A file of 100 bytes that grows to 120 during the copy fails here and takes
    // the whole archive with it.
    if (w.size != quint64(before.st_size) || after.st_size != before.st_size || !sameTime(before, after))
        throw ZipError(ZipError::Kind::fileReadCorruptFile);
    return w;
}

void writeArchive(int out, const std::vector<Entry> &entries, const std::function<void(double)> &callback, const std::stop_token &stop)
{
    Progress progress(callback, totalContent(entries));
    quint64 offset = 0;
    Record central;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        const Entry &entry = entries[index];
        checkStop(stop);
        // Checked before the name's length is narrowed to 16 bits below.
        if (!isValidEntryName(entry.path))
            throw ZipError(ZipError::Kind::fileWriteInvalidFileName);
        const QByteArray name = entry.path.toUtf8();
        const quint64 headerOffset = offset;
        Record local;
        // CRC and sizes aren't known yet for streamed content. The CRC is 0, and the 32-bit sizes
        // hold the marker that sends readers to the ZIP64 field, itself zero until the descriptor
        // gives the real values.
        local.u32(0x04034B50).u16(kVersion).u16(kFlags).u16(0).u16(0).u16(kDosDate).u32(0).u32(0xFFFFFFFF).u32(0xFFFFFFFF);
        // The 20 bytes of extra field are a 4-byte head and two 64-bit sizes.
        local.u16(quint16(name.size())).u16(20).bytes(name);
        local.u16(0x0001).u16(16).u64(0).u64(0);
        writeAll(out, local.data());
        offset += quint64(local.data().size());

        // Stays zero for an entry with neither data nor file, which becomes an empty member.
        Written w;
        if (entry.data) {
            w.crc = crc32(0, entry.data->constData(), entry.data->size());
            w.size = quint64(entry.data->size());
            writeAll(out, *entry.data);
            progress.advance(w.size);
        } else if (entry.file) {
            w = streamFile(out, *entry.file, progress, stop);
        }
        offset += w.size;

        Record descriptor;
        // The sizes are 64 bits wide here because the local header carries a ZIP64 field. Both are
        // equal, as content is stored uncompressed.
        descriptor.u32(0x08074B50).u32(w.crc).u64(w.size).u64(w.size);
        writeAll(out, descriptor.data());
        offset += quint64(descriptor.data().size());

        central.u32(0x02014B50).u16(kVersion).u16(kVersion).u16(kFlags).u16(0).u16(0).u16(kDosDate).u32(w.crc);
        central.u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(quint16(name.size())).u16(28).u16(0).u16(0).u16(0).u32(0).u32(0xFFFFFFFF);
        central.bytes(name);
        // The extra field has 28 bytes: a 4-byte head, two sizes and the header offset. For the
        // single entry "a" with "abc", the header takes 30 + 1 + 20 = 51 bytes, content 3 and
        // descriptor 24, so a following header would start at 78.
        central.u16(0x0001).u16(24).u64(w.size).u64(w.size).u64(headerOffset);
        progress.entryDone(index, entries.size());
    }
    const quint64 directoryOffset = offset;
    const quint64 directorySize = quint64(central.data().size());
    writeAll(out, central.data());
    const quint64 count = entries.size();
    Record end;
    // 44 counts the bytes of this record after its own length field. For the "a" example the
    // directory starts at 78 and is 46 + 1 + 28 = 75 bytes long.
    end.u32(0x06064B50).u64(44).u16(kVersion).u16(kVersion).u32(0).u32(0).u64(count).u64(count).u64(directorySize).u64(directoryOffset);
    // The locator gives the position of the ZIP64 end record, which directly follows the
    // directory: 78 + 75 = 153 in the example.
    end.u32(0x07064B50).u32(0).u64(directoryOffset + directorySize).u32(1);
    // Counts, size and offset are filled with markers, so readers take them from the ZIP64 record.
    end.u32(0x06054B50).u16(0).u16(0).u16(0xFFFF).u16(0xFFFF).u32(0xFFFFFFFF).u32(0xFFFFFFFF).u16(0);
    writeAll(out, end.data());
    // Content must reach the disk before write() reports 1.0.
    if (::fsync(out) != 0)
        throw systemError(errno);
}

} // namespace

quint32 crc32(quint32 crc, const char *bytes, qsizetype length)
{
    // zlib's CRC is the ZIP one (reflected 0xEDB88320), several bytes a step: the writer stays
    // as fast as the disk.
    while (length > 0) {
        // zlib takes a 32-bit length, so long input is cut into steps of at most 1 GiB: 2.5 GiB
        // needs three calls. Empty input returns the CRC unchanged.
        const auto step = uInt(std::min<qsizetype>(length, qsizetype(1) << 30));
        crc = quint32(::crc32(uLong(crc), reinterpret_cast<const Bytef *>(bytes), step));
        bytes += step;
        length -= step;
    }
    return crc;
}

// Splitting keeps empty pieces, so "/a", "a/" and "a//b" all fail, as do "." and ".." pieces. A
// name that passes can't be absolute or climb out of the folder it is unpacked in.
bool isValidEntryName(const QString &path)
{
    if (path.isEmpty() || path.toUtf8().size() > 0xFFFF)
        return false;
    for (const QStringView piece : QStringView(path).split(u'/')) {
        if (piece.isEmpty() || piece == u"." || piece == u"..")
            return false;
        for (const QChar c : piece) {
            const char16_t u = c.unicode();
            const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-' || u == '.'
                                 || u == '_';
            if (!allowed)
                return false;
        }
    }
    return true;
}

void write(const std::vector<Entry> &entries, const QString &destination, const std::function<void(double)> &progress,
           std::stop_token stop)
{
    const QByteArray target = QFile::encodeName(destination);
    // Never through a link; a file that was there is replaced and made private.
    Descriptor out(::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (out.get() < 0) {
        // Saved first, since building the exception could overwrite errno.
        const int error = errno;
        throw ZipError(error == ENOSPC || error == EDQUOT ? ZipError::Kind::noSpace : ZipError::Kind::fileWriteUnknown, error);
    }
    try {
        // The mode given to open() applies just to a newly created file; one that existed keeps
        // its old mode until this call.
        if (::fchmod(out.get(), 0600) != 0)
            throw systemError(errno);
        writeArchive(out.get(), entries, progress, stop);
    } catch (...) {
        // Catches cancellation and exceptions from the progress callback too, removes the partial
        // file and passes the same exception on.
        out.close();
        ::unlink(target.constData());
        throw;
    }
    out.close();
    // Runs after the try block, so an exception from this last callback leaves the finished
    // archive in place.
    Progress(progress, 0).finish();
}

} // namespace StreamingZIP

} // namespace vesko::archive
