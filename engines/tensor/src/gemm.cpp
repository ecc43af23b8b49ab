// Matrix products: the own F32 kernels (AVX-512F, AVX2), the bf16 split products (AVX512-BF16,
// AMX) and OpenBLAS, behind gemm(), gemmSingle() and linear().
//
// The own kernels share one driver. A is laid out once per product as panels of MR rows
// ([K][MR], scaled by alpha; on the pool by the tiles that first need them) and B as panels of
// NR columns ([K][NR]), both zero padded, so the edges need no special kernel and only the
// stores are masked. Weights of linear layers are laid out at load, so a product lays out only
// its activations. Where the rows split evenly over the threads, each thread owns a share of
// them and takes its share's tiles first (it lays out and loads only its own rows, and the next
// product reads them where it wrote them); else the work is split into tiles of at most 512 rows
// and whole B panels, of nearly equal size, about four per thread and in whole rounds of the
// threads. Tiles are taken dynamically: the threads end together, and a thread the system holds
// up does not hold up the product. Epilogues (bias, SiLU, a scaled residual) are applied as each
// register tile is stored, so no pass over C follows the product.

#include "tensor/tensor.h"

#include "cpufeatures.h"
#include "gemm.h"
#include "gemmamx.h"
#include "gemmbf16.h"
#include "kernels.h"

#include <cblas.h>
#include <emmintrin.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace tensor {

// 16-bit floats in the tensor layer's own storage (aligned, the large ones on huge pages).
struct HalfBuffer {
    Tensor storage; // room for `count` halves
    size_t count = 0;
    void allocate(size_t n)
    {
        count = n;
        storage = Tensor::uninitializedWeight({static_cast<int64_t>((n + 1) / 2)});
    }
    bool empty() const { return count == 0; }
    uint16_t *data() { return reinterpret_cast<uint16_t *>(storage.data()); }
    const uint16_t *data() const { return reinterpret_cast<const uint16_t *>(storage.data()); }
};

struct PackedWeight {
    int64_t out = 0, in = 0;
    KernelPath path = KernelPath::Blas;
    Tensor panels;      // own kernels: [N / NR][steps][NR], F32 values or bf16 words
    // A weight of 16-bit floats stays at that precision: panels [N / NR][K][NR] (K in whole pairs
    // for the split products) that the F32 kernels widen as they load them and the split products
    // turn into bf16 words block by block; for OpenBLAS the rows [out, in], widened per product.
    HalfBuffer halfPanels, halfRows;
    amx::PackedB tiles; // AMX
};

namespace {

// Blocks sized from the caches the CPU reports (cpu::caches()). The kernel does 12 (AVX2) or 28
// (AVX-512) FMAs for every A and B vector it loads, so both operands may stream from L2, not
// from L3: a block of A panels (MR rows by the K block each) fills half the L2 and stays there
// while every B panel of the tile passes it, each B panel of the K block a quarter. Blocks that
// kept B in L1 (a quarter of the K) stored every C tile four times as often and measured 5-10 %
// slower. The K blocks of a product are of equal length, and never over 1536 values: longer
// blocks sum more terms in one register and lose precision.
constexpr int64_t kMaxKc = 1536;
constexpr int64_t kMinKc = 128;
constexpr int64_t kTileRows = 512; // rows of a tile
// Items of each owned row part of a product: what a thread left behind in its share (held up by
// the system) goes to the others in pieces this small, of about kOwnedPartPanels B panels and at
// least kOwnedColParts of them. A piece's B panels serve all its rows, so smaller pieces of a wide
// product fetch no more: the feed-forward's 192 panels in 4 pieces left a held-up thread's last
// quarter of its share (about 1 ms at 6 threads) to one other thread.
constexpr int64_t kOwnedColParts = 4;
constexpr int64_t kOwnedPartPanels = 16;

// K steps of one block for a product of `steps` steps, sized for F32 values of B. Weights kept
// as 16-bit floats take the same blocks (and so give the same sums, bit for bit) in half the room.
int64_t blockSteps(int64_t nr, int64_t steps)
{
    const int64_t fit =
        std::clamp<int64_t>(cpu::caches().l2 / 4 / (nr * static_cast<int64_t>(sizeof(float))), kMinKc, kMaxKc);
    const int64_t blocks = (steps + fit - 1) / fit;
    return ((steps + blocks - 1) / blocks + 7) / 8 * 8;
}

// A panels of one row block for K blocks of `kc` steps.
int64_t rowBlockPanels(int64_t mr, int64_t kc)
{
    return std::max<int64_t>(1, cpu::caches().l2 / 2 / (kc * mr * static_cast<int64_t>(sizeof(float))));
}

// How one product kernel lays out its operands: F32 values, or bf16 words of a split product.
struct Layout {
    const kernels::Set *set;
    int64_t mr, nr;
    // Steps of the kernel's K loop for K values.
    int64_t (*steps)(int64_t K);
    void (*packA)(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, int64_t mr, float *dst);
    void (*packB)(const float *B, int64_t ldb, bool transB, int64_t cols, int64_t K, int64_t nr, float *dst);
    void (*micro)(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr, int64_t nn,
                  float beta, bool first, const float *bias);
    // The same with SiLU in the stores (F32 kernels only; null where the tile is passed over after).
    void (*microSilu)(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr, int64_t nn,
                      float beta, bool first, const float *bias) = nullptr;
};

int64_t f32Steps(int64_t K)
{
    return K;
}

// One panel of `rows` (≤ mr) rows of A over all K: dst[k][mr], alpha·A, zero below the rows.
// k outermost, so that the stores run in order and every row is read as a stream; MR rows known
// at compile time keep the row pointers in registers.
template <int MR>
void packAPanel(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, float *dst)
{
    const float *src[MR];
    for (int i = 0; i < MR; ++i)
        src[i] = A + (i < rows ? i : 0) * lda;
    if (alpha == 1.0f && rows == MR) {
        for (int64_t k = 0; k < K; ++k, dst += MR)
#pragma GCC unroll 16
            for (int i = 0; i < MR; ++i)
                dst[i] = src[i][k];
        return;
    }
    for (int64_t k = 0; k < K; ++k, dst += MR)
#pragma GCC unroll 16
        for (int i = 0; i < MR; ++i)
            dst[i] = i < rows ? alpha * src[i][k] : 0.0f;
}

void packAF32(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, int64_t mr, float *dst)
{
    if (mr == 14) {
        packAPanel<14>(A, lda, rows, K, alpha, dst);
        return;
    }
    if (mr == 6) {
        packAPanel<6>(A, lda, rows, K, alpha, dst);
        return;
    }
    for (int64_t i = 0; i < mr; ++i) {
        if (i >= rows) {
            for (int64_t k = 0; k < K; ++k)
                dst[k * mr + i] = 0.0f;
            continue;
        }
        const float *src = A + i * lda;
        for (int64_t k = 0; k < K; ++k)
            dst[k * mr + i] = alpha * src[k];
    }
}

// One panel of `cols` (≤ nr) columns of op(B) over all K: dst[k][nr], zero beyond the columns.
void packBF32(const float *B, int64_t ldb, bool transB, int64_t cols, int64_t K, int64_t nr, float *dst)
{
    if (transB) {
        // k outermost: the stores run in order and the source rows stay in L1.
        for (int64_t k = 0; k < K; ++k) {
            float *d = dst + k * nr;
            for (int64_t j = 0; j < cols; ++j)
                d[j] = B[j * ldb + k];
            for (int64_t j = cols; j < nr; ++j)
                d[j] = 0.0f;
        }
    } else {
        for (int64_t k = 0; k < K; ++k) {
            float *d = dst + k * nr;
            std::memcpy(d, B + k * ldb, static_cast<size_t>(cols) * sizeof(float));
            for (int64_t j = cols; j < nr; ++j)
                d[j] = 0.0f;
        }
    }
}

Layout f32Layout(const kernels::Set &set)
{
    return {&set, set.mr, set.nr, f32Steps, set.packA ? set.packA : packAF32, packBF32, set.microKernel,
            set.microKernelSilu};
}

Layout bf16Layout()
{
    const bf16::Kernel &k = bf16::kernel();
    return {&kernels::avx512(), k.mr, k.nr, bf16::steps, k.packA, k.packB, k.microKernel};
}

// Rows [cols, in] of 16-bit floats as one panel dst[k][nr] (+0 beyond the columns): blocks of
// 8 rows × 8 values transposed in registers, so that the load of a model reads each row once as
// a stream and writes the panel in order.
void packHalfPanel(const uint16_t *rows, int64_t in, int64_t cols, int64_t nr, uint16_t *dst)
{
    const int64_t full = in / 8 * 8;
    int64_t j0 = 0;
    for (; j0 + 8 <= cols; j0 += 8) {
        const uint16_t *r = rows + j0 * in;
        for (int64_t k = 0; k < full; k += 8) {
            __m128i a[8];
            for (int i = 0; i < 8; ++i)
                a[i] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(r + i * in + k));
            const __m128i t0 = _mm_unpacklo_epi16(a[0], a[1]), t1 = _mm_unpackhi_epi16(a[0], a[1]);
            const __m128i t2 = _mm_unpacklo_epi16(a[2], a[3]), t3 = _mm_unpackhi_epi16(a[2], a[3]);
            const __m128i t4 = _mm_unpacklo_epi16(a[4], a[5]), t5 = _mm_unpackhi_epi16(a[4], a[5]);
            const __m128i t6 = _mm_unpacklo_epi16(a[6], a[7]), t7 = _mm_unpackhi_epi16(a[6], a[7]);
            const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
            const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
            const __m128i u4 = _mm_unpacklo_epi32(t4, t6), u5 = _mm_unpackhi_epi32(t4, t6);
            const __m128i u6 = _mm_unpacklo_epi32(t5, t7), u7 = _mm_unpackhi_epi32(t5, t7);
            const __m128i column[8] = {_mm_unpacklo_epi64(u0, u4), _mm_unpackhi_epi64(u0, u4),
                                       _mm_unpacklo_epi64(u1, u5), _mm_unpackhi_epi64(u1, u5),
                                       _mm_unpacklo_epi64(u2, u6), _mm_unpackhi_epi64(u2, u6),
                                       _mm_unpacklo_epi64(u3, u7), _mm_unpackhi_epi64(u3, u7)};
            for (int c = 0; c < 8; ++c)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + (k + c) * nr + j0), column[c]);
        }
        for (int64_t k = full; k < in; ++k)
            for (int64_t j = 0; j < 8; ++j)
                dst[k * nr + j0 + j] = r[j * in + k];
    }
    // The last rows short of a block, and the zero columns.
    for (int64_t k = 0; k < in; ++k)
        for (int64_t j = j0; j < nr; ++j)
            dst[k * nr + j] = j < cols ? rows[j * in + k] : uint16_t{0};
}

