// The vector kernels on AVX2 with FMA: 8 lanes, a 6 × 16 register tile (12 accumulators).

#include "kernels.h"
#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tensor::kernels {

namespace {

#define KT __attribute__((target("avx2,fma,f16c")))

using V = __m256;
constexpr int64_t kLanes = 8;

// Selects the lanes with index below n: 3 gives lanes 0 to 2, zero or less gives none, 8 or more
// gives all.
KT inline __m256i maskOf(int64_t n)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(n)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}
KT inline V zero() { return _mm256_setzero_ps(); }
KT inline V set1(float x) { return _mm256_set1_ps(x); }
KT inline V load(const float *p) { return _mm256_loadu_ps(p); }
// Eight 16-bit floats widened (exactly); only reached on CPUs with F16C.
KT inline V loadHalf(const uint16_t *p) { return _mm256_cvtph_ps(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p))); }
// Lanes from n on are not read and come back as zero, so a row's tail loads without touching
// memory past it.
KT inline V loadN(const float *p, int64_t n) { return _mm256_maskload_ps(p, maskOf(n)); }
KT inline void storeHalf(uint16_t *p, V v)
{
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), _mm256_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
KT inline void store(float *p, V v) { _mm256_storeu_ps(p, v); }
KT inline void storeN(float *p, V v, int64_t n) { _mm256_maskstore_ps(p, maskOf(n), v); }
KT inline V add(V a, V b) { return _mm256_add_ps(a, b); }
KT inline V sub(V a, V b) { return _mm256_sub_ps(a, b); }
KT inline V mul(V a, V b) { return _mm256_mul_ps(a, b); }
KT inline V div(V a, V b) { return _mm256_div_ps(a, b); }
// When either input is NaN, max and min both return b, so the operand order decides whether a NaN
// survives a clamp.
KT inline V max(V a, V b) { return _mm256_max_ps(a, b); }
KT inline V min(V a, V b) { return _mm256_min_ps(a, b); }
KT inline V absV(V a) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), a); }
KT inline V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
KT inline V fnmadd(V a, V b, V c) { return _mm256_fnmadd_ps(a, b, c); }
// Folds 8 lanes to 4, 2 and 1, adding lanes 0 and 4 first, so the rounding can differ from a
// left-to-right sum.
KT inline float reduceAdd(V v)
{
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}
KT inline float reduceMax(V v)
{
    __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
    s = _mm_max_ps(s, _mm_movehl_ps(s, s));
    s = _mm_max_ss(s, _mm_movehdup_ps(s));
    return _mm_cvtss_f32(s);
}
KT inline V roundNearest(V v) { return _mm256_round_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
// y · 2^n for whole n in [−126, 127] (what the clamped exp needs): n goes into the exponent field.
KT inline V scale2(V y, V n)
{
    // With n = 3 the field is 130, a factor of 8. At −127 the field would be 0 and the factor
    // zero; at 128 it would be 255 and the factor infinite.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    return _mm256_mul_ps(y, _mm256_castsi256_ps(e));
}

// 8 rows of 8 values transposed in registers (rows in r[0..7] become columns).
KT inline void transposeLanes(V r[8])
{
    const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    // Joins four rows: u0 holds column 0 of rows 0-3 in its low half and column 4 in its high
    // half, so 0x20 below collects columns 0-3 and 0x31 columns 4-7.
    const V u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
    const V u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
    const V u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
    const V u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
    r[0] = _mm256_permute2f128_ps(u0, u4, 0x20);
    r[1] = _mm256_permute2f128_ps(u1, u5, 0x20);
    r[2] = _mm256_permute2f128_ps(u2, u6, 0x20);
    r[3] = _mm256_permute2f128_ps(u3, u7, 0x20);
    r[4] = _mm256_permute2f128_ps(u0, u4, 0x31);
    r[5] = _mm256_permute2f128_ps(u1, u5, 0x31);
    r[6] = _mm256_permute2f128_ps(u2, u6, 0x31);
    r[7] = _mm256_permute2f128_ps(u3, u7, 0x31);
}

// These macros and the helpers above must come before the include, whose source is compiled
// against them inside this unnamed namespace.
#define KERNELS_MR 6
#define KERNELS_NV 2
#define KERNELS_PV 3
#include "kernels.inc"

} // namespace

// current() returns this set only for the Avx2 path, which cannot be chosen unless the CPU reports
// AVX2, FMA and F16C.
const Set &avx2()
{
    return makeSet();
}

} // namespace tensor::kernels
