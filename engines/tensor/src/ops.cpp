// Tensor operations: convolution, normalisation, activations, softmax, rotary embedding,
// attention and matrix-vector products, on the vector kernels of the path in use.

#include "tensor/tensor.h"

#include "gemm.h"
#include "gemmamx.h"
#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tensor {
namespace ops {

namespace {
// Element-wise work is split into ranges of at least this many values.
constexpr int64_t kElementsPerRange = 16384;
} // namespace

// Rows begin to end of weight · x, written from y[0] on: the caller shifts y itself, as matVec
// does with y + r0, while weight and bias are shifted here. An empty range leaves y untouched.
void matVecRows(const Tensor &weight, int64_t begin, int64_t end, const float *x, const float *bias, float *y)
{
    const int64_t in = weight.dim(1);
    if (end <= begin)
        return;
    kernels::current().matVecRows(weight.data() + begin * in, in, end - begin, in, x, bias ? bias + begin : nullptr, y);
}

void matVec(const Tensor &weight, const float *x, const float *bias, float *y)
{
    const int64_t out = weight.dim(0), in = weight.dim(1);
    // Below about 16k products a range costs more to hand over than it saves.
    const int64_t rowsPerRange = std::max<int64_t>(8, 16384 / std::max<int64_t>(1, in));
    ComputePool::shared().parallelRanges(out, [&](int64_t r0, int64_t r1) {
        matVecRows(weight, r0, r1, x, bias, y + r0);
    }, rowsPerRange);
}

// Lays the K input frames under each output frame side by side in one row of K · cin values, so
// that conv1d can finish the convolution as a linear layer. Ranges write separate rows of dst and
// only read x.
void convolutionRows(const float *x, int64_t T, int64_t cin, int64_t K, int stride, int padding, int64_t Tout,
                     float *dst)
{
    const int64_t width = K * cin;
    ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *row = dst + t * width;
            for (int64_t k = 0; k < K; ++k) {
                // With stride 2 and padding 1, output frame 0 starts at input −1 and frame 1 at
                // input 1. Frames outside [0, T) must be written as zeros, since conv1d hands in
                // an uninitialized buffer.
                const int64_t src = t * stride - padding + k;
                if (src < 0 || src >= T)
                    std::memset(row + k * cin, 0, static_cast<size_t>(cin) * sizeof(float));
                else
                    std::memcpy(row + k * cin, x + src * cin, static_cast<size_t>(cin) * sizeof(float));
            }
        }
    }, 16);
}

