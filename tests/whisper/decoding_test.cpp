// The decoding over scripted logits: the prompt and the language, the timestamp rules, the
// temperature fallback and silence, the limits, and the timed segments of the tokens.

#include "publishedmodel.h"

#include "whisper/decoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace whisper;
using namespace whisper::test;

namespace {

constexpr float kOff = -30.0f;
const float kNeverLogit = -std::numeric_limits<float>::infinity();

int64_t timestamp(int64_t step)
{
    return Tokens::timestampBegin + step;
}

// The description and vocabulary of the random network, without installing it.
struct ScriptModel {
    ModelDescription description;
    Tokenizer tokenizer;
    ScriptModel()
    {
        Folder work;
        writePublished(work / "published");
        description = describePublished(work / "published");
        tokenizer = publishedTokenizer(work / "published", description);
    }
};

const ScriptModel &scriptModel()
{
    static const ScriptModel model;
    return model;
}

// Logits chosen by a script from the sequence so far and the attempt (the truncations seen).
class ScriptedSteps final : public StepNetwork {
public:
    using Script = std::function<void(const std::vector<int64_t> &sequence, int attempt, std::vector<float> &logits)>;
    explicit ScriptedSteps(Script script)
        : m_script(std::move(script))
        , m_logits(static_cast<size_t>(Tokens::vocabulary))
    {
    }
    const float *append(const int64_t *tokens, int64_t n) override
    {
        EXPECT_GE(n, 1);
        EXPECT_LE(n, 4);
        sequence.insert(sequence.end(), tokens, tokens + n);
        longest = std::max(longest, sequence.size());
        std::fill(m_logits.begin(), m_logits.end(), kOff);
        m_script(sequence, truncations, m_logits);
        return m_logits.data();
    }
    void truncate(int64_t length) override
    {
        sequence.resize(static_cast<size_t>(length));
        ++truncations;
    }
    std::vector<int64_t> sequence;
    size_t longest = 0;
    int truncations = 0;

private:
    Script m_script;
    std::vector<float> m_logits;
};

// The script of a confident decoding of `text` between two timestamps, whatever the attempt.
void say(const std::vector<int64_t> &text, const std::vector<int64_t> &sequence, std::vector<float> &logits)
{
    const size_t sampled = sequence.size() - 3;
    if (sequence.size() < 3)
        return;
    if (sampled == 0)
        logits[static_cast<size_t>(timestamp(0))] = 0;
    else if (sampled <= text.size())
        logits[static_cast<size_t>(text[sampled - 1])] = 0;
    else if (sampled == text.size() + 1)
        logits[static_cast<size_t>(timestamp(40))] = 0;
    else
        logits[static_cast<size_t>(Tokens::endOfText)] = 0;
}

std::vector<int64_t> bytesOf(const std::string &s)
{
    std::vector<int64_t> out;
    for (unsigned char c : s)
        out.push_back(c);
    return out;
}

// Text likelier than all timestamps together unless the logits are given.
std::vector<bool> allowed(const std::vector<int64_t> &sampled, std::vector<float> logits = {}, int64_t audioEnd = -1)
{
    DecodingSettings settings;
    settings.audioEnd = audioEnd;
    if (logits.empty()) {
        logits.assign(static_cast<size_t>(Tokens::vocabulary), 0.0f);
        std::fill(logits.begin() + Tokens::timestampBegin, logits.end(), -10.0f);
    }
    applyRules(logits.data(), scriptModel().description, sampled, settings);
    std::vector<bool> out(logits.size());
    for (size_t i = 0; i < logits.size(); ++i)
        out[i] = logits[i] != kNeverLogit;
    return out;
}

} // namespace

