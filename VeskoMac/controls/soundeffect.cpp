/*
 * Maps sound effects to resource and plain names, synthesises the error sound as an in-memory WAV
 * file, and reads the haptics setting.
 */
#include "soundeffect.h"

#include <support/typedsettings.h>

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko::controls {

QString soundResourceName(MacSoundEffect effect)
{
    switch (effect) {
    case MacSoundEffect::recordingStart:
        return QStringLiteral("Start");
    case MacSoundEffect::recordingEnd:
        return QStringLiteral("End");
    case MacSoundEffect::transcriptInsert:
        return QStringLiteral("Paste");
    case MacSoundEffect::copy:
        return QStringLiteral("Copy");
    case MacSoundEffect::undo:
        return QStringLiteral("Undo");
    // There is no resource for this one; errorSoundData builds a sound in code instead.
    case MacSoundEffect::error:
        return {};
    case MacSoundEffect::trash:
        return QStringLiteral("Trash");
    case MacSoundEffect::tear:
        return QStringLiteral("Tear");
    case MacSoundEffect::restore:
        return QStringLiteral("Restore");
    }
    return {};
}

const char *soundEffectName(MacSoundEffect effect)
{
    switch (effect) {
    case MacSoundEffect::recordingStart:
        return "recordingStart";
    case MacSoundEffect::recordingEnd:
        return "recordingEnd";
    case MacSoundEffect::transcriptInsert:
        return "transcriptInsert";
    case MacSoundEffect::copy:
        return "copy";
    case MacSoundEffect::undo:
        return "undo";
    case MacSoundEffect::error:
        return "error";
    case MacSoundEffect::trash:
        return "trash";
    case MacSoundEffect::tear:
        return "tear";
    case MacSoundEffect::restore:
        return "restore";
    }
    return "";
}

// Mixes two overlapping decaying tones into a buffer of doubles, then writes a 44-byte header and
// 16-bit mono samples. The second tone starts at 0.11 s and lasts 0.25 s, so it ends at 0.36 s,
// which is 17280 samples at 48000 Hz.
QByteArray errorSoundData()
{
    constexpr int rate = 48000;
    constexpr int count = 17280; // 0.36 s
    std::vector<double> buffer(count, 0.0);
    struct Tone {
        double frequency, start, duration;
    };
    for (const Tone tone : {Tone{587.33, 0.0, 0.16}, Tone{440.0, 0.11, 0.25}}) {
        const int first = int(tone.start * rate);
        const int samples = int(tone.duration * rate);
        for (int i = 0; i < samples; ++i) {
            const int index = first + i;
            // Guards the buffer's end should a tone's start and length be changed to run past it.
            if (index > count - 1)
                continue;
            const double t = double(i) / rate;
            const double f = tone.frequency;
            // Each tone is a sine plus its octave at 0.22 strength. The envelope rises linearly
            // over the first 6 ms, which avoids a click, and decays exponentially. Samples are
            // added, not assigned, because the tones overlap between 0.11 s and 0.16 s.
            buffer[index] += (std::sin(2 * M_PI * f * t) + 0.22 * std::sin(4 * M_PI * f * t)) *
                             (std::exp(-13 * t) * std::min(t / 0.006, 1.0)) * 0.3;
        }
    }

    QByteArray wav(44 + 2 * count, Qt::Uninitialized);
    char *p = wav.data();
    // The three helpers write at p and move it on, so the order of the calls below is the file
    // layout.
    auto u32 = [&p](quint32 v) { qToLittleEndian(v, p); p += 4; };
    auto u16 = [&p](quint16 v) { qToLittleEndian(v, p); p += 2; };
    auto tag = [&p](const char *t) { std::copy(t, t + 4, p); p += 4; };
    tag("RIFF");
    // The RIFF size leaves out its own first 8 bytes: 36 + 34560 = 34596 for a file of 34604
    // bytes.
    u32(36 + 2 * count);
    tag("WAVE");
    tag("fmt ");
    u32(16);
    // Format 1 is integer PCM, followed by one channel.
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    tag("data");
    u32(2 * count);
    for (double s : buffer) {
        // Clamped to the range -1 to 1 first, since the summed tones could otherwise overflow 16
        // bits.
        const double v = s < 1 ? std::max(s, -1.0) * 32767 : 32767;
        u16(quint16(qint16(std::trunc(v))));
    }
    return wav;
}

// Only a stored boolean counts. A missing value or one of another type, such as the string
// "false", leaves haptics on.
bool hapticsEnabled(const TypedSettings &defaults)
{
    const QVariant v = defaults.value(QStringLiteral("VeskoMac.hapticsEnabled"));
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

void performHaptic(HapticPattern)
{
}

} // namespace vesko::controls
