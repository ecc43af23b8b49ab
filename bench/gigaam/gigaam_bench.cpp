// Real-time factor of one 20 s window on the full-size GigaAM network with random weights, at
// several thread counts: encoder, decoding and total per window, peak resident memory against
// the F32 weights, and the same network in PyTorch (torch_bench.py) on the same machine in the
// same run, with the same weights and so the same tokens.
//
// The random joint's blank bias is set so that the window gives as many tokens as speech does
// (--tokens-per-second, 3.3 by default), so that the decoding does the work it does in use; its
// worst case, ten symbols on every frame, is timed apart. The encoder's figures are also given
// as a share of the FMA peak of as many threads, measured in the same run (fmapeak.h), and as a
// share of linear scaling from one thread. VESKO_GEMM forces a kernel path.
//
//   gigaam_bench [--threads 1,2,4,6,8] [--repeat 5] [--tokens-per-second 3.3] [--model FOLDER] [--no-torch]

#include "benchargs.h"
#include "fmapeak.h"
#include "speakingmodel.h"

#include <speech/audio.h>
#include "gigaam/bundle.h"
#include "gigaam/model.h"

#include <nlohmann/json.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

using namespace gigaam;
using namespace tensor;

namespace {

constexpr int64_t kBlank = test::kRandomBlank;

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double peakRssMb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

double processCpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
        1e-6 * static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

std::string loadAverage()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "unknown";
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

struct Stats {
    double min = 0, median = 0;
};

Stats stats(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return {v.front(), n % 2 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2])};
}