TEST(WhisperDecoding, ThePromptAndTheLanguage)
{
    const ScriptModel &m = scriptModel();
    // After the start of transcript a text token is likelier than any language: the likeliest
    // language is taken all the same.
    ScriptedSteps steps([](const std::vector<int64_t> &seq, int, std::vector<float> &logits) {
        if (seq.size() == 1) {
            logits['a'] = 9;
            logits[Tokens::german] = 3;
            logits[Tokens::russian] = 5;
            logits[Tokens::english] = 4;
        }
        say(bytesOf("hi"), seq, logits);
    });
    WindowDecoding r = decodeWindow(steps, m.description, m.tokenizer, -1);
    EXPECT_EQ(r.language, Tokens::russian);
    ASSERT_GE(steps.sequence.size(), 3u);
    EXPECT_EQ(steps.sequence[0], Tokens::startOfTranscript);
    EXPECT_EQ(steps.sequence[1], Tokens::russian);
    EXPECT_EQ(steps.sequence[2], Tokens::transcribe);
    EXPECT_EQ(r.tokens, (std::vector<int64_t>{timestamp(0), 'h', 'i', timestamp(40)}));
    EXPECT_EQ(r.attempts, 1);
    EXPECT_FALSE(r.silence);
    EXPECT_NEAR(r.averageLogProb, 0.0, 1e-6);

    // A language given is the prompt's.
    ScriptedSteps given([](const std::vector<int64_t> &seq, int, std::vector<float> &logits) { say(bytesOf("x"), seq, logits); });
    r = decodeWindow(given, m.description, m.tokenizer, Tokens::german);
    EXPECT_EQ(r.language, Tokens::german);
    EXPECT_EQ(given.sequence[1], Tokens::german);
}

TEST(WhisperDecoding, TimestampRules)
{
    const int64_t eot = Tokens::endOfText, begin = Tokens::timestampBegin, vocabulary = Tokens::vocabulary;
    struct Case {
        const char *what;
        std::vector<int64_t> sampled;
        bool text, endOfText;
        int64_t firstTimestamp, lastTimestamp; // the allowed ones, or -1 for none
        int64_t audioEnd = -1;                 // a window whose audio ends early
    };
    const std::vector<Case> cases = {
        {"first: a timestamp no later than 1 s", {}, false, false, 0, 50},
        {"after a first timestamp: text", {timestamp(5)}, true, true, -1, -1},
        {"in text: a later timestamp", {timestamp(5), 'a'}, true, true, 6, 1500},
        {"after a closing timestamp: the next opens, or the end", {timestamp(5), 'a', timestamp(9)}, false, true, 9, 1500},
        {"after a pair: text", {timestamp(5), 'a', timestamp(9), timestamp(9)}, true, true, -1, -1},
        {"in the second segment", {timestamp(5), 'a', timestamp(9), timestamp(9), 'b'}, true, true, 10, 1500},
        {"short audio: the first timestamp within it", {}, false, false, 0, 30, 30},
        {"short audio: a first timestamp near its end opens text", {timestamp(0)}, true, true, -1, -1, 20},
        {"short audio: no timestamp past its end", {timestamp(5), 'a'}, true, true, 6, 200, 200},
        {"short audio: a close far from its end, the next opens or the end", {timestamp(5), 'a', timestamp(100)}, false, true,
         100, 200, 200},
        {"short audio: a close near its end, only the end", {timestamp(5), 'a', timestamp(180)}, false, true, -1, -1, 200},
        {"short audio: an opening near its end, only the end",
         {timestamp(5), 'a', timestamp(100), timestamp(190)}, false, true, -1, -1, 200},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<bool> ok = allowed(c.sampled, {}, c.audioEnd);
        EXPECT_EQ(ok['a'], c.text);
        EXPECT_EQ(ok[eot], c.endOfText);
        for (int64_t step = 0; step < Tokens::timestampCount; ++step)
            EXPECT_EQ(ok[static_cast<size_t>(begin + step)], c.firstTimestamp >= 0 && step >= c.firstTimestamp && step <= c.lastTimestamp) << step;
        // Never: the suppressed tokens and the one that would turn timestamps off.
        for (int64_t t : {int64_t{1}, int64_t{2}, Tokens::translate, Tokens::noTimestamps})
            EXPECT_FALSE(ok[static_cast<size_t>(t)]) << t;
        // The blank and the end are not first.
        if (c.sampled.empty()) {
            EXPECT_FALSE(ok[' ']);
        } else if (c.text) {
            EXPECT_TRUE(ok[' ']);
        }
    }
    // Timestamps likelier together than the likeliest text token: a timestamp comes next.
    std::vector<float> logits(static_cast<size_t>(vocabulary), -5.0f);
    logits['a'] = 0.0f;
    std::vector<bool> ok = allowed({timestamp(3), 'a'}, logits);
    EXPECT_FALSE(ok['a']);
    EXPECT_FALSE(ok[eot]);
    EXPECT_TRUE(ok[static_cast<size_t>(timestamp(4))]);
    logits.assign(static_cast<size_t>(vocabulary), -10.0f);
    logits['a'] = 0.0f;
    ok = allowed({timestamp(3), 'a'}, logits);
    EXPECT_TRUE(ok['a']);
}

