// Where one conformer layer of the full-size network spends its time on a 20 s window
// (T' = 500 frames, width 768): each operation of the layer timed on its own, at several thread
// counts, with the products' GFLOP/s, their share of the FMA peak of as many threads measured in
// the same run (fmapeak.h), their share of linear scaling from one thread, and OpenBLAS sgemm on
// the same shapes and threads as their peer, and beside them the same products in as many
// one-thread copies at once (what the cores give when nothing is split). Sixteen layers make the
// encoder. VESKO_GEMM forces a kernel path (avx2, ...).
//
//   gigaam_ops_bench [--threads 1,2,4,6,8] [--repeat 20]

#include "benchargs.h"
#include "fmapeak.h"
#include <gigaam/tensorlayer.h>

#include <cblas.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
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
using namespace tensor;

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
    // The layer's products into the given outputs: the list timed one by one below (into the
    // shared outputs) and run whole by each one-thread copy (into outputs of its own).
    struct ProductOutputs {
        float *f, *d, *twoD, *q, *k;
    };
    auto productsInto = [&](const ProductOutputs &o) {
        // As the attention runs them: q and k from one input, v from another.
        const std::array<ops::LinearLayer, 3> qkv = {{{x.data(), &wSq, &bD, pSq.get(), o.q},
                                                      {x.data(), &wSq, &bD, pSq.get(), o.k},
                                                      {q.data(), &wSq, &bD, pSq.get(), o.d}}};
        return std::vector<Op>{
            {"linear 768->3072 + SiLU (ff up)", 2, gf * D * F,
             [&, o] { ops::linear(x.data(), T, wUp, &bF, o.f, pUp.get(), {ops::LinearOutput::Silu}); }},
            {"linear 3072->768 (ff down)", 2, gf * D * F, [&, o] { ops::linear(xf.data(), T, wDown, &bD, o.d, pDown.get()); }},
            {"linear 768->768 (out)", 1, gf * D * D, [&, o] { ops::linear(x.data(), T, wSq, &bD, o.d, pSq.get()); }},
            {"linear 768->768 q, k, v together", 1, 3 * gf * D * D, [&, qkv] { ops::linearTogether(qkv.data(), 3, T); }},
            {"linear 768->1536 (pointwise 1)", 1, gf * D * 2 * D, [&, o] { ops::linear(x.data(), T, wPw1, &b2D, o.twoD, pPw1.get()); }},
            {"linear 768->768 (pointwise 2)", 1, gf * D * D, [&, o] { ops::linear(x.data(), T, wSq, &bD, o.d, pSq.get()); }},
            {"linear 768->3072, laid out per call", 0, gf * D * F, [&, o] { ops::linear(x.data(), T, wUp, &bF, o.f); }},
        };
    };
    Tensor yQ = Tensor::uninitialized({T, D}), yK = Tensor::uninitialized({T, D});
    std::vector<Op> opsList = productsInto({yF.data(), yD.data(), y2D.data(), yQ.data(), yK.data()});
    opsList.insert(opsList.end(), {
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
    });

    // Linear scaling is against one thread: measured first where the list lacks it.
    if (std::find(threadCounts.begin(), threadCounts.end(), 1) == threadCounts.end())
        threadCounts.insert(threadCounts.begin(), 1);
    std::stable_partition(threadCounts.begin(), threadCounts.end(), [](int t) { return t == 1; });
    std::printf("one conformer layer, T' = %lld, width %lld; CPU %s; kernels: %s\n", static_cast<long long>(T),
                static_cast<long long>(D), fmapeak::cpuModel().c_str(), kernelDescription().c_str());
    // Each run of a product is paired with a short FMA-peak probe right before it, on the same
    // threads: on a shared machine the load changes within seconds, so a share is only fair against
    // a peak of the same moment. Figures are medians over the runs (the best time is printed too).
    // The CPU-time share is the run's GFLOP over the CPU time the process spent in it (the pool's
    // spinning and waiting included) against one core's peak on its own CPU time: what the threads
    // did with the time the system gave them.
    struct Figure {
        int threads;
        double sec, best, peakShare, cpuShare, peak;
        std::string load;
    };
    auto median = [](std::vector<double> v) {
        if (v.empty())
            return 0.0;
        std::sort(v.begin(), v.end());
        const size_t n = v.size();
        return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
    };
    struct Measured {
        double sec, best, peakShare, cpuShare, peak, cpuPerWall;
    };
    auto measure = [&](const std::function<void()> &run, const std::function<void()> &before, double gflop,
                       bool pairPeak, double corePeak, double fixedPeak) {
        run(); // warm-up
        std::vector<double> times, peakShares, cpuShares, peaks;
        double cpuTotal = 0, wallTotal = 0;
        for (int r = 0; r < repeat; ++r) {
            if (before)
                before();
            const double pk = pairPeak ? fmapeak::onPool(1, 0.5) : fixedPeak;
            const double c0 = cpuSeconds(), a = now();
            run();
            const double sec = now() - a, cpu = cpuSeconds() - c0;
            times.push_back(sec);
            cpuTotal += cpu;
            wallTotal += sec;
            if (gflop > 0) {
                peaks.push_back(pk);
                if (pk > 0)
                    peakShares.push_back(gflop / sec / pk);
                if (corePeak > 0 && cpu > 0)
                    cpuShares.push_back(gflop / cpu / corePeak);
            }
        }
        return Measured{median(times), *std::min_element(times.begin(), times.end()), median(peakShares),
                        median(cpuShares), median(peaks), cpuTotal / std::max(1e-9, wallTotal)};
    };
    // OpenBLAS sgemm on the same shapes (F32 weights, its own threads), the peer of the products.
    struct Peer {
        std::string name;
        int perLayer;
        int64_t M, N, K;
        const Tensor *w;
        float *y;
    };
    const std::vector<Peer> peers = {
        {"openblas sgemm 500x3072x768 (ff up)", 2, T, F, D, &wUp, yF.data()},
        {"openblas sgemm 500x768x3072 (ff down)", 2, T, D, F, &wDown, yD.data()},
        {"openblas sgemm 500x768x768", 5, T, D, D, &wSq, yD.data()},
        {"openblas sgemm 500x1536x768", 1, T, 2 * D, D, &wPw1, y2D.data()},
    };
    // What the machine gives t threads when nothing is split: t copies of the layer's products at
    // once, each on one thread of its own (its own pool, inputs and outputs; the weights shared, as
    // the threads of one product share them). Their share of the peak of t threads is the ceiling
    // of the products on the pool there (the cores' shared caches, memory and clock); what the
    // pool's products fall short of it is the cost of the split and of waiting for each other.
    // Seconds a layer of one copy, the mean over the copies.
    auto copiesOf = [&](int copies) {
        const int rounds = std::max(2, repeat / 4);
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        std::vector<double> ends(static_cast<size_t>(copies));
        std::vector<std::thread> threads;
        for (int c = 0; c < copies; ++c)
            threads.emplace_back([&, c] {
                ComputePool own(1);
                const ComputePool::Use use(own);
                Tensor cF = Tensor::uninitialized({T, F}), cD = Tensor::uninitialized({T, D}),
                       c2D = Tensor::uninitialized({T, 2 * D}), cQ = Tensor::uninitialized({T, D}),
                       cK = Tensor::uninitialized({T, D});
                const std::vector<Op> mine = productsInto({cF.data(), cD.data(), c2D.data(), cQ.data(), cK.data()});
                // The products as many times as a layer runs them.
                auto layer = [&] {
                    for (const Op &op : mine)
                        for (int r = 0; r < op.perLayer; ++r)
                            op.run();
                };
                layer(); // warm-up: buffers touched, scratch sized
                ready.fetch_add(1);
                while (!go.load(std::memory_order_acquire))
                    std::this_thread::yield();
                for (int r = 0; r < rounds; ++r)
                    layer();
                ends[static_cast<size_t>(c)] = now();
            });
        while (ready.load() < copies)
            std::this_thread::yield();
        const double start = now();
        go.store(true, std::memory_order_release);
        for (std::thread &t : threads)
            t.join();
        double sum = 0;
        for (double e : ends)
            sum += e - start;
        return sum / copies / rounds;
    };
    std::vector<Figure> copyFigures;
    std::vector<std::vector<Figure>> figures(opsList.size()), peerFigures(peers.size());
    std::vector<Figure> layerFigures, productFigures, peerLayerFigures;
    for (int threads : threadCounts) {
        ComputePool::shared().setThreadCount(threads);
        double layerSec = 0, gemmSec = 0, totalGflop = 0, productSec = 0, productGflop = 0, productCpuWork = 0;
        const double corePeak = fmapeak::onCpu(3);
        std::vector<double> pairPeaks;
        std::printf("threads %d: %s FMA peak of one core on its CPU time %.1f GFLOP/s (%s)\n", threads,
                    fmapeak::vectorName().c_str(), corePeak, fmapeak::loadText().c_str());
        for (size_t o = 0; o < opsList.size(); ++o) {
            const Op &op = opsList[o];
            const Measured m = measure(op.run, op.before, op.gflop, op.gflop > 0, corePeak, 0);
            const double sec = m.sec * op.perLayer;
            layerSec += sec;
            totalGflop += op.gflop * op.perLayer;
            if (op.gflop > 0) {
                gemmSec += sec;
                pairPeaks.push_back(m.peak);
                if (op.name.rfind("attention", 0) != 0) {
                    productSec += sec;
                    productGflop += op.gflop * op.perLayer;
                    if (m.cpuShare > 0)
                        productCpuWork += op.gflop * op.perLayer / m.cpuShare;
                }
            }
            figures[o].push_back({threads, m.sec, m.best, m.peakShare, m.cpuShare, m.peak, fmapeak::loadText()});
            std::printf("  %-32s x%d  %8.3f ms each (best %.3f)  %7.2f ms per layer", op.name.c_str(), op.perLayer,
                        m.sec * 1e3, m.best * 1e3, sec * 1e3);
            if (op.gflop > 0)
                std::printf("  %6.1f GFLOP/s (%3.0f %% of peak %.0f, %3.0f %% on CPU time)", op.gflop / m.sec,
                            100.0 * m.peakShare, m.peak, 100.0 * m.cpuShare);
            std::printf("  (cpu/wall %.1f)\n", m.cpuPerWall);
        }
        const double peak = median(pairPeaks);
        std::printf("  layer: %.2f ms (products and attention %.2f ms, %.1f GFLOP/s); 16 layers %.3f s, RTF %.4f of a "
                    "20 s window\n",
                    layerSec * 1e3, gemmSec * 1e3, totalGflop / gemmSec, 16 * layerSec, 16 * layerSec / 20.0);
        layerFigures.push_back({threads, layerSec, layerSec, totalGflop / layerSec / peak, 0, peak, fmapeak::loadText()});
        productFigures.push_back({threads, productSec, productSec, productGflop / productSec / peak,
                                  productCpuWork > 0 ? productGflop / productCpuWork : 0, peak, fmapeak::loadText()});
        if (threads > 1) {
            // Against a peak of its own moment, as each product's run is.
            const double copyPeak = fmapeak::onPool();
            const double copySec = copiesOf(threads);
            const double share = productGflop / copySec * threads / copyPeak;
            copyFigures.push_back({threads, copySec / threads, copySec / threads, share, 0, copyPeak, fmapeak::loadText()});
            std::printf("  %d copies of the products, one thread each: %.2f ms a layer each, %.0f %% of the peak %.0f; "
                        "the pool's products %.0f %% of their speed\n",
                        threads, copySec * 1e3, 100.0 * share, copyPeak, 100.0 * copySec / (productSec * threads));
        }
        // The peer, after ours (its workers spin for a while after each call), then back to one thread.
        openblas_set_num_threads(threads);
        double peerSec = 0, peerGflop = 0, peerCpuWork = 0;
        for (size_t p = 0; p < peers.size(); ++p) {
            const Peer &q = peers[p];
            const double gflop = 1e-9 * 2.0 * static_cast<double>(q.M * q.N * q.K);
            const Measured m = measure(
                [&] {
                    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<blasint>(q.M),
                                static_cast<blasint>(q.N), static_cast<blasint>(q.K), 1.0f, q.K == F ? xf.data() : x.data(),
                                static_cast<blasint>(q.K), q.w->data(), static_cast<blasint>(q.K), 0.0f, q.y,
                                static_cast<blasint>(q.N));
                },
                {}, gflop, false, corePeak, peak);
            peerSec += m.sec * q.perLayer;
            peerGflop += gflop * q.perLayer;
            if (m.cpuShare > 0)
                peerCpuWork += gflop * q.perLayer / m.cpuShare;
            peerFigures[p].push_back({threads, m.sec, m.best, m.peakShare, m.cpuShare, peak, fmapeak::loadText()});
            std::printf("  %-38s %8.3f ms (best %.3f)  %6.1f GFLOP/s (%3.0f %% of peak %.0f, %3.0f %% on CPU time)  "
                        "(cpu/wall %.1f)\n",
                        q.name.c_str(), m.sec * 1e3, m.best * 1e3, gflop / m.sec, 100.0 * m.peakShare, peak,
                        100.0 * m.cpuShare, m.cpuPerWall);
        }
        openblas_set_num_threads(1);
        peerLayerFigures.push_back({threads, peerSec, peerSec, peerGflop / peerSec / peak,
                                    peerCpuWork > 0 ? peerGflop / peerCpuWork : 0, peak, fmapeak::loadText()});
    }

    // Each product and the layer: time, share of the peak of as many threads, share of linear.
    std::printf("summary (path %s): median time, share of the FMA peak measured with each run, share of linear "
                "scaling from 1 thread, share of one core's peak on the CPU time spent\n",
                kernelPathName(kernelPath()));
    auto row = [&](const std::string &name, bool product, const std::vector<Figure> &f) {
        std::printf("  %-40s", name.c_str());
        for (const Figure &x : f) {
            const double linear = 100.0 * f.front().sec / (x.sec * x.threads);
            if (product)
                std::printf("  %dt %7.2f ms %3.0f %% pk %3.0f %% lin %3.0f %% cpu", x.threads, x.sec * 1e3,
                            100.0 * x.peakShare, linear, 100.0 * x.cpuShare);
            else
                std::printf("  %dt %7.2f ms %3.0f %% pk %3.0f %% lin", x.threads, x.sec * 1e3, 100.0 * x.peakShare,
                            linear);
        }
        std::printf("\n");
    };
    for (size_t o = 0; o < opsList.size(); ++o)
        if (opsList[o].gflop > 0)
            row(opsList[o].name, true, figures[o]);
    row("products of a layer (attention apart)", true, productFigures);
    // The same work in t copies: a copy's time a layer over t.
    std::printf("  %-40s", "the same in t one-thread copies at once");
    for (const Figure &f : copyFigures)
        std::printf("  %dt %7.2f ms %3.0f %% pk", f.threads, f.sec * 1e3, 100.0 * f.peakShare);
    std::printf("\n");
    row("layer (all its operations)", false, layerFigures);
    for (size_t p = 0; p < peers.size(); ++p)
        row(peers[p].name, true, peerFigures[p]);
    row("openblas: the products of a layer", true, peerLayerFigures);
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
            if (op.gflop <= 0)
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