// Paths whose linear layers run on the driver below, epilogues included (AMX has its own).
bool ownDriver(KernelPath path)
{
    return path == KernelPath::Avx2 || path == KernelPath::Avx512 || path == KernelPath::Avx512Bf16;
}

bool ownF32(KernelPath path)
{
    return ownDriver(path) || path == KernelPath::Amx;
}

// How the driver's paths lay out a weight at load.
Layout weightLayout(KernelPath path)
{
    return path == KernelPath::Avx512Bf16 ? bf16Layout() : f32Layout(kernels::current());
}

// Whether `packed` is the layout of an out × in weight for `path`.
bool laidOutFor(const PackedWeight *packed, int64_t out, int64_t in, KernelPath path)
{
    return packed && packed->out == out && packed->in == in && packed->path == path;
}

// The B operand of a product laid out in panels: F32 values, or 16-bit floats widened by the
// tiles that read them (exactly: every half is a float).
struct Panels {
    Panels(const float *values) // NOLINT: F32 panels are the common case
        : f32(values)
    {
    }
    Panels(const PackedWeight &packed)
        : f32(packed.halfPanels.empty() ? packed.panels.data() : nullptr)
        , f16(packed.halfPanels.empty() ? nullptr : packed.halfPanels.data())
    {
    }
    const float *f32 = nullptr;
    const uint16_t *f16 = nullptr;
};

// Whether each A panel of a product is laid out yet: 0 not yet, 1 being laid out, 2 done.
struct PanelStates {
    std::unique_ptr<std::atomic<uint32_t>[]> states;
    int64_t capacity = 0;
    std::atomic<uint32_t> *reset(int64_t n)
    {
        if (n > capacity) {
            states = std::make_unique<std::atomic<uint32_t>[]>(static_cast<size_t>(n));
            capacity = n;
        }
        for (int64_t i = 0; i < n; ++i)
            states[i].store(0, std::memory_order_relaxed);
        return states.get();
    }
};

struct Scratch {
    ScratchBuffer a, b, bias, result, hidden, rows, widened, words, wideWeight, normalised;
    ScratchBuffer together[3]; // inputs of linear layers run together
    PanelStates aStates, togetherStates[3];
    // Of a feed-forward block's first product: tiles done of each row part (then of the tail),
    // and whether each tile of its tail is taken.
    PanelStates rowPartsDone, tailTaken;
};

Scratch &scratch()
{
    static thread_local Scratch s;
    return s;
}

// A laid out as panels [M / MR][steps][MR] (into the caller's scratch; the workers only read it).
float *packAllA(ComputePool *pool, const Layout &L, int64_t M, int64_t K, float alpha, const float *A, int64_t lda)
{
    const int64_t panels = (M + L.mr - 1) / L.mr, steps = L.steps(K);
    float *Ap = scratch().a.reserve(static_cast<size_t>(panels * steps * L.mr));
    auto pack = [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p)
            L.packA(A + p * L.mr * lda, lda, std::min(L.mr, M - p * L.mr), K, alpha, L.mr, Ap + p * steps * L.mr);
    };
    if (pool)
        pool->parallelRanges(panels, pack, 4);
    else
        pack(0, panels);
    return Ap;
}

