#pragma once
// @brief The speaker model pack that diarization needs.
//
// The pack is a fixed set of files of the speaker-model repository on the model hub, taken at
// one pinned revision. The file list with sizes and SHA-256 digests, and the repository, come
// from a manifest data file shipped with the application; only the revision and the hub's
// address are in the code. The pack lives in "$XDG_DATA_HOME/Vesko/ConversationModels/<revision>":
// the files at their manifest paths, ".partial/" with resume records, and "complete.txt" (the
// revision, written last) marking a finished download.
//
// On this platform the speaker models cannot run (the local diarizer and voice printer report
// that they are unavailable), so the pack is not required: with Environment::required false,
// the default, isReady() and verifyInstalled() pass and download() returns at once, and
// conversations are processed without diarization and voice prints. `required` true selects the
// full behaviour: downloads through the unmetered-network gate, the stall watchdog with its
// retries and the resumable downloader, HTTPS only, each file checked by size and digest.
//
//   if (!ConversationModelPack::isReady())
//       co_await ConversationModelPack::download(network, progress);
//   ConversationModelPack::verifyInstalled();   // before the models are loaded

#include <recognition/downloadwatchdog.h>
#include <support/cancellation.h>
#include <support/clock.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

namespace vesko {

class NetworkPathMonitor;

namespace ConversationModelPack {

/// The pinned revision: it names the folder, goes into every address and is the marker's text.
inline constexpr const char revision[] = "556fc52a13327837688f02289457cded017802e9";

struct Manifest {
    struct File {
        QString path;   ///< "/"-separated, relative, no ".." component
        QString sha256; ///< 64 lower-case hexadecimal digits
        qint64 bytes = 0;
    };
    QString repository;
    QString revision;
    QList<File> files;
};

/// Where the pack is and whether this platform needs it.
struct Environment {
    /// The speaker models run here. False on Linux: the pack is not required.
    bool required = false;
    /// Empty: packFolder().
    QString folder;
    /// Empty: the manifest shipped with the application.
    QByteArray manifest;
    /// The hub's base address, ending with "/".
    QUrl hub = QUrl(QStringLiteral("https://huggingface.co/"));
};

/// What a download goes through.
struct Downloader {
    Clock *clock = nullptr;
    NetworkPathMonitor *pathMonitor = nullptr;
};

/// The pack folder of the pinned revision, computed once per process.
QString packFolder();
/// The manifest, checked: its revision is the pinned one, its file list is not empty and no
/// path is absolute or climbs out. Missing: "Не найден список файлов пакета разговоров";
/// broken: "Повреждён список файлов пакета разговоров" (or the decoding error).
Manifest loadManifest(const Environment &environment = {});
/// A quick check without hashing: the marker holds exactly the revision and every file has
/// its size. Any failure gives false.
bool isReady(const Environment &environment = {});
/// The file's size and SHA-256 match; read errors and cancellation are thrown.
bool verifyFile(const QString &file, const QString &sha256, qint64 bytes, const CancellationToken &token = {});
/// Every file hashed. A file that fails throws "Пакет разговоров повреждён. Подготовь его
/// заново", and the marker is removed so the pack no longer counts as ready.
void verifyInstalled(const Environment &environment = {}, const CancellationToken &token = {});
/// Downloads the files that do not verify, then writes the marker. Progress is a fraction of
/// the total size and "Загружаем пакет для определения говорящих…" (no fraction while the
/// watchdog retries). Errors: WiFiRequired, ModelDownloadFailed, ModelDownloadHTTPError,
/// LocalRecognitionError (damagedModel) for a file of the wrong size or digest, CancelledError.
QCoro::Task<> download(Downloader downloader, ModelProgress progress, Environment environment = {},
                       CancellationToken token = {});

inline QString progressText() { return QStringLiteral("Загружаем пакет для определения говорящих…"); }

} // namespace ConversationModelPack
} // namespace vesko
