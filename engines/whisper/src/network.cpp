// The encoder and the decoder on the tensor layer.

#include "whisper/network.h"

#include <tensor/vectors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace whisper {

using tensor::ComputePool;
using tensor::EngineError;
using tensor::HalfTensorView;
using tensor::Tensor;
using tensor::TensorStore;
namespace ops = tensor::ops;

namespace {

// Shared by the layer norms of both halves. It keeps the division finite when a row has no
// variance.
constexpr float kNormEps = 1e-5f;

// layerName("encoder", 3) gives "model.encoder.layers.3."; the closing dot lets callers append the
// rest of a tensor's name directly.
std::string layerName(const char *part, int64_t layer)
{
    return std::string("model.") + part + ".layers." + std::to_string(layer) + ".";
}

// The prefix ends in a dot here, while addNorm takes one without. The flag on the k_proj bias
// marks it as one that may be absent, which matches the loaders passing optionalBias for the key
// projections.
void addAttention(std::vector<WeightShape> &shapes, const std::string &prefix, int64_t width)
{
    for (const char *p : {"q_proj", "k_proj", "v_proj", "out_proj"}) {
        shapes.push_back({prefix + p + ".weight", {width, width}});
        shapes.push_back({prefix + p + ".bias", {width}, std::string(p) == "k_proj"});
    }
}

void addNorm(std::vector<WeightShape> &shapes, const std::string &prefix, int64_t width)
{
    shapes.push_back({prefix + ".weight", {width}});
    shapes.push_back({prefix + ".bias", {width}});
}

// Shapes are [out, in], so fc1 widens from width to hidden and fc2 leads back.
void addFeedForward(std::vector<WeightShape> &shapes, const std::string &prefix, int64_t width, int64_t hidden)
{
    shapes.push_back({prefix + "fc1.weight", {hidden, width}});
    shapes.push_back({prefix + "fc1.bias", {hidden}});
    shapes.push_back({prefix + "fc2.weight", {width, hidden}});
    shapes.push_back({prefix + "fc2.bias", {width}});
}

// Gives a view of the stored 16-bit values without widening them to float. The exact shape check
// matters because the products later step through the data by pointer with sizes taken from the
// dimensions, not from the tensor.
HalfTensorView halfOf(TensorStore &store, const std::string &name, const std::vector<int64_t> &shape)
{
    std::optional<HalfTensorView> view = store.halfValues(name);
    if (!view)
        throw EngineError::weightsNotFound(name + " is not a tensor of 16-bit floats in " + store.weightsURL().string());
    if (view->shape() != shape)
        throw EngineError::invalidManifest(name + " is " + Tensor::shapeText(view->shape()) + ", not " +
                                           Tensor::shapeText(shape));
    return std::move(*view);
}

Tensor floatsOf(TensorStore &store, const std::string &name, const std::vector<int64_t> &shape)
{
    if (!store.contains(name))
        throw EngineError::weightsNotFound(name + " is not in " + store.weightsURL().string());
    Tensor t = store.array(name, false);
    if (t.shape() != shape)
        throw EngineError::invalidManifest(name + " is " + Tensor::shapeText(t.shape()) + ", not " +
                                           Tensor::shapeText(shape));
    return t;
}

// Absence is answered with an empty tensor, which biasData turns into a null pointer. A tensor
// that is present still has to have the right shape.
Tensor optionalFloats(TensorStore &store, const std::string &name, const std::vector<int64_t> &shape)
{
    return store.contains(name) ? floatsOf(store, name, shape) : Tensor();
}

Norm normOf(TensorStore &store, const std::string &prefix, int64_t width)
{
    return {floatsOf(store, prefix + ".weight", {width}), floatsOf(store, prefix + ".bias", {width})};
}

// A weight [out, in] (a convolution's [out, kernel, in] seen as [out, kernel·in]) laid out for the
// products; the file's mapping goes when the layout is made.
PackedLinear packedOf(TensorStore &store, const std::string &prefix, const std::vector<int64_t> &shape, bool optionalBias)
{
    PackedLinear l;
    // The view has to stay alive until packHalfWeight has read through its pointer.
    const HalfTensorView view = halfOf(store, prefix + ".weight", shape);
    // Folds the dimensions after the first into one input length: {384, 3, 80} becomes 384 rows of
    // 240 weights, while a plain {w, w} stays as it is.
    int64_t in = 1;
    for (size_t i = 1; i < shape.size(); ++i)
        in *= shape[i];
    l.shape = Tensor::shapeOnly({shape[0], in});
    l.packed = ops::packHalfWeight(view.data(), shape[0], in);
    l.bias = optionalBias ? optionalFloats(store, prefix + ".bias", {shape[0]}) : floatsOf(store, prefix + ".bias", {shape[0]});
    return l;
}

// Leaves the weight in its stored rows instead of packing it, the form Decoder::rows works on. The
// bias is widened to floats, or left empty if it is optional and absent.
RowLinear rowsOf(TensorStore &store, const std::string &prefix, int64_t out, int64_t in, bool optionalBias)
{
    RowLinear l;
    l.rows = halfOf(store, prefix + ".weight", {out, in});
    l.bias = optionalBias ? optionalFloats(store, prefix + ".bias", {out}) : floatsOf(store, prefix + ".bias", {out});
    l.out = out;
    l.in = in;
    return l;
}

const float *biasData(const Tensor &bias)
{
    return bias.empty() ? nullptr : bias.data();
}

// n counts floats, not rows. The function works on single elements in place, so the range may be
// cut anywhere without changing the result.
void geluRows(float *x, int64_t n)
{
    const tensor::VectorLoops &k = tensor::vectorLoops();
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) { k.gelu(x + a, b - a); }, 16384);
}