// x is [T][cin], weight [cout][K][cin / groups] and the result [Tout][cout]. The shape picks one
// of four ways: a plain linear layer, gathered rows and a linear layer, the depthwise kernel, or
// direct sums. Only the two linear ways use `packed`.
Tensor conv1d(const Tensor &x, const Tensor &weight, const Tensor *bias, int stride, int padding,
              int groups, const PackedWeight *packed)
{
    if (x.rank() != 2 || weight.rank() != 3 || stride < 1 || padding < 0 || groups < 1)
        throw std::invalid_argument("conv1d: bad arguments");
    const int64_t T = x.dim(0), cin = x.dim(1);
    const int64_t cout = weight.dim(0), K = weight.dim(1), cinPerGroup = weight.dim(2);
    if (cin % groups != 0 || cout % groups != 0 || cinPerGroup * groups != cin)
        throw std::invalid_argument("conv1d: channels " + std::to_string(cin) + " do not fit weight " +
                                    Tensor::shapeText(weight.shape()) + " with groups " + std::to_string(groups));
    if (bias && bias->size() != cout)
        throw std::invalid_argument("conv1d: bias size mismatch");
    const int64_t span = T + 2 * padding - K;
    // T = 10, K = 3, padding 1 and stride 2 give a span of 9 and 9 / 2 + 1 = 5 frames. A negative
    // span needs its own case because integer division rounds towards zero: −1 / 2 + 1 would yield
    // one frame where the kernel does not fit.
    const int64_t Tout = span < 0 ? 0 : span / stride + 1;
    Tensor y = Tensor::uninitialized({Tout, cout});
    if (Tout == 0)
        return y;
    const int64_t coutPerGroup = cout / groups;
    float *out = y.data();
    const float *in = x.data();
    const float *w = weight.data();

    // A kernel of one frame without stride or padding needs no gathering: the input rows already
    // are the rows of the product.
    if (groups == 1 && K == 1 && stride == 1 && padding == 0) {
        linear(in, T, weight.reshaped({cout, cin}), bias, out, packed);
        return y;
    }
    if (groups == 1) {
        const int64_t width = K * cin;
        Tensor col = Tensor::uninitialized({Tout, width});
        convolutionRows(in, T, cin, K, stride, padding, Tout, col.data());
        // Flattening the weight to [cout][K · cin] keeps its order, frame by frame and then
        // channel, which is the order convolutionRows writes.
        linear(col.data(), Tout, weight.reshaped({cout, width}), bias, out, packed);
        return y;
    }
    // depthwiseConv1d makes exactly T rows at stride 1, hence the test on Tout; it holds when 2 ·
    // padding = K − 1, for example K = 9 with padding 4. Other depthwise shapes fall through to
    // the direct sums.
    if (cinPerGroup == 1 && coutPerGroup == 1 && stride == 1 && Tout == T) {
        // The taps are turned from [channel][k] to [k][channel], so one tap of all channels lies
        // in a row and can be multiplied with a whole input frame at once.
        std::vector<float> taps(static_cast<size_t>(K * cout));
        for (int64_t c = 0; c < cout; ++c)
            for (int64_t k = 0; k < K; ++k)
                taps[static_cast<size_t>(k * cout + c)] = w[c * K + k];
        depthwiseConv1d(in, T, cout, taps.data(), K, bias ? bias->data() : nullptr, padding, out);
        return y;
    }
    // Grouped: direct sums, rows split over the pool.
    ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *o = out + t * cout;
            // The output starts uninitialized, so it is set to the bias or zero before the taps
            // add to it.
            for (int64_t oc = 0; oc < cout; ++oc)
                o[oc] = bias ? bias->data()[oc] : 0.0f;
            for (int64_t k = 0; k < K; ++k) {
                int64_t src = t * stride - padding + k;
                // Skipping a frame outside the input gives the same sum as padding with zeros.
                if (src < 0 || src >= T)
                    continue;
                const float *xi = in + src * cin;
                if (cinPerGroup == 1 && coutPerGroup == 1) {
                    for (int64_t c = 0; c < cout; ++c)
                        o[c] += w[c * K + k] * xi[c];
                    continue;
                }
                for (int64_t oc = 0; oc < cout; ++oc) {
                    // An output channel sees only its group's inputs: with cin = 8, cout = 4 and
                    // two groups, channel 3 is in group 3 / 2 = 1 and reads input channels 4 to 7.
                    const int64_t g = oc / coutPerGroup;
                    const float *wk = w + (oc * K + k) * cinPerGroup;
                    const float *xg = xi + g * cinPerGroup;
                    float s = 0.0f;
                    for (int64_t ic = 0; ic < cinPerGroup; ++ic)
                        s += wk[ic] * xg[ic];
                    o[oc] += s;
                }
            }
        }
    }, 8);
    return y;
}


namespace {

// One output row of the depthwise convolution; input row r of [0, T) is at rows + (r - first) * C.
void depthwiseRow(const kernels::Set &set, const float *rows, int64_t first, int64_t T, int64_t C, int64_t t,
                  const float *taps, int64_t K, const float *bias, int padding, float *o)
{
    if (bias)
        std::memcpy(o, bias, static_cast<size_t>(C) * sizeof(float));
    else
        std::memset(o, 0, static_cast<size_t>(C) * sizeof(float));
    for (int64_t k = 0; k < K; ++k) {
        // The bounds test is against the whole input, while `first` only shifts the address. A
        // caller passing a window of rows must therefore have every row in it that lies in [0, T)
        // and is reached by the taps.
        const int64_t src = t - padding + k;
        if (src >= 0 && src < T)
            set.loops.mulAdd(o, taps + k * C, rows + (src - first) * C, C);
    }
}

} // namespace

