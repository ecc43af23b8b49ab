#pragma once
// Record coding for the shared models.
//
// Every record names its keys explicitly and is coded in one of two key styles:
//   - KeyStyle::plain   local documents (bridge document, caches, drafts): keys are the field
//                       names as written;
//   - KeyStyle::service records exchanged with the service: incoming keys are matched after
//                       snake_case -> camelCase conversion (so "first_name" and "firstName"
//                       both fill `firstName`), outgoing keys are written in snake_case.
// The style applies to field names only, never to the keys of maps.
//
// A record type provides
//     static T decode(const vesko::coding::ObjectReader &in);
//     void encode(vesko::coding::ObjectWriter &out) const;
// and an enumeration provides a specialisation of EnumCoding<E> (raw texts, matched exactly).
// Decoding throws vesko::json::DecodeError with the key path: a required key that is missing,
// null or of the wrong JSON type fails the whole record; an optional key that is missing or
// null is absent, while a present value of the wrong type still fails. Absent optionals are
// left out when encoding, never written as null.
//
//     auto user = coding::decode<SessionResponse::User>(json, coding::KeyStyle::service);
//     std::string text = coding::encodeText(user, coding::KeyStyle::plain);

#include "jsoncoding.h"
#include "recordcodingfwd.h"

#include <QDateTime>
#include <QString>

#include <cmath>
#include <stdexcept>

#include <array>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace vesko::coding {

using Json = vesko::json::Json;
using OrderedJson = vesko::json::OrderedJson;
using DecodeError = vesko::json::DecodeError;

/// A value that JSON cannot carry (a non-finite double).
class EncodeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

template<typename T>
T decodeValue(const Json &value, KeyStyle style, const std::string &path);
template<typename T>
OrderedJson encodeValue(const T &value, KeyStyle style);

template<typename T, typename = void>
struct IsRecord : std::false_type {};
template<typename T>
struct IsRecord<T, std::void_t<decltype(T::decode(std::declval<const ObjectReader &>()))>>
    : std::true_type {};

template<typename T, typename = void>
struct IsEncodable : std::false_type {};
template<typename T>
struct IsEncodable<T, std::void_t<decltype(std::declval<const T &>().encode(std::declval<ObjectWriter &>()))>>
    : std::true_type {};

template<typename T, typename = void>
struct IsEnum : std::false_type {};
template<typename T>
struct IsEnum<T, std::void_t<decltype(EnumNames<T>::names)>> : std::true_type {};

template<typename T>
struct IsVector : std::false_type {};
template<typename T>
struct IsVector<std::vector<T>> : std::true_type {};

template<typename T>
struct IsMap : std::false_type {};
template<typename T>
struct IsMap<std::map<QString, T>> : std::true_type {};

/// Reads the members of one JSON object.
class ObjectReader {
public:
    /// Throws DecodeError when `value` is not an object.
    ObjectReader(const Json &value, KeyStyle style, std::string path = "$");

    KeyStyle style() const { return m_style; }
    const std::string &path() const { return m_path; }
    const Json &json() const { return m_object; }

    /// The member for `field` (after key conversion in the service style), or null.
    const Json *find(std::string_view field) const;
    bool has(std::string_view field) const;

    template<typename T>
    T required(std::string_view field) const
    {
        const Json *v = find(field);
        if (!v)
            throw DecodeError(memberPath(field), "missing");
        if (v->is_null())
            throw DecodeError(memberPath(field), "null");
        return decodeValue<T>(*v, m_style, memberPath(field));
    }

    template<typename T>
    std::optional<T> optional(std::string_view field) const
    {
        const Json *v = find(field);
        if (!v || v->is_null())
            return std::nullopt;
        return decodeValue<T>(*v, m_style, memberPath(field));
    }

    /// Missing or null: `fallback` (for the few records that substitute defaults); a present
    /// value of the wrong type still fails.
    template<typename T>
    T optionalOr(std::string_view field, T fallback) const
    {
        return optional<T>(field).value_or(std::move(fallback));
    }

    std::string memberPath(std::string_view field) const { return m_path + "." + std::string(field); }

private:
    const Json &m_object;
    KeyStyle m_style;
    std::string m_path;
};

/// Writes the members of one JSON object, in call order.
class ObjectWriter {
public:
    explicit ObjectWriter(KeyStyle style) : m_style(style) {}

    KeyStyle style() const { return m_style; }

    template<typename T>
    void put(std::string_view field, const T &value)
    {
        m_object[key(field)] = encodeValue(value, m_style);
    }
    template<typename T>
    void putOptional(std::string_view field, const std::optional<T> &value)
    {
        if (value)
            put(field, *value);
    }
    void putJson(std::string_view field, OrderedJson value) { m_object[key(field)] = std::move(value); }

    OrderedJson take() { return std::move(m_object); }

private:
    std::string key(std::string_view field) const;
    KeyStyle m_style;
    OrderedJson m_object = OrderedJson::object();
};

