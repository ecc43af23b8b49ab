#pragma once
// Decoding a record straight from JSON text, as the tests write their documents.

#include "recordcoding.h"

#include <string_view>

namespace vesko::coding {

/// Malformed text throws DecodeError("$", ...).
template<typename T>
T decodeText(std::string_view text, KeyStyle style)
{
    return decode<T>(vesko::json::parse(text), style);
}

} // namespace vesko::coding
