#pragma once
// @brief What the dictation flow needs of its neighbours, as narrow interfaces.
//
// The flow (dictationflow.h) owns the dictation's session, flags and tasks; everything it
// drives lives elsewhere and is reached through the classes below: the account, the audio
// capture, the saved-dictation store and the recording pipeline, the overlay, sounds, the
// attempt outbox, local recognition, the correction tracker and device registration.
// fakeflowservices.h has scriptable fakes of all of them; the application hands in the real
// services (adapters over the audio capture and the stores are in this library).
//
// Everything here is main-thread only unless it says otherwise.

#include "audiotapconverter.h"
#include "capturejournal.h"
#include "cloudresulterror.h"
#include "dictationsession.h"
#include "microphoneissue.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariantMap>

#include <QCoroTask>

#include "cancellation.h"
#include "cancelledfailure.h"

#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace vesko {
class TextDeliveryTarget;
}

namespace vesko::flow {

/// One dictation (or one retry) as a session: its id is also the capture session id.
using Ticket = PipelineDictationSession::Ticket;
using Phase = PipelineDictationSession::Phase;
QString phaseName(std::optional<Phase> phase);

/// The single current dictation session. The recording pipeline checks its tickets against
/// the very same session (native()), so a dictation the flow dropped stops there too.
class DictationSession {
public:
    /// A new ticket for the revision, or none while another session is current.
    std::optional<Ticket> begin(const QUuid &accountRevision, Phase phase) { return m_native.begin(accountRevision, phase); }
    bool isCurrent(const Ticket &ticket) const { return m_native.isCurrent(ticket); }
    const std::optional<Ticket> &current() const { return m_native.current; }
    std::optional<Phase> phase() const { return m_native.phase; }
    void setPhase(std::optional<Phase> phase) { m_native.phase = phase; }
    void clear() { m_native.close(); }
    /// The current dictation, being processed, goes on behind a new press.
    void sendToBackground() { m_native.sendToBackground(); }
    bool isBackground(const Ticket &ticket) const { return m_native.isBackground(ticket); }
    bool releaseBackground(const Ticket &ticket) { return m_native.releaseBackground(ticket); }
    /// Oldest first.
    const std::vector<Ticket> &background() const { return m_native.background; }
    PipelineDictationSession &native() { return m_native; }

private:
    PipelineDictationSession m_native;
};

/// The signed-in account as the flow sees it.
class FlowAccount {
public:
    virtual ~FlowAccount() = default;
    virtual std::optional<QString> currentUserID() const = 0;
    /// The history's revision while its account is the signed-in one and the session holds a token.
    virtual std::optional<QUuid> currentAccountRevision() const = 0;
    virtual std::optional<QString> memoryToken() const = 0;
    bool isCurrentAccountRevision(const QUuid &revision) const
    {
        const auto current = currentAccountRevision();
        return current && *current == revision;
    }
};

/// The shared microphone capture. Its readiness, failure and fallback reports reach the flow
/// through DictationFlow::handleCaptureReadiness and friends.
class FlowCapture {
public:
    virtual ~FlowCapture() = default;
    /// Returns once audio flows into the journal; throws AudioCaptureError, CancelledError
    /// or another error.
    virtual QCoro::Task<> start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID,
                                CancellationToken cancel) = 0;
    virtual void stop(std::optional<QUuid> sessionID) = 0;
    /// Ends the session's capture; none when the id is not the capture's lease.
    virtual QCoro::Task<std::optional<CaptureSignal>> stopAndDetach(QUuid sessionID) = 0;
    virtual void setPreferredDevice(std::optional<QString> uid) { (void)uid; }
};

/// Creates and recovers capture journals (the real ones write files).
class JournalFactory {
public:
    virtual ~JournalFactory() = default;
    virtual std::shared_ptr<CaptureJournal> begin(const CaptureJournal::Manifest &manifest) = 0;
    /// Turns journals left by an interrupted run into drafts; the number recovered. Any thread.
    virtual int recoverAtLaunch(const QString &ownerID) = 0;
    /// How many journals the last recovery found damaged beyond recovery (set aside).
    virtual int unrecoveredJournals() const { return 0; }
    /// Removes the journals left for an owner. Any thread; throws on a file failure.
    virtual void discardJournals(const QString &ownerID) = 0;
};

/// One saved dictation: the JSON record beside its WAV.
struct RetryDraft {
    QString requestID;
    QString ownerID;
    QString language;
    std::optional<QString> outputLanguage;
    QStringList contextBias;
    QDateTime createdAt;
    qint64 durationMs = 0;
    std::optional<QString> recognitionEngine;
    std::optional<QString> recognitionPolicy;
    std::optional<bool> deviceOnly;
    std::optional<QString> outputStyle;
    std::optional<QString> outputStyleRequestID;
    std::optional<bool> macOutputStyleConfigured;
    std::optional<QByteArray> macWritingSnapshot;
    std::optional<bool> macAutomaticRetryPending;
    /// The record exactly as the store holds it, handed on to the pipeline unchanged.
    QByteArray stored;

