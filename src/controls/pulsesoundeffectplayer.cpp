#include "pulsesoundeffectplayer.h"

#include "wavclip.h"

#include <support/logging.h>

#include <QApplication>
#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <vector>

namespace vesko::controls {

VESKO_LOGGING_CATEGORY(soundsLog, "SoundEffects")

// The audio output, on its own thread: opens a sink on the default device and, in push
// mode, writes what the mixer renders while anything sounds. Idle, it writes nothing (the
// stream plays silence) and suspends after a few seconds, so that the device may sleep.
class SoundOutput : public QObject {
    Q_OBJECT
public:
    SoundOutput(PulseSoundEffectPlayer &player)
        : m_player(player)
    {
    }

    Q_INVOKABLE void open()
    {
        close();
        const QAudioDevice device = QMediaDevices::defaultAudioOutput();
        if (device.isNull()) {
            qCInfo(soundsLog) << "no audio output: interface sounds fall back to the beep";
            m_player.setState(PulseSoundEffectPlayer::OutputState::unavailable);
            return;
        }
        QAudioFormat format;
        format.setSampleRate(SoundMixer::sampleRate);
        format.setChannelCount(1);
        format.setSampleFormat(QAudioFormat::Int16);
        m_sink = new QAudioSink(device, format, this);
        // 100 ms ahead of the speaker: enough not to run dry on a busy machine (the server
        // would skip what comes late), little enough that a replay restarts without a lag.
        m_sink->setBufferSize(SoundMixer::sampleRate * 2 * 100 / 1000);
        m_io = m_sink->start();
        if (!m_io || m_sink->error() != QAudio::NoError) {
            qCWarning(soundsLog) << "the audio output did not open:" << m_sink->error();
            close();
            m_player.setState(PulseSoundEffectPlayer::OutputState::unavailable);
            return;
        }
        connect(m_sink, &QAudioSink::stateChanged, this, [this](QAudio::State state) {
            if (state == QAudio::StoppedState && m_sink && m_sink->error() != QAudio::NoError) {
                qCWarning(soundsLog) << "the audio output stopped:" << m_sink->error();
                close();
                m_player.setState(PulseSoundEffectPlayer::OutputState::unavailable);
            } else if (state == QAudio::IdleState) {
                settled();
            }
        });
        m_tick = new QTimer(this);
        m_tick->setInterval(10);
        connect(m_tick, &QTimer::timeout, this, &SoundOutput::feed);
        m_idle = new QTimer(this);
        m_idle->setSingleShot(true);
        m_idle->setInterval(3000);
        connect(m_idle, &QTimer::timeout, this, [this] {
            if (m_sink && !m_player.m_mixer.active())
                m_sink->suspend();
        });
        // A new stream may hold its first buffer for a while before the server takes from it
        // in step (a null sink, for one, sleeps out the long block it had begun while no
        // stream played). A buffer of silence, written now, takes that wait before any effect
        // does; the output is ready once the server has played it out.
        if (!m_player.m_mixer.active()) {
            m_buffer.assign(size_t(m_sink->bytesFree() / 2), 0);
            m_io->write(reinterpret_cast<const char *>(m_buffer.data()), qint64(m_buffer.size()) * 2);
        }
        QTimer::singleShot(3000, this, &SoundOutput::settled); // a server that never says so
        feed(); // effects played while the output opened
    }

    // The stream has run dry once: what is written from now on goes out at once.
    void settled()
    {
        if (m_sink && m_player.outputState() == PulseSoundEffectPlayer::OutputState::opening)
            m_player.setState(PulseSoundEffectPlayer::OutputState::ready);
    }

    Q_INVOKABLE void feed()
    {
        if (!m_sink || !m_io)
            return;
        if (m_sink->state() == QAudio::SuspendedState) {
            if (!m_player.m_mixer.active())
                return;
            m_sink->resume();
        }
        bool sounding = m_player.m_mixer.active();
        while (sounding) {
            const int frames = int(m_sink->bytesFree() / 2);
            if (frames <= 0)
                break;
            m_buffer.resize(size_t(frames));
            sounding = m_player.m_mixer.render(m_buffer.data(), frames);
            m_io->write(reinterpret_cast<const char *>(m_buffer.data()), qint64(frames) * 2);
        }
        if (sounding) {
            m_idle->stop();
            if (!m_tick->isActive())
                m_tick->start();
        } else {
            m_tick->stop();
            if (!m_idle->isActive())
                m_idle->start();
        }
    }

