// Real-time factor of a 60 s dictation through the "Core ML" GigaAM engine on the full-size
// network with random weights: the file path's chunking (with speech probabilities that mark a
// pause every 9 s, and without a detector: plain 20 s windows), each window's front end and
// encoder on its real frames (at most 1,999), and the greedy search. Run on all cores and on 2.
//
//   localrecognition_bench [--threads 8,2] [--repeat 2] [--model FOLDER]

#include "randommodel.h"

#include "dictationchunks.h"
#include "gigaamwindowedrecognizer.h"

#include <gigaam/tensor.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

using namespace vesko::localrecognition;

namespace {

// Seconds on the steady clock, which never jumps when the system time is set. The zero point is
// arbitrary, so only the difference of two calls means something.
double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<int> parseList(const std::string &s)
{
    // Splits at the commas, so "8,2" gives {8, 2} and an empty string gives an empty list, with
    // which no timing is run. Every item has to begin with a number, because std::stoi throws
    // otherwise.
    std::vector<int> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, ','))
        out.push_back(std::stoi(item));
    return out;
}

/// Speech everywhere but a 0.5 s pause every 9 s.
class PausesEveryNineSeconds final : public VoiceActivityManager {
public:
    std::vector<float> process(const std::vector<float> &samples) override
    {
        // One probability per 4,096 samples, rounded up so that a partial last block gets one too:
        // 960,000 samples make 234.4 blocks, hence 235 entries.
        std::vector<float> p((samples.size() + 4095) / 4096, 0.9f);
        for (size_t i = 0; i < p.size(); ++i) {
            // A block of 4,096 samples lasts 0.256 s at 16 kHz. Entries 34 and 35 start at 8.704 s
            // and 8.96 s and become the first pause; entry 36, at 9.216 s, is speech again.
            const double t = static_cast<double>(i) * 0.256;
            if (std::fmod(t, 9.0) > 8.5)
                p[i] = 0.1f;
        }
        return p;
    }
};

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threads = {static_cast<int>(std::thread::hardware_concurrency()), 2};
    int repeat = 2;
    std::filesystem::path model;
    // Options are read as name and value pairs. An unknown name is skipped together with its
    // value, and a last name without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads"))
            threads = parseList(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--repeat"))
            repeat = std::max(1, std::atoi(argv[i + 1]));
        else if (!std::strcmp(argv[i], "--model"))
            model = argv[i + 1];
    }

    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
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
    for (bool detector : {true, false}) {
        GigaAMCoreMLRecognizer::Options options;
        options.speechActivity = [detector]() -> std::unique_ptr<SpeechActivity> {
            if (!detector)
                return nullptr;
            return std::make_unique<SpeechActivity>(std::make_unique<PausesEveryNineSeconds>());
        };
        const double l0 = now();
        GigaAMCoreMLRecognizer recognizer(folder, options);
        const double loadSeconds = now() - l0;
        // transcribeLoaded returns only text, so the chunks are cut here again from the same
        // made-up probabilities, for the count and for the stage figures below. Without a detector
        // the argument is nullopt, which is not the same as an empty list of probabilities.
        const auto probabilities = detector ? PausesEveryNineSeconds().process(audio) : std::vector<float>();
        const auto chunks = DictationChunks::chunks(audio, detector ? std::optional(probabilities) : std::nullopt);
        std::printf("%s: %zu chunks, load %.2f s\n", detector ? "with speech probabilities" : "without a detector",
                    chunks.size(), loadSeconds);
        // Built after loadSeconds was taken, so loading this second engine is not part of the
        // printed load time.
        GigaAMCoreML engine(folder, folder, false);
        for (int n : threads) {
            // The pool is shared, so one call sets the count for both the recognizer and the
            // engine.
            gigaam::ComputePool::shared().setThreadCount(n);
            double best = 1e9;
            qsizetype words = 0;
            for (int r = 0; r < repeat; ++r) {
                vesko::localrecognition::InferenceCancellation unlimited(vesko::Clock::system(),
                                                                         std::numeric_limits<double>::infinity());
                const double t0 = now();
                const QString text = recognizer.transcribeLoaded(audio, unlimited);
                // The fastest run counts, since other load on the machine can only add time. A
                // best of 3 s for 60 s of audio would print as RTF 0.0500.
                best = std::min(best, now() - t0);
                words = text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
            }
            // Where the time goes: the same chunks through the engine, figures summed.
            vesko::localrecognition::InferenceCancellation unlimited(vesko::Clock::system(),
                                                                     std::numeric_limits<double>::infinity());
            // These sums come from one extra pass, while best is the minimum over the repeats, so
            // the stage times need not add up to it.
            GigaAMCoreML::Statistics sums;
            for (const auto &chunk : chunks)
                for (const auto &[key, value] : engine.transcribe(chunk.samples, 20, unlimited).statistics)
                    sums[key] += value;
            std::printf("  threads=%d  %.2f s for %.0f s of audio  RTF %.4f  (%lld words; front end %.2f s, encoder "
                        "%.2f s, search %.2f s, %.0f joint steps)\n",
                        n, best, seconds, best / seconds, static_cast<long long>(words), sums["frontendSeconds"],
                        sums["encoderSeconds"], sums["rnntSeconds"], sums["jointSteps"]);
        }
    }
    // The error code overload keeps a failed removal from throwing. Only the temporary folder
    // goes; a folder given with --model stays.
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
