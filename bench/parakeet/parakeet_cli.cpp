// Runs a Parakeet engine folder on an audio file as the application does and prints the text, the
// timed words and the timings as JSON. Not a product feature: a tool for trying folders by hand.
// With --install, the published files in PUBLISHED are converted into MODEL_FOLDER first (when
// it is not already a whole folder). With several audio files, one line of JSON each.
//
//   parakeet-cli MODEL_FOLDER AUDIO_FILE... [--threads N] [--install PUBLISHED]

#include <parakeet/parakeet.h>
#include <speech/audio.h>
#include <tensor/tensor.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL_FOLDER AUDIO_FILE... [--threads N] [--install PUBLISHED]\n", argv[0]);
        return 2;
    }
    std::string published;
    std::vector<std::string> files;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            tensor::ComputePool::shared().setThreadCount(std::max(1, std::atoi(argv[++i])));
        else if (a == "--install" && i + 1 < argc)
            published = argv[++i];
        else
            files.push_back(a);
    }
    try {
        if (!published.empty() && !parakeet::isComplete(argv[1])) {
            const double t = now();
            int shown = -1;
            parakeet::installModel(published, argv[1], [&](double f) {
                if (static_cast<int>(100 * f) != shown)
                    std::fprintf(stderr, "\rinstalling %3d %%", shown = static_cast<int>(100 * f));
            });
            std::fprintf(stderr, "\ninstalled in %.1f s\n", now() - t);
        }
        const double t0 = now();
        const parakeet::Recognizer recognizer(argv[1]);
        const double t1 = now();
        for (const std::string &file : files) {
            const double t2 = now();
            const speech::AudioBuffer audio = speech::AudioLoader::load(file, 16000);
            const double t3 = now();
            const parakeet::Transcript result = recognizer.transcribe(audio.samples);
            const double t4 = now();
            const double duration = static_cast<double>(audio.samples.size()) / 16000.0;
            nlohmann::ordered_json out;
            if (files.size() > 1)
                out["file"] = file;
            out["text"] = result.text;
            out["words"] = nlohmann::ordered_json::array();
            for (const speech::TimedWord &w : result.words)
                out["words"].push_back({{"text", w.text}, {"start", w.start}, {"end", w.end}});
            out["duration"] = duration;
            std::cout << out.dump(files.size() > 1 ? -1 : 2) << std::endl;
            std::fprintf(stderr, "load %.2f s, audio %.3f s, recognition %.3f s for %.2f s of audio (RTF %.4f), %d threads\n",
                         t1 - t0, t3 - t2, t4 - t3, duration, duration > 0 ? (t4 - t3) / duration : 0.0,
                         tensor::ComputePool::shared().threadCount());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
