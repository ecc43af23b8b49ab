// Self-attention with relative positions: content scores (q + u)·kᵀ and position scores
// (q + w)·pᵀ, where query row i meets the distances of rows T−1−i … 2T−2−i of p. A block of mr
// query rows so meets a band of T + mr − 1 rows of p, and only that band is scored.
//
// On the product kernel's register tile: each head's keys, positions and values are laid out
// once as B panels; then, per block of query rows, both scores are made in L1, the band is
// added along its diagonal (one shifted row add per query), the softmax taken, and the weights
// multiply the values. Neither T × T nor T × (2T − 1) matrix exists.

#include "tensor/tensor.h"

#include "gemm.h"
#include "kernels.h"

#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <cstring>
#include <utility>

namespace tensor::ops {

namespace {

int64_t panelsOf(int64_t n, int64_t nr)
{
    return (n + nr - 1) / nr;
}

// The values of a head [T][d] as panels [panel][T][nr] of nr of its d columns, zero beyond d:
// the B operand of the weighted sum.
void packColumnPanels(const float *x, int64_t T, int64_t d, int64_t ld, int64_t nr, float *dst)
{
    for (int64_t p = 0; p < panelsOf(d, nr); ++p) {
        const int64_t cols = std::min(nr, d - p * nr);
        float *panel = dst + p * T * nr;
        for (int64_t t = 0; t < T; ++t) {
            std::memcpy(panel + t * nr, x + t * ld + p * nr, static_cast<size_t>(cols) * sizeof(float));
            std::fill(panel + t * nr + cols, panel + (t + 1) * nr, 0.0f);
        }
    }
}

// Where the path has no product kernel of its own: each head on one thread, both score matrices
// whole.
void relativeAttentionProducts(const float *q, const float *k, const float *v, const float *p, int64_t ldp,
                               const float *u, const float *w, int64_t T, int64_t heads, int64_t d, int64_t ld,
                               float scale, float *out)
{
    const int64_t P = 2 * T - 1;
    ComputePool::shared().parallelFor(heads, [&](int64_t h, int) {
        static thread_local ScratchBuffer scratch;
        float *qu = scratch.reserve(static_cast<size_t>(2 * T * d + T * T + T * P));
        float *qw = qu + T * d, *scores = qw + T * d, *band = scores + T * T;
        for (int64_t i = 0; i < T; ++i)
            for (int64_t c = 0; c < d; ++c) {
                const float x = q[i * ld + h * d + c];
                qu[i * d + c] = scale * (x + u[h * d + c]);
                qw[i * d + c] = scale * (x + w[h * d + c]);
            }
        gemmSingle(T, T, d, 1.0f, qu, d, k + h * d, ld, true, 0.0f, scores, T);
        gemmSingle(T, P, d, 1.0f, qw, d, p + h * d, ldp, true, 0.0f, band, P);
        for (int64_t i = 0; i < T; ++i)
            for (int64_t j = 0; j < T; ++j)
                scores[i * T + j] += band[i * P + T - 1 - i + j];
        softmaxRows(scores, T, T);
        gemmSingle(T, d, T, 1.0f, scores, T, v + h * d, ld, false, 0.0f, out + h * d, ld);
    });
}

} // namespace

void relativeAttention(const float *q, const float *k, const float *v, const float *p, int64_t ldp, const float *u,
                       const float *w, int64_t T, int64_t heads, int64_t d, int64_t ld, float *out)
{
    if (T <= 0 || heads <= 0 || d <= 0)
        return;
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    const kernels::Set &set = kernels::current();
    if (!set.microKernel) {
        relativeAttentionProducts(q, k, v, p, ldp, u, w, T, heads, d, ld, scale, out);
        return;
    }
    ComputePool &pool = ComputePool::shared();
    const int64_t mr = set.mr, nr = set.nr, P = 2 * T - 1;
    const int64_t keyPanels = panelsOf(T, nr), positionPanels = panelsOf(P, nr), valuePanels = panelsOf(d, nr);
    const int64_t keyFloats = keyPanels * d * nr, positionFloats = positionPanels * d * nr;
    const int64_t perHead = keyFloats + positionFloats + valuePanels * T * nr;
    static thread_local ScratchBuffer layoutBuffer; // the caller's: the workers only read it
    float *layout = layoutBuffer.reserve(static_cast<size_t>(heads * perHead));
    // A head's layout comes in parts (the keys, the values, each half of the positions), each laid
    // out by the first of the head's items to take it; an item starts once all are done. So the
    // layouts are no job of their own that every thread must finish before any scores start.
    constexpr int64_t kParts = 4;
    const int64_t halfPositions = panelsOf(panelsOf(P, nr), 2) * nr;
    static thread_local std::unique_ptr<std::atomic<uint32_t>[]> partStates;
    static thread_local int64_t partCapacity = 0;
    if (heads * kParts > partCapacity) {
        partStates = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(heads * kParts));
        partCapacity = heads * kParts;
    }
    std::atomic<uint32_t> *states = partStates.get();
    for (int64_t i = 0; i < heads * kParts; ++i)
        states[i].store(0, std::memory_order_relaxed);
    auto layOut = [&](int64_t h, int64_t part) {
        float *head = layout + h * perHead;
        if (part == 0)
            set.packRowPanels(k + h * d, T, d, ld, 0, T, head);
        else if (part == 1)
            packColumnPanels(v + h * d, T, d, ld, nr, head + keyFloats + positionFloats);
        else if (part == 2)
            set.packRowPanels(p + h * d, P, d, ldp, 0, std::min(P, halfPositions), head + keyFloats);
        else if (halfPositions < P)
            set.packRowPanels(p + h * d, P, d, ldp, halfPositions, P, head + keyFloats);
    };

