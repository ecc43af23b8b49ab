/*
 * Turns feature frames into encoder states: strided convolutions shorten time and bands, a linear
 * layer brings each frame to the hidden width, and the conformer layers then update that one
 * buffer in place. The constructor loads each weight and checks its shape and type, so the compute
 * code relies on them without further tests. Working memory sits in a workspace kept between
 * calls, so an Encoder serves one encode() at a time and the next call overwrites the returned
 * result. Optional timing marks split the run into stages.
 */
#include "parakeet/encoder.h"

#include <tensor/errors.h>
#include <tensor/vectors.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace parakeet {

using tensor::ComputePool;
using tensor::EngineError;
using tensor::ScratchBuffer;
using tensor::Tensor;
namespace ops = tensor::ops;

namespace {

constexpr float kNormEps = 1e-5f;

// Throws if the tensor is missing or differs in shape or type. A null dtype accepts any type and
// compares the shape alone.
void checkShape(tensor::TensorStore &store, const std::string &name, const std::vector<int64_t> &shape,
                const char *dtype)
{
    const auto info = store.info(name);
    if (!info)
        throw EngineError::invalidManifest("The weights have no tensor " + name);
    if (info->shape != shape || (dtype && info->dtype != dtype))
        throw EngineError::invalidManifest("Tensor " + name + " is " + info->dtype + " " +
                                           Tensor::shapeText(info->shape) + ", not " + (dtype ? dtype : "") + " " +
                                           Tensor::shapeText(shape));
}

Norm loadNorm(tensor::TensorStore &store, const std::string &prefix, int64_t width)
{
    return {loadTensor(store, prefix + ".weight", {width}), loadTensor(store, prefix + ".bias", {width})};
}

// Only borrows the norm's pointers, so the Norm has to outlive the products that take the result.
ops::RowNorm rowNorm(const Norm &n)
{
    return {n.weight.data(), n.bias.data(), kNormEps};
}

// Output length of a convolution with kernel 3, stride 2 and padding 1: 128 gives 64, 5 gives 3
// and 1 gives 1. Zero would also give 1, since the division truncates towards zero, which is one
// reason encode() refuses empty input.
int64_t halved(int64_t n)
{
    return (n - 1) / 2 + 1;
}

} // namespace

// The names are indexed by the enum's value, so their order must follow Stage. Count and values
// out of range give an empty string.
const char *StageTimes::name(Stage stage)
{
    static constexpr const char *kNames[Count] = {
        "subsampling", "feed-forward 1", "q, k, v",     "positions",      "attention",
        "attention out", "pointwise 1",  "GLU, depthwise, SiLU", "pointwise 2", "feed-forward 2", "out norm"};
    return stage >= 0 && stage < Count ? kNames[stage] : "";
}

// Charges the time since the previous mark to the given stage, so marks belong right after the
// work they measure. Passing Count charges nothing and merely restarts the clock. Without a
// StageTimes set, it returns before reading the clock.
void Encoder::mark(StageTimes::Stage stage)
{
    if (!m_times)
        return;
    const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    if (stage < StageTimes::Count)
        m_times->seconds[static_cast<size_t>(stage)] += now - m_lastMark;
    m_lastMark = now;
}

Tensor loadTensor(tensor::TensorStore &store, const std::string &name, const std::vector<int64_t> &shape)
{
    checkShape(store, name, shape, "F32");
    return store.array(name, false).reshaped(shape);
}

// Loads a weight of shape {outputs, inputs} stored as F16, and a bias with one F32 value per
// output when a bias name is given. The values go into the packed form while weight is built from
// the shape alone, so each product has to be given packed as well.
Linear loadLinear(tensor::TensorStore &store, const std::string &name, const std::string &biasName,
                  const std::vector<int64_t> &shape)
{
    checkShape(store, name, shape, "F16");
    Linear l;
    l.weight = Tensor::shapeOnly(shape);
    {
        const std::optional<tensor::HalfTensorView> half = store.halfValues(name);
        l.packed = ops::packHalfWeight(half->data(), shape[0], shape[1]);
    }
    if (!biasName.empty())
        l.bias = loadTensor(store, biasName, {shape[0]});
    return l;
}

