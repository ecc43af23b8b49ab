/*
 * Runs one reprocessing as a coroutine and asks isCurrent after each wait, before touching the
 * page again.
 */
#include "notereprocessing.h"

namespace vesko::notes {

QCoro::Task<> reprocessNote(notes::NoteReprocessor &reprocessor, SharedTranscriptSnapshot note, QString ownerID,
                            NoteReprocessingSteps steps)
{
    steps.setProcessingNote(note.id);
    // Carries the exception out of the catch block, so success and failure pass the same isCurrent
    // check.
    std::exception_ptr failure;
    try {
        co_await reprocessor.reprocess(note, ownerID, steps.isCurrent);
    } catch (...) {
        failure = std::current_exception();
    }
    // A stale result changes nothing.
    if (!steps.isCurrent())
        co_return;
    if (failure) {
        steps.showFailure(failure);
        steps.setProcessingNote(std::nullopt);
        co_return;
    }
    steps.clearSelectedVersion();
    co_await steps.reloadHistory();
    // The account may have changed while the history was loading.
    if (!steps.isCurrent())
        co_return;
    steps.setProcessingNote(std::nullopt);
}

} // namespace vesko::notes
