/*
 * Computes neural network layers on row-major float arrays: linear and convolution products, layer
 * norm, activations, softmax, rotary position tables and attention. Matrix products mostly meet in
 * the pointer form of linear(), which picks between AMX tiles and gemm(); conv1d() with one group
 * rearranges its input so that it can use that same call, while attention() makes the choice
 * itself for its heads. Layer norm, softmax, silu and glu branch on kHasAvx512 between a 16-lane
 * kernel and a scalar loop of the same formula. Work given to the shared ComputePool is cut so
 * that each task writes its own rows, columns or elements, so the tasks need no locks among
 * themselves.
 */
#include "gigaam/tensor.h"

#include "cpufeatures.h"
#include "gemm.h"
#include "gemmamx.h"
#include "simd.h"

#include <cblas.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>


namespace gigaam {

// ---- Vector kernels -------------------------------------------------------------------
// exp on 16 lanes (Cephes polynomial, about 1 ulp), used by softmax and the activations where
// the CPU has AVX-512; other CPUs take the scalar loops.

namespace {

// Guards every call to the kernels below: they are compiled for AVX-512 through their target
// attribute whatever the build flags are, so running one on a CPU without it would raise an
// illegal instruction.
const bool kHasAvx512 = cpu::features().avx512f;

// Splits x into n * ln 2 + r with n a whole number, evaluates e^r by polynomial and multiplies by
// 2^n. For x = 1: n = round(1.4427) = 1, r is about 0.3069, e^r about 1.3591, and doubling gives
// 2.7183.
__attribute__((target("avx512f"))) inline __m512 exp16(__m512 x)
{
    // The clamp keeps the result a finite, normal float: e^-87 is about 1.6e-38 and e^88 about
    // 1.7e38. Inputs beyond the range get these end values, not 0 or infinity.
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // ln 2 is subtracted in two parts, 0.693359375 and -0.000212194440. The first has few
    // significant bits, so n times it is exact and r keeps its low bits; a single rounded constant
    // would lose accuracy for large n.
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 y = _mm512_set1_ps(1.9875691500e-4f);
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.3981999507e-3f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(8.3334519073e-3f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(4.1665795894e-2f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.6666665459e-1f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(5.0000001201e-1f));
    // Closes the series as 1 + r + r * r * P(r), adding the largest terms last so that their
    // rounding dominates the error.
    y = _mm512_fmadd_ps(y, _mm512_mul_ps(r, r), r);
    y = _mm512_add_ps(y, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(y, n);
}

// Computes x / (1 + e^-x) in place. With n = 20, one vector step handles 16 values and the scalar
// loop the other 4, so n needs no padding to a multiple of 16.
__attribute__((target("avx512f"))) void siluAvx512(float *x, int64_t n)
{
    int64_t i = 0;
    const __m512 one = _mm512_set1_ps(1.0f);
    for (; i + 16 <= n; i += 16) {
        __m512 v = _mm512_loadu_ps(x + i);
        __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), v));
        _mm512_storeu_ps(x + i, _mm512_div_ps(v, _mm512_add_ps(one, e)));
    }
    for (; i < n; ++i)
        x[i] = x[i] / (1.0f + std::exp(-x[i]));
}

// Scales each a[i] by the sigmoid of b[i]. The loads and stores are unaligned ones, so the
// pointers need no 64-byte alignment.
__attribute__((target("avx512f"))) void gluAvx512(const float *a, const float *b, float *o, int64_t n)
{
    int64_t i = 0;
    const __m512 one = _mm512_set1_ps(1.0f);
    for (; i + 16 <= n; i += 16) {
        __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_loadu_ps(b + i)));
        _mm512_storeu_ps(o + i, _mm512_div_ps(_mm512_loadu_ps(a + i), _mm512_add_ps(one, e)));
    }
    for (; i < n; ++i)
        o[i] = a[i] / (1.0f + std::exp(-b[i]));
}

