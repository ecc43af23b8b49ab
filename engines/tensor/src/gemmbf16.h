#pragma once
// Linear-layer products on AVX512-BF16 with three bf16 products per F32 product, as the AMX
// kernel does: x ≈ hi + lo (16 significant bits) for both operands and hi·hi + lo·hi + hi·lo
// accumulated in F32, a relative error near 2^-16. The dot-product instruction takes pairs, so
// every two values of K become three pair steps:
//   (a_hi[k], a_lo[k]) · (b_hi[k], b_hi[k]), (a_hi[k+1], a_lo[k+1]) · (b_hi[k+1], b_hi[k+1]),
//   (a_hi[k], a_hi[k+1]) · (b_lo[k], b_lo[k+1]).
// The words run through the F32 driver's layouts (one 32-bit word where a float would be).

#include <cstdint>

namespace tensor::bf16 {

struct Kernel {
    int64_t mr = 0, nr = 0;
    void (*packA)(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, int64_t mr, float *dst) = nullptr;
    void (*packB)(const float *B, int64_t ldb, bool transB, int64_t cols, int64_t K, int64_t nr, float *dst) = nullptr;
    void (*microKernel)(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr, int64_t nn,
                        float beta, bool first, const float *bias) = nullptr;
};

/// The kernel (only for CPUs with AVX512-BF16).
const Kernel &kernel();

/// Pair steps for K values.
inline int64_t steps(int64_t K)
{
    return 3 * ((K + 1) / 2);
}

} // namespace tensor::bf16
