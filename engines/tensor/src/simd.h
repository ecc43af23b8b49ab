#pragma once
// The x86 vector intrinsics, for kernels compiled per function for the CPU they serve.

// GCC 12 flags the intentionally undefined upper lanes inside its own AVX-512 headers.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>