    /// The stored flag, or the engine/policy rule when the draft has none.
    bool isDeviceOnly() const;
};

/// True only for a non-empty on-device engine with a policy other than "automatic".
bool isDeviceOnlyRecognitionChoice(const std::optional<QString> &engine, const std::optional<QString> &policy);

/// The per-owner store of saved dictations. Read-modify-writes hold draftStoreLock().
class DraftStore {
public:
    virtual ~DraftStore() = default;
    virtual QString ownerID() const = 0;
    /// Oldest createdAt first; undecodable records skipped; throws when the folder is unreadable.
    virtual std::vector<RetryDraft> drafts() = 0;
    virtual bool isResolved(const QString &requestID) = 0;
    /// The file of a request ("wav", "json"); throws InvalidIdentifierError for a non-UUID id.
    virtual QString fileURL(const QString &requestID, const QString &extension) = 0;
    virtual void writeDraft(const RetryDraft &draft) = 0;
    /// Fixes the output style once; throws when a different one is already fixed.
    virtual void configureOutputStyle(const QString &requestID, const std::optional<QString> &style) = 0;
    virtual void setWritingSnapshot(const QString &requestID, const QByteArray &snapshot) = 0;
    virtual void setAutomaticRetryPending(const QString &requestID, bool pending) = 0;
    /// Writes the resolved marker and removes the request's files.
    virtual void resolve(const QString &requestID) = 0;
    /// Saved dictations whose record cannot be read while their recording is there.
    virtual std::vector<QString> unreadableRecords() { return {}; }
    /// Puts the unreadable record aside and writes `draft` for the recording that is there.
    virtual void replaceUnreadableRecord(const RetryDraft &draft) { (void)draft; }
};

/// The process-wide lock of every draft read-modify-write.
std::mutex &draftStoreLock();

using DraftStoreOpener = std::function<std::shared_ptr<DraftStore>(const QString &ownerID)>;

/// The pipeline's result: the final text and the stored transcript's id.
struct ProcessedDictation {
    QString text;
    QString noteID;
};

/// The recording pipeline: recognition, corrections, style, translation, saving the note and
/// resolving the draft. Throws the failing stage's error (CancelledError on cancellation).
class FlowPipeline {
public:
    virtual ~FlowPipeline() = default;
    virtual QCoro::Task<std::optional<ProcessedDictation>> process(RetryDraft draft, std::shared_ptr<DraftStore> store,
                                                                  Ticket ticket, CancellationToken cancel) = 0;
    /// Resolves a draft whose note an earlier run saved before it ended; true when it was.
    virtual QCoro::Task<bool> settleDelivered(RetryDraft draft, std::shared_ptr<DraftStore> store) = 0;
};

/// An error with a user-facing message (file errors of the draft steps, pipeline stages).
class FlowError : public std::exception {
public:
    explicit FlowError(QString message, QString code = {}) : m_message(std::move(message)), m_code(std::move(code)) {}
    const QString &message() const { return m_message; }
    const QString &code() const { return m_code; }
    const char *what() const noexcept override { return "flow error"; }
    static FlowError fileReadUnknown();
    static FlowError fileWriteFileExists();

private:
    QString m_message;
    QString m_code;
};

/// An overlay notification as the flow builds it.
struct OverlayNotice {
    QUuid id;
    QString kind; // "microphoneIssue", "information"
    QString title;
    QString text;
    QString actionTitle;
    double duration = 9;
    QDateTime createdAt;
    std::function<void()> onAction;
    std::function<void()> onDismiss;
};

/// The dictation overlay.
class FlowOverlay {
public:
    virtual ~FlowOverlay() = default;
    virtual void hide() = 0;
    virtual void hideIfProcessing() = 0;
    virtual void beginMicrophonePreparation() = 0;
    virtual void showPreparing(const QString &hint) = 0;
    virtual void showRecording() = 0;
    virtual void showProcessing() = 0;
    /// Replaces what the overlay shows with the notice and hides it after its duration.
    virtual void showNotice(const OverlayNotice &notice) = 0;
    virtual void setInputHint(std::optional<QString> hint) = 0;
    virtual void setRecordingDeadline(std::optional<QDateTime> deadline) = 0;
    virtual void setPositionBottom() = 0;
    virtual void updateAudioLevel(float level) = 0;
    /// The notice currently shown is a dictionary suggestion.
    virtual bool showsDictionarySuggestion() const { return false; }
    virtual void clearProcessingHint() {}
    /// Says at once, on the capsule, that the dictation before is still being processed.
    virtual void showStillProcessing(const QString &text) { (void)text; }
};

enum class SoundEffect { recordingStart, recordingEnd, transcriptInsert, undo, error };

/// Interface sounds and haptics.
class FlowFeedback {
public:
    virtual ~FlowFeedback() = default;
    virtual void play(SoundEffect effect, float volume) = 0;
    virtual void haptic() {}
};

