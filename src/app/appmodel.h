#pragma once
// @brief The one central model of the application: it owns every service, holds the state the
// tray, the overlay and the windows show, and serves the application's settings.
//
// Exactly one exists per process; the application delegate creates it after the single-instance
// lock is held. Construction never waits for the network: the session check, the community link
// and the audio pruning run in tasks it starts and does not await.
//
// Settings are read through AppPreferences on every use, with the typed defaults of the schema,
// and written at once; the owner of per-owner keys is the signed-in user's identifier, lower-cased
// once here at the boundary. Groups of wiring live beside the model: SystemTriggers (with the
// network and wake handling), conversationwiring.h, the history refresh (historyrefresh.cpp), the
// account's service clients (accountclients.cpp), the redraws (modelredraws.cpp).
//
//   auto services = ModelServices::standard(settings);
//   AppModel model(settings, std::move(services));
//   auto [keyCode, modifiers] = model.hotkey();

#include "accountactivation.h"
#include <account/accountowner.h>
#include "apppreferences.h"
#include "featurestate.h"
#include "modelservices.h"
#include <overlay/processinghint.h>
#include "neighbours/neighbours.h"
#include "neighbours/usernotices.h"

#include "cancellation.h"

#include <audio/audioinputinventory.h>
#include <conversations/records/conversationlibrary.h>
#include <diagnostics/crashreportuploads.h>
#include <dictionary/correctionlearning.h>
#include <dictionary/dictionarymanager.h>
#include <engagement/communitylinks.h>
#include <engagement/companiondevices.h>
#include <notes/noteselection.h>
#include <notes/notetextjobs.h>
#include <shared/latestsettingssavequeue.h>
#include <shared/transcriptsnapshot.h>
#include <statistics/notificationpreferences.h>
#include <transcripts/history/historyrefreshpolicy.h>

#include <QObject>
#include <QtQml/qqmlregistration.h>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace vesko {
class Clock;

struct DailySummaryItem;
struct TranslationAttempt;
}

namespace vesko::account {
class ProfileManager;
}

namespace vesko::conversations {
class SummaryNotices;
}

namespace vesko {
class RecordingPurges;
}

namespace vesko::app {

class AppModel : public QObject, public account::SessionProvider {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("the application makes the one model")
    Q_PROPERTY(bool isAuthenticated READ isAuthenticated NOTIFY isAuthenticatedChanged)
    Q_PROPERTY(bool hasCompletedOnboarding READ hasCompletedOnboarding WRITE setHasCompletedOnboarding NOTIFY hasCompletedOnboardingChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY isTranscribingChanged)
    Q_PROPERTY(bool hasMicrophonePermission READ hasMicrophonePermission WRITE setHasMicrophonePermission NOTIFY hasMicrophonePermissionChanged)
    Q_PROPERTY(bool hasAccessibilityPermission READ hasAccessibilityPermission WRITE setHasAccessibilityPermission NOTIFY hasAccessibilityPermissionChanged)
    Q_PROPERTY(bool isDelivering READ isDelivering NOTIFY changed)
    Q_PROPERTY(int selectedTab READ selectedTabIndex WRITE setSelectedTabIndex NOTIFY selectedTabChanged)
    Q_PROPERTY(QString selectedTabTitle READ selectedTabTitle NOTIFY selectedTabChanged)
    Q_PROPERTY(QStringList sidebarTitles READ sidebarTitles CONSTANT)
    Q_PROPERTY(QString dictationLanguage READ dictationLanguage WRITE setDictationLanguage NOTIFY changed)
    Q_PROPERTY(bool hasInternet READ hasInternet NOTIFY changed)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY changed)
    Q_PROPERTY(bool hasLoadedStats READ hasLoadedStats NOTIFY statisticsStateChanged)
    Q_PROPERTY(bool statsLoadFailed READ statsLoadFailed NOTIFY statisticsStateChanged)
    Q_PROPERTY(vesko::app::FeatureState *features READ featuresObject CONSTANT)
    Q_PROPERTY(QString searchQuery READ searchQuery WRITE setSearchQuery NOTIFY searchQueryChanged)
    Q_PROPERTY(bool isMicrophonePickerPresented READ isMicrophonePickerPresented WRITE setMicrophonePickerPresented NOTIFY microphonePickerPresentedChanged)
    Q_PROPERTY(int pendingCloudRetryCount READ pendingCloudRetryCount NOTIFY pendingRetriesChanged)
    Q_PROPERTY(bool retryBatchInProgress READ retryBatchInProgress NOTIFY pendingRetriesChanged)
public:
    enum class SidebarTab { Dashboard, History, Conversations, Dictionary, Trash, Settings };
    Q_ENUM(SidebarTab)
    enum class TrayAction { None, OpenMain, OpenMainFromPanel, OpenSettings, OpenHistory, ToggleRecording, ShowHelp };
    Q_ENUM(TrayAction)

