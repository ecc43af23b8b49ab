// Runs a GigaAM model folder on an audio file as the application does and prints the text, the
// timed words and the timings as JSON. Not a product feature: a tool for trying model folders
// by hand.
//
//   gigaam-cli MODEL_FOLDER AUDIO_FILE [--threads N]

#include <speech/audio.h>
#include <gigaam/tensorlayer.h>
#include "gigaam/windowedrecognizer.h"
#include <speech/windows.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>

using namespace gigaam;
using namespace tensor;
using speech::windowCuts;
using speech::windowSampleRate;

namespace {
// Seconds on the monotonic clock. Its zero point is arbitrary, so only the difference of two calls
// means anything.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s MODEL_FOLDER AUDIO_FILE [--threads N]\n", argv[0]);
        // Exit status 2 marks wrong usage; 1, below, marks a failed load or recognition.
        return 2;
    }
    // Steps by one, so the option is found at any position after the two paths. A final --threads
    // without a value is ignored, and a value that is not a number reads as 0 and becomes 1
    // thread.
    for (int i = 3; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--threads")
            ComputePool::shared().setThreadCount(std::max(1, std::atoi(argv[i + 1])));
    try {
        const double t0 = now();
        const WindowedRecognizer recognizer(argv[1]);
        const double t1 = now();
        const speech::AudioBuffer audio = speech::AudioLoader::load(argv[2], static_cast<int>(windowSampleRate));
        const double t2 = now();
        const WindowedRecognizer::Transcript result = recognizer.transcribe(audio.samples);
        const double t3 = now();
        // Samples over the rate they were loaded at: the two must stay the same constant, or the
        // duration and the RTF go wrong.
        const double duration = static_cast<double>(audio.samples.size()) / static_cast<double>(windowSampleRate);

        nlohmann::ordered_json out;
        out["text"] = result.text;
        out["words"] = nlohmann::ordered_json::array();
        // Each inner list of name and value pairs becomes one JSON object, its keys in the order
        // written.
        for (const TimedWord &w : result.words)
            out["words"].push_back({{"text", w.text}, {"start", w.start}, {"end", w.end}});
        out["duration"] = duration;
        std::cout << out.dump(2) << "\n";
        // Timings go to stderr so that stdout holds nothing but the JSON. RTF is recognition time
        // over audio length: 1.5 s for 60 s gives 0.0250, and empty audio prints 0 instead of
        // dividing by zero.
        std::fprintf(stderr,
                     "load %.2f s, audio %.3f s, recognition %.3f s for %.2f s of audio (RTF %.4f), %zu windows, "
                     "%d threads; front end %.3f s, encoder %.3f s, search %.3f s\n",
                     t1 - t0, t2 - t1, t3 - t2, duration, duration > 0 ? (t3 - t2) / duration : 0.0,
                     windowCuts(audio.samples).size(), ComputePool::shared().threadCount(),
                     result.statistics.frontendSeconds, result.statistics.encoderSeconds,
                     result.statistics.searchSeconds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
