#include "gemmamx.h"

#include "cpufeatures.h"
#include "simd.h"

#include <algorithm>
#include <cstring>

#include <sys/syscall.h>
#include <unistd.h>

namespace tensor::amx {

namespace {

constexpr int64_t kTile = 16;      // rows of a tile, and F32 columns of an accumulator
constexpr int64_t kStep = 32;      // bf16 values of K per tile row
constexpr int64_t kChunk = 32;     // output columns per packed chunk (two accumulators)
constexpr int64_t kTileElems = 512; // bf16 values in one 16 × 64-byte tile
constexpr int64_t kRangeBlocks = 8; // row blocks of one task: its A rows stay in L2

bool detect()
{
    const cpu::Features &f = cpu::features();
    if (!f.avx512f || !f.avx512bw || !f.avx512bf16 || !f.amxTile || !f.amxBf16)
        return false;
    // Linux hands the tile state out only on request (ARCH_REQ_XCOMP_PERM, XTILEDATA).
    constexpr long kReqXcompPerm = 0x1023, kXfeatureXtileData = 18;
    return syscall(SYS_arch_prctl, kReqXcompPerm, kXfeatureXtileData) == 0;
}

struct alignas(64) TileConfig {
    uint8_t palette = 1, startRow = 0;
    uint8_t reserved[14] = {};
    uint16_t colsb[16] = {};
    uint8_t rows[16] = {};
};

__attribute__((target("amx-tile"))) void configureThread()
{
    // Every tile 16 rows of 64 bytes; the configuration lives with the thread.
    static thread_local bool configured = false;
    if (configured)
        return;
    TileConfig cfg;
    for (int i = 0; i < 8; ++i) {
        cfg.colsb[i] = 64;
        cfg.rows[i] = 16;
    }
    // The whole block is the operand (the header's form names only its first word).
    __asm__ volatile("ldtilecfg %0" ::"m"(cfg));
    configured = true;
}

// 32 floats → 32 bf16 heads and 32 bf16 tails (x − head), in K order.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) inline void split32(__m512 x0, __m512 x1, __m512i &hi,
                                                                            __m512i &lo)
{
    const __m512i h = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(x1, x0));
    const __m512 h0 = _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_castsi512_si256(h)), 16));
    const __m512 h1 =
        _mm512_castsi512_ps(_mm512_slli_epi32(_mm512_cvtepu16_epi32(_mm512_extracti64x4_epi64(h, 1)), 16));
    hi = h;
    lo = reinterpret_cast<__m512i>(_mm512_cvtne2ps_pbh(_mm512_sub_ps(x1, h1), _mm512_sub_ps(x0, h0)));
}

__attribute__((target("avx512f"))) inline __mmask16 tailMask(int64_t remaining)
{
    return remaining >= 16 ? static_cast<__mmask16>(0xFFFF)
                           : remaining <= 0 ? static_cast<__mmask16>(0) : static_cast<__mmask16>((1u << remaining) - 1);
}

// Row blocks b0..b1 of A [M, K] as bf16 heads and tails, one 16 × 32 tile after another
// ([block][step][16][32]), zero beyond M and K.
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void packRows(const float *A, int64_t lda, int64_t M, int64_t K,
                                                                       int64_t steps, int64_t b0, int64_t b1,
                                                                       uint16_t *hi, uint16_t *lo)
{
    for (int64_t b = b0; b < b1; ++b)
        for (int64_t i = 0; i < kTile; ++i) {
            const int64_t r = b * kTile + i;
            const float *src = A + r * lda;
            for (int64_t s = 0; s < steps; ++s) {
                uint16_t *h = hi + (b * steps + s) * kTileElems + i * kStep;
                uint16_t *l = lo + (b * steps + s) * kTileElems + i * kStep;
                __m512i vh = _mm512_setzero_si512(), vl = _mm512_setzero_si512();
                if (r < M) {
                    const int64_t k = s * kStep;
                    split32(_mm512_maskz_loadu_ps(tailMask(K - k), src + k),
                            _mm512_maskz_loadu_ps(tailMask(K - k - 16), src + k + 16), vh, vl);
                }
                _mm512_storeu_si512(h, vh);
                _mm512_storeu_si512(l, vl);
            }
        }
}

