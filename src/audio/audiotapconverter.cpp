/*
 * Resamples mono float chunks through one streaming soxr instance and measures 16-bit capture
 * samples. convert() keeps the resampler between calls, so its filter history joins the chunks,
 * while flush() drains the tail and ends the stream. CaptureSignal and captureLevel() share no
 * state with the converter.
 */
#include "audiotapconverter.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>

namespace vesko {

AudioTapConverter::AudioTapConverter(double outputRate)
    : m_outputRate(outputRate)
{
}

AudioTapConverter::~AudioTapConverter()
{
    if (m_soxr)
        soxr_delete(m_soxr);
}

std::uint32_t AudioTapConverter::capacityFor(std::size_t frames, double inputRate, double outputRate)
{
    // Written as a negation so that NaN is refused too. Otherwise 100 frames from 48000 to 16000
    // give 33.3, rounded up to 34.
    if (!(inputRate > 0))
        return 0;
    return static_cast<std::uint32_t>(std::ceil(outputRate * static_cast<double>(frames) / inputRate));
}

bool AudioTapConverter::convert(const float *input, std::size_t frames, double inputRate, std::vector<float> &out)
{
    out.clear();
    if (frames == 0 || !(inputRate > 0) || !std::isfinite(inputRate))
        return false;
    if (!m_soxr || inputRate != m_inputRate) {
        // What the old resampler still holds goes with it, unless flush() was called before the
        // rate changed.
        if (m_soxr)
            soxr_delete(m_soxr);
        m_soxr = nullptr;
        soxr_error_t error = nullptr;
        const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
        const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        m_soxr = soxr_create(inputRate, m_outputRate, 1, &error, &io, &quality, nullptr);
        if (error || !m_soxr) {
            m_soxr = nullptr;
            m_inputRate = 0;
            return false;
        }
        m_inputRate = inputRate;
        ++m_created;
    }
    const std::uint32_t capacity = capacityFor(frames, inputRate, m_outputRate);
    if (capacity == 0)
        return false;
    out.resize(capacity);
    size_t used = 0;
    size_t produced = 0;
    if (soxr_process(m_soxr, input, frames, &used, out.data(), capacity, &produced) != nullptr) {
        out.clear();
        return false;
    }
    out.resize(produced);
    // False is normal for a first short chunk: the filter may hold it all back until more input
    // comes.
    return produced > 0;
}

bool AudioTapConverter::flush(std::vector<float> &out)
{
    out.clear();
    if (!m_soxr)
        return false;
    const std::size_t chunk = 4096;
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + chunk);
        size_t produced = 0;
        // A null input tells soxr that the stream has ended; a chunk not filled completely means
        // nothing is left.
        if (soxr_process(m_soxr, nullptr, 0, nullptr, out.data() + at, chunk, &produced) != nullptr) {
            out.resize(at);
            break;
        }
        out.resize(at + produced);
        if (produced < chunk)
            break;
    }
    // The stream has ended: a later chunk starts afresh.
    soxr_delete(m_soxr);
    m_soxr = nullptr;
    m_inputRate = 0;
    return !out.empty();
}

void CaptureSignal::record(const std::int16_t *samples, std::size_t length)
{
    if (!firstSignal) {
        for (std::size_t i = 0; i < length; ++i) {
            if (samples[i] != 0) {
                // The index counts from the start of the capture: with 1600 samples already
                // counted, a hit at 5 gives 1605.
                firstSignal = count + static_cast<std::int64_t>(i);
                break;
            }
        }
    }
    count += static_cast<std::int64_t>(length);
}

float captureLevel(const std::int16_t *samples, std::size_t length)
{
    if (length == 0)
        return 0;
    double sum = 0;
    for (std::size_t i = 0; i < length; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const double meanSquare = sum / static_cast<double>(length) / 1073676289.0;
    // The floor keeps log10 away from zero. A constant amplitude of 3277 is about -20 dB and gives
    // 0.67.
    const double db = 10.0 * std::log10(std::max(meanSquare, 1e-10));
    return static_cast<float>(std::clamp((db + 60.0) / 60.0, 0.0, 1.0));
}

} // namespace vesko
