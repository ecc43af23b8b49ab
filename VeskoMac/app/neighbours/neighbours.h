#pragma once
// @brief What the application core needs of the other areas, as small interfaces.
//
// The central model and the application delegate reach every neighbouring service through
// these classes only. The running application answers them with the real services (app/live);
// tests answer them with fakes that count what they are asked.
//
// Services that views observe (the sign-in manager, the conversations model) are QObjects
// with NOTIFY signals; the rest are plain interfaces. An interface named App... is the
// application's view of a neighbour whose own class keeps the plain name (AppAnalytics over
// the service client's AnalyticsClient, AppHotkeys over hotkey::HotkeyManager, ...).

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>
#include <QVariantMap>

#include <QCoroTask>

#include "conversationtypes.h"

#include "cancellation.h"

#include <speechspeedhistory.h>
#include <statistics/notificationpreferences.h>

#include <account/accountprofile.h>
#include <account/authmanagerinterface.h>
#include <engagement/referralsstore.h>
#include <service/hostedbackend.h>
#include <service/servicerecords.h>
#include <shared/transcriptsnapshot.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <vector>

namespace vesko::flow {
struct RetryDraft;
}

namespace vesko::app {
using engagement::ReferralSnapshot;
using engagement::ReferralsStore;
}

namespace vesko {
class TypedSettings;
class TranscriptManager;
class ConversationAudioService;
class ConversationsModel;
struct TranscriptStatistics;
}

namespace vesko::notes {
class ConversationTrash;
}

namespace vesko::hotkey {
class HotkeyManager;
}

namespace vesko::app {

/// The account record and the sign-in manager (account and sign-in area).
using SessionUser = account::SessionUser;
using account::AuthManagerInterface;
using AuthEvent = account::AuthEvent;

/// A session's user UUID in canonical lower-case text; empty when it is no UUID.
QString accountKey(const HostedSession &session);
/// The hosted backend's authentication as the model uses it (service client area).
class HostedAuthentication : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// The session held now, read without a network request.
    virtual std::optional<HostedSession> currentSession() const = 0;
    /// Renews the session in the background before it expires.
    virtual void startAutoRefresh() = 0;
    /// Registers the service client's process-wide token-refresh handler over this backend.
    virtual void installTokenRefreshHandler() = 0;
    /// Delivers the initial-session event, then one event per change of the session.
    virtual void beginEvents() = 0;

Q_SIGNALS:
    void authStateChanged(vesko::account::AuthEvent event, std::optional<vesko::HostedSession> session);
};

/// The identifiers of the built-in output-language table, in table order (shared area).
const QStringList &textOutputLanguageIDs();

/// One entry of a dictionary learning notice: the wrong text, the rule before and after.
struct LearningChange {
    QString wrong;
    std::optional<QString> previous;
    std::optional<QString> correct;
};

/// Information is a plain notice of the overlay (the recording limit warning).
enum class LearningNoticeKind { Suggestion, Applied, NotSaved, NotPrepared, Information };

/// A dictionary learning notice of the overlay (kinds: a question, the applied plan, two
/// failures). Every action holds the model weakly.
struct LearningNotice {
    QUuid id;
    LearningNoticeKind kind = LearningNoticeKind::Suggestion;
    QString text;
    QString title;
    QString actionTitle;
    double duration = 0;
    QDateTime createdAt;
    std::function<void()> onAction;
    std::function<void()> onDismiss;
    std::vector<LearningChange> changes;
    std::function<void()> onOpen;
    std::function<void()> onEnableAutomatic;
    bool carriesDictionaryDetails() const { return kind == LearningNoticeKind::Suggestion || kind == LearningNoticeKind::Applied; }
};

/// The overlay as the dictionary learning uses it (overlay area).
class LearningNotices {
public:
    virtual ~LearningNotices() = default;
    virtual void show(const LearningNotice &notice) = 0;
    virtual void hide() = 0;
    virtual void setPositionBottom() = 0;
    /// The notice on screen carries dictionary details.
    virtual bool showsDictionaryNotice() const = 0;
};

