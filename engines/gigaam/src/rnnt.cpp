// RNN-T output stage: LSTM prediction network, joint network and greedy decoding.
// The decoding is bound by per-step latency: the encoder side of the joint is projected for all
// frames at once, and each step's matrix-vector products split their rows over the compute pool
// (every thread keeps its rows of the weights in its cache from step to step).

#include "gigaam/tensorlayer.h"
#include "gigaam/model.h"

#include <chrono>
#include <cmath>
#include <algorithm>
#include <cstring>

namespace gigaam {

namespace {

double nowSeconds()
{
    return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count()) /
        1e9;
}

float sigmoidf(float x)
{
    return 1.0f / (1.0f + std::exp(-x));
}

// Fetches a tensor and gives it the stated shape. For a matrix the element count and the columns
// are compared, which together fix the rows; for a vector only the count is, so a stored [1, n]
// passes as [n].
Tensor required(GigaAMTensorStore &store, const std::string &name, std::vector<int64_t> shape)
{
    Tensor t = store.array(name, true);
    // A mismatch would otherwise read out of bounds in the per-step kernels.
    if (t.size() != [&] { int64_t n = 1; for (auto d : shape) n *= d; return n; }() ||
        (shape.size() == 2 && (t.rank() != 2 || t.dim(1) != shape[1])))
        throw GigaAMError::invalidManifest("Tensor " + name + " has shape " + Tensor::shapeText(t.shape()) +
                                           ", expected " + Tensor::shapeText(shape));
    return t.reshaped(std::move(shape));
}

} // namespace

// ---- Prediction network ---------------------------------------------------------------

GigaAMRNNTDecoder::GigaAMRNNTDecoder(GigaAMTensorStore &store, int64_t blankId, int64_t hiddenSize)
    : m_blankId(blankId)
    , m_hiddenSize(hiddenSize)
{
    // The number of tokens is not known beforehand, so only the width is checked; the row count
    // becomes the bound for token ids in step.
    m_embedWeight = store.array("model.head.decoder.embed.weight", true);
    if (m_embedWeight.rank() != 2 || m_embedWeight.dim(1) != hiddenSize)
        throw GigaAMError::invalidManifest("Tensor model.head.decoder.embed.weight has shape " +
                                           Tensor::shapeText(m_embedWeight.shape()) + ", expected [n, " +
                                           std::to_string(hiddenSize) + "]");
    // The rows hold four blocks of hiddenSize, one per gate, in the order step reads them: input,
    // forget, cell, output. With hiddenSize 320 the forget gate takes rows 320 to 639.
    m_wIH = required(store, "model.head.decoder.lstm.weight_ih_l0", {4 * hiddenSize, hiddenSize});
    m_wHH = required(store, "model.head.decoder.lstm.weight_hh_l0", {4 * hiddenSize, hiddenSize});
    m_bIH = required(store, "model.head.decoder.lstm.bias_ih_l0", {4 * hiddenSize});
    m_bHH = required(store, "model.head.decoder.lstm.bias_hh_l0", {4 * hiddenSize});
    // step adds both biases whatever the input, so their sum is formed once.
    m_bias.resize(static_cast<size_t>(4 * hiddenSize));
    for (size_t i = 0; i < m_bias.size(); ++i)
        m_bias[i] = m_bIH.data()[i] + m_bHH.data()[i];
    // Every token's input gates once (embedding · W_ihᵀ): a step then reads one row instead of
    // the whole input matrix, which does not stay in cache between steps.
    const int64_t tokens = m_embedWeight.dim(0);
    // May start uninitialized, as the product below scales the old content by 0 and writes every
    // element.
    m_inputGates = Tensor::uninitialized({tokens, 4 * hiddenSize});
    ops::gemm(tokens, 4 * hiddenSize, hiddenSize, 1.0f, m_embedWeight.data(), hiddenSize, m_wIH.data(), hiddenSize,
              true, 0.0f, m_inputGates.data(), 4 * hiddenSize);
}

// step treats null state pointers as zeros, so starting from this state amounts to the same as
// starting from none.
GigaAMRNNTDecoderState GigaAMRNNTDecoder::initialState(int64_t) const
{
    return {std::vector<float>(static_cast<size_t>(m_hiddenSize), 0.0f),
            std::vector<float>(static_cast<size_t>(m_hiddenSize), 0.0f)};
}

