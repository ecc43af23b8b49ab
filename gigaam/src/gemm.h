#pragma once
// Shared by the products and the operations of the tensor layer.

#include <cstdint>

namespace gigaam::ops {

/// Every BLAS call goes through here first: creating the pool keeps OpenBLAS on one thread.
void ensureSingleThreadedBlas();

/// How a job of rows × cols units (e.g. row and column panels of a product) is cut into rowParts ×
/// colParts items for the pool: items of nearly equal size, about four a thread and a whole
/// number of rounds of `threads`, so that items taken dynamically end together. rowParts stays
/// in [minRowParts, maxRowParts].
struct Split {
    int64_t rowParts = 1, colParts = 1;
};
Split evenSplit(int64_t rows, int64_t cols, int threads, int64_t minRowParts, int64_t maxRowParts);

} // namespace gigaam::ops