/// The dictation a processing hint belongs to: its identifier and account revision.
struct ProcessingTicket {
    QUuid id;
    std::optional<QUuid> accountRevision;
};

/// A saved dictation as a text job reads it.
struct TextJobNote {
    QString id;
    QString language;
    QString rawText;
    QString cleanText;
};

/// The note as the transcript database holds it now.
struct StoredNote {
    QString status;
    bool deviceOnly = false;
    QStringList versionIDs;
};

/// The transcript database as text jobs use it (transcript store area).
class TextJobStore {
public:
    virtual ~TextJobStore() = default;
    /// The transcript manager has a database for its account now.
    virtual bool hasDatabase() const { return true; }
    virtual QCoro::Task<std::optional<StoredNote>> transcript(QString noteID) = 0;
    virtual QCoro::Task<> insertStylization(QString id, QString noteID, QString style, QString text) = 0;
};

/// The service's stylization request (text processing area).
class TextStylizer {
public:
    virtual ~TextStylizer() = default;
    virtual QCoro::Task<QString> requestStylization(QString requestID, QString text, QString style, std::optional<QString> customPrompt,
                                                    QString provider, QString baseURL, QString token) = 0;
};

/// An on-device translation failure with its code.
class LocalTranslationError : public std::exception {
public:
    explicit LocalTranslationError(QString code) : m_code(std::move(code)) {}
    const QString &code() const { return m_code; }
    const char *what() const noexcept override { return "local translation failed"; }

private:
    QString m_code;
};

/// On-device translation (translation area); none exists on Linux.
class TextTranslator {
public:
    virtual ~TextTranslator() = default;
    /// Throws LocalTranslationError.
    virtual QCoro::Task<QString> translate(QString text, QString source, QString target) = 0;
};

/// Recognises a saved confidential note again on this computer (recording pipeline area).
class NoteReprocessor {
public:
    virtual ~NoteReprocessor() = default;
    /// Updates the note in the account's store. Throws the reprocessing's errors, or
    /// CancelledError once `isCurrent` gives false.
    virtual QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) = 0;
};

/// The signed-in account's profile as the account switch drives it (account/profilemanager.h).
using ProfileManager = account::AccountProfile;

/// Achievements (engagement area).
class AchievementManager {
public:
    virtual ~AchievementManager() = default;
    /// Binds the achievements to the account; none: the default owner.
    virtual void switchAccount(std::optional<QString> accountID) = 0;
};

/// Dictation history manager (transcript history area).
class AppTranscripts {
public:
    virtual ~AppTranscripts() = default;
    virtual void activateAccount(std::optional<QString> accountID) = 0;
    virtual std::optional<QString> activeAccountID() const = 0;
    virtual std::optional<QUuid> accountRevision() const = 0;
    virtual bool hasLoadedHistoryForAccount() const = 0;
    virtual void startRealtimeSync() = 0;
    virtual void stopRealtimeSync() = 0;