// The shape carries the sizes alone; the weights come from the packed layout. Passing
// LinearOutput::Add makes the product accumulate into y, which the encoder uses for its residual
// sums.
void linearInto(const float *x, int64_t rows, const PackedLinear &l, float *y,
                ops::LinearOutput output = {})
{
    ops::linear(x, rows, l.shape, l.biasOrNull(), y, l.packed.get(), output);
}

} // namespace

// Lists names and shapes in the source layout, where a convolution is [out, in, kernel];
// installedShape gives the layout the constructors load. Names and sizes have to agree with what
// Encoder and Decoder ask for, or loading ends in an error from halfOf or floatsOf.
std::vector<WeightShape> weightShapes(const Dimensions &d)
{
    const int64_t w = d.audioWidth;
    std::vector<WeightShape> shapes;
    shapes.push_back({"model.encoder.conv1.weight", {w, d.mels, 3}, false, true});
    shapes.push_back({"model.encoder.conv1.bias", {w}});
    shapes.push_back({"model.encoder.conv2.weight", {w, w, 3}, false, true});
    shapes.push_back({"model.encoder.conv2.bias", {w}});
    shapes.push_back({"model.encoder.embed_positions.weight", {d.audioContext, w}});
    for (int64_t i = 0; i < d.audioLayers; ++i) {
        const std::string p = layerName("encoder", i);
        addAttention(shapes, p + "self_attn.", w);
        addNorm(shapes, p + "self_attn_layer_norm", w);
        addFeedForward(shapes, p, w, d.audioHidden);
        addNorm(shapes, p + "final_layer_norm", w);
    }
    addNorm(shapes, "model.encoder.layer_norm", w);
    const int64_t t = d.textWidth;
    // There is no separate output projection in the list, because Decoder::append uses this same
    // matrix to turn its last row into logits.
    shapes.push_back({"model.decoder.embed_tokens.weight", {d.vocabulary, t}});
    shapes.push_back({"model.decoder.embed_positions.weight", {d.textContext, t}});
    for (int64_t i = 0; i < d.textLayers; ++i) {
        const std::string p = layerName("decoder", i);
        addAttention(shapes, p + "self_attn.", t);
        addNorm(shapes, p + "self_attn_layer_norm", t);
        addAttention(shapes, p + "encoder_attn.", t);
        addNorm(shapes, p + "encoder_attn_layer_norm", t);
        addFeedForward(shapes, p, t, d.textHidden);
        addNorm(shapes, p + "final_layer_norm", t);
    }
    addNorm(shapes, "model.decoder.layer_norm", t);
    return shapes;
}