    Q_INVOKABLE void close()
    {
        if (m_tick)
            m_tick->stop();
        if (m_sink) {
            m_sink->disconnect(this);
            m_sink->stop();
            delete m_sink;
        }
        delete m_tick;
        delete m_idle;
        m_sink = nullptr;
        m_io = nullptr;
        m_tick = nullptr;
        m_idle = nullptr;
    }

private:
    PulseSoundEffectPlayer &m_player;
    QAudioSink *m_sink = nullptr;
    QIODevice *m_io = nullptr;
    QTimer *m_tick = nullptr;
    QTimer *m_idle = nullptr;
    std::vector<qint16> m_buffer;
};

PulseSoundEffectPlayer &PulseSoundEffectPlayer::shared()
{
    // Made once, on first use, and kept for the process; the output stops before the
    // application object goes.
    static PulseSoundEffectPlayer *player = [] {
        auto *p = new PulseSoundEffectPlayer;
        if (QCoreApplication *app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, p, &PulseSoundEffectPlayer::shutdown);
        // Also when the application object goes without a quit (tests, a failed start).
        qAddPostRoutine([] { shared().shutdown(); });
        return p;
    }();
    return *player;
}

std::shared_ptr<SoundEffectPlayer> PulseSoundEffectPlayer::sharedHandle()
{
    class Handle final : public SoundEffectPlayer {
    public:
        void play(InterfaceSound effect, float volume) override { shared().play(effect, volume); }
    };
    return std::make_shared<Handle>();
}

PulseSoundEffectPlayer::PulseSoundEffectPlayer()
    : PulseSoundEffectPlayer(Options{})
{
}

PulseSoundEffectPlayer::PulseSoundEffectPlayer(Options options)
    : m_options(std::move(options))
{
    if (!m_options.resource) {
        m_options.resource = [](const QString &name) {
            QFile file(QStringLiteral(":/vesko/sounds/%1.wav").arg(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
    }
    m_mixer.onFirstSample = m_options.firstSample;
    preload();
    if (!m_options.output) {
        m_state = OutputState::ready; // the mixer alone
    } else {
        m_state = OutputState::opening;
        m_thread = new QThread;
        m_thread->setObjectName(QStringLiteral("Vesko sounds"));
        m_output = new SoundOutput(*this);
        m_output->moveToThread(m_thread);
        QObject::connect(m_thread, &QThread::finished, m_output, &QObject::deleteLater);
        m_thread->start();
        QMetaObject::invokeMethod(m_output, "open", Qt::QueuedConnection);
        m_lastReopen = std::chrono::steady_clock::now();
    }
}

PulseSoundEffectPlayer::~PulseSoundEffectPlayer()
{
    shutdown();
}

void PulseSoundEffectPlayer::preload()
{
    for (InterfaceSound effect : allSoundEffects) {
        if (m_mixer.hasVoice(effect))
            continue;
        const QString name = soundResourceName(effect);
        const QByteArray bytes = effect == InterfaceSound::error ? errorSoundData() : m_options.resource(name);
        if (bytes.isEmpty())
            continue; // played, it beeps
        QString error;
        const auto clip = WavClip::parse(bytes, &error);
        if (!clip) {
            qCWarning(soundsLog) << "sound" << name << "is unreadable:" << error;
            continue;
        }
        std::vector<float> voice = clip->resampled(SoundMixer::sampleRate);
        if (voice.empty()) {
            qCWarning(soundsLog) << "sound" << name << "cannot be brought to" << SoundMixer::sampleRate << "Hz";
            continue;
        }
        m_mixer.setVoice(effect, std::move(voice));
    }
}

void PulseSoundEffectPlayer::setState(OutputState state)
{
    const OutputState before = m_state.exchange(state);
    // Effects that waited for an output that never came still make themselves heard.
    if (state == OutputState::unavailable && before == OutputState::opening && m_mixer.active())
        QMetaObject::invokeMethod(this, [this] { beep(); }, Qt::QueuedConnection);
}

void PulseSoundEffectPlayer::play(InterfaceSound effect, float volume)
{
    if (!m_mixer.hasVoice(effect)) {
        beep();
        return;
    }
    switch (m_state.load()) {
    case OutputState::unavailable:
        beep();
        // The audio server may be back: try again, at most every two seconds.
        if (m_output && std::chrono::steady_clock::now() - m_lastReopen > std::chrono::seconds(2)) {
            m_lastReopen = std::chrono::steady_clock::now();
            m_state = OutputState::opening;
            QMetaObject::invokeMethod(m_output, "open", Qt::QueuedConnection);
        }
        return;
    case OutputState::opening:
    case OutputState::ready:
        m_mixer.trigger(effect, volume);
        if (m_output)
            QMetaObject::invokeMethod(m_output, "feed", Qt::QueuedConnection);
        return;
    }
}

void PulseSoundEffectPlayer::beep()
{
    if (m_options.beep) {
        m_options.beep();
        return;
    }
    if (qobject_cast<QApplication *>(QCoreApplication::instance()))
        QApplication::beep();
}

void PulseSoundEffectPlayer::shutdown()
{
    if (!m_thread)
        return;
    QMetaObject::invokeMethod(m_output, "close", Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_output = nullptr;
    m_state = OutputState::unavailable;
}

} // namespace vesko::controls

#include "pulsesoundeffectplayer.moc"

#include "moc_pulsesoundeffectplayer.cpp"