    // Note actions.
    /// Moves the note to the trash; throws CancelledError after an account change.
    virtual QCoro::Task<> moveToTrash(QString noteID) = 0;
    // Keeping the history and the statistics current.
    /// The revision while the active account is the signed-in one and a token is held.
    virtual std::optional<QUuid> currentAccountRevision() const = 0;
    virtual bool isCurrentAccountRevision(const QUuid &revision) const = 0;
    /// The manager's account chose device-only recognition (read from the manager's defaults).
    virtual bool isDeviceOnly() const = 0;
    virtual bool hasLocalStore() const = 0;
    virtual bool hasSyncEngine() const = 0;
    virtual const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const = 0;
    /// Rows of the account's store from the first; throws on a store failure.
    virtual QCoro::Task<std::vector<SharedTranscriptSnapshot>> localTranscripts(qint64 limit) = 0;
    /// Replaces the published history (a new history revision) and its "more" flag.
    virtual void publishHistory(const std::vector<SharedTranscriptSnapshot> &rows, bool hasMore) = 0;
    virtual void setNextTranscriptsCursor(std::optional<QString> cursor) = 0;
    virtual QCoro::Task<> refreshTranscriptHistory() = 0;
    virtual QCoro::Task<> loadMoreTranscripts() = 0;
    virtual QCoro::Task<> reportOfflineUsage() = 0;
    virtual bool hasLoadedServerStats() const = 0;
    virtual bool restoreCachedStats() = 0;
    /// False when the request failed.
    virtual QCoro::Task<bool> requestStats(std::optional<QDateTime> since) = 0;
    virtual QCoro::Task<> syncAndReportChange() = 0;
    /// One run of the account's sync engine; true when another run was in progress and this
    /// one did nothing. Throws when the run failed.
    virtual QCoro::Task<bool> syncOnce(QString baseURL, QString token) = 0;
    /// Called after a realtime change was synchronised, with the time its handling began.
    virtual void setOnRemoteChange(std::function<QCoro::Task<>(QDateTime)> handler) = 0;
    /// The history itself, for the notes workspace and the trash; none where it is not one.
    virtual TranscriptManager *historyManager() { return nullptr; }

    // What the statistics page reads.
    virtual const TranscriptStatistics &statistics() const = 0;
    /// Renewed whenever the loaded history changes.
    virtual QUuid historyRevision() const = 0;
    /// A statistics request is running.
    virtual bool isLoadingStats() const = 0;
    /// Called after the statistics, the history revision or the loading flag changed.
    virtual void setOnStatisticsChange(std::function<void()> handler) = 0;
    /// Called when the account's damaged store was moved aside (to the name given) and an
    /// empty one opened in its place.
    virtual void setOnStoreMovedAside(std::function<void(const QString &)> handler) = 0;
};

/// Conversations service (conversation engine area).
class ConversationsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY changed)
public:
    using QObject::QObject;
    virtual bool isRecording() const = 0;
    virtual bool ownsAudio() const = 0;
    virtual bool isPreparingAssets() const = 0;
    virtual std::optional<QString> runID() const = 0;
    /// Stops a running recording; `completion` runs once the recorder has stopped (at once when
    /// nothing records).
    virtual void stopRecording(const QString &message, std::function<void()> completion) = 0;
    virtual void setPendingSummaryDestination(const QString &ownerID, const QString &conversationID) = 0;
    virtual void setAccount(std::optional<QString> accountID) = 0;
    /// Asks for a conversation sync soon (after a wake).
    virtual void requestSync() = 0;

    // What the application core's hooks use.
    /// The account whose conversations are loaded.
    virtual std::optional<QString> ownerID() const = 0;
    /// Whether a conversation with this identifier exists among all records.
    virtual bool hasRecord(const QString &conversationID) const = 0;
    virtual void openConversation(const QString &conversationID) = 0;
    /// Starts a recording once `preflight` has passed; a failing preflight is reported by the model.
    virtual void startRecording(std::function<QCoro::Task<>()> preflight) = 0;
    virtual bool isPrivateMode() const = 0;
    /// The trashed conversations, for the trash; none where there are no conversations.
    virtual notes::ConversationTrash *trash() { return nullptr; }
    /// What the settings' audio retention block asks of conversations; none where there are none.
    virtual ::vesko::ConversationAudioService *audioStorageService() { return nullptr; }
    /// The engine itself, for the conversation views and the account archive; none where there is
    /// no engine.
    virtual ::vesko::ConversationsModel *conversationsEngine() { return nullptr; }
    /// Installed by the application core.
    ConversationHooks hooks;

Q_SIGNALS:
    void changed();
};

