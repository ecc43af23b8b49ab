#include "gigaam/tensor.h"

#include "cpufeatures.h"
#include "gemm.h"
#include "gemmamx.h"
#include "simd.h"

#include <cblas.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>


namespace gigaam {

// ---- AVX-512 F32 GEMM ----------------------------------------------------------------
// C = alpha·A·op(B) + beta·C with a 14×32 register tile (28 accumulators). B is packed into
// 32-column panels and A into 14-row panels per K block, zero padded, so edges need no
// special kernel; only the stores are masked. Products stay F32 with F32 accumulation.

namespace {

constexpr int64_t kMr = 14, kNr = 32, kKc = 256, kMc = 36 * kMr;
// Where OpenBLAS itself runs AVX-512 kernels it stays; where the machine holds it on AVX2
// (OPENBLAS_CORETYPE) the own kernel is faster. GIGAAM_GEMM=own or =blas overrides.
bool useOwnGemm()
{
    if (!cpu::features().avx512f)
        return false;
    if (const char *choice = std::getenv("GIGAAM_GEMM")) {
        if (std::strcmp(choice, "own") == 0)
            return true;
        if (std::strcmp(choice, "blas") == 0)
            return false;
    }
    std::string core = openblas_get_corename() ? openblas_get_corename() : "";
    std::transform(core.begin(), core.end(), core.begin(), [](unsigned char c) { return std::tolower(c); });
    return core != "skylakex" && core != "cooperlake" && core != "sapphirerapids";
}

// Linear layers go to AMX tiles where the CPU and the kernel allow them, unless GIGAAM_GEMM
// names another kernel.
bool useAmx()
{
    const char *choice = std::getenv("GIGAAM_GEMM");
    if (choice && *choice && std::strcmp(choice, "amx") != 0)
        return false;
    return amx::available();
}

// Panel p of packed B holds rows k = 0..K-1 of 32 consecutive columns.
void packB(const float *B, int64_t ldb, bool transB, int64_t N, int64_t K, int64_t p, float *dst)
{
    const int64_t n0 = p * kNr, nn = std::min(kNr, N - n0);
    if (transB) {
        // k outermost: the stores run in order and the 32 source rows stay in L1.
        const float *src = B + n0 * ldb;
        for (int64_t k = 0; k < K; ++k) {
            float *d = dst + k * kNr;
            for (int64_t j = 0; j < nn; ++j)
                d[j] = src[j * ldb + k];
            for (int64_t j = nn; j < kNr; ++j)
                d[j] = 0.0f;
        }
    } else {
        for (int64_t k = 0; k < K; ++k) {
            const float *src = B + k * ldb + n0;
            float *d = dst + k * kNr;
            std::memcpy(d, src, static_cast<size_t>(nn) * sizeof(float));
            for (int64_t j = nn; j < kNr; ++j)
                d[j] = 0.0f;
        }
    }
}

// Rows m0..m0+mc of A, columns k0..k0+kc, scaled by alpha, as 14-row panels [k][14].
void packA(const float *A, int64_t lda, int64_t m0, int64_t mc, int64_t k0, int64_t kc, float alpha, float *dst)
{
    for (int64_t i0 = 0; i0 < mc; i0 += kMr) {
        const int64_t mr = std::min(kMr, mc - i0);
        float *d = dst + i0 * kc;
        for (int64_t i = 0; i < kMr; ++i) {
            if (i < mr) {
                const float *src = A + (m0 + i0 + i) * lda + k0;
                if (alpha == 1.0f)
                    for (int64_t k = 0; k < kc; ++k)
                        d[k * kMr + i] = src[k];
                else
                    for (int64_t k = 0; k < kc; ++k)
                        d[k * kMr + i] = alpha * src[k];
            } else {
                for (int64_t k = 0; k < kc; ++k)
                    d[k * kMr + i] = 0.0f;
            }
        }
    }
}

// One 14×32 tile over kc: C[mr, nn] = acc (+ beta·C on the first K block, + C on the others).
__attribute__((target("avx512f"))) void microKernel(int64_t kc, const float *Ap, const float *Bp, float *C,
                                                     int64_t ldc, int64_t mr, int64_t nn, float beta, bool first)
{
    __m512 c0[kMr], c1[kMr];
    for (int i = 0; i < kMr; ++i) {
        c0[i] = _mm512_setzero_ps();
        c1[i] = _mm512_setzero_ps();
    }
    if (!first || beta != 0.0f)
        for (int64_t i = 0; i < mr; ++i) {
            _mm_prefetch(reinterpret_cast<const char *>(C + i * ldc), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(C + i * ldc + 16), _MM_HINT_T0);
        }
#pragma GCC unroll 4
    for (int64_t k = 0; k < kc; ++k) {
        const __m512 b0 = _mm512_loadu_ps(Bp + k * kNr);
        const __m512 b1 = _mm512_loadu_ps(Bp + k * kNr + 16);
        const float *a = Ap + k * kMr;
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr + 16), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(a + 16 * kMr), _MM_HINT_T0);
#pragma GCC unroll 14
        for (int i = 0; i < kMr; ++i) {
            const __m512 av = _mm512_set1_ps(a[i]);
            c0[i] = _mm512_fmadd_ps(av, b0, c0[i]);
            c1[i] = _mm512_fmadd_ps(av, b1, c1[i]);
        }
    }
    const __mmask16 m0 = nn >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << nn) - 1);
    const __mmask16 m1 = nn >= 32 ? 0xFFFF : nn <= 16 ? 0 : static_cast<__mmask16>((1u << (nn - 16)) - 1);
    const float scale = first ? beta : 1.0f;
    const __m512 vs = _mm512_set1_ps(scale);
