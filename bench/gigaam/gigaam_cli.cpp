// Runs a GigaAM model folder on an audio file and prints the result JSON and the timings.
// Not a product feature: a tool for trying model folders by hand.
//
//   gigaam-cli MODEL_FOLDER AUDIO_FILE [--threads N]
//
// Audio longer than one 20 s window is cut at quiet points as the application does; the words
// of each window are shifted to the time of the window.

#include "gigaam/recognizer.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace gigaam;

namespace {
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL_FOLDER AUDIO_FILE [--threads N]\n", argv[0]);
        return 2;
    }
    for (int i = 3; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--threads")
            ComputePool::shared().setThreadCount(std::max(1, std::atoi(argv[i + 1])));
    try {
        double t0 = now();
        GigaAMConfiguration config;
        config.modelDirectory = argv[1];
        GigaAMRecognizer recognizer(config);
        double t1 = now();
        const int rate = static_cast<int>(recognizer.bundle().manifest().sampleRate);
        AudioBuffer audio = AudioLoader::load(argv[2], rate);
        double t2 = now();

        GigaAMResult result;
        std::vector<std::string> texts;
        int64_t start = 0;
        for (int64_t cut : GigaAMLocalRecognizer::windowCuts(audio.samples, rate)) {
            std::vector<float> window(audio.samples.begin() + start, audio.samples.begin() + cut);
            GigaAMResult part = recognizer.transcribe(window, rate);
            texts.push_back(part.text);
            const double offset = static_cast<double>(start) / rate;
            for (GigaAMProWord w : part.words) {
                w.start += offset;
                w.end += offset;
                result.words.push_back(w);
            }
            start = cut;
        }
        double t3 = now();
        result.text = GigaAMLocalRecognizer::joinTexts(texts);
        result.duration = static_cast<double>(audio.samples.size()) / rate;
        nlohmann::ordered_json out = toJson(result);
        std::cout << out.dump(2) << "\n";
        std::fprintf(stderr,
                     "load %.2f s, audio %.3f s, recognition %.3f s for %.2f s of audio (RTF %.4f), %zu windows, "
                     "%d threads\n",
                     t1 - t0, t2 - t1, t3 - t2, *result.duration,
                     *result.duration > 0 ? (t3 - t2) / *result.duration : 0.0, texts.size(),
                     ComputePool::shared().threadCount());
        std::fprintf(stderr, "%s\n", recognizer.runtimeSummary().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
