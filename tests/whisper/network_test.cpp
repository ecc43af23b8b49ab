// The encoder and the decoder against plain references computed here in double precision from
// the installed weights: the decoder's steps over its cache of keys and values against full
// attention over the whole sequence at every step (the tensor layer's tests cover the loops and
// the attention the network runs on).

#include "publishedmodel.h"

#include "whisper/network.h"
#include "whisper/whisper.h"

#include <tensor/safetensors.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace whisper;
using namespace whisper::test;

namespace {

using Matrix = std::vector<double>; // row-major

// Recomputes the network with plain loops in double precision and keeps no state between calls
// except the weights it has loaded. It must be given the installed weights file, not the published
// one, because convolution() indexes the kernels in the installed order.
class Reference {
public:
    Reference(const std::filesystem::path &weights, const Dimensions &dims)
        : m_store(weights)
        , m_dims(dims)
    {
    }

    /// A window's rows at `at` (none: every position in order) from mel [2·audioContext][mels].
    Matrix encode(const std::vector<float> &mel, std::vector<int64_t> at = {})
    {
        // Two mel frames make one position: the first convolution keeps all 3000 frames of a
        // 1500-position window, and the second, at stride 2, halves them.
        const int64_t frames = 2 * m_dims.audioContext, w = m_dims.audioWidth, mels = m_dims.mels;
        if (at.empty())
            for (int64_t t = 0; t < m_dims.audioContext; ++t)
                at.push_back(t);
        const int64_t T = static_cast<int64_t>(at.size());
        Matrix x(mel.begin(), mel.end());
        // The convolutions run over the whole window even when `at` names only some positions, so
        // a chosen row still takes in its true neighbours. The choice is made afterwards.
        Matrix h = convolution(x, frames, mels, "model.encoder.conv1", 1);
        gelu(h);
        Matrix all = convolution(h, frames, w, "model.encoder.conv2", 2);
        gelu(all);
        const std::vector<float> positions = values("model.encoder.embed_positions.weight");
        Matrix y(static_cast<size_t>(T * w));
        // The position's embedding is looked up by at[i], not by i. An index given several times
        // therefore yields identical rows, which the test of thinned windows depends on.
        for (int64_t i = 0; i < T; ++i)
            for (int64_t c = 0; c < w; ++c)
                y[static_cast<size_t>(i * w + c)] = all[static_cast<size_t>(at[static_cast<size_t>(i)] * w + c)] +
                    positions[static_cast<size_t>(at[static_cast<size_t>(i)] * w + c)];
        for (int64_t l = 0; l < m_dims.audioLayers; ++l) {
            const std::string p = "model.encoder.layers." + std::to_string(l) + ".";
            // Each sublayer reads a normalized copy, and its result is added to the rows that were
            // not normalized. Normalizing y in place would change the residual path.
            Matrix n = norm(y, T, p + "self_attn_layer_norm");
            add(y, attention(n, T, n, T, p + "self_attn.", m_dims.audioHeads, false));
            n = norm(y, T, p + "final_layer_norm");
            add(y, feedForward(n, T, p));
        }
        return norm(y, T, "model.encoder.layer_norm");
    }

