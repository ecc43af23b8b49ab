#pragma once
// Any audio file to mono F32 samples at a requested rate, in memory. libsndfile reads what it
// knows (WAV, FLAC, Ogg, ...), FFmpeg decodes the rest; libsoxr resamples. The FFmpeg decoder
// is also open to callers that stream a file's audio block by block (decodeStream). It lives in
// the media module (src/media), opened on the first file that needs it; without the module such
// a file fails with vesko::media::ModuleUnavailable, a std::runtime_error.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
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

/// Which audio stream of a file decodeStream reads.
enum class Stream {
    best,  ///< the stream FFmpeg rates best
    first, ///< the first audio stream of the file
};
/// Mono samples at the stream's rate, which is the same for every call of one decode.
using MonoSink = std::function<void(double rate, const float *samples, std::size_t count)>;

/// Decodes one audio stream of a media file with FFmpeg, frame by frame: each frame's channels
/// are averaged and go to `sink`, so the file is never held whole. Only the local file is
/// opened: no protocol prefix, no playlist entry makes FFmpeg open anything else. A damaged
/// packet is skipped. Returns false when the file opens but holds no audio stream.
/// Not a media file, or a decoder failure: std::runtime_error. A rate or channel count no
/// converter takes, or a rate that changes inside the stream: GigaAMError::invalidArguments.
/// `poll` runs before each packet; whatever it or `sink` throws ends decoding and passes on.
bool decodeStream(const std::filesystem::path &path, Stream stream, const MonoSink &sink,
                  const std::function<void()> &poll = {});
} // namespace AudioLoader

} // namespace gigaam
