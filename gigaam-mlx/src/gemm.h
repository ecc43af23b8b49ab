#pragma once
// Which product kernels the tensor layer runs on this CPU, shared by the GEMM and the ops.

namespace gigaam {

/// The own AVX-512 F32 GEMM serves gemm() and gemmSingle() (else OpenBLAS).
bool gemmIsOwnAvx512();
/// Linear layers run on AMX tiles.
bool linearOnAmx();

namespace ops {
/// Every BLAS call goes through here first: creating the pool keeps OpenBLAS on one thread.
void ensureSingleThreadedBlas();
} // namespace ops

} // namespace gigaam
