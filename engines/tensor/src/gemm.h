#pragma once
// Shared by the products and the operations of the tensor layer.

#include <cstdint>

namespace tensor::ops {

/// Every BLAS call goes through here first: creating the pool keeps OpenBLAS on one thread.
void ensureSingleThreadedBlas();

/// How a job of rows × cols units (e.g. row and column panels of a product) is cut into rowParts ×
/// colParts items for the pool: items of nearly equal size, about four a thread and a whole
/// number of rounds of `threads`, so that items taken dynamically end together. rowParts stays
/// in [minRowParts, maxRowParts].
struct Split {
    int64_t rowParts = 1, colParts = 1;
    bool owned = false; // the rows in one share a thread (ownedSplit)
    // Owned: the last rows, left over after equal shares of whole rows, cut into tailParts items
    // across the columns (rowParts × colParts items first, then these).
    int64_t tailRows = 0, tailParts = 0;

    int64_t items() const { return rowParts * colParts + tailParts; }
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
/// what it writes of them stays in its cache for the products that read it next. The rows left
/// over go to every thread alike, cut across the columns (where there are as many columns as
/// threads). Only where the shares of whole rows are even within a sixteenth; else a split that
/// is not owned (`owned` false).
Split ownedSplit(int64_t rows, int64_t cols, int threads, int64_t maxPartRows, int64_t colParts);

/// The same split with its tail's rows in the threads' shares again (each share then within a
/// row of the others').
Split withoutTail(Split split);

/// Item `t` of a job of the owned splits of `count` products of the same rows (the same rowParts
/// and tailRows) that hands out items to `threads` threads, each its own share first
/// (ComputePool::parallelForOwned): a share holds each of its thread's row parts' items of every
/// product in turn, then its items of each product's tail.
struct OwnedItem {
    int product = 0;
    int64_t item = 0; // in the product's split: row part × column part, then the tail's
};
OwnedItem ownedItem(const Split *splits, int count, int threads, int64_t t);

} // namespace tensor::ops
