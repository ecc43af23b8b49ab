#pragma once
// JSON coding rules shared by every record.
//
// - Records name their keys explicitly; decoders read them with the helpers below, which
//   throw DecodeError (with the key path) for a missing required key, a null required value
//   or a value of the wrong JSON type. Optional members decode absent or null as nothing and
//   are omitted when encoding, never written as null. Unknown keys are ignored.
// - Service records go through the service key strategy: field names are written as
//   snake_case (toSnakeCase) and JSON keys are matched after conversion to camelCase
//   (fromSnakeCase), exactly as the service's original clients convert them. The strategy
//   applies to record fields only, never to the keys of maps.
// - Non-finite doubles travel to the service as the strings "Infinity", "-Infinity", "NaN".
// - Dates: ISO 8601 text (iso8601.h) or seconds since 2001-01-01T00:00:00Z where a record
//   says so.
// - writeJson() writes in the insertion order of an ordered_json document, or with keys
//   sorted; compact or pretty; with or without "\/" escaping of slashes.

#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vesko::json {

// The names of jsonfwd.h, spelled here so that its light readers do not compile again with
// every reader of the coding rules.
using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

class DecodeError : public std::runtime_error {
public:
    DecodeError(std::string path, std::string reason)
        : std::runtime_error(path + ": " + reason)
        , m_path(std::move(path))
    {
    }
    const std::string &path() const { return m_path; }

private:
    std::string m_path;
};

// --- key strategy --------------------------------------------------------------------------

/// "myURLProperty" -> "my_url_property"; leading and trailing underscores stay.
std::string toSnakeCase(std::string_view key);
/// "my_url_property" -> "myUrlProperty"; "_private_" keeps its underscores.
std::string fromSnakeCase(std::string_view key);
/// Finds the member of a service object whose key converts to `field`; null when absent.
const Json *findServiceKey(const Json &object, std::string_view field);

// --- numbers -------------------------------------------------------------------------------

/// A double for the service: non-finite values become "Infinity", "-Infinity" or "NaN".
Json serviceDouble(double value);
/// Reads a number, or one of the three non-finite strings.
double decodeServiceDouble(const Json &value, const std::string &path);

// --- dates ---------------------------------------------------------------------------------

/// Seconds since 2001-01-01T00:00:00Z.
double toReferenceSeconds(const QDateTime &date);
/// An invalid date for seconds no date can hold (NaN, an infinity, out of range).
QDateTime fromReferenceSeconds(double seconds);
/// Reads a date in reference seconds; throws DecodeError for a number no date can hold.
QDateTime decodeReferenceSeconds(const Json &value, const std::string &path);

// --- typed reads ---------------------------------------------------------------------------

template<typename T>
struct Reader;

/// A required member: throws DecodeError when absent, null or of the wrong type.
template<typename T>
T required(const Json &object, std::string_view key)
{
    if (!object.is_object())
        throw DecodeError(std::string(key), "container is not an object");
    auto it = object.find(key);
    if (it == object.end())
        throw DecodeError(std::string(key), "missing");
    if (it->is_null())
        throw DecodeError(std::string(key), "null");
    return Reader<T>::read(*it, std::string(key));
}

/// An optional member: absent or null gives nothing; a wrong type still throws.
template<typename T>
std::optional<T> optional(const Json &object, std::string_view key)
{
    if (!object.is_object())
        throw DecodeError(std::string(key), "container is not an object");
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    return Reader<T>::read(*it, std::string(key));
}

/// An optional member that is also tolerant of a wrong type (gives nothing instead).
template<typename T>
std::optional<T> lenient(const Json &object, std::string_view key)
{
    try {
        return optional<T>(object, key);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

/// Sets `key` only when `value` holds something.
template<typename J, typename T>
void putOptional(J &object, const char *key, const std::optional<T> &value);

template<>
struct Reader<bool> {
    static bool read(const Json &v, const std::string &path)
    {
        if (!v.is_boolean())
            throw DecodeError(path, "expected a boolean");
        return v.get<bool>();
    }
};

template<>
struct Reader<qint64> {
    static qint64 read(const Json &v, const std::string &path);
};

template<>
struct Reader<int> {
    static int read(const Json &v, const std::string &path);
};

template<>
struct Reader<double> {
    static double read(const Json &v, const std::string &path)
    {
        if (!v.is_number())
            throw DecodeError(path, "expected a number");
        return v.get<double>();
    }
};

template<>
struct Reader<std::string> {
    static std::string read(const Json &v, const std::string &path)
    {
        if (!v.is_string())
            throw DecodeError(path, "expected a string");
        return v.get<std::string>();
    }
};

template<>
struct Reader<QString> {
    static QString read(const Json &v, const std::string &path)
    {
        return QString::fromStdString(Reader<std::string>::read(v, path));
    }
};

template<typename T>
struct Reader<std::vector<T>> {
    static std::vector<T> read(const Json &v, const std::string &path)
    {
        if (!v.is_array())
            throw DecodeError(path, "expected an array");
        std::vector<T> result;
        result.reserve(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            result.push_back(Reader<T>::read(v[i], path + "[" + std::to_string(i) + "]"));
        return result;
    }
};

template<>
struct Reader<Json> {
    static Json read(const Json &v, const std::string &) { return v; }
};

template<typename J, typename T>
void putOptional(J &object, const char *key, const std::optional<T> &value)
{
    if (!value)
        return;
    if constexpr (std::is_same_v<T, QString>)
        object[key] = value->toStdString();
    else
        object[key] = *value;
}

inline std::string str(const QString &s) { return s.toStdString(); }
inline QString qstr(const std::string &s) { return QString::fromStdString(s); }

// --- writing -------------------------------------------------------------------------------

struct WriteOptions {
    bool sortedKeys = false;
    bool pretty = false;
    /// Writes "/" as "\/", as the service's original encoder does by default.
    bool escapeSlashes = false;
};

/// Writes JSON text. Integral doubles are written without a fraction ("1", not "1.0"), other
/// doubles in their shortest round-trip form; non-finite doubles, which JSON cannot hold, are
/// written as null (convert them first with serviceDouble() where the service expects text).
/// One string or number as writeJson() writes it, for writers that stream long lists.
void appendString(std::string &out, std::string_view text, bool escapeSlashes = false);
void appendDouble(std::string &out, double value);
std::string writeJson(const OrderedJson &value, const WriteOptions &options = {});
std::string writeJson(const Json &value, const WriteOptions &options = {});
/// The deepest nesting of arrays and objects that parse() accepts from outside text. Walks
/// over a document (copies, comparisons, conversions, writing) recurse once per level, so
/// deeper text is refused before it becomes a document.
inline constexpr int maxDepth = 128;
/// True when well-formed JSON `text` nests arrays and objects deeper than `limit`.
bool nestsDeeperThan(std::string_view text, int limit);
/// Parses text; throws DecodeError("$", ...) on malformed input or nesting past maxDepth.
Json parse(std::string_view text);
Json parse(const QByteArray &bytes);
/// The same without throwing: nothing for malformed or too deeply nested text.
std::optional<Json> tryParse(std::string_view text);
std::optional<Json> tryParse(const QByteArray &bytes);

} // namespace vesko::json
