/*
 * Describes a model folder: its manifest, and the paths of the weights and tokenizer that the
 * manifest names. The folder constructor checks the folder, then manifest.json, parses it with
 * fromJson() and resolves the names against the folder. A file that is named but not there leaves
 * its path empty instead of failing. The other constructor takes ready parts and checks nothing,
 * and toJson() writes the keys that fromJson() reads.
 */
#include "gigaam/bundle.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

namespace gigaam {

namespace {

// A file the manifest names is one inside the model folder: a relative name without "..",
// so a manifest never points the engine at files elsewhere.
std::filesystem::path fileInFolder(const std::string &name, const char *key)
{
    const std::filesystem::path path(name);
    // An empty name would resolve to the folder itself. On Windows "C:x" counts as relative but
    // has a root name, so that is tested too.
    bool inside = !name.empty() && path.is_relative() && !path.has_root_name();
    // Compared part by part: "a..b" passes, while "sub/../x" is refused although it would end up
    // inside.
    for (const auto &part : path)
        inside = inside && part != "..";
    if (!inside)
        throw GigaAMError::invalidManifest(std::string("\"") + key + "\" must name a file inside the model folder");
    return path;
}

} // namespace

GigaAMManifest GigaAMManifest::fromJson(const nlohmann::json &json)
{
    // at() throws for a missing key, so tokenizer_file is the one field that may be absent or
    // null.
    GigaAMManifest m;
    json.at("name").get_to(m.name);
    json.at("bundle_id").get_to(m.bundleId);
    json.at("source_model").get_to(m.sourceModel);
    json.at("source_revision").get_to(m.sourceRevision);
    json.at("architecture").get_to(m.architecture);
    json.at("precision").get_to(m.precision);
    json.at("runtime").get_to(m.runtime);
    m.sampleRate = tensor::json::integerField(json.at("sample_rate"), "sample_rate");
    m.channels = tensor::json::integerField(json.at("channels"), "channels");
    json.at("weights_file").get_to(m.weightsFile);
    auto tokenizer = json.find("tokenizer_file");
    if (tokenizer != json.end() && !tokenizer->is_null())
        m.tokenizerFile = tokenizer->get<std::string>();
    json.at("target_platforms").get_to(m.targetPlatforms);
    return m;
}

nlohmann::ordered_json GigaAMManifest::toJson() const
{
    nlohmann::ordered_json j;
    j["name"] = name;
    j["bundle_id"] = bundleId;
    j["source_model"] = sourceModel;
    j["source_revision"] = sourceRevision;
    j["architecture"] = architecture;
    j["precision"] = precision;
    j["runtime"] = runtime;
    j["sample_rate"] = sampleRate;
    j["channels"] = channels;
    j["weights_file"] = weightsFile;
    // Left out rather than written as null; fromJson() reads both as no tokenizer.
    if (tokenizerFile)
        j["tokenizer_file"] = *tokenizerFile;
    j["target_platforms"] = targetPlatforms;
    return j;
}

ModelBundle::ModelBundle(const std::filesystem::path &directory)
{
    // With an error code, a failed lookup counts as "not there" and ends in the errors below, not
    // in a filesystem_error.
    std::error_code ec;
    if (!std::filesystem::is_directory(directory, ec))
        throw GigaAMError::modelDirectoryNotFound(directory.string());
    std::filesystem::path manifestPath = directory / "manifest.json";
    if (!std::filesystem::exists(manifestPath, ec))
        throw GigaAMError::manifestNotFound(manifestPath.string());
    std::vector<char> bytes = tensor::readWholeFile(manifestPath);
    GigaAMManifest manifest = GigaAMManifest::fromJson(nlohmann::json::parse(bytes.begin(), bytes.end()));

    // The name is checked before the file is looked for, so a bad name throws even where nothing
    // exists.
    std::filesystem::path weights = directory / fileInFolder(manifest.weightsFile, "weights_file");
    m_directory = directory;
    if (std::filesystem::exists(weights, ec))
        m_weightsURL = weights;
    if (manifest.tokenizerFile) {
        std::filesystem::path tokenizer = directory / fileInFolder(*manifest.tokenizerFile, "tokenizer_file");
        if (std::filesystem::exists(tokenizer, ec))
            m_tokenizerURL = tokenizer;
    }
    m_manifest = std::move(manifest);
}

ModelBundle::ModelBundle(GigaAMManifest manifest, std::optional<std::filesystem::path> weightsURL,
                         std::optional<std::filesystem::path> tokenizerURL)
    : m_manifest(std::move(manifest))
    , m_weightsURL(std::move(weightsURL))
    , m_tokenizerURL(std::move(tokenizerURL))
{
}

} // namespace gigaam
