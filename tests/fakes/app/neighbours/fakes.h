#pragma once
// @brief Fakes of the neighbouring services.
//
// Tests use them to script the neighbours and to count what the core asked of them. Every
// fake can append to a shared CallLog, so the order of calls across services can be checked.

#include "neighbours/neighbours.h"
#include "neighbours/permissions.h"
#include "neighbours/calllog.h"
#include "recognitionfakes.h"
#include <overlay/fakelearningnotices.h>
#include <notes/noteselection.h>
#include <notes/textjobfakes.h>
#include <dictation/flow/flowservices.h>
#include <history/transcriptmanager.h>
#include <dictation/hotkey/hotkeymanager.h>

#include "fakehotkeytap.h"

#include "async.h"
#include "clockfwd.h"

#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace vesko::app {

/// The notes page's selection as the application shows notes through it.
struct RecordedNoteSelection final : notes::NoteSelection {
    std::optional<QString> note;
    std::optional<QString> version;
    int shown = 0;
    void showNote(const QString &noteID, const std::optional<QString> &versionID) override
    {
        note = noteID;
        version = versionID;
        ++shown;
    }
};

/// A session of `token` for the user `userID`.
HostedSession makeHostedSession(const QString &token, const QString &userID);


class FakeAuthManager final : public AuthManagerInterface {
    Q_OBJECT
public:
    FakeAuthManager(TypedSettings &defaults, std::shared_ptr<CallLog> log = {}, QObject *parent = nullptr);

    std::optional<SessionUser> restoreCurrentUser() override;
    void readLegacySessionToken() override;
    QCoro::Task<> resolveInitialSession() override;
    void handleAuthURL(const QUrl &url) override;
    bool isPasswordRecoveryLink(const QUrl &url) const override;
    bool awaitsSignInLink() const override { return awaitsLink; }
    /// What awaitsSignInLink() answers.
    bool awaitsLink = true;
    void storeSession(const QString &accessToken, const QString &accountID) override;
    void clearSession() override;
    void applyCurrentUser(const SessionUser &user) override;
    std::optional<HostedSession> handleAuthStateChange(account::AuthEvent event, std::optional<HostedSession> session) override;
    QCoro::Task<> signOut() override;
    void resetAuthFlow() override;

    /// The session the hosted backend holds at launch (account id, access token).
    std::optional<std::pair<QString, QString>> hostedSession;
    /// How long resolving the stored session takes, on `clock`.
    Duration resolveDelay{0};
    Clock *clock = &systemClock();
    QList<QUrl> handledURLs;
    std::optional<QString> recoveryUserID;
    int resetAuthFlowCount = 0;
    /// While set and not yet set off, signOut() waits on it after clearing the session, as the
    /// real manager waits for the backend to revoke it.
    std::shared_ptr<AsyncEvent> signOutRevocation;

    /// Signs a user in as the sign-in screens do: stores the session, then hands it to
    /// onSessionReady.
    void signIn(const SessionUser &user, const QString &token);
    /// Signs out at once, as the real manager leaves things after signOut().
    void simulateSignOut();
    void setLinkResolving(bool value) { setResolvingAuthLink(value); }

private:
    TypedSettings &m_defaults;
    std::shared_ptr<CallLog> m_log;
};

/// The profile: records the account switch's calls.
class FakeProfileManager final : public account::AccountProfile {
public:
    explicit FakeProfileManager(std::shared_ptr<CallLog> log = {}) : m_log(std::move(log)) {}
    void resetForAccountChange() override { add(QStringLiteral("profile.resetForAccountChange")); }
    void loadCachedAvatar() override { add(QStringLiteral("profile.loadCachedAvatar")); }
    void clearCachedAvatar() override { add(QStringLiteral("profile.clearCachedAvatar")); }
    void applyAccountProfile(const SessionUser &user) override
    {
        appliedUsers.push_back(user);
        keepRecent(appliedUsers);
        add(QStringLiteral("profile.applyAccountProfile"));
    }
    std::vector<SessionUser> appliedUsers;

private:
    void add(const QString &call)
    {
        if (m_log)
            m_log->add(call);
    }
    std::shared_ptr<CallLog> m_log;
};

