/*
 * Maps token ids back to text with a vocabulary that is either read from a JSON file or handed
 * over ready made. Both constructors fill the same m_vocab, which decode() and piece() then only
 * read. decode() joins a whole sequence into one string and throws on an id outside the
 * vocabulary, while piece() looks up a single id and answers such an id with nothing.
 */
#include "gigaam/tokenizer.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>
#include "gigaam/tensorlayer.h"

#include <nlohmann/json.hpp>

namespace gigaam {

namespace {
const std::string kWordMark = "\xE2\x96\x81"; // U+2581

// An absent key and a key set to null both give no id, so a vocabulary need not define each
// special token.
std::optional<int64_t> optionalId(const nlohmann::json &json, const char *key)
{
    auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return std::nullopt;
    return tensor::json::integerField(*it, key);
}
} // namespace

SentencePieceTokenizer::SentencePieceTokenizer(const std::optional<std::filesystem::path> &modelURL)
{
    if (!modelURL)
        throw GigaAMError::invalidArguments("SentencePieceTokenizer requires tokenizer.model URL");
    // The given path only locates the folder; the file opened is tokenizer_vocab.json beside it.
    std::filesystem::path vocabURL = modelURL->parent_path() / "tokenizer_vocab.json";
    if (!std::filesystem::exists(vocabURL))
        throw GigaAMError::fileNotFound(vocabURL.string() + ".");
    std::vector<char> bytes = tensor::readWholeFile(vocabURL);
    nlohmann::json json = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (!json.is_object())
        throw nlohmann::json::type_error::create(302, "vocabulary must be a JSON object", &json);
    m_vocab.pieces = json.at("pieces").get<std::vector<std::string>>();
    m_vocab.unkId = optionalId(json, "unk_id");
    m_vocab.bosId = optionalId(json, "bos_id");
    m_vocab.eosId = optionalId(json, "eos_id");
    m_vocab.padId = optionalId(json, "pad_id");
}

SentencePieceTokenizer::SentencePieceTokenizer(VocabularyFile vocabulary)
    : m_vocab(std::move(vocabulary))
{
}

bool SentencePieceTokenizer::isSpecial(int64_t id) const
{
    return (m_vocab.bosId && id == *m_vocab.bosId) || (m_vocab.eosId && id == *m_vocab.eosId) ||
        (m_vocab.padId && id == *m_vocab.padId);
}

std::string SentencePieceTokenizer::decode(const std::vector<int64_t> &ids) const
{
    std::string text;
    for (int64_t id : ids) {
        if (id < 0 || id >= vocabSize())
            throw GigaAMError::invalidArguments("Token id out of vocabulary range: " + std::to_string(id) +
                                                ", vocab size: " + std::to_string(vocabSize()));
        if (isSpecial(id))
            continue;
        const std::string &piece = m_vocab.pieces[static_cast<size_t>(id)];
        if ((m_vocab.unkId && id == *m_vocab.unkId) || piece == "<unk>")
            text += " \xE2\x81\x87 "; // " ⁇ "
        else
            text += piece;
    }
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        // The mark is three bytes long and is skipped as a whole; other bytes are copied one at a
        // time, which keeps longer UTF-8 characters intact.
        if (text.compare(i, kWordMark.size(), kWordMark) == 0) {
            out += ' ';
            i += kWordMark.size();
        } else {
            out += text[i++];
        }
    }
    // Only one space goes: the pieces "▁a" and "▁b" give " a b" and then "a b".
    if (!out.empty() && out[0] == ' ')
        out.erase(0, 1);
    return out;
}

std::optional<std::string> SentencePieceTokenizer::piece(int64_t id) const
{
    if (id < 0 || id >= vocabSize() || isSpecial(id))
        return std::nullopt;
    return m_vocab.pieces[static_cast<size_t>(id)];
}

} // namespace gigaam
