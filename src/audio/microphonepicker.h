#pragma once
// The microphone picker and its live check, as models for the QML views: the rows and
// notices of the picker sheet, the settings button's title, the check's state machine and
// the smoothed level meter.
//
// Every choice goes through the application's selectInputDevice; the models only read the
// stored choice ("VeskoMac.inputDeviceUID") each time they are asked.

#include "audioinputinventory.h"
#include "cancellation.h"
#include "clockfwd.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {

class AudioCapture;

/// One row of the picker list.
struct MicrophoneRow {
    QString title;
    bool warning = false;
    bool recommended = false;
    QString subtitle;
    bool selected = false;
    bool showsLevel = false;
    std::optional<QString> value; // what choosing the row stores
};

class MicrophoneLevelMeter : public QObject {
    Q_OBJECT
    Q_PROPERTY(float level READ level NOTIFY levelChanged)
public:
    explicit MicrophoneLevelMeter(Clock &clock, QObject *parent = nullptr);
    float level() const { return m_level; }
    float peak() const { return m_peak; }
    float target() const { return m_target; }
    void setTarget(float target) { m_target = target; }
    void notePeak(float value) { m_peak = std::max(m_peak, value); }
    void start();
    void reset();
    bool isRunning() const;

Q_SIGNALS:
    void levelChanged();

private:
    void step();
    Clock &m_clock;
    float m_level = 0;
    float m_peak = 0;
    float m_target = 0;
    class ClockTimer *m_loop = nullptr;
};

/// What the live check needs of its own capture instance.
class MicrophoneProbeCapture {
public:
    virtual ~MicrophoneProbeCapture() = default;
    /// Completes when audio is ready; throws on failure (CancelledError when superseded).
    virtual QCoro::Task<> start(QUuid sessionID) = 0;
    virtual void stop(QUuid sessionID) = 0;
    virtual void setPreferredInputDevice(std::optional<QString> uid) = 0;
};

/// The probe capture over a private AudioCapture (no journal); its levels feed `ingest`.
std::unique_ptr<MicrophoneProbeCapture> makeProbeCapture(AudioCapture &capture, std::function<void(float)> ingest);

class MicrophonePickerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList rows READ rowsValue NOTIFY changed)
    Q_PROPERTY(int probeState READ probeStateValue NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool probeActive READ probeActive NOTIFY changed)
    Q_PROPERTY(bool canProbe READ canProbe NOTIFY changed)
    Q_PROPERTY(bool busy READ isBusy NOTIFY changed)
public:
    enum class ProbeState { idle, starting, listening, heard, noSignal, failed };
    Q_ENUM(ProbeState)

    struct Host {
        std::function<std::optional<QString>()> storedChoice;
        std::function<void(std::optional<QString>)> selectInputDevice;
        std::function<bool()> lidClosed; // isLidClosed or only external displays
        std::function<bool()> isRecording;
        std::function<bool()> isTranscribing;
        std::function<bool()> automaticRetryRunning;
    };

    MicrophonePickerModel(Host host, std::unique_ptr<MicrophoneProbeCapture> probe, Clock &clock,
                             QObject *parent = nullptr);
    ~MicrophonePickerModel() override;

    // The list.
    void inventoryChanged(const AudioInputInventory &inventory);
    const AudioInputInventory &inventory() const { return m_inventory; }
    bool loaded() const { return m_loaded; }
    bool showOther() const { return m_showOther; }
    void setShowOther(bool show);
    std::vector<MicrophoneRow> rows() const;
    std::vector<MicrophoneRow> otherRows() const;
    std::optional<QString> otherDevicesLabel() const;
    std::optional<QString> hiddenSelectionNote() const;
    std::optional<QString> emptyLabel() const;
    bool selectedDeviceMissing() const;
    std::optional<AudioInputDevice> activeDevice() const;
    std::optional<AudioInputDevice> hiddenSelection() const;
    QString automaticDescription() const;
    QString systemDescription() const;
    bool isBusy() const;
    Q_INVOKABLE void choose(const QVariant &uid);
    static QString buttonTitle(const std::optional<QString> &stored, const std::vector<AudioInputDevice> &devices);

    // The live check.
    ProbeState probeState() const { return m_probeState; }
    bool probeActive() const;
    bool canProbe() const;
    Q_INVOKABLE void startProbe();
    Q_INVOKABLE void stopProbe();
    Q_INVOKABLE void toggleProbe();
    void autoStartProbe();
    void restartProbeIfRunning();
    void ingestLevel(float x);
    /// Triggers: the stored choice changed, the screens changed, recording began, the
    /// application resigned active, the sheet went away.
    void storedChoiceChanged() { restartProbeIfRunning(); }
    void screensChanged();
    void recordingStarted() { stopProbe(); }
    void applicationResignedActive() { stopProbe(); }
    void sheetDisappeared() { stopProbe(); }

    QString statusText() const;
    /// "Уровень звука N процентов" while the selected row shows the level bar.
    QString levelAccessibilityValue() const;
    MicrophoneLevelMeter &meter() { return m_meter; }
    QVariantList rowsValue() const;
    int probeStateValue() const { return static_cast<int>(m_probeState); }

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> runCheck(QUuid id, CancellationToken cancel);
    void setProbeState(ProbeState state);
    bool isActiveState(ProbeState s) const;

    Host m_host;
    std::unique_ptr<MicrophoneProbeCapture> m_probe;
    Clock &m_clock;
    MicrophoneLevelMeter m_meter;
    AudioInputInventory m_inventory;
    int m_screens = 0;
    bool m_loaded = false;
    bool m_showOther = false;
    std::optional<QCoro::Task<>> m_probeTask;
    std::optional<CancellationSource> m_probeCancel;
    std::optional<QUuid> m_probeID;
    ProbeState m_probeState = ProbeState::idle;
    bool m_autoStarted = false;
};

} // namespace vesko