// Chunk c of W (32 output columns) into tiles: for each K step, two 16-column tiles whose row r
// holds, for each column, the pair (k + 2r, k + 2r + 1).
__attribute__((target("avx512f,avx512bw,avx512bf16"))) void packChunk(const float *W, int64_t ldw, int64_t N,
                                                                        int64_t K, int64_t steps, int64_t c,
                                                                        uint16_t *hi, uint16_t *lo)
{
    alignas(64) uint32_t th[16][16], tl[16][16];
    for (int64_t s = 0; s < steps; ++s) {
        const int64_t k = s * kStep;
        for (int64_t b = 0; b < 2; ++b) {
            for (int64_t j = 0; j < 16; ++j) {
                const int64_t n = c * kChunk + b * 16 + j;
                __m512 x0 = _mm512_setzero_ps(), x1 = _mm512_setzero_ps();
                if (n < N) {
                    x0 = _mm512_maskz_loadu_ps(tailMask(K - k), W + n * ldw + k);
                    x1 = _mm512_maskz_loadu_ps(tailMask(K - k - 16), W + n * ldw + k + 16);
                }
                __m512i vh, vl;
                split32(x0, x1, vh, vl);
                _mm512_store_si512(th[j], vh);
                _mm512_store_si512(tl[j], vl);
            }
            uint32_t *dh = reinterpret_cast<uint32_t *>(hi + ((c * steps + s) * 2 + b) * kTileElems);
            uint32_t *dl = reinterpret_cast<uint32_t *>(lo + ((c * steps + s) * 2 + b) * kTileElems);
            for (int r = 0; r < 16; ++r)
                for (int j = 0; j < 16; ++j) {
                    dh[r * 16 + j] = th[j][r];
                    dl[r * 16 + j] = tl[j][r];
                }
        }
    }
}

// A 32 × 32 block (two row blocks) over every K step into out [32][32]. Four accumulators keep
// the tile unit busy past the latency of one product; head·head, head·tail and tail·head
// reuse the loaded tiles (8 loads for 12 products a step).
__attribute__((target("amx-tile,amx-bf16"))) void tileProduct2(const uint16_t *ah, const uint16_t *al,
                                                                const uint16_t *bh, const uint16_t *bl,
                                                                int64_t steps, float *out)
{
    const int64_t next = steps * kTileElems; // the second row block
    _tile_zero(0);
    _tile_zero(1);
    _tile_zero(2);
    _tile_zero(3);
    for (int64_t s = 0; s < steps; ++s) {
        const uint16_t *a = ah + s * kTileElems, *t = al + s * kTileElems;
        const uint16_t *b = bh + s * 2 * kTileElems, *u = bl + s * 2 * kTileElems;
        _tile_loadd(4, b, 64);
        _tile_loadd(5, b + kTileElems, 64);
        _tile_loadd(6, t, 64);
        _tile_loadd(7, t + next, 64);
        _tile_dpbf16ps(0, 6, 4);
        _tile_dpbf16ps(1, 6, 5);
        _tile_dpbf16ps(2, 7, 4);
        _tile_dpbf16ps(3, 7, 5);
        _tile_loadd(6, a, 64);
        _tile_loadd(7, a + next, 64);
        _tile_dpbf16ps(0, 6, 4);
        _tile_dpbf16ps(1, 6, 5);
        _tile_dpbf16ps(2, 7, 4);
        _tile_dpbf16ps(3, 7, 5);
        _tile_loadd(4, u, 64);
        _tile_loadd(5, u + kTileElems, 64);
        _tile_dpbf16ps(0, 6, 4);
        _tile_dpbf16ps(1, 6, 5);
        _tile_dpbf16ps(2, 7, 4);
        _tile_dpbf16ps(3, 7, 5);
    }
    _tile_stored(0, out, 128);
    _tile_stored(1, out + 16, 128);
    _tile_stored(2, out + 16 * 32, 128);
    _tile_stored(3, out + 16 * 32 + 16, 128);
}

// The same for a single row block into out [16][32].
__attribute__((target("amx-tile,amx-bf16"))) void tileProduct1(const uint16_t *ah, const uint16_t *al,
                                                                const uint16_t *bh, const uint16_t *bl,
                                                                int64_t steps, float *out)
{
    _tile_zero(0);
    _tile_zero(1);
    for (int64_t s = 0; s < steps; ++s) {
        const uint16_t *b = bh + s * 2 * kTileElems, *u = bl + s * 2 * kTileElems;
        _tile_loadd(2, ah + s * kTileElems, 64);
        _tile_loadd(3, al + s * kTileElems, 64);
        _tile_loadd(4, b, 64);
        _tile_loadd(5, u, 64);
        _tile_loadd(6, b + kTileElems, 64);
        _tile_loadd(7, u + kTileElems, 64);
        _tile_dpbf16ps(0, 3, 4);
        _tile_dpbf16ps(1, 3, 6);
        _tile_dpbf16ps(0, 2, 4);
        _tile_dpbf16ps(1, 2, 6);
        _tile_dpbf16ps(0, 2, 5);
        _tile_dpbf16ps(1, 2, 7);
    }
    _tile_stored(0, out, 128);
    _tile_stored(1, out + 16, 128);
}