// Picks the encoder positions worth computing: those the samples cover, a second more, then one in
// stride of the rest. A thinned row gets the logarithm of the number of positions it stands for,
// so that in a softmax exp(s + log 4) = 4·exp(s) counts it four times.
WindowRows windowRows(int64_t samples, const Dimensions &dims, const FrontEndSettings &frontEnd, bool whole,
                      int64_t stride)
{
    const int64_t all = dims.audioContext;
    const int64_t perPosition = std::max<int64_t>(1, 2 * frontEnd.hop);
    const int64_t perSecond = std::max<int64_t>(1, frontEnd.sampleRate / perPosition);
    // Rounds up, so a started position counts. With a hop of 160, perPosition is 320: 0 samples
    // cover 0 positions, 1 sample covers 1, and 32000 cover 100. At 16000 samples a second the
    // margin is 50 more, making 150 heard.
    const int64_t covered = (std::clamp<int64_t>(samples, 0, frontEnd.windowSamples) + perPosition - 1) / perPosition;
    const int64_t heard = whole ? all : std::min(all, covered + perSecond);
    WindowRows rows;
    for (int64_t t = 0; t < heard; ++t)
        rows.positions.push_back(t);
    // With nothing thinned out, logWeights stays empty and the rows all count alike.
    if (heard == all)
        return rows;
    // The heard positions stand for themselves, and log 1 is 0. The two vectors have to stay
    // equally long.
    rows.logWeights.assign(static_cast<size_t>(heard), 0.0f);
    stride = std::max<int64_t>(1, stride);
    // With 150 of 1500 heard and a stride of 4, the tail adds 338 rows at 150, 154 and so on up to
    // 1498. That last one has just two positions left to stand for, so its weight is log 2 instead
    // of log 4.
    for (int64_t t = heard; t < all; t += stride) {
        rows.positions.push_back(t);
        rows.logWeights.push_back(std::log(static_cast<float>(std::min(stride, all - t))));
    }
    return rows;
}

// Swaps the last two dimensions of a convolution: {384, 80, 3} becomes {384, 3, 80}. The three
// input frames of a kernel then lie one after another, as ops::convolutionRows lays out the frames
// they are multiplied with.
std::vector<int64_t> installedShape(const WeightShape &wanted)
{
    if (wanted.convolution)
        return {wanted.shape[0], wanted.shape[2], wanted.shape[1]};
    return wanted.shape;
}

// ---- Encoder -----------------------------------------------------------------------------

Encoder::Encoder(TensorStore &store, const Dimensions &dims)
    : m_dims(dims)
{
    const int64_t w = dims.audioWidth;
    // Already in the layout of installedShape, with the kernel before the inputs.
    m_conv1 = packedOf(store, "model.encoder.conv1", {w, 3, dims.mels}, false);
    m_conv2 = packedOf(store, "model.encoder.conv2", {w, 3, w}, false);
    m_positions = floatsOf(store, "model.encoder.embed_positions.weight", {dims.audioContext, w});
    for (int64_t i = 0; i < dims.audioLayers; ++i) {
        const std::string p = layerName("encoder", i);
        Layer l;
        l.attentionNorm = normOf(store, p + "self_attn_layer_norm", w);
        l.query = packedOf(store, p + "self_attn.q_proj", {w, w}, false);
        l.key = packedOf(store, p + "self_attn.k_proj", {w, w}, true);
        l.value = packedOf(store, p + "self_attn.v_proj", {w, w}, false);
        l.output = packedOf(store, p + "self_attn.out_proj", {w, w}, false);
        l.feedForwardNorm = normOf(store, p + "final_layer_norm", w);
        l.hidden = packedOf(store, p + "fc1", {dims.audioHidden, w}, false);
        l.back = packedOf(store, p + "fc2", {w, dims.audioHidden}, false);
        m_layers.push_back(std::move(l));
    }
    m_finalNorm = normOf(store, "model.encoder.layer_norm", w);
}

