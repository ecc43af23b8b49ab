// The Linux recorder of the guest preview: a 16 kHz mono s16 record stream on the default
// source of the sound server, written to WAV with libsndfile as it arrives.
#include "previewrecorder.h"

#include <audio/pulseaudio.h>
#include <support/logging.h>

#include <pulse/pulseaudio.h>
#include <sndfile.h>

#include <QElapsedTimer>

#include <atomic>
#include <cmath>
#include <mutex>

VESKO_LOGGING_CATEGORY(lcPreviewRecorder, "PreviewRecorder")

namespace vesko::preview {

namespace {

constexpr int sampleRate = 16000;

// The caller's thread and the mainloop thread share this object. m_lock guards the file, the meter
// window, the time and the power; the mainloop lock guards the stream and its callbacks. Where
// both are held, the mainloop lock is taken first, because read() already runs under it; the
// opposite order could deadlock.
class PulsePreviewRecorder final : public PreviewRecorder {
public:
    ~PulsePreviewRecorder() override { stop(); }

    bool record(const QString &path) override
    {
        // A repeated call first ends the running recording, so neither the stream nor the file
        // leaks.
        stop();
        SF_INFO info{};
        info.samplerate = sampleRate;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        m_file = sf_open(path.toLocal8Bit().constData(), SFM_WRITE, &info);
        if (!m_file) {
            qCWarning(lcPreviewRecorder) << "cannot create the recording file:" << sf_strerror(nullptr);
            return false;
        }
        PulseContext &pulse = PulseContext::shared();
        if (!pulse.ensureConnected()) {
            qCWarning(lcPreviewRecorder) << "no sound server";
            closeFile();
            return false;
        }
        // Held until return, so no callback runs during the setup, except in the wait below, which
        // releases the lock while it sleeps.
        PulseMainloopLock lock(pulse.mainloop());
        m_loop = pulse.mainloop();
        const pa_sample_spec format{PA_SAMPLE_S16LE, sampleRate, 1};
        m_stream = pa_stream_new(pulse.context(), "Vesko guest preview", &format, nullptr);
        if (!m_stream) {
            closeFile();
            return false;
        }
        pa_stream_set_state_callback(m_stream, &PulsePreviewRecorder::state, this);
        pa_stream_set_read_callback(m_stream, &PulsePreviewRecorder::read, this);
        // A field of -1 is left to the server; fragsize, the size of one delivery, is the only one
        // chosen here.
        pa_buffer_attr attr{};
        attr.maxlength = static_cast<std::uint32_t>(-1);
        attr.tlength = static_cast<std::uint32_t>(-1);
        attr.prebuf = static_cast<std::uint32_t>(-1);
        attr.minreq = static_cast<std::uint32_t>(-1);
        attr.fragsize = 1600 * sizeof(std::int16_t); // 0.1 s
        if (pa_stream_connect_record(m_stream, nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0) {
            qCWarning(lcPreviewRecorder) << "cannot record:" << pa_strerror(pa_context_errno(pulse.context()));
            disconnectLocked();
            closeFile();
            return false;
        }
        // Waits through the intermediate states: state() wakes the wait at each change and the
        // state is read again. Only a ready, failed or terminated stream ends the loop.
        for (;;) {
            const auto st = pa_stream_get_state(m_stream);
            if (st == PA_STREAM_READY) {
                // The clock starts here, so the time spent connecting is not counted.
                m_started.start();
                break;
            }
            if (!PA_STREAM_IS_GOOD(st)) {
                qCWarning(lcPreviewRecorder) << "the record stream failed:" << pa_strerror(pa_context_errno(pulse.context()));
                disconnectLocked();
                closeFile();
                return false;
            }
            pa_threaded_mainloop_wait(m_loop);
        }
        return true;
    }

    // Fixes the length first, so currentTime() still gives it afterwards. A second call finds the
    // clock invalid and both pointers null, and changes nothing.
    void stop() override
    {
        if (m_started.isValid()) {
            std::lock_guard guard(m_lock);
            m_time = m_started.elapsed() / 1000.0;
            m_started.invalidate();
        }
        // The stream goes before the file, so that no block arrives for a file already closed.
        if (m_stream) {
            PulseMainloopLock lock(m_loop);
            disconnectLocked();
        }
        closeFile();
    }

    // Turns the window gathered by read() into dBFS and empties it. Samples held at half scale
    // give an rms of 0.5, about -6 dB; pure silence gives -160 instead of the logarithm of 0. With
    // no new frames the last power stays.
    void updateMeters() override
    {
        std::lock_guard guard(m_lock);
        if (m_windowFrames > 0) {
            const double rms = std::sqrt(m_windowSquares / double(m_windowFrames));
            m_power = rms > 0 ? float(20.0 * std::log10(rms)) : -160.0f;
        }
        m_windowSquares = 0;
        m_windowFrames = 0;
        // The time since the start, as a recorder reports it: a source that delivers nothing
        // (a suspended device) still runs into the limit.
        if (m_started.isValid())
            m_time = m_started.elapsed() / 1000.0;
    }

    double currentTime() const override
    {
        std::lock_guard guard(m_lock);
        return m_time;
    }

    float averagePower() const override
    {
        std::lock_guard guard(m_lock);
        return m_power;
    }

private:
    static void state(pa_stream *, void *userdata)
    {
        // Runs on the mainloop thread and wakes the wait in record().
        pa_threaded_mainloop_signal(static_cast<PulsePreviewRecorder *>(userdata)->m_loop, 0);
    }

    static void read(pa_stream *s, size_t, void *userdata)
    {
        auto *self = static_cast<PulsePreviewRecorder *>(userdata);
        while (pa_stream_readable_size(s) > 0) {
            const void *data = nullptr;
            size_t bytes = 0;
            // 0 bytes means an empty buffer, which must not be dropped; a hole has a length but no
            // data.
            if (pa_stream_peek(s, &data, &bytes) < 0 || bytes == 0)
                return;
            const auto frames = static_cast<sf_count_t>(bytes / sizeof(std::int16_t));
            std::lock_guard guard(self->m_lock);
            if (self->m_file) {
                if (data) {
                    const auto *samples = static_cast<const std::int16_t *>(data);
                    sf_write_short(self->m_file, samples, frames);
                    for (sf_count_t i = 0; i < frames; ++i) {
                        const double v = samples[i] / 32768.0;
                        self->m_windowSquares += v * v;
                    }
                } else {
                    // A hole in the stream is silence of the same length.
                    std::vector<std::int16_t> silence(std::size_t(frames), 0);
                    sf_write_short(self->m_file, silence.data(), frames);
                }
                // Silence adds frames but no squares, so a hole lowers the average power.
                self->m_windowFrames += frames;
            }
            pa_stream_drop(s);
        }
    }

    // The caller must hold the mainloop lock. Clearing the callbacks first keeps the disconnect
    // from calling back into this object.
    void disconnectLocked()
    {
        if (!m_stream)
            return;
        pa_stream_set_read_callback(m_stream, nullptr, nullptr);
        pa_stream_set_state_callback(m_stream, nullptr, nullptr);
        pa_stream_disconnect(m_stream);
        pa_stream_unref(m_stream);
        m_stream = nullptr;
    }

    void closeFile()
    {
        // Keeps read() from writing while the handle is being closed; afterwards it sees null and
        // skips the file.
        std::lock_guard guard(m_lock);
        if (m_file) {
            sf_close(m_file);
            m_file = nullptr;
        }
    }

    pa_threaded_mainloop *m_loop = nullptr;
    pa_stream *m_stream = nullptr;
    mutable std::mutex m_lock;
    SNDFILE *m_file = nullptr;
    double m_windowSquares = 0;
    sf_count_t m_windowFrames = 0;
    double m_time = 0;
    // Valid only while recording, so it also tells stop() and updateMeters() whether time is
    // running.
    QElapsedTimer m_started;
    float m_power = -160.0f;
};

} // namespace

std::unique_ptr<PreviewRecorder> makeSystemPreviewRecorder() { return std::make_unique<PulsePreviewRecorder>(); }

} // namespace vesko::preview
