/*
 * Works out Vesko's folders from the XDG variables and the home folder, and holds the file
 * operations for private data. The folder getters only build paths, except privateTemp() and
 * diskTemp(), which also create theirs through ensurePrivateDir(). Writing replaces a file in one
 * step with owner-only access; reading is bounded by a limit and can refuse symbolic links.
 */
#include "paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUuid>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace vesko::paths {

namespace {
QString envDir(const char *name, const QString &fallbackRelativeToHome)
{
    const QByteArray value = qgetenv(name);
    // A relative value is ignored, as if unset: XDG_DATA_HOME=data still gives ~/.local/share.
    if (!value.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(value)))
        return QDir::cleanPath(QString::fromLocal8Bit(value));
    return QDir::cleanPath(QDir::homePath() + QLatin1Char('/') + fallbackRelativeToHome);
}
} // namespace

QString applicationSupport() { return envDir("XDG_DATA_HOME", QStringLiteral(".local/share")); }
QString veskoData() { return applicationSupport() + QStringLiteral("/Vesko"); }
QString appGroupContainer() { return applicationSupport() + QLatin1Char('/') + QLatin1String(appGroupIdentifier); }
QString configDir() { return envDir("XDG_CONFIG_HOME", QStringLiteral(".config")) + QStringLiteral("/Vesko"); }
QString cacheDir() { return envDir("XDG_CACHE_HOME", QStringLiteral(".cache")) + QStringLiteral("/Vesko"); }
QString dialogFolder(DialogContent content)
{
    using L = QStandardPaths::StandardLocation;
    // Candidates in order of preference; the first that exists as a folder wins, and home is the
    // last resort.
    std::vector<L> order;
    switch (content) {
    case DialogContent::Images:
        order = {L::PicturesLocation, L::DocumentsLocation};
        break;
    case DialogContent::Archives:
        order = {L::DocumentsLocation, L::DownloadLocation};
        break;
    case DialogContent::Recordings:
        order = {L::DownloadLocation, L::MusicLocation, L::DocumentsLocation};
        break;
    case DialogContent::Documents:
        order = {L::DocumentsLocation};
        break;
    }
    const QString home = QDir::homePath();
    for (const L location : order) {
        // Without a user-dirs entry a location is the home folder itself: the next is asked.
        const QString folder = QStandardPaths::writableLocation(location);
        if (!folder.isEmpty() && folder != home && QFileInfo(folder).isDir())
            return folder;
    }
    return home;
}

DialogContent contentOfFile(const QString &fileName)
{
    static const QStringList images{QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
                                    QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("svg")};
    // suffix() is the part after the last dot, so "a.b.PNG" is an image and "png" without a dot is
    // a document. Archives and Recordings are never answered here.
    return images.contains(QFileInfo(fileName).suffix().toLower()) ? DialogContent::Images : DialogContent::Documents;
}

QString stateDir() { return envDir("XDG_STATE_HOME", QStringLiteral(".local/state")) + QStringLiteral("/Vesko"); }

QString privateTemp()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    QString path;
    // The variable is used only when its folder exists; otherwise the path is the same one
    // diskTemp() gives.
    if (!runtime.isEmpty() && QFileInfo(QString::fromLocal8Bit(runtime)).isDir())
        path = QString::fromLocal8Bit(runtime) + QStringLiteral("/vesko");
    else
        path = cacheDir() + QStringLiteral("/tmp");
    ensurePrivateDir(path);
    return path;
}

// Stays in the cache folder even when XDG_RUNTIME_DIR is set, since that one is commonly held in
// memory.
QString diskTemp()
{
    const QString path = cacheDir() + QStringLiteral("/tmp");
    ensurePrivateDir(path);
    return path;
}

bool ensurePrivateDir(const QString &path, QString *error)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString probe = clean;
    // Climbs to the nearest existing ancestor, collecting what is missing with the outermost
    // first: with only /home/u there, /home/u/.cache/Vesko gives .cache, then .cache/Vesko.
    while (!probe.isEmpty() && !QFileInfo::exists(probe)) {
        missing.prepend(probe);
        const QString parent = QFileInfo(probe).path();
        // The root is its own parent, so the climb ends there.
        if (parent == probe)
            break;
        probe = parent;
    }
    for (const QString &dir : missing) {
        // EEXIST is no failure, since another process may have created the folder after the probe;
        // whether it really is a folder is checked below.
        if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("cannot create %1: %2").arg(dir, QString::fromLocal8Bit(strerror(errno)));
            return false;
        }
    }
    // isDir() follows links, so a link to a folder needs the second test. Only the last component
    // is checked and then set to 0700; ancestors that already existed keep their mode.
    const QFileInfo info(clean);
    if (!info.isDir() || info.isSymLink()) {
        if (error)
            *error = QStringLiteral("%1 is not a folder").arg(clean);
        return false;
    }
    ::chmod(QFile::encodeName(clean).constData(), 0700);
    return true;
}

bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    // Set after open(), when the temporary file exists, and before write(), so the contents are
    // not readable by others in the meantime.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The last buffered bytes reach the disk only on flush; QSaveFile::commit() would rename
    // a file whose flush failed (a full disk, a file-size limit), losing the old file.
    if (file.write(data) != data.size() || !file.flush()) {
        if (error)
            *error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // The rename happens here: until it succeeds, a reader of the path finds the old contents.
    if (!file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    ::chmod(QFile::encodeName(path).constData(), 0600);
    return true;
}

// Best effort: a failure is not reported, and a plain file on a file system without user
// attributes stays unmarked.
void excludeFromBackup(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    static const char value[] = "true";
    // The size leaves out the terminating zero, so the stored value is the four bytes "true".
    // Flags of 0 create the attribute or replace it.
    if (::setxattr(native.constData(), "user.xdg.robots.backup", value, sizeof value - 1, 0) == 0)
        return;
    // Without user xattrs, a folder can still carry a cache tag that backup tools honour.
    if (QFileInfo(path).isDir()) {
        QFile tag(path + QStringLiteral("/CACHEDIR.TAG"));
        // An existing tag file is left as it is.
        if (!tag.exists() && tag.open(QIODevice::WriteOnly))
            tag.write("Signature: 8a477f597d28d172789f06886806bc55\n");
    }
}

namespace {

// Nothing means that opening or reading failed, with the cause in errno; an empty file gives an
// empty array.
std::optional<QByteArray> readOpened(const QString &path, int flags, qsizetype limit)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    // The limit is tested between reads and the result is not cut to it. With a limit of 100000, a
    // large regular file yields 65536 and then 131072 bytes before the loop stops, so a caller
    // recognises an oversized file by a size above the limit.
    while (bytes.size() <= limit) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // close() may overwrite errno, so the read error is kept for the caller.
            const int error = errno;
            ::close(fd);
            errno = error;
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    return bytes;
}

} // namespace

std::optional<QByteArray> readFile(const QString &path, qsizetype limit) { return readOpened(path, 0, limit); }

std::optional<QByteArray> readFileNoFollow(const QString &path, qsizetype limit)
{
    // O_NOFOLLOW makes open() fail when the last component is a link; links among the parent
    // folders are still followed.
    return readOpened(path, O_NOFOLLOW, limit);
}

bool isSymlink(const QString &path)
{
    struct stat st {};
    // lstat() looks at the link itself, so a dangling link counts too; a path that cannot be
    // examined answers false.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

} // namespace vesko::paths
