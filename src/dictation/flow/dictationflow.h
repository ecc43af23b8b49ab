#pragma once
// @brief The dictation flow: from the hotkey press to the pasted text, and the saved
// dictations that wait for a retry.
//
// One DictationFlow lives beside the application model, which owns it. setupRecordingFlow()
// wires the hotkey, capture and overlay callbacks into it (once per sign-in); from then on
// a press starts a dictation with a session ticket (startRecording), the release stops and
// processes it (processRecording), and the result is fitted to the text around the caret and
// pasted (delivery). Every asynchronous step re-checks its ticket and the account revision
// after each await and does nothing once either changed.
//
//   DictationFlow flow(services);   // services.inputs answers isAuthenticated
//   flow.setupRecordingFlow();
//   ... hotkey down / up ...
//   flow.stopRecording(/*cancel=*/true, /*accidental=*/false);
//
// Flags move as one dictation goes:  start → isPreparingMicrophone, isRecording;
// audio flows → isRecording; stop → isTranscribing; delivery → isTranscribing, isDelivering;
// release → all false. stopRecording returns every flag to idle in one step.
//
// A press while the dictation before is processed records at once: the one being processed
// goes on behind it (a few may wait), each is processed after the one before it and delivered
// in that order, to the field of its own press; isTranscribing holds while any of them is
// processed.
//
// @note Main thread only. Timers run on the injected clock.

#include "dictationstatus.h"
#include "flowservices.h"

#include "async.h"
#include "clockfwd.h"
#include "deliverytarget.h"
#include "insertionplatform.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <map>

namespace vesko {
class TypedSettings;
class TextInserter;
class TranscriptionCache;
namespace hotkey {
class HotkeyManager;
}
} // namespace vesko

namespace vesko::flow {

class MusicController;

/// A task the flow started and may cancel or wait for.
struct FlowTask {
    CancellationSource source;
    AsyncEvent done;
    void cancel() const { source.cancel(); }
};
using TaskHandle = std::shared_ptr<FlowTask>;

enum class MicrophonePermission { authorized, denied, restricted, notDetermined };

class DictationFlow : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPreparingMicrophone READ isPreparingMicrophone NOTIFY stateChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY stateChanged)
    Q_PROPERTY(bool isTranscribing READ isTranscribing NOTIFY stateChanged)
    Q_PROPERTY(bool isDelivering READ isDelivering NOTIFY stateChanged)
    Q_PROPERTY(bool captureUsingFallback READ captureUsingFallback NOTIFY stateChanged)
    Q_PROPERTY(QString lastError READ lastErrorText NOTIFY stateChanged)
    Q_PROPERTY(QString lastTranscript READ lastTranscriptText NOTIFY stateChanged)
    Q_PROPERTY(int pendingCloudRetryCount READ pendingCloudRetryCount NOTIFY stateChanged)
    Q_PROPERTY(bool retryBatchInProgress READ retryBatchInProgress NOTIFY stateChanged)

