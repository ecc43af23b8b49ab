/*
 * Writes to disk a complete set of model files that the tests can install and run without a
 * download, and supplies test audio and small file helpers. A PublishedModel holds the sizes and
 * the deliberate departures; its dims() goes to weightShapes(), and writePublished() uses both, so
 * that the configurations and the tensors agree. The ids in Tokens are shared by the vocabulary,
 * the added tokens and the generation configuration. Both random generators start from a given
 * seed, so equal arguments give equal files and samples with the same standard library.
 */
#pragma once
// Helpers of the Whisper engine tests: temporary folders, a safetensors writer, and a small
// random network written as its publishers write one (the configurations, the byte-level
// vocabulary, the weights under their published names), for installModel() and the recognizer.

#include "../speech/tempfolder.h"
#include "whisper/frontend.h"
#include "whisper/install.h"
#include "whisper/model.h"
#include "whisper/network.h"

#include <tensor/errors.h>
#include <tensor/tensor.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace whisper::test {

/// The engine error that f throws; a failure when it throws none.
template <typename F>
tensor::EngineError engineError(F &&f)
{
    // Another type of exception is not caught here and leaves through the caller.
    try {
        f();
    } catch (const tensor::EngineError &e) {
        return e;
    }
    // ADD_FAILURE() records the failure and goes on, so a value must still be returned. Even if
    // its kind is the one the caller expects, the test has already failed.
    ADD_FAILURE() << "no EngineError";
    return tensor::EngineError::invalidArguments("none");
}

using Folder = speechtest::TempFolder;

