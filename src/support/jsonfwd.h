#pragma once
// For headers that only pass, return or declare JSON documents: the names without the coding
// helpers, so that a change to jsoncoding.h recompiles only the files that read or write JSON.
// A header that holds a document by value includes <nlohmann/json.hpp> as well.

#include <nlohmann/json_fwd.hpp>

namespace vesko::json {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class DecodeError;

} // namespace vesko::json