// The caller provides room in out for T rows of audioWidth floats, T being the size of heard, or
// audioContext without it. The method is const but works in buffers that belong to the object, so
// two calls on one Encoder must not run at the same time.
void Encoder::encode(const float *mel, float *out, const WindowRows *heard) const
{
    const int64_t frames = 2 * m_dims.audioContext, w = m_dims.audioWidth, mels = m_dims.mels;
    const int64_t T = heard ? heard->size() : m_dims.audioContext;
    const int64_t heads = m_dims.audioHeads, hidden = m_dims.audioHidden;
    const float *logWeights = heard ? heard->weightsOrNull() : nullptr;
    ComputePool &pool = ComputePool::shared();

    // The convolutions as products over their rows of input frames; the second's only at the
    // positions heard.
    float *rows = m_rows.reserve(static_cast<size_t>(frames * 3 * std::max(w, mels)));
    float *a = m_a.reserve(static_cast<size_t>(frames * w));
    // Kernel 3, stride 1, padding 1: row i holds frames i - 1, i and i + 1 side by side, so one
    // matrix product performs the convolution. It runs over the full window even if few positions
    // are heard, since thinned positions further on need its output too.
    ops::convolutionRows(mel, frames, mels, 3, 1, 1, frames, rows);
    linearInto(rows, frames, m_conv1, a);
    geluRows(a, frames * w);
    float *x = m_x.reserve(static_cast<size_t>(T * w));
    // Maps a row of the shortened sequence to its position in the full window; the two differ as
    // soon as rows are thinned.
    const auto at = [&](int64_t i) { return heard ? heard->positions[static_cast<size_t>(i)] : i; };
    if (!heard) {
        ops::convolutionRows(a, frames, w, 3, 2, 1, T, rows);
    } else {
        pool.parallelRanges(T, [&](int64_t i0, int64_t i1) {
            for (int64_t i = i0; i < i1; ++i)
                for (int64_t k = 0; k < 3; ++k) {
                    // Stride 2 and padding 1 written out for chosen positions: position i reads
                    // frames 2i - 1, 2i and 2i + 1. Position 0 therefore asks for frame -1, which
                    // is filled with zeros, as padding would be.
                    const int64_t src = 2 * at(i) - 1 + k;
                    float *row = rows + (i * 3 + k) * w;
                    if (src < 0 || src >= frames)
                        std::memset(row, 0, static_cast<size_t>(w) * sizeof(float));
                    else
                        std::memcpy(row, a + src * w, static_cast<size_t>(w) * sizeof(float));
                }
        }, 16);
    }
    // The rows buffer could be refilled for this second product because the first one's result
    // already lies in a.
    linearInto(rows, T, m_conv2, x);
    const float *embedded = m_positions.data();
    pool.parallelRanges(T, [&](int64_t t0, int64_t t1) {
        const tensor::VectorLoops &k = tensor::vectorLoops();
        for (int64_t t = t0; t < t1; ++t) {
            k.gelu(x + t * w, w);
            // Looked up by the true position and not by the row index, or the rows of a thinned
            // tail would claim to be earlier in the window than they are.
            const float *p = embedded + at(t) * w;
            for (int64_t c = 0; c < w; ++c)
                x[t * w + c] += p[c];
        }
    }, 16);

    float *h = m_h.reserve(static_cast<size_t>(T * w));
    float *q = m_q.reserve(static_cast<size_t>(T * w));
    float *k = m_k.reserve(static_cast<size_t>(T * w));
    float *v = m_v.reserve(static_cast<size_t>(T * w));
    float *attended = m_attended.reserve(static_cast<size_t>(T * w));
    float *f = m_hidden.reserve(static_cast<size_t>(T * hidden));
    // x carries the running sum through the layers. Both halves of a layer normalize x into h,
    // work on h and add their result back, so x itself is not normalized before the end.
    for (const Layer &l : m_layers) {
        ops::layerNormInto(x, h, T, w, l.attentionNorm.weight.data(), l.attentionNorm.bias.data(), kNormEps);
        // The three projections read the same h and write to separate buffers, so they can go
        // through one joint call.
        const ops::LinearLayer qkv[3] = {
            {h, &l.query.shape, l.query.biasOrNull(), l.query.packed.get(), q},
            {h, &l.key.shape, l.key.biasOrNull(), l.key.packed.get(), k},
            {h, &l.value.shape, l.value.biasOrNull(), l.value.packed.get(), v},
        };
        ops::linearTogether(qkv, 3, T);
        ops::attention(q, k, v, T, heads, w / heads, w, attended, logWeights);
        // Adds to x instead of replacing it; this is the residual connection around the attention.
        linearInto(attended, T, l.output, x, {ops::LinearOutput::Add, 1.0f});
        ops::layerNormInto(x, h, T, w, l.feedForwardNorm.weight.data(), l.feedForwardNorm.bias.data(), kNormEps);
        linearInto(h, T, l.hidden, f);
        geluRows(f, T * hidden);
        linearInto(f, T, l.back, x, {ops::LinearOutput::Add, 1.0f});
    }
    ops::layerNormInto(x, out, T, w, m_finalNorm.weight.data(), m_finalNorm.bias.data(), kNormEps);
}