// Fills the sinusoidal table for all distances between two of T frames, from T - 1 down to -(T -
// 1). T = 3 gives five rows for the distances 2, 1, 0, -1 and -2. Even columns hold sines and odd
// ones cosines, so the row for distance 0 reads 0, 1, 0, 1 and so on.
void relativePositions(int64_t T, int64_t width, float *out)
{
    const int64_t rows = 2 * T - 1;
    const double step = -std::log(10000.0) / static_cast<double>(width);
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const double distance = static_cast<double>(T - 1 - r);
            float *row = out + r * width;
            for (int64_t i = 0; 2 * i < width; ++i) {
                // The exponential is 10000 to the power -2i / width, so later column pairs turn
                // more slowly. The angle is computed in double and narrowed only after the sine or
                // cosine.
                const double angle = distance * std::exp(step * static_cast<double>(2 * i));
                row[2 * i] = static_cast<float>(std::sin(angle));
                // Guards an odd width, whose last sine has no cosine beside it.
                if (2 * i + 1 < width)
                    row[2 * i + 1] = static_cast<float>(std::cos(angle));
            }
        }
    }, 16);
}

// Buffers kept from window to window: after the first window of a length nothing is allocated
// and no fresh page is touched.
struct Encoder::Workspace {
    ScratchBuffer stageIn, stageOut, x, q, k, v, att, positions, p, hidden, conv;
    // The T for which the position table was made; -1 matches no length, so the first layer of the
    // first window fills it.
    int64_t positionsFor = -1;
};

Encoder::Encoder(tensor::TensorStore &store, const NetworkShape &s)
    : m_shape(s)
    , m_ws(std::make_unique<Workspace>())
{
    const int64_t C = s.subsamplingChannels, D = s.hidden, F = s.feedForward;
    m_stages.resize(static_cast<size_t>(s.subsamplingStages));
    for (int64_t i = 0; i < s.subsamplingStages; ++i) {
        SubsamplingStage &stage = m_stages[static_cast<size_t>(i)];
        const std::string p = "subsampling." + std::to_string(i);
        // The first stage reads a single input channel and needs just its 3 × 3 taps. Later stages
        // filter each channel separately and therefore have a pointwise product to mix the
        // channels. Taps are stored as {9, C}, so one tap for all channels is contiguous and can
        // be applied as a vector.
        if (i == 0) {
            stage.taps = loadTensor(store, p + ".weight", {9, C});
            stage.tapsBias = loadTensor(store, p + ".bias", {C});
        } else {
            stage.taps = loadTensor(store, p + ".taps", {9, C});
            stage.tapsBias = loadTensor(store, p + ".taps_bias", {C});
            stage.pointwise = loadLinear(store, p + ".pointwise", p + ".pointwise_bias", {C, C});
        }
    }
    // Its input width is all channels of all remaining bands of one frame, matching the layout
    // that subsample() leaves.
    m_subsamplingOut = loadLinear(store, "subsampling.linear", "subsampling.linear_bias", {D, C * s.subsampledBands()});
    m_layers.resize(static_cast<size_t>(s.layers));
    for (int64_t l = 0; l < s.layers; ++l) {
        ConformerLayer &L = m_layers[static_cast<size_t>(l)];
        const std::string p = "layers." + std::to_string(l) + ".";
        L.ff1Norm = loadNorm(store, p + "ff1_norm", D);
        L.ff1Up = loadLinear(store, p + "ff1.up", "", {F, D});
        L.ff1Down = loadLinear(store, p + "ff1.down", "", {D, F});
        L.attentionNorm = loadNorm(store, p + "attention_norm", D);
        L.q = loadLinear(store, p + "attention.q", "", {D, D});
        L.k = loadLinear(store, p + "attention.k", "", {D, D});
        L.v = loadLinear(store, p + "attention.v", "", {D, D});
        L.o = loadLinear(store, p + "attention.o", "", {D, D});
        L.position = loadLinear(store, p + "attention.position", "", {D, D});
        L.u = loadTensor(store, p + "attention.u", {s.heads, s.headDim()});
        L.w = loadTensor(store, p + "attention.w", {s.heads, s.headDim()});
        L.convNorm = loadNorm(store, p + "conv_norm", D);
        // Twice the width on the way out, because the GLU that follows halves it again.
        L.pointwise1 = loadLinear(store, p + "conv.pointwise1", "", {2 * D, D});
        L.convTaps = loadTensor(store, p + "conv.taps", {s.convKernel, D});
        L.convBias = loadTensor(store, p + "conv.bias", {D});
        L.pointwise2 = loadLinear(store, p + "conv.pointwise2", "", {D, D});
        L.ff2Norm = loadNorm(store, p + "ff2_norm", D);
        L.ff2Up = loadLinear(store, p + "ff2.up", "", {F, D});
        L.ff2Down = loadLinear(store, p + "ff2.down", "", {D, F});
        L.outNorm = loadNorm(store, p + "out_norm", D);
    }
}