// The allocating form of step: the new state goes into fresh vectors, so the caller's state is
// left as it was, and dec is a copy of the new h.
GigaAMRNNTDecoderOutput GigaAMRNNTDecoder::predict(std::optional<int64_t> token,
                                                   const std::optional<GigaAMRNNTDecoderState> &state,
                                                   int64_t batchSize) const
{
    if (batchSize != 1)
        throw GigaAMError::invalidArguments("RNNT decoder supports batchSize=1, got " + std::to_string(batchSize));
    const size_t H = static_cast<size_t>(m_hiddenSize);
    if (state && (state->h.size() != H || state->c.size() != H))
        throw GigaAMError::invalidArguments("RNNT decoder state has the wrong size");
    GigaAMRNNTDecoderOutput out;
    out.state.h.resize(H);
    out.state.c.resize(H);
    step(token, state ? state->h.data() : nullptr, state ? state->c.data() : nullptr, out.state.h.data(),
         out.state.c.data());
    out.dec = out.state.h;
    return out;
}

// Runs one LSTM step; a missing token means no input row, and null h and c mean a zero state. hOut
// must not overlap h: each range reads the whole of h for its rows while other ranges may already
// be writing hOut. The output buffers must hold hiddenSize floats each.
void GigaAMRNNTDecoder::step(std::optional<int64_t> token, const float *h, const float *c, float *hOut,
                             float *cOut) const
{
    const int64_t H = m_hiddenSize;
    if (token && (*token < 0 || *token >= m_embedWeight.dim(0)))
        throw GigaAMError::invalidArguments("Token id out of embedding range: " + std::to_string(*token) +
                                            ", embedding rows: " + std::to_string(m_embedWeight.dim(0)));
    // g = x·Wihᵀ + bih + h·Whhᵀ + bhh; a zero input contributes nothing but the bias, a zero
    // state nothing but the input. Each thread takes a range of hidden units with their four
    // gates, so the cell update needs no second pass.
    const float *inputGates = token ? m_inputGates.data() + *token * 4 * H : nullptr;
    ComputePool::shared().parallelRanges(H, [&](int64_t j0, int64_t j1) {
        // Units are handled in blocks of at most 64, so the four gates fit in a small array on the
        // thread's stack: a range of 160 units runs as 64, 64 and 32.
        float gates[4][64];
        for (int64_t b0 = j0; b0 < j1; b0 += 64) {
            const int64_t n = std::min<int64_t>(64, j1 - b0);
            for (int64_t g = 0; g < 4; ++g) {
                float *out = gates[g];
                // First row of this block within gate g: with H = 320, g = 2 and b0 = 64 it is
                // 704. Weights, bias and input gates share this row numbering.
                const int64_t row = g * H + b0;
                if (h)
                    ops::matVecRows(m_wHH, row, row + n, h, m_bias.data(), out);
                else
                    std::memcpy(out, m_bias.data() + row, static_cast<size_t>(n) * sizeof(float));
                if (inputGates)
                    for (int64_t i = 0; i < n; ++i)
                        out[i] += inputGates[row + i];
            }
            for (int64_t i = 0; i < n; ++i) {
                const int64_t j = b0 + i;
                const float in = sigmoidf(gates[0][i]);
                const float forget = sigmoidf(gates[1][i]);
                const float cell = std::tanh(gates[2][i]);
                const float output = sigmoidf(gates[3][i]);
                // The forget gate scales the old cell and the input gate the new candidate: 0.5 *
                // 2 + 0.25 * 0.8 = 1.2. Without an old cell only the candidate counts.
                const float cj = forget * (c ? c[j] : 0.0f) + in * cell;
                cOut[j] = cj;
                hOut[j] = output * std::tanh(cj);
            }
        }
    }, 16);
}

// ---- Joint network --------------------------------------------------------------------

