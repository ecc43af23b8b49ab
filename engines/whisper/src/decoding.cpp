// Greedy decoding of a window with temperature fallback, the timestamp rules and the window's
// timed segments.

#include "whisper/decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace whisper {

namespace {

// The logit of a token that is ruled out. It adds nothing to a softmax sum and loses every
// comparison, so the rules below only have to write it into the array.
constexpr float kNever = -std::numeric_limits<float>::infinity();

std::string trimmed(const std::string &s)
{
    const size_t first = s.find_first_not_of(" \t\n\r");
    if (first == std::string::npos)
        return {};
    const size_t last = s.find_last_not_of(" \t\n\r");
    return s.substr(first, last - first + 1);
}

// log Σ exp(x) over [begin, end).
double logSumExp(const float *x, int64_t begin, int64_t end)
{
    // The largest value is taken out before the exponentials, so every term is at most 1 and the
    // sum cannot overflow: for {1000, 1000} the sum is 2 and the result 1000 + ln 2, about
    // 1000.69.
    float largest = kNever;
    for (int64_t i = begin; i < end; ++i)
        largest = std::max(largest, x[i]);
    // An empty range, or one wholly ruled out, has probability zero. Going on would subtract
    // infinity from infinity and give NaN.
    if (largest == kNever)
        return -std::numeric_limits<double>::infinity();
    double sum = 0;
    for (int64_t i = begin; i < end; ++i)
        sum += std::exp(static_cast<double>(x[i] - largest));
    return largest + std::log(sum);
}

// A tie goes to the lowest id.
int64_t argmax(const float *x, int64_t n)
{
    return std::max_element(x, x + n) - x;
}

// A token drawn with probabilities softmax(logits / temperature); `uniform` in [0, 1).
int64_t draw(const float *logits, int64_t n, float temperature, double uniform)
{
    // Subtracted before the division so that every exponent is at most 0; a logit of 200 at
    // temperature 0.2 would otherwise ask for exp(1000). The temperature must be above 0, which
    // decodeWindow() ensures by taking argmax() otherwise.
    const float largest = *std::max_element(logits, logits + n);
    double total = 0;
    for (int64_t i = 0; i < n; ++i)
        if (logits[i] != kNever)
            total += std::exp(static_cast<double>(logits[i] - largest) / temperature);
    // A point on the running sum of the weights. With weights 1, 0.5, 0.5 and uniform 0.6 the goal
    // is 1.2; the sums run 1, 1.5, so the second token is drawn.
    double goal = uniform * total, sum = 0;
    int64_t last = argmax(logits, n);
    for (int64_t i = 0; i < n; ++i) {
        if (logits[i] == kNever)
            continue;
        sum += std::exp(static_cast<double>(logits[i] - largest) / temperature);
        last = i;
        if (sum > goal)
            return i;
    }
    // Reached when no running sum exceeded the goal, as when every token is ruled out.
    return last;
}

} // namespace

// Both limits are inclusive. Repetitive text fails the first, text the network found unlikely the
// second; decodeWindow() then tries the next temperature.
bool passesChecks(const WindowDecoding &r, const DecodingSettings &settings)
{
    return r.compressionRatio <= settings.compressionRatioThreshold && r.averageLogProb >= settings.logProbThreshold;
}

