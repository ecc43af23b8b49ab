/*
 * Implements the JSON rules in three groups: key conversion, typed reading of numbers and dates,
 * and text input and output. Outside text is first scanned for nesting depth and only then parsed,
 * which bounds the recursion of later walks such as write(). Failures in the throwing functions
 * become DecodeError with a path and a reason that does not quote the input. Both writeJson
 * overloads share one recursive template, and the streaming helpers use the same string and number
 * writers, so their output matches.
 */
#include "jsoncoding.h"

#include "boundary.h"
#include "checkednumbers.h"

#include <QTimeZone>

#include <charconv>
#include <cmath>

namespace vesko::json {

namespace {

// Case tests work on code points so that Cyrillic and other scripts split like ASCII.
struct CodePoint {
    char32_t value;
    std::size_t begin;
    std::size_t end;
};

// Pairs each code point with its byte range in `s`, so that a word found by code point can be cut
// from the original bytes. The ranges are recomputed from the size each code point has in UTF-8,
// so `s` must be well-formed: a replacement character counts as three bytes whatever it replaced.
std::vector<CodePoint> decodeUtf8(std::string_view s)
{
    std::vector<CodePoint> out;
    const QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
    std::size_t byte = 0;
    for (char32_t cp : q.toUcs4()) {
        const std::size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        out.push_back({cp, byte, byte + len});
        byte += len;
    }
    return out;
}

// Titlecase letters, single characters such as "Dž", are not upper case to Qt but must start a
// word all the same.
bool isUpper(char32_t c) { return QChar::isUpper(c) || QChar::category(c) == QChar::Letter_Titlecase; }
bool isLower(char32_t c) { return QChar::isLower(c); }

std::string lowered(std::string_view s)
{
    const QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
    return q.toLower().toStdString();
}

// Lowers everything after the first code point, so "URL" becomes "Url". Working on code points
// keeps a surrogate pair whole.
std::string capitalized(std::string_view s)
{
    const QString q = QString::fromUtf8(s.data(), qsizetype(s.size()));
    if (q.isEmpty())
        return {};
    const auto ucs = q.toUcs4();
    const auto *points = reinterpret_cast<const char32_t *>(ucs.constData());
    QString first = QString::fromUcs4(points, 1).toUpper();
    QString rest = QString::fromUcs4(points + 1, ucs.size() - 1).toLower();
    return (first + rest).toStdString();
}

void writeString(std::string &out, std::string_view s, bool escapeSlashes)
{
    out.push_back('"');
    // The bytes must be unsigned: as signed values, the bytes of multi-byte UTF-8 characters would
    // be negative and pass the control character test below. As it is, they are copied unchanged.
    for (unsigned char c : s) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '/':
            out += escapeSlashes ? "\\/" : "/";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            if (c < 0x20) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out.push_back(char(c));
            }
        }
    }
    out.push_back('"');
}

void writeDouble(std::string &out, double d)
{
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    // Below 1e15 a whole double is exact and fits a long long, so the cast loses nothing: 3.0 is
    // written as "3". Larger values take the shortest form below.
    if (d == std::floor(d) && std::fabs(d) < 1e15) {
        out += std::to_string(static_cast<long long>(d));
        return;
    }
    char buf[64];
    auto [ptr, ec] = std::to_chars(buf, buf + sizeof buf, d);
    out.append(buf, ptr);
}

