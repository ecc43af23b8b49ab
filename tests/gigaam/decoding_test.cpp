// Greedy RNN-T decoding against a scripted network, word assembly, output lengths.

#include "testutil.h"

#include <gigaam/tensorlayer.h>
#include "gigaam/model.h"

#include <deque>
#include <limits>

using namespace gigaam;
using namespace tensor;

namespace {

/// Answers each joint call with the next scripted token (as the single best score) and records
/// which token and state each prediction ran with.
class ScriptedNetwork : public RNNTStepNetwork {
public:
    ScriptedNetwork(std::deque<int64_t> script, int64_t classes)
        : m_script(std::move(script))
        , m_classes(classes)
    {
    }
    void predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                 GigaAMRNNTDecoderOutput &out) override
    {
        predictions.push_back({token, state.has_value()});
        float n = static_cast<float>(predictions.size());
        out = {{n}, {{n}, {n}}};
    }
    void joint(int64_t frameIndex, const GigaAMRNNTDecoderOutput &dec, std::vector<float> &lp) override
    {
        joints.push_back({frameIndex, dec.dec[0]});
        int64_t token = m_script.empty() ? m_classes - 1 : m_script.front();
        if (!m_script.empty())
            m_script.pop_front();
        lp.assign(static_cast<size_t>(m_classes), -10.0f);
        lp[static_cast<size_t>(token)] = -0.1f;
    }
    struct Prediction {
        std::optional<int64_t> token;
        bool hadState;
    };
    std::vector<Prediction> predictions;
    std::vector<std::pair<int64_t, float>> joints; // frame, decoder output used

private:
    std::deque<int64_t> m_script;
    int64_t m_classes;
};

constexpr int64_t kBlank = 4;

Tensor encoded(int64_t frames)
{
    return Tensor({1, 2, frames});
}

} // namespace

TEST(GreedyDecoding, BlankFirstAndDecoderReuse)
{
    // Frame 0: blank; frame 1: token 2 then blank; frame 2: blank.
    ScriptedNetwork net({kBlank, 2, kBlank, kBlank}, 5);
    RNNTGreedyDecoder decoder({kBlank, 10});
    RNNTGreedyTimedDecodeResult r = decoder.decodeTimed(net, encoded(3), 3);
    EXPECT_EQ(r.result.tokens, (std::vector<int64_t>{2}));
    ASSERT_EQ(r.result.steps.size(), 4u);
    EXPECT_EQ(r.timing.stepCount, 4);
    EXPECT_TRUE(r.result.steps[0].isBlank);
    EXPECT_EQ(r.result.steps[0].symbolIndex, 0);
    EXPECT_EQ(r.result.steps[1].timeIndex, 1);
    EXPECT_EQ(r.result.steps[1].token, 2);
    EXPECT_FLOAT_EQ(r.result.steps[1].logProb, -0.1f);
    EXPECT_EQ(r.result.steps[2].symbolIndex, 1);
    // The first prediction runs on no token and no state; after a blank the output is reused;
    // after the emission the decoder runs again with the token and its state.
    ASSERT_EQ(net.predictions.size(), 2u);
    EXPECT_FALSE(net.predictions[0].token);
    EXPECT_FALSE(net.predictions[0].hadState);
    EXPECT_EQ(net.predictions[1].token, 2);
    EXPECT_TRUE(net.predictions[1].hadState);
    EXPECT_EQ(net.joints[1].second, 1.0f); // frame 1 used the output cached at frame 0
    EXPECT_EQ(net.joints[2].second, 2.0f);
}

TEST(GreedyDecoding, SymbolCapPerFrame)
{
    std::deque<int64_t> script(10, 1);
    script.push_back(kBlank);
    ScriptedNetwork net(script, 5);
    RNNTGreedyDecoder decoder({kBlank, 10});
    RNNTGreedyDecodeResult r = decoder.decodeTimed(net, encoded(2), 2).result;
    // Frame 0 emits ten tokens and no blank trace; frame 1 starts with a prediction on the last token.
    EXPECT_EQ(r.tokens, std::vector<int64_t>(10, 1));
    ASSERT_EQ(r.steps.size(), 11u);
    for (int j = 0; j < 10; ++j) {
        EXPECT_EQ(r.steps[static_cast<size_t>(j)].timeIndex, 0);
        EXPECT_FALSE(r.steps[static_cast<size_t>(j)].isBlank);
    }
    EXPECT_EQ(r.steps[10].timeIndex, 1);
    EXPECT_TRUE(r.steps[10].isBlank);
    EXPECT_EQ(net.predictions.size(), 11u);
    EXPECT_EQ(net.predictions.back().token, 1);

    ScriptedNetwork none({1, 1}, 5);
    RNNTGreedyTimedDecodeResult zero = RNNTGreedyDecoder({kBlank, 0}).decodeTimed(none, encoded(5), 5);
    EXPECT_TRUE(zero.result.steps.empty());
    EXPECT_EQ(zero.timing.stepCount, 0);
}

