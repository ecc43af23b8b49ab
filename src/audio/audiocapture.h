#pragma once
// The capture facade: the face of microphone capture for the rest of the application.
//
// Lives on the main thread, publishes isCapturing and currentLevel, and hands every
// operation to the worker on the capture queue. The start completes once audio is proven
// to flow; stopAndDetach cuts the capture at the instant of the call and answers the
// sample count and the first signal.
//
//   AudioCapture capture;
//   co_await capture.start(journal, ticketID);
//   ...
//   auto signal = co_await capture.stopAndDetach(ticketID);

#include "audioinputinventory.h"
#include "audiotapconverter.h"
#include "cancellation.h"
#include "capturelease.h"
#include "clockfwd.h"

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class AudioCaptureWorker;
class CaptureJournal;

class AudioCapture : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isCapturing READ isCapturing NOTIFY isCapturingChanged)
    Q_PROPERTY(float currentLevel READ currentLevel NOTIFY currentLevelChanged)
public:
    /// The live capture: PulseAudio devices, the system clock, its own capture thread.
    explicit AudioCapture(QObject *parent = nullptr);
    /// A capture over a given environment and clock; without its own thread the capture
    /// queue runs on this thread (tests with the virtual clock).
    AudioCapture(AudioInputEnvironment environment, Clock &clock, bool ownThread, QObject *parent = nullptr);
    ~AudioCapture() override;

    bool isCapturing() const { return m_isCapturing; }
    float currentLevel() const { return m_currentLevel; }

    QCoro::Task<> start(std::shared_ptr<CaptureJournal> journal, QUuid sessionID, CancellationToken cancel = {});
    void stop(std::optional<QUuid> sessionID = std::nullopt);
    QCoro::Task<std::optional<CaptureSignal>> stopAndDetach(QUuid sessionID);
    void prepare();
    void setPreferredInputDevice(std::optional<QString> uid);

    std::function<void(QUuid, bool)> onReadinessChanged;
    std::function<void(QUuid)> onDeviceChanged;
    std::function<void(QUuid)> onInputFallback;

    std::shared_ptr<CaptureSerialDriver> driver() const { return m_driver; }
    std::shared_ptr<AudioCaptureWorker> worker() const { return m_worker; }

    static constexpr double startTimeoutSeconds = 15.0;

    /// Watches the input-device list until `cancel`: the first snapshot at once, then every
    /// change, polling once a second. Deliveries run on the calling thread.
    static QCoro::Task<> watchInputDevices(std::function<void(const std::vector<AudioInputDevice> &)> deliver,
                                           CancellationToken cancel, Clock &clock = systemClock(),
                                           std::function<AudioInputInventory()> read = {});
    static QCoro::Task<> watchInputInventory(std::function<void(const AudioInputInventory &)> deliver,
                                             CancellationToken cancel, Clock &clock = systemClock(),
                                             std::function<AudioInputInventory()> read = {});
    /// A snapshot of the live inventory.
    static AudioInputInventory currentInventory();
    /// Whether the sound server answers with at least one source; asked on a worker thread,
    /// since the server may be gone or slow to answer.
    static QCoro::Task<bool> hasInputSource();

Q_SIGNALS:
    void isCapturingChanged();
    void currentLevelChanged();

private:
    void init(AudioInputEnvironment environment);
    void setCapturing(bool value);
    void setLevel(float value);

    bool m_isCapturing = false;
    float m_currentLevel = 0;
    std::shared_ptr<CaptureSerialDriver> m_driver;
    std::shared_ptr<AudioCaptureWorker> m_worker;
};

} // namespace vesko