// A laid out by the product's own items, each panel by the first item that needs it, so that
// the layout is not a job of its own that every thread must finish before any tile starts (one
// wait for the slowest thread less per product). Items of the same rows share the panels out:
// each lays out those nobody has taken, then waits for the rest (being laid out, never blocked).
// Where `norm` is given, each panel's rows are normalised on their way (through a few rows of
// the thread's own that stay in L1), so the normalised rows are never written out in full.
struct LazyA {
    const Layout *L = nullptr;
    const float *A = nullptr;
    int64_t lda = 0, M = 0, K = 0;
    float alpha = 1.0f;
    float *Ap = nullptr;
    std::atomic<uint32_t> *states = nullptr;
    const ops::RowNorm *norm = nullptr;

    void pack(int64_t p) const
    {
        const int64_t rows = std::min(L->mr, M - p * L->mr);
        const float *src = A + p * L->mr * lda;
        int64_t ld = lda;
        if (norm) {
            static thread_local ScratchBuffer panelRows;
            float *n = panelRows.reserve(static_cast<size_t>(rows * K));
            const kernels::Set &set = kernels::current();
            for (int64_t r = 0; r < rows; ++r)
                set.layerNormRow(src + r * lda, n + r * K, K, norm->weight, norm->bias, norm->eps);
            src = n;
            ld = K;
        }
        L->packA(src, ld, rows, K, alpha, L->mr, Ap + p * L->steps(K) * L->mr);
    }

    void ensure(int64_t a0, int64_t a1) const
    {
        for (int64_t p = a0; p < a1; ++p) {
            uint32_t expected = 0;
            if (states[p].load(std::memory_order_relaxed) == 0 &&
                states[p].compare_exchange_strong(expected, 1, std::memory_order_acquire)) {
                pack(p);
                states[p].store(2, std::memory_order_release);
            }
        }
        for (int64_t p = a0; p < a1; ++p)
            for (int spin = 0; states[p].load(std::memory_order_acquire) != 2; ++spin) {
                if (spin < 200)
                    _mm_pause();
                else
                    sched_yield();
            }
    }
};

// A of a product on the pool, laid out as its items need it (into the caller's scratch).
LazyA lazyA(const Layout &L, int64_t M, int64_t K, float alpha, const float *A, int64_t lda,
            const ops::RowNorm *norm = nullptr)
{
    const int64_t panels = (M + L.mr - 1) / L.mr, steps = L.steps(K);
    LazyA lazy;
    lazy.L = &L;
    lazy.A = A;
    lazy.lda = lda;
    lazy.M = M;
    lazy.K = K;
    lazy.alpha = alpha;
    lazy.norm = norm;
    lazy.Ap = scratch().a.reserve(static_cast<size_t>(panels * steps * L.mr));
    lazy.states = scratch().aStates.reset(panels);
    return lazy;
}

float *packAllB(ComputePool *pool, const Layout &L, int64_t N, int64_t K, const float *B, int64_t ldb, bool transB,
                float *Bp)
{
    const int64_t panels = (N + L.nr - 1) / L.nr, steps = L.steps(K);
    auto pack = [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p)
            L.packB(transB ? B + p * L.nr * ldb : B + p * L.nr, ldb, transB, std::min(L.nr, N - p * L.nr), K, L.nr,
                    Bp + p * steps * L.nr);
    };
    if (pool)
        pool->parallelRanges(panels, pack, 2);
    else
        pack(0, panels);
    return Bp;
}

// What the tiles of a product become: rows of C (after SiLU where asked), or the A panels of the
// product that reads this one's result, written tile by tile (scaled by panelScale), so that the
// intermediate never exists in rows. Panels need the whole K in one block.
struct Tiles {
    float *C = nullptr;
    int64_t ldc = 0;
    bool silu = false;
    float *panels = nullptr; // [M / MR][steps(N)][MR]
    float panelScale = 1.0f;
};

// Row panels [a0, a1) × column panels [b0, b1) of the product from packed A and B: K blocks,
// in each the rows in blocks that stay in L2, and for each row block every B panel over its A
// panels. Each finished register tile goes through its epilogue in registers (bias, beta,
// SiLU) or, for the next product's A panels, while it is still in L1.
void block(const Layout &L, int64_t a0, int64_t a1, int64_t b0, int64_t b1, int64_t M, int64_t N, int64_t steps,
           const float *Ap, Panels Bp, float beta, const float *bias, const Tiles &out)
{
    alignas(64) float tile[16 * 32];
    const int64_t panelSteps = out.panels ? L.steps(N) : 0;
    const bool f32Kernel = L.steps == f32Steps;
    // Panels of the next product need the whole K in one block; the split products' blocks stay
    // whole multiples of their three words a pair.
    const int64_t kcBlock = out.panels ? steps : f32Kernel ? blockSteps(L.nr, steps) : kMaxKc;
    for (int64_t k0 = 0; k0 < steps; k0 += kcBlock) {
        const int64_t kc = std::min(kcBlock, steps - k0);
        const bool last = k0 + kc == steps;
        const bool fusedSilu = out.silu && last && L.microSilu;
        // The split products make each B panel's words per block, so their rows go in one block.
        const int64_t rowBlock = f32Kernel ? rowBlockPanels(L.mr, kc) : a1 - a0;
        for (int64_t ra = a0; ra < a1; ra += rowBlock) {
            const int64_t ra1 = std::min(a1, ra + rowBlock);
            for (int64_t b = b0; b < b1; ++b) {
                const int64_t n0 = b * L.nr, nn = std::min(L.nr, N - n0);
                const float *Bk = nullptr;
                // The F32 kernels widen 16-bit B as they load it; the split products' words are
                // made for the block.
                const uint16_t *Bh = Bp.f16 && f32Kernel ? Bp.f16 + b * steps * L.nr + k0 * L.nr : nullptr;
                if (!Bh && Bp.f16) {
                    // The split products' words of the block's values, made from the widened halves
                    // as the layout at load would have made them (the halves hold K rounded up to
                    // pairs).
                    const int64_t rows = 2 * kc / 3, first = 2 * k0 / 3, height = 2 * steps / 3;
                    float *wide = scratch().widened.reserve(static_cast<size_t>(rows * L.nr));
                    halfToFloat(Bp.f16 + (b * height + first) * L.nr, wide, static_cast<size_t>(rows * L.nr));
                    float *words = scratch().words.reserve(static_cast<size_t>(kc * L.nr));
                    L.packB(wide, L.nr, false, L.nr, rows, L.nr, words);
                    Bk = words;
                } else if (!Bh) {
                    Bk = Bp.f32 + b * steps * L.nr + k0 * L.nr;
                }
                for (int64_t a = ra; a < ra1; ++a) {
                    const int64_t m0 = a * L.mr, mr = std::min(L.mr, M - m0);
                    const int64_t ldc = out.panels ? L.nr : out.ldc;
                    float *Ct = out.panels ? tile : out.C + m0 * ldc + n0;
                    const float *Aa = Ap + a * steps * L.mr + k0 * L.mr;
                    const float *bn = bias ? bias + n0 : nullptr;
                    if (Bh)
                        (fusedSilu ? L.set->microKernelHalfSilu : L.set->microKernelHalf)(kc, Aa, Bh, Ct, ldc, mr, nn,
                                                                                          beta, k0 == 0, bn);
                    else
                        (fusedSilu ? L.microSilu : L.micro)(kc, Aa, Bk, Ct, ldc, mr, nn, beta, k0 == 0, bn);
                    if (out.silu && last && !fusedSilu)
                        for (int64_t i = 0; i < mr; ++i)
                            L.set->silu(Ct + i * ldc, nn);
                    if (out.panels)
                        L.packA(tile, L.nr, mr, nn, out.panelScale, L.mr,
                                out.panels + (a * panelSteps + L.steps(n0)) * L.mr);
                }
            }
        }
    }
}

