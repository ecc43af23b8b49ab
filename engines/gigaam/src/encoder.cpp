// Conformer encoder: subsampling convolutions, then conformer layers of
// ½·feed-forward, rotary self-attention, convolution module, ½·feed-forward, output norm.

#include "gigaam/tensorlayer.h"
#include "gigaam/model.h"

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace gigaam {

namespace {

// The returned tensor is [out, kernel, in], the form ops::conv1d and the shape checks below
// expect. With `cached` false the store is asked not to keep the values, which suits a weight that
// is about to be laid out again.
Tensor conv1dWeight(GigaAMTensorStore &store, const std::string &name, bool cached = true)
{
    // Stored [out, in, kernel]; the convolution wants [out, kernel, in].
    Tensor w = store.array(name, cached);
    if (w.rank() != 3)
        throw GigaAMError::invalidManifest("Convolution weight " + name + " must have 3 dimensions, got " +
                                           Tensor::shapeText(w.shape()));
    return w.permuted({0, 2, 1});
}

Tensor as2d(const Tensor &x)
{
    // Folds the leading dimensions into rows: [1, T, D] becomes [T, D].
    return x.reshaped({x.size() / x.dim(-1), x.dim(-1)});
}

// A convolution weight seen as a linear layer of the given shape, laid out for the product
// kernel; where it is, the values of both go (the layout alone stays in memory).
GigaAMLinear linearView(Tensor &weight, std::vector<int64_t> shape, const Tensor &bias)
{
    GigaAMLinear l;
    l.weight = weight.reshaped(std::move(shape));
    l.bias = bias;
    // The layout is made from the values, so they can be dropped only after this line. Without a
    // layout both tensors keep their values and the product reads l.weight. The shapes stay in
    // either case, because callers go on reading dim().
    l.packed = ops::packWeight(l.weight);
    if (l.packed) {
        l.weight = l.weight.withoutValues();
        weight = weight.withoutValues();
    }
    return l;
}

// A convolution weight stored [out, in, kernel], seen as the linear layer [out, kernel · in] it is
// over its rows and laid out for the product kernel; `weight` gets the convolution's form
// [out, kernel, in]. Where the file holds 16-bit floats they go to the layout as they are and no
// F32 copy exists; F32 values are dropped where the kernel has a layout of them.
GigaAMLinear convolutionLinear(GigaAMTensorStore &store, const std::string &name, const Tensor &bias, Tensor &weight)
{
    std::optional<HalfTensorView> half = store.halfValues(name);
    if (!half) {
        weight = conv1dWeight(store, name, false);
        return linearView(weight, {weight.dim(0), weight.dim(1) * weight.dim(2)}, bias);
    }
    const std::vector<int64_t> &shape = half->shape();
    if (shape.size() != 3)
        throw GigaAMError::invalidManifest("Convolution weight " + name + " must have 3 dimensions, got " +
                                           Tensor::shapeText(shape));
    const int64_t out = shape[0], in = shape[1], kernel = shape[2];
    // Only the shape is filled in: the checks of the constructors and the sizes in encode() read
    // it, while the values live in l.packed alone.
    weight = Tensor::shapeOnly({out, kernel, in});
    GigaAMLinear l;
    l.weight = Tensor::shapeOnly({out, kernel * in});
    l.bias = bias;
    // With one tap [out, in, 1] and [out, 1, in] have the same order in memory, so the file's
    // values are used without a copy.
    if (kernel == 1) {
        l.packed = ops::packHalfWeight(half->data(), out, in);
        return l;
    }
    // Swaps taps and input channels within each output. With in = 2 and kernel = 3 the stored
    // positions 0 1 2 3 4 5 are read in the order 0 3 1 4 2 5: both channels of tap 0, then of tap
    // 1, then of tap 2. That is the order of `kernel` consecutive frames in a frame-major buffer,
    // so one row of the weight multiplies such a stretch directly.
    std::vector<uint16_t> reordered(static_cast<size_t>(half->size()));
    const uint16_t *src = half->data();
    for (int64_t o = 0; o < out; ++o)
        for (int64_t c = 0; c < in; ++c)
            for (int64_t k = 0; k < kernel; ++k)
                reordered[static_cast<size_t>((o * kernel + k) * in + c)] = src[(o * in + c) * kernel + k];
    l.packed = ops::packHalfWeight(reordered.data(), out, kernel * in);
    return l;
}

// y is overwritten and must have room for rows · weight.dim(0) floats; a missing bias or layout
// goes to the product as null.
void linearInto(const float *x, int64_t rows, const GigaAMLinear &l, float *y)
{
    ops::linear(x, rows, l.weight, l.bias ? &*l.bias : nullptr, y, l.packed.get());
}

// y += scale · l(x): the residual connection, added inside the product.
void addLinear(const float *x, int64_t rows, const GigaAMLinear &l, float scale, float *y)
{
    ops::linear(x, rows, l.weight, l.bias ? &*l.bias : nullptr, y, l.packed.get(), {ops::LinearOutput::Add, scale});
}

} // namespace

// ---- Modules --------------------------------------------------------------------------

GigaAMLinear GigaAMLinear::load(GigaAMTensorStore &store, const std::string &weightName,
                                const std::optional<std::string> &biasName)
{
    GigaAMLinear l;
    // Not kept in the store. 16-bit floats of the file go to the product kernel's layout as they
    // are; F32 values are dropped where the kernel has a layout of them. Only the layout stays.
    std::optional<HalfTensorView> half = store.halfValues(weightName);
    // For 16-bit floats only the shape is taken, which is enough for the checks that follow; the
    // values are read once, when they are packed.
    l.weight = half ? Tensor::shapeOnly(half->shape()) : store.array(weightName, false);
    if (l.weight.rank() != 2)
        throw GigaAMError::invalidManifest("Linear weight " + weightName + " must have 2 dimensions, got " +
                                           Tensor::shapeText(l.weight.shape()));
    if (biasName) {
        l.bias = store.array(*biasName, true);
        // The weight is [out, in], so the bias needs one value for each of its dim(0) outputs.
        if (l.bias->size() != l.weight.dim(0))
            throw GigaAMError::invalidManifest("Bias " + *biasName + " does not match " + weightName);
    }
    if (half) {
        l.packed = ops::packHalfWeight(half->data(), l.weight.dim(0), l.weight.dim(1));
        return l;
    }
    l.packed = ops::packWeight(l.weight);
    if (l.packed)
        l.weight = l.weight.withoutValues();
    return l;
}

Tensor GigaAMLinear::operator()(const Tensor &x) const
{
    // The leading dimensions are kept and the last one goes from inputs to outputs: [1, 100, 768]
    // through a [1536, 768] weight gives [1, 100, 1536].
    std::vector<int64_t> shape = x.shape();
    shape.back() = weight.dim(0);
    Tensor y = Tensor::uninitialized(shape);
    // Rows are counted by the width of x but multiplied by the width of the weight, so the two
    // must agree before the product runs.
    if (x.dim(-1) != weight.dim(1))
        throw std::invalid_argument("linear: input " + Tensor::shapeText(x.shape()) + " weight " +
                                    Tensor::shapeText(weight.shape()));
    ops::linear(x.data(), x.size() / x.dim(-1), weight, bias ? &*bias : nullptr, y.data(), packed.get());
    return y;
}

GigaAMLayerNorm GigaAMLayerNorm::load(GigaAMTensorStore &store, const std::string &prefix, float eps)
{
    GigaAMLayerNorm n{store.array(prefix + ".weight", true), store.array(prefix + ".bias", true), eps};
    if (n.weight.size() != n.bias.size())
        throw GigaAMError::invalidManifest("Normalisation " + prefix + " has mismatched weight and bias");
    return n;
}

Tensor GigaAMLayerNorm::operator()(const Tensor &x) const
{
    // ops::layerNorm works in place; the copy keeps the caller's x as it was, which the residual
    // sums of GigaAMConformerLayer rely on.
    Tensor y = x.clone();
    ops::layerNorm(y.data(), y.size() / y.dim(-1), y.dim(-1), weight.data(), bias.data(), eps);
    return y;
}

GigaAMPreEncoder::GigaAMPreEncoder(GigaAMTensorStore &store, int kernelSize_, int stride_, int padding_)
    : kernelSize(kernelSize_)
    , stride(stride_)
    , padding(padding_)
    , conv0Bias(store.array("model.encoder.pre_encode.conv.0.bias", true))
    , conv2Bias(store.array("model.encoder.pre_encode.conv.2.bias", true))
{
    // Each call sets two members: the returned linear layer, and through the last argument the
    // weight in its convolution form.
    conv0Linear = convolutionLinear(store, "model.encoder.pre_encode.conv.0.weight", conv0Bias, conv0Weight);
    conv2Linear = convolutionLinear(store, "model.encoder.pre_encode.conv.2.weight", conv2Bias, conv2Weight);
}

// Frames left of `length` after both convolutions, each giving floor((l + 2 · padding - kernel) /
// stride + 1). With the default 5, 2, 2, a length of 2000 gives floor(1000.5) = 1000 and then
// floor(500.5) = 500. encode() works out its buffer sizes by the same formula in integers, so a
// change here belongs there too.
int64_t GigaAMPreEncoder::outputLength(int64_t length) const
{
    auto step = [&](float l) {
        return std::floor((l + 2.0f * static_cast<float>(padding) - static_cast<float>(kernelSize)) /
                              static_cast<float>(stride) + 1.0f);
    };
    float l1 = step(static_cast<float>(length));
    return static_cast<int64_t>(step(l1));
}

// x is frame-major, [frames, features] once flattened, unlike the band-major input of
// GigaAMEncoder::encode(). The returned length counts the frames that come from the first `length`
// input frames and can be smaller than the tensor's own frame count.
GigaAMPreEncoderOutput GigaAMPreEncoder::operator()(const Tensor &x, int64_t length) const
{
    Tensor h = ops::conv1d(as2d(x), conv0Weight, &conv0Bias, stride, padding, 1, conv0Linear.packed.get());
    ops::relu(h.data(), h.size());
    h = ops::conv1d(h, conv2Weight, &conv2Bias, stride, padding, 1, conv2Linear.packed.get());
    ops::relu(h.data(), h.size());
    return {h.reshaped({1, h.dim(0), h.dim(1)}), outputLength(length)};
}

GigaAMConformerFeedForward::GigaAMConformerFeedForward(GigaAMTensorStore &store, const std::string &prefix)
    : linear1(GigaAMLinear::load(store, prefix + ".linear1.weight", prefix + ".linear1.bias"))
    , linear2(GigaAMLinear::load(store, prefix + ".linear2.weight", prefix + ".linear2.bias"))
{
}

// Neither the normalisation before it nor the residual sum is done here; GigaAMConformerLayer adds
// both, with its factor on the result.
Tensor GigaAMConformerFeedForward::operator()(const Tensor &x) const
{
    Tensor h = linear1(x);
    ops::silu(h.data(), h.size());
    return linear2(h);
}

GigaAMRotarySelfAttention::GigaAMRotarySelfAttention(GigaAMTensorStore &store, const std::string &prefix,
                                                     int nHeads_, int modelDim_, int ropeBase_)
    : nHeads(nHeads_)
    , headDim(modelDim_ / nHeads_)
    , modelDim(modelDim_)
    , ropeBase(ropeBase_)
    , linearQ(GigaAMLinear::load(store, prefix + ".linear_q.weight", prefix + ".linear_q.bias"))
    , linearK(GigaAMLinear::load(store, prefix + ".linear_k.weight", prefix + ".linear_k.bias"))
    , linearV(GigaAMLinear::load(store, prefix + ".linear_v.weight", prefix + ".linear_v.bias"))
    , linearOut(GigaAMLinear::load(store, prefix + ".linear_out.weight", prefix + ".linear_out.bias"))
{
    // The queries are laid out as [T, modelDim] for ops::attention, and layerForward() reserves
    // exactly that much for them, so this weight must be square at the model width.
    if (linearQ.weight.dim(1) != modelDim || linearQ.weight.dim(0) != modelDim)
        throw GigaAMError::invalidManifest(prefix + ".linear_q.weight does not match the model width " +
                                           std::to_string(modelDim));
}

// The rotary position is applied to the input, before the projections, and not to the projected
// queries and keys. Moving it behind linearQ and linearK would give other results with the same
// weights.
Tensor GigaAMRotarySelfAttention::operator()(const Tensor &x) const
{
    Tensor in = as2d(x);
    const int64_t T = in.dim(0);
    std::vector<float> cos, sin;
    ops::rotaryTables(T, headDim, ropeBase, cos, sin);
    Tensor rotated = Tensor::uninitialized({T, modelDim});
    ops::applyRotary(in.data(), T, nHeads, headDim, cos.data(), sin.data(), rotated.data());
    // Positions act on the match between query and key only, so the values come from the unrotated
    // input.
    Tensor q = linearQ(rotated), k = linearK(rotated), v = linearV(in);
    Tensor out = Tensor::uninitialized({T, modelDim});
    ops::attention(q.data(), k.data(), v.data(), T, nHeads, headDim, modelDim, out.data());
    return linearOut(out).reshaped(x.shape());
}

GigaAMConformerConvolution::GigaAMConformerConvolution(GigaAMTensorStore &store, const std::string &prefix,
                                                       int modelDim_, int kernelSize_, int padding_, float eps)
    : modelDim(modelDim_)
    , kernelSize(kernelSize_)
    , padding(padding_)
    , pointwiseConv1Bias(store.array(prefix + ".pointwise_conv1.bias", true))
    , depthwiseConvWeight(conv1dWeight(store, prefix + ".depthwise_conv.weight"))
    , depthwiseConvBias(store.array(prefix + ".depthwise_conv.bias", true))
    , convNorm(GigaAMLayerNorm::load(store, prefix + ".batch_norm", eps))
    , pointwiseConv2Bias(store.array(prefix + ".pointwise_conv2.bias", true))
{
    pointwise1 = convolutionLinear(store, prefix + ".pointwise_conv1.weight", pointwiseConv1Bias, pointwiseConv1Weight);
    pointwise2 = convolutionLinear(store, prefix + ".pointwise_conv2.weight", pointwiseConv2Bias, pointwiseConv2Weight);
    // The first pointwise convolution must give 2 · modelDim channels because the gated unit after
    // it halves them. The depthwise weight has one input channel per filter, hence dim(2) of 1,
    // and both pointwise ones have a single tap.
    if (pointwiseConv1Weight.dim(0) != 2 * modelDim || pointwiseConv1Weight.dim(1) != 1 ||
        depthwiseConvWeight.dim(0) != modelDim || depthwiseConvWeight.dim(2) != 1 ||
        pointwiseConv2Weight.dim(1) != 1 || pointwiseConv2Weight.dim(2) != modelDim)
        throw GigaAMError::invalidManifest(prefix + " convolution weights do not match the model width " +
                                           std::to_string(modelDim));
    // The depthwise filter tap-major, so that every tap is one pass over a frame's channels.
    const int64_t taps = depthwiseConvWeight.dim(1);
    // Turns [channel][tap] into [tap][channel] for layerForward(); operator() below still
    // convolves with depthwiseConvWeight, so both forms are kept.
    depthwiseTaps = Tensor::uninitialized({taps, modelDim});
    for (int64_t c = 0; c < modelDim; ++c)
        for (int64_t k = 0; k < taps; ++k)
            depthwiseTaps.data()[k * modelDim + c] = depthwiseConvWeight.data()[c * taps + k];
}

Tensor GigaAMConformerConvolution::operator()(const Tensor &x) const
{
    Tensor in = as2d(x);
    const int64_t T = in.dim(0);
    Tensor h = Tensor::uninitialized({T, 2 * modelDim});
    linearInto(in.data(), T, pointwise1, h.data());
    Tensor g = Tensor::uninitialized({T, modelDim});
    ops::glu(h.data(), T, modelDim, g.data());
    // As many groups as channels, so each channel is filtered on its own. At stride 1 a 5-tap
    // filter with padding 2 keeps the length, T + 4 - 5 + 1 = T, and the normalisation and the
    // second pointwise product below count on T rows.
    Tensor d = ops::conv1d(g, depthwiseConvWeight, &depthwiseConvBias, 1, padding, modelDim);
    // The weights stored under "batch_norm" are applied as a layer normalisation, over the
    // channels of each frame.
    ops::layerNorm(d.data(), T, modelDim, convNorm.weight.data(), convNorm.bias.data(), convNorm.eps);
    ops::silu(d.data(), d.size());
    const int64_t outDim = pointwiseConv2Weight.dim(0);
    Tensor y = Tensor::uninitialized({T, outDim});
    linearInto(d.data(), T, pointwise2, y.data());
    return y.reshaped(x.shape());
}

GigaAMConformerLayer::GigaAMConformerLayer(GigaAMTensorStore &store, int layerIndex, float fcFactor_,
                                           const GigaAMHyperParams &hp)
    : fcFactor(fcFactor_)
    , normFeedForward1(GigaAMLayerNorm::load(store, "model.encoder.layers." + std::to_string(layerIndex) + ".norm_feed_forward1", hp.eps))
    , feedForward1(store, "model.encoder.layers." + std::to_string(layerIndex) + ".feed_forward1")
    , normSelfAttention(GigaAMLayerNorm::load(store, "model.encoder.layers." + std::to_string(layerIndex) + ".norm_self_att", hp.eps))
    , selfAttention(store, "model.encoder.layers." + std::to_string(layerIndex) + ".self_attn", hp.heads, hp.modelDim, hp.ropeBase)
    , normConv(GigaAMLayerNorm::load(store, "model.encoder.layers." + std::to_string(layerIndex) + ".norm_conv", hp.eps))
    , conv(store, "model.encoder.layers." + std::to_string(layerIndex) + ".conv", hp.modelDim, 5, hp.convPadding, hp.eps)
    , normFeedForward2(GigaAMLayerNorm::load(store, "model.encoder.layers." + std::to_string(layerIndex) + ".norm_feed_forward2", hp.eps))
    , feedForward2(store, "model.encoder.layers." + std::to_string(layerIndex) + ".feed_forward2")
    , normOut(GigaAMLayerNorm::load(store, "model.encoder.layers." + std::to_string(layerIndex) + ".norm_out", hp.eps))
{
}

// The layer step by step, with fresh tensors. Each module gets a normalised copy of the running
// sum r and its result is added back, so each one sees the work of those before it and the order
// cannot change. The feed-forward results are scaled by fcFactor, 0.5 by default; attention and
// convolution are added whole. layerForward() must give the same result, so the two change
// together.
Tensor GigaAMConformerLayer::operator()(const Tensor &x) const
{
    Tensor r = x.clone();
    Tensor f1 = feedForward1(normFeedForward1(r));
    ops::addScaled(r.data(), f1.data(), r.size(), fcFactor);
    Tensor a = selfAttention(normSelfAttention(r));
    ops::addScaled(r.data(), a.data(), r.size(), 1.0f);
    Tensor c = conv(normConv(r));
    ops::addScaled(r.data(), c.data(), r.size(), 1.0f);
    Tensor f2 = feedForward2(normFeedForward2(r));
    ops::addScaled(r.data(), f2.data(), r.size(), fcFactor);
    return normOut(r);
}

// ---- Fast path: the same layer over reused buffers ------------------------------------

// Every buffer of one encoder call, kept for the next: after the first window of a length the
// encoder allocates nothing and touches no fresh page.
class EncoderWorkspace {
public:
    // Scratch space whose contents last only from one step to the next. ln has two more uses: the
    // subsampling front of encode() puts its frames there, and between layers it carries the next
    // layer's normalised input.
    ScratchBuffer ln, hidden, tmp, q, k, v, rot, att, dw;
    ScratchBuffer x; // the residual stream [T', D]
    // The length the cos and sin tables were built for; -1 matches no length, so the first call
    // builds them. The length alone can be the key because the layers of one encoder share head
    // width and base.
    int64_t rotaryLength = -1;
    std::vector<float> cos, sin;
    Tensor output; // [1, D, T'] of the last call, reused once the caller has let go of it
};

namespace {

// One layer over x in place. Where `normalised`, ws.ln already holds the layer's first
// normalisation of x; where `next` is given, the output normalisation also writes the next
// layer's first one into ws.ln (one pass instead of two).
void layerForward(const GigaAMConformerLayer &L, float *x, int64_t T, EncoderWorkspace &ws, bool normalised = false,
                  const GigaAMLayerNorm *next = nullptr)
{
    const GigaAMRotarySelfAttention &A = L.selfAttention;
    const int64_t D = A.modelDim;
    const int64_t n = T * D;
    // Where `normalised` is set, ln already holds this layer's input, so its contents must outlive
    // this call; the layer before reserved the same n.
    float *ln = ws.ln.reserve(static_cast<size_t>(n));
    // Twice the model width, for the output of the first pointwise convolution before the gated
    // unit halves it.
    float *hidden = ws.hidden.reserve(static_cast<size_t>(T * 2 * D));

    // The block's normalisation is done as the product lays out its rows: x is only read there
    // (the product adds to it once every tile of the rows has been laid out).
    auto feedForward = [&](const GigaAMLayerNorm *norm, const GigaAMConformerFeedForward &ff) {
        // A null norm says that ln holds the normalised rows; otherwise the product reads x and
        // normalises it on the way. Either way the result, times fcFactor, is added to x.
        const GigaAMLinear &up = ff.linear1, &down = ff.linear2;
        const ops::RowNorm rowNorm = norm ? ops::RowNorm{norm->weight.data(), norm->bias.data(), norm->eps}
                                          : ops::RowNorm{};
        ops::feedForward(norm ? x : ln, T, up.weight, up.bias ? &*up.bias : nullptr, up.packed.get(), down.weight,
                         down.bias ? &*down.bias : nullptr, down.packed.get(), L.fcFactor, x,
                         norm ? &rowNorm : nullptr);
    };

    // 1. Half-step feed-forward.
    feedForward(normalised ? nullptr : &L.normFeedForward1, L.feedForward1);

    // 2. Self-attention with the rotation applied to its input.
    if (ws.rotaryLength != T) {
        // At most one layer of an encoder call gets here, the first, since T is the same for the
        // others.
        ops::rotaryTables(T, A.headDim, A.ropeBase, ws.cos, ws.sin);
        ws.rotaryLength = T;
    }
    float *rot = ws.rot.reserve(static_cast<size_t>(n));
    float *q = ws.q.reserve(static_cast<size_t>(n));
    float *k = ws.k.reserve(static_cast<size_t>(n));
    float *v = ws.v.reserve(static_cast<size_t>(n));
    float *att = ws.att.reserve(static_cast<size_t>(n));
    const GigaAMLayerNorm &an = L.normSelfAttention;
    // One pass gives both inputs of the attention: ln gets the normalised rows, rot the same rows
    // rotated. It overwrites ln, so the first feed-forward has to be finished by now.
    ops::layerNormRotary(x, ln, rot, T, A.nHeads, A.headDim, ws.cos.data(), ws.sin.data(), an.weight.data(),
                         an.bias.data(), an.eps);
    // Holds only pointers into the layer and the workspace, both of which outlive the product
    // below.
    auto layer = [](const float *in, const GigaAMLinear &l, float *out) {
        return ops::LinearLayer{in, &l.weight, l.bias ? &*l.bias : nullptr, l.packed.get(), out};
    };
    const ops::LinearLayer qkv[] = {layer(rot, A.linearQ, q), layer(rot, A.linearK, k), layer(ln, A.linearV, v)};
    ops::linearTogether(qkv, 3, T);
    ops::attention(q, k, v, T, A.nHeads, A.headDim, D, att);
    addLinear(att, T, A.linearOut, 1.0f, x);

    // 3. Convolution module: pointwise, GLU, depthwise, norm, SiLU, pointwise.
    const GigaAMConformerConvolution &C = L.conv;
    // Again normalised while the rows are laid out, so x stays untouched until the module's result
    // is added to it at the end.
    const ops::RowNorm convNorm{L.normConv.weight.data(), L.normConv.bias.data(), L.normConv.eps};
    ops::linear(x, T, C.pointwise1.weight, C.pointwise1.bias ? &*C.pointwise1.bias : nullptr, hidden,
                C.pointwise1.packed.get(), {}, 0, &convNorm);
    float *dw = ws.dw.reserve(static_cast<size_t>(n));
    // Takes hidden from [T, 2D] to [T, D] in dw and does in one call what
    // GigaAMConformerConvolution does in four steps, reading the filter in its tap-major form.
    ops::gluDepthwiseNormSilu(hidden, T, D, C.depthwiseTaps.data(), C.depthwiseTaps.dim(0), C.depthwiseConvBias.data(),
                              C.padding, C.convNorm.weight.data(), C.convNorm.bias.data(), C.convNorm.eps, dw);
    addLinear(dw, T, C.pointwise2, 1.0f, x);

    // 4. Half-step feed-forward, 5. output normalisation (in place: it is the layer's output).
    feedForward(&L.normFeedForward2, L.feedForward2);
    // With `next`, x gets this layer's output and ln that output under the next layer's first
    // normalisation. The caller must then run exactly that layer next, on the same workspace and
    // with `normalised` set, or ln would be stale.
    const GigaAMLayerNorm &out = L.normOut;
    if (next)
        ops::layerNormChain(x, ln, T, D, out.weight.data(), out.bias.data(), out.eps, next->weight.data(),
                            next->bias.data(), next->eps);
    else
        ops::layerNorm(x, T, D, out.weight.data(), out.bias.data(), out.eps);
}

} // namespace

GigaAMConformerEncoderStack::GigaAMConformerEncoderStack(GigaAMTensorStore &store, int layerCount,
                                                         const GigaAMHyperParams &hp)
{
    // Room for the whole stack up front, so the layers are not moved to new storage while it
    // grows.
    layers.reserve(static_cast<size_t>(layerCount));
    for (int i = 0; i < layerCount; ++i)
        layers.emplace_back(store, i, hp.fcFactor, hp);
}

std::pair<Tensor, std::map<int, Tensor>> GigaAMConformerEncoderStack::operator()(const Tensor &x,
                                                                                  const std::set<int> &capturing) const
{
    // layerForward() writes over its input, so the stack works on a copy and the caller's x is
    // unchanged.
    Tensor r = x.clone();
    const int64_t T = r.size() / r.dim(-1);
    EncoderWorkspace ws;
    std::map<int, Tensor> captured;
    // Runs without the hand-over between layers: each one normalises its own input, and ln carries
    // nothing from one to the next.
    for (size_t i = 0; i < layers.size(); ++i) {
        layerForward(layers[i], r.data(), T, ws);
        // Indices count from 0 and mean the state after that layer's output normalisation. The
        // clone is needed because the next layer overwrites r; an index beyond the last layer is
        // simply not in the result.
        if (capturing.count(static_cast<int>(i)))
            captured[static_cast<int>(i)] = r.clone();
    }
    return {r, captured};
}

GigaAMEncoder::GigaAMEncoder(GigaAMTensorStore &store, int layerCount, const GigaAMHyperParams &hp)
    : m_preEncoder(store, hp.subsamplingKernel, hp.subsamplingStride, hp.subsamplingPadding)
    , m_stack(store, layerCount, hp)
    , m_hp(hp)
{
    // Convolution weights are [out, kernel, in] here, so dim(2) of the first is the number of
    // feature bands and dim(0) of the second the width the layers receive.
    if (m_preEncoder.conv0Weight.dim(2) != 64 || m_preEncoder.conv2Weight.dim(0) != hp.modelDim)
        throw GigaAMError::invalidManifest("Subsampling convolutions do not map 64 features to the model width " +
                                           std::to_string(hp.modelDim));
}

GigaAMEncoder::~GigaAMEncoder() = default;

GigaAMEncoderOutput GigaAMEncoder::operator()(const Tensor &features, int64_t length) const
{
    // The last two dimensions are bands and frames; `length` says how many of the frames are real.
    return encode(features.data(), features.dim(-2), features.dim(-1), length);
}

GigaAMEncoderOutput GigaAMEncoder::encode(const float *features, int64_t bands, int64_t F, int64_t length) const
{
    // Each call works on a workspace of its own, so several threads can encode at once. The lock
    // covers only taking one and giving it back. The list grows to the number of calls that ran
    // together, and a call that throws frees its workspace instead of returning it.
    std::unique_ptr<EncoderWorkspace> ws;
    {
        std::lock_guard lock(m_workspaceMutex);
        if (!m_workspaces.empty()) {
            ws = std::move(m_workspaces.back());
            m_workspaces.pop_back();
        }
    }
    if (!ws)
        ws = std::make_unique<EncoderWorkspace>();

    // Subsampling front on [F, 64] frames: two convolutions as products over their rows.
    const GigaAMPreEncoder &pre = m_preEncoder;
    const int64_t K = pre.kernelSize, D0 = pre.conv0Linear.weight.dim(0), D = pre.conv2Linear.weight.dim(0);
    auto outLength = [&](int64_t n) {
        // The test for a negative span matters because integer division rounds towards zero: with
        // no frames the span is 0 + 4 - 5 = -1, and -1 / 2 + 1 would claim one frame instead of
        // none.
        const int64_t span = n + 2 * pre.padding - K;
        return span < 0 ? int64_t{0} : span / pre.stride + 1;
    };
    const int64_t T1 = outLength(F), T = outLength(T1);
    // Each input with `padding` zero frames on both sides: the rows of a convolution's product are
    // then K frames in a row of that buffer, one every `stride` frames, and the product reads them
    // in place. Frames go to the layers' ln buffer, the first convolution's output to tmp.
    const int64_t pad = pre.padding, stride = pre.stride;
    float *frames = ws->ln.reserve(static_cast<size_t>((F + 2 * pad) * bands));
    // Cleared on each call, since the buffer still holds what the previous window left there.
    std::memset(frames, 0, static_cast<size_t>(pad * bands) * sizeof(float));
    std::memset(frames + (F + pad) * bands, 0, static_cast<size_t>(pad * bands) * sizeof(float));
    const float *band = features;
    // From band-major to frame-major, behind the leading padding: with F = 2000 and 64 bands, band
    // 1 of frame 0 moves from index 2000 to (0 + 2) · 64 + 1 = 129. The ranges split the frames,
    // so no two threads write the same row.
    ComputePool::shared().parallelRanges(F, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t)
            for (int64_t b = 0; b < bands; ++b)
                frames[(t + pad) * bands + b] = band[b * F + t];
    }, 64);
    // Sized like the input, with padding on both sides: the first product writes behind the
    // leading zero frames and the second reads from the start of the buffer.
    float *h = ws->tmp.reserve(static_cast<size_t>((T1 + 2 * pad) * D0));
    std::memset(h, 0, static_cast<size_t>(pad * D0) * sizeof(float));
    std::memset(h + (T1 + pad) * D0, 0, static_cast<size_t>(pad * D0) * sizeof(float));
    const GigaAMLinear &c0 = pre.conv0Linear, &c2 = pre.conv2Linear;
    // Row i starts at frame i · stride of the padded buffer and covers K frames, 5 · 64 = 320
    // floats by default. Row 0 thus begins with two zero frames and row 1 at the first real one.
    // For F = 2000 the last of the 1000 rows ends at frame 1998 + 5 = 2003 of 2004.
    ops::linear(frames, T1, c0.weight, &*c0.bias, h + pad * D0, c0.packed.get(), {}, stride * bands);
    // Applied to the T1 computed rows only; the padding around them stays zero.
    ops::relu(h + pad * D0, T1 * D0);
    float *x = ws->x.reserve(static_cast<size_t>(T * D));
    ops::linear(h, T, c2.weight, &*c2.bias, x, c2.packed.get(), {}, stride * D0);
    ops::relu(x, T * D);

    const std::vector<GigaAMConformerLayer> &layers = m_stack.layers;
    // The two last arguments belong together: each layer but the last prepares ln for its
    // successor, and each layer but the first relies on that. The first must normalise for itself,
    // as ln still holds the padded input frames.
    for (size_t i = 0; i < layers.size(); ++i)
        layerForward(layers[i], x, T, *ws, i > 0, i + 1 < layers.size() ? &layers[i + 1].normFeedForward1 : nullptr);

    // The old output is reused only if its shape fits and no one else holds it; otherwise writing
    // the new window would change a result the caller still has. Size and width together also fix
    // T.
    if (!(ws->output.size() == D * T && ws->output.dim(1) == D && ws->output.ownsStorageAlone()))
        ws->output = Tensor::uninitialized({1, D, T});
    float *y = ws->output.data();
    // Back to channel-major, [T, D] to [D, T]. The ranges split the channels, so each thread fills
    // whole rows of y.
    ComputePool::shared().parallelRanges(D, [&](int64_t c0, int64_t c1) {
        for (int64_t t = 0; t < T; ++t)
            for (int64_t c = c0; c < c1; ++c)
                y[c * T + t] = x[t * D + c];
    }, 32);
    // Made before the workspace goes back, because ws is empty after the move and another thread
    // may take the workspace at once. The tensor shares its storage with ws->output, which is what
    // the ownership test above notices on the next call. The length follows the real frames and
    // can be below T.
    GigaAMEncoderOutput out{ws->output, pre.outputLength(length)};
    {
        std::lock_guard lock(m_workspaceMutex);
        m_workspaces.push_back(std::move(ws));
    }
    return out;
}

} // namespace gigaam