// ---- Decoder -----------------------------------------------------------------------------

Decoder::Decoder(TensorStore &store, const Dimensions &dims)
    : m_dims(dims)
{
    const int64_t w = dims.textWidth, hidden = dims.textHidden;
    // Kept as 16-bit rows and used twice: append widens single rows to embed tokens, and
    // multiplies by the entire matrix for the logits.
    m_tokens = halfOf(store, "model.decoder.embed_tokens.weight", {dims.vocabulary, w});
    m_positions = floatsOf(store, "model.decoder.embed_positions.weight", {dims.textContext, w});
    for (int64_t i = 0; i < dims.textLayers; ++i) {
        const std::string p = layerName("decoder", i);
        Layer l;
        l.selfNorm = normOf(store, p + "self_attn_layer_norm", w);
        // The self-attention projections are plain rows, as append pushes at most kMaxStep vectors
        // through them. The cross keys and values below are packed, because setAudio runs them
        // over the whole audio at once.
        l.selfQuery = rowsOf(store, p + "self_attn.q_proj", w, w, false);
        l.selfKey = rowsOf(store, p + "self_attn.k_proj", w, w, true);
        l.selfValue = rowsOf(store, p + "self_attn.v_proj", w, w, false);
        l.selfOutput = rowsOf(store, p + "self_attn.out_proj", w, w, false);
        l.crossNorm = normOf(store, p + "encoder_attn_layer_norm", w);
        l.crossQuery = rowsOf(store, p + "encoder_attn.q_proj", w, w, false);
        l.crossKey = packedOf(store, p + "encoder_attn.k_proj", {w, w}, true);
        l.crossValue = packedOf(store, p + "encoder_attn.v_proj", {w, w}, false);
        l.crossOutput = rowsOf(store, p + "encoder_attn.out_proj", w, w, false);
        l.feedForwardNorm = normOf(store, p + "final_layer_norm", w);
        l.hidden = rowsOf(store, p + "fc1", hidden, w, false);
        l.back = rowsOf(store, p + "fc2", w, hidden, false);
        // The cache has room for a full text context per layer; append fills it from row m_length
        // on.
        l.keys = Tensor({dims.textContext, w});
        l.values = Tensor({dims.textContext, w});
        l.audioKeys.resize(static_cast<size_t>(dims.audioContext * w));
        l.audioValues.resize(static_cast<size_t>(dims.audioContext * w));
        m_layers.push_back(std::move(l));
    }
    m_finalNorm = normOf(store, "model.decoder.layer_norm", w);
    // The work buffers hold kMaxStep rows, which is why append refuses a longer step.
    m_x = Tensor({kMaxStep, w});
    m_h = Tensor({kMaxStep, w});
    m_q = Tensor({kMaxStep, w});
    m_k = Tensor({kMaxStep, w});
    m_v = Tensor({kMaxStep, w});
    m_attended = Tensor({kMaxStep, w});
    m_hidden = Tensor({kMaxStep, hidden});
    m_logits = Tensor({dims.vocabulary});
    // Float scratch shared by the layers. It may start uninitialized because setAudio writes the
    // rows of a layer before converting them.
    m_audioKeys = Tensor::uninitialized({dims.audioContext, w});
    m_audioValues = Tensor::uninitialized({dims.audioContext, w});
    m_audioPositions = dims.audioContext;
}

