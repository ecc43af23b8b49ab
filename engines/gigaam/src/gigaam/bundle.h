#pragma once
// The model folder: "manifest.json", the weights file and the tokenizer files.

#include "gigaam/tensorlayer.h"
#include "gigaam/tensorlayer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gigaam {

struct GigaAMManifest {
    std::string name;
    std::string bundleId;
    std::string sourceModel;
    std::string sourceRevision;
    std::string architecture;
    std::string precision;
    std::string runtime;
    int64_t sampleRate = 16000;
    int64_t channels = 1;
    std::string weightsFile;
    std::optional<std::string> tokenizerFile;
    std::vector<std::string> targetPlatforms;

    /// Decoding errors (missing key, wrong type) are nlohmann::json exceptions.
    static GigaAMManifest fromJson(const nlohmann::json &json);
    nlohmann::ordered_json toJson() const; // keys in file order; "tokenizer_file" left out when absent
};

class ModelBundle {
public:
    /// Reads the folder's "manifest.json". A manifest whose weights or tokenizer file is not a
    /// relative name inside the folder (absolute, or with "..") is GigaAMError::invalidManifest.
    explicit ModelBundle(const std::filesystem::path &directory);
    /// A bundle put together by hand (no folder).
    ModelBundle(GigaAMManifest manifest, std::optional<std::filesystem::path> weightsURL,
                std::optional<std::filesystem::path> tokenizerURL);

    const std::optional<std::filesystem::path> &directory() const { return m_directory; }
    const GigaAMManifest &manifest() const { return m_manifest; }
    const std::optional<std::filesystem::path> &weightsURL() const { return m_weightsURL; }
    const std::optional<std::filesystem::path> &tokenizerURL() const { return m_tokenizerURL; }


private:
    std::optional<std::filesystem::path> m_directory;
    GigaAMManifest m_manifest;
    std::optional<std::filesystem::path> m_weightsURL;
    std::optional<std::filesystem::path> m_tokenizerURL;
};

} // namespace gigaam
