#pragma once
// An audio file to mono F32 samples at a requested rate, in memory: libsndfile reads it (WAV,
// FLAC, Ogg Vorbis and Opus, MP3, AIFF, CAF, W64, AU, ...) and libsoxr resamples. Formats only
// FFmpeg reads (AAC/M4A, WebM) are the application's to decode, above the engines.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace speech {

struct AudioBuffer {
    std::vector<float> samples; // mono
    int sampleRate = 0;
};

namespace AudioLoader {
/// Channels are averaged; a file at the requested rate (rounded) is not resampled.
/// No file: tensor::EngineError::fileNotFound with the path. A file libsndfile cannot read, and decoder
/// failures, are std::runtime_error.
/// A file is read in pieces, whatever length its header claims; more than two hours of audio,
/// a rate or channel count no converter takes, or a rate that changes inside the file fail with
/// tensor::EngineError::invalidArguments.
AudioBuffer load(const std::filesystem::path &url, int sampleRate);

} // namespace AudioLoader

} // namespace speech
