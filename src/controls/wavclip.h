#pragma once
// @brief Reads a RIFF/WAVE file of integer PCM (8, 16, 24 or 32 bits) or 32-bit float, one or
// two channels, into mono samples at a given rate (libsndfile reads, libsoxr resamples). A
// file libsndfile cannot open, of another format or without samples is refused with a reason;
// a data chunk that claims more than the file holds gives the samples it does hold.

#include <QByteArray>
#include <QString>

#include <optional>
#include <vector>

namespace vesko::controls {

struct WavClip {
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    /// Mono samples in -1 ... 1 at `sampleRate`.
    std::vector<float> samples;

    /// Parses `bytes`; none with `error` set when it is not a WAV file this reader takes.
    static std::optional<WavClip> parse(const QByteArray &bytes, QString *error = nullptr);
    /// The samples at `rate`; empty when the resampler refuses.
    std::vector<float> resampled(int rate) const;
};

} // namespace vesko::controls
