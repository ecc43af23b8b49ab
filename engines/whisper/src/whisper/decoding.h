#pragma once
// Greedy decoding of one window with temperature fallback.
//
// The prompt is the start of transcript, the language and the task; timestamps are kept. Each
// step's logits lose the suppressed tokens (and, first, the blank and the end of text), then
// the timestamp rules: timestamps come in pairs, never go back, the first is a timestamp no
// later than the description's limit, and where all timestamps together are likelier than the
// likeliest text token, a timestamp comes next. At temperature 0 the likeliest token is taken,
// above it one is drawn from the logits divided by the temperature. A decoding whose text
// compresses more than 2.4 times, or whose tokens' mean log-probability is below −1, is done
// again at the next temperature (0.2 steps, two at most); one whose start gave the no-speech
// token a probability above 0.6 with that mean below −1 is silence.

#include "whisper/model.h"
#include "whisper/tokenizer.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace whisper {

/// The decoder seen by the search: logits of the vocabulary after tokens appended.
class StepNetwork {
public:
    virtual ~StepNetwork() = default;
    /// Appends tokens (at most 4) at the next positions: the logits that follow the last, valid
    /// until the next call.
    virtual const float *append(const int64_t *tokens, int64_t n) = 0;
    /// Keeps the first `length` positions.
    virtual void truncate(int64_t length) = 0;
};

struct DecodingSettings {
    std::vector<float> temperatures{0.0f, 0.2f, 0.4f};
    double compressionRatioThreshold = 2.4;
    double logProbThreshold = -1.0;
    double noSpeechThreshold = 0.6;
    int64_t maxTokens = 224;
    /// Where the window's audio ends, in timestamp steps (none: the window is all audio). No
    /// timestamp comes later, and one within `endingSteps` of it ends the text: past its audio
    /// the model would start over on what it heard.
    int64_t audioEnd = -1;
    int64_t endingSteps = 25;
};

struct Segment {
    double start = 0, end = 0; // seconds in the window
    std::string text;
};

struct WindowDecoding {
    std::vector<int64_t> tokens; // sampled, without the end of text
    int64_t language = -1;       // the prompt's language token
    double averageLogProb = 0;
    double compressionRatio = 0;
    double noSpeechProb = 0;
    float temperature = 0;
    bool silence = false;
    int attempts = 0;
};

/// Whether a decoding passes the checks (compression and mean log-probability) that would
/// otherwise have it done again at the next temperature.
bool passesChecks(const WindowDecoding &decoding, const DecodingSettings &settings);

/// The size of the text's bytes over their zlib-compressed size (0 for no text).
double compressionRatio(const std::string &text);

/// Sets the logits of the tokens that may not come next to −∞: the suppressed ones, at the
/// first step the begin-suppressed ones, and the timestamp rules after `sampled`.
void applyRules(float *logits, const ModelDescription &description, const std::vector<int64_t> &sampled,
                const DecodingSettings &settings = {});

/// Decodes one window whose audio the network has taken. `language`: the prompt's language
/// token, or -1 to take the likeliest language after the start of transcript. `check` runs
/// before every step.
WindowDecoding decodeWindow(StepNetwork &network, const ModelDescription &description, const Tokenizer &tokenizer,
                            int64_t language, const DecodingSettings &settings = {},
                            const std::function<void()> &check = {});

/// The timed segments of a decoding's tokens: text between timestamp tokens, times clipped to
/// `duration` (text with no timestamp after it ends there).
std::vector<Segment> segments(const std::vector<int64_t> &tokens, const ModelDescription &description,
                              const Tokenizer &tokenizer, double duration);

} // namespace whisper
