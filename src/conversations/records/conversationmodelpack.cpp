/*
 * Brings the pack's files to disk and tells whether they are complete and intact. The manifest
 * drives every step: download() fetches the files that fail verifyFile() and writes the marker
 * only after the whole loop has succeeded. isReady() looks at the marker and the sizes, while
 * verifyInstalled() hashes the contents and takes the marker away on a mismatch, which sends the
 * caller back to download(). The files and the marker on disk are the only state these functions
 * share.
 */
#include "conversationmodelpack.h"

#include "conversationerror.h"

#include <recognition/downloadconnection.h>
#include <recognition/downloaderrors.h>
#include <support/sha256.h>
#include <recognition/localrecognitionengine.h>
#include <recognition/resumabledownload.h>
#include <recognition/verifieddownload.h>
#include <support/filestoreerror.h>
#include <support/jsoncoding.h>
#include <support/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>

#include <algorithm>
#include <memory>
#include <sys/stat.h>

namespace vesko::ConversationModelPack {

namespace {

const QString kMarker = QStringLiteral("complete.txt");
const QString kManifestResource = QStringLiteral(":/vesko/conversations/conversation-models.json");

QString folderOf(const Environment &environment) { return environment.folder.isEmpty() ? packFolder() : environment.folder; }

[[noreturn]] void damagedManifest() { throw conversationError(QStringLiteral("Повреждён список файлов пакета разговоров")); }
[[noreturn]] void damagedPack() { throw conversationError(QStringLiteral("Пакет разговоров повреждён. Подготовь его заново")); }

// Manifest paths are appended to the pack folder and to the address, so they must not lead out of
// either. Only a whole ".." component is refused: "a/../b" fails, "a..b/c" passes.
bool isSafePath(const QString &path)
{
    if (path.isEmpty() || path.startsWith(QLatin1Char('/')))
        return false;
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return !parts.isEmpty() && !parts.contains(QStringLiteral(".."));
}

/// A regular file (not a link) and its size.
std::optional<qint64> regularFileSize(const QString &path)
{
    struct stat st {};
    // lstat does not follow a link in the last component, so a link gives no size. An empty result
    // equals no expected size, and callers can compare it directly.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return qint64(st.st_size);
}

/// Damaged files are not worth another attempt: the same bytes would come again.
bool retryable(const std::exception_ptr &error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr. The damaged-file type is
    // caught first, so isTransient() never gets to judge it.
    try {
        std::rethrow_exception(error);
    } catch (const LocalRecognitionError &) {
        return false;
    } catch (...) {
        return isTransient(error);
    }
}

// `network` belongs to fileLoop(), which awaits this task and so keeps it alive. `done` is the
// total size of the files before this one.
QCoro::Task<> fetchFile(QNetworkAccessManager *network, Downloader downloader, ModelProgress progress, QString folder,
                        Manifest::File file, QUrl url, qint64 done, qint64 total, CancellationToken token)
{
    // The resume record is named by digest, not by path, so ".partial" stays flat even when the
    // manifest path has subfolders.
    VerifiedFile target{url, folder + QLatin1Char('/') + file.path,
                        folder + QStringLiteral("/.partial/") + file.sha256 + QStringLiteral(".resume"), file.bytes,
                        QStringLiteral("speaker-pack/") + file.path};
    FileCheck check = [file](const QString &path, const CancellationToken &t) { return verifyFile(path, file.sha256, file.bytes, t); };
    // Progress covers the whole pack: with 300 bytes done, 200 of this file and a total of 1000 it
    // reports 0.5. The cap holds it at 1.0, and a total of zero reports 1.0 instead of dividing by
    // it.
    FileBytes onBytes = [progress, done, total](qint64 bytes) {
        if (progress)
            progress(total > 0 ? std::min(1.0, double(done + bytes) / double(total)) : 1.0, progressText());
    };
    watchdog::Classifier retryIf = retryable;
    co_await downloadVerifiedFile(*network, *downloader.clock, std::move(target), std::move(check), std::move(onBytes), progress,
                                  std::move(retryIf), token);
}

// Handles the files one after another in manifest order. Parameters are taken by value because the
// coroutine outlives the call that starts it.
QCoro::Task<Unit> fileLoop(Downloader downloader, ModelProgress progress, QString folder, Manifest manifest, QUrl hub,
                           CancellationToken token)
{
    // One client for the whole pack, without caches, gone when the loop ends.
    auto network = std::make_unique<QNetworkAccessManager>();
    network->setCookieJar(nullptr);
    network->setTransferTimeout(ResumableDownload::requestTimeoutMs);
    qint64 total = 0;
    for (const Manifest::File &file : std::as_const(manifest.files))
        total += file.bytes;
    qint64 done = 0;
    for (const Manifest::File &file : std::as_const(manifest.files)) {
        token.throwIfCancelled();
        const QString destination = folder + QLatin1Char('/') + file.path;
        // Files that already verify are skipped, so a repeated download fetches just the rest. A
        // file of the right size that cannot be read throws here and ends the loop.
        const bool present = verifyFile(destination, file.sha256, file.bytes, token);
        if (!present) {
            // The path is set decoded, so no character of it reads as a query or a scheme.
            QUrl relative;
            relative.setPath(manifest.repository + QStringLiteral("/resolve/") + QString::fromLatin1(revision) + QLatin1Char('/')
                                 + file.path,
                             QUrl::DecodedMode);
            // Resolving against the base replaces whatever follows its last "/", which is why the
            // hub address must end with one: a base path "/a/b" would lose "b".
            const QUrl url = hub.resolved(relative);
            co_await fetchFile(network.get(), downloader, progress, folder, file, url, done, total, token);
        }
        // Files already present count as well. With files of 600 and 400 bytes and the first one
        // present, progress reaches 0.6 before the second begins.
        done += file.bytes;
        if (progress)
            progress(total > 0 ? std::min(1.0, double(done) / double(total)) : 1.0, progressText());
    }
    co_return Unit{};
}

} // namespace

QString packFolder()
{
    // The path is fixed at the first call; a later change of the data location is not seen.
    static const QString folder = paths::veskoData() + QStringLiteral("/ConversationModels/") + QString::fromLatin1(revision);
    return folder;
}

Manifest loadManifest(const Environment &environment)
{
    QByteArray bytes = environment.manifest;
    if (bytes.isEmpty()) {
        QFile resource(kManifestResource);
        if (!resource.open(QIODevice::ReadOnly))
            throw conversationError(QStringLiteral("Не найден список файлов пакета разговоров"));
        bytes = resource.readAll();
    }
    const json::Json document = json::parse(bytes);
    Manifest manifest;
    manifest.repository = json::required<QString>(document, "repository");
    manifest.revision = json::required<QString>(document, "revision");
    for (const json::Json &entry : json::required<std::vector<json::Json>>(document, "files")) {
        manifest.files.append({json::required<QString>(entry, "path"), json::required<QString>(entry, "sha256"),
                               json::required<qint64>(entry, "bytes")});
    }
    // The folder and the addresses use the constant, not the manifest's own revision. Without this
    // check, digests of one revision could be applied to the files of another.
    if (manifest.revision != QString::fromLatin1(revision) || manifest.files.isEmpty())
        damagedManifest();
    // One bad entry rejects the whole manifest before any of its paths is used. A size of zero is
    // allowed.
    for (const Manifest::File &file : std::as_const(manifest.files)) {
        if (!isSafePath(file.path) || file.bytes < 0)
            damagedManifest();
    }
    return manifest;
}

bool isReady(const Environment &environment)
{
    if (!environment.required)
        return true;
    try {
        const Manifest manifest = loadManifest(environment);
        const QString folder = folderOf(environment);
        // The text must match exactly; even a trailing line break makes the pack not ready.
        const auto marker = paths::readFileNoFollow(folder + QLatin1Char('/') + kMarker, 64);
        if (!marker || QString::fromUtf8(*marker) != QString::fromLatin1(revision))
            return false;
        // A file damaged without a change of size still passes here; only verifyInstalled() finds
        // it.
        return std::all_of(manifest.files.begin(), manifest.files.end(), [&folder](const Manifest::File &file) {
            return regularFileSize(folder + QLatin1Char('/') + file.path) == file.bytes;
        });
    } catch (const std::exception &) {
        return false;
    }
}

bool verifyFile(const QString &file, const QString &sha256, qint64 bytes, const CancellationToken &token)
{
    // The cheap size test comes first and spares the hashing. A missing file also ends here with
    // false, not with an exception.
    if (regularFileSize(file) != bytes)
        return false;
    DigestFailure failure = DigestFailure::none;
    const auto digest = sha256OfFile(file, token, &failure);
    // No digest means that nothing was learned about the content, so this throws instead of
    // returning false. For verifyInstalled() that means a cancelled or unreadable check leaves the
    // marker in place.
    if (!digest) {
        if (failure == DigestFailure::cancelled)
            throw CancelledError();
        throw NetworkTransferError(NetworkTransferError::cannotWriteToFile, QStringLiteral("cannot read ") + file);
    }
    return *digest == sha256;
}

void verifyInstalled(const Environment &environment, const CancellationToken &token)
{
    if (!environment.required)
        return;
    const Manifest manifest = loadManifest(environment);
    const QString folder = folderOf(environment);
    for (const Manifest::File &file : std::as_const(manifest.files)) {
        token.throwIfCancelled();
        // Stops at the first mismatch. The marker has to go before damagedPack(), which does not
        // return.
        if (!verifyFile(folder + QLatin1Char('/') + file.path, file.sha256, file.bytes, token)) {
            // A damaged pack must not keep counting as ready.
            QFile::remove(folder + QLatin1Char('/') + kMarker);
            damagedPack();
        }
    }
}

QCoro::Task<> download(Downloader downloader, ModelProgress progress, Environment environment, CancellationToken token)
{
    if (!environment.required)
        co_return;
    const Manifest manifest = loadManifest(environment);
    const QString folder = folderOf(environment);
    QString error;
    if (!paths::ensurePrivateDir(folder, &error))
        throw FileSystemError(error);
    paths::excludeFromBackup(folder);
    const QUrl hub = environment.hub;
    // fileLoop() copies these values into its own frame, so the running task does not depend on
    // the captures.
    std::function<QCoro::Task<Unit>(CancellationToken)> loop = [downloader, progress, folder, manifest, hub](CancellationToken t) {
        return fileLoop(downloader, progress, folder, manifest, hub, t);
    };
    // A failure or cancellation leaves from here, before the marker is written. Files finished by
    // then stay on disk, and the next call skips them once they verify.
    co_await downloadconnection::requiringWiFi<Unit>(*downloader.pathMonitor, loop, token);
    const QByteArray marker = QByteArray(revision);
    // The write is atomic, so isReady() does not meet half a marker.
    if (!paths::writeFileAtomically(folder + QLatin1Char('/') + kMarker, marker, &error))
        throw FileSystemError(error);
}

} // namespace vesko::ConversationModelPack
