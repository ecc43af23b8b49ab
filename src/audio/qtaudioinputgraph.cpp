/*
 * Records one Qt audio input, matched by its id, and copies what arrives into a ring shared with
 * the caller. The constructor settles the device and the format, and start() builds a fresh ring
 * and source from them. From then on each readyRead signal drives readAvailable(), which writes
 * whole frames to the ring. stop() ends a run and leaves the graph ready for another start();
 * invalidate() ends the graph for good, since nothing sets m_usable back to true.
 */
#include "qtaudioinputgraph.h"

#include "audiocaptureerror.h"
#include "cancellation.h"

#include <QAudioSource>
#include <QMediaDevices>

#include <ctime>

namespace vesko {

namespace {
// Seconds on the monotonic clock, so a change of the wall clock cannot bend a measured span.
// Callers multiply differences by 1000 for milliseconds.
double graphUptime()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}
} // namespace

QtAudioInputGraph::QtAudioInputGraph(AudioDeviceID deviceID, const QString &uid, GraphMetrics metrics)
    : m_deviceID(deviceID)
    , m_uid(uid)
    , m_metrics(std::move(metrics))
{
    const double t0 = graphUptime();
    m_devices = std::make_unique<QMediaDevices>();
    if (m_metrics)
        m_metrics(QStringLiteral("engine-create"), (graphUptime() - t0) * 1000);
    const double t1 = graphUptime();
    for (const QAudioDevice &d : QMediaDevices::audioInputs()) {
        // With no match m_device stays null, and the check below turns that into noInputDevice.
        if (QString::fromUtf8(d.id()) == uid)
            m_device = d;
    }
    if (m_metrics)
        m_metrics(QStringLiteral("input-node-create"), (graphUptime() - t1) * 1000);
    if (m_device.isNull()) {
        m_usable = false;
        throw AudioCaptureError(AudioCaptureError::noInputDevice);
    }
    const QAudioFormat preferred = m_device.preferredFormat();
    m_format.setSampleRate(preferred.sampleRate());
    // Rate and channel count follow the device, with channels capped: a 32-channel input is
    // recorded as 16, a stereo one stays 2.
    m_format.setChannelCount(std::min(preferred.channelCount(), 16));
    m_format.setSampleFormat(QAudioFormat::Float);
}

QtAudioInputGraph::~QtAudioInputGraph() { invalidate(); }

bool QtAudioInputGraph::isRunning() const
{
    // An idle source still counts as running; a stopped one, or one holding an error, does not.
    return m_source && m_source->state() != QAudio::StoppedState && m_source->error() == QAudio::NoError;
}

AudioDeviceID QtAudioInputGraph::currentDeviceID()
{
    if (!m_usable || m_device.isNull())
        throw AudioCaptureError(AudioCaptureError::noInputDevice);
    return m_deviceID;
}

AudioStreamFormat QtAudioInputGraph::outputFormat()
{
    if (m_format.sampleRate() <= 0 || m_format.channelCount() <= 0)
        throw AudioCaptureError(AudioCaptureError::noInputDevice);
    return AudioStreamFormat{static_cast<double>(m_format.sampleRate()), static_cast<std::uint32_t>(m_format.channelCount())};
}

AudioGraphFormatFacts QtAudioInputGraph::formatSnapshot()
{
    AudioGraphFormatFacts facts;
    // Asked of the device anew, while m_format stays as the constructor set it, so the two sides
    // can differ.
    const QAudioFormat preferred = m_device.preferredFormat();
    facts.inputRate = preferred.sampleRate();
    // A negative count would wrap to a huge unsigned number, hence the floor of 0.
    facts.inputChannels = static_cast<std::uint32_t>(std::max(0, preferred.channelCount()));
    facts.outputRate = m_format.sampleRate();
    facts.outputChannels = static_cast<std::uint32_t>(std::max(0, m_format.channelCount()));
    return facts;
}

void QtAudioInputGraph::observeDevice(std::function<void()> handler)
{
    // Dropping the earlier connection first keeps one handler at most; a null handler just ends
    // the watching.
    QObject::disconnect(m_devices.get(), nullptr, nullptr, nullptr);
    m_handler = std::move(handler);
    if (m_handler && m_usable) {
        QObject::connect(m_devices.get(), &QMediaDevices::audioInputsChanged, m_devices.get(), [this] {
            if (m_handler)
                m_handler();
        });
    }
}

std::shared_ptr<SharedAudioInputRing> QtAudioInputGraph::start(std::uint32_t initialChannel,
                                                               std::function<bool()> isCurrent)
{
    // isCurrent must hold a callable, as it is called without a check.
    if (!m_usable || !isCurrent())
        throw CancelledError();
    stop();
    auto ring = SharedAudioInputRing::create(16, 0, initialChannel);
    if (!ring)
        throw AudioCaptureError(AudioCaptureError::formatConversionFailed);
    m_ring = ring;
    if (!m_device.isFormatSupported(m_format))
        throw AudioNativeError(kAudioEngineErrorDomain, AudioStatus::formatNotSupported);
    m_source = std::make_unique<QAudioSource>(m_device, m_format);
    // Counted in microseconds, so 100 ms: at 48000 Hz in stereo float, 4800 frames of 8 bytes, or
    // 38400 bytes. Qt heeds the size only when it is set before start().
    m_source->setBufferSize(m_format.bytesForDuration(100000));
    // Asked again because the request may have lapsed while the source was built; stop() then
    // takes back the ring and source.
    if (!isCurrent()) {
        stop();
        throw CancelledError();
    }
    // The source owns the device it returns, so m_io only watches it.
    m_io = m_source->start();
    if (!m_io || m_source->error() != QAudio::NoError)
        throw AudioNativeError(kAudioEngineErrorDomain, static_cast<long>(m_source->error()),
                               QStringLiteral("QAudioSource did not start"));
    QObject::connect(m_io.data(), &QIODevice::readyRead, m_io.data(), [this] { readAvailable(); });
    return ring;
}

void QtAudioInputGraph::readAvailable()
{
    if (!m_io || !m_ring)
        return;
    const int channels = m_format.channelCount();
    const QByteArray data = m_io->readAll();
    // A float sample takes 4 bytes: 3840 bytes in stereo make 480 frames.
    const auto frames = static_cast<std::uint32_t>(data.size() / (4 * channels));
    if (frames == 0)
        return;
    // One buffer holds all channels interleaved. It points into `data`, which lives until the
    // write returns.
    AudioInputBufferList list{1, {{static_cast<std::uint32_t>(channels), static_cast<std::uint32_t>(data.size()),
                                   const_cast<char *>(data.constData())}}};
    AudioInputRingWrite(m_ring->pointer(), &list, frames, static_cast<std::uint32_t>(channels), true,
                        AudioInputHostTimeNow(), m_format.sampleRate());
}

bool QtAudioInputGraph::stop()
{
    // The caller of start() may still hold the ring, so it is deactivated before this reference
    // goes.
    if (m_ring)
        AudioInputRingDeactivate(m_ring->pointer());
    m_ring.reset();
    if (m_source) {
        m_source->stop();
        m_source.reset();
    }
    m_io.clear();
    return true;
}

void QtAudioInputGraph::invalidate()
{
    // The handler goes first, so no device change reaches it during or after the teardown.
    observeDevice(nullptr);
    stop();
    m_usable = false;
}

} // namespace vesko
