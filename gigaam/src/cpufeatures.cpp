/*
 * Queries CPUID on the first call of features() and reports an instruction set only where the
 * kernel also saves the registers it needs. An early return in detect() leaves the flags not yet
 * proven at false.
 */
#include "cpufeatures.h"

#include <cpuid.h>
#include <cstdint>

namespace gigaam::cpu {

namespace {

uint64_t enabledStateMask()
{
    // XGETBV is an invalid instruction until the kernel turns on OSXSAVE, so detect() tests that
    // bit before it calls this.
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

Features detect()
{
    Features f;
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d))
        return f;
    const bool osxsave = (c >> 27) & 1u;
    const bool avx = (c >> 28) & 1u, fma = (c >> 12) & 1u, f16c = (c >> 29) & 1u;
    if (!osxsave || !avx)
        return f;
    const uint64_t xcr0 = enabledStateMask();
    const bool ymmSaved = (xcr0 & 0x6u) == 0x6u;           // SSE and AVX state
    const bool zmmSaved = ymmSaved && (xcr0 & 0xe0u) == 0xe0u; // opmask, upper ZMM, ZMM16-31
    const bool tileSaved = (xcr0 & 0x60000u) == 0x60000u;    // tile configuration and data
    if (!ymmSaved)
        return f;
    f.avx = true;
    f.fma = fma;
    f.f16c = f16c;
    unsigned maxLeaf = __get_cpuid_max(0, nullptr);
    if (maxLeaf < 7)
        return f;
    __cpuid_count(7, 0, a, b, c, d);
    f.avx2 = (b >> 5) & 1u;
    // The bw, vl and bf16 flags are all tied to f.avx512f, so without the saved ZMM state none of
    // them can be set.
    if (zmmSaved) {
        f.avx512f = (b >> 16) & 1u;
        f.avx512bw = f.avx512f && ((b >> 30) & 1u);
        f.avx512vl = f.avx512f && ((b >> 31) & 1u);
    }
    f.amxBf16 = tileSaved && ((d >> 22) & 1u);
    f.amxTile = tileSaved && ((d >> 24) & 1u);
    // EAX of subleaf 0 holds the highest subleaf of leaf 7; it is kept here because the next query
    // overwrites a.
    const unsigned subleaves = a;
    if (subleaves >= 1) {
        __cpuid_count(7, 1, a, b, c, d);
        f.avx512bf16 = f.avx512f && ((a >> 5) & 1u);
    }
    return f;
}

} // namespace

const Features &features()
{
    static const Features f = detect();
    return f;
}

} // namespace gigaam::cpu
