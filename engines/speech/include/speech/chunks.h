#pragma once
// A long dictation cut into chunks a recognizer takes one by one, and their words stitched back.
//
// Audio is 16 kHz mono; positions are sample indices. With speech probabilities (one per 4,096
// samples, speechactivity/speechactivity.h) a silence of 2 s or more is taken out but for 0.5 s
// on each side, and each chunk of at most 20 s is cut in the longest pause between 7 and 17 s
// after its start (probed every 0.1 s; none: the quietest 100 ms between 14 and 17 s), with 3 s
// after the cut that the next chunk, starting at the cut, repeats. A word belongs to the chunk
// it starts in before the cut; a next chunk's first word that starts within 0.6 s and repeats
// the word before the cut is dropped. Without probabilities the chunks are plain windows
// (speech/windows.h) and their texts are joined.
//
//   std::vector<speech::Chunk> cut = speech::chunks(samples, probabilities);
//   // recognise every cut[i].samples into words[i] (starts in seconds from the chunk's start)
//   std::string text = speech::stitch(cut, words);

#include <speech/transcript.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace speech {

/// The samples of one speech probability.
constexpr int64_t probabilityFrameSamples = 4096;

struct Chunk {
    std::vector<float> samples; // with the context after its cut
    /// Seconds from the chunk's start to its cut; none for the last chunk and for plain windows.
    std::optional<double> keepSeconds;
};

/// The lengths of the chunks, in samples. The defaults are a 20 s chunk; forWindow() scales the
/// cut's search to another length and keeps the rest.
struct ChunkLimits {
    int64_t limit = 320000;         // a rest this long or shorter is one chunk
    int64_t searchStart = 112000;   // the first probe for a pause
    int64_t searchEnd = 272000;     // probes stay before this
    int64_t fallbackStart = 224000; // the quietest point is searched from here to searchEnd
    int64_t context = 48000;        // kept after a cut

    /// Chunks of at most `samples` (at least 10 s of them): the search ends 3 s and its fallback
    /// 6 s before the chunk's end.
    static ChunkLimits forWindow(int64_t samples);
};

/// The chunks of `samples`. `probabilities` holds one per 4,096 samples (the last possibly for
/// fewer) and must not have more frames than the samples; none or empty gives plain windows.
std::vector<Chunk> chunks(const std::vector<float> &samples, const std::vector<float> *probabilities,
                          const ChunkLimits &limits = {});

/// The text of the chunks' words: words[i] are chunk i's, their starts in seconds from its
/// start. Lists beyond the shorter of the two are ignored.
std::string stitch(const std::vector<Chunk> &chunks, const std::vector<std::vector<TimedWord>> &words);

/// What a recognizer made of one chunk.
struct ChunkText {
    std::string text;
    std::vector<TimedWord> words; // starts from the chunk's start
};
/// The whole text of `samples`: cut by chunks(), each chunk through `recognize` in order, then
/// stitched (with probabilities) or the chunk texts joined (without). `recognize` may throw to stop.
std::string recognizeInChunks(const std::vector<float> &samples, const std::vector<float> *probabilities,
                              const std::function<ChunkText(const std::vector<float> &)> &recognize,
                              const ChunkLimits &limits = {});

} // namespace speech
