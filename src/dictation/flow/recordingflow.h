#pragma once
// @brief The application model's dictation flow.

#include "dictationstatus.h"

#include <QString>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko::flow {
struct RetryDraft;
}

namespace vesko {
class CaptureJournalService;
} // namespace vesko

namespace vesko::flow {

/// The model's dictation flow (hotkeys and dictation flow area).
class RecordingFlow {
public:
    virtual ~RecordingFlow() = default;
    /// The running dictation as the flow publishes it: the one place the model, the tray,
    /// the panel and the notice bar read it.
    virtual const DictationStatus &status() const = 0;
    /// `changed` runs after every change of status(), with the value before; a second call
    /// replaces the first.
    virtual void followStatus(std::function<void(const DictationStatus &previous)> changed) = 0;
    /// The notice bar was closed: the flow's error and microphone issue go.
    virtual void dismissError() = 0;
    virtual void setupRecordingFlow() = 0;
    virtual void startRecording() = 0;
    virtual QCoro::Task<> processRecording() = 0;
    /// Ends the current dictation's recording and processes it, as the hotkey's release does;
    /// nothing without a current dictation.
    virtual void finishCurrentDictation() = 0;
    /// Drops the dictation that is starting or recording, keeping nothing.
    virtual void cancelRecording() = 0;
    virtual void prepareLocalRecognition() = 0;
    virtual void scheduleAutomaticRetry() = 0;
    /// The network path came back after it had gone.
    virtual void networkPathReturned() { scheduleAutomaticRetry(); }
    /// The recognition on this computer became free, or a model was installed.
    virtual void localRecognitionReturned() { scheduleAutomaticRetry(); }
    virtual void refreshPendingCloudRetryCount(std::optional<QString> ownerID) = 0;
    /// The owner's saved dictations, oldest first, without the one in progress; throws when
    /// the store cannot be read.
    virtual std::vector<flow::RetryDraft> pendingRetryDrafts(const QString &ownerID) = 0;
    /// Processes one saved dictation (nothing: the oldest); whether it became a note.
    virtual QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic) = 0;
    /// Processes every saved dictation of the account.
    virtual QCoro::Task<> retryPendingRecordings() = 0;
    /// Deletes every saved dictation of the account that waits for processing; nothing while a
    /// dictation records or is processed.
    virtual QCoro::Task<> deletePendingRecordings() = 0;
    /// Drops all dictation work (capture, processing, retries) at once.
    virtual void resetRecordingState() = 0;
    /// Another input device was chosen: the microphone issue shown last goes with the error
    /// text it put there, while that text still is the issue's.
    virtual void clearMicrophoneIssueForDeviceChoice() = 0;
    /// The capture journal of the dictation being recorded, as the quit seals it; none while
    /// nothing records.
    virtual std::shared_ptr<CaptureJournalService> runningJournal() { return nullptr; }
    /// Which error text the dictation overlay already shows (status().errorShownInOverlay):
    /// the main window's notice leaves that one out. Assigned by whatever presents an error
    /// in the overlay.
    virtual void setErrorShownInOverlay(std::optional<QString> text) = 0;
    /// Tells on the capsule why something started from outside the main window (the idle
    /// pill, a global key) did not start; its action opens the main window.
    virtual void presentRefusedStart(const QString &title, const QString &message)
    {
        (void)title;
        (void)message;
    }
};

} // namespace vesko::flow