    /// The logits after the last of `tokens`, everything computed again from the first.
    std::vector<double> logits(const Matrix &audio, const std::vector<int64_t> &tokens)
    {
        // The number of audio rows follows from the size of `audio`, which must hold whole rows of
        // textWidth values.
        const int64_t n = static_cast<int64_t>(tokens.size()), w = m_dims.textWidth, T = static_cast<int64_t>(audio.size()) / w;
        const std::vector<float> embedding = values("model.decoder.embed_tokens.weight");
        const std::vector<float> positions = values("model.decoder.embed_positions.weight");
        Matrix x(static_cast<size_t>(n * w));
        // Positions count from the first token because nothing is cached: token i takes embedding
        // row i of the positions, whatever steps the decoder took to reach it.
        for (int64_t i = 0; i < n; ++i)
            for (int64_t c = 0; c < w; ++c)
                x[static_cast<size_t>(i * w + c)] = embedding[static_cast<size_t>(tokens[static_cast<size_t>(i)] * w + c)] +
                    positions[static_cast<size_t>(i * w + c)];
        for (int64_t l = 0; l < m_dims.textLayers; ++l) {
            const std::string p = "model.decoder.layers." + std::to_string(l) + ".";
            Matrix h = norm(x, n, p + "self_attn_layer_norm");
            add(x, attention(h, n, h, n, p + "self_attn.", m_dims.textHeads, true));
            h = norm(x, n, p + "encoder_attn_layer_norm");
            // The queries come from the text and the keys and values from the audio. Nothing is
            // masked here, as every token may attend to the whole window, unlike the causal
            // attention above.
            add(x, attention(h, n, audio, T, p + "encoder_attn.", m_dims.textHeads, false));
            h = norm(x, n, p + "final_layer_norm");
            add(x, feedForward(h, n, p));
        }
        // Only the last row is needed for the next token's logits. `tokens` must not be empty, or
        // the range would start before x.
        const Matrix last(x.end() - w, x.end());
        const Matrix h = norm(last, 1, "model.decoder.layer_norm");
        std::vector<double> out(static_cast<size_t>(m_dims.vocabulary));
        // The token embedding serves as the output matrix too: a token's logit is the dot product
        // of its embedding row with the normalized last row. `out` starts at zero, so the products
        // can be summed into it.
        for (int64_t v = 0; v < m_dims.vocabulary; ++v)
            for (int64_t c = 0; c < w; ++c)
                out[static_cast<size_t>(v)] += embedding[static_cast<size_t>(v * w + c)] * h[static_cast<size_t>(c)];
        return out;
    }

private:
    // Loads a tensor on its first use and answers from m_cache afterwards, which matters because
    // logits() is called again for every step. Callers get their own copy.
    std::vector<float> values(const std::string &name)
    {
        auto it = m_cache.find(name);
        if (it == m_cache.end()) {
            const tensor::Tensor t = m_store.array(name, false);
            it = m_cache.emplace(name, std::vector<float>(t.data(), t.data() + t.size())).first;
        }
        return it->second;
    }

    static void add(Matrix &x, const Matrix &y)
    {
        for (size_t i = 0; i < x.size(); ++i)
            x[i] += y[i];
    }

    // The exact form with the error function, not the approximation by tanh. For v = 1 it gives
    // 0.5 * (1 + 0.6827), about 0.8413.
    static void gelu(Matrix &x)
    {
        for (double &v : x)
            v = 0.5 * v * (1.0 + std::erf(v / std::sqrt(2.0)));
    }

    // Derives both widths from the sizes: 128 values in 2 rows give in = 64, and a weight of 8192
    // values then gives out = 128. Weights are laid out [out, in], and a missing bias counts as
    // zero.
    Matrix linear(const Matrix &x, int64_t rows, const std::string &prefix)
    {
        const std::vector<float> W = values(prefix + ".weight");
        const std::vector<float> b = m_store.contains(prefix + ".bias") ? values(prefix + ".bias") : std::vector<float>();
        const int64_t in = static_cast<int64_t>(x.size()) / rows, out = static_cast<int64_t>(W.size()) / in;
        Matrix y(static_cast<size_t>(rows * out));
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t o = 0; o < out; ++o) {
                double s = b.empty() ? 0.0 : b[static_cast<size_t>(o)];
                for (int64_t i = 0; i < in; ++i)
                    s += W[static_cast<size_t>(o * in + i)] * x[static_cast<size_t>(r * in + i)];
                y[static_cast<size_t>(r * out + o)] = s;
            }
        return y;
    }

    // Normalizes each row by itself, with the variance divided by n and not n - 1. The row (1, 3)
    // has mean 2 and variance 1 and becomes about (-1, 1) before weight and bias are applied. The
    // 1e-5 under the root keeps a row of equal values from dividing by zero; such a row comes out
    // as the bias.
    Matrix norm(const Matrix &x, int64_t rows, const std::string &prefix)
    {
        const std::vector<float> g = values(prefix + ".weight"), b = values(prefix + ".bias");
        const int64_t n = static_cast<int64_t>(x.size()) / rows;
        Matrix y(x.size());
        for (int64_t r = 0; r < rows; ++r) {
            double mean = 0, variance = 0;
            for (int64_t i = 0; i < n; ++i)
                mean += x[static_cast<size_t>(r * n + i)] / static_cast<double>(n);
            for (int64_t i = 0; i < n; ++i)
                variance += std::pow(x[static_cast<size_t>(r * n + i)] - mean, 2) / static_cast<double>(n);
            for (int64_t i = 0; i < n; ++i)
                y[static_cast<size_t>(r * n + i)] =
                    (x[static_cast<size_t>(r * n + i)] - mean) / std::sqrt(variance + 1e-5) * g[static_cast<size_t>(i)] + b[static_cast<size_t>(i)];
        }
        return y;
    }

