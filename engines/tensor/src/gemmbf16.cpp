/*
 * Turns two F32 operands into panels of 32-bit words, each holding two bf16 halves, and multiplies
 * the panels tile by tile into C. packA and packB must keep the same step order, because
 * microKernel simply pairs step k of one panel with step k of the other. Its kc therefore counts
 * pair steps, three for every two K values. The panel widths given to the packers have to match
 * kernel()'s tile, since microKernel strides by kMr and kNr.
 */
#include "gemmbf16.h"

#include "simd.h"

#include <algorithm>
#include <cstring>

namespace tensor::bf16 {

namespace {

#define KT __attribute__((target("avx512f,avx512bw,avx512bf16,avx2,fma")))

// Fourteen rows of two vectors take 28 of the 32 zmm registers, leaving room for two B vectors and
// the broadcast A word.
constexpr int64_t kMr = 14, kNr = 32;

// Round to nearest even, as the conversion instructions do.
uint16_t toBf16(float x)
{
    uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    // NaNs go first because the rounding add below could carry out of the exponent: 0x7fffffff
    // would end up as 0x8000, a negative zero.
    if ((bits & 0x7fffffffu) > 0x7f800000u)
        return static_cast<uint16_t>((bits >> 16) | 0x40u); // NaN stays NaN
    // A tie moves only an odd result: 0x3f808000 gives 0x3f80, while 0x3f818000 gives 0x3f82.
    bits += 0x7fffu + ((bits >> 16) & 1u);
    return static_cast<uint16_t>(bits >> 16);
}

float fromBf16(uint16_t h)
{
    const uint32_t bits = static_cast<uint32_t>(h) << 16;
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The tail is rounded from what the head missed, so it can be negative: 1.005859375 gives
// 1.0078125 and -0.001953125.
void split(float x, uint16_t &hi, uint16_t &lo)
{
    hi = toBf16(x);
    lo = toBf16(x - fromBf16(hi));
}

void putWord(float *dst, uint16_t low, uint16_t high)
{
    const uint32_t w = static_cast<uint32_t>(low) | (static_cast<uint32_t>(high) << 16);
    std::memcpy(dst, &w, sizeof w);
}

// Weights, laid out once: column c of the panel, pair j → steps 3j, 3j+1, 3j+2.
void packB(const float *B, int64_t ldb, bool transB, int64_t cols, int64_t K, int64_t nr, float *dst)
{
    const int64_t pairs = (K + 1) / 2;
    for (int64_t c = 0; c < nr; ++c) {
        for (int64_t j = 0; j < pairs; ++j) {
            // Columns past cols, and the partner of the last value when K is odd, keep these zeros
            // and add nothing.
            uint16_t h0 = 0, l0 = 0, h1 = 0, l1 = 0;
            if (c < cols) {
                const int64_t k = 2 * j;
                split(transB ? B[c * ldb + k] : B[k * ldb + c], h0, l0);
                if (k + 1 < K)
                    split(transB ? B[c * ldb + k + 1] : B[(k + 1) * ldb + c], h1, l1);
            }
            // Each head is doubled so that one step multiplies it by both the head and the tail of
            // A.
            putWord(dst + (3 * j) * nr + c, h0, h0);
            putWord(dst + (3 * j + 1) * nr + c, h1, h1);
            putWord(dst + (3 * j + 2) * nr + c, l0, l1);
        }
    }
}

KT inline __mmask16 tailMask(int64_t remaining)
{
    // The clamp keeps the shift below 16 and accepts negative counts: 20 columns give masks 0xFFFF
    // and 0x000F, 10 columns give a second mask of 0.
    return remaining >= 16 ? static_cast<__mmask16>(0xFFFF)
                           : remaining <= 0 ? static_cast<__mmask16>(0) : static_cast<__mmask16>((1u << remaining) - 1);
}

// Activations, once per product: each row split 32 values at a time, then the words spread to
// the panel's [step][mr] places.
KT void packA(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, int64_t mr, float *dst)
{
    const int64_t pairs = (K + 1) / 2;
    const __m512 scale = _mm512_set1_ps(alpha);
    for (int64_t i = 0; i < mr; ++i) {
        if (i >= rows) {
            for (int64_t s = 0; s < 3 * pairs; ++s)
                dst[s * mr + i] = 0.0f;
            continue;
        }
        const float *src = A + i * lda;
        for (int64_t k0 = 0; k0 < K; k0 += 32) {
            // Alpha goes in before the split, so the kernel needs no factor for it. Masked-off
            // lanes are not read and load as zero.
            const __m512 x0 = _mm512_mul_ps(scale, _mm512_maskz_loadu_ps(tailMask(K - k0), src + k0));
            const __m512 x1 = _mm512_mul_ps(scale, _mm512_maskz_loadu_ps(tailMask(K - k0 - 16), src + k0 + 16));
            const __m512i hi = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(x1, x0));
            const __m512 h0 =
                _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(hi)), 16));
            const __m512 h1 =
                _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(hi, 1)), 16));
            const __m512i lo = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(_mm512_sub_ps(x1, h1), _mm512_sub_ps(x0, h0)));
            alignas(64) uint32_t hlLow[16], hlHigh[16], hh[16];
            _mm512_store_si512(hlLow, _mm512_unpacklo_epi16(hi, lo));  // k = 0-3, 8-11, 16-19, 24-27
            _mm512_store_si512(hlHigh, _mm512_unpackhi_epi16(hi, lo)); // k = 4-7, 12-15, 20-23, 28-31
            _mm512_store_si512(hh, hi);
            const int64_t j0 = k0 / 2, j1 = std::min(pairs, j0 + 16);
            for (int64_t j = j0; j < j1; ++j) {
                const int64_t k = 2 * (j - j0); // within the chunk; k and k + 1 share a group of four
                const int64_t group = k / 8, within = k % 8;
                // The unpacks work within 128-bit lanes of eight values: k = 14 is position 6 of
                // lane 1, so its word is hlHigh[6] and its partner's is hlHigh[7].
                const uint32_t *hl = within < 4 ? hlLow : hlHigh;
                const int64_t at = group * 4 + (within % 4);
                std::memcpy(dst + (3 * j) * mr + i, &hl[at], 4);
                std::memcpy(dst + (3 * j + 1) * mr + i, &hl[at + 1], 4);
                std::memcpy(dst + (3 * j + 2) * mr + i, &hh[j - j0], 4);
            }
        }
    }
}