// Tiles of at most kTileRows rows and whole B panels, split evenly over the pool's threads. On
// the F32 kernels each thread owns a share of the rows where they split evenly: a tile whose
// rows another thread laid out fetches them from that thread's cache (on 8 cores of a virtual
// machine whose cores passed a cache line in 200-400 ns, the products of 768 columns ran at a
// median of 75-77 % of the FMA peak with the split below and 83-85 % owned). Else their rows
// come in whole row blocks of block() and their columns as wide as the threads allow: a tile of
// all the rows and a few B panels (the even split alone) passes every A row block, fetched anew
// from L3, over only those panels, about twice the traffic past L2 per FMA of one thread. The
// split products make each B panel's words per tile, so their tiles keep many rows.
ops::Split tileSplit(ComputePool *pool, const Layout &L, int64_t M, int64_t N, int64_t steps, bool wholeK)
{
    const int64_t aPanels = (M + L.mr - 1) / L.mr, bPanels = (N + L.nr - 1) / L.nr;
    const int64_t perTile = std::max<int64_t>(1, kTileRows / L.mr);
    const int64_t minRowParts = (aPanels + perTile - 1) / perTile;
    if (L.steps != f32Steps)
        return ops::evenSplit(aPanels, bPanels, pool->threadCount(), minRowParts,
                              std::max(minRowParts, aPanels / 8));
    const ops::Split owned = ops::ownedSplit(aPanels, bPanels, pool->threadCount(), perTile,
                                             std::max(kOwnedColParts, bPanels / kOwnedPartPanels));
    if (owned.owned)
        return owned;
    const int64_t kc = wholeK ? steps : blockSteps(L.nr, steps);
    return ops::productSplit(aPanels, bPanels, pool->threadCount(), L.mr, L.nr, rowBlockPanels(L.mr, kc),
                             minRowParts);
}

// The A panels of group g of `split`'s rows: its row part g, or after those the tail.
struct PanelRange {
    int64_t begin, end;
};
PanelRange groupPanels(const ops::Split &split, int64_t aPanels, int64_t g)
{
    const int64_t parted = aPanels - split.tailRows;
    if (g < split.rowParts)
        return {parted * g / split.rowParts, parted * (g + 1) / split.rowParts};
    return {parted, aPanels};
}

// The A and B panels of item `item` of `split`, and the group of rows it is in.
struct ItemPanels {
    PanelRange a, b;
    int64_t group;
};
ItemPanels itemPanels(const ops::Split &split, int64_t aPanels, int64_t bPanels, int64_t item)
{
    const int64_t head = split.rowParts * split.colParts;
    const bool tail = item >= head;
    const int64_t parts = tail ? split.tailParts : split.colParts;
    const int64_t group = tail ? split.rowParts : item / parts;
    const int64_t nt = tail ? item - head : item % parts;
    return {groupPanels(split, aPanels, group), {bPanels * nt / parts, bPanels * (nt + 1) / parts}, group};
}

// Item `item` of `split` of the product of packed A and B.
void splitBlock(const Layout &L, const ops::Split &split, int64_t item, int64_t M, int64_t N, int64_t steps,
                const float *Ap, Panels Bp, float beta, const float *bias, const Tiles &out,
                const LazyA *lazy = nullptr)
{
    const ItemPanels p = itemPanels(split, (M + L.mr - 1) / L.mr, (N + L.nr - 1) / L.nr, item);
    if (p.a.begin < p.a.end && p.b.begin < p.b.end) {
        if (lazy)
            lazy->ensure(p.a.begin, p.a.end);
        block(L, p.a.begin, p.a.end, p.b.begin, p.b.end, M, N, steps, Ap, Bp, beta, bias, out);
    }
}

// The product of packed A and B on the pool when given, its tiles taken dynamically.
void product(ComputePool *pool, const Layout &L, int64_t M, int64_t N, int64_t steps, const float *Ap,
             Panels Bp, float beta, const float *bias, const Tiles &out, const LazyA *lazy = nullptr)
{
    const int64_t aPanels = (M + L.mr - 1) / L.mr, bPanels = (N + L.nr - 1) / L.nr;
    const int64_t perTile = std::max<int64_t>(1, kTileRows / L.mr);
    if (!pool) {
        for (int64_t a = 0; a < aPanels; a += perTile)
            block(L, a, std::min(aPanels, a + perTile), 0, bPanels, M, N, steps, Ap, Bp, beta, bias, out);
        return;
    }
    const ops::Split split = tileSplit(pool, L, M, N, steps, out.panels != nullptr);
    if (split.owned) {
        const int threads = pool->threadCount();
        pool->parallelForOwned(split.items(), [&](int64_t t, int) {
            splitBlock(L, split, ops::ownedItem(&split, 1, threads, t).item, M, N, steps, Ap, Bp, beta, bias, out,
                       lazy);
        });
        return;
    }
    pool->parallelFor(split.items(),
                      [&](int64_t t, int) { splitBlock(L, split, t, M, N, steps, Ap, Bp, beta, bias, out, lazy); });
}

// C = alpha·A·B + beta·C (+ bias per column), then SiLU where asked, with B already laid out;
// on the pool when given.
void run(ComputePool *pool, const Layout &L, int64_t M, int64_t N, int64_t K, float alpha, const float *A,
         int64_t lda, Panels Bp, float beta, const float *bias, float *C, int64_t ldc, bool silu = false,
         const ops::RowNorm *norm = nullptr)
{
    if (pool) {
        const LazyA lazy = lazyA(L, M, K, alpha, A, lda, norm);
        product(pool, L, M, N, L.steps(K), lazy.Ap, Bp, beta, bias, Tiles{C, ldc, silu}, &lazy);
        return;
    }
    if (norm)
        throw std::logic_error("a product on one thread takes its rows normalised");
    const float *Ap = packAllA(pool, L, M, K, alpha, A, lda);
    product(pool, L, M, N, L.steps(K), Ap, Bp, beta, bias, Tiles{C, ldc, silu});
}

// x's rows normalised into the caller's scratch, for the paths that lay them out otherwise.
const float *normalisedRows(const float *x, int64_t rows, int64_t n, int64_t ldx, const ops::RowNorm &norm)
{
    float *dst = scratch().normalised.reserve(static_cast<size_t>(rows * n));
    const kernels::Set &set = kernels::current();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r)
            set.layerNormRow(x + r * ldx, dst + r * n, n, norm.weight, norm.bias, norm.eps);
    }, 16);
    return dst;
}

