// The greedy token-and-duration search on scripted logits, and the text and timed words of its
// tokens.
#include "parakeet/text.h"
#include "parakeet/transducer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace parakeet;

namespace {

// Vocabulary 6 (blank 5), durations {0, 1, 2, 3, 4}: the script says, for the n-th joint call at
// a frame (given the tokens so far), which token and which duration index win.
struct Choice {
    int64_t token;
    int64_t duration; // index into the durations
};

class ScriptedNetwork final : public StepNetwork {
public:
    explicit ScriptedNetwork(std::function<Choice(int64_t frame, const std::vector<int64_t> &tokens)> script)
        : m_script(std::move(script))
    {
    }
    void begin(const float *, int64_t) override {}
    void start() override { ++starts; }
    void predict(int64_t token) override { tokens.push_back(token); }
    const float *joint(int64_t frame) override
    {
        frames.push_back(frame);
        const Choice c = m_script(frame, tokens);
        std::fill(std::begin(m_logits), std::end(m_logits), -1.0f);
        m_logits[c.token] = 2.0f;
        m_logits[6 + c.duration] = 3.0f;
        return m_logits;
    }
    int starts = 0;
    std::vector<int64_t> tokens, frames;

private:
    std::function<Choice(int64_t, const std::vector<int64_t> &)> m_script;
    float m_logits[11];
};

NetworkShape shapeOf()
{
    NetworkShape s;
    s.vocabulary = 6;
    s.blank = 5;
    s.maxSymbols = 3;
    return s;
}

} // namespace

TEST(GreedySearch, DurationsWalkTheFrames)
{
    struct Case {
        const char *name;
        int64_t T;
        std::function<Choice(int64_t, const std::vector<int64_t> &)> script;
        std::vector<Emission> emitted;
        std::vector<int64_t> visited; // the frames of the joint calls, in order
    };
    const std::vector<Case> cases = {
        {"blank of duration 0 counts as 1", 3, [](int64_t, const auto &) { return Choice{5, 0}; }, {}, {0, 1, 2}},
        {"blank of duration 3 skips frames", 7, [](int64_t, const auto &) { return Choice{5, 3}; }, {}, {0, 3, 6}},
        {"tokens of duration 2", 5, [](int64_t f, const auto &) { return Choice{f % 5, 2}; },
         {{0, 0, 2}, {2, 2, 2}, {4, 4, 2}}, {0, 2, 4}},
        // Duration 0: the next symbol is looked for at the same frame, with the token fed back.
        {"two symbols at one frame", 3,
         [](int64_t f, const std::vector<int64_t> &t) {
             if (f == 1 && t.size() < 2)
                 return Choice{t.empty() ? 1 : 2, t.empty() ? 0 : 1};
             return Choice{5, 1};
         },
         {{1, 1, 0}, {2, 1, 1}}, {0, 1, 1, 2}},
        // A token that always keeps the frame: after maxSymbols (3) the frame moves on.
        {"at most maxSymbols a frame", 2, [](int64_t, const auto &) { return Choice{4, 0}; },
         {{4, 0, 0}, {4, 0, 0}, {4, 0, 0}, {4, 1, 0}, {4, 1, 0}, {4, 1, 0}}, {0, 0, 0, 1, 1, 1}},
        {"a duration past the end ends it", 3, [](int64_t, const auto &) { return Choice{3, 4}; }, {{3, 0, 4}}, {0}},
        {"no frames, no joint", 0, [](int64_t, const auto &) { return Choice{3, 1}; }, {}, {}},
    };
    const NetworkShape shape = shapeOf();
    std::vector<Emission> out = {{9, 9, 9}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedNetwork net(c.script);
        greedySearch(net, c.T, shape, out);
        EXPECT_EQ(out, c.emitted);
        EXPECT_EQ(net.frames, c.visited);
        EXPECT_EQ(net.starts, 1);
        std::vector<int64_t> tokens;
        for (const Emission &e : c.emitted)
            tokens.push_back(e.token);
        EXPECT_EQ(net.tokens, tokens); // every emitted token fed to the prediction network, in order
    }
}

TEST(GreedySearch, LargestIgnoresNaN)
{
    const float nan = std::nanf("");
    const float a[] = {nan, 1.0f, 3.0f, 3.0f, nan}, b[] = {nan, nan}, c[] = {-2.0f};
    EXPECT_EQ(largest(a, 5), 2);
    EXPECT_EQ(largest(b, 2), 0);
    EXPECT_EQ(largest(c, 1), 0);
}

TEST(Text, PiecesWordsAndTimes)
{
    Vocabulary v;
    v.pieces = {"<unk>", "\xE2\x96\x81\xD0\x9F\xD1\x80\xD0\xB8", "\xD0\xB2\xD0\xB5\xD1\x82", ",", "\xE2\x96\x81" "a\xE2\x96\x81" "b",
                "<0xD0>", "<0x9F>", "\xE2\x96\x81", "<0xFF>", "<|pnc|>", "7"};
    v.dropped.assign(v.pieces.size(), false);
    v.dropped[0] = v.dropped[9] = true;
    EXPECT_EQ(pieceBytes("\xE2\x96\x81hi\xE2\x96\x81"), " hi ");
    EXPECT_EQ(pieceBytes("<0x41>"), "A");
    EXPECT_EQ(pieceBytes("<0x4G>"), "<0x4G>");
    const std::vector<Emission> e = {{1, 0, 1}, {0, 1, 1}, {2, 2, 2}, {3, 4, 0}, {9, 4, 1}, {4, 6, 3},
                                     {7, 10, 1}, {5, 11, 1}, {6, 12, 0}, {10, 12, 2}, {7, 20, 1}, {8, 21, 1}};
    const std::vector<speech::TimedWord> words = timedWords(e, v, 0.08, 10.0);
    // "Привет," from frame 0 to the end of the comma's (duration 0: one frame); "a" and "b" of
    // one piece at once; bytes that make "П", then "7"; an ill-formed byte.
    const std::vector<speech::TimedWord> expected = {
        {"\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82,", 10.0, 10.0 + 0.08 * 5},
        {"a", 10.0 + 0.08 * 6, 10.0 + 0.08 * 9},
        {"b", 10.0 + 0.08 * 6, 10.0 + 0.08 * 9},
        {"\xD0\x9F" "7", 10.0 + 0.08 * 11, 10.0 + 0.08 * 14},
        {"\xEF\xBF\xBD", 10.0 + 0.08 * 21, 10.0 + 0.08 * 22},
    };
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text) << i;
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9) << i;
    }
    EXPECT_EQ(wordsText(words), "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82, a b \xD0\x9F" "7 \xEF\xBF\xBD");
    EXPECT_TRUE(timedWords({{0, 0, 1}, {9, 1, 1}, {7, 2, 1}}, v, 0.08, 0).empty());
}
