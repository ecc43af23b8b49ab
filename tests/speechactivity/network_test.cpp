// The speech-activity network: only the pinned model file is read, the cell of its state
// against a plain reference, and its probabilities on speech that Festival's Russian voice says
// with pauses, between stretches of silence.
#include <speech/audio.h>
#include <speechactivity/speechactivity.h>
#include <speechactivity/weights.h>
#include <tensor/tensor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <numeric>
#include <random>
#include <string>
#include <unistd.h>

using namespace speechactivity;

namespace {

std::vector<uint8_t> builtinBytes()
{
    const std::span<const uint8_t> file = builtinModel();
    return {file.begin(), file.end()};
}

tensor::EngineError::Kind refusal(const std::vector<uint8_t> &file)
{
    try {
        const SpeechActivity activity(std::span<const uint8_t>(file.data(), file.size()));
    } catch (const tensor::EngineError &e) {
        return e.kind();
    }
    ADD_FAILURE() << "accepted";
    return tensor::EngineError::Kind::notImplemented;
}

/// The file with its header replaced (the data section kept).
std::vector<uint8_t> withHeader(const std::vector<uint8_t> &file, const nlohmann::json &header)
{
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = n << 8 | file[static_cast<size_t>(i)];
    const std::string text = header.dump();
    std::vector<uint8_t> out(8);
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint64_t>(text.size()) >> (8 * i));
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), file.begin() + static_cast<std::ptrdiff_t>(8 + n), file.end());
    return out;
}

nlohmann::json headerOf(const std::vector<uint8_t> &file)
{
    uint64_t n = 0;
    for (int i = 7; i >= 0; --i)
        n = n << 8 | file[static_cast<size_t>(i)];
    return nlohmann::json::parse(file.begin() + 8, file.begin() + static_cast<std::ptrdiff_t>(8 + n));
}

std::string readerRefusal(const std::vector<uint8_t> &file)
{
    try {
        readWeights(std::span<const uint8_t>(file.data(), file.size()));
    } catch (const tensor::EngineError &e) {
        EXPECT_EQ(e.kind(), tensor::EngineError::Kind::invalidManifest);
        return e.text();
    }
    return "accepted";
}

} // namespace

TEST(SpeechActivityModel, OnlyThePinnedFileIsRead)
{
    const std::vector<uint8_t> file = builtinBytes();
    ASSERT_EQ(file.size(), modelFileBytes);
    EXPECT_NO_THROW(SpeechActivity{});

    using Kind = tensor::EngineError::Kind;
    EXPECT_EQ(refusal({}), Kind::invalidManifest);
    EXPECT_EQ(refusal(std::vector<uint8_t>(file.begin(), file.begin() + 300000)), Kind::invalidManifest) << "truncated";
    std::vector<uint8_t> damaged = file;
    damaged[900000] ^= 0x40; // one weight's bit
    EXPECT_EQ(refusal(damaged), Kind::invalidManifest);
    std::vector<uint8_t> longer = file;
    longer.push_back(0);
    EXPECT_EQ(refusal(longer), Kind::invalidManifest);

    // The reader behind the check takes the network's tensors by name, type and shape only.
    EXPECT_EQ(readerRefusal(file), "accepted");
    EXPECT_NE(readerRefusal(std::vector<uint8_t>(file.begin(), file.begin() + 1216)), "accepted") << "the header alone";
    EXPECT_NE(readerRefusal({1, 2, 3}), "accepted");
    nlohmann::json header = headerOf(file);
    struct Edit {
        const char *what;
        std::function<void(nlohmann::json &)> change;
    };
    const std::vector<Edit> edits = {
        {"a tensor missing", [](nlohmann::json &h) { h.erase("lstm_cell.bias_hh"); }},
        {"another shape", [](nlohmann::json &h) { h["conv2.weight"]["shape"] = {128, 64, 3}; }},
        {"another type", [](nlohmann::json &h) { h["conv3.bias"]["dtype"] = "F16"; }},
        {"past the end", [](nlohmann::json &h) { h["final_conv.bias"]["data_offsets"] = {1238528, 1300000}; }},
        {"offsets backwards", [](nlohmann::json &h) { h["final_conv.bias"]["data_offsets"] = {1238532, 1238528}; }},
        {"offsets not numbers", [](nlohmann::json &h) { h["conv1.bias"]["data_offsets"] = "0-512"; }},
        {"no object", [](nlohmann::json &h) { h = nlohmann::json::array(); }},
    };
    for (const Edit &e : edits) {
        nlohmann::json h = header;
        e.change(h);
        EXPECT_NE(readerRefusal(withHeader(file, h)), "accepted") << e.what;
    }
}

