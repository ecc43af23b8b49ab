// One 20 s window (or --seconds, up to the recognizer's 30) of the Parakeet TDT 0.6B network at several thread counts: the front end, the
// encoder and the greedy search apart, the encoder also as GFLOP/s and as a share of the FMA
// peak of as many threads measured in the same run (fmapeak.h), the real-time factor of the
// whole window, the load time and the peak resident memory against the weights' size.
//
// With --model, an engine folder installModel() wrote (the real network: the search then does
// the work speech gives it, with --audio a recording of speech); without, a full-size network of
// random weights is written as published and installed first.
//
// With --stages, each thread count's encoder time is also broken down by the parts of its layers
// (wall time a window, share of the encoder, and the products' share of the FMA peak), to show
// which part keeps the whole below the products' rate.
//
// With --dump, the window's features and the encoder's output are written there (raw F32 rows,
// and window.json with their shapes), for checking a peer's run of the same network against them.
//
//   parakeet_bench [--threads 1,2,4,8] [--repeat 3] [--seconds 20] [--model FOLDER] [--audio FILE] [--dump FOLDER]
//                  [--stages]

#include "../gigaam/benchargs.h"
#include "../gigaam/fmapeak.h"
#include "publishedmodel.h"

#include "parakeet/network.h"

#include <parakeet/parakeet.h>
#include <speech/audio.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <stdexcept>

using namespace parakeet;

namespace {

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Every product, the attention's three products (the position scores only where a query meets
// them) and the subsampling's taps of one window of `frames` feature frames. Norms, softmax and
// activations are a few tenths of a percent.
double encoderGflop(const NetworkShape &s, int64_t frames)
{
    const double C = static_cast<double>(s.subsamplingChannels), D = static_cast<double>(s.hidden);
    double flop = 0;
    int64_t t = frames, bands = s.mels;
    for (int64_t i = 0; i < s.subsamplingStages; ++i) {
        t = (t - 1) / 2 + 1;
        bands = (bands - 1) / 2 + 1;
        const double cells = static_cast<double>(t * bands);
        flop += 2.0 * cells * C * 9 + (i > 0 ? 2.0 * cells * C * C : 0.0);
    }
    const double T = static_cast<double>(t);
    flop += 2.0 * T * C * static_cast<double>(bands) * D;
    const double layer = 8.0 * T * D * static_cast<double>(s.feedForward) + 8.0 * T * D * D +
        2.0 * (2.0 * T - 1.0) * D * D + 6.0 * T * D * D + 2.0 * T * D * static_cast<double>(s.convKernel) +
        6.0 * T * T * D;
    return 1e-9 * (flop + static_cast<double>(s.layers) * layer);
}

// GFLOP of each part of the encoder's layers in one window (StageTimes' parts; 0 where only
// norms, activations or layouts run), all layers together.
std::array<double, StageTimes::Count> stageGflop(const NetworkShape &s, int64_t frames)
{
    std::array<double, StageTimes::Count> g{};
    const double T = static_cast<double>(s.subsampledFrames(frames)), D = static_cast<double>(s.hidden),
                 F = static_cast<double>(s.feedForward), L = static_cast<double>(s.layers) * 1e-9;
    g[StageTimes::FeedForward1] = g[StageTimes::FeedForward2] = L * 4.0 * T * D * F;
    g[StageTimes::Projections] = L * 6.0 * T * D * D;
    g[StageTimes::Positions] = L * 2.0 * (2.0 * T - 1.0) * D * D;
    g[StageTimes::Attention] = L * 6.0 * T * T * D;
    g[StageTimes::AttentionOut] = L * 2.0 * T * D * D;
    g[StageTimes::Pointwise1] = L * 4.0 * T * D * D;
    g[StageTimes::DepthwiseConvolution] = L * 2.0 * T * D * static_cast<double>(s.convKernel);
    g[StageTimes::Pointwise2] = L * 2.0 * T * D * D;
    double layers = 0;
    for (double v : g)
        layers += v;
    g[StageTimes::Subsampling] = encoderGflop(s, frames) - layers;
    return g;
}

void printStages(const StageTimes &times, int windows, const std::array<double, StageTimes::Count> &gflop,
                 double peak)
{
    double total = 0;
    for (double v : times.seconds)
        total += v;
    std::printf("    %-22s %9s %7s %9s %7s\n", "part", "ms", "% time", "GFLOP/s", "% peak");
    for (int i = 0; i < StageTimes::Count; ++i) {
        const double sec = times.seconds[static_cast<size_t>(i)] / windows;
        const double rate = sec > 0 ? gflop[static_cast<size_t>(i)] / sec : 0.0;
        std::printf("    %-22s %9.2f %7.1f", StageTimes::name(static_cast<StageTimes::Stage>(i)), 1e3 * sec,
                    total > 0 ? 100.0 * times.seconds[static_cast<size_t>(i)] / total : 0.0);
        if (gflop[static_cast<size_t>(i)] > 0)
            std::printf(" %9.1f %7.0f", rate, peak > 0 ? 100.0 * rate / peak : 0.0);
        std::printf("\n");
    }
}

// Speech-like sound where no recording is given: a voiced buzz whose pitch and loudness move.
std::vector<float> syntheticAudio(int64_t n)
{
    std::vector<float> x(static_cast<size_t>(n));
    uint64_t state = 12345;
    for (int64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        const double noise = static_cast<double>(state >> 40) / 16777216.0 - 0.5;
        const double f = 120.0 + 30.0 * std::sin(2 * M_PI * 0.7 * t);
        const double envelope = 0.5 + 0.5 * std::sin(2 * M_PI * 3.0 * t);
        x[static_cast<size_t>(i)] =
            static_cast<float>(0.2 * envelope * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t)) +
                               0.01 * noise);
    }
    return x;
}

