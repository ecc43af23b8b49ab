/*
 * Recognises a stored confidential recording again with the local engine and writes the result
 * over the note's text. The checks on confidentiality, owner and currency come first, so a refused
 * request reads no audio. Recognition works on a temporary copy, and its text passes through the
 * exact corrections before the database is asked to change anything. isCurrent() is asked a second
 * time after recognition, because the state it reports can change while the coroutine is
 * suspended.
 */
#include "deviceonlyreprocessor.h"

#include "filestoreerror.h"
#include "identifiers.h"
#include "paths.h"
#include "recordingstore.h"

#include <history/nospeechfilter.h>
#include <shared/deviceonlypolicy.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vesko {

QCoro::Task<> DeviceOnlyReprocessor::reprocess(SharedTranscriptSnapshot snapshot, QString ownerID, PipelineTranscripts *database,
                                               std::function<bool()> isCurrent, CancellationToken token)
{
    // A missing deviceOnly flag counts as not confidential and is refused. Only ownerID is lowered
    // here, so the database has to report its owner in lower case to match.
    if (!snapshot.deviceOnly.value_or(false) || !database || database->ownerUserID() != ownerID.toLower() || !isCurrent())
        throw DictationPrivacyError::cloudActionUnavailable();
    const auto folder = RecordingStore::recordingsDirectory(ownerID);
    if (!folder)
        throw FileStoreError(FileStoreError::fileNoSuchFile);
    // Only names that are UUIDs are looked up: the id never walks out of the folder.
    const auto uuid = parseUuid(snapshot.id);
    if (!uuid)
        throw FileStoreError(FileStoreError::fileNoSuchFile, snapshot.id);
    QString source;
    for (const QString &name : {lowerUuid(*uuid), upperUuid(*uuid)}) {
        const QString candidate = QDir(*folder).filePath(name + QStringLiteral(".wav"));
        if (QFileInfo(candidate).isFile()) {
            source = candidate;
            break;
        }
    }
    if (source.isEmpty())
        throw FileStoreError(FileStoreError::fileNoSuchFile, snapshot.id);

    const QString temp = m_deps.temporaryFolder.isEmpty() ? paths::privateTemp() : m_deps.temporaryFolder;
    const QString copy = QDir(temp).filePath(QStringLiteral("vesko-private-reprocess-") + upperUuid(QUuid::createUuid()) + QStringLiteral(".wav"));
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        throw FileSystemError(in.errorString());
    QString error;
    if (!paths::writeFileAtomically(copy, in.readAll(), &error))
        throw FileSystemError(error);
    struct Cleanup {
        QString path;
        ~Cleanup() { QFile::remove(path); }
    } cleanup{copy};

    const LocalRecognitionEngine engine = localengine::resolved(LocalRecognitionEngine::onDevice, snapshot.language);
    const QString language = snapshot.language;
    const QString text = co_await m_deps.local->transcribe(copy, engine, language, std::nullopt, token);
    // The copy goes as soon as recognition succeeds, ahead of the dictionary and database steps;
    // the later removal in ~Cleanup then finds no file and has no effect.
    QFile::remove(copy);
    if (token.isCancelled() || !isCurrent())
        throw CancelledError();
    const UserDictionary dictionary = m_deps.dictionary->snapshot(ownerID.toLower(), true);
    const QString corrected = m_deps.corrections->replaceExactMatches(text, dictionary);
    // Throwing before the database call leaves the stored text as it was when recognition gives
    // blank or no-speech output.
    if (corrected.trimmed().isEmpty() || isNoSpeechTranscript(corrected))
        throw LocalRecognitionError(LocalRecognitionError::Code::notReady);
    const QString id = snapshot.id;
    const QString provider = localengine::rawValue(engine);
    const QString model = localengine::modelFolderName(engine);
    co_await database->replaceRecognizedText(id, text, corrected, provider, model);
}

} // namespace vesko