class FakeTranscriptManager final : public DictationHistoryService {
public:
    explicit FakeTranscriptManager(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void activateAccount(std::optional<QString> accountID) override;
    std::optional<QString> activeAccountID() const override { return m_active; }
    std::optional<QUuid> accountRevision() const override { return m_revision; }
    bool hasLoadedHistoryForAccount() const override { return loadedHistory; }
    void startRealtimeSync() override;
    void stopRealtimeSync() override;
    QCoro::Task<> moveToTrash(QString noteID) override;

    bool loadedHistory = false;
    /// Trash requests; a set failure is thrown, a set gate holds the request until it opens.
    QStringList trashed;
    std::exception_ptr trashFailure;
    std::function<QCoro::Task<>()> trashGate;
    int startRealtimeCount = 0;
    int stopRealtimeCount = 0;
    void setRevision(std::optional<QUuid> revision) { m_revision = revision; }

    // History and statistics: scripted answers, and each call recorded in `calls` (with its
    // argument where it has one) before `onCall` runs, so a test can switch accounts mid-step.
    std::optional<QUuid> currentAccountRevision() const override { return revisionWithheld ? std::nullopt : m_revision; }
    bool isCurrentAccountRevision(const QUuid &revision) const override
    {
        ++revisionChecks;
        return currentAccountRevision() == revision;
    }
    /// How often a revision was checked: a late answer checks it before it is used.
    mutable int revisionChecks = 0;
    bool isDeviceOnly() const override { return deviceOnly; }
    bool hasLocalStore() const override { return localStore; }
    bool hasSyncEngine() const override { return syncEngine; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return history; }
    QCoro::Task<std::vector<SharedTranscriptSnapshot>> localTranscripts(qint64 limit) override;
    void publishHistory(const std::vector<SharedTranscriptSnapshot> &rows, bool hasMore) override;
    void setNextTranscriptsCursor(std::optional<QString> cursor) override;
    QCoro::Task<> refreshTranscriptHistory() override;
    QCoro::Task<> loadMoreTranscripts() override;
    QCoro::Task<> reportOfflineUsage() override;
    bool hasLoadedServerStats() const override { return serverStats; }
    bool restoreCachedStats() override;
    QCoro::Task<bool> requestStats(std::optional<QDateTime> since) override;
    QCoro::Task<> syncAndReportChange() override;
    QCoro::Task<bool> syncOnce(QString baseURL, QString token) override;
    void setOnRemoteChange(std::function<QCoro::Task<>(QDateTime)> handler) override { onRemoteChange = std::move(handler); }
    vesko::TranscriptManager *historyManager() override { return manager; }
    const vesko::TranscriptStatistics &statistics() const override { return stats; }
    QUuid historyRevision() const override { return revision; }
    bool isLoadingStats() const override { return loadingStats; }
    void setOnStatisticsChange(std::function<void()> handler) override { onStatisticsChange = std::move(handler); }
    void setOnStoreMovedAside(std::function<void(const QString &)> handler) override { onStoreMovedAside = std::move(handler); }
    /// Sets the published figures and tells the listener.
    void publishStatistics(vesko::TranscriptStatistics next)
    {
        stats = std::move(next);
        if (onStatisticsChange)
            onStatisticsChange();
    }
    void setHistoryRevision(QUuid next)
    {
        revision = next;
        if (onStatisticsChange)
            onStatisticsChange();
    }
    vesko::TranscriptStatistics stats;
    QUuid revision = QUuid::createUuid();
    bool loadingStats = false;
    std::function<void()> onStatisticsChange;
    std::function<void(const QString &)> onStoreMovedAside;
    /// A real history behind the notes workspace and the trash; none: the main window has neither.
    vesko::TranscriptManager *manager = nullptr;

    bool revisionWithheld = false;
    bool deviceOnly = false;
    bool localStore = true;
    bool syncEngine = true;
    std::vector<SharedTranscriptSnapshot> history;
    bool hasMore = false;
    std::optional<QString> nextCursor;
    /// The rows of the local store; none: reading it fails.
    std::optional<std::vector<SharedTranscriptSnapshot>> localRows = std::vector<SharedTranscriptSnapshot>{};
    bool serverStats = false;
    bool cachedStats = false;
    bool statsAnswer = true;
    /// The sync run's answer (another run in progress); none: the run fails.
    std::optional<bool> syncAnswer = false;
    std::optional<QDateTime> remoteChangeAt;
    std::function<QCoro::Task<>(QDateTime)> onRemoteChange;
    QStringList calls;
    std::function<void(const QString &call)> onCall;
    int historyPublications = 0;

private:
    void record(const QString &call);

    std::shared_ptr<CallLog> m_log;
    std::optional<QString> m_active;
    std::optional<QUuid> m_revision;
};


class FakeAudioCapture final : public AudioCaptureService {
public:
    explicit FakeAudioCapture(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void stop(std::optional<QString> sessionID) override;
    void setPreferredDevice(std::optional<QString> uid) override;
    std::atomic<int> stopCount{0};
    std::vector<std::optional<QString>> preferredDevices;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeCaptureJournal final : public CaptureJournalService {
public:
    explicit FakeCaptureJournal(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void finish(bool interrupted, bool discard) override;
    int interruptedCount = 0;
    int finishCount = 0;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeTextInserter final : public TextInsertionService {
public:
    explicit FakeTextInserter(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void cancelActivePaste() override;
    bool pasteActive = false;
    int clipboardRestores = 0;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeMusicController final : public flow::VolumeService {
public:
    explicit FakeMusicController(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void restoreNow() override;
    bool volumeLowered = false;
    int volumeRestores = 0;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeAnalyticsClient final : public AnalyticsService {
public:
    explicit FakeAnalyticsClient(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void track(const QString &event, const QVariantMap &properties) override;
    void flushAll() override;
    void updateSession(const QString &baseURL, std::optional<QString> token, std::optional<QString> accountID) override;
    void clearSession() override;
    QStringList events;
    QList<QVariantMap> eventProperties;
    int flushCount = 0;
    std::optional<QString> sessionToken;
    std::optional<QString> sessionAccount;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeHotkeyManager final : public hotkey::HotkeyService {
public:
    void setCancellationEnabled(bool enabled) override
    {
        std::lock_guard lock(m_mutex);
        cancellationEnabled = enabled;
    }
    void syncToggleActive(bool recording) override { toggleSyncs.push_back(recording); }
    std::optional<QString> secureInputApp() const override { return secureInput; }
    void changeRecordingMode(RecordingMode mode) override { modeChanges.push_back(mode); }
    hotkey::HotkeyManager *recorderTarget() override { return &manager; }
    bool cancellationEnabled = false;
    std::vector<RecordingMode> modeChanges;
    /// A real manager over a fake tap, for the settings' recorder.
    hotkey::HotkeyManager manager{std::make_unique<hotkey::FakeHotkeyTap>()};
    std::optional<QString> secureInput;
    std::vector<bool> toggleSyncs;

private:
    std::mutex m_mutex;
};

/// What the fake permission readings answer, shared with the test.
struct FakePermissionState {
    bool microphone = true;
    bool accessibility = true;
    bool notifications = true;
    int accessibilityRequests = 0;
    int reads = 0;
    int notificationRequests = 0;
    /// Runs while a notification request waits for its answer (a sign-out, say).
    std::function<void()> duringNotificationRequest;
    bool notificationRequestFails = false;
};

class FakePermissionProbe final : public PermissionProbe {
public:
    explicit FakePermissionProbe(std::shared_ptr<FakePermissionState> state) : m_state(std::move(state)) {}
    MicrophoneStatus microphoneStatus() override { return m_state->microphone ? MicrophoneStatus::Authorized : MicrophoneStatus::NotDetermined; }
    QCoro::Task<MicrophoneStatus> readMicrophone() override { co_return microphoneStatus(); }
    QCoro::Task<bool> readAccessibility() override
    {
        ++m_state->reads;
        co_return m_state->accessibility;
    }
    QCoro::Task<bool> readNotifications() override { co_return m_state->notifications; }
    QCoro::Task<bool> enableAccessibility() override
    {
        ++m_state->accessibilityRequests;
        m_state->accessibility = true;
        co_return true;
    }
    QCoro::Task<bool> requestNotifications() override
    {
        ++m_state->notificationRequests;
        if (m_state->duringNotificationRequest)
            m_state->duringNotificationRequest();
        if (m_state->notificationRequestFails)
            throw std::runtime_error("notification request failed");
        co_return m_state->notifications;
    }

private:
    std::shared_ptr<FakePermissionState> m_state;
};

class FakeRecordingStore final : public RecordingsService {
public:
    explicit FakeRecordingStore(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    int purgeExpiredRecordings(RetentionDays days) override;
    void setCurrentUserID(std::optional<QString> accountID) override;
    /// Empties `bytes` and counts the call.
    int removeAllRecordings() override;
    qint64 totalRecordingBytes() override { return bytes.load(); }
    /// What the saved audio measures.
    std::atomic<qint64> bytes{0};
    std::atomic<int> removals{0};
    /// Files the next purge reports as removed.
    std::atomic<int> filesToPurge{0};
    std::vector<RetentionDays> purges() const;
    std::vector<std::optional<QString>> currentUserIDs;

private:
    std::shared_ptr<CallLog> m_log;
    mutable std::mutex m_mutex;
    std::vector<RetentionDays> m_purges;
};

class FakeLocalRecognitionService final : public OnDeviceRecognitionService, public vesko::ScriptedInstalls {
public:
    ~FakeLocalRecognitionService() override
    {
        if (onDestroyed)
            onDestroyed();
    }
    /// Called as the fake goes.
    std::function<void()> onDestroyed;
    bool isInstalled(RecognitionEngineChoice engine) const override { return ScriptedInstalls::isInstalled(engine); }
    RecognitionEngineChoice storedPreference(std::optional<QString> accountID, TypedSettings &defaults) const override;
    void savePreference(RecognitionEngineChoice engine, std::optional<QString> accountID, TypedSettings &defaults) override;

    bool isBusy() const override { return ScriptedInstalls::isBusy(); }
    /// Each installation waits until finishInstall() or its cancellation; success installs it.
    QCoro::Task<> install(RecognitionEngineChoice engine, std::function<void(std::optional<double>, const QString &)> progress,
                          CancellationToken token) override
    {
        return ScriptedInstalls::install(engine, std::move(progress), std::move(token));
    }
    QCoro::Task<> removeModel(RecognitionEngineChoice engine) override
    {
        ScriptedInstalls::removeModel(engine);
        co_return;
    }
};

/// The update driver with a version, a download state and a check the test sets.
class FakeUpdater final : public Updater, public UpdateDriver {
    Q_OBJECT
public:
    using Updater::Updater;
    UpdateDriver *driver() override { return this; }
    std::optional<QString> availableVersion() const override { return version; }
    bool readyToInstall() const override { return ready; }
    bool waitsForRecording() const override { return waiting; }
    bool canCheckForUpdates() const override { return canCheck; }
    std::optional<QDateTime> lastCheck() const override { return checkedAt; }
    QString currentVersion() const override { return QStringLiteral("1.0.0"); }
    void checkForUpdates() override { ++checks; }
    void followRecordingActivity(bool active) override
    {
        activity.push_back(active);
        keepRecent(activity);
    }
    std::vector<bool> activity;
    void setVersion(std::optional<QString> v)
    {
        version = std::move(v);
        Q_EMIT changed();
    }
    std::optional<QString> version;
    bool ready = false;
    bool waiting = false;
    bool canCheck = true;
    std::optional<QDateTime> checkedAt;
    int checks = 0;
};

class FakeRecordingFlow final : public flow::RecordingFlow {
public:
    explicit FakeRecordingFlow(std::shared_ptr<CallLog> log = {})
        : m_log(std::move(log))
    {
    }
    void setupRecordingFlow() override;
    void startRecording() override;
    QCoro::Task<> processRecording() override;
    void finishCurrentDictation() override;
    void cancelRecording() override;
    void prepareLocalRecognition() override;
    void scheduleAutomaticRetry() override;
    void refreshPendingCloudRetryCount(std::optional<QString> ownerID) override;
    std::vector<flow::RetryDraft> pendingRetryDrafts(const QString &ownerID) override;
    QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic) override;
    QCoro::Task<> retryPendingRecordings() override;
    QCoro::Task<> deletePendingRecordings() override;
    void resetRecordingState() override;
    void clearMicrophoneIssueForDeviceChoice() override;
    std::shared_ptr<CaptureJournalService> runningJournal() override { return journal; }
    const flow::DictationStatus &status() const override { return m_status; }
    void followStatus(std::function<void(const flow::DictationStatus &previous)> changed) override
    {
        m_followStatus = std::move(changed);
    }
    void dismissError() override;
    void setErrorShownInOverlay(std::optional<QString> text) override;

    /// Publishes the status as `edit` leaves it, as the flow does on its changes.
    void publish(const std::function<void(flow::DictationStatus &)> &edit);
    void setRecording(bool on) { publish([&](auto &s) { s.recording = on; }); }
    void setTranscribing(bool on) { publish([&](auto &s) { s.transcribing = on; }); }
    void setDelivering(bool on) { publish([&](auto &s) { s.delivering = on; }); }
    void setPreparingMicrophone(bool on) { publish([&](auto &s) { s.preparingMicrophone = on; }); }
    void setAutomaticRetryRunning(bool on) { publish([&](auto &s) { s.automaticRetryRunning = on; }); }
    void setPendingRetries(int count, bool batch)
    {
        publish([&](auto &s) {
            s.pendingCloudRetryCount = count;
            s.retryBatchInProgress = batch;
        });
    }
    /// A new last text, its revision bumped.
    void setLastTranscript(std::optional<QString> text);
    /// The issue with its description as the error, as the flow presents one.
    void presentMicrophoneIssue(std::optional<flow::DictationStatus::MicrophoneIssue> issue);
    void setLastError(std::optional<QString> text) { publish([&](auto &s) { s.lastError = std::move(text); }); }
    void presentRefusedStart(const QString &title, const QString &message) override { refusedStarts << title + QStringLiteral(": ") + message; }
    /// Every presentRefusedStart(), as "title: message".
    QStringList refusedStarts;
    /// The journal of the dictation being recorded.
    std::shared_ptr<CaptureJournalService> journal;
    /// What pendingRetryDrafts answers; `draftsFail` makes it throw instead.
    std::vector<flow::RetryDraft> drafts;
    bool draftsFail = false;
    /// The request ids retryDraft was given ("oldest" for none), and the batch retries.
    QStringList retried;
    int batchRetries = 0;
    /// deletePendingRecordings() calls; each also empties `drafts`.
    int pendingDeletions = 0;
    int resetCount = 0;
    int deviceChoiceCount = 0;
    int cancelCount = 0;
    int setupCount = 0;
    int startCount = 0;
    int processCount = 0;
    int finishCount = 0;
    int prepareCount = 0;
    int retryScheduleCount = 0;
    /// Called by startRecording()/processRecording() so a test can flip the model's flags.
    std::function<void(bool recording)> onRecordingChanged;

private:
    std::shared_ptr<CallLog> m_log;
    flow::DictationStatus m_status;
    std::function<void(const flow::DictationStatus &)> m_followStatus;
};

class FakeAccountRefresh final : public AccountRefresh {
public:
    QCoro::Task<> refreshOnActivation() override;
    QCoro::Task<> syncAfterWake() override;
    QCoro::Task<> resyncAfterReconnect() override;
    int activationRefreshes = 0;
    int wakeSyncs = 0;
    int reconnectResyncs = 0;
};

class FakeAPIClient final : public AppServiceClient {
public:
    QCoro::Task<std::optional<QString>> fetchCommunityLink(const QString &baseURL) override;
    QCoro::Task<SessionUser> fetchCurrentUser(QString baseURL, QString token) override;
    QCoro::Task<std::optional<NotificationPreferences>> fetchNotificationPreferences(QString baseURL, QString token) override;
    QCoro::Task<std::optional<NotificationPreferences>> updateNotificationPreferences(QString baseURL, QString token, Json changes) override;
    QCoro::Task<ReferralSnapshot> fetchReferrals(QString baseURL, QString token) override;
    QCoro::Task<QStringList> listDevicePlatforms(QString baseURL, QString token) override;
    /// The platforms "/v1/devices" answers; none: the request fails. Each request is recorded
    /// as "<base> <token>".
    std::optional<QStringList> devicePlatforms;
    QStringList deviceRequests;
    /// What the preference requests answer; none: they fail (offline). Each update's body is kept.
    std::optional<NotificationPreferences> notificationPreferences;
    std::vector<Json> notificationUpdates;
    QCoro::Task<statistics::SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString baseURL, QString token,
                                                                                std::optional<QString> before) override;
    /// The speech-speed answer; none: the request fails. Each request is recorded as
    /// "<base> <token> <before or none>".
    std::optional<statistics::SpeechSpeedHistoryResponse> speechSpeed;
    QStringList speechSpeedRequests;
    /// The referral answer; none: the request fails. `onReferralRequest` runs while it is "in flight".
    std::optional<ReferralSnapshot> referrals;
    std::function<void()> onReferralRequest;
    QStringList referralRequests;
    /// The next answers, in order; an empty optional inside means "no link", a missing entry
    /// (the list ran out) means a failure.
    QList<std::optional<QString>> answers;
    int fetchCount = 0;
    /// The user "/v1/auth/me" answers; none: the request fails (offline).
    std::optional<SessionUser> currentUser;
    /// How long the account request takes, on `clock`.
    Duration currentUserDelay{0};
    Clock *clock = &systemClock();
    int currentUserRequests = 0;
};

class FakeNoteReprocessor final : public notes::NoteReprocessor {
public:
    QCoro::Task<> reprocess(SharedTranscriptSnapshot note, QString ownerID, std::function<bool()> isCurrent) override
    {
        requests.push_back({note.id, ownerID});
        lastIsCurrent = isCurrent;
        if (onReprocess)
            onReprocess();
        if (hold) {
            auto gate = std::make_shared<AsyncEvent>();
            pending = gate;
            co_await gate->wait();
        }
        if (failure)
            std::rethrow_exception(failure);
    }
    std::vector<std::pair<QString, QString>> requests;
    std::function<bool()> lastIsCurrent;
    std::function<void()> onReprocess;
    std::exception_ptr failure;
    /// When set, each reprocessing waits until release().
    bool hold = false;
    std::shared_ptr<AsyncEvent> pending;
    void release()
    {
        if (pending)
            pending->set();
    }
};



class FakeHostedAuthentication final : public account::HostedAuthentication {
    Q_OBJECT
public:
    using account::HostedAuthentication::HostedAuthentication;
    std::optional<HostedSession> currentSession() const override { return session; }
    void startAutoRefresh() override { ++autoRefreshStarts; }
    void installTokenRefreshHandler() override { ++handlerInstalls; }
    void beginEvents() override;
    void send(AuthEvent event, std::optional<HostedSession> s) { Q_EMIT authStateChanged(event, std::move(s)); }
    std::optional<HostedSession> session;
    /// Whether beginEvents() sends the initial-session event.
    bool sendsInitialSession = false;
    int autoRefreshStarts = 0;
    int handlerInstalls = 0;
    int beginCount = 0;
};

class FakeCrashReportUploader final : public CrashReportService {
public:
    bool shouldScheduleRun(const QDateTime &now) override
    {
        if (lastScheduledRun && lastScheduledRun->secsTo(now) < 600)
            return false;
        lastScheduledRun = now;
        return true;
    }
    QCoro::Task<> uploadPendingReports(const QString &baseURL, const QString &token) override
    {
        ++uploads;
        lastToken = token;
        co_return;
    }
    std::optional<QDateTime> lastScheduledRun;
    int uploads = 0;
    QString lastToken;
};


/// The application's view of the conversations model, scripted by the tests.
class FakeConversationsService final : public ConversationsService {
    Q_OBJECT
public:
    explicit FakeConversationsService(std::shared_ptr<CallLog> log = {}, QObject *parent = nullptr)
        : ConversationsService(parent)
        , m_log(std::move(log))
    {
    }
    bool isRecording() const override { return recording; }
    bool ownsAudio() const override { return owns; }
    bool isPreparingAssets() const override { return preparingAssets; }
    bool hasAssets() override { return assetsInPlace; }
    std::optional<QString> runID() const override { return run; }
    void stopRecording(const QString &message, std::function<void()> completion) override;
    void setPendingSummaryDestination(const QString &ownerID, const QString &conversationID) override;
    void setAccount(std::optional<QString> accountID) override;
    std::optional<QString> ownerID() const override { return owner; }
    bool hasRecord(const QString &conversationID) const override { return records.contains(conversationID); }
    void openConversation(const QString &conversationID) override {
        opened.append(conversationID);
        keepRecent(opened);
    }
    void startRecording(std::function<QCoro::Task<>()> preflight) override;
    bool isPrivateMode() const override { return privateMode; }

    std::optional<QString> owner;
    QStringList records;
    QStringList opened;
    bool privateMode = false;
    /// Each start: the preflight's failure message, or empty when it passed.
    QStringList startOutcomes;
    void requestSync() override { ++syncRequests; }
    int syncRequests = 0;

    void setRecording(bool value)
    {
        recording = value;
        Q_EMIT changed();
    }

    bool recording = false;
    bool owns = false;
    bool preparingAssets = false;
    bool assetsInPlace = true;
    std::optional<QString> run;
    /// When set, a stop completes only when the test calls finishStop().
    bool holdStop = false;
    QStringList stopMessages;
    std::vector<std::function<void()>> pendingStops;
    std::optional<std::pair<QString, QString>> pendingSummary;
    void finishStop();

private:
    std::shared_ptr<CallLog> m_log;
};

} // namespace vesko::app
