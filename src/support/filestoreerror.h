#pragma once
// @brief Failures of the stores on disk, with the numeric codes that the stored drafts and
// the rest of the application already use for them.
//
// The codes are those of the original file errors (4 no such file, 257 read not permitted,
// 258 invalid file name, ...), so a code logged here reads the same as one logged by the
// keyboard application. The error carries no user information.
#include <QString>

#include <exception>
#include <string>

namespace vesko {

class FileStoreError : public std::exception {
public:
    enum Code {
        fileNoSuchFile = 4,
        fileReadNoPermission = 257,
        fileReadInvalidFileName = 258,
        fileReadCorruptFile = 259,
        fileWriteUnknown = 512,
        fileWriteNoPermission = 513,
        fileWriteInvalidFileName = 514,
        fileWriteFileExists = 516,
        fileWriteOutOfSpace = 640,
        coderValueNotFound = 4865,
    };
    explicit FileStoreError(Code code, QString detail = {});
    Code code() const { return m_code; }
    /// The detail (a path or the file system's message); never user-facing.
    QString detail() const { return m_detail; }
    const char *what() const noexcept override { return m_what.c_str(); }
    static const char *name(Code code);

private:
    Code m_code;
    QString m_detail;
    std::string m_what;
};

/// A failure of the file system itself (a read, write, listing or removal), passed on as is.
class FileSystemError : public std::exception {
public:
    explicit FileSystemError(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    QString m_message;
    std::string m_what;
};

/// The whole stored file at `path`: fileNoSuchFile when there is none, FileSystemError when it
/// cannot be read. A file another writer is replacing reads as the old or the new one.
QByteArray readStoredFile(const QString &path);

} // namespace vesko
