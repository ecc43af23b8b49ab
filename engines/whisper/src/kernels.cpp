// The network's own vector loops, on AVX2 with FMA and F16C where the CPU has them.

#include "whisper/kernels.h"

#include <tensor/tensor.h>

#include "whisper/vector256.h"

#include <cpuid.h>

#include <cmath>

namespace whisper::kernels {

namespace {

// ---- Plain loops -------------------------------------------------------------------------

void plainHalfRows(const uint16_t *W, int64_t ldw, int64_t rows, int64_t in, const float *x, int64_t ldx, int64_t nx,
                   const float *bias, float *y, int64_t ldy)
{
    // Strides count elements, not bytes. Results for vector j lie side by side from y + j * ldy,
    // one per row of W, so ldy must be at least rows or the vectors' outputs overwrite each other.
    for (int64_t r = 0; r < rows; ++r)
        for (int64_t j = 0; j < nx; ++j) {
            float sum = 0.0f;
            // With in == 0 this loop is skipped and the output is the bias alone, or 0 without
            // one.
            for (int64_t k = 0; k < in; ++k)
                sum += tensor::halfToFloat(W[r * ldw + k]) * x[j * ldx + k];
            y[j * ldy + r] = sum + (bias ? bias[r] : 0.0f);
        }
}

void plainGelu(float *x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * static_cast<float>(M_SQRT1_2)));
}

float plainDot(const float *a, const float *b, int64_t n)
{
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

void plainAxpy(float a, const float *x, float *y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += a * x[i];
}

void plainAxpyHalf(float a, const uint16_t *x, float *y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] += a * tensor::halfToFloat(x[i]);
}

void plainNarrow(const float *x, uint16_t *y, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        y[i] = tensor::floatToHalf(x[i]);
}

// ---- AVX2 --------------------------------------------------------------------------------

#define WK __attribute__((target("avx2,fma,f16c")))

WK inline float sum8(__m256 v)
{
    return vector256::sum(v);
}

// Reads exactly 8 halves (16 bytes) and widens them to floats. The load is unaligned, so p may
// point anywhere in a row.
WK inline __m256 half8(const uint16_t *p)
{
    return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

// R rows with NX vectors: R·NX independent sums, so that the FMAs' latency never waits on one.
template <int R, int NX>
WK void halfBlock(const uint16_t *W, int64_t ldw, int64_t in, const float *x, int64_t ldx, const float *bias, float *y,
                  int64_t ldy)
{
    __m256 acc[R][NX];
    for (int r = 0; r < R; ++r)
        for (int j = 0; j < NX; ++j)
            acc[r][j] = _mm256_setzero_ps();
    // Rounded down so that no vector load passes the end of a row: in = 20 gives full = 16, and
    // the last 4 elements go through the scalar loop below.
    const int64_t full = in / 8 * 8;
    for (int64_t k = 0; k < full; k += 8) {
        // Each x vector is loaded once per step and shared by all R rows, just as each widened w
        // is shared by all NX vectors.
        __m256 xv[NX];
        for (int j = 0; j < NX; ++j)
            xv[j] = _mm256_loadu_ps(x + j * ldx + k);
        for (int r = 0; r < R; ++r) {
            const __m256 w = half8(W + r * ldw + k);
            for (int j = 0; j < NX; ++j)
                acc[r][j] = _mm256_fmadd_ps(w, xv[j], acc[r][j]);
        }
    }
    for (int r = 0; r < R; ++r)
        for (int j = 0; j < NX; ++j) {
            float sum = sum8(acc[r][j]);
            for (int64_t k = full; k < in; ++k)
                sum += tensor::halfToFloat(W[r * ldw + k]) * x[j * ldx + k];
            // The bias joins once, after the vector sum and the tail are complete; bias and y were
            // already advanced to this block's first row by the caller.
            y[j * ldy + r] = sum + (bias ? bias[r] : 0.0f);
        }
}

template <int NX>
WK void halfRowsOf(const uint16_t *W, int64_t ldw, int64_t rows, int64_t in, const float *x, int64_t ldx,
                   const float *bias, float *y, int64_t ldy)
{
    // Keeps the live values within the 16 YMM registers. 4 rows by 2 vectors takes 8 sums, 2 x and
    // 1 w, 11 in all; 2 by 4 takes 8 + 4 + 1 = 13. 4 by 4 would need 16 for the sums alone and
    // spill.
    constexpr int R = NX <= 2 ? 4 : 2;
    int64_t r = 0;
    // With R = 4 and rows = 10, blocks start at rows 0 and 4, and rows 8 and 9 go singly below. A
    // null bias is passed on as null, since adding r to it would defeat the null test in
    // halfBlock.
    for (; r + R <= rows; r += R)
        halfBlock<R, NX>(W + r * ldw, ldw, in, x, ldx, bias ? bias + r : nullptr, y + r, ldy);
    for (; r < rows; ++r)
        halfBlock<1, NX>(W + r * ldw, ldw, in, x, ldx, bias ? bias + r : nullptr, y + r, ldy);
}

WK void avx2HalfRows(const uint16_t *W, int64_t ldw, int64_t rows, int64_t in, const float *x, int64_t ldx, int64_t nx,
                     const float *bias, float *y, int64_t ldy)
{
    // Walks all of W once per group of up to four vectors: nx = 6 makes a group of 4, then one of
    // 2.
    for (int64_t j0 = 0; j0 < nx; j0 += 4) {
        const int64_t n = nx - j0 < 4 ? nx - j0 : 4;
        const float *xs = x + j0 * ldx;
        float *ys = y + j0 * ldy;
        // The block width is a template argument, so the run-time count has to be mapped to an
        // instantiation; n is 1 to 4 here, which leaves 4 for the default.
        switch (n) {
        case 1: halfRowsOf<1>(W, ldw, rows, in, xs, ldx, bias, ys, ldy); break;
        case 2: halfRowsOf<2>(W, ldw, rows, in, xs, ldx, bias, ys, ldy); break;
        case 3: halfRowsOf<3>(W, ldw, rows, in, xs, ldx, bias, ys, ldy); break;
        default: halfRowsOf<4>(W, ldw, rows, in, xs, ldx, bias, ys, ldy); break;
        }
    }
}

// x · Φ(x) = x · (1 + erf(x/√2)) / 2, erf by Abramowitz and Stegun 7.1.26 (within 1.5e-7).
WK inline __m256 gelu8(__m256 x)
{
    const __m256 z = _mm256_mul_ps(x, _mm256_set1_ps(static_cast<float>(M_SQRT1_2)));
    // -0.0f has only its sign bit set, so the AND keeps z's sign and the ANDNOT below gives |z|.
    // The polynomial holds for non-negative arguments only.
    const __m256 sign = _mm256_and_ps(z, _mm256_set1_ps(-0.0f));
    const __m256 a = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), z);
    const __m256 t = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_fmadd_ps(a, _mm256_set1_ps(0.3275911f), _mm256_set1_ps(1.0f)));
    // Horner's scheme from the highest power of t down; the final multiplication by t supplies the
    // missing constant term of zero. At x = 0, t is 1 and the coefficients add up to about 1, so
    // erf comes out near 0 as it must.
    __m256 p = _mm256_set1_ps(1.061405429f);
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
    p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
    p = _mm256_mul_ps(p, t);
    const __m256 e = vector256::exp(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(a, a)));
    const __m256 erfAbs = _mm256_fnmadd_ps(p, e, _mm256_set1_ps(1.0f));
    // erf is odd, so putting the sign bit back extends the result to negative x.
    const __m256 erf = _mm256_or_ps(erfAbs, sign);
    return _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), x), _mm256_add_ps(_mm256_set1_ps(1.0f), erf));
}