    const int64_t rowBlocks = panelsOf(T, mr);
    const int64_t chunks = evenSplit(heads, rowBlocks, pool.threadCount(), heads, heads).colParts;
    const int64_t keyWidth = keyPanels * nr, bandWidth = (panelsOf(T + mr - 1, nr) + 1) * nr;
    pool.parallelFor(heads * chunks, [&](int64_t item, int) {
        const int64_t h = item / chunks, chunk = item % chunks;
        // The head's chunks start on different parts.
        std::atomic<uint32_t> *head = states + h * kParts;
        for (int64_t j = 0; j < kParts; ++j) {
            const int64_t part = (chunk + j) % kParts;
            uint32_t expected = 0;
            if (head[part].load(std::memory_order_relaxed) == 0 &&
                head[part].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
                layOut(h, part);
                head[part].store(2, std::memory_order_release);
            }
        }
        for (int64_t part = 0; part < kParts; ++part)
            for (int spin = 0; head[part].load(std::memory_order_acquire) != 2; ++spin) {
                if (spin < 200)
                    _mm_pause();
                else
                    sched_yield();
            }
        static thread_local ScratchBuffer scratch;
        float *qu = scratch.reserve(static_cast<size_t>(3 * mr * d + mr * keyWidth + mr * bandWidth + T * mr));
        float *qw = qu + mr * d, *scores = qw + mr * d, *band = scores + mr * keyWidth, *weights = band + mr * bandWidth;
        float *biased = weights + T * mr;
        const float *keys = layout + h * perHead, *positions = keys + keyFloats, *values = positions + positionFloats;
        const float *uh = u + h * d, *wh = w + h * d;
        for (int64_t block = rowBlocks * chunk / chunks; block < rowBlocks * (chunk + 1) / chunks; ++block) {
            const int64_t i0 = block * mr, rows = std::min(mr, T - i0);
            // Both biased queries as A panels [d][mr], scaled, zero below the rows.
            if (set.packA) {
                for (const auto &[bias, panel] : {std::pair{uh, qu}, std::pair{wh, qw}}) {
                    for (int64_t i = 0; i < rows; ++i) {
                        float *row = biased + i * d;
                        std::memcpy(row, q + (i0 + i) * ld + h * d, static_cast<size_t>(d) * sizeof(float));
                        set.loops.addScaled(row, bias, d, 1.0f);
                    }
                    set.packA(biased, d, rows, d, scale, mr, panel);
                }
            } else {
                for (int64_t i = 0; i < mr; ++i) {
                    const float *qi = q + (i0 + std::min(i, rows - 1)) * ld + h * d;
                    for (int64_t c = 0; c < d; ++c) {
                        qu[c * mr + i] = i < rows ? scale * (qi[c] + uh[c]) : 0.0f;
                        qw[c * mr + i] = i < rows ? scale * (qi[c] + wh[c]) : 0.0f;
                    }
                }
            }
            for (int64_t panel = 0; panel < keyPanels; ++panel)
                set.microKernel(d, qu, keys + panel * d * nr, scores + panel * nr, keyWidth, rows,
                                std::min(nr, T - panel * nr), 0.0f, true, nullptr);
            // The band: from the first distance of the block's last row to the last of its first.
            const int64_t first = (T - 1 - (i0 + rows - 1)) / nr, last = (2 * T - 2 - i0) / nr;
            for (int64_t panel = first; panel <= last; ++panel)
                set.microKernel(d, qw, positions + panel * d * nr, band + (panel - first) * nr, bandWidth, rows,
                                std::min(nr, P - panel * nr), 0.0f, true, nullptr);
            for (int64_t i = 0; i < rows; ++i) {
                float *row = scores + i * keyWidth;
                set.loops.addScaled(row, band + i * bandWidth + (T - 1 - (i0 + i) - first * nr), T, 1.0f);
                set.softmaxRow(row, T);
            }
            // The weights as the A panel [T][mr] of the weighted sum.
            if (set.packA)
                set.packA(scores, keyWidth, rows, T, 1.0f, mr, weights);
            else
                for (int64_t t = 0; t < T; ++t)
                    for (int64_t i = 0; i < mr; ++i)
                        weights[t * mr + i] = i < rows ? scores[i * keyWidth + t] : 0.0f;
            for (int64_t panel = 0; panel < valuePanels; ++panel)
                set.microKernel(T, weights, values + panel * T * nr, out + i0 * ld + h * d + panel * nr, ld, rows,
                                std::min(nr, d - panel * nr), 0.0f, true, nullptr);
        }
    });
}

} // namespace tensor::ops