// Products this small run on the calling thread.
bool small(int64_t M, int64_t N, int64_t K)
{
    return 2.0 * static_cast<double>(M) * static_cast<double>(N) * static_cast<double>(K) < 4.0e6;
}

void ownGemm(bool parallel, const Layout &L, int64_t M, int64_t N, int64_t K, float alpha, const float *A,
             int64_t lda, const float *B, int64_t ldb, bool transB, float beta, const float *bias, float *C,
             int64_t ldc, bool silu = false)
{
    ComputePool *pool = parallel && ComputePool::shared().threadCount() > 1 ? &ComputePool::shared() : nullptr;
    const int64_t panels = (N + L.nr - 1) / L.nr;
    float *Bp = scratch().b.reserve(static_cast<size_t>(panels * L.steps(K) * L.nr));
    packAllB(pool, L, N, K, B, ldb, transB, Bp);
    run(pool, L, M, N, K, alpha, A, lda, Bp, beta, bias, C, ldc, silu);
}

void zeroK(int64_t M, int64_t N, float beta, float *C, int64_t ldc)
{
    for (int64_t i = 0; i < M; ++i)
        for (int64_t j = 0; j < N; ++j)
            C[i * ldc + j] = beta == 0.0f ? 0.0f : beta * C[i * ldc + j];
}

void blasGemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda, const float *B, int64_t ldb,
              bool transB, float beta, float *C, int64_t ldc)
{
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans, static_cast<blasint>(M),
                static_cast<blasint>(N), static_cast<blasint>(K), alpha, A, static_cast<blasint>(lda), B,
                static_cast<blasint>(ldb), beta, C, static_cast<blasint>(ldc));
}

} // namespace

