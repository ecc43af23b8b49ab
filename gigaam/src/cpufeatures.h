#pragma once
// What the CPU and the kernel offer the vector kernels, asked once through CPUID and XGETBV
// (the compilers' own feature builtins differ in the names they know).

namespace gigaam::cpu {

struct Features {
    bool avx = false, avx2 = false, fma = false, f16c = false;
    bool avx512f = false, avx512bw = false, avx512vl = false, avx512bf16 = false;
    bool amxTile = false, amxBf16 = false; // the instructions; the tile state is granted apart
};

/// Features the CPU has and the kernel saves the registers of.
const Features &features();

} // namespace gigaam::cpu
