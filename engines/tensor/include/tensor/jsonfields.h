#pragma once
// Fields of the engines' JSON files (model folders' manifests, published configurations): a
// number only counts as an integer when it is one with an int64_t value (an unsigned above 2^63
// would wrap in get<int64_t>()).

#include <nlohmann/json.hpp>

#include <cstdint>
#include <limits>
#include <string>

namespace tensor::json {

/// The value of `field` (named `key` in errors); a JSON type error when it is no integer, a
/// JSON range error when it does not fit int64_t.
inline int64_t integerField(const nlohmann::json &field, const std::string &key)
{
    if (!field.is_number_integer())
        throw nlohmann::json::type_error::create(302, "\"" + key + "\" must be an integer", &field);
    if (field.is_number_unsigned()
        && field.get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
        throw nlohmann::json::out_of_range::create(406, "\"" + key + "\" is out of range", &field);
    return field.get<int64_t>();
}

} // namespace tensor::json