// taps is [K][C], not the weight's own order. y must not overlap x, because an output row reads
// neighbouring input rows that another range, or an earlier row, would already have overwritten.
void depthwiseConv1d(const float *x, int64_t T, int64_t C, const float *taps, int64_t K, const float *bias,
                     int padding, float *y)
{
    const kernels::Set &set = kernels::current();
    ComputePool::shared().parallelRanges(T, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t)
            depthwiseRow(set, x, 0, T, C, t, taps, K, bias, padding, y + t * C);
    }, 16);
}

// Takes x as [T][2C] and gives y as [T][C], running the gate, the depthwise convolution, the norm
// and SiLU run by run instead of as passes over all rows. A null normWeight leaves the norm out.
void gluDepthwiseNormSilu(const float *x, int64_t T, int64_t C, const float *taps, int64_t K, const float *bias,
                          int padding, const float *normWeight, const float *normBias, float eps, float *y)
{
    const kernels::Set &set = kernels::current();
    // Rows in runs of this many, each with the gated rows its taps reach in the thread's scratch
    // (a few rows made twice; the scratch stays in L2 and never holds all T rows).
    constexpr int64_t kRun = 32;
    ComputePool::shared().parallelRanges(T, [&](int64_t r0, int64_t r1) {
        static thread_local ScratchBuffer gated;
        // A run needs at most kRun + K − 1 gated rows, so this size holds the widest window. The
        // buffer belongs to the thread and is reused by later runs, which overwrite it.
        float *g = gated.reserve(static_cast<size_t>((kRun + K) * C));
        for (int64_t t0 = r0; t0 < r1; t0 += kRun) {
            const int64_t t1 = std::min(r1, t0 + kRun);
            // The window covers the first tap of row t0 up to the last tap of row t1 − 1, cut to
            // the input. For T = 100, K = 9, padding 4 and rows 32 to 63 it is rows 28 to 67, 40
            // in all.
            const int64_t g0 = std::max<int64_t>(0, t0 - padding), g1 = std::min<int64_t>(T, t1 - padding + K - 1);
            for (int64_t r = g0; r < g1; ++r)
                set.glu(x + r * 2 * C, x + r * 2 * C + C, g + (r - g0) * C, C);
            for (int64_t t = t0; t < t1; ++t) {
                float *o = y + t * C;
                // g holds row g0 first, so g0 goes in as `first`, but T stays the full length so
                // that only true edges count as padding.
                depthwiseRow(set, g, g0, T, C, t, taps, K, bias, padding, o);
                if (normWeight)
                    set.layerNormRow(o, o, C, normWeight, normBias, eps);
                set.silu(o, C);
            }
        }
    }, 16);
}

// Rows are normalised independently, so the split over threads does not affect the result. src and
// dst may be the same buffer, which is how layerNorm calls it.
void layerNormInto(const float *src, float *dst, int64_t rows, int64_t n, const float *weight, const float *bias,
                   float eps)
{
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r)
            k.layerNormRow(src + r * n, dst + r * n, n, weight, bias, eps);
    }, 16);
}

void layerNorm(float *x, int64_t rows, int64_t n, const float *weight, const float *bias, float eps)
{
    layerNormInto(x, x, rows, n, weight, bias, eps);
}

// Gives the result of layerNorm followed by silu, but finishes a row before moving on, so the
// second step finds it still in cache.
void layerNormSilu(float *x, int64_t rows, int64_t n, const float *weight, const float *bias, float eps)
{
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            k.layerNormRow(x + r * n, x + r * n, n, weight, bias, eps);
            k.silu(x + r * n, n);
        }
    }, 16);
}

// Two norms in a row with different weights: x is overwritten with the first result, and dst
// receives the second, made from it. A caller that still needs the original x must copy it
// beforehand.
void layerNormChain(float *x, float *dst, int64_t rows, int64_t n, const float *weight, const float *bias, float eps,
                    const float *nextWeight, const float *nextBias, float nextEps)
{
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            k.layerNormRow(x + r * n, x + r * n, n, weight, bias, eps);
            k.layerNormRow(x + r * n, dst + r * n, n, nextWeight, nextBias, nextEps);
        }
    }, 16);
}