#pragma GCC unroll 14
    for (int i = 0; i < kMr; ++i) {
        if (i >= mr)
            break;
        float *row = C + i * ldc;
        __m512 r0 = c0[i], r1 = c1[i];
        if (scale != 0.0f) {
            r0 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m0, row), r0);
            r1 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m1, row + 16), r1);
        }
        _mm512_mask_storeu_ps(row, m0, r0);
        _mm512_mask_storeu_ps(row + 16, m1, r1);
    }
}

struct GemmScratch {
    std::vector<float> a, b;
};

GemmScratch &scratch()
{
    static thread_local GemmScratch s;
    return s;
}

float *grow(std::vector<float> &v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

// Rows m0..m1 and panels p0..p1 of C from packed B (panel stride K·32).
__attribute__((target("avx512f"))) void gemmBlock(int64_t m0, int64_t m1, int64_t p0, int64_t p1, int64_t N,
                                                   int64_t K, float alpha, const float *A, int64_t lda,
                                                   const float *Bpacked, float beta, float *C, int64_t ldc)
{
    GemmScratch &s = scratch();
    const int64_t mcMax = std::min(kMc, ((m1 - m0 + kMr - 1) / kMr) * kMr);
    float *Ap = grow(s.a, static_cast<size_t>(mcMax * std::min(kKc, K)));
    // Row blocks outermost: a block of packed A (up to 504 × 256) stays in L2 while each
    // 256 × 32 chunk of B is read once from memory and kept in L1 across the block.
    for (int64_t mb = m0; mb < m1; mb += kMc) {
        for (int64_t k0 = 0; k0 < K; k0 += kKc) {
            const int64_t kc = std::min(kKc, K - k0);
            const int64_t mc = std::min(kMc, m1 - mb);
            packA(A, lda, mb, mc, k0, kc, alpha, Ap);
            for (int64_t p = p0; p < p1; ++p) {
                const int64_t nn = std::min(kNr, N - p * kNr);
                const float *Bp = Bpacked + p * K * kNr + k0 * kNr;
                for (int64_t i0 = 0; i0 < mc; i0 += kMr)
                    microKernel(kc, Ap + i0 * kc, Bp, C + (mb + i0) * ldc + p * kNr, ldc,
                                std::min(kMr, mc - i0), nn, beta, k0 == 0);
            }
        }
    }
}

void gemmAvx512Single(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                      const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    const int64_t panels = (N + kNr - 1) / kNr;
    float *Bp = grow(scratch().b, static_cast<size_t>(panels * K * kNr));
    for (int64_t p = 0; p < panels; ++p)
        packB(B, ldb, transB, N, K, p, Bp + p * K * kNr);
    gemmBlock(0, M, 0, panels, N, K, alpha, A, lda, Bp, beta, C, ldc);
}

void gemmAvx512Parallel(ComputePool &pool, int64_t M, int64_t N, int64_t K, float alpha, const float *A,
                        int64_t lda, const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    const int threads = pool.threadCount();
    const int64_t panels = (N + kNr - 1) / kNr;
    // The packed weights live in the caller's scratch; the workers only read them.
    float *Bp = grow(scratch().b, static_cast<size_t>(panels * K * kNr));
    pool.parallelFor(panels, [&](int64_t p, int) { packB(B, ldb, transB, N, K, p, Bp + p * K * kNr); });
    // Tiles of whole register tiles; aim for about four tiles per thread so a thread the
    // system holds up does not hold up the whole product.
    const int64_t mPanels = (M + kMr - 1) / kMr;
    int64_t mTiles = std::min<int64_t>(mPanels, (M + kMc - 1) / kMc);
    int64_t nTiles = std::min<int64_t>(panels, std::max<int64_t>(1, (4 * threads + mTiles - 1) / mTiles));
    if (mTiles * nTiles < 4 * threads)
        mTiles = std::min<int64_t>(mPanels, (4 * threads + nTiles - 1) / nTiles);
    pool.parallelFor(mTiles * nTiles, [&](int64_t t, int) {
        const int64_t mt = t / nTiles, nt = t % nTiles;
        const int64_t m0 = std::min(M, mPanels * mt / mTiles * kMr), m1 = std::min(M, mPanels * (mt + 1) / mTiles * kMr);
        const int64_t p0 = panels * nt / nTiles, p1 = panels * (nt + 1) / nTiles;
        if (m0 < m1 && p0 < p1)
            gemmBlock(m0, m1, p0, p1, N, K, alpha, A, lda, Bp, beta, C, ldc);
    });
}

} // namespace