// Bytes of text per byte of its deflated form, so repetition drives it up: 300 bytes packed into
// 100 give 3. Empty text, or a failed compression, counts as 0.
double compressionRatio(const std::string &text)
{
    if (text.empty())
        return 0;
    // In: the room in the buffer, enough for incompressible text; out: the bytes used.
    uLongf size = compressBound(static_cast<uLong>(text.size()));
    std::vector<Bytef> packed(size);
    if (compress2(packed.data(), &size, reinterpret_cast<const Bytef *>(text.data()), static_cast<uLong>(text.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK || size == 0)
        return 0;
    return static_cast<double>(text.size()) / static_cast<double>(size);
}

// Edits the logits in place. The order matters: the closing comparison of timestamps with text
// must see only the tokens the earlier rules left.
void applyRules(float *logits, const ModelDescription &d, const std::vector<int64_t> &sampled,
                const DecodingSettings &settings)
{
    const int64_t vocabulary = d.dims.vocabulary, begin = d.tokens.timestampBegin, eot = d.tokens.endOfText;
    // Counted in timestamp steps from the window's start; a negative value switches the limit off.
    if (settings.audioEnd >= 0) {
        // No timestamp past the audio; one near its end after some text closes the text.
        const int64_t last = begin + settings.audioEnd;
        const bool saidSomething = std::any_of(sampled.begin(), sampled.end(), [&](int64_t t) { return t < begin; });
        // With audioEnd 500 and endingSteps 10, a timestamp from step 490 on ends the window once
        // there is text. back() needs no test of its own, as saidSomething implies a token.
        if (saidSomething && sampled.back() >= begin && sampled.back() >= last - settings.endingSteps) {
            const float keep = logits[eot];
            std::fill(logits, logits + vocabulary, kNever);
            logits[eot] = std::isfinite(keep) ? keep : 0.0f;
            return;
        }
        if (last + 1 < vocabulary)
            std::fill(logits + last + 1, logits + vocabulary, kNever);
    }
    for (int64_t t : d.suppress)
        logits[t] = kNever;
    if (sampled.empty())
        for (int64_t t : d.beginSuppress)
            logits[t] = kNever;
    logits[d.tokens.noTimestamps] = kNever;

    const size_t n = sampled.size();
    const bool lastWasTimestamp = n >= 1 && sampled[n - 1] >= begin;
    // A missing token before the last counts as a timestamp, so the opening timestamp alone
    // behaves like a finished pair and text must follow it.
    const bool penultimateWasTimestamp = n < 2 || sampled[n - 2] >= begin;
    if (lastWasTimestamp) {
        // A pair ends with text or the end; a lone timestamp opens text that closes with one.
        if (penultimateWasTimestamp)
            std::fill(logits + begin, logits + vocabulary, kNever);
        else
            std::fill(logits, logits + eot, kNever);
    }
    // Time may not run backwards. After a timestamp at step 100 and some text, the next is at
    // least step 101; right after a timestamp that closed text, the same step 100 may be repeated
    // to open the next segment.
    for (size_t i = n; i-- > 0;)
        if (sampled[i] >= begin) {
            const int64_t least = lastWasTimestamp && !penultimateWasTimestamp ? sampled[i] : sampled[i] + 1;
            std::fill(logits + begin, logits + std::min(least, vocabulary), kNever);
            break;
        }
    // The first token has to be a timestamp, at most maxInitialTimestamp steps into the window.
    if (n == 0) {
        std::fill(logits, logits + begin, kNever);
        const int64_t lastAllowed = begin + d.maxInitialTimestamp;
        if (lastAllowed + 1 < vocabulary)
            std::fill(logits + lastAllowed + 1, logits + vocabulary, kNever);
    }
    // Where the timestamps together are likelier than any one text token, a timestamp it is.
    const double all = logSumExp(logits, 0, vocabulary);
    // Both sides are log-probabilities. Three timestamps at 0.15 each sum to 0.45 and beat a text
    // token at 0.4, which a plain argmax() would have picked.
    const double timestamps = logSumExp(logits, begin, vocabulary) - all;
    float bestText = kNever;
    for (int64_t i = 0; i < begin; ++i)
        bestText = std::max(bestText, logits[i]);
    if (bestText != kNever && timestamps > static_cast<double>(bestText) - all)
        std::fill(logits, logits + begin, kNever);
}

// Runs the prompt once, then one attempt per temperature from the same point, until one is silence
// or passes the checks. If none does, the last attempt is returned.
WindowDecoding decodeWindow(StepNetwork &network, const ModelDescription &d, const Tokenizer &tokenizer,
                            int64_t language, const DecodingSettings &settings, const std::function<void()> &check)
{
    const int64_t vocabulary = d.dims.vocabulary;
    const auto checkNow = [&] {
        if (check)
            check();
    };
    WindowDecoding result;
    checkNow();
    const int64_t start = d.tokens.startOfTranscript;
    const float *logits = network.append(&start, 1);
    {
        // Read after the start token alone and before any rule, so it is a softmax over the whole
        // vocabulary.
        const double all = logSumExp(logits, 0, vocabulary);
        result.noSpeechProb = std::exp(static_cast<double>(logits[d.tokens.noSpeech]) - all);
        if (language < 0) {
            float best = kNever;
            // The first language is taken whatever its logit, as the index is still negative;
            // later ones need a strictly larger one.
            for (const Language &l : d.languages)
                if (language < 0 || logits[l.token] > best) {
                    best = logits[l.token];
                    language = l.token;
                }
        }
    }
    result.language = language;
    const int64_t prompt[2] = {language, d.tokens.transcribe};
    checkNow();
    const float *afterPrompt = network.append(prompt, 2);
    // Kept because every attempt starts from these logits without running the prompt again.
    const std::vector<float> first(afterPrompt, afterPrompt + vocabulary);
    const int64_t promptLength = 3;

    std::vector<float> current(static_cast<size_t>(vocabulary)), work(static_cast<size_t>(vocabulary));
    for (size_t attempt = 0; attempt < settings.temperatures.size(); ++attempt) {
        const float temperature = settings.temperatures[attempt];
        // Drops the previous attempt's tokens and keeps the three of the prompt.
        if (attempt > 0)
            network.truncate(promptLength);
        // The same draws for the same audio, whatever ran before.
        std::mt19937_64 random(0x5eedu + attempt);
        std::vector<int64_t> tokens;
        tokens.reserve(static_cast<size_t>(settings.maxTokens));
        double sumLogProb = 0;
        std::copy(first.begin(), first.end(), current.begin());
        for (int64_t step = 0; step < settings.maxTokens; ++step) {
            checkNow();
            std::copy(current.begin(), current.end(), work.begin());
            applyRules(work.data(), d, tokens, settings);
            const double all = logSumExp(work.data(), 0, vocabulary);
            const int64_t token = temperature <= 0.0f
                ? argmax(work.data(), vocabulary)
                : draw(work.data(), vocabulary, temperature, static_cast<double>(random() >> 11) * 0x1.0p-53);
            // Taken over the tokens the rules left and without the temperature, so attempts at
            // different temperatures are measured alike.
            sumLogProb += static_cast<double>(work[static_cast<size_t>(token)]) - all;
            if (token == d.tokens.endOfText)
                break;
            tokens.push_back(token);
            // The last token allowed is not fed to the network, as nobody would read the logits
            // after it.
            if (step + 1 == settings.maxTokens)
                break;
            const float *next = network.append(&token, 1);
            std::copy(next, next + vocabulary, current.begin());
        }
        result.tokens = std::move(tokens);
        result.temperature = temperature;
        result.attempts = static_cast<int>(attempt) + 1;
        // The added one counts the end of text, whose log-probability is in the sum too: nine
        // tokens and the end with a sum of -5 average -0.5. It also keeps an empty result from
        // dividing by zero.
        result.averageLogProb = sumLogProb / static_cast<double>(result.tokens.size() + 1);
        result.compressionRatio = compressionRatio(trimmed(tokenizer.decode(result.tokens)));
        // Silence ends the fallback although its low average fails passesChecks(); otherwise every
        // temperature would be tried on it.
        result.silence = result.noSpeechProb > settings.noSpeechThreshold && result.averageLogProb < settings.logProbThreshold;
        if (result.silence || passesChecks(result, settings))
            break;
    }
    return result;
}

std::vector<Segment> segments(const std::vector<int64_t> &tokens, const ModelDescription &d, const Tokenizer &tokenizer,
                              double duration)
{
    const int64_t begin = d.tokens.timestampBegin, end = begin + d.tokens.timestampCount;
    std::vector<Segment> out;
    std::vector<int64_t> text;
    double opened = 0;
    // Text that decodes to blanks gives no segment. The start is clamped first and then bounds the
    // end, so a segment never ends before it starts or after the audio.
    const auto close = [&](double at) {
        std::string s = trimmed(tokenizer.decode(text));
        text.clear();
        if (s.empty())
            return;
        const double from = std::clamp(opened, 0.0, duration);
        out.push_back({from, std::clamp(at, from, duration), std::move(s)});
    };
    for (int64_t t : tokens) {
        if (t >= begin && t < end) {
            const double at = static_cast<double>(t - begin) * ModelDescription::timestampSeconds;
            if (!text.empty())
                close(at);
            // A timestamp both closes the text before it and opens what follows. In "A text B B
            // text C" the second B finds no text and merely sets the opening time again.
            opened = at;
        } else if (t < tokenizer.textTokenCount()) {
            text.push_back(t);
        }
    }
    // Text without a closing timestamp runs to the end of the audio.
    if (!text.empty())
        close(duration);
    return out;
}

} // namespace whisper
