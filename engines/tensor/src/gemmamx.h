#pragma once
// Linear-layer products on AMX tiles with three bf16 products per F32 product: each operand is
// split into a bf16 head and a bf16 tail (x ≈ hi + lo, 16 significant bits), and
// hi·hi + hi·lo + lo·hi is accumulated in F32. The dropped lo·lo term and the split leave a
// relative error near 2^-16, so results stay within the F32 tolerances; weights stored as F16
// split exactly.

#include "tensor/tensor.h"

#include <cstdint>
#include <vector>

namespace tensor::amx {

/// True where the CPU has AMX-BF16 and AVX512-BF16 and the kernel grants the tile state to the
/// process (asked once).
bool available();

/// Weights W [N, K] in the tiles' pair-interleaved layout, head and tail.
struct PackedB {
    int64_t n = 0, k = 0, kPadded = 0, chunks = 0;
    std::vector<uint16_t> hi, lo;
};

/// Packs W [N, K] (row stride ldw) once, for linear().
void packWeights(const float *W, int64_t ldw, int64_t N, int64_t K, PackedB &out);

/// C[M, N] = A[M, K] · Wᵀ + beta · C (beta 0 never reads C), over the compute pool. Packs W
/// itself when `packed` is null.
void linear(int64_t M, int64_t N, int64_t K, const float *A, int64_t lda, const float *W, int64_t ldw,
            const PackedB *packed, float beta, float *C, int64_t ldc);

} // namespace tensor::amx