TEST(SpeechActivityModel, TheCellMatchesAPlainReference)
{
    // c = σ(f)·c + σ(i)·tanh(g), h = σ(o)·tanh(c), in double precision.
    const int64_t H = 37;
    std::mt19937 random(5);
    std::normal_distribution<float> normal(0.0f, 2.0f);
    std::vector<float> gates(4 * H), c(H), h(H);
    for (float &v : gates)
        v = normal(random);
    for (float &v : c)
        v = normal(random);
    std::vector<double> cRef(H), hRef(H);
    const auto sigma = [](double v) { return 1.0 / (1.0 + std::exp(-v)); };
    for (int64_t i = 0; i < H; ++i) {
        cRef[i] = sigma(gates[H + i]) * c[i] + sigma(gates[i]) * std::tanh(static_cast<double>(gates[2 * H + i]));
        hRef[i] = sigma(gates[3 * H + i]) * std::tanh(cRef[i]);
    }
    tensor::ops::lstmCell(gates.data(), H, c.data(), h.data());
    double error = 0, norm = 0;
    for (int64_t i = 0; i < H; ++i) {
        error += (c[i] - cRef[i]) * (c[i] - cRef[i]) + (h[i] - hRef[i]) * (h[i] - hRef[i]);
        norm += cRef[i] * cRef[i] + hRef[i] * hRef[i];
    }
    EXPECT_LT(error / norm, 1e-12);
}

TEST(SpeechActivityModel, FramesOf256msAreTheMeanOfTheirSteps)
{
    const SpeechActivity activity;
    EXPECT_TRUE(activity.probabilities({}).empty());
    EXPECT_TRUE(activity.stepProbabilities(nullptr, 0).empty());
    std::vector<float> samples(3 * 4096 + 1000);
    std::mt19937 random(3);
    std::normal_distribution<float> normal(0.0f, 0.05f);
    for (float &v : samples)
        v = normal(random);
    const std::vector<float> steps = activity.stepProbabilities(samples.data(), static_cast<int64_t>(samples.size()));
    const std::vector<float> frames = activity.probabilities(samples);
    ASSERT_EQ(steps.size(), 26u); // the last step padded
    ASSERT_EQ(frames.size(), 4u); // the last frame of two steps
    for (size_t f = 0; f < frames.size(); ++f) {
        const size_t first = f * 8, last = std::min(steps.size(), first + 8);
        EXPECT_NEAR(frames[f], std::accumulate(steps.begin() + first, steps.begin() + last, 0.0) / (last - first), 1e-6);
    }
    // The state runs on through the call: the same step after other audio gives another value.
    const std::vector<float> later = activity.stepProbabilities(samples.data() + 4096, 4096);
    EXPECT_NE(later.front(), steps[8]);
    // Steps depend on what came before only, across the passes of 1,000 steps (32 s) too: a
    // call over the first 35 s gives the first steps of a call over 40 s.
    std::vector<float> longer(40 * 16000);
    for (size_t i = 0; i < longer.size(); ++i)
        longer[i] = samples[i % samples.size()] * static_cast<float>(1 + i % 7);
    const std::vector<float> all = activity.stepProbabilities(longer.data(), static_cast<int64_t>(longer.size()));
    const std::vector<float> first = activity.stepProbabilities(longer.data(), 35 * 16000);
    ASSERT_EQ(all.size(), 1250u);
    ASSERT_EQ(first.size(), 1094u);
    for (size_t i = 0; i + 1 < first.size(); ++i) // the last of them is padded with zeros
        ASSERT_EQ(first[i], all[i]) << i;
    for (float p : all)
        EXPECT_TRUE(p >= 0.0f && p <= 1.0f);
}