// Three passes over one row in place: find the maximum, replace each score by e^(score - maximum)
// while summing, then divide by the sum. For {1, 2, 3} the exponentials are 0.135, 0.368 and 1,
// their sum 1.503 and the result 0.090, 0.245 and 0.665.
__attribute__((target("avx512f"))) void softmaxRowAvx512(float *row, int64_t n)
{
    int64_t i = 0;
    // Starting at minus infinity lets a row shorter than 16 skip the vector loop and take its
    // maximum from the scalar loop alone.
    __m512 vmax = _mm512_set1_ps(-INFINITY);
    for (; i + 16 <= n; i += 16)
        vmax = _mm512_max_ps(vmax, _mm512_loadu_ps(row + i));
    float m = _mm512_reduce_max_ps(vmax);
    for (; i < n; ++i)
        m = std::max(m, row[i]);
    const __m512 vm = _mm512_set1_ps(m);
    __m512 vsum = _mm512_setzero_ps();
    for (i = 0; i + 16 <= n; i += 16) {
        // After subtracting the maximum no exponent is above 0, so nothing overflows, and the
        // largest entry contributes 1, so the sum cannot be near zero. Scores more than 87 below
        // the maximum stay at about 1.6e-38 in the vector lanes because exp16() clamps.
        __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(row + i), vm));
        _mm512_storeu_ps(row + i, e);
        vsum = _mm512_add_ps(vsum, e);
    }
    float sum = _mm512_reduce_add_ps(vsum);
    for (; i < n; ++i) {
        row[i] = std::exp(row[i] - m);
        sum += row[i];
    }
    const __m512 inv = _mm512_set1_ps(1.0f / sum);
    for (i = 0; i + 16 <= n; i += 16)
        _mm512_storeu_ps(row + i, _mm512_mul_ps(_mm512_loadu_ps(row + i), inv));
    for (; i < n; ++i)
        row[i] *= 1.0f / sum;
}


// Mean and variance are complete before the first write, and each output position is computed from
// the same position of src, so dst may be src itself. weight and bias are read without a null
// check and must hold n values each.
__attribute__((target("avx512f"))) void layerNormRowAvx512(const float *src, float *dst, int64_t n, const float *weight,
                                                           const float *bias, float eps)
{
    __m512 s = _mm512_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        s = _mm512_add_ps(s, _mm512_loadu_ps(src + i));
    float sum = _mm512_reduce_add_ps(s);
    for (; i < n; ++i)
        sum += src[i];
    const float mean = sum / static_cast<float>(n);
    const __m512 vm = _mm512_set1_ps(mean);
    __m512 q = _mm512_setzero_ps();
    for (i = 0; i + 16 <= n; i += 16) {
        __m512 d = _mm512_sub_ps(_mm512_loadu_ps(src + i), vm);
        q = _mm512_fmadd_ps(d, d, q);
    }
    float var = _mm512_reduce_add_ps(q);
    for (; i < n; ++i)
        var += (src[i] - mean) * (src[i] - mean);
    // The variance divides by n, not n - 1. eps goes inside the square root, so a constant row
    // gives a finite factor and ends up equal to bias.
    var /= static_cast<float>(n);
    const float inv = 1.0f / std::sqrt(var + eps);
    const __m512 vi = _mm512_set1_ps(inv);
    for (i = 0; i + 16 <= n; i += 16) {
        __m512 d = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(src + i), vm), vi);
        _mm512_storeu_ps(dst + i, _mm512_fmadd_ps(d, _mm512_loadu_ps(weight + i), _mm512_loadu_ps(bias + i)));
    }
    for (; i < n; ++i)
        dst[i] = (src[i] - mean) * inv * weight[i] + bias[i];
}

} // namespace

// A weight matrix rearranged ahead of time for the tile kernels. The two dimensions are kept so
// that linear() can tell whether the layout belongs to the shape it was given.
struct PackedWeight {
    int64_t out = 0, in = 0;
    amx::PackedB tiles;
};

