// Real-time factor of one 20 s window on the full-size GigaAM network with random weights, at
// several thread counts, peak resident memory against the F32 weights, and the same network in
// PyTorch (torch_bench.py) on the same machine in the same run.
//
//   gigaam_bench [--threads 8,2] [--repeat 3] [--model FOLDER] [--no-torch]

#include "randommodel.h"

#include "gigaam/recognizer.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <sstream>

using namespace gigaam;

namespace {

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

std::vector<int> parseList(const std::string &s)
{
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoi(item));
    return out;
}

std::string runTorch(const std::filesystem::path &script, const std::filesystem::path &folder,
                     const std::filesystem::path &audio, int threads, int repeat)
{
    std::string n = std::to_string(threads);
    std::string cmd = "OMP_NUM_THREADS=" + n + " OPENBLAS_NUM_THREADS=" + n + " MKL_NUM_THREADS=" + n +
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
    std::vector<int> threadCounts = {8, 2};
    int repeat = 3;
    std::optional<std::filesystem::path> modelDir;
    bool torch = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threadCounts = parseList(argv[++i]);
        else if (a == "--repeat" && i + 1 < argc)
            repeat = std::max(1, std::atoi(argv[++i]));
        else if (a == "--model" && i + 1 < argc)
            modelDir = argv[++i];
        else if (a == "--no-torch")
            torch = false;
        else {
            std::fprintf(stderr, "usage: %s [--threads 8,2] [--repeat 3] [--model FOLDER] [--no-torch]\n", argv[0]);
            return 2;
        }
    }

    std::printf("GigaAM v3 benchmark: one 20 s window, encoder + greedy RNN-T decoding\n");
    std::printf("kernels: %s\n", kernelDescription().c_str());
    std::printf("cpus online: %ld\n", sysconf(_SC_NPROCESSORS_ONLN));

    char tmpl[] = "/tmp/gigaam-bench-XXXXXX";
    std::filesystem::path tmp = mkdtemp(tmpl);
    std::filesystem::path folder = modelDir ? *modelDir : tmp / "model";
    if (!modelDir) {
        std::filesystem::create_directories(folder);
        double t0 = now();
        test::writeFullModel(folder);
        std::printf("wrote random full-size model in %.1f s\n", now() - t0);
    }
    const double rssBeforeLoad = peakRssMb();
    double t0 = now();
    GigaAMConfiguration config;
    config.modelDirectory = folder;
    GigaAMRecognizer recognizer(config);
    const double loadSec = now() - t0;
    SafetensorsIndex index = SafetensorsReader::readIndex(folder / "weights.fp16.safetensors");
    const double f32WeightsMb = static_cast<double>(index.totalElementCount()) * 4.0 / (1024.0 * 1024.0);
    std::printf("model: %lld tensors, %lld parameters, F32 weights %.0f MB, loaded in %.2f s\n",
                static_cast<long long>(index.tensorCount()), static_cast<long long>(index.totalElementCount()),
                f32WeightsMb, loadSec);

    const std::vector<float> audio = test::syntheticAudio(320000);
    const double seconds = 20.0;
    {
        std::ofstream f(tmp / "audio.f32", std::ios::binary);
        f.write(reinterpret_cast<const char *>(audio.data()), static_cast<std::streamsize>(audio.size() * 4));
    }

    struct Row {
        int threads;
        double min, mean;
    };
    std::vector<Row> rows;
    for (int threads : threadCounts) {
        ComputePool::shared().setThreadCount(threads);
        recognizer.transcribe(audio, 16000); // warm-up: buffers and pages touched once
        std::vector<double> totals;
        GigaAMProTimedTranscription last;
        for (int r = 0; r < repeat; ++r) {
            double a = now();
            MelFeatures mel = recognizer.model().melProcessor().features(audio);
            double melSec = now() - a;
            last = recognizer.transcribeTimed(mel.values, mel.shape, mel.frameCount);
            totals.push_back(now() - a);
            if (r == repeat - 1)
                std::printf("  threads %d: mel %.3f s, encoder %.3f s, decoding %.3f s (%lld steps: decoder %.3f, "
                            "joint %.3f), %zu tokens\n",
                            threads, melSec, last.timing.encoderSec, last.timing.rnntGreedySec,
                            static_cast<long long>(last.timing.rnntStepCount), last.timing.rnntDecoderSec,
                            last.timing.rnntJointSec, last.transcription.tokenIds.size());
        }
        double mn = *std::min_element(totals.begin(), totals.end());
        double mean = std::accumulate(totals.begin(), totals.end(), 0.0) / static_cast<double>(totals.size());
        rows.push_back({threads, mn, mean});
        std::printf("engine, %d threads: %.3f s min, %.3f s mean, RTF %.4f (min) %.4f (mean)\n", threads, mn, mean,
                    mn / seconds, mean / seconds);
    }
    const double peak = peakRssMb(); // before a second model is loaded
    // Decoding at its worst: a joint without the blank's head start emits up to ten tokens on
    // every frame, so the loop runs its per-step kernels about ten times per frame.
    if (!modelDir) {
        const std::filesystem::path busy = tmp / "busy-joint";
        std::filesystem::create_directories(busy);
        test::writeFullModel(busy, 0.0f);
        GigaAMConfiguration busyConfig;
        busyConfig.modelDirectory = busy;
        GigaAMRecognizer busyRecognizer(busyConfig);
        const MelFeatures mel = busyRecognizer.model().melProcessor().features(audio);
        for (int threads : threadCounts) {
            ComputePool::shared().setThreadCount(threads);
            double best = 1e9;
            GigaAMProTimedTranscription last;
            for (int r = 0; r < repeat; ++r) {
                last = busyRecognizer.transcribeTimed(mel.values, mel.shape, mel.frameCount);
                best = std::min(best, last.timing.rnntGreedySec);
            }
            std::printf("decoding, non-blank joint, %d threads: %.3f s min for %lld steps (%.1f us a step: decoder "
                        "%.3f s, joint %.3f s), %zu tokens\n",
                        threads, best, static_cast<long long>(last.timing.rnntStepCount),
                        1e6 * best / static_cast<double>(std::max<int64_t>(1, last.timing.rnntStepCount)),
                        last.timing.rnntDecoderSec, last.timing.rnntJointSec, last.transcription.tokenIds.size());
        }
        std::filesystem::remove_all(busy);
    }
    std::printf("peak resident memory: %.0f MB (%.0f MB before loading), %.2f x the F32 weights\n", peak,
                rssBeforeLoad, peak / f32WeightsMb);

    if (torch) {
        const std::filesystem::path script = std::filesystem::path(GIGAAM_SOURCE_DIR) / "bench" / "gigaam" / "torch_bench.py";
        if (!std::filesystem::exists("/usr/bin/python3") || std::system("/usr/bin/python3 -c 'import torch' 2>/dev/null") != 0) {
            std::printf("PyTorch: not installed (apt-get install python3-torch), skipped\n");
        } else {
            for (const Row &row : rows) {
                std::string out = runTorch(script, folder, tmp / "audio.f32", row.threads, repeat);
                std::printf("pytorch, %d threads: %s", row.threads, out.c_str());
                auto pos = out.find("\"min\": ");
                if (pos != std::string::npos) {
                    double tmin = std::atof(out.c_str() + pos + 7);
                    std::printf("  pytorch RTF %.4f; engine is %.2f x faster (min vs min)\n", tmin / seconds, tmin / row.min);
                }
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