void relu(float *x, int64_t n)
{
    // The subsampling's outputs: millions of values, a pass that ran on the calling thread alone.
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) { k.loops.relu(x + a, b - a); },
                                         kElementsPerRange);
}

void addScaled(float *x, const float *y, int64_t n, float scale)
{
    const kernels::Set &k = kernels::current();
    // x and y are cut at the same offsets, so ranges touch separate parts of x. With n = 40000 at
    // most two ranges fit the minimum of 16384 values.
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) { k.loops.addScaled(x + a, y + a, b - a, scale); },
                                         kElementsPerRange);
}

void silu(float *x, int64_t n)
{
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) { k.silu(x + a, b - a); }, kElementsPerRange);
}

// Runs wholly on the calling thread, unlike silu and relu above.
void sigmoid(float *x, int64_t n)
{
    kernels::current().sigmoid(x, n);
}

// gates holds four blocks of `hidden` sums: input, forget, cell and output, with the recurrent
// part already added by the caller. c is read as the old state and replaced; h is only written.
void lstmCell(const float *gates, int64_t hidden, float *c, float *h)
{
    const auto sigma = [](float v) { return 1.0f / (1.0f + std::exp(-v)); };
    for (int64_t i = 0; i < hidden; ++i) {
        const float in = sigma(gates[i]), forget = sigma(gates[hidden + i]), cell = std::tanh(gates[2 * hidden + i]),
                    out = sigma(gates[3 * hidden + i]);
        // The output must use the new cell state, so c comes before h. With all gates 0 and c = 1,
        // c becomes 0.5 · 1 + 0.5 · 0 = 0.5 and h becomes 0.5 · tanh(0.5), about 0.231.
        c[i] = forget * c[i] + in * cell;
        h[i] = out * std::tanh(c[i]);
    }
}

void glu(const float *x, int64_t rows, int64_t channels, float *y)
{
    const kernels::Set &k = kernels::current();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r)
            k.glu(x + r * 2 * channels, x + r * 2 * channels + channels, y + r * channels, channels);
    }, 16);
}

// Works on the calling thread without the pool, as attention calls it from inside pool tasks.
void softmaxRows(float *x, int64_t rows, int64_t n)
{
    if (n <= 0)
        return;
    const kernels::Set &k = kernels::current();
    for (int64_t r = 0; r < rows; ++r)
        k.softmaxRow(x + r * n, n);
}

void logSoftmax(float *x, int64_t n)
{
    if (n <= 0)
        return;
    float m = 0.0f, sum = 0.0f;
    // The sum is taken of exp(x − m), with m the maximum, so no term exceeds 1. For two values of
    // 1000, exp alone would overflow a float; here m = 1000, sum = 2, and both results are about
    // −0.693.
    kernels::current().maxAndExpSum(x, n, &m, &sum);
    const float lse = m + std::log(sum);
    for (int64_t i = 0; i < n; ++i)
        x[i] -= lse;
}

// Fills cos and sin as [L][d] for positions 0 to L − 1. Angles are computed in double and narrowed
// only when stored, which keeps large positions accurate.
void rotaryTables(int64_t L, int64_t d, int base, std::vector<float> &cos, std::vector<float> &sin)
{
    cos.resize(static_cast<size_t>(L * d));
    sin.resize(static_cast<size_t>(L * d));
    const int64_t half = d / 2;
    std::vector<double> inv(static_cast<size_t>(d));
    for (int64_t j = 0; j < d; ++j) {
        // The frequencies start over at the second half, so columns j and j + half share an angle,
        // as rotateRow needs. For d = 4 and base 10000 the divisors are 1, 100, 1, 100.
        int64_t a = j < half ? 0 : half;
        double divisor = std::pow(static_cast<double>(base), static_cast<double>(2 * j - 2 * a) / static_cast<double>(d));
        inv[static_cast<size_t>(j)] = 1.0 / divisor;
    }
    for (int64_t p = 0; p < L; ++p)
        for (int64_t j = 0; j < d; ++j) {
            double angle = static_cast<double>(p) * inv[static_cast<size_t>(j)];
            cos[static_cast<size_t>(p * d + j)] = static_cast<float>(std::cos(angle));
            sin[static_cast<size_t>(p * d + j)] = static_cast<float>(std::sin(angle));
        }
}

