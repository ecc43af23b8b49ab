/*
 * Works out which vector instruction sets the process can use and how large the data caches are. A
 * feature is reported only if CPUID lists it and XCR0 shows that the system saves the registers it
 * needs. Both results are computed on the first call and kept in function-local statics, so later
 * calls return the same object without asking again.
 */
#include "cpufeatures.h"

#include <cpuid.h>
#include <unistd.h>

#include <cstdint>

namespace tensor::cpu {

namespace {

// The caller must have seen the OSXSAVE bit first: without it xgetbv raises an invalid-opcode
// fault.
uint64_t enabledStateMask()
{
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (static_cast<uint64_t>(hi) << 32) | lo;
}

// Each early return leaves the flags not yet reached at false, so a failed check disables
// everything that depends on it.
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
    // For example, 0xe7 passes both this test and the YMM one, while 0x07 passes only the YMM one.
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
    if (zmmSaved) {
        f.avx512f = (b >> 16) & 1u;
        f.avx512bw = f.avx512f && ((b >> 30) & 1u);
        f.avx512vl = f.avx512f && ((b >> 31) & 1u);
    }
    f.amxBf16 = tileSaved && ((d >> 22) & 1u);
    f.amxTile = tileSaved && ((d >> 24) & 1u);
    // Kept before the next CPUID call overwrites a: subleaf 0 returns the highest valid subleaf
    // there.
    const unsigned subleaves = a;
    if (subleaves >= 1) {
        __cpuid_count(7, 1, a, b, c, d);
        f.avx512bf16 = f.avx512f && ((a >> 5) & 1u);
    }
    return f;
}

// Sizes from a deterministic cache leaf (4 on Intel, 0x8000001D on AMD): one subleaf per cache
// until a null type.
bool cachesFromLeaf(unsigned leaf, Caches &out)
{
    bool any = false;
    for (unsigned sub = 0; sub < 16; ++sub) {
        unsigned a = 0, b = 0, c = 0, d = 0;
        __cpuid_count(leaf, sub, a, b, c, d);
        const unsigned type = a & 0x1fu, level = (a >> 5) & 0x7u;
        if (type == 0)
            break;
        if (type != 1 && type != 3) // data or unified
            continue;
        // CPUID stores each of these counts less one: 8 ways, 1 partition, 64-byte lines and c =
        // 63 (64 sets) give 32768 bytes.
        const long ways = ((b >> 22) & 0x3ffu) + 1, partitions = ((b >> 12) & 0x3ffu) + 1, line = (b & 0xfffu) + 1;
        const long size = ways * partitions * line * (static_cast<long>(c) + 1);
        if (size <= 0)
            continue;
        any = true;
        if (level == 1)
            out.l1d = size;
        else if (level == 2)
            out.l2 = size;
        else if (level == 3)
            out.l3 = size;
    }
    return any;
}

Caches detectCaches()
{
    Caches c;
    unsigned a = 0, b = 0, cx = 0, d = 0;
    if (__get_cpuid(0, &a, &b, &cx, &d)) {
        const bool amd = b == 0x68747541u; // "Auth"enticAMD
        // One usable cache entry is enough to stop here; levels not reported keep their defaults.
        if (!amd && a >= 4 && cachesFromLeaf(4, c))
            return c;
        if (amd && static_cast<unsigned>(__get_cpuid_max(0x80000000u, nullptr)) >= 0x8000001du) {
            __get_cpuid(0x80000001u, &a, &b, &cx, &d);
            if (((cx >> 22) & 1u) && cachesFromLeaf(0x8000001du, c)) // topology extensions
                return c;
        }
    }
    // sysconf may give 0 or -1 for an unknown size, so only positive values replace a default.
    const long l1 = sysconf(_SC_LEVEL1_DCACHE_SIZE), l2 = sysconf(_SC_LEVEL2_CACHE_SIZE),
               l3 = sysconf(_SC_LEVEL3_CACHE_SIZE);
    if (l1 > 0)
        c.l1d = l1;
    if (l2 > 0)
        c.l2 = l2;
    if (l3 > 0)
        c.l3 = l3;
    return c;
}

} // namespace

const Features &features()
{
    static const Features f = detect();
    return f;
}

const Caches &caches()
{
    static const Caches c = detectCaches();
    return c;
}

} // namespace tensor::cpu
