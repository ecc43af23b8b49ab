#pragma once
// What the CPU and the kernel offer the vector kernels, asked once through CPUID and XGETBV
// (the compilers' own feature builtins differ in the names they know).

namespace tensor::cpu {

struct Features {
    bool avx = false, avx2 = false, fma = false, f16c = false;
    bool avx512f = false, avx512bw = false, avx512vl = false, avx512bf16 = false;
    bool amxTile = false, amxBf16 = false; // the instructions; the tile state is granted apart
};

/// Features the CPU has and the kernel saves the registers of.
const Features &features();

/// Data cache sizes of one core, in bytes (the L3 as the core's complex shares it).
struct Caches {
    long l1d = 32 * 1024, l2 = 512 * 1024, l3 = 8 * 1024 * 1024;
};

/// As CPUID's deterministic cache leaves report them (leaf 4, or 0x8000001D on AMD), else as
/// the C library does; the defaults above where neither answers.
const Caches &caches();

} // namespace tensor::cpu
