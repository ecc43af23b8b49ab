#pragma once
// @brief Word and character error rates of a recognised text against what was said.
//
// Both texts are compared in one normal form: lower case, «ё» as «е», accents and other marks
// dropped, apostrophes dropped inside a word ("don't" is "dont"), every other character that
// is not a letter or a digit a space, and words joined by single spaces. Rates add up over a
// set: the edits of every pair over the words (or characters) of every reference.
//
//   TranscriptScore score;
//   score.add(reference, recognised);
//   std::printf("wer=%.2f\n", 100 * score.wordErrorRate());

#include <QString>
#include <QStringList>

#include <cstddef>
#include <vector>

namespace vesko::bench {

/// The normal form that both texts are compared in.
QString normalizedTranscript(const QString &text);
/// The words of a text in the normal form.
QStringList transcriptWords(const QString &text);
/// Whether a word of the normal form belongs to a number: digits, a Russian numeral in any
/// case (cardinal, ordinal, collective, тысяча, миллион) or «процент», which a number
/// written in digits brings as its sign.
bool isNumberWord(const QString &word);
/// The normal form of a text without its number words, nor the case endings that follow a
/// number in digits ("10-го"): Parakeet writes Russian numbers in digits, and a score of the
/// rest tells whether other words changed.
QString withoutNumberWords(const QString &text);

/// The edits that turn a reference into a hypothesis, fewest first, then fewest substitutions.
struct EditCounts {
    std::size_t substitutions = 0;
    std::size_t deletions = 0;  ///< reference items the hypothesis lacks
    std::size_t insertions = 0; ///< hypothesis items the reference lacks
    std::size_t total() const { return substitutions + deletions + insertions; }
    bool operator==(const EditCounts &) const = default;
};
EditCounts wordEdits(const QStringList &reference, const QStringList &hypothesis);
EditCounts characterEdits(const QString &reference, const QString &hypothesis);

class TranscriptScore {
public:
    /// Adds one pair; both are normalised here.
    void add(const QString &reference, const QString &hypothesis);

    /// Edits over reference items: 0 for none, more than 1 when the hypothesis adds much;
    /// infinite when there were edits against empty references only.
    double wordErrorRate() const { return rate(m_words.total(), m_referenceWords); }
    double characterErrorRate() const { return rate(m_characters.total(), m_referenceCharacters); }
    const EditCounts &words() const { return m_words; }
    const EditCounts &characters() const { return m_characters; }
    std::size_t referenceWords() const { return m_referenceWords; }
    std::size_t referenceCharacters() const { return m_referenceCharacters; }

private:
    static double rate(std::size_t edits, std::size_t items);

    EditCounts m_words;
    EditCounts m_characters;
    std::size_t m_referenceWords = 0;
    std::size_t m_referenceCharacters = 0;
};

} // namespace vesko::bench
