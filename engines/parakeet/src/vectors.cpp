/*
 * Provides the element-wise loops and the 16-bit matrix product in two versions, plain C++ and
 * AVX2, and picks one set for the whole process on first use. The vector versions handle eight
 * floats at a time and finish the rest with scalar code, so lengths need not be multiples of
 * eight. Loads and stores are unaligned, so pointers need no special alignment. Fused
 * multiply-adds round once, so the two sets may differ in the last bits.
 */
#include "parakeet/vectors.h"

#include <tensor/tensor.h>

#include <cpuid.h>
#include <immintrin.h>

namespace parakeet {

namespace {

void axpyPlain(float *o, const float *a, float s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] += s * a[i];
}

void mulAddPlain(float *o, const float *a, const float *b, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        o[i] += a[i] * b[i];
}

void reluPlain(float *x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

void scalePlain(float *x, float s, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] *= s;
}

void halfRowsPlain(const uint16_t *W, int64_t rows, int64_t in, const float *x, const float *bias, float *y)
{
    for (int64_t r = 0; r < rows; ++r) {
        float s = 0.0f;
        for (int64_t i = 0; i < in; ++i)
            s += tensor::halfToFloat(W[r * in + i]) * x[i];
        y[r] = s + (bias ? bias[r] : 0.0f);
    }
}

// Compiles single functions for these instructions while the rest keeps the build's baseline. Such
// a function may run only after the CPU check in vectors(); the small helpers carry the attribute
// too, so that they can be inlined into the loops.
#define AVX2 __attribute__((target("avx2,fma,f16c")))

AVX2 inline float sum8(__m256 v)
{
    // Folds the upper half onto the lower, then pairs, then the last two: 1 to 8 become 6, 8, 10,
    // 12, then 16 and 20, then 36.
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}

AVX2 inline __m256 half8(const uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// Four rows at a time, so that every load of x serves four of them.
AVX2 void halfRowsAvx2(const uint16_t *W, int64_t rows, int64_t in, const float *x, const float *bias, float *y)
{
    // The part of a row that fills whole vectors: for 20 columns 16 go through the loop of eights
    // and the last 4 through the scalar loop.
    const int64_t whole = in / 8 * 8;
    int64_t r = 0;
    for (; r + 4 <= rows; r += 4) {
        const uint16_t *w0 = W + r * in, *w1 = w0 + in, *w2 = w1 + in, *w3 = w2 + in;
        __m256 a0 = _mm256_setzero_ps(), a1 = a0, a2 = a0, a3 = a0;
        for (int64_t i = 0; i < whole; i += 8) {
            const __m256 v = _mm256_loadu_ps(x + i);
            a0 = _mm256_fmadd_ps(half8(w0 + i), v, a0);
            a1 = _mm256_fmadd_ps(half8(w1 + i), v, a1);
            a2 = _mm256_fmadd_ps(half8(w2 + i), v, a2);
            a3 = _mm256_fmadd_ps(half8(w3 + i), v, a3);
        }
        // The scalar tail must be added after the lanes are summed, and the bias last, once per
        // row.
        float s[4] = {sum8(a0), sum8(a1), sum8(a2), sum8(a3)};
        const uint16_t *w[4] = {w0, w1, w2, w3};
        for (int k = 0; k < 4; ++k) {
            for (int64_t i = whole; i < in; ++i)
                s[k] += tensor::halfToFloat(w[k][i]) * x[i];
            y[r + k] = s[k] + (bias ? bias[r + k] : 0.0f);
        }
    }
    // Up to three rows remain, for 10 rows the last 2. W, bias and y all move on by r, and a null
    // bias must stay null rather than be offset.
    if (r < rows)
        halfRowsPlain(W + r * in, rows - r, in, x, bias ? bias + r : nullptr, y + r);
}

AVX2 void axpyAvx2(float *o, const float *a, float s, int64_t n)
{
    const __m256 vs = _mm256_set1_ps(s);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(o + i, _mm256_fmadd_ps(vs, _mm256_loadu_ps(a + i), _mm256_loadu_ps(o + i)));
    for (; i < n; ++i)
        o[i] += s * a[i];
}

AVX2 void mulAddAvx2(float *o, const float *a, const float *b, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(o + i, _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), _mm256_loadu_ps(o + i)));
    for (; i < n; ++i)
        o[i] += a[i] * b[i];
}

AVX2 void reluAvx2(float *x, int64_t n)
{
    const __m256 zero = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_max_ps(_mm256_loadu_ps(x + i), zero));
    for (; i < n; ++i)
        x[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

AVX2 void scaleAvx2(float *x, float s, int64_t n)
{
    const __m256 vs = _mm256_set1_ps(s);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), vs));
    for (; i < n; ++i)
        x[i] *= s;
}

// F16C (CPUID leaf 1, ECX bit 29): every AVX2 CPU has it, but not every compiler's builtin asks.
bool hasF16c()
{
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the CPU does not offer the leaf, which counts as no F16C.
    return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 29));
}

} // namespace

const Vectors &vectors()
{
    // All three features are required, because the AVX2 functions are compiled for the three
    // together. The static is initialised once, even when several threads make the first call, and
    // later calls only return the reference.
    static const Vectors set = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && hasF16c()
        ? Vectors{axpyAvx2, mulAddAvx2, reluAvx2, scaleAvx2, halfRowsAvx2}
        : Vectors{axpyPlain, mulAddPlain, reluPlain, scalePlain, halfRowsPlain};
    return set;
}

} // namespace parakeet
