// The byte-level vocabulary and its file.

#include "whisper/tokenizer.h"

#include <tensor/fileio.h>

#include <nlohmann/json.hpp>

#include <array>

namespace whisper {

using tensor::EngineError;

namespace byteLevel {

namespace {

// Byte b is the character table()[b]: the printable Latin-1 bytes stand for themselves, the 68
// others for U+0100 onwards in byte order.
const std::array<char32_t, 256> &table()
{
    static const std::array<char32_t, 256> symbols = [] {
        std::array<char32_t, 256> t{};
        // Counts up through the bytes that are not printable: 0x00 to 0x20 take U+0100 to U+0120
        // (so a space becomes U+0120), 0x7F takes U+0121, 0x80 to 0xA0 take U+0122 to U+0142 and
        // 0xAD takes U+0143.
        char32_t next = 256;
        for (int b = 0; b < 256; ++b) {
            const bool printable = (b >= '!' && b <= '~') || (b >= 0xA1 && b <= 0xAC) || (b >= 0xAE && b <= 0xFF);
            t[static_cast<size_t>(b)] = printable ? static_cast<char32_t>(b) : next++;
        }
        return t;
    }();
    return symbols;
}

// The table's characters end at U+0143, so toSymbols needs one or two bytes for each: U+0120
// becomes 0xC4 0xA0.
void appendUtf8(std::string &out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

} // namespace

// The code point at s[i] (advancing i), or -1 for an invalid sequence (i past its first byte).
int32_t nextCodePoint(std::string_view s, size_t &i)
{
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    // Reads without a bounds check: the caller must have i < s.size().
    const uint8_t b0 = byte(i);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int length = 0;
    // least is the smallest code point that needs this many bytes; a smaller result is an overlong
    // form, such as 0xC0 0x80 for zero.
    int32_t c = 0, least = 0;
    if ((b0 & 0xE0) == 0xC0) {
        length = 2, c = b0 & 0x1F, least = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        length = 3, c = b0 & 0x0F, least = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        length = 4, c = b0 & 0x07, least = 0x10000;
    } else {
        ++i;
        return -1;
    }
    // The sequence is cut off by the end of the text. Stepping over one byte, not the whole
    // length, lets the next call look at the bytes that follow on their own, and still guarantees
    // that a caller's loop advances.
    if (i + static_cast<size_t>(length) > s.size()) {
        ++i;
        return -1;
    }
    for (int k = 1; k < length; ++k) {
        const uint8_t b = byte(i + static_cast<size_t>(k));
        if ((b & 0xC0) != 0x80) {
            ++i;
            return -1;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Refuses overlong forms, values past Unicode's last code point and the surrogates, which
    // UTF-8 may not encode.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return -1;
    }
    i += static_cast<size_t>(length);
    return c;
}

// On false, bytes keeps what was converted before the offending character.
bool toBytes(std::string_view symbols, std::string &bytes)
{
    // The inverse table: characters up to U+0143 stand for bytes.
    static const std::array<int16_t, 0x144> inverse = [] {
        std::array<int16_t, 0x144> t{};
        // The −1 entries left over are characters that stand for no byte, because their own byte
        // was given another symbol: a plain space, U+007F, U+0080 to U+00A0 and U+00AD.
        t.fill(-1);
        for (int b = 0; b < 256; ++b)
            t[static_cast<size_t>(table()[static_cast<size_t>(b)])] = static_cast<int16_t>(b);
        return t;
    }();
    bytes.clear();
    for (size_t i = 0; i < symbols.size();) {
        const int32_t c = nextCodePoint(symbols, i);
        if (c < 0 || c >= static_cast<int32_t>(inverse.size()) || inverse[static_cast<size_t>(c)] < 0)
            return false;
        bytes.push_back(static_cast<char>(inverse[static_cast<size_t>(c)]));
    }
    return true;
}

std::string toSymbols(std::string_view bytes)
{
    std::string out;
    // char may be signed, so each byte goes through uint8_t before it indexes the table: 0xE9 has
    // to be 233, not a negative number.
    for (char b : bytes)
        appendUtf8(out, table()[static_cast<uint8_t>(b)]);
    return out;
}

} // namespace byteLevel

// Each byte that nextCodePoint rejects becomes one U+FFFD, so a lone 0xE2 0x82 gives two of them.
// Since a replacement takes three bytes, the result can outgrow the reserved size.
std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size();) {
        const size_t start = i;
        if (byteLevel::nextCodePoint(bytes, i) < 0)
            out += "\xEF\xBF\xBD";
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

Tokenizer::Tokenizer(std::vector<std::string> textTokens, std::vector<std::string> merges,
                     std::vector<std::string> special)
    : m_text(std::move(textTokens))
    , m_merges(std::move(merges))
    , m_special(std::move(special))
{
}

// The bytes of all tokens are joined before they are checked, since one character may be split
// between neighbouring tokens. Ids outside the text tokens, special ones included, add nothing.
std::string Tokenizer::decode(const std::vector<int64_t> &ids) const
{
    std::string bytes;
    for (int64_t id : ids)
        if (id >= 0 && id < textTokenCount())
            bytes += m_text[static_cast<size_t>(id)];
    return validUtf8(bytes);
}

// The view points into m_text, so it must not outlive the tokenizer; alone it may hold only part
// of a character.
std::string_view Tokenizer::bytes(int64_t id) const
{
    if (id < 0 || id >= textTokenCount())
        return {};
    return m_text[static_cast<size_t>(id)];
}

// Special ids follow the text ids directly, so the first special token has id textTokenCount().
const std::string &Tokenizer::specialName(int64_t id) const
{
    // Static, so that the reference returned for an unknown id stays valid.
    static const std::string none;
    const int64_t k = id - textTokenCount();
    if (k < 0 || k >= static_cast<int64_t>(m_special.size()))
        return none;
    return m_special[static_cast<size_t>(k)];
}

// Token bytes need not be valid UTF-8, which JSON strings must be, so they are written as symbols
// that read turns back into bytes.
std::string Tokenizer::toJson() const
{
    nlohmann::json tokens = nlohmann::json::array();
    for (const std::string &t : m_text)
        tokens.push_back(byteLevel::toSymbols(t));
    return nlohmann::json{{"format", 1}, {"tokens", tokens}, {"merges", m_merges}, {"special", m_special}}.dump();
}

Tokenizer Tokenizer::read(const std::filesystem::path &file, const ModelDescription &description)
{
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw EngineError::tokenizerNotFound(file.string());
    const std::vector<char> bytes = tensor::readWholeFile(file);
    try {
        const nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
        // A missing key makes at() throw a JSON exception, which the handler below turns into
        // invalidManifest.
        if (!json.is_object() || json.at("format") != 1)
            throw EngineError::invalidManifest(file.string() + " is not of format 1");
        std::vector<std::string> text, merges, special;
        for (const nlohmann::json &t : json.at("tokens")) {
            std::string b;
            // text.size() in the message is the index of the token being read, as it has not been
            // added yet.
            if (!byteLevel::toBytes(t.get<std::string>(), b))
                throw EngineError::invalidManifest(file.string() + ": token " + std::to_string(text.size()) +
                                                   " stands for no bytes");
            text.push_back(std::move(b));
        }
        for (const nlohmann::json &m : json.at("merges"))
            merges.push_back(m.get<std::string>());
        for (const nlohmann::json &s : json.at("special"))
            special.push_back(s.get<std::string>());
        Tokenizer t(std::move(text), std::move(merges), std::move(special));
        // End of text must be the first id after the text tokens; with one text token more or
        // fewer, every special id would name its neighbour.
        if (t.textTokenCount() != description.tokens.endOfText || t.size() != description.dims.vocabulary)
            throw EngineError::invalidManifest(file.string() + " holds " + std::to_string(t.size()) +
                                               " tokens, not the model's " + std::to_string(description.dims.vocabulary));
        return t;
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(file.string() + ": " + e.what());
    }
}

} // namespace whisper
