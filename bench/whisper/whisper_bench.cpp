// The Whisper engine's speed on an installed model folder: the encoder's time for one 30 s
// window and its share of this CPU's measured FMA peak, the decoding's time per token, the
// whole recognizer on a recording of about a window and on a short phrase (the phrase also
// heard over the whole window, as before windows were cut where their audio ends, in turn with
// it), and peak memory, at several thread counts.
//
//   whisper_bench MODEL_FOLDER [--threads 1,2,4,8] [--runs 3] [--audio FILE] [--phrase FILE]
//                 [--parts]
//
// --parts times only the encoder and the decoding (no recognizer: for profiles of them).
//
// Without --audio the recording is an English passage espeak-ng says (about 29 s); without
// --phrase the phrase is a sentence it says (about 4.7 s).

#include "benchargs.h"
#include "fmapeak.h"

#include "whisper/decoding.h"
#include "whisper/frontend.h"
#include "whisper/model.h"
#include "whisper/network.h"
#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <speech/audio.h>
#include <tensor/safetensors.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using fmapeak::now;

// Counts a multiply-add as two operations and leaves out the small work such as normalisation.
// With 1500 positions, width 512, hidden width 2048, 80 mels and 6 layers, the convolutions take
// 3.1 GFLOP and each layer 14.0, about 87 in all.
double encoderGflop(const whisper::Dimensions &d)
{
    const double T = static_cast<double>(d.audioContext), w = static_cast<double>(d.audioWidth);
    // The first convolution runs over 2T frames and the second halves them to T; both have a
    // kernel of 3.
    const double convolutions = 2.0 * 2 * T * w * 3 * static_cast<double>(d.mels) + 2.0 * T * w * 3 * w;
    // 4w² stands for the query, key, value and output projections, 2w·hidden for the two
    // feed-forward matrices. The T² term is attention itself: the scores and the weighted sum,
    // 2T²w each.
    const double layer = 2.0 * T * (4 * w * w + 2 * w * static_cast<double>(d.audioHidden)) + 4.0 * T * T * w;
    return 1e-9 * (convolutions + static_cast<double>(d.audioLayers) * layer);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that does not fall when memory is
// released, so a later figure includes all that went before.
double peakRssMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// Sorts its own copy, which must not be empty. An even count gives the upper middle value: of
// four, the third smallest.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Passes the calls of decodeWindow on to the decoder and counts the tokens on the way, which gives
// the divisor for the time per token. It only refers to the decoder, which must outlive it.
class Steps final : public whisper::StepNetwork {
public:
    explicit Steps(whisper::Decoder &d)
        : m_d(d)
    {
    }
    const float *append(const int64_t *t, int64_t n) override
    {
        // Adds the tokens and not the call, so appending four at once counts four.
        m_appended += n;
        return m_d.append(t, n);
    }
    // The count is not lowered, since the work for the dropped tokens has been done and is in the
    // measured time.
    void truncate(int64_t length) override { m_d.truncate(length); }
    int64_t appended() const { return m_appended; }

private:
    whisper::Decoder &m_d;
    int64_t m_appended = 0;
};

// Loads `file` at 16 kHz, or has espeak-ng say `text` first when `file` is empty. The speech goes
// to a fixed name in the temporary folder, so each run writes it anew. A failure throws and ends
// the program through the handler in main.
std::vector<float> spoken(const std::string &file, const std::string &name, const std::string &text)
{
    std::string path = file;
    if (path.empty()) {
        path = (std::filesystem::temp_directory_path() / name).string();
        const std::string command = "espeak-ng -v en-us -s 150 -w '" + path + "' \"" + text + "\"";
        if (std::system(command.c_str()) != 0)
            throw std::runtime_error("espeak-ng failed; give --audio FILE and --phrase FILE");
    }
    return speech::AudioLoader::load(path, 16000).samples;
}

std::vector<float> recordingSamples(const std::string &file)
{
    return spoken(file, "whisper-bench-speech.wav",
                  "The history of the city goes back more than a thousand years. It began as a small village on the river, "
                  "where traders stopped on their way to the sea. Over the centuries it grew into a busy town with markets, "
                  "churches and a university, and today more than a million people live and work here. Every summer the "
                  "old square fills with music, visitors come from all over the country, and the streets of the old town "
                  "stay busy late into the warm summer nights.");
}

std::vector<float> phraseSamples(const std::string &file)
{
    return spoken(file, "whisper-bench-phrase.wav", "Please send me the report before the meeting, and call me after lunch.");
}

// The recognizer's time for `samples`, the best of `runs`; VESKO_WHISPER_WINDOW=whole when `whole`.
double recognizerSeconds(const whisper::Recognizer &recognizer, const std::vector<float> &samples, bool whole, int runs,
                         size_t *words)
{
    // Both cases set the state outright, so a value inherited from the shell cannot turn the
    // normal measurement into the whole-window one.
    if (whole)
        setenv("VESKO_WHISPER_WINDOW", "whole", 1);
    else
        unsetenv("VESKO_WHISPER_WINDOW");
    // Larger than any real time, so the first run replaces it.
    double best = 1e9;
    for (int r = 0; r < runs; ++r) {
        const double t0 = now();
        const whisper::Transcript t = recognizer.transcribe(samples);
        best = std::min(best, now() - t0);
        *words = t.words.size();
    }
    // Cleared again so that later calls, such as the warm-up of the next thread count, run with
    // the normal window.
    unsetenv("VESKO_WHISPER_WINDOW");
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    std::string folder, audioFile, phraseFile;
    std::vector<int> threads{1, 2, 4, 8};
    int runs = 3;
    bool partsOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            threads = benchargs::parseList(argv[++i]);
        else if (a == "--runs" && i + 1 < argc)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--parts")
            partsOnly = true;
        else if (a == "--audio" && i + 1 < argc)
            audioFile = argv[++i];
        else if (a == "--phrase" && i + 1 < argc)
            phraseFile = argv[++i];
        else
            folder = a;
    }
    if (folder.empty()) {
        std::fprintf(stderr, "usage: %s MODEL_FOLDER [--threads 1,2,4,8] [--runs 3] [--audio FILE] [--phrase FILE] "
                             "[--parts]\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as it comes
    try {
        tensor::ComputePool &pool = tensor::ComputePool::shared();
        const std::vector<float> samples = recordingSamples(audioFile), phrase = phraseSamples(phraseFile);
        // 16000 is the rate spoken() loads at; the two must agree for the durations to be right.
        const double duration = static_cast<double>(samples.size()) / 16000.0;
        const double phraseDuration = static_cast<double>(phrase.size()) / 16000.0;
        std::printf("%s, kernels %s, %s\n", fmapeak::cpuModel().c_str(), tensor::kernelDescription().c_str(),
                    fmapeak::loadText().c_str());

        // The recognizer as the application runs it: real-time factor and memory.
        if (!partsOnly) {
            const double t0 = now();
            // Lives only in this block, so the recognizer is destroyed before the parts below load
            // the model for themselves.
            const whisper::Recognizer recognizer(folder);
            std::printf("%s: loaded in %.2f s, peak RSS %.0f MiB\n", folder.c_str(), now() - t0, peakRssMiB());
            for (int n : threads) {
                pool.setThreadCount(n);
                recognizer.transcribe(samples); // pages and buffers in place
                size_t words = 0, phraseWords = 0, wholeWords = 0;
                // In turn, so that the machine's load reaches all three alike.
                double recording = 1e9, quick = 1e9, whole = 1e9;
                // Each call gets a single run and the minimum is kept here, because letting
                // recognizerSeconds do all the runs would put the three cases one after another.
                for (int r = 0; r < runs; ++r) {
                    recording = std::min(recording, recognizerSeconds(recognizer, samples, false, 1, &words));
                    quick = std::min(quick, recognizerSeconds(recognizer, phrase, false, 1, &phraseWords));
                    whole = std::min(whole, recognizerSeconds(recognizer, phrase, true, 1, &wholeWords));
                }
                // RTF is computing time over speech time: 1.5 s for 30 s of speech is 0.050. The
                // other two ratios compare computing times, so a phrase of 0.6 s beside that
                // recording shows 0.40.
                std::printf("  %d threads: %.2f s for %.1f s of speech, RTF %.3f (%zu words); a %.1f s phrase %.2f s "
                            "(%zu words), %.2f of the recording's time; over the whole window %.2f s (%zu words), %.2f\n",
                            n, recording, duration, recording / duration, words, phraseDuration, quick, phraseWords,
                            quick / recording, whole, wholeWords, whole / recording);
            }
            std::printf("  peak RSS %.0f MiB, %s\n", peakRssMiB(), fmapeak::loadText().c_str());
        }

        // The parts: the encoder of one window, the decoding's steps.
        const whisper::ModelDescription d = whisper::readDescription(folder);
        // The encoder and the decoder are both built from this store, which is declared first and
        // so destroyed after them.
        tensor::TensorStore store(std::filesystem::path(folder) / whisper::kWeightsFile);
        const whisper::Encoder encoder(store, d.dims);
        whisper::Decoder decoder(store, d.dims);
        const whisper::Tokenizer tokenizer = whisper::Tokenizer::read(std::filesystem::path(folder) / whisper::kTokensFile, d);
        whisper::FrontEnd frontEnd(whisper::melFilters(d.dims.mels, d.frontEnd.fftLength, d.frontEnd.sampleRate),
                                   whisper::hannWindow(d.frontEnd.fftLength), d.dims.mels, d.frontEnd);
        // `mel` carries the front end's output to the encoder and `audio` the encoder's output to
        // the decoder; both are sized once from the model's description for one window.
        std::vector<float> mel(static_cast<size_t>(d.frontEnd.frames * d.dims.mels));
        std::vector<float> audio(static_cast<size_t>(d.dims.audioContext * d.dims.audioWidth));
        // At most one window is handed over: a longer recording is cut at windowSamples, a shorter
        // one goes in at its real length.
        frontEnd.compute(samples.data(), std::min<int64_t>(static_cast<int64_t>(samples.size()), d.frontEnd.windowSamples),
                         mel.data());
        const double gflop = encoderGflop(d.dims);
        std::printf("encoder: %.0f GFLOP a window; decoder: %lld layers of %lld\n", gflop,
                    static_cast<long long>(d.dims.textLayers), static_cast<long long>(d.dims.textWidth));
        // With temperature 0 as the only entry there is no higher one to fall back to, so the
        // figure is for a single greedy pass.
        whisper::DecodingSettings greedy;
        greedy.temperatures = {0.0f};
        for (int n : threads) {
            pool.setThreadCount(n);
            // Measured again after each change of the thread count, as the encoder's share only
            // makes sense against the peak of the same threads.
            const double peak = fmapeak::onPool();
            // Left out of the times: the first pass at a new thread count also pays for warming
            // up.
            encoder.encode(mel.data(), audio.data());
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                const double t0 = now();
                encoder.encode(mel.data(), audio.data());
                times.push_back(now() - t0);
            }
            const double best = *std::min_element(times.begin(), times.end());
            // An untimed round of the same two steps that are timed below. It has a Steps of its
            // own, so its tokens do not enter the count.
            decoder.setAudio(audio.data());
            Steps warm(decoder);
            whisper::decodeWindow(warm, d, tokenizer, d.languageToken("en"), greedy);
            const double t1 = now();
            // t1 to t2 is the time for the audio keys alone; the decoding is timed from t2 to t3,
            // so neither figure contains the other.
            decoder.setAudio(audio.data());
            const double t2 = now();
            Steps steps(decoder);
            // The language is given as English whatever the recording, so --audio in another
            // language is decoded as English here.
            const whisper::WindowDecoding w = whisper::decodeWindow(steps, d, tokenizer, d.languageToken("en"), greedy);
            const double t3 = now();
            // An encoder of 87 GFLOP that takes 0.5 s runs at 174 GFLOP/s, which is 43.5 % of a
            // peak of 400. The token count is raised to at least 1 to keep the division valid when
            // nothing was appended.
            std::printf("  %d threads: encoder %.3f s (median %.3f), %.0f GFLOP/s, %.1f %% of the FMA peak %.0f GFLOP/s; "
                        "audio keys %.1f ms; decoding %.2f ms a token (%lld steps)\n",
                        n, best, median(times), gflop / best, 100.0 * gflop / best / peak, peak, 1e3 * (t2 - t1),
                        1e3 * (t3 - t2) / static_cast<double>(std::max<int64_t>(1, steps.appended())),
                        static_cast<long long>(steps.appended()));
            (void)w;
        }
        std::printf("%s\n", fmapeak::loadText().c_str());
    } catch (const std::exception &e) {
        // Errors from espeak-ng, the audio or the model end here with exit code 1; a missing
        // folder argument gives 2.
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