GigaAMRNNTJoint::GigaAMRNNTJoint(GigaAMTensorStore &store, int64_t encHidden, int64_t predHidden, int64_t jointHidden,
                                 int64_t numClasses)
    : m_encHidden(encHidden)
    , m_predHidden(predHidden)
    , m_jointHidden(jointHidden)
    , m_numClasses(numClasses)
{
    // Fixing the shapes here lets the methods below work on bare pointers without checking the
    // weights at every step.
    m_encWeight = required(store, "model.head.joint.enc.weight", {jointHidden, encHidden});
    m_encBias = required(store, "model.head.joint.enc.bias", {jointHidden});
    m_predWeight = required(store, "model.head.joint.pred.weight", {jointHidden, predHidden});
    m_predBias = required(store, "model.head.joint.pred.bias", {jointHidden});
    m_outWeight = required(store, "model.head.joint.joint_net.1.weight", {numClasses, jointHidden});
    m_outBias = required(store, "model.head.joint.joint_net.1.bias", {numClasses});
}

Tensor GigaAMRNNTJoint::projectEncoder(const Tensor &frames) const
{
    return ops::linear(frames, m_encWeight, &m_encBias);
}

Tensor GigaAMRNNTJoint::projectEncoderChannels(const Tensor &channels) const
{
    if (channels.rank() != 2 || channels.dim(0) != m_encHidden)
        throw GigaAMError::invalidArguments("RNNT joint expects " + std::to_string(m_encHidden) +
                                            " encoder channels, got " + Tensor::shapeText(channels.shape()));
    Tensor out = Tensor::uninitialized({channels.dim(1), m_jointHidden});
    projectEncoderChannelsInto(channels, out.data());
    return out;
}

// Turns [encHidden, T] into [T, jointHidden], so that a step finds its frame as one contiguous
// row. o must have room for T * jointHidden floats. The shape is checked here too, since
// HeadNetwork calls this without going through projectEncoderChannels.
void GigaAMRNNTJoint::projectEncoderChannelsInto(const Tensor &channels, float *o) const
{
    if (channels.rank() != 2 || channels.dim(0) != m_encHidden)
        throw GigaAMError::invalidArguments("RNNT joint expects " + std::to_string(m_encHidden) +
                                            " encoder channels, got " + Tensor::shapeText(channels.shape()));
    const int64_t T = channels.dim(1), J = m_jointHidden;
    // [J, T] = W · channels (in a buffer kept for the next window), then frame-major with the bias.
    static thread_local ScratchBuffer byRowBuffer;
    float *byRow = byRowBuffer.reserve(static_cast<size_t>(J * T));
    ops::gemm(J, T, m_encHidden, 1.0f, m_encWeight.data(), m_encHidden, channels.data(), T, false, 0.0f, byRow, T);
    // Taken as plain pointers before the parallel part: the scratch buffer is thread_local, and
    // naming it in the lambda would give a worker its own buffer, not this result.
    const float *p = byRow, *b = m_encBias.data();
    // Transposes while adding the bias: with J = 2 and T = 3, unit 1 of frame 0 moves from p[3] to
    // o[1]. Each range writes only the rows of its own frames.
    ComputePool::shared().parallelRanges(T, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t)
            for (int64_t j = 0; j < J; ++j)
                o[t * J + j] = p[j * T + t] + b[j];
    }, 16);
}

std::vector<float> GigaAMRNNTJoint::projectDecoder(const std::vector<float> &decoderOutput) const
{
    if (static_cast<int64_t>(decoderOutput.size()) != m_predHidden)
        throw GigaAMError::invalidArguments("RNNT joint: decoder output has the wrong size");
    std::vector<float> b(static_cast<size_t>(m_jointHidden));
    projectDecoderInto(decoderOutput.data(), b.data());
    return b;
}

// No sizes are checked: decoderOutput must hold predHidden floats and out must have room for
// jointHidden.
void GigaAMRNNTJoint::projectDecoderInto(const float *decoderOutput, float *out) const
{
    ops::matVec(m_predWeight, decoderOutput, m_predBias.data(), out);
}

void GigaAMRNNTJoint::projectEncoderFrameInto(const float *encoderFrame, float *out) const
{
    ops::matVec(m_encWeight, encoderFrame, m_encBias.data(), out);
}

// a is an encoder frame already projected; only the decoder side is projected here, and
// projectDecoder checks its size.
std::vector<float> GigaAMRNNTJoint::jointProjected(const float *a, const std::vector<float> &decoderOutput) const
{
    return jointBothProjected(a, projectDecoder(decoderOutput).data());
}

