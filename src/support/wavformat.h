#pragma once
// @brief The canonical WAV every recording is stored, recognised and sent in, and a reader of
// the PCM samples of any plain WAV file.
//
// Canonical: 16 kHz, mono, signed 16-bit little-endian PCM behind exactly one "fmt " chunk and
// one "data" chunk (a 44-byte RIFF header). Layout, little-endian:
//
//   0 "RIFF"  4 size = length-8  8 "WAVE"  12 "fmt "  16 16  20 1 (PCM)  22 1 (mono)
//   24 16000  28 32000 (byte rate)  32 2 (block align)  34 16 (bits)  36 "data"  40 2n
//
//   QByteArray wav = wav::canonicalHeader(quint32(pcm.size())) + pcm;
//   if (wav::isCanonical(wav)) ...
#include <QByteArray>
#include <QByteArrayView>

#include <cstdint>
#include <optional>

namespace vesko::wav {

inline constexpr qsizetype kHeaderBytes = 44;
inline constexpr std::uint32_t kSampleRate = 16000;

/// The 44-byte header in front of `dataBytes` bytes of samples; the byte rate follows the
/// sample rate (mono, 16-bit).
QByteArray canonicalHeader(std::uint32_t dataBytes, std::uint32_t sampleRate = kSampleRate);

/// Rewrites the two size fields of a canonical header in place (`header` holds at least 44 bytes).
void setDataSize(char *header, std::uint32_t dataBytes);

/// The fixed fields of the canonical header, sizes not looked at (a recording still being
/// written says 36 and 0).
bool hasCanonicalFormat(QByteArrayView bytes);

/// A canonical WAV with at least one sample: even length, the fixed fields, and both sizes
/// agreeing with the byte count. A bare header is not a recording.
bool isCanonical(QByteArrayView bytes);

/// Where the samples of a mono 16-bit PCM WAV stand, whatever chunks come before them.
struct PcmData {
    qsizetype offset = 0;
    qsizetype frames = 0;
};
/// None unless the bytes are RIFF/WAVE with a PCM, mono, 16-bit "fmt " chunk at
/// `sampleRate` before the "data" chunk; a data chunk cut short counts the frames present.
std::optional<PcmData> findPcm(QByteArrayView bytes, std::uint32_t sampleRate = kSampleRate);

} // namespace vesko::wav