inline void writeText(const std::filesystem::path &path, const std::string &text)
{
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // Binary mode keeps each "\n" as one byte.
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The writer takes the byte range from `values` and copies `shape` unchecked, so the product of
// the shape must equal the number of values.
struct NamedValues {
    std::string name;
    std::vector<int64_t> shape;
    std::vector<float> values;
};

/// A safetensors file of F32 tensors, or F16 ones where `half`.
inline void writeSafetensors(const std::filesystem::path &path, const std::vector<NamedValues> &tensors, bool half)
{
    // The layout is an eight-byte header length, the JSON header, then the data. Offsets count
    // from the start of the data: F32 tensors of 6 and 4 values get [0, 24] and [24, 40]. The data
    // must follow in the order of `tensors`, in which the offsets were added up.
    nlohmann::json header = nlohmann::json::object();
    uint64_t offset = 0;
    const uint64_t width = half ? 2 : 4;
    for (const NamedValues &t : tensors) {
        header[t.name] = {{"dtype", half ? "F16" : "F32"}, {"shape", t.shape},
                          {"data_offsets", {offset, offset + width * t.values.size()}}};
        offset += width * t.values.size();
    }
    header["__metadata__"] = {{"format", "pt"}};
    std::string text = header.dump();
    const uint64_t n = text.size();
    std::ofstream out(path, std::ios::binary);
    // The length goes out lowest byte first whatever the machine's byte order: 300 is written as
    // 2C 01 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        out.put(static_cast<char>((n >> (8 * i)) & 0xFF));
    out << text;
    for (const NamedValues &t : tensors) {
        if (half) {
            for (float v : t.values) {
                const uint16_t h = tensor::floatToHalf(v);
                out.write(reinterpret_cast<const char *>(&h), 2);
            }
        } else {
            out.write(reinterpret_cast<const char *>(t.values.data()), static_cast<std::streamsize>(4 * t.values.size()));
        }
    }
}

/// The byte-level character of byte b (UTF-8).
inline std::string symbolOf(unsigned char b)
{
    return byteLevel::toSymbols(std::string(1, static_cast<char>(b)));
}

/// The random network's tokens: ids 0-255 the bytes, then three merges, then the special tokens.
struct Tokens {
    // The three merges have the order of their lines in merges.txt, which writePublished() writes.
    static constexpr int64_t spaceT = 256;     // " t"
    static constexpr int64_t he = 257;         // "he"
    static constexpr int64_t cyrillicPe = 258; // "п", both of its bytes
    static constexpr int64_t endOfText = 259;
    static constexpr int64_t startOfTranscript = 260;
    static constexpr int64_t english = 261, russian = 262, german = 263;
    static constexpr int64_t translate = 264, transcribe = 265, startOfLm = 266, startOfPrevious = 267;
    static constexpr int64_t noSpeech = 268, noTimestamps = 269, timestampBegin = 270;
    // One token for each 0.02 s from 0.00 to 30.00, both ends included: 30 / 0.02 + 1 = 1501.
    static constexpr int64_t timestampCount = 1501;
    // Timestamps come last, so the count is 270 + 1501 = 1771 and the highest id is 1770.
    static constexpr int64_t vocabulary = timestampBegin + timestampCount;
};

// The sizes reach both config.json and the weights. `heads` must divide `width`, here 64 / 2 = 32
// values a head. Names in `leaveOut` and `reshape` that match no weight have no effect.
struct PublishedModel {
    int64_t mels = 16, width = 64, heads = 2, audioLayers = 2, textLayers = 2, hidden = 128;
    bool half = false;                                    // weights as the large models publish them
    std::set<std::string> leaveOut;                       // weights not written
    std::map<std::string, std::vector<int64_t>> reshape; // weights written at another shape
    bool melFiltersInConfiguration = false;
    uint32_t seed = 7;

    Dimensions dims() const
    {
        // 1500 and 448 are repeated in the config.json of writePublished() and must change
        // together with it. 1500 is half of the 3000 mel frames of a window.
        Dimensions d;
        d.mels = mels;
        d.audioContext = 1500;
        d.audioWidth = d.textWidth = width;
        d.audioHeads = d.textHeads = heads;
        d.audioLayers = audioLayers;
        d.textLayers = textLayers;
        d.audioHidden = d.textHidden = hidden;
        d.textContext = 448;
        d.vocabulary = Tokens::vocabulary;
        return d;
    }
};

inline std::string timestampToken(int64_t step)
{
    // Two decimals are enough to keep the steps apart: step 1 gives <|0.02|> and step 1500 gives
    // <|30.00|>.
    char text[32];
    std::snprintf(text, sizeof text, "<|%.2f|>", static_cast<double>(step) * 0.02);
    return text;
}

/// Writes the published files of a random network into `folder`.
inline void writePublished(const std::filesystem::path &folder, const PublishedModel &m = {})
{
    std::filesystem::create_directories(folder);
    const Dimensions d = m.dims();
    nlohmann::json config = {
        {"activation_function", "gelu"}, {"d_model", m.width},
        {"encoder_attention_heads", m.heads}, {"encoder_layers", m.audioLayers}, {"encoder_ffn_dim", m.hidden},
        {"decoder_attention_heads", m.heads}, {"decoder_layers", m.textLayers}, {"decoder_ffn_dim", m.hidden},
        {"num_mel_bins", m.mels}, {"max_source_positions", 1500}, {"max_target_positions", 448},
        {"vocab_size", Tokens::vocabulary}, {"scale_embedding", false}, {"model_type", "whisper"},
    };
    writeText(folder / "config.json", config.dump(2));
    nlohmann::json languages = {{"<|en|>", Tokens::english}, {"<|ru|>", Tokens::russian}, {"<|de|>", Tokens::german}};
    // ' ' is a char, which JSON stores as the number 32, the id of the space byte. A maximum
    // initial index of 50 stands for 50 * 0.02 = 1.00 s.
    nlohmann::json generation = {
        {"decoder_start_token_id", Tokens::startOfTranscript},
        {"eos_token_id", Tokens::endOfText},
        {"no_timestamps_token_id", Tokens::noTimestamps},
        {"lang_to_id", languages},
        {"task_to_id", {{"transcribe", Tokens::transcribe}, {"translate", Tokens::translate}}},
        {"suppress_tokens", {1, 2, Tokens::translate}},
        {"begin_suppress_tokens", {' ', Tokens::endOfText}},
        {"max_initial_timestamp_index", 50},
    };
    writeText(folder / "generation_config.json", generation.dump(2));
    // These figures depend on one another: 30 s * 16000 = 480000 samples, and 480000 / 160 = 3000
    // frames.
    nlohmann::json preprocessor = {{"feature_size", m.mels}, {"sampling_rate", 16000}, {"n_fft", 400},
                                   {"hop_length", 160},      {"n_samples", 480000},    {"nb_max_frames", 3000},
                                   {"chunk_length", 30}};
    if (m.melFiltersInConfiguration) {
        // A 400-point transform has 400 / 2 + 1 = 201 frequency bins, so row r starts at r * 201
        // in the flat array.
        const std::vector<float> f = melFilters(m.mels, 400, 16000);
        nlohmann::json rows = nlohmann::json::array();
        for (int64_t r = 0; r < m.mels; ++r)
            rows.push_back(std::vector<float>(f.begin() + r * 201, f.begin() + (r + 1) * 201));
        preprocessor["mel_filters"] = rows;
    }
    writeText(folder / "preprocessor_config.json", preprocessor.dump(2));

    nlohmann::json vocabulary = nlohmann::json::object();
    for (int b = 0; b < 256; ++b)
        vocabulary[symbolOf(static_cast<unsigned char>(b))] = b;
    // Keys are spelled in byte-level characters, so a merged token is the joined symbols of its
    // bytes; "п" is D0 BF in UTF-8 and gives two.
    vocabulary[symbolOf(' ') + "t"] = Tokens::spaceT;
    vocabulary["he"] = Tokens::he;
    vocabulary[symbolOf(0xD0) + symbolOf(0xBF)] = Tokens::cyrillicPe;
    vocabulary["<|endoftext|>"] = Tokens::endOfText; // as the small models keep it
    writeText(folder / "vocab.json", vocabulary.dump());
    // A plain space separates the two halves of a merge, which is why the space byte itself has to
    // appear as its symbol.
    writeText(folder / "merges.txt", "#version: 0.2\n" + symbolOf(' ') + " t\nh e\n" + symbolOf(0xD0) + " " + symbolOf(0xBF) + "\n");
    // With the timestamps added below, these fill the ids from 260 to 1770 without a gap.
    nlohmann::json added = {
        {"<|startoftranscript|>", Tokens::startOfTranscript}, {"<|en|>", Tokens::english},
        {"<|ru|>", Tokens::russian}, {"<|de|>", Tokens::german}, {"<|translate|>", Tokens::translate},
        {"<|transcribe|>", Tokens::transcribe}, {"<|startoflm|>", Tokens::startOfLm},
        {"<|startofprev|>", Tokens::startOfPrevious}, {"<|nospeech|>", Tokens::noSpeech},
        {"<|notimestamps|>", Tokens::noTimestamps},
    };
    for (int64_t i = 0; i < Tokens::timestampCount; ++i)
        added[timestampToken(i)] = Tokens::timestampBegin + i;
    writeText(folder / "added_tokens.json", added.dump());

    // One generator serves the weights in turn, so leaving one out or reshaping it also changes
    // the values of those after it.
    std::mt19937 random(m.seed);
    std::vector<NamedValues> tensors;
    for (const WeightShape &wanted : weightShapes(d)) {
        // Whisper's key projections have no bias, so that optional weight is skipped; other
        // optional weights are written.
        if (m.leaveOut.count(wanted.name) || (wanted.optional && wanted.name.find("k_proj.bias") != std::string::npos))
            continue;
        NamedValues t{wanted.name, wanted.shape, {}};
        // The shape is replaced before the values are counted, so the file stays well formed and
        // just the shape is unexpected.
        if (const auto it = m.reshape.find(wanted.name); it != m.reshape.end())
            t.shape = it->second;
        // The fan-in is the product of the dimensions after the first: {128, 64} gives 64 and a
        // scale of 1 / 8.
        int64_t count = 1, fanIn = 1;
        for (size_t i = 0; i < t.shape.size(); ++i)
            count *= t.shape[i];
        for (size_t i = 1; i < t.shape.size(); ++i)
            fanIn *= t.shape[i];
        const bool norm = wanted.name.find("layer_norm") != std::string::npos;
        const bool bias = wanted.shape.size() == 1;
        const bool position = wanted.name.find("embed_positions") != std::string::npos;
        const bool tokens = wanted.name.find("embed_tokens") != std::string::npos;
        // The order of the tests matters: layer norm weights have one dimension too and would
        // otherwise take the scale of a bias.
        const float scale = norm ? 0.1f : bias ? 0.05f : position ? 0.2f : tokens ? 0.5f : 1.0f / std::sqrt(float(fanIn));
        std::normal_distribution<float> normal(0.0f, scale);
        t.values.resize(static_cast<size_t>(count));
        // Layer norm weights scatter about 1, as they multiply normalised values; the rest scatter
        // about 0.
        for (float &v : t.values)
            v = (norm && wanted.name.find(".weight") != std::string::npos ? 1.0f : 0.0f) + normal(random);
        tensors.push_back(std::move(t));
    }
    writeSafetensors(folder / "model.safetensors", tensors, m.half);
}

/// Speech-like test audio: a few seconds of tones that glide, with pauses.
inline std::vector<float> glidingTones(double seconds, uint32_t seed = 3)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    std::vector<float> s(static_cast<size_t>(seconds * 16000));
    double phase = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const double t = static_cast<double>(i) / 16000.0;
        const double f = 220.0 + 80.0 * std::sin(2.0 * M_PI * 0.7 * t);
        // The phase is summed sample by sample, so the tone stays continuous while its frequency
        // moves between 140 and 300 Hz.
        phase += 2.0 * M_PI * f / 16000.0;
        // The last 0.4 s of each full two seconds hold noise alone.
        const bool pause = std::fmod(t, 2.0) > 1.6;
        s[i] = (pause ? 0.0f : 0.3f * static_cast<float>(std::sin(phase))) + noise(random);
    }
    return s;
}

} // namespace whisper::test