namespace ops {

namespace {
// Below a tile's rows the F32 kernels waste less (a weight laid out ahead takes the tiles anyway).
bool linearTakesAmx(int64_t rows)
{
    // Asked by both linear() and attention(): 15 rows go to the F32 kernels, 16 go to the tiles if
    // linearOnAmx() agrees.
    return linearOnAmx() && rows >= 16;
}
} // namespace

// Returns null when tiles are not in use or the weight is not a matrix. That is not an error:
// linear() accepts a null layout and works from the plain values.
std::shared_ptr<const PackedWeight> packWeight(const Tensor &weight)
{
    if (!linearOnAmx() || weight.rank() != 2)
        return nullptr;
    auto p = std::make_shared<PackedWeight>();
    p->out = weight.dim(0);
    p->in = weight.dim(1);
    amx::packWeights(weight.data(), p->in, p->out, p->in, p->tiles);
    return p;
}

// Computes y = x * transposed(weight) + bias for x of rows by in and y of rows by out. weight
// supplies the shape even when a packed layout supplies the values.
void linear(const float *x, int64_t rows, const Tensor &weight, const Tensor *bias, float *y,
            const PackedWeight *packed)
{
    const int64_t out = weight.dim(0), in = weight.dim(1);
    if (bias) {
        // The bias is written to y first and the product is then added with a factor of 1. Without
        // a bias the factor is 0, so y may come in uninitialized.
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(y + r * out, bias->data(), static_cast<size_t>(out) * sizeof(float));
    }
    if (rows <= 0 || out <= 0)
        return;
    // Only the shape is compared, so the caller must pass a layout packed from this very weight;
    // one made from other values of the same shape would be used unnoticed.
    const bool fits = packed && packed->out == out && packed->in == in;
    if (in > 0 && (fits || linearTakesAmx(rows))) {
        // A fitting layout replaces the plain values, so a weight whose data is null is accepted
        // on that route alone.
        if (!fits && !weight.data())
            throw std::invalid_argument("linear: weight " + Tensor::shapeText(weight.shape()) +
                                        " has neither values nor a layout of its shape");
        amx::linear(rows, out, in, x, in, weight.data(), in, fits ? &packed->tiles : nullptr, bias ? 1.0f : 0.0f, y,
                    out);
        return;
    }
    if (!weight.data())
        throw std::invalid_argument("linear: weight " + Tensor::shapeText(weight.shape()) + " has no values");
    // The weight is stored as out by in, so it enters the product transposed: rows by in times in
    // by out.
    gemm(rows, out, in, 1.0f, x, in, weight.data(), in, true, bias ? 1.0f : 0.0f, y, out);
}

// Treats all dimensions but the last as rows. An input of {2, 5, 768} with a weight of {512, 768}
// is computed as 10 rows and returned as {2, 5, 512}.
Tensor linear(const Tensor &x, const Tensor &weight, const Tensor *bias)
{
    if (weight.rank() != 2 || x.dim(-1) != weight.dim(1))
        throw std::invalid_argument("linear: input " + Tensor::shapeText(x.shape()) + " weight " +
                                    Tensor::shapeText(weight.shape()));
    if (bias && bias->size() != weight.dim(0))
        throw std::invalid_argument("linear: bias size mismatch");
    std::vector<int64_t> shape = x.shape();
    shape.back() = weight.dim(0);
    Tensor y = Tensor::uninitialized(shape);
    linear(x.data(), x.size() / x.dim(-1), weight, bias, y.data());
    return y;
}

// One vector through a weight matrix, calling BLAS directly without the tile choice of linear().
// Shapes are not checked: x must hold in values, and bias, if given, and y must hold out values.
void matVec(const Tensor &weight, const float *x, const float *bias, float *y)
{
    ensureSingleThreadedBlas();
    const int64_t out = weight.dim(0), in = weight.dim(1);
    if (bias)
        std::memcpy(y, bias, static_cast<size_t>(out) * sizeof(float));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(out), static_cast<blasint>(in), 1.0f,
                weight.data(), static_cast<blasint>(in), x, 1, bias ? 1.0f : 0.0f, y, 1);
}