KT void microKernel(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr, int64_t nn,
                    float beta, bool first, const float *bias)
{
    __m512 c0[kMr], c1[kMr];
    for (int i = 0; i < kMr; ++i) {
        c0[i] = _mm512_setzero_ps();
        c1[i] = _mm512_setzero_ps();
    }
#pragma GCC unroll 4
    for (int64_t k = 0; k < kc; ++k) {
        const __m512bh b0 = reinterpret_cast<__m512bh>(_mm512_loadu_ps(Bp + k * kNr));
        const __m512bh b1 = reinterpret_cast<__m512bh>(_mm512_loadu_ps(Bp + k * kNr + 16));
        const float *a = Ap + k * kMr;
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr + 16), _MM_HINT_T0);
#pragma GCC unroll 14
        for (int i = 0; i < kMr; ++i) {
            const __m512bh av = reinterpret_cast<__m512bh>(_mm512_set1_ps(a[i]));
            c0[i] = _mm512_dpbf16_ps(c0[i], av, b0);
            c1[i] = _mm512_dpbf16_ps(c1[i], av, b1);
        }
    }
    const __mmask16 m0 = tailMask(nn), m1 = tailMask(nn - 16);
    // Beta and bias enter on the first K block only; later blocks add to what C already holds.
    const float scale = first ? beta : 1.0f;
    const __m512 vs = _mm512_set1_ps(scale);
    const __m512 bias0 = first && bias ? _mm512_maskz_loadu_ps(m0, bias) : _mm512_setzero_ps();
    const __m512 bias1 = first && bias ? _mm512_maskz_loadu_ps(m1, bias + 16) : _mm512_setzero_ps();
    for (int i = 0; i < kMr; ++i) {
        if (i >= mr)
            break;
        float *row = C + i * ldc;
        __m512 r0 = _mm512_add_ps(c0[i], bias0), r1 = _mm512_add_ps(c1[i], bias1);
        // With a zero scale C is not read, so stale or NaN contents cannot reach the result.
        if (scale != 0.0f) {
            r0 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m0, row), r0);
            r1 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m1, row + 16), r1);
        }
        _mm512_mask_storeu_ps(row, m0, r0);
        _mm512_mask_storeu_ps(row + 16, m1, r1);
    }
}

} // namespace

const Kernel &kernel()
{
    static const Kernel k{kMr, kNr, packA, packB, microKernel};
    return k;
}

} // namespace tensor::bf16
