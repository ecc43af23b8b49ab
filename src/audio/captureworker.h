#pragma once
// The capture worker: all microphone capture work for dictation, on the capture queue.
//
// It prepares and reuses one input configuration (graph + formats), starts a capture
// generation per start or restart for the current lease, drains the native ring every 10 ms,
// converts to 16 kHz, appends 16-bit samples to the journal, counts samples and the first
// signal, reports readiness and level, follows device changes, retries failed starts, falls
// back to another device, restarts stalled captures and fails captures it cannot keep alive.
//
// Every method runs on the driver's queue. The output closures are called on that queue,
// never under a lock.

#include "audiocaptureerror.h"
#include "audioinputinventory.h"
#include "audiotapconverter.h"
#include "capturehealth.h"
#include "capturelease.h"
#include "clockfwd.h"

#include <QUuid>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {

class CaptureJournal;

struct CaptureGeneration {
    std::shared_ptr<CaptureLease> capture;
    QUuid token;
    QUuid attempt;
    QUuid healthToken;
    std::optional<QString> route;
    std::shared_ptr<SharedAudioInputRing> ring;
    std::unique_ptr<AudioTapConverter> converter;
    bool failureHandled = false;
};

struct CaptureIdleCacheState {
    struct Ticket {
        QUuid revision;
        QUuid engineID;
        bool operator==(const Ticket &) const = default;
    };
    std::optional<Ticket> current;
    bool isExpired(const Ticket &ticket, const QUuid &engineID, bool busy) const
    {
        return current == ticket && ticket.engineID == engineID && !busy;
    }
};

class AudioCaptureWorker : public std::enable_shared_from_this<AudioCaptureWorker> {
public:
    using LeasePtr = std::shared_ptr<CaptureLease>;

    AudioCaptureWorker(std::shared_ptr<CaptureSerialDriver> driver, AudioInputEnvironment environment);
    ~AudioCaptureWorker();

    void installSystemObservers();
    void prepare();
    void setPreferredDeviceUID(const std::optional<QString> &uid);
    void begin(LeasePtr lease, std::shared_ptr<CaptureJournal> journal);
    void cancel(const LeasePtr &lease);
    using FinishCompletion = std::function<void(std::optional<CaptureSignal>)>;
    /// Ends the capture of that dictation at its lease's cut and hands its signal to `done`
    /// (on the queue). A stream whose audio runs late is drained on until its audio has
    /// reached the cut (at most finishWaitLimit), so the words said before the cut are kept.
    void finish(const QUuid &sessionID, FinishCompletion done);
    static constexpr double finishWaitLimit = 3.0;
    void shutdown();

    std::function<void(LeasePtr, bool)> onReadiness;
    std::function<void(LeasePtr)> onFailure;
    std::function<void(LeasePtr, QUuid, float)> onLevel;
    std::function<void(LeasePtr)> onInputFallback;

    // Observable state for tests and diagnostics (capture queue only).
    LeasePtr boundLease() const { return m_lease; }
    const CaptureSignal &signal() const { return m_signal; }
    bool hasGraph() const { return static_cast<bool>(m_graph); }
    const std::optional<QString> &pinnedFallbackUID() const { return m_pinnedFallbackUID; }
    const std::optional<QString> &engineDeviceUID() const { return m_engineDeviceUID; }
    int startupRetry() const { return m_startupRetry; }
    std::size_t recoveryCount() const { return m_recoveryTimes.size(); }
    bool isGenerationActive() const { return static_cast<bool>(m_active); }
    bool isFinishing() const { return m_finishing.has_value(); }
    std::optional<std::uint32_t> voiceChannel(const QString &uid) const;
    CaptureHealth &health() { return m_health; }

    /// Graph device-change reports hop here (queue).
    void graphConfigurationChanged(const QUuid &engineID, const std::optional<QUuid> &generation);
    void systemInputChanged();

private:
    double now() const;
    AudioInputRoute resolveRoute();
    bool canReuseConfiguration(const AudioInputRoute &route);
    void prepareConfiguration();
    void invalidateConfiguration();
    void installGraphHandler(const std::optional<QUuid> &generation);
    void startCapture(const LeasePtr &lease);
    void handleStartFailure(const LeasePtr &lease, const QUuid &attempt, std::exception_ptr error);
    void retryStart(const LeasePtr &lease, const QUuid &attempt);
    bool pinFallbackInput(const std::optional<QString> &failingUID);
    void fail(const LeasePtr &lease, const AudioCaptureError &error);
    void recover(const LeasePtr &lease);
    void drain(CaptureGeneration &generation, std::optional<std::uint64_t> cutHostTime, bool live);
    std::unique_ptr<CaptureGeneration> stopGeneration(bool invalidate);
    void noteReadinessProof();
    void idleCacheExpired(const CaptureIdleCacheState::Ticket &ticket);
    void startDrainTimer();
    void startHealthTimer(const LeasePtr &lease, const QUuid &token);
    void healthTick(const LeasePtr &lease, const QUuid &token);
    bool isCurrentGeneration(const LeasePtr &lease, const QUuid &token) const;
    bool leaseBoundAndAccepting() const;
    void logPreparationStage(const char *stage, double start);
    void logFormatFacts(const char *phase);
    void logInputTransport();
    void unbind();
    bool finishReached();
    void completeFinish();

    std::shared_ptr<CaptureSerialDriver> m_driver;
    AudioInputEnvironment m_environment;
    std::shared_ptr<AudioInputGraph> m_graph;
    QUuid m_engineID = QUuid::createUuid();
    std::optional<QUuid> m_provenReadyEngineID;
    std::optional<AudioStreamFormat> m_inputFormat;
    std::optional<AudioStreamFormat> m_outputFormat;
    std::optional<QString> m_engineDeviceUID;
    std::optional<QString> m_preferredDeviceUID;
    std::function<void()> m_systemObserverRemoval;
    bool m_systemObserved = false;
    struct RepeatingTimer {
        std::optional<ClockTimerId> id;
        std::uint64_t serial = 0;
    };
    void armRepeating(RepeatingTimer &timer, Duration interval, std::function<void(AudioCaptureWorker &)> tick);
    void scheduleNext(RepeatingTimer *timer, std::uint64_t serial, Duration interval,
                      std::function<void(AudioCaptureWorker &)> tick);
    void cancelTimer(RepeatingTimer &timer);

    RepeatingTimer m_timer;
    LeasePtr m_lease;
    std::shared_ptr<CaptureJournal> m_journal;
    CaptureSignal m_signal;
    CaptureHealth m_health;
    std::optional<QUuid> m_generation;
    std::unique_ptr<CaptureGeneration> m_active;
    RepeatingTimer m_drainTimer;
    std::vector<float> m_scratch;
    std::vector<float> m_converted;
    std::map<QString, std::uint32_t> m_voiceChannels;
    bool m_engineRunning = false;
    double m_firstFrameDeadline = 0;
    std::vector<double> m_recoveryTimes;
    int m_startupRetry = 0;
    std::optional<QString> m_pinnedFallbackUID;
    bool m_notifiedFallback = false;
    CaptureAttemptState m_attempts;
    CaptureIdleCacheState m_idleCache;
    struct PendingFinish {
        QUuid sessionID;
        LeasePtr lease;
        std::uint64_t cutHostTime = 0;
        double deadline = 0;
        FinishCompletion done;
    };
    std::optional<PendingFinish> m_finishing;
};

} // namespace vesko
