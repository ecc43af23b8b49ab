#include "parakeet/vectors.h"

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

#define AVX2 __attribute__((target("avx2,fma")))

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

} // namespace

const Vectors &vectors()
{
    static const Vectors set = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
        ? Vectors{axpyAvx2, mulAddAvx2, reluAvx2, scaleAvx2}
        : Vectors{axpyPlain, mulAddPlain, reluPlain, scalePlain};
    return set;
}

} // namespace parakeet
