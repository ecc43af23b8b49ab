#pragma once
// @brief Background preparation of the on-device recognition models.
//
// While someone is signed in and the machine is idle, monitor() installs the missing engines
// of `engines` one after the other through `install`. It waits in steps of 3 s while the
// machine is busy, 20 s after an installation that must wait (no unmetered network, a
// dictation or the service took over), and after a failed one 20 s, doubled with every
// further failure without a success between up to 10 minutes, before it tries again; a run ends
// when everything is installed, when this build cannot download the files at all (the row
// says so and nothing is tried again), when a newer run (or an owner change) replaced
// `monitorID`, or when its token is cancelled. The recording flow interrupts a running transfer before it
// relies on a local engine (interruptTransfer()); the monitor then waits for idle again.
//
//   assets.reset();
//   co_await assets.monitor(ownerID, [&] { return idle(); }, viewTask.token());
//
// @note Main thread only. The four function fields are set by whoever owns the assets.

#include "applocalrecognition.h"

#include "async.h"
#include "cancellation.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class DiagnosticLogger;
}

namespace vesko {

/// What a model preparation is doing now.
struct ModelPreparationState {
    enum class Kind { Downloading, Unavailable, Checking, WaitingForWiFi, WaitingForIdle, Downloaded };
    Kind kind = Kind::Checking;
    std::optional<double> fraction; ///< downloading only
    QString message;                ///< unavailable only
    static ModelPreparationState downloading(std::optional<double> fraction) { return {Kind::Downloading, fraction, {}}; }
    static ModelPreparationState unavailable(QString message) { return {Kind::Unavailable, std::nullopt, std::move(message)}; }
    static ModelPreparationState of(Kind kind) { return {kind, std::nullopt, {}}; }
    bool operator==(const ModelPreparationState &) const = default;
};

/// What the background preparation reads before it starts a run.
struct PreparationConditions {
    bool signedIn = false;
    bool onboarded = false;
    bool online = false;
    /// Recording or transcribing.
    bool dictating = false;
    bool machineHot = false;
};

class LocalRecognitionAssets : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(std::optional<double> fraction, const QString &message)>;
    using Install = std::function<QCoro::Task<>(RecognitionEngineChoice, Progress, CancellationToken)>;
    /// Sleeps that many seconds; throws CancelledError when the token is cancelled.
    using Pause = std::function<QCoro::Task<>(int seconds, CancellationToken)>;

    static inline const QString kSpaceMessage =
        QStringLiteral("Нужно не менее 2 ГБ свободного места. Продолжим подготовку автоматически.");
    static inline const QString kFailureMessage = QStringLiteral("Подготовка прервалась. Vesko попробует снова автоматически.");
    /// Seconds before the next attempt after `failures` failed installations in a row.
    static int failurePause(int failures);

    /// The engines this system prepares: GigaAM where it can be had, then Parakeet.
    static std::vector<RecognitionEngineChoice> platformEngines();
    /// Whether the machine counts as idle enough to start: a signed-in account past the
    /// onboarding, online, not dictating, not hot. Another download of an engine holds the
    /// recognition service busy, which the monitor waits for itself.
    static bool mayStart(const PreparationConditions &conditions);
    /// The engine of the account's choice prepared ahead of the platform's: Whisper, which the
    /// platform does not prepare by itself; none for any other choice.
    static std::optional<RecognitionEngineChoice> preparedFirst(RecognitionEngineChoice chosen);
    /// What a run prepares now: the account's chosen engine (when it chose one), then `engines`.
    std::vector<RecognitionEngineChoice> currentEngines() const;

    explicit LocalRecognitionAssets(QObject *parent = nullptr);

    const ModelPreparationState &state() const { return m_state; }
    QUuid monitorID() const { return m_monitorID; }
    std::optional<QUuid> transferID() const { return m_transferID; }
    bool hasTransfer() const { return static_cast<bool>(m_transfer); }
    /// The engine the running transfer installs, its own fraction (absent while none is known)
    /// and the installer's last text; none without a transfer.
    std::optional<RecognitionEngineChoice> transferEngine() const
    {
        // The state changes before the ended transfer is let go: only a downloading state has one.
        return m_transfer && m_state.kind == ModelPreparationState::Kind::Downloading ? m_transferEngine : std::nullopt;
    }
    std::optional<double> transferFraction() const { return m_transferFraction; }
    QString transferText() const { return m_transferText; }
    /// A run is under way for the current monitorID.
    bool isMonitoring() const { return m_runningMonitor && *m_runningMonitor == m_monitorID; }
    /// A check found the engine's model damaged and removed it: it is being prepared again
    /// until an installation of it succeeds.
    void noteDamaged(RecognitionEngineChoice engine);
    bool isRepairing(RecognitionEngineChoice engine) const;

    void reset();
    QCoro::Task<> monitor(std::optional<QString> ownerID, std::function<bool()> canStart, CancellationToken cancel = {});
    void finishMonitor(const QUuid &token);
    /// Cancels the running transfer and waits for it to end, whatever its outcome.
    QCoro::Task<> interruptTransfer();

    std::vector<RecognitionEngineChoice> engines = platformEngines();
    /// A model engine the account chose for its dictations (Whisper), or none.
    std::function<std::optional<RecognitionEngineChoice>()> chosenEngine;
    std::function<bool(RecognitionEngineChoice)> isInstalled;
    std::function<bool()> isBusy;
    Install install;
    Pause pause;
    DiagnosticLogger *logger = nullptr; // nullptr: the shared logger

Q_SIGNALS:
    void stateChanged();

private:
    struct Transfer {
        CancellationSource source;
        AsyncEvent done;
        std::exception_ptr error;
    };

    void setState(ModelPreparationState state);
    void applyProgress(const QUuid &token, const QUuid &transfer, int installed, int total, std::optional<double> fraction,
                       const QString &text);
    ModelPreparationState stateAfterFailure(const std::exception_ptr &error);
    static QCoro::Task<> runTransfer(std::shared_ptr<Transfer> transfer, Install install, RecognitionEngineChoice engine,
                                     Progress progress);

    ModelPreparationState m_state;
    int m_failures = 0; // failed installations in a row
    QUuid m_monitorID = QUuid::createUuid();
    std::optional<QUuid> m_transferID;
    std::optional<QUuid> m_runningMonitor;
    std::shared_ptr<Transfer> m_transfer;
    std::optional<RecognitionEngineChoice> m_transferEngine;
    std::optional<double> m_transferFraction;
    QString m_transferText;
    std::vector<RecognitionEngineChoice> m_damaged;
};

} // namespace vesko