TEST(WhisperDecoding, FallsBackOnTextThatRepeatsOrIsUnlikely)
{
    const ScriptModel &m = scriptModel();
    // At temperature 0 the text goes round in a loop; at 0.2 it is sound.
    ScriptedSteps looping([](const std::vector<int64_t> &seq, int attempt, std::vector<float> &logits) {
        std::vector<int64_t> text = bytesOf("hello world");
        if (attempt == 0) {
            text.clear();
            for (int i = 0; i < 60; ++i)
                text.insert(text.end(), {'a', 'b'});
        }
        say(text, seq, logits);
    });
    WindowDecoding r = decodeWindow(looping, m.description, m.tokenizer, Tokens::english);
    EXPECT_EQ(r.attempts, 2);
    EXPECT_FLOAT_EQ(r.temperature, 0.2f);
    EXPECT_EQ(m.tokenizer.decode(r.tokens), "hello world");
    EXPECT_LT(r.compressionRatio, 2.4);
    EXPECT_EQ(looping.truncations, 1);

    // Four tokens alike at every step: a mean log-probability of about −1.4 at every
    // temperature; the last attempt's tokens are kept.
    const auto unsure = [](const std::vector<int64_t> &seq, int, std::vector<float> &logits) {
        if (seq.size() < 3)
            return;
        const size_t sampled = seq.size() - 3;
        if (sampled == 0) {
            logits[static_cast<size_t>(timestamp(0))] = 0;
        } else if (sampled <= 12) {
            for (int64_t t : {'a', 'b', 'c', 'd'})
                logits[static_cast<size_t>(t)] = 0;
        } else {
            logits[Tokens::endOfText] = 0;
        }
    };
    ScriptedSteps doubtful(unsure);
    r = decodeWindow(doubtful, m.description, m.tokenizer, Tokens::english);
    EXPECT_EQ(r.attempts, 3);
    EXPECT_FLOAT_EQ(r.temperature, 0.4f);
    EXPECT_NEAR(r.averageLogProb, 12 * std::log(0.25) / 14, 1e-3);
    EXPECT_FALSE(r.silence);
    EXPECT_EQ(r.tokens.size(), 13u);

    // The same after a start that says "no speech": silence, decoded once.
    ScriptedSteps quiet([&](const std::vector<int64_t> &seq, int attempt, std::vector<float> &logits) {
        if (seq.size() == 1)
            logits[Tokens::noSpeech] = 10.0f;
        unsure(seq, attempt, logits);
    });
    r = decodeWindow(quiet, m.description, m.tokenizer, Tokens::english);
    EXPECT_GT(r.noSpeechProb, 0.6);
    EXPECT_TRUE(r.silence);
    EXPECT_EQ(r.attempts, 1);

    // "No speech" but a confident text: the text stays.
    ScriptedSteps sure([](const std::vector<int64_t> &seq, int, std::vector<float> &logits) {
        if (seq.size() == 1)
            logits[Tokens::noSpeech] = 10.0f;
        say(bytesOf("yes"), seq, logits);
    });
    r = decodeWindow(sure, m.description, m.tokenizer, Tokens::english);
    EXPECT_FALSE(r.silence);
    EXPECT_EQ(m.tokenizer.decode(r.tokens), "yes");
}

