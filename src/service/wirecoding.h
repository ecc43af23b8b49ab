#pragma once
// @brief Reading service records with the service key strategy.
//
// A record's field name (camelCase) matches the JSON member whose key converts to it
// (json::fromSnakeCase), so "next_cursor" and "nextCursor" both fill `nextCursor`. Records
// provide `static T fromJson(const json::Json &object, const std::string &path)`. Map keys are
// user data and are never converted.

#include <shared/recordcoding.h>
#include <support/jsoncoding.h>

#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace vesko::wire {

using json::DecodeError;
using json::Json;

template<typename T, typename = void>
struct IsRecord : std::false_type {};
template<typename T>
struct IsRecord<T, std::void_t<decltype(T::fromJson(std::declval<const Json &>(), std::declval<const std::string &>()))>>
    : std::true_type {};

template<typename T>
struct ValueReader {
    static T read(const Json &v, const std::string &path)
    {
        if constexpr (IsRecord<T>::value) {
            if (!v.is_object())
                throw DecodeError(path, "expected an object");
            return T::fromJson(v, path);
        } else if constexpr (coding::IsRecord<T>::value) {
            // Records of the shared models decode with the same service key strategy.
            return coding::decodeValue<T>(v, coding::KeyStyle::service, path);
        } else {
            return json::Reader<T>::read(v, path);
        }
    }
};

template<typename T>
struct ValueReader<std::vector<T>> {
    static std::vector<T> read(const Json &v, const std::string &path)
    {
        if (!v.is_array())
            throw DecodeError(path, "expected an array");
        std::vector<T> out;
        out.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            out.push_back(ValueReader<T>::read(v[i], path + "[" + std::to_string(i) + "]"));
        return out;
    }
};

template<typename T>
struct ValueReader<std::map<QString, T>> {
    static std::map<QString, T> read(const Json &v, const std::string &path)
    {
        if (!v.is_object())
            throw DecodeError(path, "expected an object");
        std::map<QString, T> out;
        for (auto it = v.begin(); it != v.end(); ++it)
            out.emplace(QString::fromStdString(it.key()), ValueReader<T>::read(it.value(), path + "." + it.key()));
        return out;
    }
};

inline std::string join(const std::string &path, std::string_view field)
{
    return path.empty() ? std::string(field) : path + "." + std::string(field);
}

template<typename T>
T required(const Json &object, std::string_view field, const std::string &path = {})
{
    const Json *v = json::findServiceKey(object, field);
    if (!v)
        throw DecodeError(join(path, field), "missing");
    if (v->is_null())
        throw DecodeError(join(path, field), "null");
    return ValueReader<T>::read(*v, join(path, field));
}

template<typename T>
std::optional<T> optional(const Json &object, std::string_view field, const std::string &path = {})
{
    const Json *v = json::findServiceKey(object, field);
    if (!v || v->is_null())
        return std::nullopt;
    return ValueReader<T>::read(*v, join(path, field));
}

/// Parses a reply body and reads it as T; throws DecodeError.
template<typename T>
T decode(const QByteArray &body)
{
    const Json j = json::parse(body);
    return ValueReader<T>::read(j, "$");
}

/// Sets a snake_case member only when the value is present.
template<typename V>
void put(json::OrderedJson &object, std::string_view field, const std::optional<V> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<V, QString>)
        object[json::toSnakeCase(field)] = value->toStdString();
    else
        object[json::toSnakeCase(field)] = *value;
}
template<typename V>
void put(json::OrderedJson &object, std::string_view field, const V &value)
{
    if constexpr (std::is_same_v<V, QString>)
        object[json::toSnakeCase(field)] = value.toStdString();
    else
        object[json::toSnakeCase(field)] = value;
}

} // namespace vesko::wire

namespace vesko {

/// A request body of one member holding the encoded items in order, as compact JSON text: the
/// offline calls send "items" (their batches are sized by this text), the dictionary
/// changes "operations".
template<typename Item>
std::string listBodyText(const char *member, const std::vector<Item> &items)
{
    json::OrderedJson list = json::OrderedJson::array();
    for (const auto &item : items)
        list.push_back(item.toJson());
    json::OrderedJson body;
    body[member] = std::move(list);
    return json::writeJson(body);
}

} // namespace vesko
