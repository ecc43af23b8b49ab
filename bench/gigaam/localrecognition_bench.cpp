// Real-time factor of about a minute of dictation through the recognizer of the local engines
// on the full-size network with random weights: the 20 s windows cut at quiet points, each
// window's front end and encoder on its real frames (at most 1,999), and the greedy search. The
// audio is speech (espeak-ng, as the tests make it; a tone where it is missing) and the random
// joint's blank is set so that the network gives words at the token rate of speech, as
// gigaam_bench does, so that the search and the text do the work they do in use. The figures of
// one run are printed together: the total is that run's, never below its own parts.
//
//   localrecognition_bench [--threads 8,2] [--repeat 2] [--model FOLDER]

#include "benchargs.h"
#include "randommodel.h"
#include "speakingmodel.h"

#include <speech/audio.h>
#include "gigaam/bundle.h"
#include "gigaam/model.h"
#include <gigaam/tensorlayer.h>
#include "gigaam/windowedrecognizer.h"
#include <speech/windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

namespace {

double now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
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

// The random model's pieces as whole Russian words, so that every token the search gives is a
// word of the text (the test vocabulary's pieces are mostly parts of words).
void writeWordVocabulary(const std::filesystem::path &folder)
{
    const char *words[] = {"план", "работ", "неделя", "сроки", "бюджет", "проект", "встреча", "задача", "отчёт",
                           "клиент", "договор", "команда", "вопрос", "решение", "данные", "система"};
    std::string json = "{\"pieces\": [";
    for (int i = 0; i < 1024; ++i)
        json += (i ? ", \"\u2581" : "\"\u2581") + std::string(words[i % 16]) + "\"";
    json += "], \"unk_id\": null}";
    gigaam::test::writeBytes(folder / "tokenizer_vocab.json", json);
}

// About a minute of Russian speech at 16 kHz, or nothing where espeak-ng cannot make it.
std::vector<float> spokenRussian(const std::filesystem::path &folder)
{
    const std::string sentence = "Сегодня мы обсудили план работ на следующую неделю, сроки поставки и бюджет проекта. ";
    std::string text;
    for (int i = 0; i < 9; ++i)
        text += sentence;
    const std::filesystem::path wav = folder / "speech.wav";
    const std::string cmd = "espeak-ng -v ru -s 150 -w '" + wav.string() + "' '" + text + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0 || !std::filesystem::exists(wav))
        return {};
    try {
        return speech::AudioLoader::load(wav, 16000).samples;
    } catch (const std::exception &) {
        return {};
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<int> threads = {static_cast<int>(std::thread::hardware_concurrency()), 2};
    int repeat = 2;
    std::filesystem::path model;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--threads"))
            threads = benchargs::parseList(argv[i + 1]);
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
        writeWordVocabulary(folder);
        std::printf("wrote the full-size random model in %.1f s\n", now() - t0);
    }

    std::vector<float> audio = spokenRussian(tmp);
    const bool spoken = !audio.empty();
    if (!spoken)
        audio = gigaam::test::syntheticAudio(60 * 16000);
    const double seconds = static_cast<double>(audio.size()) / 16000.0;
    std::printf("audio: %.1f s of %s\n", seconds, spoken ? "speech (espeak-ng)" : "a tone with noise (no espeak-ng)");
    if (model.empty()) {
        // The blank's head start for 3.3 tokens a second over the first window.
        const int64_t firstEnd = speech::windowCuts(audio).front();
        const std::vector<float> window(audio.begin(), audio.begin() + static_cast<std::ptrdiff_t>(firstEnd));
        gigaam::GigaAMProModel network{gigaam::ModelBundle(folder)};
        const gigaam::MelFeatures mel = network.melProcessor().features(window);
        const auto encoded = network.encoder()(gigaam::Tensor(mel.shape, mel.values.data()), mel.frameCount);
        const float start = gigaam::test::makeRandomModelSpeak(folder, encoded,
                                                               static_cast<double>(window.size()) / 16000.0, 3.3);
        std::printf("blank head start %.3f for 3.3 tokens/s\n", start);
    }
    const double l0 = now();
    const gigaam::WindowedRecognizer recognizer(folder);
    const double loadSeconds = now() - l0;
    std::printf("%zu windows, load %.2f s\n", speech::windowCuts(audio).size(), loadSeconds);
    std::string lastText;
    for (int n : threads) {
        gigaam::ComputePool::shared().setThreadCount(n);
        double best = 1e9;
        gigaam::WindowedRecognizer::Transcript last;
        for (int r = 0; r < repeat; ++r) {
            const double t0 = now();
            gigaam::WindowedRecognizer::Transcript t = recognizer.transcribe(audio);
            const double sec = now() - t0;
            if (sec < best) {
                best = sec;
                last = std::move(t);
            }
        }
        const auto &s = last.statistics;
        lastText = last.text;
        std::printf("  threads=%d  %.2f s for %.0f s of audio  RTF %.4f  (%zu tokens, %zu words; front end %.2f s, encoder "
                    "%.2f s, search %.2f s, %lld joint steps)\n",
                    n, best, seconds, best / seconds, last.tokens.size(), wordCount(last.text), s.frontendSeconds, s.encoderSeconds,
                    s.searchSeconds, static_cast<long long>(s.jointSteps));
    }
    size_t cut = 0;
    for (int w = 0; w < 12 && cut != std::string::npos; ++w)
        cut = lastText.find(' ', cut + 1);
    std::printf("the text begins: %s\n", lastText.substr(0, cut).c_str());
    std::error_code ec;
    std::filesystem::remove_all(tmp, ec);
    return 0;
}
