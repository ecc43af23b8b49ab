/*
 * Deletes a dictation's recording and receipt with unlink, below a recordings folder that belongs
 * to one owner. Both removal calls parse the two ids as UUIDs first, build the file names from the
 * parsed forms alone, and pass each path to one helper that throws when a removal fails. An id
 * that does not parse ends the call before a file is touched.
 */
#include "transcriptaudiofiles.h"

#include "identifiers.h"
#include "paths.h"
#include "sqlite.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace vesko {

namespace {

void removeIfPresent(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) == 0 || errno == ENOENT)
        return;
    throw TranscriptStoreError(TranscriptStoreError::Kind::audioRemoval,
                               QStringLiteral("cannot remove %1: %2").arg(QFileInfo(path).fileName(),
                                                                          QString::fromLocal8Bit(std::strerror(errno))),
                               errno);
}

} // namespace

DefaultTranscriptAudioFiles::DefaultTranscriptAudioFiles(QString recordingsRoot)
    : m_root(std::move(recordingsRoot))
{
}

QString DefaultTranscriptAudioFiles::recordingsDirectory(const QString &ownerId) const
{
    const auto owner = canonicalUuid(ownerId);
    // An empty result stands for an owner id that is no UUID. The removal methods test for it
    // before joining, since "" plus "/" would give a path at the file system root.
    if (!owner)
        return {};
    const QString root = m_root.isEmpty() ? paths::veskoData() + QStringLiteral("/Recordings") : m_root;
    return root + QLatin1Char('/') + *owner;
}

void DefaultTranscriptAudioFiles::removeRecording(const QString &dictationId, const QString &ownerId)
{
    const auto uuid = parseUuid(dictationId);
    const QString folder = recordingsDirectory(ownerId);
    if (!uuid || folder.isEmpty())
        return;
    removeIfPresent(folder + QLatin1Char('/') + upperUuid(*uuid) + QStringLiteral(".wav"));
    // On a volume that ignores letter case the first call has already removed the file, and this
    // one ends in ENOENT.
    removeIfPresent(folder + QLatin1Char('/') + lowerUuid(*uuid) + QStringLiteral(".wav"));
}

void DefaultTranscriptAudioFiles::removeReceipt(const QString &dictationId, const QString &ownerId)
{
    const auto uuid = parseUuid(dictationId);
    const QString folder = recordingsDirectory(ownerId);
    if (!uuid || folder.isEmpty())
        return;
    removeIfPresent(folder + QStringLiteral("/RecognitionReceipts/") + *canonicalUuid(ownerId) + QLatin1Char('/')
                    + lowerUuid(*uuid) + QStringLiteral(".json"));
}

} // namespace vesko