// Input is {frames, channels} and the weight {output channels, kernel, input channels per group},
// so channels lie next to each other in both. Three routes follow: a plain linear layer, a
// gathered matrix product, and direct sums for groups.
Tensor conv1d(const Tensor &x, const Tensor &weight, const Tensor *bias, int stride, int padding,
              int groups)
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
    // 100 frames with kernel 3, padding 1 and stride 2 give span 99 and 99 / 2 + 1 = 50 outputs. A
    // negative span needs its own case because integer division rounds toward zero: -1 / 2 + 1
    // would claim one output.
    const int64_t Tout = span < 0 ? 0 : span / stride + 1;
    Tensor y = Tensor::uninitialized({Tout, cout});
    if (Tout == 0)
        return y;
    const int64_t coutPerGroup = cout / groups;
    float *out = y.data();
    const float *in = x.data();
    const float *w = weight.data();

    // A kernel of one frame without stride or padding maps each frame by itself, so the input
    // already is the matrix the product needs and no copy is made.
    if (groups == 1 && K == 1 && stride == 1 && padding == 0) {
        linear(in, T, weight.reshaped({cout, cin}), bias, out);
        return y;
    }
    if (groups == 1) {
        // im2col: row t holds the K input frames of output t, zero outside the input.
        const int64_t width = K * cin;
        Tensor col = Tensor::uninitialized({Tout, width});
        float *c = col.data();
        ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
            for (int64_t t = t0; t < t1; ++t) {
                float *row = c + t * width;
                for (int64_t k = 0; k < K; ++k) {
                    // With padding 1, output 0 starts at frame -1, which has no data and becomes
                    // zeros. Every slot of the row is either copied or cleared, which matters
                    // because col starts uninitialized.
                    int64_t src = t * stride - padding + k;
                    if (src < 0 || src >= T)
                        std::memset(row + k * cin, 0, static_cast<size_t>(cin) * sizeof(float));
                    else
                        std::memcpy(row + k * cin, in + src * cin, static_cast<size_t>(cin) * sizeof(float));
                }
            }
        }, 16);
        // The weight's kernel and channel dimensions merge without moving data: value (k, c) lies
        // at k * cin + c, just where the gathered row holds frame k, channel c.
        linear(c, Tout, weight.reshaped({cout, width}), bias, out);
        return y;
    }
    // Grouped (depthwise when cinPerGroup is 1): direct sums, rows split over the pool.
    ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *o = out + t * cout;
            for (int64_t oc = 0; oc < cout; ++oc)
                o[oc] = bias ? bias->data()[oc] : 0.0f;
            for (int64_t k = 0; k < K; ++k) {
                int64_t src = t * stride - padding + k;
                // Skipping a frame outside the input equals adding zeros for the padding.
                if (src < 0 || src >= T)
                    continue;
                const float *xi = in + src * cin;
                // Depthwise case: channel c depends on input channel c alone, so the weight index
                // shrinks to c * K + k and the inner loop over inputs falls away.
                if (cinPerGroup == 1 && coutPerGroup == 1) {
                    for (int64_t c = 0; c < cout; ++c)
                        o[c] += w[c * K + k] * xi[c];
                    continue;
                }
                for (int64_t oc = 0; oc < cout; ++oc) {
                    // With 8 inputs, 4 outputs and 2 groups, output 3 belongs to group 3 / 2 = 1
                    // and reads inputs 4 to 7.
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

// Normalizes each row of n values on its own. The scalar route sums in double and the vector route
// in float, so results may differ in the last bits between CPUs.
void layerNormInto(const float *src, float *dst, int64_t rows, int64_t n, const float *weight, const float *bias,
                   float eps)
{
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const float *in = src + r * n;
            float *row = dst + r * n;
            if (kHasAvx512) {
                layerNormRowAvx512(in, row, n, weight, bias, eps);
                continue;
            }
            double mean = 0.0;
            for (int64_t i = 0; i < n; ++i)
                mean += in[i];
            mean /= static_cast<double>(n);
            double var = 0.0;
            for (int64_t i = 0; i < n; ++i) {
                double d = in[i] - mean;
                var += d * d;
            }
            var /= static_cast<double>(n);
            const float inv = static_cast<float>(1.0 / std::sqrt(var + static_cast<double>(eps)));
            const float m = static_cast<float>(mean);
            for (int64_t i = 0; i < n; ++i)
                row[i] = (in[i] - m) * inv * weight[i] + bias[i];
        }
    }, 16);
}