std::vector<float> GigaAMRNNTJoint::jointBothProjected(const float *a, const float *b) const
{
    std::vector<float> hidden(static_cast<size_t>(m_jointHidden)), logits(static_cast<size_t>(m_numClasses));
    jointBothProjectedInto(a, b, hidden.data(), logits.data());
    return logits;
}

// Adds the two projections, applies ReLU and the output layer, then turns the logits into
// log-probabilities in place. hidden is scratch space for jointHidden values, and logProbs needs
// room for numClasses. With a = 0.5 and b = -0.8 the unit becomes 0.
void GigaAMRNNTJoint::jointBothProjectedInto(const float *a, const float *b, float *hidden, float *logProbs) const
{
    for (int64_t j = 0; j < m_jointHidden; ++j) {
        const float v = a[j] + b[j];
        hidden[j] = v > 0.0f ? v : 0.0f;
    }
    ops::matVec(m_outWeight, hidden, m_outBias.data(), logProbs);
    ops::logSoftmax(logProbs, m_numClasses);
}

// Projects both sides anew at each call. The greedy search goes through HeadNetwork instead, which
// projects the encoder once for all frames.
std::vector<float> GigaAMRNNTJoint::joint(const float *encoderFrame, const std::vector<float> &decoderOutput) const
{
    std::vector<float> a(static_cast<size_t>(m_jointHidden));
    projectEncoderFrameInto(encoderFrame, a.data());
    return jointProjected(a.data(), decoderOutput);
}

// ---- Head -----------------------------------------------------------------------------

std::pair<int64_t, float> rnntBestToken(const std::vector<float> &logProbs)
{
    if (logProbs.empty())
        throw GigaAMError::invalidManifest("RNNT step produced empty log_probs");
    int64_t best = 0;
    float value = logProbs[0];
    // The strict comparison keeps the first of equal values: {-1.0, -0.5, -0.5} gives index 1. A
    // blank in the last class thus loses a tie to a token.
    for (size_t i = 1; i < logProbs.size(); ++i)
        if (logProbs[i] > value) {
            value = logProbs[i];
            best = static_cast<int64_t>(i);
        }
    return {best, value};
}

GigaAMRNNTHead::GigaAMRNNTHead(GigaAMTensorStore &store, int64_t blankId, const GigaAMHyperParams &hp)
    : m_decoder(store, blankId, hp.decoderHidden)
    , m_joint(store, hp.encHidden, hp.predHidden, hp.jointHidden, hp.numClasses)
    , m_blankId(blankId)
{
}

// Feeds token and state to the prediction network, then joins its output with the unprojected
// encoderFrame. The returned state has already taken token in, so after a blank the next frame
// must be given the same token and state as before, not the returned one.
GigaAMRNNTTimedStepResult GigaAMRNNTHead::timedStep(const float *encoderFrame, std::optional<int64_t> token,
                                                    const std::optional<GigaAMRNNTDecoderState> &state) const
{
    GigaAMRNNTTimedStepResult r;
    const double t0 = nowSeconds();
    const double d0 = nowSeconds();
    GigaAMRNNTDecoderOutput out = m_decoder.predict(token, state, 1);
    const double d1 = nowSeconds();
    const double j0 = nowSeconds();
    r.result.logProbs = m_joint.joint(encoderFrame, out.dec);
    const double j1 = nowSeconds();
    const double b0 = nowSeconds();
    auto [best, value] = rnntBestToken(r.result.logProbs);
    const double b1 = nowSeconds();
    const double t1 = nowSeconds();
    r.result.decoderOutput = out.dec;
    r.result.state = std::move(out.state);
    r.result.bestToken = best;
    r.result.bestLogProb = value;
    r.result.isBlank = best == m_blankId;
    r.timing = {d1 - d0, j1 - j0, b1 - b0, t1 - t0};
    return r;
}

GigaAMRNNTStepResult GigaAMRNNTHead::step(const float *encoderFrame, std::optional<int64_t> token,
                                          const std::optional<GigaAMRNNTDecoderState> &state) const
{
    return timedStep(encoderFrame, token, state).result;
}

// ---- Greedy decoding ------------------------------------------------------------------