    // Kernel 3, padding 1; weights installed [out, kernel, in].
    Matrix convolution(const Matrix &x, int64_t T, int64_t in, const std::string &prefix, int stride)
    {
        const std::vector<float> W = values(prefix + ".weight"), b = values(prefix + ".bias");
        // The number of output channels is taken from the bias, which has one value for each.
        const int64_t out = static_cast<int64_t>(b.size()), Tout = T / stride;
        Matrix y(static_cast<size_t>(Tout * out));
        for (int64_t t = 0; t < Tout; ++t)
            for (int64_t o = 0; o < out; ++o) {
                double s = b[static_cast<size_t>(o)];
                for (int64_t k = 0; k < 3; ++k) {
                    // Centres the kernel on the frame t * stride. At stride 2 over 3000 frames, t
                    // = 0 covers -1, 0 and 1, and t = 1499 covers 2997 to 2999.
                    const int64_t src = t * stride + k - 1;
                    // Leaving out a frame beyond either end is the same as padding with zeros.
                    if (src < 0 || src >= T)
                        continue;
                    for (int64_t c = 0; c < in; ++c)
                        s += W[static_cast<size_t>((o * 3 + k) * in + c)] * x[static_cast<size_t>(src * in + c)];
                }
                y[static_cast<size_t>(t * out + o)] = s;
            }
        return y;
    }

    // Attends from n query rows to m source rows and returns n rows. Self-attention passes the
    // same matrix for both. The prefix has to end in a dot, since the projections' names are
    // appended directly.
    Matrix attention(const Matrix &queries, int64_t n, const Matrix &source, int64_t m, const std::string &prefix,
                     int64_t heads, bool causal)
    {
        const Matrix q = linear(queries, n, prefix + "q_proj"), k = linear(source, m, prefix + "k_proj"),
                     v = linear(source, m, prefix + "v_proj");
        // Every head works on its own slice of d values, beginning at h * d within a row. Writing
        // to the same slice of `out` joins the heads without a separate step.
        const int64_t w = static_cast<int64_t>(q.size()) / n, d = w / heads;
        Matrix out(q.size());
        std::vector<double> scores(static_cast<size_t>(m));
        for (int64_t h = 0; h < heads; ++h)
            for (int64_t i = 0; i < n; ++i) {
                // A causal row i sees the source rows 0 to i, itself included. Scores past
                // `visible` are left over from earlier rows, so the loops below must stop at the
                // same bound.
                const int64_t visible = causal ? i + 1 : m;
                // Subtracting the largest score before exponentiating leaves the proportions
                // unchanged and avoids overflow: 1000 and 999 become exp(0) = 1 and exp(-1), about
                // 0.37, where exp(1000) would be infinite.
                double top = -INFINITY;
                for (int64_t j = 0; j < visible; ++j) {
                    double s = 0;
                    for (int64_t c = 0; c < d; ++c)
                        s += q[static_cast<size_t>(i * w + h * d + c)] * k[static_cast<size_t>(j * w + h * d + c)];
                    scores[static_cast<size_t>(j)] = s / std::sqrt(static_cast<double>(d));
                    top = std::max(top, scores[static_cast<size_t>(j)]);
                }
                // Each score is replaced by its exponential while the sum is formed. The largest
                // contributes exactly 1, so the division below can't be by zero.
                double sum = 0;
                for (int64_t j = 0; j < visible; ++j)
                    sum += scores[static_cast<size_t>(j)] = std::exp(scores[static_cast<size_t>(j)] - top);
                for (int64_t j = 0; j < visible; ++j)
                    for (int64_t c = 0; c < d; ++c)
                        out[static_cast<size_t>(i * w + h * d + c)] +=
                            scores[static_cast<size_t>(j)] / sum * v[static_cast<size_t>(j * w + h * d + c)];
            }
        return linear(out, n, prefix + "out_proj");
    }

