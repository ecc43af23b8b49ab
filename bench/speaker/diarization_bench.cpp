// The speaker engine on a made call (bench/recognition/make-conversation with several call
// voices): the call side's track diarized with and without the speaker count, scored against
// the said turns (diarization error rate, turns given the right speaker; speech from the
// speech-activity model), the voice prints of
// each voice's alternate turns compared with each other, the time and the peak memory.
//
//   speaker_diarization_bench FOLDER --published resemblyzer/pretrained.pt [--threads 6] [--merge SIMILARITY]
#include "../benchmemory.h"
#include "diarizationscore.h"

#include <speaker/speaker.h>
#include <speechactivity/speechactivity.h>
#include <tensor/tensor.h>

#include <sndfile.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <set>
#include <sstream>

namespace {

using vesko::bench::FoundSpan;
using vesko::bench::VoiceTurn;

// Joins the .caf files in the folder whose names begin with the prefix and a dash into one run of
// samples. An empty result means that no file matched or none gave samples, and main stops on it.
std::vector<float> readTrack(const std::filesystem::path &folder, const std::string &prefix)
{
    std::vector<std::filesystem::path> files;
    // rfind with position 0 can match only at the start of the name, so with the prefix "call" a
    // file "call-1.caf" is taken, while "recall-1.caf" and "caller.caf" are not.
    for (const auto &e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().rfind(prefix + "-", 0) == 0 && e.path().extension() == ".caf")
            files.push_back(e.path());
    // Directory iteration has no specified order, and the position of a sample in the joined track
    // is its time in the call. Names compare as text, so numbered parts follow each other
    // correctly only when their numbers have equal width.
    std::sort(files.begin(), files.end());
    std::vector<float> out;
    for (const auto &f : files) {
        SF_INFO info{};
        SNDFILE *file = sf_open(f.c_str(), SFM_READ, &info);
        if (!file)
            continue;
        std::vector<float> part(static_cast<size_t>(info.frames));
        sf_readf_float(file, part.data(), info.frames);
        sf_close(file);
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// Reads the tab-separated turns: column 0 is the track, 1 and 2 the start and end in seconds, 4
// the voice. Rows of other tracks are dropped.
std::vector<VoiceTurn> readCallTurns(const std::filesystem::path &path)
{
    std::ifstream in(path);
    std::string line;
    // The first line is read and discarded before the loop, so a turn placed there would not be
    // counted.
    std::getline(in, line);
    std::vector<VoiceTurn> turns;
    while (std::getline(in, line)) {
        std::vector<std::string> fields;
        std::stringstream s(line);
        std::string field;
        while (std::getline(s, field, '\t'))
            fields.push_back(field);
        // getline yields no field after a trailing tab, so a call row whose fifth column is empty
        // splits into four fields and is dropped here instead of adding a voice with no name.
        if (fields.size() >= 5 && fields[0] == "call")
            turns.push_back({fields[4], std::stod(fields[1]), std::stod(fields[2])});
    }
    return turns;
}

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s FOLDER --published FILE | --model FOLDER [--threads N]\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::path model, published;
    int threads = 6;
    speaker::DiarizationSettings settings;
    // Options are read as flag and value pairs. A last flag without a value ends the loop unread,
    // and an unknown flag is passed over together with its value.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--published"))
            published = argv[i + 1];
        else if (!std::strcmp(argv[i], "--model"))
            model = argv[i + 1];
        else if (!std::strcmp(argv[i], "--merge"))
            settings.mergeSimilarity = std::strtof(argv[i + 1], nullptr);
        else if (!std::strcmp(argv[i], "--threads"))
            threads = std::atoi(argv[i + 1]);
    }
    tensor::ComputePool::shared().setThreadCount(threads);
    // A folder given with --model is used as it is and --published is then ignored. Otherwise the
    // published file is read whole and installed into a fixed folder under the temporary
    // directory, which the encoder loads from below.
    if (model.empty()) {
        model = std::filesystem::temp_directory_path() / "vesko-speaker-bench";
        std::ifstream in(published, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        speaker::installSpeakerEncoder(bytes.str(), model);
    }
    const std::vector<float> call = readTrack(folder, "call");
    const std::vector<VoiceTurn> turns = readCallTurns(folder / "turns.tsv");
    if (call.empty() || turns.empty()) {
        std::fprintf(stderr, "no call track or no call turns with voices in %s\n", folder.c_str());
        return 1;
    }
    // Comes before the encoder is built, so that the peak printed at the end takes in its loading
    // as well as the diarization and the voice prints.
    vesko::bench::resetPeak();
    const auto load = std::chrono::steady_clock::now();
    const speaker::SpeakerEncoder encoder(model);
    std::printf("CPU: %s, %d threads\n", tensor::kernelDescription().c_str(), threads);
    std::printf("encoder loaded in %.2f s; call track %.1f s, %zu turns\n", seconds(load),
                static_cast<double>(call.size()) / 16000, turns.size());
    // Computed once, outside the timed part: both diarizations get the same speech probabilities,
    // and their times leave this network out.
    const std::vector<float> speech = speechactivity::SpeechActivity().probabilities(call);
    std::set<std::string> voices;
    for (const auto &t : turns)
        voices.insert(t.voice);
    // The first pass is told how many distinct voices the turns name, the second gets an empty
    // optional and has to find the number itself.
    for (const std::optional<int> count : {std::optional<int>(static_cast<int>(voices.size())), std::optional<int>()}) {
        const auto start = std::chrono::steady_clock::now();
        const auto spans = speaker::diarize(encoder, call.data(), static_cast<int64_t>(call.size()), speech, count, settings);
        const double took = seconds(start);
        std::vector<FoundSpan> found;
        for (const auto &s : spans)
            found.push_back({s.speaker, s.start, s.end});
        // The same spans are scored twice, so the time repeats in both lines. With a collar of
        // 0.25 a turn from 1.0 to 3.0 s has its error counted only from 1.25 to 2.75 s. The turns
        // right are still judged over whole turns; the collar reaches them only through the
        // mapping of speakers to voices.
        for (const double collar : {0.0, 0.25}) {
            const auto score = vesko::bench::scoreDiarization(turns, found, collar);
            std::printf("%s, collar %.2f s: DER %.1f%% (missed %.1f s, false alarm %.1f s, confused %.1f s of %.1f s), "
                        "%d/%d turns right, %d speakers for %d voices, %.2f s (%.0fx real time)\n",
                        count ? ("count " + std::to_string(*count)).c_str() : "no count", collar, 100 * score.errorRate(),
                        score.missed, score.falseAlarm, score.confused, score.said, score.rightTurns, score.turns,
                        score.speakers, score.voices, took, static_cast<double>(call.size()) / 16000 / took);
        }
    }
    // Prints of each voice's odd and even turns.
    const speaker::VoicePrinter printer(encoder);
    std::map<std::string, std::vector<std::vector<float>>> prints;
    for (const std::string &voice : voices)
        for (int half = 0; half < 2; ++half) {
            std::vector<float> samples;
            // Counts this voice's own turns, since k++ runs only after the voice has matched. Its
            // turns 0, 2, 4 go into the first print and 1, 3, 5 into the second, whoever speaks
            // between them.
            int k = 0;
            for (const auto &t : turns)
                if (t.voice == voice && k++ % 2 == half) {
                    const auto a = static_cast<size_t>(t.start * 16000), b = std::min(call.size(), static_cast<size_t>(t.end * 16000));
                    samples.insert(samples.end(), call.begin() + static_cast<ptrdiff_t>(a), call.begin() + static_cast<ptrdiff_t>(b));
                }
            // A half without a print adds nothing, so a voice may end with fewer than two prints
            // and then has no same-voice pair.
            if (auto p = printer.voicePrint(samples.data(), static_cast<int64_t>(samples.size())))
                prints[voice].push_back(*p);
        }
    // The extremes start outside -1 to 1, the range of a dot product of unit-length vectors, so
    // that the first pair replaces them. Without pairs they are printed unchanged, beside a count
    // of 0.
    double same = 0, other = 0, lowestSame = 2, highestOther = -2;
    int sameCount = 0, otherCount = 0;
    for (const auto &[va, pa] : prints)
        for (const auto &[vb, pb] : prints)
            for (size_t i = 0; i < pa.size(); ++i)
                for (size_t j = 0; j < pb.size(); ++j) {
                    // Within one voice this keeps i < j, so a print is never compared with itself
                    // and no pair counts twice.
                    if (va == vb && i >= j)
                        continue;
                    // Two voices meet in both orders in the outer loops; only the alphabetical one
                    // is kept. Three voices with two prints each give 3 same-voice pairs and 3 x 4
                    // = 12 pairs of other voices.
                    if (va > vb)
                        continue;
                    const double d = std::inner_product(pa[i].begin(), pa[i].end(), pb[j].begin(), 0.0);
                    if (va == vb) {
                        same += d;
                        ++sameCount;
                        lowestSame = std::min(lowestSame, d);
                    } else {
                        other += d;
                        ++otherCount;
                        highestOther = std::max(highestOther, d);
                    }
                }
    std::printf("prints: same voice %.3f on average (lowest %.3f, %d pairs), other voices %.3f (highest %.3f, %d pairs)\n",
                sameCount ? same / sameCount : 0, lowestSame, sameCount, otherCount ? other / otherCount : 0, highestOther,
                otherCount);
    std::printf("peak resident memory %.0f MiB\n", vesko::bench::peakMiB());
    return 0;
}