namespace {
// Position p of every head: y = x · cos + rotate_half(x) · sin.
void rotateRow(const float *x, int64_t heads, int64_t d, const float *c, const float *s, float *y)
{
    const int64_t half = d / 2;
    for (int64_t h = 0; h < heads; ++h) {
        const float *xi = x + h * d;
        float *yo = y + h * d;
        // Values j and j + half form a pair turned by one angle. Both loops read both halves of x,
        // so y must not be the same buffer: the second loop would read values the first had
        // already turned.
        for (int64_t j = 0; j < half; ++j)
            yo[j] = xi[j] * c[j] + (-xi[j + half]) * s[j];
        for (int64_t j = half; j < d; ++j)
            yo[j] = xi[j] * c[j] + xi[j - half] * s[j];
    }
}
} // namespace

// x and y are [L][heads · d]. All heads at a position use the same row of the tables, so cos and
// sin need only L · d values.
void applyRotary(const float *x, int64_t L, int64_t heads, int64_t d, const float *cos,
                 const float *sin, float *y)
{
    ComputePool::shared().parallelRanges(L, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p)
            rotateRow(x + p * heads * d, heads, d, cos + p * d, sin + p * d, y + p * heads * d);
    }, 16);
}

// Leaves two results: dst has the normalised rows without rotation, and `rotated` the same rows
// turned. They must be separate buffers, since rotateRow reads from dst while it writes.
void layerNormRotary(const float *src, float *dst, float *rotated, int64_t L, int64_t heads, int64_t d,
                     const float *cos, const float *sin, const float *weight, const float *bias, float eps)
{
    const kernels::Set &k = kernels::current();
    const int64_t n = heads * d;
    ComputePool::shared().parallelRanges(L, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            k.layerNormRow(src + p * n, dst + p * n, n, weight, bias, eps);
            rotateRow(dst + p * n, heads, d, cos + p * d, sin + p * d, rotated + p * n);
        }
    }, 16);
}

namespace {

// The keys' log-weights (or none) added to every row of scaled scores [rows][T].
void addKeyLogWeights(float *scores, int64_t rows, int64_t T, const float *keyLogWeights)
{
    // Adding a log-weight before the softmax multiplies that key's share before normalisation:
    // log(0.5) halves it, and minus infinity removes the key. It has to come after the scaling by
    // 1/√d, or the weights would be scaled too.
    if (!keyLogWeights)
        return;
    const VectorLoops &loops = vectorLoops();
    for (int64_t i = 0; i < rows; ++i)
        loops.addScaled(scores + i * T, keyLogWeights, T, 1.0f);
}

} // namespace