TEST(GreedyDecoding, LengthLimitsAndShapeErrors)
{
    RNNTGreedyDecoder decoder({kBlank, 10});
    {
        ScriptedNetwork net({}, 5);
        RNNTGreedyDecodeResult r = decoder.decodeTimed(net, encoded(3), 100).result; // length > T
        EXPECT_EQ(r.steps.size(), 3u);
        EXPECT_TRUE(r.tokens.empty());
    }
    {
        ScriptedNetwork net({}, 5);
        EXPECT_EQ(decoder.decodeTimed(net, encoded(5), 2).result.steps.size(), 2u);
    }
    for (int64_t length : {int64_t{0}, int64_t{-3}}) {
        ScriptedNetwork net({}, 5);
        RNNTGreedyTimedDecodeResult r = decoder.decodeTimed(net, encoded(5), length);
        EXPECT_TRUE(r.result.steps.empty());
        EXPECT_EQ(r.timing.stepCount, 0);
        EXPECT_EQ(r.timing.totalStepSec, 0.0);
        EXPECT_TRUE(net.predictions.empty());
    }
    ScriptedNetwork net({}, 5);
    try {
        decoder.decodeTimed(net, Tensor({1, 768}), 1);
        FAIL();
    } catch (const GigaAMError &e) {
        EXPECT_EQ(e.text(), "Expected encoded shape [B, C, T], got [1, 768]");
    }
    try {
        decoder.decodeTimed(net, Tensor({2, 768, 10}), 10);
        FAIL();
    } catch (const GigaAMError &e) {
        EXPECT_EQ(e.text(), "RNNT greedy currently supports batchSize=1, got 2");
    }
}

TEST(GreedyDecoding, BestTokenTiesAndNaN)
{
    EXPECT_EQ(rnntBestToken({-1.0f, -0.5f, -0.5f}).first, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(rnntBestToken({-2.0f, nan, -1.0f}).first, 2);
    EXPECT_EQ(rnntBestToken({nan, 0.0f}).first, 0); // NaN first: never replaced
    try {
        rnntBestToken({});
        FAIL();
    } catch (const GigaAMError &e) {
        EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidManifest);
        EXPECT_EQ(e.text(), "RNNT step produced empty log_probs");
    }
}

// ---- Words -----------------------------------------------------------------------------

namespace {
SentencePieceTokenizer wordTokenizer()
{
    SentencePieceTokenizer::VocabularyFile v;
    v.pieces = {"<unk>", "\xE2\x96\x81при", "вет", "\xE2\x96\x81мир", "\xE2\x96\x81", "а", "<s>", "</s>", "\t \xC2\xA0"};
    v.unkId = 0;
    v.bosId = 6;
    v.eosId = 7;
    return SentencePieceTokenizer(v);
}
RNNTGreedyStepTrace step(int64_t frame, int64_t token, bool blank = false)
{
    return {frame, 0, token, -0.1f, blank};
}
} // namespace

TEST(Words, AssemblyTable)
{
    SentencePieceTokenizer tok = wordTokenizer();
    const double s = 0.04;
    auto words = assembleWords({step(3, 1), step(4, 2), step(10, 3)}, tok, s);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "привет");
    EXPECT_NEAR(words[0].start, 0.12, 1e-12);
    EXPECT_NEAR(words[0].end, 0.20, 1e-12);
    EXPECT_EQ(words[1].text, "мир");
    EXPECT_NEAR(words[1].start, 0.40, 1e-12);
    EXPECT_NEAR(words[1].end, 0.44, 1e-12);

    // <unk> ends the word before it and stands alone for one frame.
    words = assembleWords({step(3, 1), step(7, 0), step(9, 3)}, tok, s);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].text, "\xE2\x81\x87");
    EXPECT_NEAR(words[1].start, 0.28, 1e-12);
    EXPECT_NEAR(words[1].end, 0.32, 1e-12);
    EXPECT_EQ(words[2].text, "мир");

    // A lone marker ends the word; the next plain piece starts a word at its own frame.
    words = assembleWords({step(1, 1), step(2, 4), step(5, 5)}, tok, s);
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[1].text, "а");
    EXPECT_NEAR(words[1].start, 0.20, 1e-12);

    // Blanks, special ids and ids past the pieces neither add text nor move boundaries.
    words = assembleWords({step(1, 1), step(2, 4, true), step(3, 6), step(4, 7), step(5, 99), step(6, -1), step(8, 2)},
                          tok, s);
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "привет");
    EXPECT_NEAR(words[0].end, 0.36, 1e-12);

    // Words of white space only are dropped.
    EXPECT_TRUE(assembleWords({step(1, 8)}, tok, s).empty());
}

TEST(EncoderLength, SubsamplingTable)
{
    // The output-length formula alone, on a pre-encoder with weights of the right rank.
    test::TempDir dir;
    test::writeSafetensors(dir / "w.safetensors",
                           {{"model.encoder.pre_encode.conv.0.weight", {2, 64, 5}, std::vector<float>(640, 0.f)},
                            {"model.encoder.pre_encode.conv.0.bias", {2}, {0, 0}},
                            {"model.encoder.pre_encode.conv.2.weight", {2, 2, 5}, std::vector<float>(20, 0.f)},
                            {"model.encoder.pre_encode.conv.2.bias", {2}, {0, 0}}});
    GigaAMTensorStore store(dir / "w.safetensors");
    GigaAMPreEncoder pre(store, 5, 2, 2);
    struct Case {
        int64_t frames, expected;
    };
    for (Case c : {Case{1999, 500}, Case{1, 1}, Case{2, 1}, Case{3, 1}, Case{5, 2}, Case{0, 0}}) {
        EXPECT_EQ(pre.outputLength(c.frames), c.expected) << c.frames;
        if (c.frames > 0) {
            GigaAMPreEncoderOutput out = pre(Tensor({c.frames, 64}), c.frames);
            EXPECT_EQ(out.encoded.dim(1), c.expected) << c.frames; // the convolutions agree
            EXPECT_EQ(out.length, c.expected);
        }
    }
}
