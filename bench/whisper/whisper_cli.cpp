// Runs a Whisper model folder on audio files as the application does and prints each text (one
// line a file, after its name and a tab where there are several). Not a product feature: a tool
// for trying model folders by hand.
//
//   whisper-cli MODEL_FOLDER AUDIO_FILE... [--language xx] [--threads N]
//   whisper-cli --install PUBLISHED_FOLDER MODEL_FOLDER

#include <whisper/whisper.h>

#include <tensor/tensor.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    std::vector<std::string> plain;
    whisper::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads" && i + 1 < argc)
            tensor::ComputePool::shared().setThreadCount(std::max(1, std::atoi(argv[++i])));
        else if (a == "--language" && i + 1 < argc)
            options.language = argv[++i];
        else
            plain.push_back(a);
    }
    try {
        if (plain.size() == 3 && plain[0] == "--install") {
            const double t0 = now();
            whisper::installModel(plain[1], plain[2], [](double f) { std::fprintf(stderr, "\r%5.1f %%", 100 * f); });
            std::fprintf(stderr, "\ninstalled in %.1f s\n", now() - t0);
            return 0;
        }
        if (plain.size() < 2) {
            std::fprintf(stderr,
                         "usage: %s MODEL_FOLDER AUDIO_FILE... [--language xx] [--threads N]\n"
                         "       %s --install PUBLISHED_FOLDER MODEL_FOLDER\n",
                         argv[0], argv[0]);
            return 2;
        }
        const double t0 = now();
        const whisper::Recognizer recognizer(plain[0]);
        std::fprintf(stderr, "loaded in %.2f s, %d threads\n", now() - t0, tensor::ComputePool::shared().threadCount());
        for (size_t i = 1; i < plain.size(); ++i) {
            const double t1 = now();
            const whisper::Transcript t = recognizer.transcribeFile(plain[i], options);
            if (plain.size() > 2)
                std::printf("%s\t%s\n", plain[i].c_str(), t.text.c_str());
            else
                std::printf("%s\n", t.text.c_str());
            std::fflush(stdout);
            std::fprintf(stderr, "%s: %.2f s, language %s\n", plain[i].c_str(), now() - t1, t.language.c_str());
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
