#pragma once
// @brief The real dictation of the running application: the flow over the microphone, the
// recording pipeline, the overlay, the paste and the hotkey, as the model's flow::RecordingFlow.
//
// LiveDictation owns every piece the flow drives and the adapters between the flow's, the
// pipeline's and the model's interfaces. It is built with the other services, before the
// model exists; attach() joins it to the model: the flow publishes its status, which the model
// reads, and reads the model's choices (sign-in, language, network) through ModelInputs.
//
//   auto services = AppModel::Services::standard(settings);   // uses installLiveDictation
//   AppModel model(settings, std::move(services));           // calls attach(model)
//
// Every step logs a line under "LiveDictation" in the diagnostic log.

#include "appmodel.h"

#include <support/clockfwd.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace vesko {
class DictationFlow;
class AudioCapture;
class PipelineLocalRecognition;
class TextInserter;
class TranscriptionCache;
class TypedSettings;
class WindowSystem;
namespace flow {
class DictationFlow;
}
namespace hotkey {
class HotkeyManager;
}
namespace overlay {
class OverlayManager;
}
} // namespace vesko

namespace vesko::app::live {

struct LiveOptions {
    /// The hotkey manager; the process-wide one (X11 tap) when null.
    hotkey::HotkeyManager *hotkeys = nullptr;
    /// The service base URL; the application's configuration when null.
    std::optional<QString> apiBaseURL;
    /// Put the overlay on screen (off in headless tests).
    bool overlayWindows = true;
    /// Where capture journals go; the default folder when none.
    std::optional<QString> journalFolder;
    Clock *clock = &systemClock();
    /// The desktop the dictation reads its field from and pastes into: the X11 windows and
    /// the process-wide inserter when null.
    WindowSystem *windows = nullptr;
    TextInserter *inserter = nullptr;
    /// Recognition on this computer as the pipeline routes to it: the machine's engines when null.
    PipelineLocalRecognition *localRecognition = nullptr;
};

class LiveDictation;
class IdlePillActions;

/// Replaces the dictation services of `services` (flow, capture, paste, volume, hotkeys,
/// recordings) with the real ones. `services.auth`, `transcripts`, `dictionary`,
/// `conversations` and `serviceContext` must already be set.
void installLiveDictation(AppModel::Services &services, TypedSettings &defaults, LiveOptions options = {});


class LiveDictation final : public flow::RecordingFlow {
public:
    LiveDictation(AppModel::Services &services, TypedSettings &defaults, LiveOptions options);
    ~LiveDictation() override;

    /// Joins the flow to the model (once, after the model is built).
    void attach(AppModel &model);

    void setupRecordingFlow() override;
    void startRecording() override;
    QCoro::Task<> processRecording() override;
    void finishCurrentDictation() override;
    void cancelRecording() override;
    void prepareLocalRecognition() override;
    void scheduleAutomaticRetry() override;
    void networkPathReturned() override;
    void localRecognitionReturned() override;
    void refreshPendingCloudRetryCount(std::optional<QString> ownerID) override;
    std::vector<flow::RetryDraft> pendingRetryDrafts(const QString &ownerID) override;
    QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic) override;
    QCoro::Task<> retryPendingRecordings() override;
    QCoro::Task<> deletePendingRecordings() override;
    void resetRecordingState() override;
    void clearMicrophoneIssueForDeviceChoice() override;
    std::shared_ptr<CaptureJournalService> runningJournal() override;
    const flow::DictationStatus &status() const override;
    void followStatus(std::function<void(const flow::DictationStatus &previous)> changed) override;
    void dismissError() override;
    void setErrorShownInOverlay(std::optional<QString> text) override;
    void presentRefusedStart(const QString &title, const QString &message) override;

    flow::DictationFlow &flow();
    ::vesko::AudioCapture &capture();
    hotkey::HotkeyManager &hotkeys();
    /// What the last dictation pasted, for pasting or copying it again.
    ::vesko::TranscriptionCache &transcriptionCache();
    /// The post-dictation panel the flow presents after a delivery.
    overlay::DictationMoment &moment();
    /// The capsule and the idle pill.
    overlay::OverlayManager &overlay();
    /// What the idle pill's buttons do (once attached to the model).
    IdlePillActions *idlePill();
    /// Forgets the account's queued dictation-attempt events (after its deletion).
    void discardAccountEvents(const QString &accountID);
    /// The service base URL the pipeline uses.
    QString baseURL() const;

    struct Parts;

private:
    /// The engine loaded ahead of the next dictation follows the preference, the language and
    /// the installed engines; a second call replaces the subscription.
    void followEngineChoice();
    std::unique_ptr<Parts> m_parts;
};

} // namespace vesko::app::live