    // Here the prefix is that of the layer, since fc1 and fc2 sit directly under it and not under
    // a name of their own.
    Matrix feedForward(const Matrix &x, int64_t rows, const std::string &prefix)
    {
        Matrix h = linear(x, rows, prefix + "fc1");
        gelu(h);
        return linear(h, rows, prefix + "fc2");
    }

    tensor::TensorStore m_store;
    Dimensions m_dims;
    std::map<std::string, std::vector<float>> m_cache;
};

// Returns the largest difference scaled by 1 + |b|, so it is nearly absolute around zero and
// relative for large values. A difference of 0.001 at b = 0 and one of 0.1 at b = 99 both count as
// 0.001. The reference belongs in b, as that is the side that sets the scale.
template <typename A, typename B>
double worstDifference(const A &a, const B &b, size_t n)
{
    double worst = 0;
    for (size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - static_cast<double>(b[i])) / (1.0 + std::abs(static_cast<double>(b[i]))));
    return worst;
}

// Installs a small network for one test. The store is declared after `work` and so is destroyed
// before it, closing the weights before the folder object goes.
struct InstalledNetwork {
    Folder work;
    Dimensions dims;
    std::unique_ptr<tensor::TensorStore> store;
    InstalledNetwork()
    {
        writePublished(work / "published");
        installModel(work / "published", work / "model");
        dims = readDescription(work / "model").dims;
        store = std::make_unique<tensor::TensorStore>(work / "model" / kWeightsFile);
    }
    std::filesystem::path weights() const { return work / "model" / kWeightsFile; }
    /// A window's mel [3000][mels] of uniform noise.
    std::vector<float> randomMel(unsigned seed) const
    {
        // The generator is created anew on each call, so one seed gives the same mel every time
        // within a run.
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
        std::vector<float> mel(static_cast<size_t>(3000 * dims.mels));
        for (float &v : mel)
            v = uniform(random);
        return mel;
    }
};

} // namespace

TEST(WhisperNetwork, EncoderMatchesThePlainReference)
{
    InstalledNetwork net;
    const std::vector<float> mel = net.randomMel(11);
    const Encoder encoder(*net.store, net.dims);
    std::vector<float> out(static_cast<size_t>(1500 * net.dims.audioWidth), NAN);
    encoder.encode(mel.data(), out.data());
    // The reference opens the weights file through a store of its own, so it shares no loaded
    // tensors with the encoder under test.
    Reference reference(net.weights(), net.dims);
    const Matrix expected = reference.encode(mel);
    EXPECT_LT(worstDifference(out, expected, out.size()), 2e-3);
    // The same again: nothing of one window stays for the next.
    std::vector<float> again(out.size());
    encoder.encode(mel.data(), again.data());
    // `out` began as NAN and `again` as zeros, so a value that encode() left unwritten would
    // differ between the two as well.
    EXPECT_EQ(again, out);
}

