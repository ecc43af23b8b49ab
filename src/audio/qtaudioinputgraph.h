#pragma once
// The second input graph: Qt Multimedia's QAudioSource. Used for sources whose kind the
// sound server does not tell; it records the device's preferred format as 32-bit float and
// hands each buffer to a native ring. Lives on the capture queue's thread (it needs that
// thread's event loop).

#include "audioinputgraph.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QPointer>

#include <memory>

class QAudioSource;
class QIODevice;
class QMediaDevices;

namespace vesko {

class QtAudioInputGraph final : public AudioInputGraph {
public:
    /// Binds to the Qt audio input whose id is `uid` (the server's source name).
    QtAudioInputGraph(AudioDeviceID deviceID, const QString &uid, GraphMetrics metrics);
    ~QtAudioInputGraph() override;

    bool isRunning() const override;
    bool isUsable() const override { return m_usable; }
    QString backend() const override { return QStringLiteral("qtaudiosource"); }
    AudioDeviceID currentDeviceID() override;
    AudioStreamFormat outputFormat() override;
    AudioGraphFormatFacts formatSnapshot() override;
    bool isHealthy() override { return true; }
    void observeDevice(std::function<void()> handler) override;
    std::shared_ptr<SharedAudioInputRing> start(std::uint32_t initialChannel, std::function<bool()> isCurrent) override;
    bool stop() override;
    void invalidate() override;

private:
    void readAvailable();

    AudioDeviceID m_deviceID;
    QString m_uid;
    GraphMetrics m_metrics;
    QAudioDevice m_device;
    QAudioFormat m_format;
    std::unique_ptr<QAudioSource> m_source;
    QPointer<QIODevice> m_io;
    std::unique_ptr<QMediaDevices> m_devices;
    std::shared_ptr<SharedAudioInputRing> m_ring;
    std::function<void()> m_handler;
    bool m_usable = true;
};

} // namespace vesko