// Recurses once per nesting level and appends to a single buffer. `depth` is the level of the
// value being written and matters only for pretty output, where members are indented by two spaces
// per level.
template<typename J>
void write(std::string &out, const J &v, const WriteOptions &o, int depth)
{
    const auto newline = [&](int d) {
        if (!o.pretty)
            return;
        out.push_back('\n');
        out.append(std::size_t(d) * 2, ' ');
    };
    switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
        out += "null";
        break;
    case nlohmann::json::value_t::boolean:
        out += v.template get<bool>() ? "true" : "false";
        break;
    case nlohmann::json::value_t::number_integer:
        out += std::to_string(v.template get<std::int64_t>());
        break;
    case nlohmann::json::value_t::number_unsigned:
        out += std::to_string(v.template get<std::uint64_t>());
        break;
    case nlohmann::json::value_t::number_float:
        writeDouble(out, v.template get<double>());
        break;
    case nlohmann::json::value_t::string:
        writeString(out, v.template get<std::string>(), o.escapeSlashes);
        break;
    // JSON has no binary type, so such a value becomes null, like a discarded one.
    case nlohmann::json::value_t::binary:
        out += "null";
        break;
    case nlohmann::json::value_t::array: {
        out.push_back('[');
        bool first = true;
        for (const auto &item : v) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            write(out, item, o, depth + 1);
        }
        // An empty array or object gets no line break and stays "[]" or "{}" in pretty output too.
        if (!v.empty())
            newline(depth);
        out.push_back(']');
        break;
    }
    case nlohmann::json::value_t::object: {
        // Holds pointers to the values, so sorting moves only keys and pointers and copies no
        // subtree. They stay valid because `v` is not changed during the walk.
        std::vector<std::pair<std::string, const J *>> members;
        for (auto it = v.begin(); it != v.end(); ++it)
            members.emplace_back(it.key(), &it.value());
        // Compares keys byte by byte. Json already iterates in key order, so the option makes a
        // difference only for OrderedJson.
        if (o.sortedKeys)
            std::stable_sort(members.begin(), members.end(),
                             [](const auto &a, const auto &b) { return a.first < b.first; });
        out.push_back('{');
        bool first = true;
        for (const auto &[key, value] : members) {
            if (!first)
                out.push_back(',');
            first = false;
            newline(depth + 1);
            writeString(out, key, o.escapeSlashes);
            out += o.pretty ? " : " : ":";
            write(out, *value, o, depth + 1);
        }
        if (!members.empty())
            newline(depth);
        out.push_back('}');
        break;
    }
    }
}

} // namespace

// Collects words as half-open ranges of code points, then lowers each and joins them with
// underscores. In "myURLProperty" the first capital is at 2, which closes "my" as [0, 2). The next
// lower-case letter is "r" at 6, so the run of capitals ends before "P": "URL" is [2, 5) and a new
// word starts at 5. No capital follows, and the last range [5, 13) is "Property".
std::string toSnakeCase(std::string_view key)
{
    if (key.empty())
        return {};
    const auto cps = decodeUtf8(key);
    const std::size_t n = cps.size();
    std::vector<std::pair<std::size_t, std::size_t>> words; // code point index ranges
    std::size_t wordStart = 0;
    // Starts after the first character, so a leading capital does not cut off an empty word:
    // "Name" gives "name".
    std::size_t searchBegin = 1;
    const std::size_t searchEnd = n;
    for (;;) {
        std::size_t upper = searchBegin;
        while (upper < searchEnd && !isUpper(cps[upper].value))
            ++upper;
        if (upper >= searchEnd)
            break;
        words.emplace_back(wordStart, upper);
        std::size_t lower = upper;
        while (lower < searchEnd && !isLower(cps[lower].value))
            ++lower;
        // No lower-case letter follows, so the rest is one word: "userID" splits at 4 into "user"
        // and "ID".
        if (lower >= searchEnd) {
            wordStart = upper;
            searchBegin = searchEnd;
            break;
        }
        // A lone capital belongs to the word it starts, as "N" in "userName". In a longer run the
        // last character before the lower-case letter starts the next word, and those before it
        // form their own.
        if (lower == upper + 1) {
            wordStart = upper;
        } else {
            words.emplace_back(upper, lower - 1);
            wordStart = lower - 1;
        }
        searchBegin = lower + 1;
    }
    words.emplace_back(wordStart, searchEnd);
    std::string result;
    bool first = true;
    for (auto [b, e] : words) {
        if (!first)
            result.push_back('_');
        first = false;
        if (b >= e)
            continue;
        const std::size_t from = cps[b].begin;
        const std::size_t to = cps[e - 1].end;
        result += lowered(key.substr(from, to - from));
    }
    return result;
}