// Computes the cross-attention keys and values once per window, so append can reuse them for each
// step; it therefore has to run before the first append. The audio and rows must belong together:
// pass the same WindowRows that encode was given, or the row count and the weights won't match the
// data.
void Decoder::setAudio(const float *audio, const WindowRows *rows)
{
    m_audioPositions = rows ? std::min(rows->size(), m_dims.audioContext) : m_dims.audioContext;
    // The weights are copied, so rows need not outlive the call. An empty m_audioWeights tells
    // attendAudio that there is nothing to add.
    if (rows && rows->weightsOrNull())
        m_audioWeights.assign(rows->logWeights.begin(), rows->logWeights.begin() + m_audioPositions);
    else
        m_audioWeights.clear();
    const int64_t n = m_audioPositions * m_dims.textWidth;
    for (Layer &l : m_layers) {
        const ops::LinearLayer kv[2] = {
            {audio, &l.crossKey.shape, l.crossKey.biasOrNull(), l.crossKey.packed.get(), m_audioKeys.data()},
            {audio, &l.crossValue.shape, l.crossValue.biasOrNull(), l.crossValue.packed.get(), m_audioValues.data()},
        };
        ops::linearTogether(kv, 2, m_audioPositions);
        const tensor::VectorLoops &k = tensor::vectorLoops();
        // Has to happen inside the loop over the layers, since the next layer overwrites the float
        // scratch.
        ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) {
            k.toHalf(m_audioKeys.data() + a, l.audioKeys.data() + a, b - a);
            k.toHalf(m_audioValues.data() + a, l.audioValues.data() + a, b - a);
        }, 16384);
    }
    // The cached text keys and values were computed with the previous audio mixed in, so decoding
    // starts again from position 0.
    m_length = 0;
}

// Moves the length back without clearing the cache; the next append overwrites the rows beyond it.
// From a length of 10, truncate(4) gives 4, truncate(20) stays at 10 and truncate(-1) gives 0.
void Decoder::truncate(int64_t length)
{
    m_length = std::clamp<int64_t>(length, 0, m_length);
}

// Multiplies n vectors by the 16-bit weight. The work is divided by output rows: a range writes
// columns r0 to r1 of every result vector, so no two threads touch the same element.
void Decoder::rows(const RowLinear &l, const float *x, int64_t n, float *y)
{
    const tensor::VectorLoops &k = tensor::vectorLoops();
    const uint16_t *W = l.rows.data();
    const float *bias = biasData(l.bias);
    const int64_t in = l.in, ldy = l.out;
    // Ranges of about 32k weights: each thread streams its rows of W once for all n vectors.
    const int64_t perRange = std::max<int64_t>(8, 32768 / std::max<int64_t>(1, in));
    // With 384 inputs a range is 32768 / 384 = 85 rows. With 5120 the quotient is 6, and the
    // minimum of 8 applies.
    ComputePool::shared().parallelRanges(l.out, [&](int64_t r0, int64_t r1) {
        k.halfRows(W + r0 * in, in, r1 - r0, in, x, in, n, bias ? bias + r0 : nullptr, y + r0, ldy);
    }, perRange);
}

