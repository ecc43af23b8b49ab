#pragma once
// @brief Recognising a saved confidential note again on this computer.

#include <QString>

#include <QCoroTask>

#include <shared/transcriptsnapshot.h>

#include <functional>

namespace vesko::app {

/// Recognises a saved confidential note again on this computer (recording pipeline area).
class NoteReprocessor {
public:
    virtual ~NoteReprocessor() = default;
    /// Updates the note in the account's store. Throws the reprocessing's errors, or
    /// CancelledError once `isCurrent` gives false.
    virtual QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) = 0;
};

} // namespace vesko::app