TEST(WhisperNetwork, DecoderStepsOverTheCacheMatchFullAttention)
{
    InstalledNetwork net;
    std::mt19937 random(12);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    std::vector<float> audio(static_cast<size_t>(1500 * net.dims.textWidth));
    for (float &v : audio)
        v = normal(random);
    const Matrix audioValues(audio.begin(), audio.end());
    Reference reference(net.weights(), net.dims);
    Decoder decoder(*net.store, net.dims);
    decoder.setAudio(audio.data());

    std::vector<int64_t> sequence;
    // The decoder receives only the new tokens while the reference receives the whole sequence so
    // far. Both must move together, so every change to the decoder's length has to be repeated on
    // `sequence`.
    const auto step = [&](std::vector<int64_t> tokens) {
        sequence.insert(sequence.end(), tokens.begin(), tokens.end());
        const float *logits = decoder.append(tokens.data(), static_cast<int64_t>(tokens.size()));
        const std::vector<double> expected = reference.logits(audioValues, sequence);
        EXPECT_LT(worstDifference(logits, expected, expected.size()), 1e-3) << "after " << sequence.size() << " tokens";
        EXPECT_EQ(decoder.length(), static_cast<int64_t>(sequence.size()));
    };
    step({Tokens::startOfTranscript});
    step({Tokens::russian, Tokens::transcribe});
    for (int64_t t : {int64_t{'a'}, Tokens::cyrillicPe, Tokens::timestampBegin + 3, int64_t{' '}})
        step({t});
    // Four tokens at once after four single ones: within a batch each token must see the ones
    // before it but not those after it, on top of the seven positions already cached.
    step({Tokens::he, 'x', 'y', 'z'});

    // Back to the prompt and on another way: the positions after it are forgotten.
    decoder.truncate(3);
    // The three tokens kept are the prompt. Without the same cut here, the reference would still
    // include the tokens that the decoder has dropped.
    sequence.resize(3);
    step({'q'});
    step({Tokens::spaceT});

    // A new window: its keys and values, the cache empty.
    for (float &v : audio)
        v = normal(random);
    // There is no truncate() before the next append, so setAudio() itself has to empty the cache:
    // the expected logits are those of a sequence of two tokens.
    decoder.setAudio(audio.data());
    sequence.clear();
    const Matrix otherAudio(audio.begin(), audio.end());
    const float *logits = decoder.append(std::vector<int64_t>{Tokens::startOfTranscript, Tokens::english}.data(), 2);
    const std::vector<double> expected = reference.logits(otherAudio, {Tokens::startOfTranscript, Tokens::english});
    EXPECT_LT(worstDifference(logits, expected, expected.size()), 1e-3);

    // Past the context or the vocabulary: refused, the cache as it was.
    const int64_t outside = Tokens::vocabulary;
    EXPECT_EQ(engineError([&] { decoder.append(&outside, 1); }).kind(), tensor::EngineError::Kind::invalidArguments);
    decoder.truncate(0);
    std::vector<int64_t> many(4, 'a');
    // 112 calls of 4 tokens fill the context to exactly 448. That the last of them is accepted
    // matters as much as that one token more is refused.
    for (int64_t i = 0; i < 448 / 4; ++i)
        decoder.append(many.data(), 4);
    EXPECT_EQ(engineError([&] { decoder.append(many.data(), 1); }).kind(), tensor::EngineError::Kind::invalidArguments);
    EXPECT_EQ(decoder.length(), 448);
}

TEST(WhisperNetwork, AShortWindowsThinnedQuietCountsAsTheWholeWindow)
{
    InstalledNetwork net;
    const std::vector<float> mel = net.randomMel(14);
    // 100000 samples cover 313 positions when rounded up, and 50 more make 363 heard. The other
    // 1137 are thinned to 143 rows, so 506 rows stand for the 1500 positions.
    const WindowRows rows = windowRows(100000, net.dims, FrontEndSettings{});
    ASSERT_EQ(rows.logWeights.size(), rows.positions.size());
    // The plain reference over a whole window in which each row heard stands as many times as it
    // weighs: rows alike stay alike through every layer.
    std::vector<int64_t> expanded;
    // Holds, for each row, the index of its first copy in `expanded`, which ties the thinned
    // output to the reference's full one.
    std::vector<size_t> copy;
    for (int64_t i = 0; i < rows.size(); ++i) {
        copy.push_back(expanded.size());
        // The weight comes back from a float logarithm and may lie slightly below a whole number.
        // Rounding turns 7.9999995 into 8, where cutting off would give 7.
        const auto times = std::lround(std::exp(rows.logWeights[static_cast<size_t>(i)]));
        expanded.insert(expanded.end(), static_cast<size_t>(times), rows.positions[static_cast<size_t>(i)]);
    }
    ASSERT_EQ(expanded.size(), 1500u);
    const int64_t w = net.dims.audioWidth;
    const Encoder encoder(*net.store, net.dims);
    std::vector<float> out(static_cast<size_t>(1500 * w), NAN);
    encoder.encode(mel.data(), out.data(), &rows);
    Reference reference(net.weights(), net.dims);
    const Matrix expected = reference.encode(mel, expanded);
    double worst = 0;
    // The encoder writes its rows close together, so row i is compared with the first of its
    // copies in the reference; the others are identical.
    for (int64_t i = 0; i < rows.size(); ++i)
        worst = std::max(worst, worstDifference(out.data() + i * w, expected.data() + copy[static_cast<size_t>(i)] * w,
                                                static_cast<size_t>(w)));
    EXPECT_LT(worst, 2e-3);
    EXPECT_TRUE(std::isnan(out[static_cast<size_t>(rows.size() * w)])); // nothing written past the rows

    // The decoder weighs the rows alike; the next window, heard whole, counts every position once.
    std::mt19937 random(15);
    std::normal_distribution<float> normal(0.0f, 1.0f);
    const int64_t tw = net.dims.textWidth;
    std::vector<float> audio(static_cast<size_t>(1500 * tw));
    for (float &v : audio)
        v = normal(random);
    Decoder decoder(*net.store, net.dims);
    const std::vector<int64_t> prompt{Tokens::startOfTranscript, Tokens::english};
    // Going from thinned to whole and back shows that neither the weights nor the number of rows
    // of one window carry over into the next.
    for (bool whole : {false, true, false}) {
        SCOPED_TRACE(whole);
        decoder.setAudio(audio.data(), whole ? nullptr : &rows);
        const float *logits = decoder.append(prompt.data(), 2);
        Matrix seen;
        if (whole)
            seen.assign(audio.begin(), audio.end());
        else
            for (size_t i = 0; i < copy.size(); ++i) {
                // A row's count is the distance to the next row's first copy, or to the end of
                // `expanded` for the last row.
                const size_t times = (i + 1 < copy.size() ? copy[i + 1] : expanded.size()) - copy[i];
                // Audio rows are taken by their index i and not by position, because the decoder
                // is given only the rows that are left, one after another.
                for (size_t r = 0; r < times; ++r)
                    seen.insert(seen.end(), audio.begin() + static_cast<int64_t>(i) * tw,
                                audio.begin() + static_cast<int64_t>(i + 1) * tw);
            }
        const std::vector<double> expected = reference.logits(seen, prompt);
        EXPECT_LT(worstDifference(logits, expected, expected.size()), 1e-3);
    }
}

