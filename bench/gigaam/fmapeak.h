#pragma once
// This CPU's F32 FMA peak, measured, so that the benchmarks print every figure also as a share
// of what the cores could do: each thread runs independent chains of fused multiply-adds (more
// of them than the FMA units' latency times their count on current cores), so nothing but the
// units bounds it. The vector width is the one the kernel path in use computes with: 512 bits
// on the AVX-512 paths, 256 on the others. Compiler barriers keep every round of every run real
// (a loop of constants the optimiser could otherwise do once, or not at all).

#include <tensor/tensor.h>

#include <benchmark/benchmark.h>
#include <immintrin.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fmapeak {

inline double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

inline double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + 1e-9 * static_cast<double>(ts.tv_nsec);
}

constexpr int kChains = 12;
constexpr int64_t kRounds = 2'000'000;

__attribute__((target("avx2,fma"))) inline float chains256(int64_t rounds)
{
    __m256 acc[kChains];
    for (int i = 0; i < kChains; ++i)
        acc[i] = _mm256_set1_ps(static_cast<float>(i));
    __m256 a = _mm256_set1_ps(0.999f), b = _mm256_set1_ps(1e-3f);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < kChains; ++i)
            acc[i] = _mm256_fmadd_ps(acc[i], a, b);
    }
    __m256 sum = acc[0];
    for (int i = 1; i < kChains; ++i)
        sum = _mm256_add_ps(sum, acc[i]);
    benchmark::DoNotOptimize(sum);
    return _mm256_cvtss_f32(sum);
}

__attribute__((target("avx512f,avx2,fma"))) inline float chains512(int64_t rounds)
{
    __m512 acc[kChains];
    for (int i = 0; i < kChains; ++i)
        acc[i] = _mm512_set1_ps(static_cast<float>(i));
    __m512 a = _mm512_set1_ps(0.999f), b = _mm512_set1_ps(1e-3f);
    benchmark::DoNotOptimize(a);
    benchmark::DoNotOptimize(b);
    for (int64_t r = 0; r < rounds; ++r) {
#pragma GCC unroll 12
        for (int i = 0; i < kChains; ++i)
            acc[i] = _mm512_fmadd_ps(acc[i], a, b);
    }
    __m512 sum = acc[0];
    for (int i = 1; i < kChains; ++i)
        sum = _mm512_add_ps(sum, acc[i]);
    benchmark::DoNotOptimize(sum);
    return _mm512_cvtss_f32(sum);
}

/// Lanes of the vectors the kernel path in use computes with (0 on the OpenBLAS path).
inline int lanes()
{
    // The path is only ever one the CPU has (kernelPathAvailable).
    switch (tensor::kernelPath()) {
    case tensor::KernelPath::Blas:
        return 0;
    case tensor::KernelPath::Avx2:
        return 8;
    default:
        return 16;
    }
}

inline float chains(int64_t rounds)
{
    return lanes() == 16 ? chains512(rounds) : chains256(rounds);
}

inline double flopsOf(int64_t rounds)
{
    return static_cast<double>(rounds) * kChains * lanes() * 2;
}

/// GFLOP/s of the calling thread alone over the CPU time it ran (others on the machine do not
/// count); the best of `attempts` runs.
inline double onCpu(int attempts)
{
    if (lanes() == 0)
        return 0;
    double best = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const double t0 = threadCpuSeconds();
        benchmark::DoNotOptimize(chains(kRounds));
        benchmark::ClobberMemory();
        best = std::max(best, 1e-9 * flopsOf(kRounds) / (threadCpuSeconds() - t0));
    }
    return best;
}

/// GFLOP/s of all the pool's threads at once over the wall clock, as a product on them gets it:
/// the FMA loop cut into eight items a thread, taken dynamically as the products' tiles are, so
/// that a core the system lends to another process weighs on the peak as it does on a product
/// (on idle cores this is the sum of the cores' peaks); the best of `attempts` runs. `share`
/// shortens each run (1 = about 5 ms a thread).
inline double onPool(int attempts = 10, double share = 1.0)
{
    if (lanes() == 0)
        return 0;
    tensor::ComputePool &pool = tensor::ComputePool::shared();
    const int threads = pool.threadCount();
    constexpr int kItemsPerThread = 8;
    const int64_t rounds = std::max<int64_t>(1000, static_cast<int64_t>(share * kRounds / kItemsPerThread));
    double best = 0;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const double t0 = now();
        pool.parallelFor(threads * kItemsPerThread, [&](int64_t, int) { benchmark::DoNotOptimize(chains(rounds)); });
        const double sec = now() - t0;
        best = std::max(best, 1e-9 * threads * kItemsPerThread * flopsOf(rounds) / sec);
    }
    return best;
}

inline std::string vectorName()
{
    return lanes() == 16 ? "512-bit" : "256-bit";
}

/// Of the encoder of one window: every product of the conformer layers (feed-forward, q, k, v
/// and output projections, the convolution module's pointwise layers and depthwise taps), the
/// attention's scores and weighted sums, and the two subsampling convolutions; `frames` feature
/// frames. The rest (norms, softmax, activations) is a few tenths of a percent.
inline double encoderGflop(int64_t frames, int layers = 16, int64_t width = 768, int64_t bands = 64, int kernel = 5,
                           int stride = 2, int padding = 2, int convTaps = 5)
{
    const auto outFrames = [&](int64_t t) { return (t + 2 * padding - kernel) / stride + 1; };
    const double t1 = static_cast<double>(outFrames(frames)), t = static_cast<double>(outFrames(outFrames(frames)));
    const double d = static_cast<double>(width);
    const double subsampling = 2.0 * t1 * d * static_cast<double>(bands) * kernel + 2.0 * t * d * d * kernel;
    const double layer = 46.0 * t * d * d + 4.0 * t * t * d + 2.0 * t * d * convTaps;
    return 1e-9 * (subsampling + layers * layer);
}

/// "load 7.21 (1 min)" for the figures printed beside it.
inline std::string loadText()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "load unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f", load[0]);
    return text;
}

/// The CPU's name as the system reports it.
inline std::string cpuModel()
{
    FILE *f = std::fopen("/proc/cpuinfo", "r");
    if (!f)
        return "unknown CPU";
    char line[512];
    std::string model = "unknown CPU";
    while (std::fgets(line, sizeof line, f)) {
        std::string s = line;
        if (s.rfind("model name", 0) == 0) {
            const size_t colon = s.find(':');
            model = s.substr(colon + 2);
            while (!model.empty() && (model.back() == '\n' || model.back() == ' '))
                model.pop_back();
            break;
        }
    }
    std::fclose(f);
    return model;
}

} // namespace fmapeak