TEST(WhisperDecoding, DrawsAtTemperatureAndStopsAtTheLimits)
{
    const ScriptModel &m = scriptModel();
    // Two tokens alike: temperature 0 takes the first every time, a draw takes both; the same
    // draws for the same window.
    const auto even = [](const std::vector<int64_t> &seq, int, std::vector<float> &logits) {
        if (seq.size() == 3)
            logits[static_cast<size_t>(timestamp(0))] = 0;
        else if (seq.size() > 3) {
            logits['a'] = 0;
            logits['b'] = 0;
        }
    };
    DecodingSettings settings;
    settings.temperatures = {0.0f};
    ScriptedSteps greedy(even);
    WindowDecoding r = decodeWindow(greedy, m.description, m.tokenizer, Tokens::english, settings);
    ASSERT_EQ(r.tokens.size(), 224u);
    EXPECT_EQ(std::count(r.tokens.begin(), r.tokens.end(), 'a'), 223);
    // The last token is not appended: the decoder never goes past the prompt and 223 tokens.
    EXPECT_EQ(greedy.longest, 3u + 223u);

    settings.temperatures = {1.0f};
    ScriptedSteps drawing(even), again(even);
    r = decodeWindow(drawing, m.description, m.tokenizer, Tokens::english, settings);
    const WindowDecoding same = decodeWindow(again, m.description, m.tokenizer, Tokens::english, settings);
    const auto as = std::count(r.tokens.begin(), r.tokens.end(), 'a');
    EXPECT_GT(as, 70);
    EXPECT_LT(as, 153);
    EXPECT_EQ(r.tokens, same.tokens);

    // The check runs before every step and ends the decoding.
    struct Stop {};
    int checks = 0;
    ScriptedSteps stopped(even);
    EXPECT_THROW(decodeWindow(stopped, m.description, m.tokenizer, Tokens::english, settings, [&] {
        if (++checks == 10)
            throw Stop();
    }), Stop);
    EXPECT_EQ(stopped.sequence.size(), 3u + 7u);
}

TEST(WhisperDecoding, SegmentsBetweenTimestamps)
{
    const ScriptModel &m = scriptModel();
    const std::vector<int64_t> tokens = {timestamp(0),  'h', 'i', timestamp(50), timestamp(50), ' ', 'y', 'o',
                                         timestamp(100), timestamp(100), Tokens::spaceT, Tokens::he, timestamp(150),
                                         ' ', 'e', 'n', 'd'};
    const std::vector<Segment> s = segments(tokens, m.description, m.tokenizer, 2.5);
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].text, "hi");
    EXPECT_DOUBLE_EQ(s[0].start, 0.0);
    EXPECT_DOUBLE_EQ(s[0].end, 1.0);
    EXPECT_EQ(s[1].text, "yo");
    EXPECT_DOUBLE_EQ(s[1].start, 1.0);
    EXPECT_DOUBLE_EQ(s[1].end, 2.0);
    EXPECT_EQ(s[2].text, "the");
    EXPECT_DOUBLE_EQ(s[2].start, 2.0);
    EXPECT_DOUBLE_EQ(s[2].end, 2.5); // 3 s is past the window's audio
    EXPECT_EQ(s[3].text, "end");     // no closing timestamp: it ends with the audio
    EXPECT_DOUBLE_EQ(s[3].start, 2.5);
    EXPECT_DOUBLE_EQ(s[3].end, 2.5);
    // No timestamps at all: one segment over the audio; nothing but timestamps: none.
    const std::vector<Segment> plain = segments({'o', 'k'}, m.description, m.tokenizer, 4.0);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].text, "ok");
    EXPECT_DOUBLE_EQ(plain[0].end, 4.0);
    EXPECT_TRUE(segments({timestamp(0), timestamp(10)}, m.description, m.tokenizer, 4.0).empty());

    EXPECT_EQ(compressionRatio(""), 0.0);
    EXPECT_GT(compressionRatio(std::string(200, 'a')), 10.0);
    EXPECT_LT(compressionRatio("The quick brown fox jumps over the lazy dog."), 2.4);
}
