/*
 * Runs a saved note through the device-only reprocessor against the current account's transcript
 * store, and turns a failed run's exception into display text.
 */
#include "pipelinenotereprocessor.h"

#include "notetextjobs.h"

#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recognitionroute.h>
#include <recognition/localrecognitionengine.h>
#include <transcripts/history/transcriptmanager.h>

namespace vesko::notes {

QString PipelineNoteReprocessor::errorText(const std::exception_ptr &failure)
{
    // Rethrowing is how the stored exception's type is recovered; types not listed here fall
    // through to noteErrorDescription.
    try {
        std::rethrow_exception(failure);
    } catch (const LocalRecognitionError &e) {
        return e.message();
    } catch (const TranscriberError &e) {
        return e.message();
    } catch (const OfflineRecognitionError &e) {
        return e.errorDescription();
    } catch (...) {
    }
    return noteErrorDescription(failure);
}

QCoro::Task<> PipelineNoteReprocessor::reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent)
{
    const std::shared_ptr<vesko::TranscriptDatabase> db = m_history.sharedTranscriptDB();
    // Without a store the run ends as cancelled before reprocessing starts.
    if (!db)
        throw CancelledError();
    // The adapter lives in this coroutine's frame, so its address stays valid until the awaited
    // run ends.
    vesko::TranscriptDatabaseAdapter database(*db);
    co_await m_reprocessor.reprocess(std::move(note), ownerID, &database, std::move(isCurrent));
}

} // namespace vesko::notes