/// The shared audio capture (audio capture area).
class AppAudioCapture {
public:
    virtual ~AppAudioCapture() = default;
    /// Ends the running capture (no session named: whatever runs).
    virtual void stop(std::optional<QString> sessionID) = 0;
    /// Hands the chosen input device to the capture worker on its serial queue.
    virtual void setPreferredDevice(std::optional<QString> uid) = 0;
};

/// The journal of the audio being captured (audio capture area).
class AppCaptureJournal {
public:
    virtual ~AppCaptureJournal() = default;
    /// Seals the WAV and the manifest; `interrupted` marks it for a retry draft at next launch.
    virtual void finish(bool interrupted, bool discard) = 0;
};

/// The shared paste operation (text insertion area).
class AppTextInserter {
public:
    virtual ~AppTextInserter() = default;
    /// Cancels an active paste and restores the clipboard snapshot; nothing when idle.
    virtual void cancelActivePaste() = 0;
};

/// The volume controller of the dictation flow.
class AppVolume {
public:
    virtual ~AppVolume() = default;
    /// Restores a lowered output volume; blocks until its own queue has done it.
    virtual void restoreNow() = 0;
};

/// Product analytics (service client area).
class AppAnalytics {
public:
    virtual ~AppAnalytics() = default;
    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void flushAll() = 0;
    /// Hands the session to the analytics client and its outboxes (account lower-cased).
    virtual void updateSession(const QString &baseURL, std::optional<QString> token, std::optional<QString> accountID) = 0;
    virtual void clearSession() = 0;
};

/// The shared global hotkey manager (hotkey area).
class AppHotkeys {
public:
    enum class RecordingMode { HoldToTalk, Toggle };
    static QString rawValue(RecordingMode mode)
    {
        return mode == RecordingMode::Toggle ? QStringLiteral("Нажатие") : QStringLiteral("Удержание");
    }
    /// Flags implied by a modifier-only key code, in the stored modifier-flag space.
    static std::optional<std::uint64_t> modifierFlags(std::uint16_t keyCode);

    virtual ~AppHotkeys() = default;
    /// Under the manager's state lock: while true, Escape cancels the running dictation.
    virtual void setCancellationEnabled(bool enabled) = 0;
    virtual void syncToggleActive(bool recording) = 0;
    /// The application that holds the keyboard so the hotkey cannot reach Vesko, if any.
    virtual std::optional<QString> secureInputApp() const { return std::nullopt; }
    /// Forgets the key's press state, then switches the mode (also while the key is held).
    virtual void changeRecordingMode(RecordingMode mode) = 0;
    /// The manager a new hotkey is recorded into; nothing where no manager runs.
    virtual hotkey::HotkeyManager *recorderTarget() { return nullptr; }
};

/// Audio retention of saved dictations (recording pipeline area).
enum class RetentionDays { One = 1, Three = 3, Seven = 7, Fourteen = 14, Thirty = 30 };
std::optional<RetentionDays> retentionDaysFromRaw(qint64 raw);

/// Saved dictation recordings (recording pipeline area). Thread-safe: purging runs detached.
class AppRecordings {
public:
    virtual ~AppRecordings() = default;
    /// Removes recordings older than the period; the number of files removed.
    virtual int purgeExpiredRecordings(RetentionDays days) = 0;
    virtual void setCurrentUserID(std::optional<QString> accountID) = 0;
    /// The current account's saved dictation audio that nothing plays or captures; how many
    /// files went. Any thread.
    virtual int removeAllRecordings() = 0;
    /// The size of the current account's saved dictation audio; 0 without one. Any thread.
    virtual qint64 totalRecordingBytes() = 0;
};

/// Recognition engines (local recognition area), raw values in case order.
enum class AppRecognitionEngine { Automatic, Cloud, OnDevice, Parakeet, WhisperKit, Gigaam, GigaamCoreML };
QString rawValue(AppRecognitionEngine engine);
std::optional<AppRecognitionEngine> engineFromRaw(const QString &raw);

