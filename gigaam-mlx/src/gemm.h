#pragma once
// Shared by the products and the operations of the tensor layer.

namespace gigaam::ops {

/// Every BLAS call goes through here first: creating the pool keeps OpenBLAS on one thread.
void ensureSingleThreadedBlas();

} // namespace gigaam::ops