    static QString rawValue(SidebarTab tab);
    static std::optional<SidebarTab> sidebarTabFromRaw(const QString &raw);

    using Services = ModelServices;

    AppModel(TypedSettings &defaults, Services services, QObject *parent = nullptr);
    ~AppModel() override;

    // Owned services.
    AuthManagerInterface &auth() { return *m_services.auth; }
    DictationHistoryService &transcripts() { return *m_services.transcripts; }
    ConversationsService &conversations() { return *m_services.conversations; }
    ConversationLibrary &conversationLibrary() { return *m_services.conversationLibrary; }
    DictionaryManager &dictionary() { return *m_services.dictionary; }
    account::HostedAuthentication &hostedAuth() { return *m_services.hostedAuth; }
    FeatureState &features() { return *m_features; }
    FeatureState *featuresObject() const { return m_features.get(); }
    /// The profile manager the views bind; null when the profile service is a scripted one (tests).
    account::ProfileManager *profileManager() const;
    Services &services() { return m_services; }
    TypedSettings &defaults() { return m_defaults; }
    /// The platforms the signed-in account has used, loaded through the service client.
    engagement::CompanionDevices &companionDevices() { return *m_companion; }
    /// Whether the application is the active one (its window has the focus).
    bool isApplicationActive() const { return m_services.isApplicationActive && m_services.isApplicationActive(); }
    Clock &clock() { return *m_services.clock; }

