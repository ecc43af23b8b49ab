#pragma once
// SentencePiece token ids back to text, from the "tokenizer_vocab.json" beside "tokenizer.model".

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace gigaam {

class SentencePieceTokenizer {
public:
    struct VocabularyFile {
        std::vector<std::string> pieces;
        std::optional<int64_t> unkId, bosId, eosId, padId;
    };

    /// modelURL names "tokenizer.model"; only its folder is used (the file need not exist).
    explicit SentencePieceTokenizer(const std::optional<std::filesystem::path> &modelURL);
    explicit SentencePieceTokenizer(VocabularyFile vocabulary);

    std::string decode(const std::vector<int64_t> &ids) const;
    /// The stored piece, or none for ids outside the list and for the bos, eos and pad ids.
    std::optional<std::string> piece(int64_t id) const;
    int64_t vocabSize() const { return static_cast<int64_t>(m_vocab.pieces.size()); }

    const std::vector<std::string> &pieces() const { return m_vocab.pieces; }
    std::optional<int64_t> unkId() const { return m_vocab.unkId; }
    std::optional<int64_t> bosId() const { return m_vocab.bosId; }
    std::optional<int64_t> eosId() const { return m_vocab.eosId; }
    std::optional<int64_t> padId() const { return m_vocab.padId; }

private:
    bool isSpecial(int64_t id) const;
    VocabularyFile m_vocab;
};

} // namespace gigaam
