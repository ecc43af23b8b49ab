#pragma once
// Cutting long dictations for the window-limited recognizer and putting the pieces back.
//
// Audio is 16 kHz mono float; positions are sample indices. Speech probabilities come one per
// 4,096-sample frame (256 ms), the last frame possibly partial.
//
//   windows()  any signal into windows of at most `seconds`, each cut at the quietest 100 ms
//              of its last 3 s;
//   chunks()   a dictation into chunks of at most 20 s: long silences removed, cuts in the
//              longest pause 7–17 s after the chunk start, 3 s of context after each cut;
//              without probabilities, plain 20 s windows;
//   stitch()   the timed words of the chunks, each chunk's words up to its cut, a word
//              repeated across a cut dropped;
//   removingFillers()  Russian hesitation fillers out of the final text.

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace vesko::localrecognition::DictationChunks {

constexpr int64_t sampleRate = 16000;
constexpr int64_t probabilityFrame = 4096;

struct Chunk {
    std::vector<float> samples;
    /// Seconds from the chunk start to its cut; absent for the last chunk and the fallback.
    std::optional<double> keepSeconds;
};

/// A recognised word of one chunk: its text and start in seconds from the chunk start.
using Word = std::pair<QString, double>;

/// seconds must be at least 3.
std::vector<std::vector<float>> windows(const std::vector<float> &samples, double seconds);
std::vector<Chunk> chunks(const std::vector<float> &samples, const std::optional<std::vector<float>> &probabilities);
QString stitch(const std::vector<Chunk> &chunks, const std::vector<std::vector<Word>> &words);
QString removingFillers(const QString &text);

/// Centre of the 100 ms window of lowest energy in [from, to) (later wins ties), stepping by
/// 20 ms; the midpoint when the range is shorter than 100 ms.
int64_t quietestPoint(const std::vector<float> &samples, int64_t from, int64_t to);
/// w without trailing punctuation.
bool isFiller(const QString &w);
/// Lower-cased, letters and numbers only.
QString comparisonForm(const QString &word);

} // namespace vesko::localrecognition::DictationChunks
