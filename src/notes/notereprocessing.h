#pragma once
// @brief Recognising a saved device-only note again on this computer, as the notes page asks for
// it: the note is marked busy while the reprocessor runs, a failure is shown and frees it, a
// success shows the recognised text and frees the note once the history is loaded again.
//
// A run whose account changed meanwhile changes nothing more: the owner change clears the busy
// note and the error itself. The application answers the reprocessor over the recording
// pipeline and the steps over its feature state.

#include <QCoroTask>
#include <QString>

#include <shared/transcriptsnapshot.h>

#include <exception>
#include <functional>
#include <optional>

namespace vesko::notes {

/// Recognises a saved confidential note again on this computer (recording pipeline area).
class NoteReprocessor {
public:
    virtual ~NoteReprocessor() = default;
    /// Updates the note in the account's store. Throws the reprocessing's errors, or
    /// CancelledError once `isCurrent` gives false.
    virtual QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) = 0;
};

} // namespace vesko::notes

namespace vesko::notes {

/// What a run changes on the notes page; called only while `isCurrent` gives true.
struct NoteReprocessingSteps {
    /// False once the account the run began for (or the application) is gone.
    std::function<bool()> isCurrent;
    /// The note shown as busy; nothing frees it.
    std::function<void(std::optional<QString> noteID)> setProcessingNote;
    std::function<void(std::exception_ptr failure)> showFailure;
    /// The detail goes back to the recognised text.
    std::function<void()> clearSelectedVersion;
    /// Loads the history again from the account's store.
    std::function<QCoro::Task<>()> reloadHistory;
};

/// One run over `note` for `ownerID`; `reprocessor` must outlive it.
QCoro::Task<> reprocessNote(notes::NoteReprocessor &reprocessor, SharedTranscriptSnapshot note, QString ownerID,
                            NoteReprocessingSteps steps);

} // namespace vesko::notes