Encoder::~Encoder() = default;

namespace {

// Rows [r0, r1) of a 3 × 3 convolution of stride 2 and padding 1 over `rows` × `bands` cells
// into out [r1 − r0, halved(bands), C]: each output cell starts at the bias, and
// tap(o, taps of (kt, kf), t, b) adds input cell (t, b) through its taps.
template <class Tap>
void convolutionRows(int64_t rows, int64_t bands, const SubsamplingStage &stage, int64_t C, int64_t r0, int64_t r1,
                     float *out, Tap tap)
{
    const int64_t outBands = halved(bands);
    for (int64_t r = r0; r < r1; ++r)
        for (int64_t f = 0; f < outBands; ++f) {
            float *o = out + ((r - r0) * outBands + f) * C;
            std::memcpy(o, stage.tapsBias.data(), static_cast<size_t>(C) * sizeof(float));
            for (int64_t kt = 0; kt < 3; ++kt) {
                // Output row r is centred on input row 2r. Row 0 would read rows -1, 0 and 1; row
                // -1 is skipped, which equals padding with zeros. The bands below are treated the
                // same way.
                const int64_t t = 2 * r - 1 + kt;
                if (t < 0 || t >= rows)
                    continue;
                for (int64_t kf = 0; kf < 3; ++kf) {
                    const int64_t b = 2 * f - 1 + kf;
                    if (b >= 0 && b < bands)
                        tap(o, stage.taps.data() + (kt * 3 + kf) * C, t, b);
                }
            }
        }
}

// The first convolution (one input channel, then ReLU) of features [frames, bands].
void firstConvolutionRows(const float *features, int64_t frames, int64_t bands, const SubsamplingStage &stage,
                          int64_t C, int64_t r0, int64_t r1, float *out)
{
    const tensor::VectorLoops &vec = tensor::vectorLoops();
    convolutionRows(frames, bands, stage, C, r0, r1, out, [&](float *o, const float *taps, int64_t t, int64_t b) {
        // With one input channel, a cell is a single number that scales the taps of all C output
        // channels.
        vec.addScaled(o, taps, C, features[t * bands + b]);
    });
    vec.relu(out, (r1 - r0) * halved(bands) * C);
}

// A depthwise convolution over x [rows, bands, C], of which rows from `first` on are at x.
void depthwiseRows(const float *x, int64_t rows, int64_t first, int64_t bands, const SubsamplingStage &stage,
                   int64_t C, int64_t r0, int64_t r1, float *out)
{
    const tensor::VectorLoops &vec = tensor::vectorLoops();
    convolutionRows(rows, bands, stage, C, r0, r1, out, [&](float *o, const float *taps, int64_t t, int64_t b) {
        // t counts rows of the whole input, while x begins at row `first`, hence the subtraction.
        vec.mulAdd(o, taps, x + ((t - first) * bands + b) * C, C);
    });
}

} // namespace