// firstVisible is the number of cached positions row 0 may see, itself included, and it grows by
// one per row. With 10 tokens cached and 3 new ones, append passes 11 and the rows see 11, 12 and
// 13 positions.
void Decoder::attend(const float *q, int64_t n, const float *keys, const float *values, int64_t firstVisible,
                     float *out)
{
    const int64_t w = m_dims.textWidth, heads = m_dims.textHeads, d = w / heads;
    // For a width of 384 and 6 heads, d is 64 and the scale 1/8.
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    // Row i sees its own position and every one before it.
    ComputePool::shared().parallelFor(heads * n, [&](int64_t item, int) {
        const tensor::VectorLoops &k = tensor::vectorLoops();
        // One buffer per thread, kept between calls, so that parallel items don't share scores and
        // memory need not be requested for each item.
        static thread_local tensor::ScratchBuffer scoreBuffer;
        // Items run through the heads of a row before the next row: with 6 heads, item 14 is head
        // 2 of row 2.
        const int64_t h = item % heads, i = item / heads;
        const int64_t visible = firstVisible + i;
        float *scores = scoreBuffer.reserve(static_cast<size_t>(visible));
        const float *qh = q + i * w + h * d;
        for (int64_t t = 0; t < visible; ++t)
            scores[t] = scale * k.dot(qh, keys + t * w + h * d, d);
        ops::softmaxRows(scores, 1, visible);
        float *o = out + i * w + h * d;
        // addScaled accumulates, so the output slice has to start from zero.
        std::memset(o, 0, static_cast<size_t>(d) * sizeof(float));
        for (int64_t t = 0; t < visible; ++t)
            k.addScaled(o, values + t * w + h * d, d, scores[t]);
    });
}

// Like attend, but without a mask: each text row sees the T positions of setAudio, whose keys and
// values are stored as 16-bit floats.
void Decoder::attendAudio(const float *q, int64_t n, const Layer &l, float *out)
{
    const int64_t w = m_dims.textWidth, heads = m_dims.textHeads, d = w / heads, T = m_audioPositions;
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    // Each head's scores of all its rows in one pass over its keys.
    ComputePool::shared().parallelFor(heads, [&](int64_t h, int) {
        const tensor::VectorLoops &k = tensor::vectorLoops();
        static thread_local tensor::ScratchBuffer scoreBuffer;
        float *scores = scoreBuffer.reserve(static_cast<size_t>(T * n));
        // Treats the head's keys as a matrix of T rows by d columns that are w apart, and fills
        // scores with n rows of T.
        k.halfRows(l.audioKeys.data() + h * d, w, T, d, q + h * d, w, n, nullptr, scores, T);
        for (int64_t i = 0; i < n; ++i) {
            float *s = scores + i * T;
            for (int64_t t = 0; t < T; ++t)
                s[t] *= scale;
            // Added after the scaling and before the softmax, so that a weight of log 4 multiplies
            // the share by exactly four; scaled along with the scores it would count for less.
            if (!m_audioWeights.empty())
                for (int64_t t = 0; t < T; ++t)
                    s[t] += m_audioWeights[static_cast<size_t>(t)];
            ops::softmaxRows(s, 1, T);
            float *o = out + i * w + h * d;
            std::memset(o, 0, static_cast<size_t>(d) * sizeof(float));
            for (int64_t t = 0; t < T; ++t)
                k.addScaledHalf(o, l.audioValues.data() + t * w + h * d, d, s[t]);
        }
    });
}