    // State.
    /// The signed-in flag, as the account owner holds it.
    bool isAuthenticated() const { return m_owner->isSignedIn(); }
    /// Sets only the flag (tests and benchmarks); a sign-in publishes it through the owner.
    void setAuthenticated(bool value) { m_owner->setSignedIn(value); }
    /// Who the per-account services work for; each follows its changes.
    account::AccountOwner &accountOwner() { return *m_owner; }
    bool hasCompletedOnboarding() const { return m_hasCompletedOnboarding; }
    void setHasCompletedOnboarding(bool value);
    /// The running dictation as the flow publishes it; the model keeps no copy of it.
    const flow::DictationStatus &dictation() const;
    bool isRecording() const { return dictation().recording; }
    bool isTranscribing() const { return dictation().transcribing; }
    /// The permissions dictation needs, as the onboarding window last read them.
    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }
    void setHasMicrophonePermission(bool value);
    bool hasAccessibilityPermission() const { return m_hasAccessibilityPermission; }
    void setHasAccessibilityPermission(bool value);
    bool isDelivering() const { return dictation().delivering; }
    bool isPreparingMicrophone() const { return dictation().preparingMicrophone; }
    bool automaticRetryRunning() const { return dictation().automaticRetryRunning; }
    /// Recording on the computer's own microphone after the chosen one failed.
    bool captureUsingFallback() const { return dictation().captureUsingFallback; }
    /// The text of the last dictation.
    const std::optional<QString> &lastTranscript() const { return dictation().lastTranscript; }
    SidebarTab selectedTab() const { return m_selectedTab; }
    void setSelectedTab(SidebarTab tab);
    int selectedTabIndex() const { return int(m_selectedTab); }
    void setSelectedTabIndex(int index);
    QString selectedTabTitle() const { return rawValue(m_selectedTab); }
    QStringList sidebarTitles() const;
    TrayAction trayAction() const { return m_trayAction; }
    /// Every assignment is announced, repeated values included.
    void setTrayAction(TrayAction action);
    Q_INVOKABLE void requestTrayAction(int action) { setTrayAction(TrayAction(action)); }
    /// The help command (F1, Ctrl+?, the tray's "Справка Vesko").
    Q_INVOKABLE void requestHelp() { setTrayAction(TrayAction::ShowHelp); }
    QString dictationLanguage() const { return m_dictationLanguage; }
    void setDictationLanguage(const QString &language);
    bool preferOfflineTranscription() const { return m_preferOfflineTranscription; }
    void setPreferOfflineTranscription(bool value);
    bool hasInternet() const { return m_hasInternet; }
    QString accountEmail() const;
    /// The error the notice bar shows: the model's own (a note that could not be moved), else
    /// the dictation's; a new dictation error replaces the model's own.
    std::optional<QString> lastError() const { return m_lastError ? m_lastError : dictation().lastError; }
    void setLastError(std::optional<QString> error);
    /// The notice bar was closed: the model's error and the dictation's go.
    void dismissError();
    using MicrophoneIssue = flow::DictationStatus::MicrophoneIssue;
    const std::optional<MicrophoneIssue> &lastMicrophoneIssue() const { return dictation().microphoneIssue; }
    /// Which error text the dictation overlay shows already; the flow keeps it, and the
    /// notice bar leaves that text out.
    const std::optional<QString> &errorShownInOverlay() const { return dictation().errorShownInOverlay; }
    void setErrorShownInOverlay(std::optional<QString> text);
    /// Shows a note (and a version of it) on the notes page, whose selection it is; nothing
    /// before the page exists. The page registers itself.
    void showNote(const QString &noteID, const std::optional<QString> &versionID)
    {
        if (m_noteSelection)
            m_noteSelection->showNote(noteID, versionID);
    }
    void setNoteSelection(notes::NoteSelection *selection) { m_noteSelection = selection; }
    /// The search text of the notes workspace.
    QString searchQuery() const { return m_searchQuery; }
    void setSearchQuery(const QString &query);
    bool isMicrophonePickerPresented() const { return m_isMicrophonePickerPresented; }
    void setMicrophonePickerPresented(bool presented);
    /// Nothing while a dictation records or is processed; otherwise the picker sheet comes
    /// up over the main window.
    Q_INVOKABLE void showMicrophonePicker();

    // Saved dictations that wait for processing (the flow keeps them).
    int pendingCloudRetryCount() const { return dictation().pendingCloudRetryCount; }
    bool retryBatchInProgress() const { return dictation().retryBatchInProgress; }
    /// The owner's drafts, oldest first, without the dictation in progress. Throws when the
    /// store cannot be opened or read.
    std::vector<flow::RetryDraft> pendingRetryDrafts(const QString &ownerID);
    /// Processes one draft (nothing: the oldest); whether it became a note.
    QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic);
    QCoro::Task<> retryPendingRecordings();
    /// The flow's deletion of the account's saved dictations (it republishes the count).
    QCoro::Task<> deletePendingRecordings();

    /// The signed-in user's identifier in lower case, as the account owner holds it; nothing
    /// while no user is loaded.
    std::optional<QString> currentOwnerID() const;
    bool isHistoryReady() const;
    bool canPrepareTranslationInBackground() const;
    /// The catch-up work of an opened main window (the activation refresh's rules).
    QCoro::Task<> refreshOnMainWindow();
    /// The string stored under "Vesko.sessionGeneration", if any.
    std::optional<QString> sessionGeneration() const;

    // Settings accessors.
    using Hotkey = AppPreferences::Hotkey;
    /// The application's own preferences: every one of them is read and written through it.
    AppPreferences &preferences() { return m_preferences; }
    Hotkey hotkey() const { return m_preferences.hotkey(); }
    hotkey::HotkeyService::RecordingMode recordingMode() const { return m_preferences.recordingMode(); }
    bool pasteLastDictationShortcut() const { return m_preferences.pasteLastDictationShortcut(); }
    bool autoLearnCorrections() const { return m_preferences.autoLearnCorrections(); }
    bool muteMusicWhileDictating() const { return m_preferences.muteMusicWhileDictating(); }
    bool soundEnabled() const { return m_preferences.soundEnabled(); }
    double soundVolume() const { return m_preferences.soundVolume(); }
    bool hapticsEnabled() const { return m_preferences.hapticsEnabled(); }
    bool saveAudioLocally() const { return m_preferences.saveAudioLocally(); }
    Q_INVOKABLE bool showInDock() const { return m_preferences.showInDock(); }
    bool keepFinalDictationPeriod() const { return m_preferences.keepFinalDictationPeriod(currentOwnerID()); }
    void setKeepFinalDictationPeriod(bool keep) { m_preferences.setKeepFinalDictationPeriod(currentOwnerID(), keep); }
    RetentionDays audioRetentionDays() const { return m_preferences.audioRetentionDays(); }
    /// Stores the period and starts a detached purge with it.
    void setAudioRetentionDays(RetentionDays days);
    void selectInputDevice(std::optional<QString> uid);
    QCoro::Task<> refreshCommunityLink();

    /// Uploads stored crash reports when signed in with a token and a configured service;
    /// unforced, the uploader's 600 s throttle decides.
    void uploadCrashReports(bool force) { m_crashReportUploads->upload(force); }

    // System triggers.
    void handleNetworkPath(bool satisfied);
    void handleWake();

    /// Sign-in and account activation.
    AccountActivation &accountActivation() { return *m_accountActivation; }
    /// The service base URL, trimmed; empty when none is configured.
    QString apiBaseURL() const;
    std::optional<SessionUser> sessionUser() const override { return m_services.auth->currentUser(); }
    QString serviceBaseURL() const override { return apiBaseURL(); }
    std::optional<QString> sessionToken() const override { return m_services.auth->memoryToken(); }

    /// Whether a dictation or a conversation records or processes (the update driver waits).
    bool recordingActivity() const;

    /// The dictionary's words followed by its corrected forms.
    QStringList keepCaseWords() const;

    /// The line under the processing capsule when processing takes long.
    ProcessingHint &processingHint() { return *m_processingHint; }

    // Restyling and translating saved dictations.
    notes::NoteTextJobs &textJobs() { return *m_textJobs; }

    // Learning corrections into the dictionary.
    CorrectionLearning &learning() { return *m_learning; }
    void openDictionaryEntry(const QString &word);

    /// Notification preferences: loaded per account and service, saved latest-wins; their
    /// changes are announced as notificationPreferencesChanged().
    statistics::NotificationPreferencesEditor &notificationPreferences() { return *m_notifPrefs; }

    // Conversations: the account data they hold, summaries and their notices.
    /// The local data of an account deleted on the service: its conversation folder (through
    /// the library), then everything purgeLocalAccountData() removes, whatever the library
    /// answered. Rethrows the library's failure first, else the purge's.
    QCoro::Task<> deleteLocalAccountData(QString accountID);
    /// Throws conversationError() while a dictation records or is transcribed.
    QCoro::Task<> ensureDictationIdle();
    /// The floating conversation panel (its controller); none where the services make none.
    QObject *conversationPanel() const { return m_conversationPanel.get(); }

    /// The finished summaries' notice and system notification.
    conversations::SummaryNotices &summaryNotices() const { return *m_summaryNotices; }

    // Push-notification taps and the daily summary.
    void handlePushNotificationTap(const QString &type, const QString &date);
    void showDailySummary(const QUuid &revision, const DailySummaryItem &summary);
    std::optional<VeskoNotificationItem> pendingSummaryNotification() const { return m_pendingSummaryNotification; }
    void setPendingSummaryNotification(std::optional<VeskoNotificationItem> item);
    /// Plain text (and the rich text, when given) on the clipboard, replacing what was there,
    /// and on the Wayland clipboard for native windows; with the copy sound unless told
    /// otherwise. False when no clipboard took it.
    bool copyToClipboard(const QString &text, const std::optional<QByteArray> &richText, bool withSound = true);

    // Note actions.
    static constexpr const char *kTrashFailedMessage = "Не удалось перенести заметку в корзину. Повтори попытку.";
    QCoro::Task<> moveNoteToTrash(SharedTranscriptSnapshot note);
    void copyNoteText(const SharedTranscriptSnapshot &note);
    /// Puts the last dictated text on the clipboard, with its rich text when the paste-again
    /// cache holds the same text; nothing for a blank text.
    void copyLastText();
    void shareText(const QString &text);

    // Keeping history and statistics current. Each step re-checks the account revision it
    // started with and ends quietly once it is stale.
    /// The statistics views may show their numbers (cached, server or device-only figures).
    bool hasLoadedStats() const { return m_historyRefresh->hasLoadedStats(); }
    /// The statistics request failed and no real numbers were shown: the views say so instead
    /// of showing zeros.
    bool statsLoadFailed() const { return m_historyRefresh->statsLoadFailed(); }
    /// The history and statistics loads, syncs and refreshes.
    HistoryRefreshPolicy &historyRefresh() { return *m_historyRefresh; }

    // Speech-speed and referral refreshes of the signed-in account.
    /// Loads the newest page of the speech-speed history, or the page before `before`.
    QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString> before = std::nullopt);
    /// Unforced, the referrals store skips a refresh less than 60 s old.
    QCoro::Task<> refreshReferrals(bool force);
    /// The referral snapshot; CancelledError when the account changed meanwhile.
    QCoro::Task<ReferralSnapshot> fetchReferralSnapshot(QString baseURL, QString token, QUuid revision);

    // Private notes recognised again on this computer.
    /// One note at a time, never during a dictation; the outcome lands in the feature state
    /// only while the account revision it began with is current.
    QCoro::Task<> reprocessPrivateNote(SharedTranscriptSnapshot note);
    /// The local engine the automatic preference uses for `language`; nothing: the cloud.
    static std::optional<RecognitionEngineChoice> automaticLocalEngine(const QString &language);
    /// The on-device translation, unchanged; throws LocalTranslationError (none on Linux).
    QCoro::Task<QString> awaitSystemTranslation(QString text, QString source, QString target);

    // Background preparation of the local recognition models.
    /// Signed in, onboarded, online, no dictation and no model download of its own, not hot.
    bool canPrepareRecognitionAssets() const;
    /// A preparation run for the signed-in user (the main window's, or one a request starts), until `cancel`.
    QCoro::Task<> monitorRecognitionAssets(CancellationToken cancel);
    /// The person asked for the engine's model again: an installed one the preparation brings
    /// back is deleted with its downloads, and the preparation starts over at once. Throws the
    /// removal's error (busy).
    QCoro::Task<> prepareModelAgain(RecognitionEngineChoice engine);

    /// Waits for the detached work the model started (launch pruning, retention purges).
    void waitForBackgroundWork();

