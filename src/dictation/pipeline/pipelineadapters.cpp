/*
 * Forwards the pipeline's interfaces to the local recognition service, the transcript database and
 * the text corrections. The adapters add no checks or state of their own; results pass through
 * unchanged, and an exception from an awaited service is rethrown to whoever awaits the adapter.
 * The recognition adapter holds a plain reference, so its service has to outlive it.
 */
#include "pipelineadapters.h"

#include <recognition/localrecognitionservice.h>
#include <store/transcriptdatabase.h>
#include <textcorrections.h>

namespace vesko {

bool LocalRecognitionAdapter::isInstalled(LocalRecognitionEngine engine) const { return m_service.isInstalled(engine); }

QCoro::Task<QString> LocalRecognitionAdapter::transcribe(QString audioPath, LocalRecognitionEngine engine, QString language,
                                                         std::optional<double> maximumSeconds, CancellationToken token)
{
    co_return co_await m_service.transcribe(audioPath, engine, language, maximumSeconds, token);
}

QCoro::Task<> LocalRecognitionAdapter::removeModel(LocalRecognitionEngine engine) { co_await m_service.removeModel(engine); }

QCoro::Task<> TranscriptDatabaseAdapter::recordLocalDictation(SharedTranscriptSnapshot snapshot)
{
    // The snapshot was taken by value and is not used again here, so it is moved on instead of
    // copied.
    co_await m_db.recordLocalDictation(std::move(snapshot));
}

QCoro::Task<std::optional<SharedTranscriptSnapshot>> TranscriptDatabaseAdapter::transcript(QString id)
{
    co_return co_await m_db.transcript(std::move(id));
}

QCoro::Task<bool> TranscriptDatabaseAdapter::addStylization(QString id, QString transcriptId, QString style, QString text)
{
    co_return co_await m_db.addStylization(std::move(id), std::move(transcriptId), std::move(style), std::move(text));
}

QCoro::Task<> TranscriptDatabaseAdapter::replaceRecognizedText(QString id, QString rawText, QString cleanText, QString provider,
                                                               QString model)
{
    co_await m_db.replaceRecognizedText(std::move(id), std::move(rawText), std::move(cleanText), std::move(provider), std::move(model));
}

QString TranscriptDatabaseAdapter::ownerUserID() const { return m_db.ownerUserID(); }

// Passes both the correction pairs and the custom words, unlike replaceExactMatches(), which
// passes the pairs alone.
QString TextCorrectionsAdapter::apply(const QString &text, const UserDictionary &rules) const
{
    return TextCorrections::apply(text, rules.correctionPairs, rules.customWords);
}

// Overrides the interface's default, which would run the full apply() instead.
QString TextCorrectionsAdapter::replaceExactMatches(const QString &text, const UserDictionary &rules) const
{
    return TextCorrections::replaceExactMatches(text, rules.correctionPairs);
}

} // namespace vesko