// Runs the convolution stages and the linear layer, and returns rows of the hidden width in the
// workspace. With two or more stages, the first is never computed by itself: the second stage
// produces its rows as needed.
float *Encoder::subsample(const float *features, int64_t frames)
{
    const NetworkShape &s = m_shape;
    const int64_t C = s.subsamplingChannels;
    // Each stage's output goes to the buffer its input is not in.
    ScratchBuffer *current = &m_ws->stageIn, *spare = &m_ws->stageOut;
    auto next = [&](int64_t count) {
        // Swapping before reserving keeps the buffer with the previous stage's output untouched
        // while the new stage reads it.
        std::swap(current, spare);
        return current->reserve(static_cast<size_t>(count));
    };
    // The size after the first convolution. Each later stage halves both again, so 100 frames
    // become 50, then 25, then 13.
    int64_t rows = halved(frames), bands = halved(s.mels);
    float *stage = nullptr;
    // With a single stage there is no second one to make these rows on the fly, so they are
    // written out whole here.
    if (m_stages.size() == 1) {
        stage = next(rows * bands * C);
        ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
            firstConvolutionRows(features, frames, s.mels, m_stages[0], C, r0, r1, stage + r0 * bands * C);
        }, 4);
    }
    // The depthwise taps of each later stage run a few rows at a time into the thread's own rows,
    // and its pointwise product and ReLU follow on those rows while they are in cache: no stage's
    // taps are written out whole (at 20 s the second stage's are 16 MB), nor read again by a pass.
    constexpr int64_t kRun = 4;
    auto pointwiseRows = [&](const SubsamplingStage &st, float *taps, int64_t count, float *out) {
        ops::linear(taps, count, st.pointwise.weight, st.pointwise.biasOrNull(), out, st.pointwise.packed.get());
        tensor::vectorLoops().relu(out, count * C);
    };
    for (size_t i = 1; i < m_stages.size(); ++i) {
        const SubsamplingStage &st = m_stages[i];
        const float *in = stage;
        // The input's size is kept before rows and bands are halved, as the loops below need both
        // sizes.
        const int64_t inRows = rows, inBands = bands;
        rows = halved(rows);
        bands = halved(bands);
        stage = next(rows * bands * C);
        ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
            // Each thread has its own buffers, so ranges running in parallel do not share scratch
            // rows, and they stay allocated for later calls.
            static thread_local ScratchBuffer firstRows, taps;
            float *depthwise = taps.reserve(static_cast<size_t>(kRun * bands * C));
            // Four output rows reach nine input rows, 2 * 4 + 1. Later stages read their input
            // from the stage buffer and need none of this.
            float *first = i == 1 ? firstRows.reserve(static_cast<size_t>((2 * kRun + 1) * inBands * C)) : nullptr;
            for (int64_t a = r0; a < r1; a += kRun) {
                const int64_t b = std::min(r1, a + kRun);
                if (i == 1) {
                    // The first convolution's rows are made as these taps reach them, and never
                    // exist whole (at 30 s they would be a hundred megabytes).
                    const int64_t from = std::max<int64_t>(0, 2 * a - 1), to = std::min(inRows, 2 * b);
                    firstConvolutionRows(features, frames, s.mels, m_stages[0], C, from, to, first);
                    depthwiseRows(first, inRows, from, inBands, st, C, a, b, depthwise);
                } else {
                    depthwiseRows(in, inRows, 0, inBands, st, C, a, b, depthwise);
                }
                // Each run writes to its own rows of the stage's output, so threads need no
                // locking.
                pointwiseRows(st, depthwise, (b - a) * bands, stage + a * bands * C);
            }
        }, 1);
    }
    // Each frame's bands side by side (band-major, channels within) as the linear layer's row.
    float *x = m_ws->x.reserve(static_cast<size_t>(rows * s.hidden));
    ops::linear(stage, rows, m_subsamplingOut.weight, m_subsamplingOut.biasOrNull(), x, m_subsamplingOut.packed.get());
    if (s.scaleInput)
        tensor::vectorLoops().scale(x, rows * s.hidden, std::sqrt(static_cast<float>(s.hidden)));
    return x;
}

// The convolution block: a pointwise product to twice the width, then GLU, depthwise taps and
// SiLU, then a pointwise product added to `out`. layer() passes the same buffer as x and out,
// which works because x is fully consumed into `hidden` before anything is added.
void Encoder::convolutionModule(const ConformerLayer &L, const float *x, int64_t T, float *out,
                                const ops::RowNorm *norm)
{
    const int64_t D = m_shape.hidden;
    float *hidden = m_ws->hidden.reserve(static_cast<size_t>(T * 2 * D));
    float *conv = m_ws->conv.reserve(static_cast<size_t>(T * D));
    ops::linear(x, T, L.pointwise1.weight, nullptr, hidden, L.pointwise1.packed.get(), {}, 0, norm);
    mark(StageTimes::Pointwise1);
    // The batch norm is in the taps: GLU, taps and SiLU in one pass over runs of rows.
    ops::gluDepthwiseNormSilu(hidden, T, D, L.convTaps.data(), m_shape.convKernel, L.convBias.data(),
                              static_cast<int>((m_shape.convKernel - 1) / 2), nullptr, nullptr, 0.0f, conv);
    mark(StageTimes::DepthwiseConvolution);
    // Adds to `out` instead of overwriting it, which forms the residual connection.
    ops::linear(conv, T, L.pointwise2.weight, nullptr, out, L.pointwise2.packed.get(), {ops::LinearOutput::Add});
    mark(StageTimes::Pointwise2);
}