TEST(WhisperNetwork, AWindowsRowsFollowItsAudio)
{
    const Dimensions dims{.mels = 128, .audioContext = 1500};
    const FrontEndSettings frontEnd;
    // Every position the audio covers (320 samples each) and 50 more, then one in eight.
    const struct {
        // For 16001 samples, 51 positions are covered and 101 heard. The 1399 that remain, one in
        // eight and rounded up, make 175 rows. From 464000 samples on, the margin of 50 reaches
        // the end of the window and nothing is thinned.
        int64_t samples, heard, rows;
    } cases[] = {{0, 50, 50 + 182}, {1, 51, 51 + 182}, {16001, 101, 101 + 175}, {80000, 300, 300 + 150},
                 {448000, 1450, 1450 + 7}, {464000, 1500, 1500}, {480000, 1500, 1500}, {960000, 1500, 1500}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.samples);
        const WindowRows rows = windowRows(c.samples, dims, frontEnd);
        ASSERT_EQ(rows.size(), c.rows);
        double weight = 0;
        for (int64_t i = 0; i < rows.size(); ++i) {
            const int64_t at = rows.positions[static_cast<size_t>(i)];
            // With 101 heard, row 101 stands at position 101, row 102 at 109 and the last, row
            // 275, at 1493.
            EXPECT_EQ(at, i < c.heard ? i : c.heard + (i - c.heard) * 8);
            // Empty logWeights mean that every row weighs one. A heard row in a thinned window has
            // the logarithm 0, which is the same weight.
            weight += rows.logWeights.empty() ? 1.0 : std::exp(static_cast<double>(rows.logWeights[static_cast<size_t>(i)]));
            if (i < c.heard && !rows.logWeights.empty()) {
                EXPECT_EQ(rows.logWeights[static_cast<size_t>(i)], 0.0f);
            }
        }
        EXPECT_NEAR(weight, 1500.0, 1e-3); // the whole window's positions, each counted once
        EXPECT_EQ(rows.logWeights.empty(), c.heard == 1500);
    }
    // With the last argument true the window stays whole, although 16000 samples would otherwise
    // leave 100 heard rows and 175 thinned ones.
    EXPECT_EQ(windowRows(16000, dims, frontEnd, true).size(), 1500);
    EXPECT_TRUE(windowRows(16000, dims, frontEnd, true).logWeights.empty());
}