public:
    /// A notice for a start another area refused (its details on request, its action opening
    /// the main window), with the error sound; a dictation on screen keeps its capsule.
    void presentRefusedStart(const QString &title, const QString &message);
    /// What the capsule says to a press refused while the dictations before are processed.
    static QString stillProcessingText() { return QStringLiteral("Предыдущая диктовка ещё обрабатывается…"); }
    /// How many dictations may wait behind the one that records; a press beyond is refused.
    static constexpr int waitingLimit = 6;

    struct Services {
        Clock *clock = nullptr;
        TypedSettings *defaults = nullptr;
        /// The application's choices (sign-in, network, language, engine, output); the
        /// defaults of DictationInputs when not set.
        FlowInputs *inputs = nullptr;
        FlowAccount *account = nullptr;
        FlowCapture *capture = nullptr;
        JournalFactory *journals = nullptr;
        DraftStoreOpener openStore;
        /// Where a recording waits in memory while the recordings folder has no room for it
        /// (a store on the private runtime folder); none: such a recording fails as before.
        DraftStoreOpener openHeldStore;
        FlowPipeline *pipeline = nullptr;
        FlowOverlay *overlay = nullptr;
        FlowFeedback *feedback = nullptr;
        AttemptRecorder *attempts = nullptr;
        FlowAnalytics *analytics = nullptr;
        LocalEngines *engines = nullptr;
        CorrectionHandoff *corrections = nullptr;
        DeviceRegistrar *registrar = nullptr;
        ConversationState *conversations = nullptr;
        DeliveryCompanions *companions = nullptr;
        TextInserter *inserter = nullptr;
        WindowSystem *windows = nullptr;
        qint32 ownPid = 0;
        hotkey::HotkeyManager *hotkey = nullptr;
        MusicController *music = nullptr;
        TranscriptionCache *cache = nullptr;
        std::function<MicrophonePermission()> microphonePermission;
        /// Asks the system for microphone access; the answer arrives later (true: granted).
        std::function<void(std::function<void(bool)>)> requestMicrophoneAccess;
        /// Bytes of physical memory (the machine's, when not set).
        std::function<qint64()> physicalMemory;
        /// Whether the thermal state is worse than fair (serious or critical); never, when not set.
        std::function<bool()> machineIsHot;
        /// Whether an application identity is a web browser of the call detector's table: a
        /// delivery there records the page's site beside the application.
        std::function<bool(const QString &identity)> isBrowser;
        /// The site (a page's host) of a browser's focused window, answered later on the main
        /// thread while `context` lives.
        std::function<void(qint32 pid, QObject *context, std::function<void(std::optional<QString> host)>)> browserSite;
    };

    explicit DictationFlow(Services services, QObject *parent = nullptr);
    ~DictationFlow() override;

    /// The application's choices as they are now.
    DictationInputs inputs() const;

    /// The running dictation as one value; statusChanged() follows every change of it.
    const DictationStatus &status() const { return m_status; }
    /// The notice bar was closed: the flow's error and microphone issue go.
    void dismissError();

    // Published state.
    bool isPreparingMicrophone() const { return m_status.preparingMicrophone; }
    bool isRecording() const { return m_status.recording; }
    bool isTranscribing() const { return m_status.transcribing; }
    bool isDelivering() const { return m_status.delivering; }
    bool captureUsingFallback() const { return m_status.captureUsingFallback; }
    const std::optional<QString> &lastError() const { return m_status.lastError; }
    QString lastErrorText() const { return m_status.lastError.value_or(QString()); }
    /// Which error text the overlay already shows (the main window's notice leaves it out).
    const std::optional<QString> &errorShownInOverlay() const { return m_status.errorShownInOverlay; }
    void setErrorShownInOverlay(std::optional<QString> text);
    const std::optional<QString> &lastTranscript() const { return m_status.lastTranscript; }
    QString lastTranscriptText() const { return m_status.lastTranscript.value_or(QString()); }
    /// The text that replaced the delivered one in its field (the post-dictation panel, a voice
    /// edit): it becomes the last text, and the paste-again cache holds it with `richText`.
    void replaceLastTranscript(const QString &text, const std::optional<QByteArray> &richText, bool literal);
    int pendingCloudRetryCount() const { return m_status.pendingCloudRetryCount; }
    bool retryBatchInProgress() const { return m_status.retryBatchInProgress; }
    const std::optional<MicrophoneIssuePresenter> &lastMicrophoneIssue() const { return m_lastMicrophoneIssue; }
    std::optional<QDateTime> transcribingStartedAt() const { return m_status.transcribingStartedAt; }
    const DictationSession &session() const { return m_session; }
    /// The same session as the recording pipeline checks its tickets against.
    PipelineDictationSession &pipelineSession() { return m_session.native(); }
    std::int64_t recordingLimitSeconds() const { return m_recordingLimitSeconds; }

    // The running dictation: what it recorded at its start and what its target capture
    // added. The flow is its one owner; the post-dictation panel, the tips and the quit path
    // read it here (it stays readable after the session's release, until the next start).
    struct Recording {
        std::optional<QString> attemptID;
        bool attemptDeviceOnly = false;
        bool isVoiceEdit = false;
        /// The press asked to edit the selection: the target capture opens the edit when the
        /// field has one, and the dictation stays a plain one otherwise.
        bool editRequested = false;
        /// The engine preference and the context choice, as read at key-down.
        QString preference;
        bool contextAwareness = true;
        QString engine;
        QString language;
        std::optional<QString> output;
        std::optional<QString> style;
        std::optional<qint32> targetPID;
        QString targetBundleID;
        TextDeliveryTarget::Pointer target;
        std::optional<TextContext> context;
        QStringList hints;
        bool fieldWasPassword = false;
        std::optional<QByteArray> richText;
        bool usesWritingRules = false;
        QByteArray writingSnapshot;
        std::shared_ptr<CaptureJournal> journal;
        /// The tasks working for it: the field's capture, the pipeline.
        TaskHandle targetCapture;
        TaskHandle operation;
        /// How many texts the flow had begun to deliver when the field was captured (-1 while
        /// one was going out): one delivered since (a dictation before it) changed the field,
        /// which is read again before this one.
        int deliveriesAtCapture = 0;
    };
    /// The dictation that started last.
    const Recording &recording() const { return *m_rec; }
    /// The dictation whose result was delivered last (the post-dictation panel's), else the
    /// one that started last.
    const Recording &deliveredRecording() const { return m_delivered ? *m_delivered : *m_rec; }
    /// Dictations processed behind the one that records, oldest first.
    int waitingDictations() const { return int(m_session.background().size()); }

    // Set-up (once per sign-in) and the hotkey handlers.
    void setupRecordingFlow();
    /// The key-down of the hotkey; `editsSelection`: pressed with its extra modifier, the
    /// dictation edits the focused field's selection when it has one.
    void handleHotkeyDown(bool editsSelection = false);
    void handleHotkeyUp();
    void handleHotkeyInterrupted();
    bool canPasteLastDictation() const;
    void pasteLastDictation();

    // Capture reports.
    void handleCaptureFailure(QUuid sessionID);
    void handleCaptureReadiness(QUuid sessionID, bool ready);
    void handleInputFallback(QUuid sessionID);
    void handleAudioLevel(float level);

    // The local engine loaded ahead of the next dictation.
    void prepareLocalRecognition();
    /// The preference, the language or the installed engines changed: re-evaluates once
    /// things have settled for 150 ms.
    void localRecognitionInputsChanged();
    const std::optional<QString> &idlePreparationScope() const { return m_idleScope; }
    bool idlePreparationRunning() const { return m_idleTask != nullptr; }
    /// The dictation privacy setting changed.
    void handleDictationPrivacyChanged();

    bool hasMicrophonePermission() const { return m_hasMicrophonePermission; }

    /// Between dictations, Escape goes to `onEscape` while it is set (the post-dictation panel,
    /// open for a choice, closes on it without taking the keyboard from the field it
    /// delivered to); an empty one gives Escape back. During a dictation Escape cancels it.
    void setEscapeHandler(std::function<void()> onEscape);

    // One dictation.
    void startRecording(bool isVoiceEdit = false);
    void stopRecording(bool cancel, bool accidental);
    void finishCurrentDictation();
    QCoro::Task<> processRecording();
    bool isDictationCurrent(const Ticket &ticket) const;
    void releaseDictationSession(const Ticket &ticket, std::optional<QString> ownerID);
    void resetRecordingState();
    /// Another input device was chosen: clears the issue and its error text, unless another
    /// error replaced that text meanwhile.
    void clearMicrophoneIssueForDeviceChoice();
    /// The conversation recorder's check; the refusal text, or none.
    std::optional<QString> dictationBusyReason() const;
    /// Whether corrections found by the tracker may be published now.
    bool correctionsMayPublish() const;

    // Saved dictations.
    QCoro::Task<bool> retryDraft(std::optional<QString> requestID, bool automatic);
    void scheduleAutomaticRetry();
    /// The network path came back after it had gone: the waiting dictations go again now
    /// (after the usual floor), not at the end of a back-off their failures offline earned;
    /// a wait the service itself named still holds.
    void networkPathReturned();
    /// The recognition on this computer became free, or a model was installed: the dictations
    /// that waited for it go again now.
    void localRecognitionReturned();
    /// Moves the recordings held in memory into the owner's store once it has room; the
    /// number still held.
    int flushHeldRecordings();
    struct NextRetry {
        QString requestID;
        Duration delay;
    };
    static std::optional<NextRetry> nextAutomaticRetry(const std::vector<RetryDraft> &drafts,
                                                       const QHash<QString, QDateTime> &notBefore,
                                                       const QDateTime &now);
    static Duration automaticRetryBackoff(int failures);
    QCoro::Task<> retryPendingRecordings();
    /// Saved dictations whose record was damaged get one again from their recording, with
    /// the account's choices of now; the number rebuilt (told to the person).
    int rebuildUnreadableDrafts(const QString &ownerID);
    QCoro::Task<> deletePendingRecordings();
    std::vector<RetryDraft> pendingCloudRetryDrafts(const QString &ownerID);
    void refreshPendingCloudRetryCount(std::optional<QString> ownerID);
    bool automaticRetryRunning() const { return m_status.automaticRetryRunning; }
    bool automaticRetryWaiting() const { return m_automaticRetryTask != nullptr; }
    std::optional<QDateTime> automaticRetryScheduledAt() const { return m_automaticRetryScheduledAt; }
    const QHash<QString, int> &automaticRetryFailures() const { return m_automaticRetryFailures; }
    const QHash<QString, QDateTime> &automaticRetryNotBefore() const { return m_automaticRetryNotBefore; }

    // Start-up work and device registration.
    QCoro::Task<> runFlowStartupTasks();
    QCoro::Task<> recoverInterruptedCaptures();
    QCoro::Task<> registerDevice();
    QCoro::Task<> registerDevice(QString pushToken);

    /// The text rules of delivery, in one place for the paste-again path too.
    /// `styled`: a style, a translation or the writing rules made the text, so its final
    /// period stays.
    QString fitForDelivery(QString text, const std::optional<QString> &before, const std::optional<QString> &after,
                           bool appendAtEnd, bool richText, bool styled) const;
    bool keepFinalDictationPeriod() const;

    Services &services() { return m_s; }

