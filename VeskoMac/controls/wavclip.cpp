/*
 * Decodes a WAV file held in memory into mono float samples between -1 and 1, and resamples them
 * by linear interpolation. Parsing first walks the chunks to find the format and the data, then
 * validates them, and converts samples only after that. A rejected file gives no clip and a reason
 * in the optional error string.
 */
#include "wavclip.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vesko::controls {

namespace {

// The error pointer may be null when the caller does not want the reason.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

} // namespace

std::optional<WavClip> WavClip::parse(const QByteArray &bytes, QString *error)
{
    const char *data = bytes.constData();
    const qsizetype size = bytes.size();
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        fail(error, QStringLiteral("not a RIFF/WAVE file"));
        return std::nullopt;
    }
    int format = 0;
    WavClip clip;
    const char *pcm = nullptr;
    qsizetype pcmSize = 0;
    // Chunks follow the 12-byte header, each padded to an even size.
    for (qsizetype at = 12; at + 8 <= size;) {
        const quint32 length = qFromLittleEndian<quint32>(data + at + 4);
        const qsizetype body = at + 8;
        // Compared with the bytes left after the chunk header, so the reads below stay inside the
        // buffer. The loop condition keeps that difference from being negative.
        if (length > quint32(size - body)) {
            fail(error, QStringLiteral("chunk runs past the end of the file"));
            return std::nullopt;
        }
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            if (length < 16) {
                fail(error, QStringLiteral("format chunk too short"));
                return std::nullopt;
            }
            // Offsets within the format chunk: 0 format, 2 channels, 4 sample rate, 14 bits per
            // sample. The 16-byte minimum above covers them all.
            format = qFromLittleEndian<quint16>(data + body);
            clip.channels = qFromLittleEndian<quint16>(data + body + 2);
            clip.sampleRate = int(qFromLittleEndian<quint32>(data + body + 4));
            clip.bitsPerSample = qFromLittleEndian<quint16>(data + body + 14);
            if (format == 0xFFFE && length >= 40) // extensible: the sub-format's first two bytes
                format = qFromLittleEndian<quint16>(data + body + 24);
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            // Only remembered here, because the sample format is judged after the whole walk. If
            // there are several data chunks the last one is used.
            pcm = data + body;
            pcmSize = length;
        }
        // A chunk of 5 bytes takes up 6, so the next header starts one byte later.
        at = body + length + (length & 1);
    }
    if (!format) {
        fail(error, QStringLiteral("no format chunk"));
        return std::nullopt;
    }
    if (!pcm) {
        fail(error, QStringLiteral("no data chunk"));
        return std::nullopt;
    }
    const bool integer = format == 1 && (clip.bitsPerSample == 8 || clip.bitsPerSample == 16 || clip.bitsPerSample == 24 ||
                                         clip.bitsPerSample == 32);
    const bool floating = format == 3 && clip.bitsPerSample == 32;
    if (!integer && !floating) {
        fail(error, QStringLiteral("unsupported sample format %1 with %2 bits").arg(format).arg(clip.bitsPerSample));
        return std::nullopt;
    }
    // The lower channel limit also keeps the divisions below from dividing by zero.
    if (clip.channels < 1 || clip.channels > 2 || clip.sampleRate < 1000 || clip.sampleRate > 384000) {
        fail(error, QStringLiteral("unsupported layout: %1 channels at %2 Hz").arg(clip.channels).arg(clip.sampleRate));
        return std::nullopt;
    }
    const int bytesPerSample = clip.bitsPerSample / 8;
    // Integer division drops an incomplete last frame: 10 bytes of 16-bit stereo give 2 frames of
    // 4 bytes.
    const qsizetype frames = pcmSize / (bytesPerSample * clip.channels);
    clip.samples.resize(size_t(frames));
    for (qsizetype f = 0; f < frames; ++f) {
        float sum = 0;
        for (int c = 0; c < clip.channels; ++c) {
            const char *s = pcm + (f * clip.channels + c) * bytesPerSample;
            float v = 0;
            if (floating) {
                v = qFromLittleEndian<float>(s);
                // A NaN would pass through std::clamp and an infinity would swamp the mix, so both
                // become silence.
                if (!std::isfinite(v))
                    v = 0;
            } else if (bytesPerSample == 1) {
                // 8-bit WAV samples are unsigned with silence at 128; 0 becomes -1 and 255 becomes
                // about 0.99.
                v = (quint8(s[0]) - 128) / 128.0f;
            } else if (bytesPerSample == 2) {
                v = qFromLittleEndian<qint16>(s) / 32768.0f;
            } else if (bytesPerSample == 3) {
                // The three bytes go into the top of a 32-bit word, so the shift back down extends
                // the sign: FF FF FF gives -1, not 16777215.
                const qint32 x = qint32(quint32(quint8(s[0])) << 8 | quint32(quint8(s[1])) << 16 | quint32(quint8(s[2])) << 24) >> 8;
                v = x / 8388608.0f;
            } else {
                v = float(qFromLittleEndian<qint32>(s) / 2147483648.0);
            }
            sum += v;
        }
        // Channels are averaged, so stereo 0.5 and -0.1 give 0.2.
        clip.samples[size_t(f)] = std::clamp(sum / clip.channels, -1.0f, 1.0f);
    }
    return clip;
}

// The target rate must be positive. An unchanged rate or an empty clip returns a plain copy, which
// also keeps size() - 1 below from wrapping around.
std::vector<float> WavClip::resampled(int rate) const
{
    if (rate == sampleRate || samples.empty())
        return samples;
    const double step = double(sampleRate) / rate;
    // Counts the output positions that fall within the input. Five samples going from 48000 to
    // 24000 Hz have step 2, so floor(4 / 2) + 1 = 3 samples, taken at 0, 2 and 4.
    const size_t count = size_t(std::floor((samples.size() - 1) / step)) + 1;
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) {
        const double x = i * step;
        const size_t k = size_t(x);
        const double frac = x - k;
        const float a = samples[k];
        // The last input sample has no right neighbour and stands in for it.
        const float b = k + 1 < samples.size() ? samples[k + 1] : a;
        out[i] = float(a + (b - a) * frac);
    }
    return out;
}

} // namespace vesko::controls
