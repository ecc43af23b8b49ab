#pragma once
// The engine's model folder: what "whisper-model.json" says of the network (its sizes, the
// special tokens, the languages, what decoding suppresses) and of the files beside it.
//
//   whisper-model.json     this description, with each other file's size and SHA-256
//   weights.safetensors    every weight as 16-bit floats under its published name; linear layers
//                          [out, in], convolutions [out, kernel, in] (rows of the products)
//   whisper-tokens.json    the byte-level vocabulary, the merges and the special tokens
//   frontend.safetensors   "mel_filters" [mels, fft/2 + 1] and "window" [fft], F32

#include <tensor/errors.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace whisper {

inline constexpr const char *kModelFile = "whisper-model.json";
inline constexpr const char *kWeightsFile = "weights.safetensors";
inline constexpr const char *kTokensFile = "whisper-tokens.json";
inline constexpr const char *kFrontEndFile = "frontend.safetensors";
inline constexpr int kModelFormat = 1;

struct Dimensions {
    int64_t mels = 0;
    int64_t audioContext = 0; // encoder positions (half the frames)
    int64_t audioWidth = 0, audioHeads = 0, audioLayers = 0, audioHidden = 0;
    int64_t textContext = 0; // decoder positions
    int64_t textWidth = 0, textHeads = 0, textLayers = 0, textHidden = 0;
    int64_t vocabulary = 0; // every token, the special ones included
    bool operator==(const Dimensions &) const = default;
};

struct FrontEndSettings {
    int64_t sampleRate = 16000;
    int64_t fftLength = 400;
    int64_t hop = 160;
    int64_t windowSamples = 480000; // one window of audio, padded or cut to this
    int64_t frames = 3000;          // its frames (windowSamples / hop)
    bool operator==(const FrontEndSettings &) const = default;
};

struct SpecialTokens {
    int64_t endOfText = 0;
    int64_t startOfTranscript = 0;
    int64_t translate = 0;
    int64_t transcribe = 0;
    int64_t startOfLm = 0;
    int64_t startOfPrevious = 0;
    int64_t noSpeech = 0;
    int64_t noTimestamps = 0;
    int64_t timestampBegin = 0; // "<|0.00|>"; the timestamps follow it 0.02 s apart
    int64_t timestampCount = 0;
    bool operator==(const SpecialTokens &) const = default;
};

struct Language {
    std::string code; // "ru"
    int64_t token = 0;
    bool operator==(const Language &) const = default;
};

struct FileRecord {
    std::string name;
    uint64_t size = 0;
    std::string sha256; // lower-case hex
    bool operator==(const FileRecord &) const = default;
};

struct ModelDescription {
    Dimensions dims;
    FrontEndSettings frontEnd;
    SpecialTokens tokens;
    std::vector<Language> languages; // in token order
    std::vector<int64_t> suppress;      // never sampled
    std::vector<int64_t> beginSuppress; // not sampled first
    int64_t maxInitialTimestamp = 50;   // the first timestamp at most this many steps in
    std::string repository, revision;   // where the published files came from (may be empty)
    std::vector<FileRecord> files;      // every other file of the folder

    /// The token of a language code, or -1.
    int64_t languageToken(const std::string &code) const;
    /// The code of a language token, or "".
    std::string languageCode(int64_t token) const;
    /// Seconds of one timestamp step.
    static constexpr double timestampSeconds = 0.02;
};

nlohmann::json toJson(const ModelDescription &description);
/// The description a "whisper-model.json" holds, checked for sizes and tokens that fit together:
/// tensor::EngineError::invalidManifest when they do not (the JSON library's exceptions pass
/// for text that is no JSON of this shape).
ModelDescription descriptionFromJson(const nlohmann::json &json);
/// Reads and checks `folder`/whisper-model.json: modelDirectoryNotFound, manifestNotFound or
/// invalidManifest.
ModelDescription readDescription(const std::filesystem::path &folder);

} // namespace whisper
