#pragma once
// @brief The keyboard-driven dictation flow inside the bridge document: the flow state, the
// commands the keyboard queues for the application, the keyboard's start handshake, the
// receipt of an insertion and the local model preparation a command may carry.
//
// The keyboard application produces these; the application carries them through its own
// writes unchanged. Keys are the field names (KeyStyle::plain). Enumerations are their raw
// texts, matched exactly; an unknown text fails the record and the document holding it.
// Only the flow state and the command substitute defaults, where noted.

#include "recordcoding.h"
#include "transcriptsnapshot.h"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko {

enum class SharedFlowCaptureState { paused, active };

/// State of the keyboard-driven flow.
struct SharedFlowState {
    bool isActive = false;
    SharedFlowCaptureState captureState = SharedFlowCaptureState::paused; ///< default when absent
    bool openedFromKeyboard = false;
    bool shouldAutoResumeListening = false;
    std::optional<QString> startedAt;
    std::optional<QString> captureStartedAt;
    std::optional<QString> captureOutputLanguage;
    std::optional<QString> captureLanguage;
    std::optional<QString> lastHeartbeatAt;
    std::optional<QString> lastInteractionAt;
    std::optional<QString> inputDeviceName;
    std::optional<QString> lastErrorText;
    std::optional<QString> recoveryRequestID;
    std::optional<QString> dictationSessionID;
    std::optional<QString> dictationCaptureID;
    bool dictationCapturePaused = false; ///< default false when absent
    std::optional<double> dictationDuration;
    bool dictationInterrupted = false; ///< default false when absent

    /// Every flag false, capture paused, nothing else set.
    static const SharedFlowState &idle();
    VESKO_CODED_RECORD(SharedFlowState)
};

/// One preparation of an on-device model. Dates are coded as seconds since 2001.
struct LocalModelPreparation {
    enum class State { preparing, ready, paused, failed, cancelled };
    QString engine;
    QString modelID;
    QDateTime startedAt;
    State state = State::preparing;
    std::optional<QDateTime> finishedAt;
    qint64 resumeCount = 0;
    VESKO_CODED_RECORD(LocalModelPreparation)
};

enum class SharedFlowCommandType { transcribeRecentWindow, transcribeRetryDraft, stylizeText };
enum class SharedFlowCommandStatus { pending, processing, done, error, cancelled };

/// A command the keyboard queued for the application; identified by `id`.
struct SharedFlowCommand {
    QString id;
    SharedFlowCommandType type = SharedFlowCommandType::transcribeRecentWindow;
    QString requestedAt;
    qint64 seconds = 0;
    std::optional<qint64> durationMs;
    QString language = QStringLiteral("ru"); ///< default "ru" when absent
    SharedFlowCommandStatus status = SharedFlowCommandStatus::pending;
    std::optional<QString> resultText;
    std::optional<SharedTranscriptSnapshot> transcript;
    std::optional<QString> errorText;
    std::optional<QString> sourceText;
    std::optional<QString> styleIdentifier;
    std::optional<QString> stylizationAppliedAt;
    std::optional<QString> outputLanguage;
    bool isPreviewRetry = false; ///< default false when absent
    std::optional<QString> dictationCaptureID;
    std::optional<QString> dictationGeneration;
    std::optional<QString> retrySourceID;
    std::optional<QString> retryAppWakeRequestedAt;
    std::optional<QString> retryAttemptStartedAt;
    std::optional<LocalModelPreparation> modelPreparation;
    std::optional<bool> resumesModelPreparation; ///< no default
    VESKO_CODED_RECORD(SharedFlowCommand)
};

/// The keyboard's request to start the flow. Times are plain numbers set by the producer.
struct KeyboardStartAttempt {
    enum class Phase { opening, received, ready, failed };
    enum class Failure { openRejected, openTimedOut, startTimedOut, storage, cancelled };
    QString id;
    QString generation;
    double requestedAt = 0;
    std::optional<double> handedOffAt;
    std::optional<double> receivedAt;
    Phase phase = Phase::opening;
    std::optional<Failure> failure;
    VESKO_CODED_RECORD(KeyboardStartAttempt)
};

/// Receipt of an insertion done by the keyboard.
struct KeyboardInsertionReceipt {
    QString commandID;
    std::optional<QString> accountGeneration;
    bool contextConfirmed = false;
    VESKO_CODED_RECORD(KeyboardInsertionReceipt)
};

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::SharedFlowCaptureState> {
    static constexpr std::array<std::u16string_view, 2> names = {u"paused", u"active"};
};
template<>
struct vesko::coding::EnumNames<vesko::LocalModelPreparation::State> {
    static constexpr std::array<std::u16string_view, 5> names = {u"preparing", u"ready", u"paused", u"failed",
                                                                 u"cancelled"};
};
template<>
struct vesko::coding::EnumNames<vesko::SharedFlowCommandType> {
    static constexpr std::array<std::u16string_view, 3> names = {u"transcribeRecentWindow", u"transcribeRetryDraft",
                                                                 u"stylizeText"};
};
template<>
struct vesko::coding::EnumNames<vesko::SharedFlowCommandStatus> {
    static constexpr std::array<std::u16string_view, 5> names = {u"pending", u"processing", u"done", u"error",
                                                                 u"cancelled"};
};
template<>
struct vesko::coding::EnumNames<vesko::KeyboardStartAttempt::Phase> {
    static constexpr std::array<std::u16string_view, 4> names = {u"opening", u"received", u"ready", u"failed"};
};
template<>
struct vesko::coding::EnumNames<vesko::KeyboardStartAttempt::Failure> {
    static constexpr std::array<std::u16string_view, 5> names = {u"openRejected", u"openTimedOut", u"startTimedOut",
                                                                 u"storage", u"cancelled"};
};
