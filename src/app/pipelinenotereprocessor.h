#pragma once
// @brief The model's device-only reprocessing over the recording pipeline's reprocessor.
//
// The account's transcript store is held for the whole run, so an account switch meanwhile
// cannot close it under the reprocessor; the working copy of the recording lives in the
// private temporary folder and is removed on every way out (the reprocessor's own rule).

#include "neighbours/neighbours.h"

#include <dictation/pipeline/deviceonlyreprocessor.h>

namespace vesko {
class TranscriptManager;
}

namespace vesko::app {

class PipelineNoteReprocessor final : public notes::NoteReprocessor {
public:
    /// The pieces of `dependencies` and `history` must outlive the reprocessor.
    PipelineNoteReprocessor(vesko::DeviceOnlyReprocessor::Dependencies dependencies, vesko::TranscriptManager &history)
        : m_reprocessor(std::move(dependencies))
        , m_history(history)
    {
    }
    QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) override;

private:
    vesko::DeviceOnlyReprocessor m_reprocessor;
    vesko::TranscriptManager &m_history;
};

} // namespace vesko::app