Q_SIGNALS:
    void stateChanged();
    /// status() changed; `previous` is the value before.
    void statusChanged(const vesko::flow::DictationStatus &previous);
    void openMainRequested();
    /// "Выбрать микрофон" of a microphone issue: the main window should show the microphone picker.
    void microphonePickerRequested();
    /// The desktop's privacy settings for the microphone should open.
    void openMicrophoneSettingsRequested();

private:
    // Task plumbing.
    TaskHandle launch(std::function<QCoro::Task<>(CancellationToken)> body);
    QMetaObject::Connection m_privacySubscription;
    static QCoro::Task<> runLaunched(QPointer<DictationFlow> owner, TaskHandle handle,
                                     std::function<QCoro::Task<>(CancellationToken)> *raw);

    void setRecording(bool value);
    void setTranscribing(bool value);
    void setLastError(std::optional<QString> text);
    /// The one writer of the last text.
    void setLastTranscript(std::optional<QString> text);
    /// The one way to change status(): the value before the first change since the last
    /// announcement is kept, and statusChanged() follows on the next stateChanged(), which
    /// the flow emits itself on the next turn of the event loop when the writer did not.
    DictationStatus &editStatus();
    /// Announces status() when it differs from the value before its changes.
    void publishStatus();
    void setMicrophoneIssue(std::optional<MicrophoneIssuePresenter> issue);
    /// The route of the dictation that runs or ran last, as the status shows it.
    void showRouteOf(const Recording &rec);
    void updateHotkeyCancellation();
    void resetPressState();
    bool soundEnabled() const;
    float soundVolume() const;
    void play(SoundEffect effect, float scale = 1.0f);
    QString recordingModeName() const;
    bool toggleMode() const;

    void presentStartFailure(const QString &title, const QString &message);
    /// A notice whose details open on request and whose action opens the main window.
    void presentOpenMainNotice(const QString &title, const QString &message);
    void presentMicrophonePrompt(bool denied);
    void presentMicrophoneIssue(const MicrophoneIssuePresenter &issue);
    void presentProcessingFailure(const QString &message);
    void recordDictationAttempt(const Ticket &ticket, const QString &phase, std::optional<QString> code);
    /// The record of a current dictation: the one that records or the one behind it.
    std::shared_ptr<Recording> recordingOf(const Ticket &ticket) const;

    void preloadLocalEngine(const Ticket &ticket);
    /// The installed local engine the recording would be recognised with, or none.
    std::optional<QString> installedLocalEngine(const Recording &rec) const;
    QCoro::Task<> retainLocalEngine(Ticket ticket, QString engine, CancellationToken cancel);
    void releaseLocalSession(const Ticket &ticket);

    QCoro::Task<> captureStart(Ticket ticket, std::shared_ptr<Recording> rec, QString bundleID, bool isVoiceEdit,
                               CancellationToken cancel);
    void captureStartFailed(const Ticket &ticket, const std::exception_ptr &error);
    QCoro::Task<> captureRecordingTarget(Ticket ticket, std::shared_ptr<Recording> rec, QString bundleID,
                                         bool isVoiceEdit, CancellationToken cancel);
    void recordingDidStart(const Ticket &ticket);
    QCoro::Task<> runRecordingLimit(std::int64_t seconds, Ticket ticket, CancellationToken cancel);
    QCoro::Task<> keyUpTask(Ticket ticket, CancellationToken cancel);
    QCoro::Task<> interruptedTask(Ticket ticket, CancellationToken cancel);
    QCoro::Task<> captureFailureTask(QUuid sessionID, CancellationToken cancel);
    QCoro::Task<> keepCancelledRecording(std::shared_ptr<CaptureJournal> journal);
    QCoro::Task<> settleDeliveredDrafts(QString owner, QUuid revision);

    /// How a dictation ends: every end runs endDictation() with the differences as arguments.
    struct Ending {
        enum class Journal { forget, discard, keepForRetry, sealForRecovery };
        Journal journal = Journal::forget;
        /// The capture is stopped (a release comes after the capture was detached).
        bool stopCapture = true;
        /// The pipeline is cancelled (a release comes after it ended).
        bool cancelOperation = true;
        /// Other audio comes back: always on a stop, on a reset while recording; a release
        /// comes after the processing step restored it already.
        bool restoreVolume = true;
        bool endsVoiceEditing = true;
        bool cancelsPaste = true;
        bool dismissesMoment = false;
        bool resetsCorrections = false;
        bool clearsCache = false;
        /// The saved-dictation count and the automatic retry follow (the owner's).
        std::optional<std::optional<QString>> refreshRetries;
    };
    void endDictation(const std::optional<Ticket> &ticket, const Ending &how);
    /// stopRecording without letting go of the hotkey's press: the press that made a retry give
    /// way is the one of the dictation it starts, and its release must end that dictation.
    void stopKeepingPress(bool cancel, bool accidental);

    /// A stop that has begun: the dictation's ticket, and its capture tail, which a new press
    /// cuts short and whose end that press's capture waits for.
    struct Stop {
        Ticket ticket;
        std::shared_ptr<CancellationSource> tail;
        std::shared_ptr<AsyncEvent> detached;
    };
    /// The stop's first half, at once: the flags move to processing. `keepPress`: the press
    /// the hotkey holds now is the next dictation's.
    std::optional<Stop> beginProcessing(bool keepPress);
    /// The rest: the capture's tail, its detach and the processing.
    QCoro::Task<> finishProcessing(Stop stop, std::shared_ptr<Recording> rec);
    QCoro::Task<> processCaptured(Ticket ticket, std::shared_ptr<Recording> rec, std::optional<CaptureSignal> signal);
    /// The dictation being processed goes on behind a new press (its tail cut short).
    void sendToBackground();
    /// Waits until every dictation before `ticket` was released; false once it is no longer
    /// current.
    QCoro::Task<bool> waitForEarlierDictations(Ticket ticket);
    /// Ends a dictation that went on behind a newer press.
    void releaseBackground(const Ticket &ticket, std::optional<QString> ownerID);
    /// Cancels the dictations behind the one in front; their drafts stay saved, and the
    /// journals of those not saved yet are sealed for recovery (true: some were).
    bool cancelBackground();
    /// Seals a journal as interrupted on a worker; the next recovery waits for it.
    void sealForRecovery(std::shared_ptr<CaptureJournal> journal);
    /// Removes a journal's files on a worker: it first waits for a checkpoint's fsync under
    /// way, which a busy disk can make last a second.
    void discardJournal(std::shared_ptr<CaptureJournal> journal);
    /// isTranscribing and isDelivering from every dictation being processed.
    void refreshProcessingFlags();
    void announceQueueChange();
    bool isForeground(const Ticket &ticket) const { return m_session.current() == ticket; }
    void processingFailed(const Ticket &ticket, const std::exception_ptr &error, bool isShort);
    /// `released` is called once the session is released (and its panel shown), before the
    /// history refresh that follows.
    QCoro::Task<> deliverDictationResult(Ticket ticket, std::shared_ptr<Recording> rec, QString ownerID, RetryDraft draft,
                                         std::optional<ProcessedDictation> result,
                                         std::function<void()> released = {});
    /// The host of the page the text went to in a browser, added to the insertion record.
    QCoro::Task<> recordInsertionSite(qint32 pid, QString ownerID, QString noteID);
    void handOffCorrections(bool confirmed, bool uncertain, const TextDeliveryTarget::Pointer &target,
                            const QString &ownerID, const RetryDraft &draft);
    QCoro::Task<> pasteCachedDictation(qint32 pid, QUuid revision, QString text, std::optional<QByteArray> richText,
                                       bool literal);
    void showPasswordNotice();
    /// Paste again into a browser that shows no page: why, and the one fix.
    void showBrowserTreeNotice(const QString &entry, const QString &name);
    void showCopiedNotice();

    QCoro::Task<> runAutomaticRetry(QString requestID, Duration delay, QUuid generation, QString userID,
                                    std::shared_ptr<DraftStore> store, CancellationToken cancel);
    void finishAutomaticRetryTask(const QUuid &generation);
    void stopAutomaticRetry();
    void recordRetrySucceeded(const RetryDraft &draft);

    Services m_s;
    /// The flow's published state; changed through editStatus() only.
    DictationStatus m_status;
    std::optional<DictationStatus> m_unannounced;
    // The microphone issues' presenter acts on the flow through it.
    struct MicrophoneIssueBridge;
    std::shared_ptr<MicrophoneIssueBridge> m_issueBridge;
    DictationSession m_session;
    std::shared_ptr<Recording> m_rec = std::make_shared<Recording>();
    std::shared_ptr<Recording> m_delivered;
    int m_deliveries = 0;
    /// The records of the dictations behind the one in front, by ticket id.
    QHash<QUuid, std::shared_ptr<Recording>> m_background;
    /// The background dictations that are delivering their text, by ticket id.
    QSet<QUuid> m_backgroundDelivering;
    /// Set (and replaced) whenever a dictation leaves the line or stops recording.
    std::shared_ptr<AsyncEvent> m_queueChanged = std::make_shared<AsyncEvent>();
    /// The capture tail of the dictation being stopped: a new press cuts it short and waits
    /// until its capture is detached.
    std::shared_ptr<CancellationSource> m_tailCut;
    std::shared_ptr<AsyncEvent> m_tailDetached;
    /// The key went up for this dictation; its stop has not run yet.
    std::optional<Ticket> m_stopRequested;

    std::function<void()> m_escapeHandler;
    /// The issue behind status().microphoneIssue, which its presenter acts on.
    std::optional<MicrophoneIssuePresenter> m_lastMicrophoneIssue;
    std::int64_t m_recordingLimitSeconds = 60;

    TaskHandle m_captureStartTask;
    TaskHandle m_localPreparationTask;
    TaskHandle m_recordingLimitTask;
    // Journals being sealed after a reset: recovery must not read them half written.
    QList<QFuture<void>> m_pendingSeals;
    // Workers that reach the journal factory by pointer: the flow waits for them when it goes,
    // so none of them outlives the factory it was handed.
    QList<QFuture<void>> m_journalWork;
    void trackJournalWork(QFuture<void> work);

    TaskHandle m_automaticRetryTask;
    std::optional<QDateTime> m_automaticRetryScheduledAt;
    QUuid m_automaticRetryGeneration = QUuid::createUuid();
    QHash<QString, int> m_automaticRetryFailures;
    QHash<QString, QDateTime> m_automaticRetryNotBefore;
    QHash<QString, QDateTime> m_automaticRetryAnnouncedUntil; // the service's own named waits
    QSet<QString> m_automaticRetryForLocal; // marked after a passing failure of the local recognition
    std::shared_ptr<FlowTask> m_heldFlushTask; // tries the held recordings again while any wait
    void watchHeldRecordings();
    QCoro::Task<> runHeldRecordingsWatch(CancellationToken cancel);
    void presentHeldInMemory(bool stillHeld);
    bool m_lastRetryRequeued = false;
    /// The last retry failed for a reason every next draft would meet too (the network, the
    /// service as a whole): a batch stops there; any other failure is that draft's own.
    bool m_lastRetryFailureStopsBatch = false;
    /// The wait the service named when it refused the last automatic retry.
    std::optional<Duration> m_lastRetryAnnouncedWait;
    std::optional<QString> m_idleScope;
    QUuid m_idleRevision = QUuid::createUuid();
    TaskHandle m_idleTask;
    ClockTimer *m_preparationDebounce = nullptr;
    bool m_hasMicrophonePermission = false;
    /// Set by the voice-edit press for the start it makes.
    bool m_pressEditsSelection = false;
    QCoro::Task<> runIdlePreparation(QUuid revision, QString engine);
    CancellationSource m_batchCancel;
};

/// Fits a dictated text to the text before the insertion point: a capital first letter is
/// lowered when the dictation continues a sentence (not after ".", "!" or "?"), unless the
/// first word is a keep-case word (any case), an acronym or a mixed-case name; a space
/// separates it from touching text and one space follows it. Characters are grapheme clusters.
///
///   adjustCaseForPrecedingText(u"Как дела"_s, u"Привет,"_s, {})   // " как дела "
QString adjustCaseForPrecedingText(const QString &text, const std::optional<QString> &before,
                                   const QStringList &keepCase);

// The output stage's joining rules that delivery applies.
namespace text {
QString capitalizingFirstLetter(const QString &text);
bool punctuationBoundary(const std::optional<QString> &before);
bool startsSentence(const std::optional<QString> &after, const std::optional<QString> &before);
QString addingFinalPeriod(const QString &text);
QString removingFinalPeriod(const QString &text, bool keep);
} // namespace text

} // namespace vesko::flow
