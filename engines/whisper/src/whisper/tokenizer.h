#pragma once
// The byte-level BPE vocabulary: every text token is a run of bytes, written in the published
// files as printable characters (each byte one character of a fixed table); the special tokens
// (end of text, languages, tasks, timestamps, ...) follow the text tokens and carry no text.
//
//   whisper::Tokenizer t = whisper::Tokenizer::read(folder / whisper::kTokensFile, description);
//   t.decode({2421, 11, 220, 31211})   // the tokens' UTF-8 text

#include "whisper/model.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace whisper {

namespace byteLevel {
/// The bytes the printable characters (UTF-8) stand for; false where a character stands for none.
bool toBytes(std::string_view symbols, std::string &bytes);
/// The printable characters of bytes.
std::string toSymbols(std::string_view bytes);
} // namespace byteLevel

/// UTF-8 with each invalid sequence replaced by U+FFFD.
std::string validUtf8(std::string_view bytes);

class Tokenizer {
public:
    Tokenizer() = default;
    /// Text tokens as their bytes (ids 0 ... n − 1), the merges as pairs of symbol strings and the
    /// special tokens' names (ids n, n + 1, ...).
    Tokenizer(std::vector<std::string> textTokens, std::vector<std::string> merges, std::vector<std::string> special);
    /// The folder's tokens file, checked against the description: tokenizerNotFound,
    /// invalidManifest.
    static Tokenizer read(const std::filesystem::path &file, const ModelDescription &description);
    /// The file's contents (written by the installation).
    std::string toJson() const;

    int64_t textTokenCount() const { return static_cast<int64_t>(m_text.size()); }
    int64_t size() const { return textTokenCount() + static_cast<int64_t>(m_special.size()); }
    /// The bytes of the text tokens among `ids` (others carry no text), as valid UTF-8.
    std::string decode(const std::vector<int64_t> &ids) const;
    /// One text token's bytes (none for a special one).
    std::string_view bytes(int64_t id) const;
    /// A special token's name ("<|ru|>"), empty for a text token.
    const std::string &specialName(int64_t id) const;
    const std::vector<std::string> &merges() const { return m_merges; }

private:
    std::vector<std::string> m_text;
    std::vector<std::string> m_merges;
    std::vector<std::string> m_special;
};

} // namespace whisper