// Sets outer underscores aside, converts the core and puts them back: "_my_url_" has the core
// "my_url" and gives "_myUrl_". A key of underscores alone is returned as it is.
std::string fromSnakeCase(std::string_view key)
{
    if (key.empty())
        return {};
    const std::size_t first = key.find_first_not_of('_');
    if (first == std::string_view::npos)
        return std::string(key);
    std::size_t last = key.size() - 1;
    while (last > first && key[last] == '_')
        --last;
    const std::string_view core = key.substr(first, last - first + 1);
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= core.size()) {
        const std::size_t end = core.find('_', start);
        const std::string_view part = core.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Empty parts come from doubled underscores and are dropped, so "a__b" gives "aB".
        if (!part.empty())
            parts.push_back(part);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    std::string joined;
    // A key with a single part keeps its case, so one already in camelCase, such as "userName",
    // passes through unchanged.
    if (parts.size() == 1) {
        joined = std::string(core);
    } else {
        joined = lowered(parts[0]);
        for (std::size_t i = 1; i < parts.size(); ++i)
            joined += capitalized(parts[i]);
    }
    return std::string(key.substr(0, first)) + joined + std::string(key.substr(last + 1));
}

// Converts the keys one by one until one matches, so each lookup is linear in the object's size.
// `field` must be spelled as the conversion produces it: "my_url" is found as "myUrl", not as
// "myURL". If two keys convert to the same name, the first in key order wins. The pointer refers
// into `object` and lives no longer than it.
const Json *findServiceKey(const Json &object, std::string_view field)
{
    if (!object.is_object())
        return nullptr;
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (fromSnakeCase(it.key()) == field)
            return &it.value();
    }
    return nullptr;
}

Json serviceDouble(double value)
{
    if (std::isnan(value))
        return "NaN";
    if (std::isinf(value))
        return value > 0 ? "Infinity" : "-Infinity";
    return value;
}

// The counterpart of serviceDouble. The three strings must match exactly, including case; other
// text, even "1.5", is refused.
double decodeServiceDouble(const Json &value, const std::string &path)
{
    if (value.is_number())
        return value.get<double>();
    if (value.is_string()) {
        const auto &s = value.get_ref<const std::string &>();
        if (s == "NaN")
            return std::nan("");
        if (s == "Infinity")
            return std::numeric_limits<double>::infinity();
        if (s == "-Infinity")
            return -std::numeric_limits<double>::infinity();
    }
    throw DecodeError(path, "expected a number");
}

static const QDateTime &referenceDate()
{
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return reference;
}

double toReferenceSeconds(const QDateTime &date)
{
    return double(referenceDate().msecsTo(date)) / 1000.0;
}

// Rounds to whole milliseconds before moving from the 2001 epoch to the Unix one: 1.2346 seconds
// become 1235 ms, added to the 978307200000 ms between the two. When the rounded value yields no
// integer, the result is an invalid date that callers must check for.
QDateTime fromReferenceSeconds(double seconds)
{
    const auto ms = numbers::exactInteger<qint64>(std::round(seconds * 1000.0));
    if (!ms)
        return {};
    const qint64 sinceEpoch = numbers::saturatingAdd(referenceDate().toMSecsSinceEpoch(), *ms);
    return QDateTime::fromMSecsSinceEpoch(sinceEpoch, Qt::UTC);
}

QDateTime decodeReferenceSeconds(const Json &value, const std::string &path)
{
    // Reads through the plain double reader, so the strings "NaN" and "Infinity" are a type error
    // here, unlike in decodeServiceDouble.
    QDateTime date = fromReferenceSeconds(Reader<double>::read(value, path));
    if (!date.isValid())
        throw DecodeError(path, "date out of range");
    return date;
}

void appendString(std::string &out, std::string_view text, bool escapeSlashes) { writeString(out, text, escapeSlashes); }

void appendDouble(std::string &out, double value) { writeDouble(out, value); }