namespace {

/// A phrase in Festival's Russian voice, as 16 kHz samples.
std::vector<float> spokenRussian(const std::string &text)
{
    char folder[] = "/tmp/speechactivity-XXXXXX";
    if (!mkdtemp(folder))
        return {};
    const std::filesystem::path dir(folder), txt = dir / "phrase.txt", wav = dir / "phrase.wav";
    std::ofstream(txt) << text << "\n";
    const std::string command = "text2wave -eval '(voice_msu_ru_nsh_clunits)' -o '" + wav.string() + "' '" + txt.string() + "' 2>/dev/null";
    std::vector<float> samples;
    if (std::system(command.c_str()) == 0)
        samples = speech::AudioLoader::load(wav, static_cast<int>(sampleRate)).samples;
    std::filesystem::remove_all(dir);
    return samples;
}

/// The first and last sample of a 100 ms stretch louder than a whisper.
std::pair<int64_t, int64_t> spokenExtent(const std::vector<float> &s)
{
    int64_t first = -1, last = -1;
    for (int64_t i = 0; i + 1600 <= static_cast<int64_t>(s.size()); i += 160) {
        double energy = 0;
        for (int64_t k = i; k < i + 1600; ++k)
            energy += static_cast<double>(s[static_cast<size_t>(k)]) * s[static_cast<size_t>(k)];
        if (std::sqrt(energy / 1600) > 0.01) {
            if (first < 0)
                first = i;
            last = i + 1600;
        }
    }
    return {first, last};
}

} // namespace

TEST(SpeechActivityModel, TellsSpeechFromSilenceAndPauses)
{
    // Two sentences with a pause of their own, 2 s of silence before, 3 s between, 2 s after.
    const std::vector<float> a = spokenRussian("Добрый день. Сегодня мы обсудим план работы на следующую неделю.");
    const std::vector<float> b = spokenRussian("Сначала нужно закончить отчёт, а потом отправить его клиенту.");
    ASSERT_GT(a.size(), 16000u * 3) << "text2wave with Festival's Russian voice";
    ASSERT_GT(b.size(), 16000u * 3);
    std::vector<float> samples(2 * 16000, 0.0f);
    std::vector<std::pair<int64_t, int64_t>> spoken;
    for (const std::vector<float> *phrase : {&a, &b}) {
        const auto [first, last] = spokenExtent(*phrase);
        const int64_t at = static_cast<int64_t>(samples.size());
        spoken.push_back({at + first, at + last});
        samples.insert(samples.end(), phrase->begin(), phrase->end());
        samples.resize(samples.size() + (phrase == &a ? 3 : 2) * 16000, 0.0f);
    }
    const std::vector<float> p = SpeechActivity().probabilities(samples);
    ASSERT_EQ(p.size(), (samples.size() + 4095) / 4096);

    // Frames wholly in silence, 0.3 s or more from speech, and frames wholly inside speech.
    std::vector<float> silent, speech;
    for (size_t f = 0; f < p.size(); ++f) {
        const int64_t begin = static_cast<int64_t>(f) * 4096, end = begin + 4096;
        bool near = false, inside = false;
        for (const auto &[first, last] : spoken) {
            near = near || (end > first - 4800 && begin < last + 4800);
            inside = inside || (begin >= first && end <= last);
        }
        if (!near)
            silent.push_back(p[f]);
        if (inside)
            speech.push_back(p[f]);
    }
    ASSERT_GT(silent.size(), 20u);
    ASSERT_GT(speech.size(), 30u);
    for (float v : silent)
        EXPECT_LT(v, 0.05f);
    std::sort(speech.begin(), speech.end());
    EXPECT_GT(speech[speech.size() / 2], 0.95f) << "the median of speech";
    // Most of the speech is above the chunking's silence threshold; what is not is the pause
    // between words and sentences.
    const auto belowCut = std::count_if(speech.begin(), speech.end(), [](float v) { return v < 0.35f; });
    EXPECT_LT(belowCut * 10, static_cast<long>(speech.size()));
}
