#pragma once
// @brief A saved device-only note recognised again over the recording pipeline's reprocessor.
//
// The account's transcript store is held for the whole run, so an account switch meanwhile
// cannot close it under the reprocessor; the working copy of the recording lives in the
// private temporary folder and is removed on every way out (the reprocessor's own rule).

#include "notereprocessing.h"

#include <dictation/pipeline/deviceonlyreprocessor.h>

#include <exception>

namespace vesko {
class TranscriptManager;
}

namespace vesko::notes {

class PipelineNoteReprocessor final : public NoteReprocessor {
public:
    /// The pieces of `dependencies` and `history` must outlive the reprocessor.
    PipelineNoteReprocessor(vesko::DeviceOnlyReprocessor::Dependencies dependencies, vesko::TranscriptManager &history)
        : m_reprocessor(std::move(dependencies))
        , m_history(history)
    {
    }
    QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) override;

    /// The words for a failed run: the recogniser's and the route's own texts, else the note
    /// page's.
    static QString errorText(const std::exception_ptr &failure);

private:
    vesko::DeviceOnlyReprocessor m_reprocessor;
    vesko::TranscriptManager &m_history;
};

} // namespace vesko::notes