void layerNorm(float *x, int64_t rows, int64_t n, const float *weight, const float *bias, float eps)
{
    layerNormInto(x, x, rows, n, weight, bias, eps);
}

void relu(float *x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

void silu(float *x, int64_t n)
{
    // Each value depends on itself alone, so the array may be cut anywhere.
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) {
        if (kHasAvx512) {
            siluAvx512(x + a, b - a);
            return;
        }
        for (int64_t i = a; i < b; ++i)
            x[i] = x[i] / (1.0f + std::exp(-x[i]));
    }, 65536);
}

void sigmoid(float *x, int64_t n)
{
    // For a strongly negative x the exponential becomes infinite and the quotient 0, which is the
    // right limit.
    for (int64_t i = 0; i < n; ++i)
        x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

// Each input row holds channels values followed by channels gates, and the output row is half as
// long. y must not overlap x: output row 1 would land on the gates of input row 0, which another
// task may still be reading.
void glu(const float *x, int64_t rows, int64_t channels, float *y)
{
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const float *a = x + r * 2 * channels;
            const float *b = a + channels;
            float *o = y + r * channels;
            if (kHasAvx512) {
                gluAvx512(a, b, o, channels);
                continue;
            }
            for (int64_t c = 0; c < channels; ++c)
                o[c] = a[c] / (1.0f + std::exp(-b[c]));
        }
    }, 16);
}

namespace {
void softmaxRow(float *row, int64_t n)
{
    // Reads the first element unconditionally; softmaxRows() returns early for n <= 0 so that this
    // holds.
    float m = row[0];
    for (int64_t i = 1; i < n; ++i)
        m = std::max(m, row[i]);
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        row[i] = std::exp(row[i] - m);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (int64_t i = 0; i < n; ++i)
        row[i] *= inv;
}
} // namespace

void softmaxRows(float *x, int64_t rows, int64_t n)
{
    if (n <= 0)
        return;
    for (int64_t r = 0; r < rows; ++r) {
        if (kHasAvx512)
            softmaxRowAvx512(x + r * n, n);
        else
            softmaxRow(x + r * n, n);
    }
}

// Subtracts log(sum(e^x)) from each value, taking the maximum out first so that the exponentials
// stay at or below 1. For {0, 0} the sum is 2 and both values become -0.693.
void logSoftmax(float *x, int64_t n)
{
    if (n <= 0)
        return;
    float m = x[0];
    for (int64_t i = 1; i < n; ++i)
        m = std::max(m, x[i]);
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += std::exp(static_cast<double>(x[i] - m));
    const float lse = m + static_cast<float>(std::log(sum));
    for (int64_t i = 0; i < n; ++i)
        x[i] -= lse;
}