// q, k, v and out are rows of ld floats in which head h owns columns h · d to h · d + d − 1. Heads
// therefore write separate columns of out and can run in parallel. Three paths compute the same
// thing: AMX tiles, the path's own attention kernel, or plain products.
void attention(const float *q, const float *k, const float *v, int64_t T, int64_t heads,
               int64_t d, int64_t ld, float *out, const float *keyLogWeights)
{
    ComputePool &pool = ComputePool::shared();
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    if (kernelPath() == KernelPath::Amx && T >= 16) {
        // The same on tiles: q pre-scaled, v transposed so that both products are linear layers.
        pool.parallelFor(heads, [&](int64_t h, int) {
            static thread_local ScratchBuffer scoreBuffer, qBuffer, vBuffer;
            float *scores = scoreBuffer.reserve(static_cast<size_t>(T * T));
            float *qs = qBuffer.reserve(static_cast<size_t>(T * d));
            float *vt = vBuffer.reserve(static_cast<size_t>(T * d));
            const int64_t off = h * d;
            for (int64_t t = 0; t < T; ++t)
                for (int64_t j = 0; j < d; ++j) {
                    // The scale goes into the queries because the tile product below takes none;
                    // for d = 64 it is 0.125.
                    qs[t * d + j] = scale * q[t * ld + off + j];
                    // A linear layer multiplies by the rows of its weight, so v is stored as
                    // [d][T] for the second product to give scores · v.
                    vt[j * T + t] = v[t * ld + off + j];
                }
            amx::linear(T, T, d, qs, d, k + off, ld, nullptr, 0.0f, scores, T);
            addKeyLogWeights(scores, T, T, keyLogWeights);
            softmaxRows(scores, T, T);
            amx::linear(T, d, T, scores, T, vt, T, nullptr, 0.0f, out + off, ld);
        });
        return;
    }
    const kernels::Set &set = kernels::current();
    if (set.attentionRows) {
        // Two jobs of the same items, each head cut into `chunks` (sixteen heads alone do not
        // split evenly over most thread counts), each thread taking its own share of them first:
        // the first lays out piece c of a head's keys and values, the second its block c of query
        // rows against all of them. So a thread lays out most of the heads it then reads, and
        // only the heads at the ends of its share come from another core's cache.
        const int64_t perHead = set.headFloats(T, d);
        static thread_local ScratchBuffer headBuffer; // the caller's: the workers only read it
        float *laid = headBuffer.reserve(static_cast<size_t>(heads * perHead));
        // Both counts round up, so a partial last panel or block is included: T = 100 with nr = 32
        // and mr = 14 gives 4 panels and 8 blocks.
        const int64_t panels = (T + set.nr - 1) / set.nr, rowBlocks = (T + set.mr - 1) / set.mr;
        const int64_t chunks = evenSplit(heads, rowBlocks, pool.threadCount(), heads, heads).colParts;
        pool.parallelForOwned(heads * chunks, [&](int64_t item, int) {
            const int64_t h = item / chunks, c = item % chunks;
            // Multiplying before dividing makes neighbouring pieces meet without gaps, and bounds
            // in whole panels keep two threads out of one panel. Four panels of 32 in three chunks
            // for T = 100 give rows 0–32, 32–64 and 64–100. With more chunks than panels some
            // pieces are empty and are skipped.
            const int64_t t0 = panels * c / chunks * set.nr, t1 = std::min(T, panels * (c + 1) / chunks * set.nr);
            if (t0 < t1)
                set.packHead(k + h * d, v + h * d, T, d, ld, t0, t1, laid + h * perHead);
        });
        // This job must not start before the first has finished: a block of queries reads the
        // whole laid-out head, including pieces packed by other threads.
        pool.parallelForOwned(heads * chunks, [&](int64_t item, int) {
            const int64_t h = item / chunks, c = item % chunks;
            // Query rows are cut in whole blocks of mr, so pieces write separate rows of out.
            // Eight blocks of 14 in three chunks for T = 100 give rows 0–28, 28–70 and 70–100.
            const int64_t r0 = rowBlocks * c / chunks * set.mr, r1 = std::min(T, rowBlocks * (c + 1) / chunks * set.mr);
            if (r0 < r1)
                set.attentionRows(q + h * d, laid + h * perHead, T, d, ld, scale, keyLogWeights, r0, r1,
                                  out + h * d);
        });
        return;
    }
    pool.parallelFor(heads, [&](int64_t h, int) {
        // One score matrix per thread, kept between calls.
        static thread_local ScratchBuffer scratch;
        float *scores = scratch.reserve(static_cast<size_t>(T * T));
        const int64_t off = h * d;
        // Scores are scale · q · kᵀ; the factor 0 discards what an earlier head left in the
        // scratch. The products are single-threaded because the heads already run as pool tasks.
        gemmSingle(T, T, d, scale, q + off, ld, k + off, ld, true, 0.0f, scores, T);
        addKeyLogWeights(scores, T, T, keyLogWeights);
        softmaxRows(scores, T, T);
        // The softmax must be done by now: row t of the scores weights the T value rows into
        // output row t of this head.
        gemmSingle(T, d, T, 1.0f, scores, T, v + off, ld, false, 0.0f, out + off, ld);
    });
}

} // namespace ops
} // namespace tensor
