#pragma once
// @brief The model's device-only reprocessing over the recording pipeline's reprocessor.
//
// The account's transcript store is held for the whole run, so an account switch meanwhile
// cannot close it under the reprocessor; the working copy of the recording lives in the
// private temporary folder and is removed on every way out (the reprocessor's own rule).

#include "neighbours/neighbours.h"

namespace vesko {
class DeviceOnlyReprocessor;
class TranscriptManager;
}

namespace vesko::app {

class PipelineNoteReprocessor final : public NoteReprocessor {
public:
    PipelineNoteReprocessor(vesko::DeviceOnlyReprocessor &reprocessor, vesko::TranscriptManager &history)
        : m_reprocessor(reprocessor)
        , m_history(history)
    {
    }
    QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) override;

private:
    vesko::DeviceOnlyReprocessor &m_reprocessor;
    vesko::TranscriptManager &m_history;
};

} // namespace vesko::app
