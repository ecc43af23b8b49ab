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
    bool owned = false; // the rows in one share a thread (ownedSplit)
};
Split evenSplit(int64_t rows, int64_t cols, int threads, int64_t minRowParts, int64_t maxRowParts);

/// The items of a product of rows × cols register panels (mr rows, nr columns each) that passes
/// the rows in blocks of `rowBlock` panels: whole rounds of `threads` items, at least three a
/// thread where there are as many, small enough that a thread held up in its last item costs
/// little, and little traffic past L2 (each item loads its rows once and its columns once per
/// row block), so rows come in whole row blocks where that splits evenly. At least minRowParts
/// row parts.
Split productSplit(int64_t rows, int64_t cols, int threads, int64_t mr, int64_t nr, int64_t rowBlock,
                   int64_t minRowParts);

/// Rows owned by the threads: each thread takes an equal share of the rows (in parts of at most
/// maxPartRows) with colParts items a part, so that it lays out and loads only its own rows and
/// what it writes of them stays in its cache for the products that read it next. Only where the
/// shares of whole rows are even within a sixteenth; else a split that is not owned (`owned`
/// false).
Split ownedSplit(int64_t rows, int64_t cols, int threads, int64_t maxPartRows, int64_t colParts);

} // namespace gigaam::ops