Q_SIGNALS:
    void changed();
    void isAuthenticatedChanged();
    void hasCompletedOnboardingChanged();
    void isRecordingChanged();
    void isTranscribingChanged();
    void hasMicrophonePermissionChanged();
    void hasAccessibilityPermissionChanged();
    void selectedTabChanged();
    void trayActionChanged(vesko::app::AppModel::TrayAction action);
    void notificationPreferencesChanged();
    void pendingSummaryNotificationChanged();
    void statisticsStateChanged();
    /// The transcript manager's statistics, history revision or loading flag changed.
    void transcriptStatisticsChanged();
    /// Announced when recordingActivity() changes.
    void recordingActivityChanged(bool active);
    void searchQueryChanged();
    void microphonePickerPresentedChanged();
    void pendingRetriesChanged();

private:
    // It resets the state one account leaves behind (the daily summary, the last error).
    friend class AccountActivation;
    void installAccountHooks();
    /// Joins every per-account service to the owner's changes (ownerfollowers.cpp).
    void installOwnerFollowers();
    /// The model's own state of the account, once every store serves the new owner.
    void followOwner(const account::OwnerChange &change);
    /// Forgets what the previous account left on screen (the daily summary, the last error).
    void resetAccountScopedState();
    void updateRecordingActivity();
    /// What follows a change of the flow's status: the model's signals, the recording
    /// activity and the processing hint.
    void followDictationStatus(const flow::DictationStatus &previous);
    DiagnosticLogger &logger() const;

    void installAccountClients();
    void installRedraws();
    void installProcessingHint();
    void installCorrectionLearning();
    void installTextJobs();
    /// The profile's session, sign-out, local-data and user hooks, and what an account
    /// deletion removes on this computer.
    void installProfileHooks();

    TypedSettings &m_defaults;
    Services m_services;
    AppPreferences m_preferences;
    engagement::CommunityLinkRefresh m_communityLink;
    std::unique_ptr<FeatureState> m_features;
    std::unique_ptr<engagement::CompanionDevices> m_companion;

    QString m_searchQuery;
    notes::NoteSelection *m_noteSelection = nullptr;
    bool m_isMicrophonePickerPresented = false;
    std::optional<QString> m_lastError; ///< the model's own, not the dictation's
    TrayAction m_trayAction = TrayAction::None;
    SidebarTab m_selectedTab = SidebarTab::History;
    bool m_hasCompletedOnboarding = false;
    bool m_hasMicrophonePermission = false;
    bool m_hasAccessibilityPermission = false;
    QString m_dictationLanguage = QStringLiteral("ru");
    bool m_hasInternet = true;
    bool m_preferOfflineTranscription = false;
    bool m_recordingActivity = false;
    std::unique_ptr<HistoryRefreshPolicy> m_historyRefresh;
    void installHistoryRefresh();
    void configureRecognitionAssets();
    /// The conversations' download of their engine first stops the background one.
    void letConversationsTakeOverTheTransfer();
    std::unique_ptr<account::AccountOwner> m_owner;
    std::unique_ptr<AccountActivation> m_accountActivation;

    std::unique_ptr<ProcessingHint> m_processingHint;
    std::unique_ptr<CorrectionLearning> m_learning;
    std::unique_ptr<notes::NoteTextJobs> m_textJobs;

    std::unique_ptr<statistics::NotificationPreferencesEditor> m_notifPrefs;

    std::unique_ptr<conversations::SummaryNotices> m_summaryNotices;
    // Cancelled when the model goes: its own timed waits end then instead of staying suspended.
    CancellationSource m_lifetime;
    // A preparation asked for while no window runs one (a damaged model removed).
    QUuid m_followedPreparationRevision;
    std::optional<CancellationSource> m_requestedPreparation;
    void followAssetPreparationRequests();
    std::shared_ptr<QObject> m_conversationSync;
    std::shared_ptr<QObject> m_conversationPanel;
    std::optional<VeskoNotificationItem> m_pendingSummaryNotification;
    std::unique_ptr<RecordingPurges> m_purges;
    std::unique_ptr<CrashReportUploads> m_crashReportUploads;
};

} // namespace vesko::app