template<typename T>
T decodeValue(const Json &value, KeyStyle style, const std::string &path)
{
    if constexpr (IsRecord<T>::value) {
        return T::decode(ObjectReader(value, style, path));
    } else if constexpr (IsEnum<T>::value) {
        if (!value.is_string())
            throw DecodeError(path, "expected a string");
        const QString raw = QString::fromStdString(value.get<std::string>());
        if (auto e = EnumCoding<T>::fromRaw(raw))
            return *e;
        throw DecodeError(path, "unknown value \"" + raw.toStdString() + "\"");
    } else if constexpr (IsVector<T>::value) {
        using Item = typename T::value_type;
        if (!value.is_array())
            throw DecodeError(path, "expected an array");
        T out;
        out.reserve(value.size());
        for (std::size_t i = 0; i < value.size(); ++i)
            out.push_back(decodeValue<Item>(value[i], style, path + "[" + std::to_string(i) + "]"));
        return out;
    } else if constexpr (IsMap<T>::value) {
        using Item = typename T::mapped_type;
        if (!value.is_object())
            throw DecodeError(path, "expected an object");
        T out;
        for (auto it = value.begin(); it != value.end(); ++it)
            out.emplace(QString::fromStdString(it.key()),
                        decodeValue<Item>(it.value(), style, path + "." + it.key()));
        return out;
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        // Date values: seconds since 2001-01-01T00:00:00Z, fraction allowed.
        return vesko::json::decodeReferenceSeconds(value, path);
    } else if constexpr (std::is_floating_point_v<T>) {
        // The service writes what JSON cannot hold as "Infinity", "-Infinity" and "NaN".
        if (style == KeyStyle::service)
            return T(vesko::json::decodeServiceDouble(value, path));
        return vesko::json::Reader<T>::read(value, path);
    } else {
        return vesko::json::Reader<T>::read(value, path);
    }
}

template<typename T>
OrderedJson encodeValue(const T &value, KeyStyle style)
{
    if constexpr (IsEncodable<T>::value) {
        ObjectWriter w(style);
        value.encode(w);
        return w.take();
    } else if constexpr (IsEnum<T>::value) {
        return EnumCoding<T>::raw(value).toStdString();
    } else if constexpr (IsVector<T>::value) {
        OrderedJson out = OrderedJson::array();
        for (const auto &item : value)
            out.push_back(encodeValue(item, style));
        return out;
    } else if constexpr (IsMap<T>::value) {
        OrderedJson out = OrderedJson::object();
        for (const auto &[k, v] : value)
            out[k.toStdString()] = encodeValue(v, style);
        return out;
    } else if constexpr (std::is_same_v<T, QString>) {
        return value.toStdString();
    } else if constexpr (std::is_same_v<T, QDateTime>) {
        return encodeValue(vesko::json::toReferenceSeconds(value), style);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (std::isfinite(value))
            return OrderedJson(double(value));
        if (style == KeyStyle::service)
            return OrderedJson(vesko::json::serviceDouble(double(value)).template get<std::string>());
        throw EncodeError("a non-finite number cannot be written as JSON");
    } else {
        return OrderedJson(value);
    }
}

template<typename T>
struct IsOptional : std::false_type {};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type {};

/// Decoding and encoding from one list of members, so that the two never disagree:
///     constexpr auto userFields = [](auto &u, auto &&field) { field("id", u.id); ... };
///     VESKO_CODED_BY_FIELDS(User, userFields)
/// which stands for
///     User User::decode(const ObjectReader &in) { return readFields<User>(in, userFields); }
///     void User::encode(ObjectWriter &out) const { writeFields(out, *this, userFields); }
/// An optional member may be missing or null; every other member is required.
template<typename T, typename Fields>
T readFields(const ObjectReader &in, Fields fields)
{
    T record{};
    fields(record, [&in]<typename M>(std::string_view key, M &member) {
        if constexpr (IsOptional<M>::value)
            member = in.optional<typename M::value_type>(key);
        else
            member = in.required<M>(key);
    });
    return record;
}

/// Writes the members in list order; absent optionals are left out.
template<typename T, typename Fields>
void writeFields(ObjectWriter &out, const T &record, Fields fields)
{
    fields(record, [&out]<typename M>(std::string_view key, const M &member) {
        if constexpr (IsOptional<M>::value)
            out.putOptional(key, member);
        else
            out.put(key, member);
    });
}

/// Decodes a whole record from a JSON value.
template<typename T>
T decode(const Json &value, KeyStyle style)
{
    return decodeValue<T>(value, style, "$");
}

template<typename T>
T decodeBytes(const QByteArray &bytes, KeyStyle style)
{
    return decode<T>(vesko::json::parse(bytes), style);
}

template<typename T>
OrderedJson encode(const T &value, KeyStyle style)
{
    return encodeValue(value, style);
}

/// Compact JSON text, members in declaration order.
template<typename T>
std::string encodeText(const T &value, KeyStyle style, const vesko::json::WriteOptions &options = {})
{
    return vesko::json::writeJson(encodeValue(value, style), options);
}

} // namespace vesko::coding

/// Defines the two coding functions of a record from its list of members (see readFields).
#define VESKO_CODED_BY_FIELDS(Type, fields)                                                        \
    Type Type::decode(const vesko::coding::ObjectReader &in)                                       \
    {                                                                                              \
        return vesko::coding::readFields<Type>(in, fields);                                        \
    }                                                                                              \
    void Type::encode(vesko::coding::ObjectWriter &out) const { vesko::coding::writeFields(out, *this, fields); }