namespace {

// The head's networks over buffers of their own: after the first step a step allocates nothing.
class HeadNetwork : public RNNTStepNetwork {
public:
    // The reference is kept, so head must outlive this object. The two sized buffers have their
    // final length from here on; m_lastDecoderOutput starts empty, which makes the first joint
    // project.
    explicit HeadNetwork(const GigaAMRNNTHead &head)
        : m_head(head)
        , m_projectedDecoder(static_cast<size_t>(head.joint().jointHidden()))
        , m_hidden(static_cast<size_t>(head.joint().jointHidden()))
    {
    }
    // Projects all frames of a window and must run before joint, which reads m_projected. The
    // storage belongs to the calling thread, not to the object: another beginDecode on that
    // thread, even of a second HeadNetwork, overwrites it, so two decodes must not be interleaved
    // on one thread.
    void beginDecode(const Tensor &channels) override
    {
        if (channels.dim(0) != m_head.joint().encHidden())
            throw GigaAMError::invalidArguments("RNNT joint expects " + std::to_string(m_head.joint().encHidden()) +
                                                " encoder channels, got " + std::to_string(channels.dim(0)));
        // In a buffer kept for the next window: a fresh one each window was handed back to the
        // system and touched anew.
        static thread_local ScratchBuffer projected;
        m_frameWidth = m_head.joint().jointHidden();
        m_projected = projected.reserve(static_cast<size_t>(channels.dim(1) * m_frameWidth));
        m_head.joint().projectEncoderChannelsInto(channels, m_projected);
    }
    // Does what GigaAMRNNTDecoder::predict does, but into buffers the caller keeps: from the
    // second call on the resizes change nothing. state and out must not share buffers, since step
    // reads the old h while it writes the new one.
    void predict(std::optional<int64_t> token, const std::optional<GigaAMRNNTDecoderState> &state,
                 GigaAMRNNTDecoderOutput &out) override
    {
        const GigaAMRNNTDecoder &decoder = m_head.decoder();
        const size_t H = static_cast<size_t>(decoder.hiddenSize());
        if (state && (state->h.size() != H || state->c.size() != H))
            throw GigaAMError::invalidArguments("RNNT decoder state has the wrong size");
        out.state.h.resize(H);
        out.state.c.resize(H);
        decoder.step(token, state ? state->h.data() : nullptr, state ? state->c.data() : nullptr,
                     out.state.h.data(), out.state.c.data());
        out.dec = out.state.h;
    }
    void joint(int64_t frameIndex, const GigaAMRNNTDecoderOutput &dec, std::vector<float> &logProbs) override
    {
        const GigaAMRNNTJoint &joint = m_head.joint();
        // After a blank the same decoder output meets the next frame: project it once.
        if (dec.dec != m_lastDecoderOutput) {
            if (static_cast<int64_t>(dec.dec.size()) != m_head.decoder().hiddenSize())
                throw GigaAMError::invalidArguments("RNNT joint: decoder output has the wrong size");
            // The key is the decoder output itself, not the frame, so the cached projection stays
            // right across beginDecode. Comparing one vector costs less than the matrix product it
            // saves.
            m_lastDecoderOutput = dec.dec;
            joint.projectDecoderInto(dec.dec.data(), m_projectedDecoder.data());
        }
        logProbs.resize(static_cast<size_t>(joint.numClasses()));
        joint.jointBothProjectedInto(m_projected + frameIndex * m_frameWidth, m_projectedDecoder.data(),
                                     m_hidden.data(), logProbs.data());
    }

private:
    const GigaAMRNNTHead &m_head;
    float *m_projected = nullptr; // [T, jointHidden]
    int64_t m_frameWidth = 0;
    std::vector<float> m_lastDecoderOutput, m_projectedDecoder, m_hidden;
};

} // namespace

// The returned network refers to head, so head must outlive it.
std::unique_ptr<RNNTStepNetwork> headStepNetwork(const GigaAMRNNTHead &head)
{
    return std::make_unique<HeadNetwork>(head);
}