void writeFloats(const std::filesystem::path &path, const float *values, int64_t count)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(values), static_cast<std::streamsize>(count * sizeof(float)));
    if (!out)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threadCounts = {1, 2, 4, 8};
    int repeat = 3, seconds = 20;
    std::optional<std::filesystem::path> model, audioFile, dump;
    bool stages = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threadCounts = benchargs::parseList(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--seconds" && i + 1 < argc)
            seconds = std::clamp(std::atoi(argv[++i]), 1, 30);
        else if (a == "--model" && i + 1 < argc)
            model = argv[++i];
        else if (a == "--audio" && i + 1 < argc)
            audioFile = argv[++i];
        else if (a == "--dump" && i + 1 < argc)
            dump = argv[++i];
        else if (a == "--stages")
            stages = true;
        else {
            std::fprintf(stderr,
                         "usage: %s [--threads 1,2,4,8] [--repeat 3] [--seconds 20] [--model FOLDER] [--audio FILE] "
                         "[--dump FOLDER] [--stages]\n",
                         argv[0]);
            return 2;
        }
    }
    std::printf("Parakeet TDT 0.6B benchmark: one %d s window, front end + encoder + greedy token-and-duration search\n",
                seconds);
    std::printf("CPU %s; kernels: %s\n", fmapeak::cpuModel().c_str(), tensor::kernelDescription().c_str());
    std::printf("cpus online: %ld; %s at start\n", sysconf(_SC_NPROCESSORS_ONLN), fmapeak::loadText().c_str());

    char pattern[] = "/tmp/parakeet-bench-XXXXXX";
    const std::filesystem::path tmp = mkdtemp(pattern);
    try {
        std::filesystem::path folder = model ? *model : tmp / "model";
        if (!model) {
            const double t0 = fmapeak::now();
            parakeettest::writePublished(tmp / "published", parakeettest::PublishedShape::full());
            installModel(tmp / "published", folder);
            std::filesystem::remove_all(tmp / "published");
            std::printf("random full-size network written and installed in %.1f s\n", fmapeak::now() - t0);
        }
        const int64_t kSamples = seconds * 16000;
        std::vector<float> audio;
        if (audioFile) {
            audio = speech::AudioLoader::load(*audioFile, 16000).samples;
            // A shorter recording is repeated to fill the window.
            const size_t n = audio.size();
            for (size_t i = 0; n > 0 && static_cast<int64_t>(audio.size()) < kSamples; ++i)
                audio.push_back(audio[i % n]);
            audio.resize(static_cast<size_t>(kSamples));
        } else {
            audio = syntheticAudio(kSamples);
        }
        const double rssBefore = peakRssMb();
        std::vector<double> loads;
        std::unique_ptr<Network> net;
        for (int i = 0; i < 3; ++i) {
            net.reset();
            const double t0 = fmapeak::now();
            net = std::make_unique<Network>(folder);
            loads.push_back(fmapeak::now() - t0);
        }
        const double weightsMb = static_cast<double>(std::filesystem::file_size(folder / kWeightsFile)) / (1024.0 * 1024.0);
        std::printf("engine folder %s: weights %.0f MB; loaded in %.2f s (median of %zu loads)\n", folder.c_str(),
                    weightsMb, median(loads), loads.size());

        const NetworkShape &shape = net->shape;
        const int64_t frames = net->frontEnd->frames(kSamples);
        const double gflop = encoderGflop(shape, frames);
        std::vector<float> features(static_cast<size_t>(frames * shape.mels));
        std::vector<Emission> emissions;
        std::printf("encoder: %.1f GFLOP per window (%lld feature frames, %lld encoder frames)\n", gflop,
                    static_cast<long long>(frames), static_cast<long long>(shape.subsampledFrames(frames)));
        for (int threads : threadCounts) {
            tensor::ComputePool::shared().setThreadCount(threads);
            std::vector<double> front, encoder, search, total, encoderCpu;
            int64_t steps = 0;
            StageTimes times;
            for (int r = -1; r < repeat; ++r) { // one warm-up window first
                net->encoder->setStageTimes(stages && r >= 0 ? &times : nullptr);
                const double t0 = fmapeak::now();
                net->frontEnd->features(audio.data(), kSamples, features.data());
                const double t1 = fmapeak::now(), c1 = processCpuSeconds();
                const float *encoded = net->encoder->encode(features.data(), frames);
                const double t2 = fmapeak::now(), c2 = processCpuSeconds();
                const int64_t T = shape.subsampledFrames(frames);
                if (dump && r < 0 && threads == threadCounts.front()) {
                    std::filesystem::create_directories(*dump);
                    writeFloats(*dump / "features.f32", features.data(), frames * shape.mels);
                    writeFloats(*dump / "encoded.f32", encoded, T * shape.hidden);
                    std::ofstream(*dump / "window.json")
                        << "{\"frames\": " << frames << ", \"mels\": " << shape.mels << ", \"encoded_frames\": " << T
                        << ", \"hidden\": " << shape.hidden << ", \"gflop\": " << gflop << "}\n";
                }
                net->transducer->begin(encoded, T);
                greedySearch(*net->transducer, T, shape, emissions);
                const double t3 = fmapeak::now();
                if (r < 0)
                    continue;
                front.push_back(t1 - t0);
                encoder.push_back(t2 - t1);
                encoderCpu.push_back(c2 - c1);
                search.push_back(t3 - t2);
                total.push_back(t3 - t0);
                steps = static_cast<int64_t>(emissions.size());
            }
            net->encoder->setStageTimes(nullptr);
            const double peak = fmapeak::onPool(), corePeak = fmapeak::onCpu(3);
            const double e = median(encoder), cpu = median(encoderCpu);
            std::printf("%2d threads: encoder %.3f s (best %.3f), %.1f GFLOP/s = %3.0f %% of the %s FMA peak (%.1f "
                        "GFLOP/s); front end %.3f s, search %.3f s (%lld tokens); window %.3f s, RTF %.4f; %s\n",
                        threads, e, *std::min_element(encoder.begin(), encoder.end()), gflop / e,
                        peak > 0 ? 100.0 * gflop / e / peak : 0.0, fmapeak::vectorName().c_str(), peak, median(front),
                        median(search), static_cast<long long>(steps), median(total), median(total) / seconds,
                        fmapeak::loadText().c_str());
            // Where the machine is shared the threads wait for cores: what they did in the CPU time
            // they got (the pool's waiting included) against one core's peak on its CPU time.
            std::printf("    encoder on its CPU time: %.2f CPU s, %.1f GFLOP per CPU s = %3.0f %% of one core's peak (%.1f "
                        "GFLOP/s)\n",
                        cpu, gflop / cpu, corePeak > 0 ? 100.0 * gflop / cpu / corePeak : 0.0, corePeak);
            std::printf("    encoder windows (s):");
            for (double w : encoder)
                std::printf(" %.4f", w);
            std::printf("\n");
            if (stages)
                printStages(times, repeat, stageGflop(shape, frames), peak);
        }
        const double peak = peakRssMb();
        std::printf("peak resident memory %.0f MB (%.0f MB before loading), %.2f x the weights' %.0f MB\n", peak,
                    rssBefore, peak / weightsMb, weightsMb);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        std::error_code ec;
        std::filesystem::remove_all(tmp, ec);
        return 1;
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    std::printf("%s at the end\n", fmapeak::loadText().c_str());
    return 0;
}
