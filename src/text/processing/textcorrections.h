#pragma once
// @brief The user's dictionary applied to recognised text: an exact pass over whole wrong
// phrases, then the phonetic pass (russianphoneticmatcher.h) towards the replacement texts,
// with the custom words protected.
//
// Exact pass: wrong phrases match at word boundaries ignoring case and normalisation, longer
// phrases (in words, then in characters) first; punctuation around a match stays, punctuation
// inside a multi-word span prevents it; the replacement goes in exactly as stored and is never
// matched again in the same pass.
//
//     const auto &d = dictionaryManager.snapshot(account, deviceOnly);
//     QString text = TextCorrections::apply(recognised, d.correctionPairs, d.customWords);
//
// The rule index of a dictionary is built once and reused while the dictionary stays the same
// (the last one is kept); every function is thread-safe.

#include "russianphoneticmatcher.h"

#include <shared/dictionaryrulegraph.h>

#include <QHash>
#include <QString>

#include <memory>
#include <vector>

namespace vesko::TextCorrections {

/// One rule of the exact pass.
struct Rule {
    QString key;         ///< the wrong phrase in phrase normal form
    int wordCount = 0;   ///< words of the wrong phrase
    QString replacement; ///< inserted as stored
    QString originalKey; ///< the wrong phrase as the map holds it
};

using Cache = QHash<QString, QString>;

inline constexpr double phoneticThreshold = 0.7;

/// Both passes with the dictionary as it is kept (pairs not yet normalised).
QString apply(const QString &text, const CorrectionPairs &pairs, const std::vector<QString> &customWords);
/// The exact pass with a normalised map (DictionaryRuleGraph::resolved); an empty map returns
/// the text unchanged.
QString replaceExactMatches(const QString &text, const CorrectionPairs &rules);
/// The word without leading and trailing punctuation, in phrase normal form.
QString wordKey(const QString &word);

/// The exact pass with its rule index built once, for many texts over one map.
class ExactMatcher {
public:
    explicit ExactMatcher(const CorrectionPairs &rules);
    QString replace(const QString &text) const;
    /// The exact pass, memoised in `cache`.
    QString replaceCached(const QString &text, Cache &cache) const;

private:
    QHash<QString, std::vector<Rule>> m_index;
};

/// Both passes with every index of one dictionary built once.
class CorrectionIndex {
public:
    CorrectionIndex(const CorrectionPairs &pairs, const std::vector<QString> &customWords);
    ~CorrectionIndex();
    QString apply(const QString &text) const;
    bool isFor(const CorrectionPairs &pairs, const std::vector<QString> &customWords) const;

    /// The index of this dictionary: the last one built when the dictionary is unchanged.
    static std::shared_ptr<const CorrectionIndex> forDictionary(const CorrectionPairs &pairs,
                                                                const std::vector<QString> &customWords);

private:
    CorrectionIndex(const CorrectionPairs &pairs, const std::vector<QString> &customWords, const CorrectionPairs &rules);
    CorrectionPairs m_pairs; // as given, to recognise the same dictionary
    std::vector<QString> m_customWords;
    ExactMatcher m_matcher;
    RussianPhoneticMatcher::PhoneticDictionary m_phonetic;
};

} // namespace vesko::TextCorrections
