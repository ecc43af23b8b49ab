// The speech-activity network on an audio file: its probability every 256 ms, and the time it
// took against the audio's length.
//
//   speechactivity-cli FILE [--steps]      (--steps: every 32 ms step instead)
#include <speech/audio.h>
#include <speechactivity/speechactivity.h>
#include <tensor/tensor.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

// Probabilities go to standard output, the timing and errors to standard error, so the table can
// be redirected on its own. Returns 2 for a missing file argument and 1 when loading or the
// network throws.
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FILE [--steps]\n", argv[0]);
        return 2;
    }
    // Looked for only directly after the file name; other text there leaves the coarser output.
    const bool steps = argc > 2 && std::strcmp(argv[2], "--steps") == 0;
    try {
        const std::vector<float> samples = speech::AudioLoader::load(argv[1], speechactivity::sampleRate).samples;
        // Built before the clock starts, so the reported time covers the run over the samples and
        // not the setup.
        const speechactivity::SpeechActivity activity;
        const auto start = std::chrono::steady_clock::now();
        const std::vector<float> p = steps ? activity.stepProbabilities(samples.data(), static_cast<int64_t>(samples.size()))
                                           : activity.probabilities(samples);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Has to follow the same choice as the call above, since the row's time is its index times
        // this: row 3 reads 0.768 s by default and 0.096 s with --steps.
        const double each = static_cast<double>(steps ? speechactivity::stepSamples : speechactivity::frameSamples)
            / speechactivity::sampleRate;
        for (size_t i = 0; i < p.size(); ++i)
            std::printf("%7.3f %.3f\n", static_cast<double>(i) * each, static_cast<double>(p[i]));
        const double audio = static_cast<double>(samples.size()) / speechactivity::sampleRate;
        std::fprintf(stderr, "%.1f s of audio in %.1f ms (%d threads, %s)\n", audio, seconds * 1000,
                     tensor::ComputePool::shared().threadCount(), tensor::kernelDescription().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