/// One dictation-attempt event, for the durable outbox.
struct AttemptEvent {
    QString ownerID; // lower case
    QString clientID;
    QString attemptID;
    QString phase; // "started", "succeeded", "failed", "cancelled"
    QDateTime at;
    QString source; // "macos"
    std::optional<QString> code;
};

/// The UUID-shaped identifier derived from the SHA-256 of a text.
QString stableIdentifier(const QString &text);

class AttemptRecorder {
public:
    virtual ~AttemptRecorder() = default;
    virtual void record(const AttemptEvent &event) = 0;
};

class FlowAnalytics {
public:
    virtual ~FlowAnalytics() = default;
    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void checkHealth() {}
};

/// The local recognition service's engine retention.
class LocalEngines {
public:
    virtual ~LocalEngines() = default;
    virtual bool isInstalled(const QString &engine) const = 0;
    virtual QCoro::Task<> retainSession(QString sessionID, QString engine) = 0;
    /// Clears the retained session when it is this one and schedules the idle unload.
    virtual void releaseSession(const QString &sessionID) = 0;
    /// Loads an engine ahead of any dictation; failures are the caller's to ignore.
    virtual QCoro::Task<> prepare(QString engine)
    {
        (void)engine;
        co_return;
    }
    /// The engine loaded now, and whether the service is busy (a conversation, a load).
    virtual std::optional<QString> loadedEngine() const { return std::nullopt; }
    virtual bool busy() const { return false; }
};

/// The correction tracker of the dictionary learning.
class CorrectionHandoff {
public:
    virtual ~CorrectionHandoff() = default;
    virtual void track(std::shared_ptr<TextDeliveryTarget> target, const QString &ownerID, bool deviceOnly) = 0;
    virtual void reset() = 0;
    virtual void checkNow() {}
};

/// Device registration with the service.
class DeviceRegistrar {
public:
    virtual ~DeviceRegistrar() = default;
    virtual QString baseURL() const = 0;
    virtual QUuid deviceID(const std::optional<QString> &accountID) = 0;
    virtual QCoro::Task<> registerDevice(QString baseURL, QString token, QUuid deviceID,
                                         std::optional<QString> pushToken) = 0;
};

/// The conversation recorder, which dictation gives way to.
class ConversationState {
public:
    virtual ~ConversationState() = default;
    virtual bool isRecording() const = 0;
    virtual bool isPreparing() const = 0;
    /// Still holds a stopped recording's audio for processing.
    virtual bool ownsAudio() const { return false; }
};

/// Where a finished dictation goes besides the field: voice editing, the post-dictation panel,
/// the history refresh.
class DeliveryCompanions {
public:
    virtual ~DeliveryCompanions() = default;
    /// Hands a voice edit's dictated instruction to the open edit; false when no edit is open
    /// any more, and the text has to reach the user another way.
    virtual bool receiveVoiceInstruction(const QString &text)
    {
        (void)text;
        return false;
    }
    virtual void dismissVoiceEditing() {}
    /// The note a voice edit's instruction became goes for good: an instruction is no note.
    virtual QCoro::Task<> forgetInstruction(QString noteID)
    {
        (void)noteID;
        co_return;
    }
    /// A voice-edit press's field was captured: opens the edit of its selection; false when
    /// the field has none (nothing is selected, or the selection cannot be edited).
    virtual bool openVoiceEdit(const std::shared_ptr<TextDeliveryTarget> &target)
    {
        (void)target;
        return false;
    }
    virtual void dismissMoment() {}
    /// `target`: the captured field the text went to (or was meant for), absent without one.
    virtual void presentMoment(const ProcessedDictation &result, const QString &unfitted,
                               const std::shared_ptr<TextDeliveryTarget> &target, bool confirmed, bool offered,
                               std::optional<QString> failureReason)
    {
        (void)result, (void)unfitted, (void)target, (void)confirmed, (void)offered, (void)failureReason;
    }
    virtual QCoro::Task<> refreshHistoryAfterDictation() { co_return; }
    virtual QStringList customWords() const { return {}; }
    virtual QStringList correctionReplacements() const { return {}; }
    virtual void requestOpenMain() {}
    virtual void learnFromCorrections() {}
    /// A dictation starts over the dictionary suggestion on screen: the pending plan is offered
    /// again once the dictation is over.
    virtual void deferLearningNotice() {}
    /// Cancels the running model download or installation and waits for its end, whatever
    /// its outcome.
    virtual QCoro::Task<> interruptModelTransfer() { co_return; }
};

// Error classification of the outcome steps.
bool isUrlError(const std::exception_ptr &error);
bool isConnectivityError(const std::exception_ptr &error);
/// A failure of the recognition on this computer that ends by itself: the service busy, the
/// model not ready or not there yet.
bool isPassingLocalFailure(const std::exception_ptr &error);
std::optional<MicrophoneIssuePresenter> microphoneIssue(const std::exception_ptr &error);
/// The error's user text; the other platform's phone name becomes "компьютер".
QString userMessage(const std::exception_ptr &error);

} // namespace vesko::flow