bool gemmIsOwnAvx512()
{
    static const bool yes = useOwnGemm();
    return yes;
}

bool linearOnAmx()
{
    static const bool yes = useAmx();
    return yes;
}

std::string kernelDescription()
{
    std::string s = "OpenBLAS ";
    if (const char *core = openblas_get_corename())
        s += core;
    if (const char *config = openblas_get_config()) {
        s += " (";
        s += config;
        s += ")";
    }
    const cpu::Features &cpu = cpu::features();
    s += "; CPU:";
    if (cpu.avx2)
        s += " avx2";
    if (cpu.fma)
        s += " fma";
    if (cpu.avx512f)
        s += " avx512f";
    if (cpu.f16c)
        s += " f16c";
    s += gemmIsOwnAvx512() ? "; GEMM: own AVX-512 F32 kernel" : "; GEMM: OpenBLAS";
    if (linearOnAmx())
        s += "; linear layers: AMX tiles, three bf16 products per F32 product";
    if (const char *env = std::getenv("OPENBLAS_CORETYPE")) {
        s += "; OPENBLAS_CORETYPE=";
        s += env;
    }
    return s;
}

// ---- Entry points ----------------------------------------------------------------------

namespace ops {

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
        for (int64_t i = 0; i < M; ++i)
            for (int64_t j = 0; j < N; ++j)
                C[i * ldc + j] = beta == 0.0f ? 0.0f : beta * C[i * ldc + j];
        return;
    }
    if (gemmIsOwnAvx512()) {
        gemmAvx512Single(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans,
                static_cast<blasint>(M), static_cast<blasint>(N), static_cast<blasint>(K), alpha, A,
                static_cast<blasint>(lda), B, static_cast<blasint>(ldb), beta, C,
                static_cast<blasint>(ldc));
}

void gemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
          const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    ComputePool &pool = ComputePool::shared();
    const int threads = pool.threadCount();
    const double flops = 2.0 * static_cast<double>(M) * static_cast<double>(N) * static_cast<double>(K);
    if (threads == 1 || flops < 4.0e6) {
        gemmSingle(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    if (gemmIsOwnAvx512() && K > 0 && M > 0 && N > 0) {
        gemmAvx512Parallel(pool, M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    // Tile over the larger of the two output sides in blocks of whole 16-column groups, so
    // every thread packs only its share of the weights.
    if (N >= M) {
        // Twice as many tiles as threads, taken dynamically: a thread that the system holds up
        // does not hold up the whole product.
        const int64_t blocks = (N + 15) / 16;
        const int64_t tiles = std::min<int64_t>(blocks, 2 * threads);
        pool.parallelFor(tiles, [&](int64_t tile, int) {
            int64_t n0 = blocks * tile / tiles * 16, n1 = std::min(N, blocks * (tile + 1) / tiles * 16);
            if (n0 >= n1)
                return;
            const float *Bp = transB ? B + n0 * ldb : B + n0;
            gemmSingle(M, n1 - n0, K, alpha, A, lda, Bp, ldb, transB, beta, C + n0, ldc);
        });
    } else {
        pool.parallelRanges(M, [&](int64_t m0, int64_t m1) {
            gemmSingle(m1 - m0, N, K, alpha, A + m0 * lda, lda, B, ldb, transB, beta, C + m0 * ldc, ldc);
        }, 8);
    }
}

} // namespace ops
} // namespace gigaam
