#pragma once
// @brief The speaker pack: the speaker encoder of its makers' published package, pinned by size
// and SHA-256 in a JSON resource, fetched and converted once, or taken from a folder the person
// chooses.
//
// The pack folder is "<Vesko data>/ConversationModels/<revision>". It holds the converted
// encoder (the speaker engine's model folder) and "complete.txt" with the pinned revision,
// written last. The package is downloaded into ".partial" (resumable), checked, opened as a zip
// archive for its encoder file, which is checked in turn and converted; the package is then
// removed. A chosen folder may hold the package or the encoder file itself.
//
// Errors of this pack are ConversationErrors with the texts below; the engine's refusal of a
// damaged encoder file passes on as speech::EngineError.
//
//   if (!ConversationModelPack::isReady()) co_await ConversationModelPack::download(d, progress, token);

#include <recognition/downloadwatchdog.h>
#include <support/cancellation.h>

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>

class QNetworkAccessManager;

namespace vesko {
class Clock;
}

namespace vesko::ConversationModelPack {

struct File {
    QString path;
    QString sha256;
    qint64 bytes = 0;
};

struct Manifest {
    QString repository; ///< the address the package's path is fetched under
    QString revision;
    QList<File> files;  ///< the published package
    File encoder;       ///< the encoder file inside the package
};

inline constexpr const char *pinnedRevision = "resemblyzer-0.1.4";
inline constexpr const char *completionMarker = "complete.txt";

QString manifestMissingText();
QString manifestDamagedText();
QString damagedText();
QString downloadText();

/// The manifest resource; manifestMissingText() without it, manifestDamagedText() for a wrong
/// revision, no files, a path that is not plain and relative, or a malformed document.
Manifest loadManifest();
Manifest parseManifest(const QByteArray &document);

/// The pack folder, computed once for the process.
QString packFolder();
/// Quick: the marker holds the pinned revision and the converted encoder is in place.
bool isReady();
/// Whether `path` is a regular file of that size and digest; read errors and cancellation thrown.
bool verifyFile(const QString &path, const QString &sha256, qint64 bytes, const CancellationToken &token);

/// The member `name` of a zip archive, stored or deflated, at most `limit` bytes; damagedText()
/// for anything else.
QByteArray zipMember(const QByteArray &archive, const QString &name, qint64 limit);

/// Installs from a published package or encoder file at `path` (blocking: run it off the main
/// thread): damagedText() when it is neither, the engine's error when it does not convert.
void installFrom(const QString &path, const CancellationToken &token = {});

/// Fetches the package (resumable, under the stall watchdog), then installs it on a thread of
/// its own. `base` replaces the manifest's address (tests).
QCoro::Task<> download(QNetworkAccessManager &network, Clock &clock, ModelProgress progress, CancellationToken token = {},
                       QString base = {});

} // namespace vesko::ConversationModelPack