// Returns the logits that follow the last of the n tokens, one per vocabulary entry. The pointer
// leads into the decoder's own buffer, and the next append overwrites it, so copy what has to
// last.
const float *Decoder::append(const int64_t *tokens, int64_t n)
{
    const int64_t w = m_dims.textWidth, hidden = m_dims.textHidden, vocabulary = m_dims.vocabulary;
    // With a text context of 448 and 440 tokens held, a step of 8 still fits and 9 is refused.
    if (n < 1 || n > kMaxStep || m_length + n > m_dims.textContext)
        throw EngineError::invalidArguments("the decoder takes " + std::to_string(n) + " tokens at position " +
                                            std::to_string(m_length) + " of " + std::to_string(m_dims.textContext));
    float *x = m_x.data(), *h = m_h.data(), *q = m_q.data(), *attended = m_attended.data(), *f = m_hidden.data();
    for (int64_t i = 0; i < n; ++i) {
        // The tokens are checked here, before a layer touches the cache, so after this error
        // m_length and the cache are as they were.
        if (tokens[i] < 0 || tokens[i] >= vocabulary)
            throw EngineError::invalidArguments("token " + std::to_string(tokens[i]) + " is not in the vocabulary");
        tensor::halfToFloat(m_tokens.data() + tokens[i] * w, x + i * w, static_cast<size_t>(w));
        const float *p = m_positions.data() + (m_length + i) * w;
        for (int64_t c = 0; c < w; ++c)
            x[i * w + c] += p[c];
    }
    for (Layer &l : m_layers) {
        // Self-attention: the new keys and values go to the cache first, then each row sees its
        // own position and every one before it.
        ops::layerNormInto(x, h, n, w, l.selfNorm.weight.data(), l.selfNorm.bias.data(), kNormEps);
        rows(l.selfQuery, h, n, q);
        rows(l.selfKey, h, n, m_k.data());
        rows(l.selfValue, h, n, m_v.data());
        // m_length still has its old value, so the new rows land directly behind the cached ones.
        // They must be in place before attend, since row i also reads its own key and value.
        std::memcpy(l.keys.data() + m_length * w, m_k.data(), static_cast<size_t>(n * w) * sizeof(float));
        std::memcpy(l.values.data() + m_length * w, m_v.data(), static_cast<size_t>(n * w) * sizeof(float));
        attend(q, n, l.keys.data(), l.values.data(), m_length + 1, attended);
        // h can take the output because the query, key and value have already been drawn from it.
        rows(l.selfOutput, attended, n, h);
        ops::addScaled(x, h, n * w, 1.0f);

        ops::layerNormInto(x, h, n, w, l.crossNorm.weight.data(), l.crossNorm.bias.data(), kNormEps);
        rows(l.crossQuery, h, n, q);
        attendAudio(q, n, l, attended);
        rows(l.crossOutput, attended, n, h);
        ops::addScaled(x, h, n * w, 1.0f);

        ops::layerNormInto(x, h, n, w, l.feedForwardNorm.weight.data(), l.feedForwardNorm.bias.data(), kNormEps);
        rows(l.hidden, h, n, f);
        tensor::vectorLoops().gelu(f, n * hidden);
        rows(l.back, f, n, h);
        ops::addScaled(x, h, n * w, 1.0f);
    }
    // Advanced after the last layer, because each layer writes its cache at the old length. From
    // here on the new tokens count as past.
    m_length += n;
    // The logits of the last row: its norm against every token's embedding.
    const float *last = x + (n - 1) * w;
    ops::layerNormInto(last, h, 1, w, m_finalNorm.weight.data(), m_finalNorm.bias.data(), kNormEps);
    const tensor::VectorLoops &k = tensor::vectorLoops();
    const uint16_t *E = m_tokens.data();
    float *logits = m_logits.data();
    // Each logit is the dot product of the normalized row with one token's embedding, without a
    // bias. Ranges of tokens write separate parts of logits.
    ComputePool::shared().parallelRanges(vocabulary, [&](int64_t r0, int64_t r1) {
        k.halfRows(E + r0 * w, w, r1 - r0, w, h, w, 1, nullptr, logits + r0, vocabulary);
    }, std::max<int64_t>(8, 32768 / w));
    return logits;
}

} // namespace whisper
