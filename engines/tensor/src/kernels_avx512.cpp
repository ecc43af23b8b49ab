// The vector kernels on AVX-512F: 16 lanes, a 14 × 32 register tile (28 accumulators).

#include "kernels.h"
#include "simd.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tensor::kernels {

namespace {

// The attribute turns the instruction sets on per function, so the wrappers below compile even
// where the build does not enable AVX-512 for the whole file. Nothing here checks the CPU: a
// caller must know that it has AVX-512F, AVX2 and FMA before it runs these kernels.
#define KT __attribute__((target("avx512f,avx2,fma")))

using V = __m512;
constexpr int64_t kLanes = 16;

KT inline __mmask16 maskOf(int64_t n)
{
    // The low n bits are set: n = 5 gives 0x001f, n = 16 gives 0xffff and n = 0 an empty mask. n
    // must stay within 0 to 16.
    return static_cast<__mmask16>((1u << n) - 1);
}
KT inline V zero() { return _mm512_setzero_ps(); }
KT inline V set1(float x) { return _mm512_set1_ps(x); }
KT inline V load(const float *p) { return _mm512_loadu_ps(p); }
KT inline V loadHalf(const uint16_t *p) { return _mm512_cvtph_ps(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p))); }
// Lanes from n on become zero and their memory is not read, so a tail may end right at the end of
// a buffer.
KT inline V loadN(const float *p, int64_t n) { return _mm512_maskz_loadu_ps(maskOf(n), p); }
KT inline void storeHalf(uint16_t *p, V v)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), _mm512_cvtps_ph(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC));
}
KT inline void store(float *p, V v) { _mm512_storeu_ps(p, v); }
// Memory beyond the first n values keeps its contents.
KT inline void storeN(float *p, V v, int64_t n) { _mm512_mask_storeu_ps(p, maskOf(n), v); }
KT inline V add(V a, V b) { return _mm512_add_ps(a, b); }
KT inline V sub(V a, V b) { return _mm512_sub_ps(a, b); }
KT inline V mul(V a, V b) { return _mm512_mul_ps(a, b); }
KT inline V div(V a, V b) { return _mm512_div_ps(a, b); }
KT inline V max(V a, V b) { return _mm512_max_ps(a, b); }
KT inline V min(V a, V b) { return _mm512_min_ps(a, b); }
KT inline V absV(V a) { return _mm512_abs_ps(a); }
KT inline V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
KT inline V fnmadd(V a, V b, V c) { return _mm512_fnmadd_ps(a, b, c); }
KT inline float reduceAdd(V v) { return _mm512_reduce_add_ps(v); }
KT inline float reduceMax(V v) { return _mm512_reduce_max_ps(v); }
KT inline V roundNearest(V v) { return _mm512_roundscale_ps(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC); }
// Multiplies y by 2 to the power floor(n), with overflow and underflow handled by the instruction.
KT inline V scale2(V y, V n) { return _mm512_scalef_ps(y, n); }

// 16 rows of 16 values transposed in registers (rows in r[0..15] become columns).
KT inline void transposeLanes(V r[16])
{
    V t[16];
    for (int i = 0; i < 16; i += 2) {
        // Four rounds double the run of rows gathered per column: pairs, fours, eights, then
        // sixteen.
        t[i] = _mm512_unpacklo_ps(r[i], r[i + 1]);
        t[i + 1] = _mm512_unpackhi_ps(r[i], r[i + 1]);
    }
    for (int i = 0; i < 16; i += 4)
        for (int j = 0; j < 2; ++j) {
            const __m512d a = _mm512_castps_pd(t[i + j]), b = _mm512_castps_pd(t[i + j + 2]);
            // After this round, register i + k holds, in its 128-bit lane L, column 4L + k of rows
            // i to i + 3.
            r[i + 2 * j] = _mm512_castpd_ps(_mm512_unpacklo_pd(a, b));
            r[i + 2 * j + 1] = _mm512_castpd_ps(_mm512_unpackhi_pd(a, b));
        }
    for (int i = 0; i < 16; i += 8)
        for (int j = 0; j < 4; ++j) {
            // 0x88 takes lanes 0 and 2 of both sources and 0xdd lanes 1 and 3, so columns j and j
            // + 8 land here and j + 4 and j + 12 below.
            t[i + j] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0x88);
            t[i + j + 4] = _mm512_shuffle_f32x4(r[i + j], r[i + j + 4], 0xdd);
        }
    for (int j = 0; j < 8; ++j) {
        r[j] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0x88);
        r[j + 8] = _mm512_shuffle_f32x4(t[j], t[j + 8], 0xdd);
    }
}

#define KERNELS_MR 14
#define KERNELS_NV 2
#define KERNELS_PV 7
#include "kernels.inc"

} // namespace

const Set &avx512()
{
    return makeSet();
}

} // namespace tensor::kernels