/// The local recognition service (local recognition area).
class AppLocalRecognition {
public:
    virtual ~AppLocalRecognition() = default;
    virtual bool isInstalled(AppRecognitionEngine engine) const = 0;
    /// The engine stored for the account under "Vesko.localRecognition.v1.<uuid>".
    virtual AppRecognitionEngine storedPreference(std::optional<QString> accountID, TypedSettings &defaults) const = 0;
    /// Stores the engine for a UUID account; nothing for none or a non-UUID.
    virtual void savePreference(AppRecognitionEngine engine, std::optional<QString> accountID, TypedSettings &defaults) = 0;
    /// A recognition holds the service; readable from any thread.
    virtual bool isBusy() const = 0;
    /// Downloads, verifies and prepares the engine's model. Throws WiFiRequired,
    /// LocalRecognitionError (busy, insufficientSpace, ...), CancelledError or other errors.
    virtual QCoro::Task<> install(AppRecognitionEngine engine, std::function<void(std::optional<double>, const QString &)> progress,
                                  CancellationToken token) = 0;
};

/// The model's dictation flow (hotkeys and dictation flow area).
class RecordingFlow {
public:
    virtual ~RecordingFlow() = default;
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
};

/// Keeping the account's data current (the model's refresh work).
class AccountRefresh {
public:
    virtual ~AccountRefresh() = default;
    virtual QCoro::Task<> refreshOnActivation() = 0;
    virtual QCoro::Task<> syncAfterWake() = 0;
    virtual QCoro::Task<> resyncAfterReconnect() = 0;
};

/// The parts of the service client the core calls itself (service client area).
class AppServiceClient : public statistics::SpeechSpeedHistoryService, public statistics::NotificationPreferencesService {
public:
    virtual ~AppServiceClient() = default;
    /// GET "/v1/config": the community group link, if the configuration has one. Throws on failure.
    virtual QCoro::Task<std::optional<QString>> fetchCommunityLink(const QString &baseURL) = 0;
    /// GET "/v1/auth/me". Throws on any failure.
    virtual QCoro::Task<SessionUser> fetchCurrentUser(QString baseURL, QString token) = 0;
    /// GET "/v1/referrals/me". Throws on any failure.
    virtual QCoro::Task<ReferralSnapshot> fetchReferrals(QString baseURL, QString token) = 0;
    /// GET "/v1/devices": the platform of each of the account's devices. Throws on any failure.
    virtual QCoro::Task<QStringList> listDevicePlatforms(QString baseURL, QString token) = 0;
};

/// The shared crash-report uploader (diagnostics area).
class AppCrashReports {
public:
    virtual ~AppCrashReports() = default;
    /// False while the last run it allowed began less than 600 s before `now`.
    virtual bool shouldScheduleRun(const QDateTime &now) = 0;
    /// Uploads the stored reports; a run already in progress only marks another as wanted.
    virtual QCoro::Task<> uploadPendingReports(const QString &baseURL, const QString &token) = 0;
};

/// The update driver (diagnostics and updates area): Linux has no update framework.
class MacUpdater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// A newer version that was found, if any.
    virtual std::optional<QString> availableVersion() const = 0;
    /// The found version is downloaded and may be installed now.
    virtual bool readyToInstall() const = 0;
    /// The install waits for the dictation or conversation at work to end.
    virtual bool waitsForRecording() const = 0;
    /// Whether a check the user asks for can start now.
    virtual bool canCheckForUpdates() const = 0;
    /// When the last check ended, if one ever did.
    virtual std::optional<QDateTime> lastCheck() const = 0;
    /// The running version ("1.4.0").
    virtual QString currentVersion() const = 0;
    /// A check the user asked for; the driver shows its own outcome.
    virtual void checkForUpdates() = 0;
    /// Whether a dictation or a conversation records or processes; updates wait while true.
    /// Called with every change (repeats removed by the caller).
    virtual void followRecordingActivity(bool active) = 0;
Q_SIGNALS:
    void changed();
};

} // namespace vesko::app
