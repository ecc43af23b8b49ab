/*
 * Builds the texts of the store exceptions up front, so that what() can return a stored string
 * without allocating, and turns a failed read into one of the two exception types.
 */
#include "filestoreerror.h"

#include "paths.h"

#include <cerrno>
#include <cstring>

namespace vesko {

FileStoreError::FileStoreError(Code code, QString detail)
    : m_code(code)
    , m_detail(std::move(detail))
{
    // A missing "/a/b" reads "fileNoSuchFile (4): /a/b".
    m_what = std::string(name(code)) + " (" + std::to_string(int(code)) + ")";
    if (!m_detail.isEmpty())
        m_what += ": " + m_detail.toStdString();
}

const char *FileStoreError::name(Code code)
{
    switch (code) {
    case fileNoSuchFile: return "fileNoSuchFile";
    case fileReadNoPermission: return "fileReadNoPermission";
    case fileReadInvalidFileName: return "fileReadInvalidFileName";
    case fileReadCorruptFile: return "fileReadCorruptFile";
    case fileWriteUnknown: return "fileWriteUnknown";
    case fileWriteNoPermission: return "fileWriteNoPermission";
    case fileWriteInvalidFileName: return "fileWriteInvalidFileName";
    case fileWriteFileExists: return "fileWriteFileExists";
    case fileWriteOutOfSpace: return "fileWriteOutOfSpace";
    case coderValueNotFound: return "coderValueNotFound";
    }
    return "fileError";
}

// m_what is built from the member, as the parameter has already been moved from; this relies on
// m_message being declared first.
FileSystemError::FileSystemError(QString message)
    : m_message(std::move(message))
    , m_what(m_message.toStdString())
{
}

QByteArray readStoredFile(const QString &path)
{
    auto bytes = paths::readFile(path);
    if (!bytes) {
        // Saved at once, because later calls may overwrite errno.
        const int error = errno;
        if (error == ENOENT)
            throw FileStoreError(FileStoreError::fileNoSuchFile, path);
        throw FileSystemError(QString::fromLocal8Bit(std::strerror(error)));
    }
    return std::move(*bytes);
}

} // namespace vesko