std::string runTorch(const std::filesystem::path &script, const std::filesystem::path &folder,
                     const std::filesystem::path &audio, int threads, int repeat)
{
    std::string n = std::to_string(threads);
    // PyTorch at its best here: its OpenMP workers sleep instead of spinning between the many small
    // operations (spinning workers steal the cores the next operation needs), and glibc keeps what
    // is freed (32 MiB mmap threshold, no trimming), so each window does not fault its buffers in anew.
    std::string cmd = "OMP_NUM_THREADS=" + n + " OPENBLAS_NUM_THREADS=" + n + " MKL_NUM_THREADS=" + n +
        " OMP_WAIT_POLICY=PASSIVE"
        " GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967296"
        " /usr/bin/python3 '" + script.string() + "' '" + (folder / "weights.fp16.safetensors").string() + "' '" +
        folder.string() + "' '" + audio.string() + "' " + n + " " + std::to_string(repeat) + " 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    std::string out;
    std::array<char, 4096> buf{};
    while (fgets(buf.data(), buf.size(), p))
        out += buf.data();
    pclose(p);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threadCounts = {1, 2, 4, 6, 8};
    int repeat = 5;
    double tokensPerSecond = 3.3;
    std::optional<std::filesystem::path> modelDir;
    bool torch = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threadCounts = benchargs::parseList(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--tokens-per-second" && i + 1 < argc)
            tokensPerSecond = std::max(0.0, std::atof(argv[++i]));
        else if (a == "--model" && i + 1 < argc)
            modelDir = argv[++i];
        else if (a == "--no-torch")
            torch = false;
        else {
            std::fprintf(stderr,
                         "usage: %s [--threads 1,2,4,6,8] [--repeat 5] [--tokens-per-second 3.3] [--model FOLDER] "
                         "[--no-torch]\n",
                         argv[0]);
            return 2;
        }
    }
    const int maxThreads = *std::max_element(threadCounts.begin(), threadCounts.end());

    std::printf("GigaAM v3 benchmark: one 20 s window, encoder + greedy RNN-T decoding\n");
    std::printf("CPU %s; kernels: %s\n", fmapeak::cpuModel().c_str(), kernelDescription().c_str());
    std::printf("cpus online: %ld; load average at start: %s\n", sysconf(_SC_NPROCESSORS_ONLN), loadAverage().c_str());

    char tmpl[] = "/tmp/gigaam-bench-XXXXXX";
    std::filesystem::path tmp = mkdtemp(tmpl);
    std::filesystem::path folder = modelDir ? *modelDir : tmp / "model";
    if (!modelDir) {
        std::filesystem::create_directories(folder);
        double t0 = now();
        test::writeFullModel(folder);
        std::printf("wrote random full-size model in %.1f s\n", now() - t0);
    }
    const std::vector<float> audio = test::syntheticAudio(320000);
    const double seconds = 20.0;
    {
        std::ofstream f(tmp / "audio.f32", std::ios::binary);
        f.write(reinterpret_cast<const char *>(audio.data()), static_cast<std::streamsize>(audio.size() * 4));
    }
    const double rssBeforeLoad = peakRssMb();
    double loadSec = 0, loadCpuSec = 0;
    auto load = [&] {
        const double t0 = now(), c0 = processCpuSeconds();
        auto r = std::make_unique<GigaAMProModel>(ModelBundle(folder));
        loadSec = now() - t0;
        loadCpuSec = processCpuSeconds() - c0;
        return r;
    };
    std::unique_ptr<GigaAMProModel> network = load();
    const MelFeatures mel = network->melProcessor().features(audio);
    auto encode = [&] {
        return network->encoder()(Tensor(mel.shape, mel.values.data()), mel.frameCount);
    };

    // Decoding as in use: the blank's bias set for the token rate of speech.
    const std::filesystem::path headFile = tmp / "head.safetensors";
    std::optional<GigaAMEncoderOutput> encoded;
    if (!modelDir) {
        ComputePool::shared().setThreadCount(maxThreads);
        encoded = encode();
        const size_t target = static_cast<size_t>(std::lround(tokensPerSecond * seconds));
        const float blankStart = test::calibrateBlankStart(headFile, *encoded, target);
        network.reset();
        test::patchBlankStart(folder / "weights.fp16.safetensors", blankStart);
        network = load();
        std::printf("blank head start %.3f for %.1f tokens/s (%zu tokens in the window)\n", blankStart,
                    tokensPerSecond, target);
    }
    // The load again a few times, each after the last engine is gone (as after an idle unload):
    // one load on a shared machine says more about the others than about the load.
    std::vector<double> loads = {loadSec}, loadCpus = {loadCpuSec};
    for (int i = 0; i < 4; ++i) {
        network.reset();
        network = load();
        loads.push_back(loadSec);
        loadCpus.push_back(loadCpuSec);
    }
    const Stats loadStats = stats(loads), loadCpuStats = stats(loadCpus);
    SafetensorsIndex index = SafetensorsReader::readIndex(folder / "weights.fp16.safetensors");
    const double f32WeightsMb = static_cast<double>(index.totalElementCount()) * 4.0 / (1024.0 * 1024.0);
    // The load apart from the windows, warm page cache; its CPU time says what it costs where
    // the machine is shared (the wall time is then mostly waiting for a core).
    std::printf("model: %lld tensors, %lld parameters, F32 weights %.0f MB, file %.0f MB, loaded in %.2f s "
                "(median of %zu loads; best %.2f s; %.2f s of CPU over %d threads, best %.2f s)\n",
                static_cast<long long>(index.tensorCount()), static_cast<long long>(index.totalElementCount()),
                f32WeightsMb, static_cast<double>(std::filesystem::file_size(folder / "weights.fp16.safetensors")) / (1024.0 * 1024.0),
                loadStats.median, loads.size(), loadStats.min, loadCpuStats.median, ComputePool::shared().threadCount(),
                loadCpuStats.min);

    struct Row {
        int threads;
        Stats total, encoder;
        double peak;
        std::string load;
        double cpuSec, cpuPerWall, corePeak;
    };
    std::vector<Row> rows;
    for (int threads : threadCounts) {
        ComputePool::shared().setThreadCount(threads);
        // Warm-up: buffers allocated and pages touched once, out of the timed runs.
        for (int w = 0; w < 2; ++w)
            network->transcribe(audio, 16000);
        std::vector<double> totals, encoders, decodes;
        GigaAMProTimedTranscription last;
        const long faults0 = minorFaults();
        const double cpu0 = processCpuSeconds();
        double wall = 0;
        for (int r = 0; r < repeat; ++r) {
            const double a = now();
            MelFeatures m = network->melProcessor().features(audio);
            last = network->transcribeTimed(m.values, m.shape, m.frameCount);
            totals.push_back(now() - a);
            wall += totals.back();
            encoders.push_back(last.timing.encoderSec);
            decodes.push_back(last.timing.rnntGreedySec);
        }
        const double faults = static_cast<double>(minorFaults() - faults0) / repeat;
        const Stats total = stats(totals), enc = stats(encoders), dec = stats(decodes);
        // The windows' CPU time (the pool's waiting included): where the machine is shared, what
        // the cores did in the time they had, apart from the time others had them.
        const double cpuSec = (processCpuSeconds() - cpu0) / repeat, cpuShare = (processCpuSeconds() - cpu0) / wall;
        const double peak = fmapeak::onPool(), corePeak = fmapeak::onCpu(3);
        rows.push_back({threads, total, enc, peak, fmapeak::loadText(), cpuSec, cpuShare, corePeak});
        std::printf("engine, %d threads, per window: encoder %.3f s, decode %.3f s (%lld steps, %zu tokens), total "
                    "%.3f s; RTF %.4f (median of %d; best %.4f: encoder %.3f, decode %.3f); %.0f page faults\n",
                    threads, enc.median, dec.median, static_cast<long long>(last.timing.rnntStepCount),
                    last.transcription.tokenIds.size(), total.median, total.median / seconds, repeat,
                    total.min / seconds, enc.min, dec.min, faults);
    }

    // The encoder against the cores' peak and against one thread.
    const double encoderGflop = fmapeak::encoderGflop(mel.frameCount);
    std::printf("encoder, %.2f GFLOP per window, path %s: median time, share of the measured %s FMA peak of as many "
                "threads, share of linear scaling from %d thread(s)\n",
                encoderGflop, kernelPathName(kernelPath()), fmapeak::vectorName().c_str(), rows.front().threads);
    for (const Row &r : rows)
        std::printf("  %2d threads: %.3f s (best %.3f s), %.1f GFLOP/s, %3.0f %% of peak (%.1f GFLOP/s), %3.0f %% of "
                    "linear; %s\n",
                    r.threads, r.encoder.median, r.encoder.min, encoderGflop / r.encoder.median,
                    r.peak > 0 ? 100.0 * encoderGflop / r.encoder.median / r.peak : 0.0, r.peak,
                    100.0 * rows.front().encoder.median * rows.front().threads / (r.encoder.median * r.threads),
                    r.load.c_str());
    std::printf("the same windows on the CPU time they got (the pool's waiting included): window GFLOP per CPU second "
                "against one core's peak on its CPU time\n");
    for (const Row &r : rows)
        std::printf("  %2d threads: %.2f CPU s a window, %.1f of the %d cores busy, %.1f GFLOP per CPU s, %3.0f %% of "
                    "one core's peak (%.1f GFLOP/s)\n",
                    r.threads, r.cpuSec, r.cpuPerWall, r.threads, encoderGflop / r.cpuSec,
                    r.corePeak > 0 ? 100.0 * encoderGflop / r.cpuSec / r.corePeak : 0.0, r.corePeak);

    // Decoding at its worst: a blank that never wins, so every frame takes ten symbols.
    if (!modelDir) {
        test::writeFullHead(headFile, -30.0f);
        GigaAMTensorStore store(headFile);
        GigaAMRNNTHead head(store, kBlank);
        RNNTGreedyDecoder decoder({kBlank, 10});
        for (int threads : threadCounts) {
            ComputePool::shared().setThreadCount(threads);
            encoded = encode();
            decoder.decodeTimed(head, encoded->encoded, encoded->length); // warm-up
            std::vector<double> times;
            RNNTGreedyTimedDecodeResult last;
            for (int r = 0; r < repeat; ++r) {
                const double a = now();
                last = decoder.decodeTimed(head, encoded->encoded, encoded->length);
                times.push_back(now() - a);
            }
            const Stats s = stats(times);
            const double steps = static_cast<double>(std::max<int64_t>(1, last.timing.stepCount));
            std::printf("decode worst case (10 symbols every frame), %d threads: %.3f s median, %.3f s best, %lld "
                        "steps (%.1f us a step), %zu tokens\n",
                        threads, s.median, s.min, static_cast<long long>(last.timing.stepCount), 1e6 * s.median / steps,
                        last.result.tokens.size());
        }
        encoded.reset();
    }
    const double peak = peakRssMb();
    std::printf("peak resident memory: %.0f MB (%.0f MB before loading), %.2f x the F32 weights\n", peak,
                rssBeforeLoad, peak / f32WeightsMb);
    network.reset();

    if (torch) {
        const std::filesystem::path script = std::filesystem::path(GIGAAM_SOURCE_DIR) / "bench" / "gigaam" / "torch_bench.py";
        if (!std::filesystem::exists("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import torch' 2>/dev/null") != 0) {
            std::printf("PyTorch: not installed (apt-get install python3-torch), skipped\n");
        } else {
            for (const Row &row : rows) {
                const std::string out = runTorch(script, folder, tmp / "audio.f32", row.threads, repeat);
                const size_t brace = out.rfind('{');
                nlohmann::json j = nlohmann::json::parse(brace == std::string::npos ? std::string() : out.substr(brace),
                                                         nullptr, false);
                if (j.is_discarded() || !j.contains("min")) {
                    std::printf("pytorch, %d threads: %s", row.threads, out.c_str());
                    continue;
                }
                const double tmin = j["min"], tmed = j["median"];
                std::printf("pytorch %s, %d threads, per window: encoder %.3f s, decode %.3f s (%d tokens), total "
                            "%.3f s; RTF %.4f (median; best %.4f); peak resident memory %.0f MB\n",
                            j.value("torch", "?").c_str(), row.threads, j.value("encoder_median", 0.0),
                            j.value("decode_median", 0.0), j.value("tokens", 0), tmed, tmed / seconds, tmin / seconds,
                            j.value("peak_rss_mb", 0.0));
                std::printf("  engine is %.2f x faster than pytorch at %d threads (median vs median; best vs best "
                            "%.2f x)\n",
                            tmed / row.total.median, row.threads, tmin / row.total.min);
            }
        }
    }
    std::printf("load average at the end: %s\n", loadAverage().c_str());
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
