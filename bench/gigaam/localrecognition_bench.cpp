// Real-time factor of a 60 s dictation through the recognizer of the local engines on the
// full-size network with random weights: the 20 s windows cut at quiet points, each window's
// front end and encoder on its real frames (at most 1,999), and the greedy search. Run on all
// cores and on 2.
//
//   localrecognition_bench [--threads 8,2] [--repeat 2] [--model FOLDER]

#include "randommodel.h"

#include "gigaam/tensor.h"
#include "gigaam/windowedrecognizer.h"
#include "gigaam/windows.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

size_t wordCount(const std::string &text)
{
    std::stringstream in(text);
    std::string word;
    size_t n = 0;
    while (in >> word)
        ++n;
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threads = {static_cast<int>(std::thread::hardware_concurrency()), 2};
    int repeat = 2;
    std::filesystem::path model;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads"))
            threads = parseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--model"))
            model = argv[i + 1];
    }

    char tmpl[] = "/tmp/localrec-bench-XXXXXX";
    const std::filesystem::path tmp = mkdtemp(tmpl);
    std::filesystem::path folder = model;
    if (folder.empty()) {
        folder = tmp / "model";
        std::filesystem::create_directories(folder);
        const double t0 = now();
        gigaam::test::writeFullModel(folder);
        std::printf("wrote the full-size random model in %.1f s\n", now() - t0);
    }

    const double seconds = 60.0;
    const std::vector<float> audio = gigaam::test::syntheticAudio(static_cast<size_t>(seconds * 16000));
    const double l0 = now();
    const gigaam::WindowedRecognizer recognizer(folder);
    const double loadSeconds = now() - l0;
    std::printf("%zu windows, load %.2f s\n", gigaam::windowCuts(audio).size(), loadSeconds);
    for (int n : threads) {
        gigaam::ComputePool::shared().setThreadCount(n);
        double best = 1e9;
        gigaam::WindowedRecognizer::Transcript last;
        for (int r = 0; r < repeat; ++r) {
            const double t0 = now();
            last = recognizer.transcribe(audio);
            best = std::min(best, now() - t0);
        }
        const auto &s = last.statistics;
        std::printf("  threads=%d  %.2f s for %.0f s of audio  RTF %.4f  (%zu words; front end %.2f s, encoder "
                    "%.2f s, search %.2f s, %lld joint steps)\n",
                    n, best, seconds, best / seconds, wordCount(last.text), s.frontendSeconds, s.encoderSeconds,
                    s.searchSeconds, static_cast<long long>(s.jointSteps));
    }
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