WK void avx2Gelu(float *x, int64_t n)
{
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(x + i, gelu8(_mm256_loadu_ps(x + i)));
    // The last 0 to 7 elements use std::erf, so the same input can differ slightly in its low bits
    // depending on its position in the array.
    plainGelu(x + i, n - i);
}

WK float avx2Dot(const float *a, const float *b, int64_t n)
{
    // Two independent sums let one FMA start while the other is still in flight. For n = 27 the
    // loops take 16, then 8, then 3 single elements.
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    }
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    // Adding in this order rounds differently from plainDot, so the two need not agree to the last
    // bit.
    float sum = sum8(_mm256_add_ps(s0, s1));
    for (; i < n; ++i)
        sum += a[i] * b[i];
    return sum;
}

WK void avx2Axpy(float a, const float *x, float *y, int64_t n)
{
    const __m256 av = _mm256_set1_ps(a);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(av, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * x[i];
}

WK void avx2AxpyHalf(float a, const uint16_t *x, float *y, int64_t n)
{
    const __m256 av = _mm256_set1_ps(a);
    int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(av, half8(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += a * tensor::halfToFloat(x[i]);
}

WK void avx2Narrow(const float *x, uint16_t *y, int64_t n)
{
    int64_t i = 0;
    // The rounding mode is given explicitly, so the thread's MXCSR setting has no effect. Values
    // too large for a half become infinity: 65519 rounds to 65504, but 65520 overflows.
    for (; i + 8 <= n; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(y + i),
                         _mm256_cvtps_ph(_mm256_loadu_ps(x + i), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
    for (; i < n; ++i)
        y[i] = tensor::floatToHalf(x[i]);
}

#undef WK

// All three features are required together because the AVX2 functions are compiled for all three;
// running them without one could raise an illegal instruction.
bool hasAvx2()
{
    // F16C is CPUID leaf 1, ECX bit 29 (not every compiler's __builtin_cpu_supports knows it).
    unsigned a = 0, b = 0, c = 0, d = 0;
    // __get_cpuid returns 0 when the leaf is unavailable, and c is then not consulted.
    const bool f16c = __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 29)) != 0;
    return f16c && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

} // namespace

const Set &plain()
{
    static const Set set{plainHalfRows, plainGelu, plainDot, plainAxpy, plainAxpyHalf, plainNarrow};
    return set;
}

const Set &current()
{
    // The CPU is probed once, on the first call; later calls return the same table. The fallback
    // is a copy of plain()'s table, so its address differs from that of plain().
    static const Set set = hasAvx2() ? Set{avx2HalfRows, avx2Gelu, avx2Dot, avx2Axpy, avx2AxpyHalf, avx2Narrow} : plain();
    return set;
}

} // namespace whisper::kernels
