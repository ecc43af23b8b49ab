// The files of the Parakeet engine: the published JSON its installation reads and the engine's
// folder its recognizer opens. The first byte picks what the rest is: 0 the published
// config.json, 1 processor_config.json, 2 tokenizer.json (for a tiny network's vocabulary),
// 3 the folder's "parakeet-model.json", 4 its vocabulary, 5 its weights file (with the record and
// vocabulary of a tiny network beside it; what opens is run on half a second of audio).
#include "fuzzentry.h"

#include <parakeet/folder.h>
#include <parakeet/network.h>
#include <parakeet/published.h>

#include <QDir>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

namespace vesko::fuzz {

namespace {

// A network a few kilobytes large, as the seeds of 5 are.
parakeet::NetworkShape tinyShape()
{
    parakeet::NetworkShape s;
    s.fftSize = 64, s.windowLength = 48, s.hopLength = 160, s.mels = 8;
    s.layers = 1, s.hidden = 8, s.heads = 2, s.feedForward = 16, s.convKernel = 3;
    s.subsamplingChannels = 4, s.subsamplingStages = 3;
    s.decoderHidden = 4, s.decoderLayers = 1, s.jointHidden = 4, s.vocabulary = 9, s.blank = 8;
    return s;
}

const char *kConfig = R"({"model_type": "parakeet_tdt", "blank_token_id": 8, "decoder_hidden_size": 4,
  "durations": [0, 1, 2, 3, 4], "hidden_act": "relu", "max_symbols_per_step": 10, "num_decoder_layers": 1,
  "vocab_size": 9, "encoder_config": {"attention_bias": false, "convolution_bias": false, "conv_kernel_size": 3,
  "hidden_act": "silu", "hidden_size": 8, "intermediate_size": 16, "num_attention_heads": 2, "num_hidden_layers": 1,
  "num_mel_bins": 8, "scale_input": false, "subsampling_conv_channels": 4, "subsampling_conv_kernel_size": 3,
  "subsampling_conv_stride": 2, "subsampling_factor": 8}})";
const char *kProcessor = R"({"feature_extractor": {"feature_size": 8, "hop_length": 160, "n_fft": 64,
  "preemphasis": 0.97, "sampling_rate": 16000, "win_length": 48}})";

// The readers refuse what they cannot use as EngineError or, for JSON of another shape, as the
// JSON library's exception.
template <typename Read>
void readFile(Read &&read)
{
    try {
        read();
    } catch (const tensor::EngineError &) {
    } catch (const nlohmann::json::exception &) {
    }
}

nlohmann::json parsed(const QByteArray &bytes)
{
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

// A network's numbers, once taken, are ones the engine runs.
void checkShape(const parakeet::NetworkShape &s)
{
    try {
        s.check("fuzz");
    } catch (const tensor::EngineError &) {
        std::abort();
    }
}

void write(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

int parakeetFiles(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    const std::filesystem::path folder = scratchPath(QStringLiteral("parakeet")).toStdString();
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    switch (quint8(input[0]) % 6) {
    case 0:
    case 1:
        readFile([&] {
            const bool config = quint8(input[0]) % 6 == 0;
            parakeet::NetworkShape s = parakeet::publishedShape(config ? parsed(file) : nlohmann::json::parse(kConfig),
                                                                config ? nlohmann::json::parse(kProcessor) : parsed(file));
            s.check("config.json");
            checkShape(s);
        });
        break;
    case 2:
        readFile([&] {
            const parakeet::NetworkShape s = tinyShape();
            const parakeet::Vocabulary v = parakeet::publishedVocabulary(parsed(file), s);
            if (static_cast<int64_t>(v.pieces.size()) != s.vocabulary || v.dropped.size() != v.pieces.size() ||
                !v.dropped[static_cast<size_t>(s.blank)])
                std::abort();
        });
        break;
    case 3:
        readFile([&] {
            write(folder / parakeet::kManifestFile, file.toStdString());
            const parakeet::FolderManifest m = parakeet::readManifest(folder);
            checkShape(m.network);
            for (const parakeet::FolderFile &f : m.files)
                if (f.name.empty() || f.name.find('/') != std::string::npos || f.name == "." || f.name == "..")
                    std::abort();
            (void)m.toJson().dump();
            parakeet::checkFiles(folder, m);
        });
        break;
    case 4:
        readFile([&] {
            write(folder / parakeet::kVocabularyFile, file.toStdString());
            const parakeet::Vocabulary v = parakeet::readVocabulary(folder / parakeet::kVocabularyFile, 9);
            if (v.pieces.size() != 9 || v.dropped.size() != 9)
                std::abort();
        });
        break;
    default:
        readFile([&] {
            const parakeet::NetworkShape s = tinyShape();
            parakeet::Vocabulary v;
            for (int i = 0; i < 9; ++i)
                v.pieces.push_back("\xE2\x96\x81" + std::string(1, static_cast<char>('a' + i)));
            v.dropped.assign(9, false);
            v.dropped[8] = true;
            const std::string vocabulary = v.toJson().dump();
            write(folder / parakeet::kVocabularyFile, vocabulary);
            write(folder / parakeet::kWeightsFile, file.toStdString());
            parakeet::FolderManifest m;
            m.network = s;
            m.files = {{parakeet::kWeightsFile, static_cast<uint64_t>(file.size()), std::string(64, '0')},
                       {parakeet::kVocabularyFile, vocabulary.size(), std::string(64, '0')}};
            write(folder / parakeet::kManifestFile, m.toJson().dump());
            parakeet::Network network(folder);
            std::vector<parakeet::Emission> emissions;
            std::vector<float> audio(8000);
            for (size_t i = 0; i < audio.size(); ++i)
                audio[i] = static_cast<float>((i * 7919) % 200) / 1000.0f - 0.1f;
            (void)network.window(audio.data(), static_cast<int64_t>(audio.size()), emissions);
        });
        break;
    }
    return 0;
}

} // namespace vesko::fuzz
