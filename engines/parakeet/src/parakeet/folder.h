#pragma once
// The engine's folder as installModel() writes it and the recognizer reads it:
//   "parakeet-model.json"          the network's numbers, the source repository and revision,
//                                  and every other file's name, size and SHA-256
//   "parakeet-weights.safetensors" the weights in the engine's layout (weightNames() below) and
//                                  the front end's window and mel filterbank
//   "parakeet-vocabulary.json"     {"pieces": [...], "dropped": [ids]}: the text of every token
//                                  and the ids that stand for no text

#include <tensor/errors.h>

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace parakeet {

/// The integer `key` of `object`; the JSON library's error when it is missing or no integer.
int64_t integer(const nlohmann::json &object, const char *key);
/// tensor::EngineError invalidManifest "<where>: <what>" unless `ok`.
void require(bool ok, const std::string &where, const std::string &what);

inline constexpr const char *kManifestFile = "parakeet-model.json";
inline constexpr const char *kWeightsFile = "parakeet-weights.safetensors";
inline constexpr const char *kVocabularyFile = "parakeet-vocabulary.json";
/// The folder layout this engine writes and reads; another is refused (installed again).
inline constexpr int64_t kFolderFormat = 1;

/// What the loader needs to know of the network.
struct NetworkShape {
    // Front end
    int64_t sampleRate = 16000, fftSize = 512, windowLength = 400, hopLength = 160, mels = 128;
    double preemphasis = 0.97;
    // Encoder
    int64_t layers = 24, hidden = 1024, heads = 8, feedForward = 4096, convKernel = 9;
    int64_t subsamplingChannels = 256, subsamplingStages = 3; // 3 × 3 convolutions of stride 2
    bool scaleInput = false;                                  // √hidden on the subsampled frames
    // Transducer
    int64_t decoderHidden = 640, decoderLayers = 2, jointHidden = 640;
    int64_t vocabulary = 8193, blank = 8192, maxSymbols = 10;
    std::vector<int64_t> durations = {0, 1, 2, 3, 4};

    int64_t headDim() const { return hidden / heads; }
    int64_t bins() const { return fftSize / 2 + 1; }
    /// Feature bands left after the subsampling (each stage halves them, rounding up).
    int64_t subsampledBands() const;
    /// Frames left of `frames` after the subsampling.
    int64_t subsampledFrames(int64_t frames) const;
    /// Seconds of one encoder frame.
    double secondsPerFrame() const;
    /// invalidManifest naming `where` when a number is out of what the engine runs.
    void check(const std::string &where) const;

    nlohmann::ordered_json toJson() const;
    /// JSON errors pass through; numbers out of range are invalidManifest.
    static NetworkShape fromJson(const nlohmann::json &json);
};

struct FolderFile {
    std::string name;
    uint64_t bytes = 0;
    std::string sha256; // lower-case hexadecimal
};

struct FolderManifest {
    NetworkShape network;
    std::string repository, revision;
    std::vector<FolderFile> files;

    nlohmann::ordered_json toJson() const;
    /// A file name that is not a plain name inside the folder, a format other than
    /// kFolderFormat, a file not named or named twice: invalidManifest.
    static FolderManifest fromJson(const nlohmann::json &json);
};

/// The folder's manifest: manifestNotFound without one, invalidManifest for one that is no JSON
/// of the expected shape.
FolderManifest readManifest(const std::filesystem::path &folder);
/// invalidManifest when a file the manifest names is missing or of another size.
void checkFiles(const std::filesystem::path &folder, const FolderManifest &manifest);

struct Vocabulary {
    std::vector<std::string> pieces; // "▁" starts a word; "<0xNN>" is the byte NN
    std::vector<bool> dropped;       // tokens that stand for no text (markers, <unk>, <pad>)

    nlohmann::ordered_json toJson() const;
    /// invalidManifest unless it holds exactly `size` pieces and its dropped ids are among them.
    static Vocabulary fromJson(const nlohmann::json &json, int64_t size);
};

Vocabulary readVocabulary(const std::filesystem::path &file, int64_t size);

/// The weights of the engine's layout with their shapes: the loader reads these and no others,
/// the installer writes these.
struct WeightName {
    std::string name;
    std::string dtype; // "F16" for what the products read, "F32" for the rest
    std::vector<int64_t> shape;
};
std::vector<WeightName> weightNames(const NetworkShape &shape);

} // namespace parakeet
