/*
 * Builds WAV bytes in memory from a sine wave. toneWav() leaves the layout to RecordingStore,
 * while pcmWav() writes the RIFF chunks itself so that the rate, the channels and an extra chunk
 * can vary.
 */
#pragma once
// Small generated recordings for the pipeline's tests.
#include "recordingstore.h"

#include <QByteArray>
#include <QtEndian>

#include <cmath>
#include <cstdint>
#include <vector>

namespace vesko::test {

/// A tone at 16 kHz mono, canonical.
inline QByteArray toneWav(int samples, double frequency = 440, double amplitude = 0.3)
{
    std::vector<std::int16_t> s(static_cast<std::size_t>(samples));
    // At the default amplitude the peak is 0.3 * 32767, about 9830; an amplitude above 1 would not
    // fit in 16 bits.
    for (int i = 0; i < samples; ++i)
        s[std::size_t(i)] = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * frequency * i / 16000.0)));
    return RecordingStore::wavHeader(s);
}

/// A PCM WAV with any rate and channel count, optionally with a LIST chunk before "data".
inline QByteArray pcmWav(int rate, int channels, int frames, bool listChunk, double frequency = 440)
{
    QByteArray data;
    for (int i = 0; i < frames; ++i) {
        const auto v = std::int16_t(std::lround(0.3 * 32767 * std::sin(2 * M_PI * frequency * i / rate)));
        // Each channel gets the same sample, interleaved frame by frame.
        for (int c = 0; c < channels; ++c) {
            char b[2];
            qToLittleEndian<std::int16_t>(v, b);
            data.append(b, 2);
        }
    }
    auto u32 = [](quint32 v) {
        char b[4];
        qToLittleEndian(v, b);
        return QByteArray(b, 4);
    };
    auto u16 = [](quint16 v) {
        char b[2];
        qToLittleEndian(v, b);
        return QByteArray(b, 2);
    };
    // The byte rate and block size follow from 2 bytes per sample: 44100 Hz stereo gives 176400
    // and 4.
    QByteArray fmt = "fmt " + u32(16) + u16(1) + u16(quint16(channels)) + u32(quint32(rate)) + u32(quint32(rate * channels * 2))
                     + u16(quint16(channels * 2)) + u16(16);
    QByteArray list = listChunk ? QByteArray("LIST") + u32(4) + "INFO" : QByteArray();
    QByteArray body = "WAVE" + fmt + list + "data" + u32(quint32(data.size())) + data;
    // The RIFF size counts from "WAVE" onwards, without the 8 bytes before it.
    return "RIFF" + u32(quint32(body.size())) + body;
}

} // namespace vesko::test
