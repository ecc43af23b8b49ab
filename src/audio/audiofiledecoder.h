#pragma once
// @brief Decoding the audio of any media file to 16 kHz mono float.
//
// The engine's FFmpeg decoder reads the container and the chosen audio stream, each frame's
// channels averaged to one at the source rate, and libsoxr converts the rate. Blocks of at
// most 4096 frames go to the sink as they are decoded, so a file is never held whole.
//
//   const auto outcome = decodeAudioFileMono16k(path, AudioStreamChoice::first, token,
//                                               [&](const float *data, size_t count) { ... });

#include "cancellation.h"

#include <QString>

#include <cstddef>
#include <functional>

namespace vesko {

enum class AudioStreamChoice {
    best,  ///< the stream FFmpeg rates best
    first, ///< the first audio stream of the file
};

enum class AudioDecodeOutcome {
    decoded,
    noAudioStream, ///< the file opened but holds no audio stream (a video without sound)
    unreadable,    ///< not a media file, or decoding failed
};

/// Streams the chosen stream's audio to `sink`. `token` is checked before each block and a
/// cancellation throws CancelledError; an exception thrown by `sink` ends decoding and passes on.
AudioDecodeOutcome decodeAudioFileMono16k(const QString &path, AudioStreamChoice choice, const CancellationToken &token,
                                          const std::function<void(const float *, std::size_t)> &sink);

} // namespace vesko