std::string writeJson(const OrderedJson &value, const WriteOptions &options)
{
    std::string out;
    write(out, value, options, 0);
    return out;
}

std::string writeJson(const Json &value, const WriteOptions &options)
{
    std::string out;
    write(out, value, options, 0);
    return out;
}

// Scans once without recursion or allocation, and stops at the first bracket past the limit. With
// limit 2, "[[],[]]" passes because the depth returns to 1 between the inner arrays, while "[[["
// is refused at its third bracket. It does not check that brackets pair up; that is left to the
// parser.
bool nestsDeeperThan(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        // Brackets inside strings do not nest. A backslash takes the next character with it, so an
        // escaped quote does not end the string, while the quote after an escaped backslash does.
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        switch (c) {
        case '"':
            inString = true;
            break;
        case '[':
        case '{':
            if (++depth > limit)
                return true;
            break;
        case ']':
        case '}':
            --depth;
            break;
        default:
            break;
        }
    }
    return false;
}

Json parse(std::string_view text)
{
    // Checked on the text, before a document exists: walks over one recurse per level.
    if (nestsDeeperThan(text, maxDepth))
        throw DecodeError("$", "nested deeper than " + std::to_string(maxDepth) + " levels");
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::parse_error &e) {
        // The library's message quotes the text; the text may hold tokens.
        throw DecodeError("$", "malformed JSON at byte " + std::to_string(e.byte));
    } catch (const nlohmann::json::exception &e) {
        // Other library errors are also reduced to a fixed reason, since their messages can
        // contain input too.
        throw DecodeError("$", boundary::reasonWithoutInput(e));
    }
}

std::optional<Json> tryParse(std::string_view text)
{
    if (nestsDeeperThan(text, maxDepth))
        return std::nullopt;
    // With exceptions turned off, the library marks malformed text by returning a discarded value,
    // which must not reach callers as a document.
    Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::optional<Json> tryParse(const QByteArray &bytes)
{
    return tryParse(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

Json parse(const QByteArray &bytes) { return parse(std::string_view(bytes.constData(), std::size_t(bytes.size()))); }

qint64 Reader<qint64>::read(const Json &v, const std::string &path)
{
    if (!v.is_number())
        throw DecodeError(path, "expected an integer");
    if (const auto n = numbers::exactInteger<qint64>(v))
        return *n;
    // Only picks the message: 1.5 is not an integer at all, while 1e30 is whole but does not fit.
    // Numbers the library did not store as floats are whole by nature.
    const bool whole = !v.is_number_float() || std::trunc(v.get<double>()) == v.get<double>();
    throw DecodeError(path, whole ? "integer out of range" : "expected an integer");
}

int Reader<int>::read(const Json &v, const std::string &path)
{
    // Reads at full width first, so 3000000000 is reported as out of range and not silently cut to
    // 32 bits.
    const qint64 n = Reader<qint64>::read(v, path);
    if (const auto narrow = numbers::exactInteger<int>(n))
        return *narrow;
    throw DecodeError(path, "integer out of range");
}

} // namespace vesko::json

namespace vesko::boundary {

// Chooses the reason by exception type. The specific library types must be tested before their
// common base nlohmann::json::exception, which would otherwise catch them all. For a DecodeError
// the pointer belongs to `error` and must not outlive it; the other results are string literals.
const char *reasonWithoutInput(const std::exception &error)
{
    if (dynamic_cast<const json::DecodeError *>(&error))
        return error.what(); // a key path and a reason of ours
    if (dynamic_cast<const nlohmann::json::parse_error *>(&error))
        return "malformed JSON";
    if (dynamic_cast<const nlohmann::json::type_error *>(&error))
        return "a JSON value of an unexpected type";
    if (dynamic_cast<const nlohmann::json::out_of_range *>(&error))
        return "a JSON member or number out of range";
    if (dynamic_cast<const nlohmann::json::exception *>(&error))
        return "unusable JSON";
    if (dynamic_cast<const std::bad_alloc *>(&error))
        return "out of memory";
    return "unreadable input";
}

} // namespace vesko::boundary
