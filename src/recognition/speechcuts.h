#pragma once
// Long dictations cut in their pauses, for every on-device engine: the speech-activity detector
// a recognizer makes once and keeps, and the chunks a dictation goes through (speech/chunks.h).
//
// A detector whose model is refused (a damaged or truncated file) leaves the recognizer
// without one: dictations are then cut into fixed windows and their texts joined, and the
// refusal is logged once per process.

#include <speech/chunks.h>
#include <speechactivity/speechactivity.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace vesko {

class SpeechCuts {
public:
    /// The detector of the model file's bytes (the program's own by default).
    explicit SpeechCuts(std::span<const uint8_t> modelFile = speechactivity::builtinModel());
    /// Whether the detector is there (the recognizer's usesSpeechCuts).
    bool available() const { return m_activity.has_value(); }

    /// A chunk's samples to its text and words. It may throw to stop.
    using Recognize = std::function<speech::ChunkText(const std::vector<float> &)>;
    /// The text of a dictation: its speech probabilities (when there is a detector), its chunks
    /// of at most `limits`, each through `recognize`, stitched. `check` runs after the detector.
    std::string transcribe(const std::vector<float> &samples, const Recognize &recognize, const std::function<void()> &check,
                           const speech::ChunkLimits &limits = {}) const;

private:
    std::optional<speechactivity::SpeechActivity> m_activity;
};

} // namespace vesko
