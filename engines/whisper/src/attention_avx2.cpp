// The fused encoder attention on AVX2 with FMA: 8 lanes, 6 query rows by two panels of keys, a
// head in passes of two vectors.

#include "whisper/vector256.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace whisper::attention256 {

namespace {

#define AT __attribute__((target("avx2,fma")))

using V = __m256;
constexpr int64_t kLanes = 8;
constexpr int kRows = 6, kKeyPanels = 2, kValueVectors = 2;

AT inline V zero() { return _mm256_setzero_ps(); }
AT inline V set1(float x) { return _mm256_set1_ps(x); }
AT inline V load(const float *p) { return _mm256_loadu_ps(p); }
AT inline void store(float *p, V v) { _mm256_storeu_ps(p, v); }
AT inline V add(V a, V b) { return _mm256_add_ps(a, b); }
AT inline V mul(V a, V b) { return _mm256_mul_ps(a, b); }
AT inline V maxV(V a, V b) { return _mm256_max_ps(a, b); }
AT inline V fmadd(V a, V b, V c) { return _mm256_fmadd_ps(a, b, c); }
AT inline float reduceMax(V v) { return vector256::largest(v); }
AT inline float reduceAdd(V v) { return vector256::sum(v); }
// Inputs at most 0 here.
AT inline V expV(V x) { return vector256::exp(x); }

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

} // namespace whisper::attention256