// Fills L rows of d cosines and sines, one row per position, in the layout applyRotary() reads.
void rotaryTables(int64_t L, int64_t d, int base, std::vector<float> &cos, std::vector<float> &sin)
{
    cos.resize(static_cast<size_t>(L * d));
    sin.resize(static_cast<size_t>(L * d));
    const int64_t half = d / 2;
    std::vector<double> inv(static_cast<size_t>(d));
    for (int64_t j = 0; j < d; ++j) {
        // The second half repeats the frequencies of the first, since a pair to be rotated is (j,
        // j + half). With d = 4 and base 10000 the factors are 1, 0.01, 1, 0.01.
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

// Rotates each pair (x[j], x[j + half]) by the angle of its position, with the same table row for
// all heads. x and y are laid out as position, head, value.
void applyRotary(const float *x, int64_t L, int64_t heads, int64_t d, const float *cos,
                 const float *sin, float *y)
{
    const int64_t half = d / 2;
    ComputePool::shared().parallelRanges(L, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            const float *c = cos + p * d;
            const float *s = sin + p * d;
            for (int64_t h = 0; h < heads; ++h) {
                const float *xi = x + (p * heads + h) * d;
                float *yo = y + (p * heads + h) * d;
                for (int64_t j = 0; j < half; ++j)
                    yo[j] = xi[j] * c[j] + (-xi[j + half]) * s[j];
                // Reads the first half of x after the first half of y has been written, so y must
                // be a different buffer from x.
                for (int64_t j = half; j < d; ++j)
                    yo[j] = xi[j] * c[j] + xi[j - half] * s[j];
            }
        }
    }, 16);
}

// Computes softmax(q * transposed(k) / sqrt(d)) * v for each head. Head h owns columns h * d to h
// * d + d - 1 of rows that are ld apart, so heads running in parallel write separate columns of
// out. There is no mask: each frame attends to all T frames.
void attention(const float *q, const float *k, const float *v, int64_t T, int64_t heads,
               int64_t d, int64_t ld, float *out)
{
    ComputePool &pool = ComputePool::shared();
    // Keeps the size of the scores independent of d; for d = 64 the factor is 0.125.
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    if (linearTakesAmx(T)) {
        // The same on tiles: q pre-scaled, v transposed so that both products are linear layers.
        pool.parallelFor(heads, [&](int64_t h, int) {
            // The buffers belong to the thread and are reused by later heads and calls. Old
            // contents do no harm because each head rewrites the parts it uses before reading
            // them.
            static thread_local ScratchBuffer scoreBuffer, qBuffer, vBuffer;
            float *scores = scoreBuffer.reserve(static_cast<size_t>(T * T));
            float *qs = qBuffer.reserve(static_cast<size_t>(T * d));
            float *vt = vBuffer.reserve(static_cast<size_t>(T * d));
            const int64_t off = h * d;
            for (int64_t t = 0; t < T; ++t)
                for (int64_t j = 0; j < d; ++j) {
                    qs[t * d + j] = scale * q[t * ld + off + j];
                    vt[j * T + t] = v[t * ld + off + j];
                }
            // k serves as a weight of T outputs by d inputs, so scores[t * T + s] is the scaled
            // product of query t and key s.
            amx::linear(T, T, d, qs, d, k + off, ld, nullptr, 0.0f, scores, T);
            softmaxRows(scores, T, T);
            // The weight must be outputs by inputs, here d by T, which is why v was turned around
            // above.
            amx::linear(T, d, T, scores, T, vt, T, nullptr, 0.0f, out + off, ld);
        });
        return;
    }
    pool.parallelFor(heads, [&](int64_t h, int) {
        // One score matrix per thread, kept between calls.
        static thread_local ScratchBuffer scratch;
        // The scores need T * T floats per thread: 1000 frames take 4 MB.
        float *scores = scratch.reserve(static_cast<size_t>(T * T));
        const int64_t off = h * d;
        // The scale goes in with the product here, so q needs no scaled copy; k is used transposed
        // and v as it lies.
        gemmSingle(T, T, d, scale, q + off, ld, k + off, ld, true, 0.0f, scores, T);
        softmaxRows(scores, T, T);
        gemmSingle(T, d, T, 1.0f, scores, T, v + off, ld, false, 0.0f, out + off, ld);
    });
}

} // namespace ops
} // namespace gigaam
