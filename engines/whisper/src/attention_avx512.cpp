// The fused encoder attention on AVX-512F: 16 lanes, 6 query rows by four panels of keys, a
// head of 64 values in one pass of four vectors.

// GCC 12 flags the intentionally undefined upper lanes inside its own AVX-512 headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace whisper::attention512 {

namespace {

#define AT __attribute__((target("avx512f,avx2,fma")))

using V = __m512;
constexpr int64_t kLanes = 16;
constexpr int kRows = 6, kKeyPanels = 4, kValueVectors = 4;

AT inline V zero() { return _mm512_setzero_ps(); }
AT inline V set1(float x) { return _mm512_set1_ps(x); }
AT inline V load(const float *p) { return _mm512_loadu_ps(p); }
AT inline void store(float *p, V v) { _mm512_storeu_ps(p, v); }
AT inline V add(V a, V b) { return _mm512_add_ps(a, b); }
AT inline V mul(V a, V b) { return _mm512_mul_ps(a, b); }
AT inline V maxV(V a, V b) { return _mm512_max_ps(a, b); }
AT inline V fmadd(V a, V b, V c) { return _mm512_fmadd_ps(a, b, c); }
AT inline float reduceMax(V v) { return _mm512_reduce_max_ps(v); }
AT inline float reduceAdd(V v) { return _mm512_reduce_add_ps(v); }
// exp of every lane (Cephes' polynomial, about 1 ulp; inputs at most 0 here).
AT inline V expV(V x)
{
    x = _mm512_max_ps(x, set1(-87.0f));
    const V n = _mm512_roundscale_ps(_mm512_mul_ps(x, set1(1.44269504088896341f)), _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    V r = _mm512_fnmadd_ps(n, set1(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, set1(-2.12194440e-4f), r);
    V p = set1(1.9875691500e-4f);
    p = fmadd(p, r, set1(1.3981999507e-3f));
    p = fmadd(p, r, set1(8.3334519073e-3f));
    p = fmadd(p, r, set1(4.1665795894e-2f));
    p = fmadd(p, r, set1(1.6666665459e-1f));
    p = fmadd(p, r, set1(5.0000001201e-1f));
    p = fmadd(p, _mm512_mul_ps(r, r), r);
    p = add(p, set1(1.0f));
    return _mm512_scalef_ps(p, n);
}

#include "attention.inc"

#undef AT

} // namespace

int64_t lanes() { return kLanes; }
int64_t rows() { return kRows; }
void pack(const float *k, const float *v, int64_t T, int64_t d, int64_t ld, float *kp, float *vp)
{
    packHeadKeys(k, T, d, ld, kp);
    packHeadValues(v, T, d, ld, vp);
}
void attend(const float *q, const float *kp, const float *v, int64_t T, int64_t d, int64_t ld, float scale,
            const float *bias, int64_t r0, int64_t r1, float *s, float *out)
{
    attendBlock(q, kp, v, T, d, ld, scale, bias, r0, r1, s, out);
}

} // namespace whisper::attention512
