#pragma once
// @brief Every service the central model owns, as the composition root hands them over: the
// real ones for the running application (app/live), fakes for tests.

#include "neighbours/neighbours.h"
#include "neighbours/usernotices.h"

#include "clockfwd.h"

#include <audio/audioinputinventory.h>
#include <conversations/records/conversationlibrary.h>
#include <dictionary/dictionarymanager.h>
#include <text/insertion/clipboardcopy.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class Clipboard;
class NetworkReachability;
class OnDeviceTranslation;
class SessionStorage;
class Favicons;
class DiagnosticLogger;
class TranscriptionCache;
class TypedSettings;
}

namespace vesko::onboarding {
class PermissionProbe;
}

namespace vesko {
class ServiceContext;
}

namespace vesko::app {

using onboarding::PermissionProbe;
class AppModel;

/// Every neighbouring service the model owns. The shared ones (capture, paste, volume,
/// analytics, hotkeys, recordings) are process-wide helpers in the real areas.
struct ModelServices {
    std::unique_ptr<AuthManagerInterface> auth;
    std::unique_ptr<DictationHistoryService> transcripts;
    /// Declared before the conversations, which process on it: they go first, and their
    /// processing is cancelled while it is still there to hear it.
    std::unique_ptr<OnDeviceRecognitionService> recognition;
    std::unique_ptr<ConversationsService> conversations;
    /// The one store of conversations on disk; absent: made by the model on the default root.
    std::shared_ptr<ConversationLibrary> conversationLibrary;
    std::shared_ptr<AudioCaptureService> audioCapture;
    std::shared_ptr<TextInsertionService> textInserter;
    std::shared_ptr<flow::VolumeService> music;
    std::shared_ptr<AnalyticsService> analytics;
    std::shared_ptr<hotkey::HotkeyService> hotkeys;
    std::shared_ptr<RecordingsService> recordings;
    std::unique_ptr<flow::RecordingFlow> flow;
    std::unique_ptr<AccountRefresh> refresh;
    std::unique_ptr<AppServiceClient> api;
    std::unique_ptr<Updater> updater;
    std::shared_ptr<CrashReportService> crashReports;
    std::unique_ptr<account::HostedAuthentication> hostedAuth;
    /// What the service clients of the process share (device identity, guard, sessions).
    std::shared_ptr<ServiceContext> serviceContext;
    std::unique_ptr<DictionaryManager> dictionary;
    /// The overlay's learning notices (nothing: none are shown).
    std::shared_ptr<overlay::LearningNotices> notices;
    /// Hands the processing hint to the overlay.
    std::function<void(std::optional<QString>)> overlayProcessingHint;
    /// Whether the dictation session is still processing the ticket's dictation.
    std::function<bool(const ProcessingTicket &)> isCurrentProcessingTicket;
    std::unique_ptr<notes::TextJobStore> textJobs;
    std::unique_ptr<TextStylizer> stylizer;
    std::unique_ptr<TextTranslator> translator;
    /// The text jobs' on-device translation; nullptr: this platform's, never available.
    OnDeviceTranslation *onDeviceTranslation = nullptr;
    /// Device-only reprocessing of saved notes (nothing: not available).
    std::unique_ptr<notes::NoteReprocessor> noteReprocessor;
    /// The service base URL (empty when none is configured).
    std::function<QString()> configuredBaseURL;
    Clock *clock = &systemClock();
    DiagnosticLogger *logger = nullptr; // nullptr: the shared logger
    /// Watch logind's sleep signal and the network backend (off in tests).
    bool watchSystem = false;
    /// The network path the model follows from launch; nullptr: the system's when
    /// watchSystem is on, else none.
    NetworkReachability *reachability = nullptr;
    /// The machine runs hot (thermal state serious or critical); nothing: never.
    std::function<bool()> isMachineHot;

    // Conversation notices, push taps and note actions.
    std::shared_ptr<UserNotifications> userNotifications;
    std::shared_ptr<NotificationListService> notificationManager;
    std::shared_ptr<SoundEffectPlayer> sounds; // nullptr: silent
    std::shared_ptr<SharePicker> sharePicker;  // nullptr: nothing to share through
    /// The meeting sites' icons, fetched from the sites; nullptr: the globe stays.
    vesko::Favicons *favicons = nullptr;
    std::shared_ptr<vesko::Clipboard> clipboard;
    /// Copies reach native windows of a Wayland session through it too; empty: the clipboard alone.
    vesko::WaylandCopy waylandCopy;
    /// The file of large caches (the speech-speed history's); nullptr: the model's defaults.
    TypedSettings *caches = nullptr;
    /// What the last dictation pasted (its rich text); nullptr: the process-wide cache.
    vesko::TranscriptionCache *transcriptionCache = nullptr;
    /// Whether the application is the active one (its window has the focus).
    std::function<bool()> isApplicationActive;
    /// Clears the launcher's badge.
    std::function<void()> clearBadge;

    // The profile and the achievements follow the signed-in account.
    std::unique_ptr<account::AccountProfile> profile;
    /// Forgets a deleted account's queued dictation-attempt events; nothing: none are kept.
    std::function<void(const QString &)> removeQueuedAccountEvents;
    std::unique_ptr<engagement::AchievementsService> achievements;
    /// Where the settings read the permission states (nothing: the session bus).
    std::function<std::unique_ptr<PermissionProbe>()> permissionProbe;
    /// Where the settings read the input devices; it runs on a pool thread (nothing: the
    /// sound server).
    std::function<AudioInputInventory()> inputDevices;

    /// The keyring where the session lives; the account's recognition mode is kept beside it
    /// (nothing: only the settings keep it).
    std::shared_ptr<SessionStorage> sessionStorage;
    /// Objects the services above rely on (the hosted-backend client, its storage).
    std::vector<std::shared_ptr<void>> owned;
    /// Joins services that follow the model's own state (the live dictation) to the model,
    /// once, at the end of its construction.
    std::function<void(AppModel &)> attach;
    /// Joins the conversations to the service, once, after the conversation hooks are
    /// installed; the model keeps what it returns. Nothing: conversations do not sync.
    std::function<std::shared_ptr<QObject>(AppModel &)> makeConversationSync;
    /// Makes the floating conversation panel with its hot keys and the call detector, once,
    /// right after the conversations model; the model keeps it. Nothing: no panel.
    std::function<std::shared_ptr<QObject>(AppModel &)> makeConversationPanel;

    /// What the application runs on: the real services (app/live). The service and the hosted backend come from the application's
    /// configuration ("VeskoAPIBaseURL", "VeskoHostedBackendURL", "VeskoHostedBackendKey").
    static ModelServices standard(TypedSettings &defaults);
};

} // namespace vesko::app
