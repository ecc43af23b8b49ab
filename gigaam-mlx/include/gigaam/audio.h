#pragma once
// Any audio file to mono F32 samples at a requested rate, in memory. libsndfile reads what it
// knows (WAV, FLAC, Ogg, ...), FFmpeg decodes the rest; libsoxr resamples.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace gigaam {

struct AudioBuffer {
    std::vector<float> samples; // mono
    int sampleRate = 0;
};

namespace AudioLoader {
/// Channels are averaged; a file at the requested rate (rounded) is not resampled.
/// No file: GigaAMError::fileNotFound with the path. Decoder failures are std::runtime_error.
/// A file is read in pieces, whatever length its header claims; more than two hours of audio,
/// a rate or channel count no converter takes, or a rate that changes inside the file fail with
/// GigaAMError::invalidArguments.
AudioBuffer load(const std::filesystem::path &url, int sampleRate);
} // namespace AudioLoader

} // namespace gigaam
