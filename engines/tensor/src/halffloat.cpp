/*
 * Converts between F32 and IEEE half precision, mostly by moving the sign, exponent and mantissa
 * fields with integer operations. Widening is exact; an array goes through F16C eight values at a
 * time where the CPU has it, and the scalar halfToFloat takes the remainder or, without F16C, the
 * whole array. Narrowing rounds to nearest even.
 */
#include "tensor/tensor.h"

#include "cpufeatures.h"
#include "simd.h"

#include <cmath>
#include <cstring>


namespace tensor {

// ---- Half precision --------------------------------------------------------------------

float halfToFloat(uint16_t h)
{
    uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise the mantissa.
            int e = -1;
            // Mantissa 0x200 takes one shift, leaving e at 0 and an exponent field of 112, which
            // is 2^-15.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

namespace {
__attribute__((target("avx,f16c"))) void halfToFloatF16C(const uint16_t *src, float *dst, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i)
        dst[i] = halfToFloat(src[i]);
}
} // namespace

void halfToFloat(const uint16_t *src, float *dst, size_t count)
{
    static const bool f16c = cpu::features().f16c;
    if (f16c) {
        halfToFloatF16C(src, dst, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = halfToFloat(src[i]);
}

uint16_t floatToHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    uint32_t sign = (x >> 16) & 0x8000u;
    uint32_t absx = x & 0x7fffffffu;
    // Bit 0x200 keeps a NaN from turning into infinity when its payload lies wholly in the 13
    // dropped bits.
    if (absx >= 0x7f800000u) // inf or NaN
        return static_cast<uint16_t>(sign | 0x7c00u | (absx > 0x7f800000u ? 0x200u | ((absx >> 13) & 0x3ffu) : 0));
    if (absx >= 0x477ff000u) // rounds to or beyond 65520: infinity
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (absx < 0x38800000u) { // below the smallest normal half: subnormal or zero
        float f;
        std::memcpy(&f, &absx, sizeof f);
        // Scale so that one half-subnormal unit (2^-24) is 1, then round to nearest even.
        float scaled = f * 16777216.0f;
        // A result of 1024 is still right: it sets the lowest exponent bit, which encodes the
        // smallest normal half.
        uint32_t m = static_cast<uint32_t>(std::nearbyint(scaled));
        return static_cast<uint16_t>(sign | m);
    }
    uint32_t exponent = ((absx >> 23) - 127 + 15);
    uint32_t mantissa = absx & 0x7fffffu;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    uint32_t rest = mantissa & 0x1fffu;
    // A tie rounds up only from an odd value: 2047.5 overflows the mantissa and becomes 0x6800,
    // which is 2048.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // carries into the exponent correctly
    return static_cast<uint16_t>(sign | half);
}

} // namespace tensor
