#pragma once
// @brief The rules of the user's dictionary: vocabulary words and correction pairs (variant ->
// spelling), the cards the dictionary page lists, the validation of edits, the operations an
// edit produces and the expanded correction map that text correction uses.
//
// Everything is a pure function of its arguments, except resolved(), which keeps the last
// expanded map in a process-wide cache. Lengths count UTF-16 code units. Keys written here are
// lower case; values keep the user's case.
//
// Phrase matching: a phrase matches only as whole words, i.e. the pattern
//     (?<!\S)\p{P}*( piece1 \s+ piece2 ... )\p{P}*(?!\S)     case-insensitive
// where \s is [\t\n\f\r\p{Z}] and \p{P} any Unicode punctuation. It is evaluated on the
// whitespace-separated tokens of the text instead of by a regular expression per key, so that
// thousands of keys over a long text cost one pass over the tokens (an index of the keys by
// their first word), and no input can make matching backtrack.
//
//     const auto map = DictionaryRuleGraph::resolved(pairs); // normalised key -> final text
//     const auto ops = DictionaryRuleGraph::pairOperations(pairs, u"teh"_s, u"the"_s);

#include "recordcodingfwd.h"

#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vesko {

/// Variant -> replacement; iteration is in ascending key order.
using CorrectionPairs = std::map<QString, QString>;

/// One card of the dictionary page.
struct VeskoDictionaryEntry {
    QString word;
    std::vector<QString> alternatives;
    bool isVocabularyWord = false;
    bool operator==(const VeskoDictionaryEntry &) const = default;
};

/// One dictionary change: "add_word", "delete_word", "set_pair", "delete_pair" (other kinds
/// are carried unchanged). `id` is a fresh lower-case UUID.
struct SharedDictionaryOperation {
    QString id;
    QString kind;
    QString key;
    std::optional<QString> value;
    VESKO_CODED_RECORD(SharedDictionaryOperation)
};

/// A refused dictionary edit; description() is the text shown to the user.
class UnifiedDictionaryError : public std::exception {
public:
    enum class Case { alternativeTaken, invalid, duplicate, changed, cycle };
    explicit UnifiedDictionaryError(Case c, QString variant = {});

    Case errorCase() const { return m_case; }
    /// The variant of `alternativeTaken`.
    const QString &variant() const { return m_variant; }
    QString description() const;
    const char *what() const noexcept override { return m_what.constData(); }
    bool operator==(const UnifiedDictionaryError &o) const { return m_case == o.m_case && m_variant == o.m_variant; }

private:
    Case m_case;
    QString m_variant;
    QByteArray m_what;
};

/// A UTF-16 range in a text.
struct TextRange {
    qsizetype location = 0;
    qsizetype length = 0;
    bool operator==(const TextRange &) const = default;
};

namespace DictionaryRuleGraph {

inline constexpr qsizetype maximumFieldLength = 64;
inline constexpr qsizetype maximumExpansionLength = 4096;

/// NFC, split at white space, joined with single spaces, lower-cased.
QString normalizedKey(const QString &text);
/// The trimmed text; throws `invalid` when empty or longer than 64 UTF-16 code units.
QString validatedField(const QString &text);
/// Keys of `pairs` that occur in `text` (after normalisation), longer keys (in grapheme
/// clusters) first, then ascending. `passOver` is left out when the text is exactly that key.
std::vector<QString> keysOccurring(const QString &text, const CorrectionPairs &pairs,
                                   const std::optional<QString> &passOver = std::nullopt);
/// The expanded correction map: normalised key -> replacement with every other rule applied
/// inside it. Keys that lead back to themselves, or grow past 4096 code units, are left out.
/// The last result is cached process-wide.
CorrectionPairs resolved(const CorrectionPairs &pairs);
/// Drops the cached expansion (on a change of account or scope).
void clearResolvedCache();
/// The pairs with variant -> word inserted and every dependent rule stored expanded; throws `cycle`.
CorrectionPairs insertPair(const CorrectionPairs &pairs, const QString &variant, const QString &word);
/// The operations that turn `pairs` into insertPair(pairs, variant, word); throws `invalid`, `cycle`.
std::vector<SharedDictionaryOperation> pairOperations(const CorrectionPairs &pairs, const QString &variant,
                                                      const QString &word);
inline std::vector<SharedDictionaryOperation> applyOperations(const CorrectionPairs &pairs, const QString &variant,
                                                              const QString &word)
{
    return pairOperations(pairs, variant, word);
}
/// Applies "set_pair" and "delete_pair" operations in order; other kinds are ignored.
CorrectionPairs applyPairOperations(CorrectionPairs pairs, const std::vector<SharedDictionaryOperation> &operations);
/// Vocabulary words first (in their order), then correction-only cards by their first variant.
std::vector<VeskoDictionaryEntry> entries(const std::vector<QString> &words, const CorrectionPairs &pairs);
/// Saving a card; `opened` is the card as it was when opened (none for a new card).
std::vector<SharedDictionaryOperation> merge(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                             const std::optional<VeskoDictionaryEntry> &opened, const QString &word,
                                             const std::vector<QString> &alternatives);
/// Putting back a removed card.
std::vector<SharedDictionaryOperation> addEntry(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                                const QString &word, const std::vector<QString> &alternatives,
                                                bool isVocabularyWord);
/// Deleting a card; throws `changed` when it no longer exists as given.
std::vector<SharedDictionaryOperation> removeEntry(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                                   const QString &word, const std::vector<QString> &alternatives,
                                                   bool isVocabularyWord);

} // namespace DictionaryRuleGraph

} // namespace vesko
