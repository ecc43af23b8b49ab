// Where one conformer layer of the full-size network spends its time on a 20 s window
// (T' = 500 frames, width 768): each operation of the layer timed on its own, at several thread
// counts, with the products' GFLOP/s, their share of the FMA peak of as many threads measured in
// the same run (fmapeak.h) and their share of linear scaling from one thread. Sixteen layers make
// the encoder. GIGAAM_GEMM forces a kernel path (avx2, ...).
//
//   gigaam_ops_bench [--threads 1,2,4,6,8] [--repeat 20]

#include "benchargs.h"
#include "fmapeak.h"
#include "gigaam/tensor.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace gigaam;

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

Tensor randomTensor(std::vector<int64_t> shape, float scale, std::mt19937 &rng)
{
    Tensor t = Tensor::uninitialized(std::move(shape));
    std::normal_distribution<float> d(0.0f, scale);
    for (int64_t i = 0; i < t.size(); ++i)
        t.data()[i] = d(rng);
    return t;
}

struct Op {
    std::string name;
    int perLayer;  // how many times one layer runs it
    double gflop;  // per run, 0 where not a product
    std::function<void()> run;
    std::function<void()> before = {}; // before each run, not timed
};

// A weight as the model keeps it: the file's 16-bit floats, laid out for the product kernel.
std::shared_ptr<const PackedWeight> packAsLoaded(const Tensor &w)
{
    std::vector<uint16_t> half(static_cast<size_t>(w.size()));
    for (size_t i = 0; i < half.size(); ++i)
        half[i] = floatToHalf(w.data()[i]);
    return ops::packHalfWeight(half.data(), w.dim(0), w.dim(1));
}