// One conformer layer, in place on x: half a feed-forward step, attention, the convolution block,
// another half feed-forward step and a closing norm. Each block adds its result to x, so the order
// of the blocks matters, and each mark must directly follow the block it times.
void Encoder::layer(const ConformerLayer &L, float *x, int64_t T)
{
    const NetworkShape &s = m_shape;
    const int64_t D = s.hidden, n = T * D;
    Workspace &ws = *m_ws;
    // The norms of the feed-forward blocks, the attention and the convolution module are taken as
    // their first products lay out the rows (x is only read there: a block adds to it once every
    // tile of the rows has been laid out), so no pass of their own writes normalised rows out.
    auto halfFeedForward = [&](const Norm &norm, const Linear &up, const Linear &down) {
        const ops::RowNorm rows = rowNorm(norm);
        // The factor 0.5 halves the block's output before it is added to x, as a conformer's two
        // feed-forward blocks each count for half.
        ops::feedForward(x, T, up.weight, nullptr, up.packed.get(), down.weight, nullptr, down.packed.get(), 0.5f, x,
                         &rows);
    };
    halfFeedForward(L.ff1Norm, L.ff1Up, L.ff1Down);
    mark(StageTimes::FeedForward1);

    // The table depends on T alone, so the other layers and later windows of the same length reuse
    // it.
    if (ws.positionsFor != T) {
        relativePositions(T, D, ws.positions.reserve(static_cast<size_t>((2 * T - 1) * D)));
        ws.positionsFor = T;
    }
    float *q = ws.q.reserve(static_cast<size_t>(n)), *k = ws.k.reserve(static_cast<size_t>(n)),
          *v = ws.v.reserve(static_cast<size_t>(n)), *att = ws.att.reserve(static_cast<size_t>(n));
    // Unlike the table, this projection uses the layer's own weight and is computed anew in each
    // layer.
    float *p = ws.p.reserve(static_cast<size_t>((2 * T - 1) * D));
    const ops::RowNorm attentionNorm = rowNorm(L.attentionNorm);
    const ops::LinearLayer qkv[] = {{x, &L.q.weight, nullptr, L.q.packed.get(), q},
                                    {x, &L.k.weight, nullptr, L.k.packed.get(), k},
                                    {x, &L.v.weight, nullptr, L.v.packed.get(), v}};
    // The three products read the same normalised rows of x, so they are run together with one
    // norm.
    ops::linearTogether(qkv, 3, T, &attentionNorm);
    mark(StageTimes::Projections);
    // reserve(0) asks for no more room and merely fetches the pointer to the table filled above,
    // which must still be in place.
    ops::linear(ws.positions.reserve(0), 2 * T - 1, L.position.weight, nullptr, p, L.position.packed.get());
    mark(StageTimes::Positions);
    ops::relativeAttention(q, k, v, p, D, L.u.data(), L.w.data(), T, s.heads, s.headDim(), D, att);
    mark(StageTimes::Attention);
    ops::linear(att, T, L.o.weight, nullptr, x, L.o.packed.get(), {ops::LinearOutput::Add});
    mark(StageTimes::AttentionOut);

    const ops::RowNorm convNorm = rowNorm(L.convNorm);
    convolutionModule(L, x, T, x, &convNorm);

    halfFeedForward(L.ff2Norm, L.ff2Up, L.ff2Down);
    mark(StageTimes::FeedForward2);
    // The closing norm rewrites x itself, since no product follows in this layer that could take
    // the norm along.
    ops::layerNorm(x, T, D, L.outNorm.weight.data(), L.outNorm.bias.data(), kNormEps);
    mark(StageTimes::OutNorm);
}

// Encodes `frames` rows of features and returns outputFrames(frames) rows of the hidden width. The
// memory belongs to this encoder and is overwritten by the next call, so a caller that needs the
// result longer has to copy it.
const float *Encoder::encode(const float *features, int64_t frames)
{
    if (frames <= 0)
        throw EngineError::invalidArguments("The encoder needs at least one frame");
    // Restarts the clock, so that the time since the previous call is not charged to the
    // subsampling.
    mark(StageTimes::Count);
    float *x = subsample(features, frames);
    mark(StageTimes::Subsampling);
    // This has to equal the row count subsample() arrived at by halving once per stage, since the
    // layers read and write T rows of x.
    const int64_t T = outputFrames(frames);
    for (const ConformerLayer &L : m_layers)
        layer(L, x, T);
    return x;
}

} // namespace parakeet
