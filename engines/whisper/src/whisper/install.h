#pragma once
// The installation's parts, open to the tests: the description the published configurations
// give, and the files of the engine's folder written with their sizes and SHA-256.

#include "whisper/model.h"
#include "whisper/tokenizer.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace whisper {

/// The description config.json, generation_config.json, preprocessor_config.json and
/// added_tokens.json of `published` give (no files yet): weightsNotFound for a file missing,
/// invalidManifest for values that do not fit together.
ModelDescription describePublished(const std::filesystem::path &published);
/// The tokenizer vocab.json, merges.txt and added_tokens.json give, checked against the description.
Tokenizer publishedTokenizer(const std::filesystem::path &published, const ModelDescription &description);
/// The mel filters [mels][fft/2 + 1] preprocessor_config.json carries, or none.
std::vector<float> publishedMelFilters(const std::filesystem::path &published, const ModelDescription &description);

/// Lower-case hex SHA-256 and size of a file.
FileRecord recordOf(const std::filesystem::path &file);

} // namespace whisper