// One item of 20 µs for each thread of the pool.
void spinJob()
{
    ComputePool::shared().parallelFor(ComputePool::shared().threadCount(), [](int64_t, int) {
        const double until = now() + 20e-6;
        while (now() < until) {
        }
    });
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threadCounts = {1, 2, 4, 6, 8};
    int repeat = 20;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads"))
            threadCounts = benchargs::parseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
    }
    const int64_t T = 500, D = 768, H = 16, hd = 48, F = 3072;
    std::mt19937 rng(7);
    Tensor x = randomTensor({T, D}, 1.0f, rng), xf = randomTensor({T, F}, 1.0f, rng);
    Tensor wUp = randomTensor({F, D}, 0.03f, rng), wDown = randomTensor({D, F}, 0.02f, rng);
    Tensor wSq = randomTensor({D, D}, 0.03f, rng), wPw1 = randomTensor({2 * D, D}, 0.03f, rng);
    Tensor bF = randomTensor({F}, 0.1f, rng), bD = randomTensor({D}, 0.1f, rng), b2D = randomTensor({2 * D}, 0.1f, rng);
    Tensor gamma = randomTensor({D}, 1.0f, rng);
    Tensor yF = Tensor::uninitialized({T, F}), yD = Tensor::uninitialized({T, D}), y2D = Tensor::uninitialized({T, 2 * D});
    Tensor q = randomTensor({T, D}, 1.0f, rng), k = randomTensor({T, D}, 1.0f, rng), v = randomTensor({T, D}, 1.0f, rng);
    Tensor taps = randomTensor({5, D}, 0.3f, rng);
    // Laid out once from the file's 16-bit floats, as the model does at load.
    auto pUp = packAsLoaded(wUp), pDown = packAsLoaded(wDown), pSq = packAsLoaded(wSq), pPw1 = packAsLoaded(wPw1);
    std::vector<float> cos, sin;
    ops::rotaryTables(T, hd, 5000, cos, sin);

    const double gf = 1e-9 * 2.0 * static_cast<double>(T);
    // As the attention runs them: q and k from one input, v from another.
    Tensor yQ = Tensor::uninitialized({T, D}), yK = Tensor::uninitialized({T, D});
    const ops::LinearLayer qkv[] = {{x.data(), &wSq, &bD, pSq.get(), yQ.data()},
                                    {x.data(), &wSq, &bD, pSq.get(), yK.data()},
                                    {q.data(), &wSq, &bD, pSq.get(), yD.data()}};
    std::vector<Op> opsList = {
        {"linear 768->3072 + SiLU (ff up)", 2, gf * D * F,
         [&] { ops::linear(x.data(), T, wUp, &bF, yF.data(), pUp.get(), {ops::LinearOutput::Silu}); }},
        {"linear 3072->768 (ff down)", 2, gf * D * F, [&] { ops::linear(xf.data(), T, wDown, &bD, yD.data(), pDown.get()); }},
        {"linear 768->768 (out)", 1, gf * D * D, [&] { ops::linear(x.data(), T, wSq, &bD, yD.data(), pSq.get()); }},
        {"linear 768->768 q, k, v together", 1, 3 * gf * D * D, [&] { ops::linearTogether(qkv, 3, T); }},
        {"linear 768->1536 (pointwise 1)", 1, gf * D * 2 * D, [&] { ops::linear(x.data(), T, wPw1, &b2D, y2D.data(), pPw1.get()); }},
        {"linear 768->768 (pointwise 2)", 1, gf * D * D, [&] { ops::linear(x.data(), T, wSq, &bD, yD.data(), pSq.get()); }},
        {"linear 768->3072, laid out per call", 0, gf * D * F, [&] { ops::linear(x.data(), T, wUp, &bF, yF.data()); }},
        {"attention 16 heads", 1, 2.0 * gf * T * D, [&] { ops::attention(q.data(), k.data(), v.data(), T, H, hd, D, yD.data()); }},
        // The normalisations as the layer runs them: two alone, one with the rotation, one with
        // SiLU, and the output one with the next layer's first. The feed-forward SiLU is part of
        // its product (above); the separate rotary and SiLU passes are shown for comparison only.
        {"layer norm", 2, 0, [&] { ops::layerNormInto(x.data(), yD.data(), T, D, gamma.data(), bD.data(), 1e-5f); }},
        {"layer norm + rotary", 1, 0, [&] {
             ops::layerNormRotary(x.data(), yQ.data(), yD.data(), T, H, hd, cos.data(), sin.data(), gamma.data(),
                                  bD.data(), 1e-5f);
         }},
        {"layer norm + silu", 1, 0, [&] { ops::layerNormSilu(yK.data(), T, D, gamma.data(), bD.data(), 1e-5f); }},
        {"layer norm, twice in one pass", 1, 0, [&] {
             ops::layerNormChain(yK.data(), yD.data(), T, D, gamma.data(), bD.data(), 1e-5f, gamma.data(), bD.data(),
                                 1e-5f);
         }},
        {"rotary", 0, 0, [&] { ops::applyRotary(x.data(), T, H, hd, cos.data(), sin.data(), yD.data()); }},
        {"silu 500x3072 (with a copy)", 0, 0, [&] { std::memcpy(yF.data(), xf.data(), yF.size() * 4); ops::silu(yF.data(), yF.size()); }},
        {"glu", 1, 0, [&] { ops::glu(y2D.data(), T, D, yD.data()); }},
        {"depthwise conv k5", 1, 0, [&] { ops::depthwiseConv1d(x.data(), T, D, taps.data(), 5, bD.data(), 2, yD.data()); }},
        // What handing out work costs the pool: one item of 20 µs per thread (so 0.020 ms at best),
        // right after another job (the workers awake) and after 1 ms idle (asleep). Not part of
        // the layer.
        {"job of 20 us items", 0, 0, [&] { spinJob(); }},
        {"job of 20 us items after 1 ms idle", 0, 0, [&] { spinJob(); },
         [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); }},
    };

    // Linear scaling is against one thread: measured first where the list lacks it.
    if (std::find(threadCounts.begin(), threadCounts.end(), 1) == threadCounts.end())
        threadCounts.insert(threadCounts.begin(), 1);
    std::stable_partition(threadCounts.begin(), threadCounts.end(), [](int t) { return t == 1; });
    std::printf("one conformer layer, T' = %lld, width %lld; CPU %s; kernels: %s\n", static_cast<long long>(T),
                static_cast<long long>(D), fmapeak::cpuModel().c_str(), kernelDescription().c_str());
    struct Figure {
        int threads;
        double sec, peak;
        std::string load;
    };
    std::vector<std::vector<Figure>> figures(opsList.size());
    std::vector<Figure> layerFigures;
    for (int threads : threadCounts) {
        ComputePool::shared().setThreadCount(threads);
        double layerSec = 0, gemmSec = 0, totalGflop = 0;
        const double peak = fmapeak::onPool();
        std::printf("threads %d: measured %s FMA peak %.1f GFLOP/s (%s)\n", threads, fmapeak::vectorName().c_str(),
                    peak, fmapeak::loadText().c_str());
        for (size_t o = 0; o < opsList.size(); ++o) {
            const Op &op = opsList[o];
            op.run(); // warm-up
            double best = 1e9;
            const double c0 = cpuSeconds(), w0 = now();
            for (int r = 0; r < repeat; ++r) {
                if (op.before)
                    op.before();
                const double a = now();
                op.run();
                best = std::min(best, now() - a);
            }
            const double cpuPerWall = (cpuSeconds() - c0) / std::max(1e-9, now() - w0);
            const double sec = best * op.perLayer;
            layerSec += sec;
            totalGflop += op.gflop * op.perLayer;
            if (op.gflop > 0)
                gemmSec += sec;
            figures[o].push_back({threads, best, peak, fmapeak::loadText()});
            std::printf("  %-32s x%d  %8.3f ms each  %7.2f ms per layer", op.name.c_str(), op.perLayer, best * 1e3, sec * 1e3);
            if (op.gflop > 0) {
                std::printf("  %6.1f GFLOP/s", op.gflop / best);
                if (peak > 0)
                    std::printf(" (%3.0f %% of peak)", 100.0 * op.gflop / best / peak);
            }
            std::printf("  (cpu/wall %.1f)\n", cpuPerWall);
        }
        std::printf("  layer: %.2f ms (products and attention %.2f ms, %.1f GFLOP/s); 16 layers %.3f s, RTF %.4f of a "
                    "20 s window\n",
                    layerSec * 1e3, gemmSec * 1e3, totalGflop / gemmSec, 16 * layerSec, 16 * layerSec / 20.0);
        layerFigures.push_back({threads, layerSec, peak, fmapeak::loadText()});
    }

    // Each product and the layer: time, share of the peak of as many threads, share of linear.
    std::printf("summary (path %s): time, share of the measured FMA peak, share of linear scaling from 1 thread\n",
                kernelPathName(kernelPath()));
    auto row = [&](const std::string &name, double gflop, const std::vector<Figure> &f) {
        std::printf("  %-36s", name.c_str());
        for (const Figure &x : f) {
            const double linear = 100.0 * f.front().sec / (x.sec * x.threads);
            if (gflop > 0 && x.peak > 0)
                std::printf("  %dt %7.2f ms %3.0f %% pk %3.0f %% lin", x.threads, x.sec * 1e3, 100.0 * gflop / x.sec / x.peak,
                            linear);
            else
                std::printf("  %dt %7.2f ms        %3.0f %% lin", x.threads, x.sec * 1e3, linear);
        }
        std::printf("\n");
    };
    for (size_t o = 0; o < opsList.size(); ++o)
        if (opsList[o].gflop > 0)
            row(opsList[o].name, opsList[o].gflop, figures[o]);
    double layerGflop = 0;
    for (const Op &op : opsList)
        layerGflop += op.gflop * op.perLayer;
    row("layer (all its operations)", layerGflop, layerFigures);
    std::printf("  load while measured:");
    for (const Figure &x : layerFigures)
        std::printf(" %dt %s;", x.threads, x.load.c_str());
    std::printf("\n");

    // The kernels' own efficiency: each product on one thread, over the time that thread ran,
    // against that thread's FMA peak measured the same way right before it (so that a core's clock
    // and a busy sibling weigh on both alike). On a shared machine a run is often held up by
    // others, so the ratio of each pair is kept: the best says what the kernel does, the median
    // what the machine let it do.
    if (fmapeak::onCpu(1) > 0) {
        ComputePool::shared().setThreadCount(1);
        const int pairs = std::max(8, repeat);
        std::printf("one thread, on its CPU time, against the %s FMA peak measured before each of %d runs:\n",
                    fmapeak::vectorName().c_str(), pairs);
        for (const Op &op : opsList) {
            if (op.gflop <= 0 || op.name.rfind("attention", 0) == 0)
                continue;
            op.run();
            std::vector<double> shares;
            double best = 1e9, bestPeak = 0;
            for (int r = 0; r < pairs; ++r) {
                const double peak = fmapeak::onCpu(2);
                benchmark::ClobberMemory();
                const double t0 = fmapeak::threadCpuSeconds();
                op.run();
                benchmark::ClobberMemory();
                const double sec = fmapeak::threadCpuSeconds() - t0;
                shares.push_back(op.gflop / sec / peak);
                if (sec < best) {
                    best = sec;
                    bestPeak = peak;
                }
            }
            std::sort(shares.begin(), shares.end());
            std::printf("  %-32s %6.1f GFLOP/s at best (peak then %5.1f); %3.0f %% of the peak at best, %3.0f %% median\n",
                        op.name.c_str(), op.gflop / best, bestPeak, 100.0 * shares.back(),
                        100.0 * shares[shares.size() / 2]);
        }
    }
    return 0;
}
