#pragma once
// @brief The running dictation as one value: what the flow publishes, and what it reads of the
// application's choices.
//
// The flow is the one writer of DictationStatus; the model, the tray, the post-dictation panel
// and the notice bar read it (RecordingFlow::status()) and follow its changes. What the flow
// reads of the application (sign-in, network, language, engine and output choices) comes
// through one FlowInputs, read when a dictation starts and when a retry decides.
//
//   const flow::DictationStatus &status = flow.status();
//   if (status.busy()) ...;

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesko::flow {

struct DictationStatus {
    // The running dictation's state: start → preparingMicrophone, recording; stop →
    // transcribing; delivery → transcribing, delivering; released → all false.
    bool preparingMicrophone = false;
    bool recording = false;
    bool transcribing = false;
    bool delivering = false;
    /// Recording on the computer's own microphone after the chosen one failed.
    bool captureUsingFallback = false;
    /// The text of the last dictation (the flow's, or the one that replaced it).
    std::optional<QString> lastTranscript;
    // The route of the dictation that runs or ran last.
    QString language; ///< what it recognises
    std::optional<QString> style;
    std::optional<QString> output; ///< the language it is translated into
    bool deviceOnly = false;
    // What the person is told.
    std::optional<QString> lastError;
    struct MicrophoneIssue {
        int kind = 0;
        QString description;
        bool operator==(const MicrophoneIssue &) const = default;
    };
    std::optional<MicrophoneIssue> microphoneIssue;
    /// Which error text the overlay shows already (the notice bar leaves it out).
    std::optional<QString> errorShownInOverlay;
    // The saved dictations that wait for a retry.
    bool automaticRetryRunning = false;
    int pendingCloudRetryCount = 0;
    bool retryBatchInProgress = false;
    /// While transcribing: since when, and the session and account revision it runs under.
    std::optional<QDateTime> transcribingStartedAt;
    std::optional<QUuid> sessionID;
    std::optional<QUuid> accountRevision;

    /// A dictation records or is processed.
    bool busy() const { return preparingMicrophone || recording || transcribing || delivering; }
    bool operator==(const DictationStatus &) const = default;
};

/// The application's choices the flow follows, as one value.
struct DictationInputs {
    QString recognition = QStringLiteral("automatic"); ///< the engine preference
    QString dictationLanguage = QStringLiteral("ru");
    QString outputLanguage;
    QString outputStyle = QStringLiteral("none");
    bool contextAwareness = true;
    bool hasInternet = true;
    bool isAuthenticated = false;
    bool hasCompletedOnboarding = true;
};

/// Where the flow reads DictationInputs: once at key-down for the dictation it starts, and
/// at each decision of the saved-dictation retries.
class FlowInputs {
public:
    virtual ~FlowInputs() = default;
    virtual DictationInputs current() const = 0;
};

} // namespace vesko::flow
