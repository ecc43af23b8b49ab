#pragma once
// Numbers from outside (replies, frames, files) reach an integer only through these: a value
// that is not integral, not finite or out of the target's range is refused before any cast,
// and sums of outside values saturate instead of wrapping.

#include <nlohmann/json.hpp>

#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace vesko::numbers {

/// `value` as a T when it fits; nothing otherwise.
template<std::integral T, std::integral S>
constexpr std::optional<T> exactInteger(S value)
{
    if (!std::in_range<T>(value))
        return std::nullopt;
    return static_cast<T>(value);
}

/// `value` as a T when it is a whole number within T's range; nothing for a fraction, NaN,
/// an infinity or a number T cannot hold.
template<std::integral T>
std::optional<T> exactInteger(double value)
{
    // Both bounds are powers of two (or zero), so they are exact as doubles.
    constexpr double lowest = static_cast<double>(std::numeric_limits<T>::min());
    const double pastHighest = std::ldexp(1.0, std::numeric_limits<T>::digits);
    if (!(value >= lowest && value < pastHighest) || std::trunc(value) != value)
        return std::nullopt;
    return static_cast<T>(value);
}

/// `value` rounded toward zero when the result is within T's range (a time in seconds read
/// as whole milliseconds, say); nothing for NaN, an infinity or a number T cannot hold.
template<std::integral T>
std::optional<T> truncatedInteger(double value)
{
    if (!std::isfinite(value))
        return std::nullopt;
    return exactInteger<T>(std::trunc(value));
}

/// A JSON number as a T: integers must fit, floating-point numbers must also be whole.
/// Anything else (strings, booleans, null, containers) is refused.
template<std::integral T>
std::optional<T> exactInteger(const nlohmann::json &value)
{
    switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
        return exactInteger<T>(value.get<std::int64_t>());
    case nlohmann::json::value_t::number_unsigned:
        return exactInteger<T>(value.get<std::uint64_t>());
    case nlohmann::json::value_t::number_float:
        return exactInteger<T>(value.get<double>());
    default:
        return std::nullopt;
    }
}

/// a + b, held at the range's end instead of overflowing.
constexpr std::int64_t saturatingAdd(std::int64_t a, std::int64_t b)
{
    std::int64_t sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

} // namespace vesko::numbers