// Greedy search over one window. In each frame it predicts, joins and takes the best class until a
// blank or maxSymbolsPerFrame; a token becomes the next predict's input, while a blank leaves
// token and state as they are. With at least two symbols allowed, best classes 7, blank, blank are
// traced as (t 0, j 0), (t 0, j 1), (t 1, j 0), and predict runs only twice.
RNNTGreedyTimedDecodeResult RNNTGreedyDecoder::decodeTimed(RNNTStepNetwork &network, const Tensor &encoded,
                                                           int64_t length) const
{
    if (encoded.rank() != 3)
        throw GigaAMError::invalidArguments("Expected encoded shape [B, C, T], got " + Tensor::shapeText(encoded.shape()));
    const int64_t B = encoded.dim(0), C = encoded.dim(1), T = encoded.dim(2);
    if (B != 1)
        throw GigaAMError::invalidArguments("RNNT greedy currently supports batchSize=1, got " + std::to_string(B));
    RNNTGreedyTimedDecodeResult out;
    // Only valid frames are searched: T = 50 with length = 47 gives 47, and a negative length
    // gives 0. An empty window returns before the network is touched.
    const int64_t F = std::max<int64_t>(0, std::min(T, length));
    if (F == 0)
        return out;
    network.beginDecode(encoded.reshaped({C, T}));

    // Token and state both stay empty until the first token is found, so the first predict runs
    // without either.
    std::optional<int64_t> lastToken;
    std::optional<GigaAMRNNTDecoderState> state;
    GigaAMRNNTDecoderState spare; // buffers for the state, sized at the first step
    GigaAMRNNTDecoderOutput cached;
    // True while cached is the prediction for the current lastToken and state.
    bool haveCached = false;
    std::vector<float> logProbs;
    // A blank for every frame and about one token in ten frames; more grows the lists rarely.
    out.result.steps.reserve(static_cast<size_t>(F + F / 4 + 16));
    out.result.tokens.reserve(static_cast<size_t>(F / 4 + 16));
    RNNTGreedyDecodeTiming &timing = out.timing;
    for (int64_t t = 0; t < F; ++t) {
        // The limit keeps a network that gives no blank from staying on one frame forever. When it
        // is reached, the search moves on without a blank in the trace, and the next frame starts
        // with a new predict.
        for (int64_t j = 0; j < m_config.maxSymbolsPerFrame; ++j) {
            const double s0 = nowSeconds();
            if (!haveCached) {
                const double d0 = nowSeconds();
                network.predict(lastToken, state, cached);
                haveCached = true;
                // The first predict runs without a state; its output gives spare buffers of the
                // right size, whatever the network's hidden size is.
                if (!state && spare.h.empty())
                    spare = cached.state;
                timing.decoderSec += nowSeconds() - d0;
            }
            const double j0 = nowSeconds();
            network.joint(t, cached, logProbs);
            const double j1 = nowSeconds();
            const double r0 = nowSeconds();
            auto [best, value] = rnntBestToken(logProbs);
            const double r1 = nowSeconds();
            const double s1 = nowSeconds();
            const bool blank = best == m_config.blankId;
            // Blanks are recorded too, so the trace has one entry per joint call; assembleWords
            // filters them out.
            out.result.steps.push_back({t, j, best, value, blank});
            ++timing.stepCount;
            timing.totalStepSec += s1 - s0;
            timing.readbackSec += r1 - r0;
            timing.jointSec += j1 - j0;
            // cached stays valid over the break: a blank does not advance the prediction network,
            // so the next frame reuses its output.
            if (blank)
                break;
            out.result.tokens.push_back(best);
            // The state becomes the cached output's, copied over buffers it already has.
            if (!state)
                state.emplace(std::move(spare));
            // state and cached stay separate buffers, because the next predict reads state while
            // it writes cached.
            state->h = cached.state.h;
            state->c = cached.state.c;
            lastToken = best;
            haveCached = false;
        }
    }
    return out;
}

RNNTGreedyTimedDecodeResult RNNTGreedyDecoder::decodeTimed(const GigaAMRNNTHead &head, const Tensor &encoded,
                                                           int64_t length) const
{
    // The network lives for this call only, but its projection buffer stays with the thread and
    // serves the next call.
    HeadNetwork network(head);
    return decodeTimed(network, encoded, length);
}

RNNTGreedyDecodeResult RNNTGreedyDecoder::decode(const GigaAMRNNTHead &head, const Tensor &encoded,
                                                 int64_t length) const
{
    return decodeTimed(head, encoded, length).result;
}

} // namespace gigaam
