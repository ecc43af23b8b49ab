#pragma once
// The published files' JSON as the installer reads it: the configuration and the processor's
// configuration give the network's numbers, the tokenizer its vocabulary.

#include "parakeet/folder.h"

#include <nlohmann/json_fwd.hpp>

namespace parakeet {

/// The numbers of config.json and processor_config.json. A network the engine does not run (of
/// another kind, with biases, another subsampling or activation): invalidManifest; a field
/// missing or of another type: the JSON library's exception. The joint's width is not among
/// them (the weights give it); the result is not yet check()ed.
NetworkShape publishedShape(const nlohmann::json &config, const nlohmann::json &processor);

/// The pieces of tokenizer.json for `shape`'s vocabulary: every id a piece, the markers
/// ("<...>" added tokens and special ones) and the blank dropped. invalidManifest for an id
/// outside the vocabulary or one without a piece.
Vocabulary publishedVocabulary(const nlohmann::json &tokenizer, const NetworkShape &shape);

} // namespace parakeet