__attribute__((target("avx512f"))) void storeBlock(const float *acc, int64_t rows, int64_t cols, float beta, float *C,
                                                   int64_t ldc)
{
    const __mmask16 m0 = tailMask(cols), m1 = tailMask(cols - 16);
    const __m512 vb = _mm512_set1_ps(beta);
    for (int64_t i = 0; i < rows; ++i) {
        __m512 r0 = _mm512_load_ps(acc + i * 32), r1 = _mm512_load_ps(acc + i * 32 + 16);
        float *row = C + i * ldc;
        if (beta != 0.0f) {
            r0 = _mm512_fmadd_ps(vb, _mm512_maskz_loadu_ps(m0, row), r0);
            r1 = _mm512_fmadd_ps(vb, _mm512_maskz_loadu_ps(m1, row + 16), r1);
        }
        _mm512_mask_storeu_ps(row, m0, r0);
        _mm512_mask_storeu_ps(row + 16, m1, r1);
    }
}

struct Scratch {
    std::vector<uint16_t> ah, al;
    PackedB b;
};

Scratch &scratch()
{
    static thread_local Scratch s;
    return s;
}

void grow(std::vector<uint16_t> &v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
}

} // namespace

bool available()
{
    static const bool yes = detect();
    return yes;
}

void packWeights(const float *W, int64_t ldw, int64_t N, int64_t K, PackedB &out)
{
    out.n = N;
    out.k = K;
    out.kPadded = (K + kStep - 1) / kStep * kStep;
    out.chunks = (N + kChunk - 1) / kChunk;
    const int64_t steps = out.kPadded / kStep;
    const size_t size = static_cast<size_t>(out.chunks * steps * 2 * kTileElems);
    grow(out.hi, size);
    grow(out.lo, size);
    uint16_t *hi = out.hi.data(), *lo = out.lo.data();
    ComputePool::shared().parallelFor(out.chunks, [&](int64_t c, int) { packChunk(W, ldw, N, K, steps, c, hi, lo); });
}

void linear(int64_t M, int64_t N, int64_t K, const float *A, int64_t lda, const float *W, int64_t ldw,
            const PackedB *packed, float beta, float *C, int64_t ldc)
{
    ComputePool &pool = ComputePool::shared();
    Scratch &s = scratch();
    if (!packed) {
        packWeights(W, ldw, N, K, s.b);
        packed = &s.b;
    }
    const int64_t kPadded = packed->kPadded, steps = kPadded / kStep, chunks = packed->chunks;
    const int64_t blocks = (M + kTile - 1) / kTile;
    const size_t aSize = static_cast<size_t>(blocks * kTile * kPadded);
    grow(s.ah, aSize);
    grow(s.al, aSize);
    uint16_t *ah = s.ah.data(), *al = s.al.data();
    pool.parallelRanges(blocks, [&](int64_t b0, int64_t b1) { packRows(A, lda, M, K, steps, b0, b1, ah, al); }, 1);

    // Tasks: a range of row blocks (its A rows stay in L2) × a group of column chunks; about
    // four per thread, so a thread the system holds up does not hold up the product.
    const int threads = pool.threadCount();
    const int64_t ranges = (blocks + kRangeBlocks - 1) / kRangeBlocks;
    const int64_t groups = std::min<int64_t>(chunks, std::max<int64_t>(1, (4 * threads + ranges - 1) / ranges));
    const uint16_t *bh = packed->hi.data(), *bl = packed->lo.data();
    const int64_t blockElems = steps * kTileElems;
    pool.parallelFor(ranges * groups, [&](int64_t t, int) {
        configureThread();
        alignas(64) float acc[2 * kTile * kChunk];
        const int64_t range = t / groups, group = t % groups;
        const int64_t c0 = chunks * group / groups, c1 = chunks * (group + 1) / groups;
        const int64_t b0 = range * kRangeBlocks, b1 = std::min(blocks, b0 + kRangeBlocks);
        for (int64_t c = c0; c < c1; ++c) {
            const uint16_t *ch = bh + c * 2 * blockElems, *cl = bl + c * 2 * blockElems;
            const int64_t cols = std::min(kChunk, N - c * kChunk);
            for (int64_t b = b0; b < b1; b += 2) {
                const int64_t rows = std::min(2 * kTile, M - b * kTile);
                if (b + 1 < b1)
                    tileProduct2(ah + b * blockElems, al + b * blockElems, ch, cl, steps, acc);
                else
                    tileProduct1(ah + b * blockElems, al + b * blockElems, ch, cl, steps, acc);
                storeBlock(acc, std::min(rows, b + 1 < b1 ? 2 * kTile : kTile), cols, beta,
                           C + b * kTile * ldc + c * kChunk, ldc);
            }
        }
    });
}

} // namespace tensor::amx