namespace ops {

Split evenSplit(int64_t rows, int64_t cols, int threads, int64_t minRowParts, int64_t maxRowParts)
{
    const int64_t t = std::max(1, threads), want = 4 * t;
    rows = std::max<int64_t>(1, rows);
    cols = std::max<int64_t>(1, cols);
    minRowParts = std::clamp<int64_t>(minRowParts, 1, rows);
    maxRowParts = std::clamp<int64_t>(maxRowParts, minRowParts, rows);
    // Cost of a split: the longest a thread works, in units (whole rounds of the largest item);
    // then how far the item count is from `want`. Fewer than two items a thread leave a thread
    // that is held up nobody to take over from.
    Split best;
    int64_t bestSpan = -1, bestDistance = 0;
    bool bestFew = true;
    for (int64_t m = minRowParts; m <= maxRowParts; ++m) {
        if (m > 16 * t && bestSpan >= 0)
            break;
        const int64_t itemRows = (rows + m - 1) / m;
        for (int64_t n = 1; n <= cols; ++n) {
            const int64_t items = m * n;
            if (items > 16 * t && bestSpan >= 0)
                break;
            const int64_t span = (items + t - 1) / t * itemRows * ((cols + n - 1) / n);
            const int64_t distance = items > want ? items - want : want - items;
            const bool few = items < 2 * t;
            if (bestSpan < 0 || (bestFew && !few) ||
                (few == bestFew && (span < bestSpan || (span == bestSpan && distance < bestDistance)))) {
                best = {m, n};
                bestSpan = span;
                bestDistance = distance;
                bestFew = few;
            }
        }
    }
    return best;
}

Split productSplit(int64_t rows, int64_t cols, int threads, int64_t mr, int64_t nr, int64_t rowBlock,
                   int64_t minRowParts)
{
    const int64_t t = std::max(1, threads), want = 4 * t;
    rows = std::max<int64_t>(1, rows);
    cols = std::max<int64_t>(1, cols);
    rowBlock = std::max<int64_t>(1, rowBlock);
    minRowParts = std::clamp<int64_t>(minRowParts, 1, rows);
    // Per K step, in FMA lanes: the item's products, and the floats it fetches past L2 (its A
    // panels once, its B panels once per row block), each costing about a cycle of one core's
    // FMAs (16 lanes). A thread's cost is its rounds of the largest item, and half an item more:
    // what a thread the system holds up leaves of its last item, that nobody can take over.
    constexpr double kLanesPerFloat = 16.0;
    Split best;
    double bestCost = -1;
    int64_t bestDistance = 0;
    bool bestFew = true;
    for (int64_t m = minRowParts; m <= rows; ++m) {
        if (m > 16 * t && bestCost >= 0)
            break;
        const int64_t itemRows = (rows + m - 1) / m;
        for (int64_t n = 1; n <= cols; ++n) {
            const int64_t items = m * n;
            if (items > 16 * t && bestCost >= 0)
                break;
            const int64_t itemCols = (cols + n - 1) / n;
            const double work = static_cast<double>(itemRows * mr * itemCols * nr);
            const double fetched =
                static_cast<double>(itemRows * mr + itemCols * nr * ((itemRows + rowBlock - 1) / rowBlock));
            const double cost =
                (static_cast<double>((items + t - 1) / t) + 0.5) * (work + kLanesPerFloat * fetched);
            const int64_t distance = items > want ? items - want : want - items;
            // Fewer than three items a thread leave little to take over from a thread held up.
            const bool few = items < std::min<int64_t>(3 * t, rows * cols);
            if (bestCost < 0 || (bestFew && !few) ||
                (few == bestFew && (cost < bestCost || (cost == bestCost && distance < bestDistance)))) {
                best = {m, n};
                bestCost = cost;
                bestDistance = distance;
                bestFew = few;
            }
        }
    }
    return best;
}

Split ownedSplit(int64_t rows, int64_t cols, int threads, int64_t maxPartRows, int64_t colParts)
{
    const int64_t t = std::max(1, threads);
    // A thread's share is ⌊rows / t⌋ whole rows, and the rows left over are cut across the columns
    // (below); where the columns are too few for that, ⌈rows / t⌉ whole rows, while that makes a
    // share at most a sixteenth longer than an even one. (The 250 frames of a 20 s window are 18
    // panels: on 4 threads, two left over, the dynamic tiles ran at 75 % of the FMA peak.)
    const bool tail = rows % t > 0 && t <= cols;
    if (rows < t || (!tail && (rows + t - 1) / t * t * 16 > rows * 17))
        return {};
    const int64_t share = tail ? rows / t : (rows + t - 1) / t;
    const int64_t partsPerThread = (share + maxPartRows - 1) / std::max<int64_t>(1, maxPartRows);
    Split split{t * partsPerThread, std::clamp<int64_t>(colParts, 1, std::max<int64_t>(1, cols)), true};
    // With the rows left over in some shares, a product takes as long as those; cut across the
    // columns, every thread takes as much of them. All of them in each item, so that each B
    // panel an item loads serves them all.
    if (tail) {
        split.tailRows = rows % t;
        split.tailParts = t;
    }
    return split;
}

Split withoutTail(Split split)
{
    split.tailRows = 0;
    split.tailParts = 0;
    return split;
}

OwnedItem ownedItem(const Split *splits, int count, int threads, int64_t t)
{
    const int64_t partsPerShare = splits[0].rowParts / threads;
    int64_t perPart = 0, tailPerShare = 0;
    for (int i = 0; i < count; ++i) {
        perPart += splits[i].colParts;
        tailPerShare += splits[i].tailParts / threads;
    }
    const int64_t head = partsPerShare * perPart, share = t / (head + tailPerShare);
    int64_t j = t % (head + tailPerShare);
    int i = 0;
    if (j < head) {
        const int64_t part = share * partsPerShare + j / perPart;
        for (j %= perPart; j >= splits[i].colParts; ++i)
            j -= splits[i].colParts;
        return {i, part * splits[i].colParts + j};
    }
    j -= head;
    for (;; ++i) {
        const int64_t perShare = splits[i].tailParts / threads;
        if (j < perShare)
            return {i, splits[i].rowParts * splits[i].colParts + share * perShare + j};
        j -= perShare;
    }
}

void ensureSingleThreadedBlas()
{
    static const bool once = (ComputePool::shared(), true);
    (void)once;
}

void gemmSingle(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    ensureSingleThreadedBlas();
    if (M <= 0 || N <= 0)
        return;
    if (K <= 0) {
        zeroK(M, N, beta, C, ldc);
        return;
    }
    const KernelPath path = kernelPath();
    if (ownF32(path)) {
        ownGemm(false, f32Layout(kernels::current()), M, N, K, alpha, A, lda, B, ldb, transB, beta, nullptr, C, ldc);
        return;
    }
    blasGemm(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
}

void gemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
          const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    ComputePool &pool = ComputePool::shared();
    const int threads = pool.threadCount();
    if (threads == 1 || small(M, N, K) || M <= 0 || N <= 0 || K <= 0) {
        gemmSingle(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    const KernelPath path = kernelPath();
    if (ownF32(path)) {
        ownGemm(true, f32Layout(kernels::current()), M, N, K, alpha, A, lda, B, ldb, transB, beta, nullptr, C, ldc);
        return;
    }
    // OpenBLAS on tiles of whole 16-column groups over the larger side, so every thread packs
    // only its share of the weights; twice as many tiles as threads, taken dynamically.
    if (N >= M) {
        const int64_t blocks = (N + 15) / 16;
        const int64_t tiles = std::min<int64_t>(blocks, 2 * threads);
        pool.parallelFor(tiles, [&](int64_t tile, int) {
            int64_t n0 = blocks * tile / tiles * 16, n1 = std::min(N, blocks * (tile + 1) / tiles * 16);
            if (n0 >= n1)
                return;
            const float *Bp = transB ? B + n0 * ldb : B + n0;
            blasGemm(M, n1 - n0, K, alpha, A, lda, Bp, ldb, transB, beta, C + n0, ldc);
        });
    } else {
        pool.parallelRanges(M, [&](int64_t m0, int64_t m1) {
            blasGemm(m1 - m0, N, K, alpha, A + m0 * lda, lda, B, ldb, transB, beta, C + m0 * ldc, ldc);
        }, 8);
    }
}

namespace {
// scale·bias in the caller's scratch (the bias itself where the scale is 1).
const float *scaledBias(const float *bias, int64_t n, float scale)
{
    if (!bias || scale == 1.0f)
        return bias;
    float *scaled = scratch().bias.reserve(static_cast<size_t>(n));
    for (int64_t j = 0; j < n; ++j)
        scaled[j] = scale * bias[j];
    return scaled;
}

// The split products serve linear layers of a tile's rows or more (a weight laid out ahead takes
// them anyway); fewer rows waste less on the F32 kernels.
bool splitTakes(int64_t rows)
{
    return rows >= 16;
}
} // namespace

std::shared_ptr<const PackedWeight> packWeight(const Tensor &weight)
{
    const KernelPath path = kernelPath();
    if (path == KernelPath::Blas || weight.rank() != 2 || !weight.data())
        return nullptr;
    auto p = std::make_shared<PackedWeight>();
    p->out = weight.dim(0);
    p->in = weight.dim(1);
    p->path = path;
    if (path == KernelPath::Amx) {
        amx::packWeights(weight.data(), p->in, p->out, p->in, p->tiles);
        return p;
    }
    const Layout L = weightLayout(path);
    const int64_t panels = (p->out + L.nr - 1) / L.nr;
    p->panels = Tensor::uninitializedWeight({panels * L.steps(p->in) * L.nr});
    packAllB(&ComputePool::shared(), L, p->out, p->in, weight.data(), p->in, true, p->panels.data());
    return p;
}

std::shared_ptr<const PackedWeight> packHalfWeight(const uint16_t *half, int64_t out, int64_t in)
{
    const KernelPath path = kernelPath();
    const size_t count = static_cast<size_t>(out * in);
    if (path == KernelPath::Amx || (path != KernelPath::Blas && path != KernelPath::Avx512Bf16 && !cpu::features().f16c)) {
        // The tiles hold the high and low bf16 words of F32 values; without F16C the F32 kernels
        // cannot widen as they load.
        Tensor wide = Tensor::uninitialized({out, in});
        halfToFloat(half, wide.data(), count);
        return packWeight(wide);
    }
    auto p = std::make_shared<PackedWeight>();
    p->out = out;
    p->in = in;
    p->path = path;
    if (path == KernelPath::Blas) {
        p->halfRows.allocate(count);
        std::memcpy(p->halfRows.data(), half, count * sizeof(uint16_t));
        return p;
    }
    // The split products take K in pairs: their halves end on a zero row where K is odd, and each
    // block's words are made from them as it runs.
    const Layout L = weightLayout(path);
    const int64_t nr = L.nr, panels = (out + nr - 1) / nr, height = L.steps == f32Steps ? in : 2 * L.steps(in) / 3;
    p->halfPanels.allocate(static_cast<size_t>(panels * height * nr));
    uint16_t *dst = p->halfPanels.data();
    ComputePool::shared().parallelRanges(panels, [&](int64_t p0, int64_t p1) {
        for (int64_t q = p0; q < p1; ++q) {
            const int64_t cols = std::min(nr, out - q * nr);
            uint16_t *panel = dst + q * height * nr;
            std::memset(panel + in * nr, 0, static_cast<size_t>((height - in) * nr) * sizeof(uint16_t));
            packHalfPanel(half + q * nr * in, in, cols, nr, panel);
        }
    }, 2);
    return p;
}

void linear(const float *x, int64_t rows, const Tensor &weight, const Tensor *bias, float *y,
            const PackedWeight *packed, LinearOutput output, int64_t ldx, const RowNorm *norm)
{
    const int64_t out = weight.dim(0), in = weight.dim(1);
    if (rows <= 0 || out <= 0)
        return;
    if (ldx == 0)
        ldx = in;
    const KernelPath path = kernelPath();
    const bool ownKernels = ownDriver(path);
    if (norm && !(ownKernels && path != KernelPath::Amx && in > 0 && laidOutFor(packed, out, in, path) &&
                  !small(rows, out, in) && ComputePool::shared().threadCount() > 1)) {
        // Only the pool's own layout of A normalises rows on its way.
        linear(normalisedRows(x, rows, in, ldx, *norm), rows, weight, bias, y, packed, output, in);
        return;
    }
    if (ldx < in && !ownKernels) {
        // OpenBLAS (and the AMX driver) want rows that do not overlap: copied out.
        float *apart = scratch().rows.reserve(static_cast<size_t>(rows * in));
        ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
            for (int64_t r = r0; r < r1; ++r)
                std::memcpy(apart + r * in, x + r * ldx, static_cast<size_t>(in) * sizeof(float));
        }, 16);
        linear(apart, rows, weight, bias, y, packed, output, in);
        return;
    }
    if (output.kind != LinearOutput::Store && (!ownKernels || in == 0)) {
        // Paths without the epilogue in their driver: the plain layer, then the epilogue as a pass.
        if (output.kind == LinearOutput::Silu) {
            linear(x, rows, weight, bias, y, packed, {}, ldx);
            silu(y, rows * out);
            return;
        }
        float *t = scratch().result.reserve(static_cast<size_t>(rows * out));
        linear(x, rows, weight, bias, t, packed, {}, ldx);
        addScaled(y, t, rows * out, output.scale);
        return;
    }
    const bool fits = laidOutFor(packed, out, in, path);
    if (!fits && !weight.data())
        throw std::invalid_argument("linear: weight " + Tensor::shapeText(weight.shape()) +
                                    " has neither values nor a layout of its shape for kernel path " +
                                    kernelPathName(path));
    const float *b = bias ? bias->data() : nullptr;
    if (in == 0) {
        for (int64_t r = 0; r < rows; ++r)
            for (int64_t j = 0; j < out; ++j)
                y[r * out + j] = b ? b[j] : 0.0f;
        return;
    }
    if (path == KernelPath::Amx && (fits || splitTakes(rows))) {
        if (b)
            for (int64_t r = 0; r < rows; ++r)
                std::memcpy(y + r * out, b, static_cast<size_t>(out) * sizeof(float));
        amx::linear(rows, out, in, x, ldx, weight.data(), in, fits ? &packed->tiles : nullptr, b ? 1.0f : 0.0f, y,
                    out);
        return;
    }
    if (ownKernels) {
        const bool split = path == KernelPath::Avx512Bf16 && (fits || splitTakes(rows));
        const Layout L = split ? bf16Layout() : f32Layout(kernels::current());
        const bool parallel = !small(rows, out, in);
        // y += scale·(x·Wᵀ + b) as alpha = scale on x (laid out anyway), beta = 1 and a scaled bias.
        float alpha = 1.0f, beta = 0.0f;
        if (output.kind == LinearOutput::Add) {
            alpha = output.scale;
            beta = 1.0f;
            b = scaledBias(b, out, alpha);
        }
        const bool silu = output.kind == LinearOutput::Silu;
        if (fits) {
            ComputePool *pool = parallel && ComputePool::shared().threadCount() > 1 ? &ComputePool::shared() : nullptr;
            run(pool, L, rows, out, in, alpha, x, ldx, Panels(*packed), beta, b, y, out, silu, norm);
        } else {
            ownGemm(parallel, L, rows, out, in, alpha, x, ldx, weight.data(), in, true, beta, b, y, out, silu);
        }
        return;
    }
    const float *values = weight.data();
    if (fits && !packed->halfRows.empty()) {
        float *wide = scratch().wideWeight.reserve(static_cast<size_t>(out * in));
        halfToFloat(packed->halfRows.data(), wide, packed->halfRows.count);
        values = wide;
    }
    if (b)
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(y + r * out, b, static_cast<size_t>(out) * sizeof(float));
    gemm(rows, out, in, 1.0f, x, ldx, values, in, true, b ? 1.0f : 0.0f, y, out);
}

void feedForward(const float *x, int64_t rows, const Tensor &w1, const Tensor *b1, const PackedWeight *p1,
                 const Tensor &w2, const Tensor *b2, const PackedWeight *p2, float scale, float *y,
                 const RowNorm *norm)
{
    const int64_t in = w1.dim(1), hidden = w1.dim(0), out = w2.dim(0);
    if (w2.dim(1) != hidden)
        throw std::invalid_argument("feedForward: weights " + Tensor::shapeText(w1.shape()) + " and " +
                                    Tensor::shapeText(w2.shape()) + " do not chain");
    if (rows <= 0 || out <= 0)
        return;
    const KernelPath path = kernelPath();
    const Layout L = weightLayout(path);
    if (!ownDriver(path) || !laidOutFor(p1, hidden, in, path) || !laidOutFor(p2, out, hidden, path) || in == 0 ||
        hidden == 0 || L.steps(in) > kMaxKc || small(rows, hidden, in) || small(rows, out, hidden)) {
        float *h = scratch().hidden.reserve(static_cast<size_t>(rows * hidden));
        linear(x, rows, w1, b1, h, p1, {LinearOutput::Silu}, 0, norm);
        linear(h, rows, w2, b2, y, p2, {LinearOutput::Add, scale});
        return;
    }
    ComputePool *pool = ComputePool::shared().threadCount() > 1 ? &ComputePool::shared() : nullptr;
    const int64_t aPanels = (rows + L.mr - 1) / L.mr;
    float *panels = scratch().hidden.reserve(static_cast<size_t>(aPanels * L.steps(hidden) * L.mr));
    Tiles first;
    first.silu = true;
    first.panels = panels;
    first.panelScale = scale;
    const float *bias1 = b1 ? b1->data() : nullptr;
    const float *bias2 = scaledBias(b2 ? b2->data() : nullptr, out, scale);
    if (!pool) {
        const float *Ap = packAllA(pool, L, rows, in, 1.0f, norm ? normalisedRows(x, rows, in, in, *norm) : x, in);
        product(pool, L, rows, hidden, L.steps(in), Ap, Panels(*p1), 0.0f, bias1, first);
        product(pool, L, rows, out, L.steps(hidden), panels, Panels(*p2), 1.0f, bias2, Tiles{y, out});
        return;
    }
    // Both products in one job: the pool hands out items in order (a thread its own first, in
    // order), so every tile of the first is taken (and being worked on) before any of the second
    // of the same row part, and a tile of the second waits only for the first's tiles of its
    // rows, not for the whole first product. The first's tiles of the tail are in every thread's
    // share: a tile of the second's tail takes those nobody has taken yet itself.
    const LazyA lazy = lazyA(L, rows, in, 1.0f, x, in, norm);
    const int64_t upSteps = L.steps(in), downSteps = L.steps(hidden);
    const int64_t hiddenPanels = (hidden + L.nr - 1) / L.nr;
    ops::Split up = tileSplit(pool, L, rows, hidden, upSteps, true);
    ops::Split down = tileSplit(pool, L, rows, out, downSteps, false);
    const bool owned = up.owned && down.owned && up.rowParts == down.rowParts;
    if (!owned || up.tailRows != down.tailRows) {
        up = ops::withoutTail(up);
        down = ops::withoutTail(down);
    }
    const int64_t upItems = up.items(), upHead = up.rowParts * up.colParts;
    std::atomic<uint32_t> *upDone = scratch().rowPartsDone.reset(up.rowParts + 1);
    std::atomic<uint32_t> *upTaken = scratch().tailTaken.reset(up.tailParts);
    auto runUp = [&](int64_t item) {
        splitBlock(L, up, item, rows, hidden, upSteps, lazy.Ap, Panels(*p1), 0.0f, bias1, first, &lazy);
        upDone[itemPanels(up, aPanels, hiddenPanels, item).group].fetch_add(1, std::memory_order_release);
    };
    auto upTile = [&](int64_t item) {
        if (item < upHead || upTaken[item - upHead].exchange(1, std::memory_order_acq_rel) == 0)
            runUp(item);
    };
    auto downTile = [&](int64_t item) {
        const PanelRange rowsOf = itemPanels(down, aPanels, (out + L.nr - 1) / L.nr, item).a;
        for (int64_t g = 0; g < up.rowParts + (up.tailParts > 0); ++g) {
            const PanelRange upRows = groupPanels(up, aPanels, g);
            if (upRows.end <= rowsOf.begin || upRows.begin >= rowsOf.end)
                continue;
            const bool tail = g >= up.rowParts;
            const int64_t tiles = tail ? up.tailParts : up.colParts;
            for (int64_t u = 0; tail && u < tiles; ++u)
                if (upTaken[u].exchange(1, std::memory_order_acq_rel) == 0)
                    runUp(upHead + u);
            for (int spin = 0; upDone[g].load(std::memory_order_acquire) != static_cast<uint32_t>(tiles); ++spin) {
                if (spin < 200)
                    _mm_pause();
                else
                    sched_yield();
            }
        }
        splitBlock(L, down, item, rows, out, downSteps, panels, Panels(*p2), 1.0f, bias2, Tiles{y, out});
    };
    if (owned) {
        // A row part's tiles of both products one after the other: the thread that owns the rows
        // reads the panels it wrote.
        const ops::Split splits[2] = {up, down};
        const int threads = pool->threadCount();
        pool->parallelForOwned(upItems + down.items(), [&](int64_t t, int) {
            const ops::OwnedItem item = ops::ownedItem(splits, 2, threads, t);
            if (item.product == 0)
                upTile(item.item);
            else
                downTile(item.item);
        });
        return;
    }
    pool->parallelFor(upItems + down.items(), [&](int64_t t, int) {
        if (t < upItems)
            upTile(t);
        else
            downTile(t - upItems);
    });
}

void linearTogether(const LinearLayer *layers, int count, int64_t rows, const RowNorm *norm)
{
    const KernelPath path = kernelPath();
    ComputePool &shared = ComputePool::shared();
    bool together = ownDriver(path) && shared.threadCount() > 1 && count > 1 && count <= 3 && rows > 0;
    for (int i = 0; together && i < count; ++i) {
        const LinearLayer &l = layers[i];
        const int64_t out = l.weight->dim(0), in = l.weight->dim(1);
        together = laidOutFor(l.packed, out, in, path) && in > 0 && out > 0 && !small(rows, out, in);
    }
    if (!together) {
        // Each input normalised once, not by every layer that reads it.
        const float *input = nullptr, *normalised = nullptr;
        int64_t width = 0;
        for (int i = 0; i < count; ++i) {
            const LinearLayer &l = layers[i];
            const int64_t in = l.weight->dim(1);
            const float *x = l.x;
            if (norm && rows > 0) {
                if (x != input || in != width) {
                    input = x;
                    width = in;
                    normalised = normalisedRows(x, rows, in, in, *norm);
                }
                x = normalised;
            }
            linear(x, rows, *l.weight, l.bias, l.y, l.packed);
        }
        return;
    }
    // The tiles of every product in one job, each input laid out once, by the tiles that first
    // need its rows.
    const Layout L = weightLayout(path);
    const int64_t aPanels = (rows + L.mr - 1) / L.mr;
    const float *inputs[3];
    int64_t widths[3];
    LazyA packedInputs[3];
    int inputOf[3], inputCount = 0;
    for (int i = 0; i < count; ++i) {
        const int64_t in = layers[i].weight->dim(1);
        int j = 0;
        while (j < inputCount && !(inputs[j] == layers[i].x && widths[j] == in))
            ++j;
        if (j == inputCount) {
            inputs[j] = layers[i].x;
            widths[j] = in;
            LazyA &lazy = packedInputs[j];
            lazy.L = &L;
            lazy.A = layers[i].x;
            lazy.lda = in;
            lazy.M = rows;
            lazy.K = in;
            lazy.Ap = scratch().together[j].reserve(static_cast<size_t>(aPanels * L.steps(in) * L.mr));
            lazy.states = scratch().togetherStates[j].reset(aPanels);
            lazy.norm = norm;
            ++inputCount;
        }
        inputOf[i] = j;
    }
    ops::Split splits[3];
    int64_t firstItem[4] = {0, 0, 0, 0};
    bool owned = true, sameTails = true;
    for (int i = 0; i < count; ++i) {
        splits[i] = tileSplit(&shared, L, rows, layers[i].weight->dim(0), L.steps(layers[i].weight->dim(1)), false);
        owned = owned && splits[i].owned && splits[i].rowParts == splits[0].rowParts;
        sameTails = sameTails && splits[i].tailRows == splits[0].tailRows;
    }
    for (int i = 0; i < count; ++i) {
        if (!owned || !sameTails)
            splits[i] = ops::withoutTail(splits[i]);
        firstItem[i + 1] = firstItem[i] + splits[i].items();
    }
    auto tile = [&](int i, int64_t item) {
        const LinearLayer &l = layers[i];
        const int64_t out = l.weight->dim(0), in = l.weight->dim(1);
        const LazyA &lazy = packedInputs[inputOf[i]];
        splitBlock(L, splits[i], item, rows, out, L.steps(in), lazy.Ap, Panels(*l.packed), 0.0f,
                   l.bias ? l.bias->data() : nullptr, Tiles{l.y, out}, &lazy);
    };
    if (owned) {
        // A row part's tiles of every product one after the other, on the thread that owns it.
        const int threads = shared.threadCount();
        shared.parallelForOwned(firstItem[count], [&](int64_t t, int) {
            const ops::OwnedItem item = ops::ownedItem(splits, count, threads, t);
            tile(item.product, item.item);
        });
        return;
    }
    shared.parallelFor(firstItem[count], [&](int64_t t, int) {
        int i = 0;
        while (t >= firstItem[i + 1])
            ++i;
        tile(i, t - firstItem[i]);
    });
}

Tensor linear(const Tensor &x, const Tensor &weight, const Tensor *bias)
{
    if (weight.rank() != 2 || x.dim(-1) != weight.dim(1))
        throw std::invalid_argument("linear: input " + Tensor::shapeText(x.shape()) + " weight " +
                                    Tensor::shapeText(weight.shape()));
    if (bias && bias->size() != weight.dim(0))
        throw std::invalid_argument("linear: bias size mismatch");
    std::vector<int64_t> shape = x.shape();
    shape.back() = weight.dim(0);
    Tensor y = Tensor::uninitialized(shape);
    linear(x.data(), x.size() / x.dim(-1), weight, bias, y.data());
    return y;
}

} // namespace ops
} // namespace tensor
