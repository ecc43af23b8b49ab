/*
 * Runs one decode call from media file to sink. The decoder calls back with mono blocks at the
 * source rate, MonoTo16k converts or slices them, and its deliver hands them on after a
 * cancellation check. Two private exception types carry resampler and sink failures out through
 * the decoder to the catch clauses at the end. These turn a resampler failure into an outcome but
 * rethrow what the sink threw. After the last block the resampler must be flushed, or the tail of
 * the audio would be missing.
 */
#include "audiofiledecoder.h"

#include <media/mediamodule.h>

#include <soxr.h>

#include <QFile>

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

namespace vesko {

namespace {

struct SoxrFreer {
    void operator()(soxr *s) const { soxr_delete(s); }
};

class ResampleFailure : public std::exception {};
/// Carries what the caller's sink threw past the decoder's own error handling.
class SinkFailure : public std::exception {};

constexpr std::size_t kBlock = 4096;

/// Mono blocks at the source rate in, blocks of at most kBlock frames at 16 kHz out.
class MonoTo16k {
public:
    // Both arguments are kept by reference, so they must outlive the object.
    MonoTo16k(const CancellationToken &token, const std::function<void(const float *, std::size_t)> &sink)
        : m_token(token)
        , m_sink(sink)
    {
    }

    void push(double rate, const float *in, std::size_t count)
    {
        // The first block picks pass-through or resampling for the object's whole life; the rate
        // of later blocks is not looked at, so it must stay the same.
        if (m_rate == 0) {
            m_rate = rate;
            // 16 kHz sources pass through as they are: no filter delay, no change of length.
            if (rate != 16000.0) {
                soxr_error_t error = nullptr;
                const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
                const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
                m_soxr.reset(soxr_create(rate, 16000.0, 1, &error, &io, &quality, nullptr));
                if (error || !m_soxr)
                    throw ResampleFailure();
                m_out.resize(kBlock);
            }
        }
        if (!m_soxr) {
            // Slicing keeps the block limit without a copy: 10000 frames go out as 4096, 4096 and
            // 1808.
            for (std::size_t at = 0; at < count; at += kBlock)
                deliver(in + at, std::min(kBlock, count - at));
            return;
        }
        run(in, count, false);
    }

    /// What the sink threw, for SinkFailure.
    std::exception_ptr sinkError() const { return m_sinkError; }

    /// Flushes what the resampler holds back.
    void finish()
    {
        // There is no resampler, and so nothing held back, after a 16 kHz source or when no block
        // arrived.
        if (m_soxr)
            run(nullptr, 0, true);
    }

private:
    void run(const float *in, std::size_t count, bool last)
    {
        std::size_t consumed = 0;
        for (;;) {
            std::size_t used = 0;
            std::size_t produced = 0;
            // A null input tells soxr that the stream has ended, which makes it give up its
            // remaining samples.
            if (soxr_process(m_soxr.get(), in ? in + consumed : nullptr, in ? count - consumed : 0, &used, m_out.data(),
                             m_out.size(), &produced))
                throw ResampleFailure();
            consumed += used;
            if (produced)
                deliver(m_out.data(), produced);
            if (last && produced == 0)
                break;
            // A full output buffer may mean more is waiting, so the loop goes on even with all
            // input used. A block of 4096 frames at 8 kHz becomes about 8192 and needs more than
            // one pass.
            if (!last && consumed >= count && produced < m_out.size())
                break;
        }
    }

    void deliver(const float *data, std::size_t count)
    {
        // Stays outside the try, so a cancellation is not recorded as an error of the sink.
        m_token.throwIfCancelled();
        try {
            m_sink(data, count);
        } catch (...) {
            m_sinkError = std::current_exception();
            throw SinkFailure();
        }
    }

    const CancellationToken &m_token;
    const std::function<void(const float *, std::size_t)> &m_sink;
    double m_rate = 0;
    std::unique_ptr<soxr, SoxrFreer> m_soxr;
    std::vector<float> m_out;
    std::exception_ptr m_sinkError;
};

} // namespace

AudioDecodeOutcome decodeAudioFileMono16k(const QString &path, AudioStreamChoice choice, const CancellationToken &token,
                                          const std::function<void(const float *, std::size_t)> &sink)
{
    MonoTo16k resampler(token, sink);
    try {
        const bool found = media::module().decodeStream(
            std::filesystem::path(QFile::encodeName(path).toStdString()), choice == AudioStreamChoice::first,
            [&resampler](double rate, const float *samples, std::size_t count) { resampler.push(rate, samples, count); },
            [&token] { token.throwIfCancelled(); });
        if (!found)
            return AudioDecodeOutcome::noAudioStream;
        resampler.finish();
    } catch (const SinkFailure &) {
        // Gives the caller the sink's own exception, with its type intact, in place of the
        // wrapper.
        std::rethrow_exception(resampler.sinkError());
    } catch (const ResampleFailure &) {
        return AudioDecodeOutcome::unreadable;
    } catch (const std::runtime_error &) {
        return AudioDecodeOutcome::unreadable;
    }
    return AudioDecodeOutcome::decoded;
}

} // namespace vesko
