/*
 * Maps each interface sound to its resource name and synthesises the one that has none. The
 * synthesis adds two overlapping tones into a buffer of doubles, then converts that buffer to
 * 16-bit samples behind a WAV header.
 */
#include "soundeffect.h"

#include <support/typedsettings.h>
#include <support/wavformat.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko::controls {

QString soundResourceName(InterfaceSound effect)
{
    switch (effect) {
    case InterfaceSound::recordingStart:
        return QStringLiteral("Start");
    case InterfaceSound::recordingEnd:
        return QStringLiteral("End");
    case InterfaceSound::transcriptInsert:
        return QStringLiteral("Paste");
    case InterfaceSound::copy:
        return QStringLiteral("Copy");
    case InterfaceSound::undo:
        return QStringLiteral("Undo");
    case InterfaceSound::error:
        return {};
    case InterfaceSound::trash:
        return QStringLiteral("Trash");
    case InterfaceSound::tear:
        return QStringLiteral("Tear");
    case InterfaceSound::restore:
        return QStringLiteral("Restore");
    }
    return {};
}

QByteArray errorSoundData()
{
    constexpr int rate = 48000;
    constexpr int count = 17280; // 0.36 s
    std::vector<double> buffer(count, 0.0);
    struct Tone {
        double frequency, start, duration;
    };
    // The first tone fills samples 0 to 7679 and the second 5280 to 17279, so they overlap from
    // 0.11 to 0.16 s and the second ends exactly with the buffer.
    for (const Tone tone : {Tone{587.33, 0.0, 0.16}, Tone{440.0, 0.11, 0.25}}) {
        const int first = int(tone.start * rate);
        const int samples = int(tone.duration * rate);
        for (int i = 0; i < samples; ++i) {
            const int index = first + i;
            if (index > count - 1)
                continue;
            const double t = double(i) / rate;
            const double f = tone.frequency;
            // A sine plus 22% of its octave, under a linear 6 ms attack that avoids a click and an
            // exponential decay. A tone stays below 1.22 * 0.3 = 0.366, so even two together do
            // not reach full scale.
            buffer[index] += (std::sin(2 * M_PI * f * t) + 0.22 * std::sin(4 * M_PI * f * t)) *
                             (std::exp(-13 * t) * std::min(t / 0.006, 1.0)) * 0.3;
        }
    }

    QByteArray file = wav::canonicalHeader(2 * count, rate);
    file.reserve(wav::kHeaderBytes + 2 * count);
    for (double s : buffer) {
        // Held to -1 ... 1 before scaling, then cut towards zero: 0.5 becomes 16383, and -1
        // becomes -32767.
        const double v = s < 1 ? std::max(s, -1.0) * 32767 : 32767;
        char bytes[2];
        qToLittleEndian(qint16(std::trunc(v)), bytes);
        file.append(bytes, 2);
    }
    return file;
}

} // namespace vesko::controls
