/*
 * Corrects a text with a dictionary in two passes: exact replacement of wrong phrases first, then
 * the phonetic matcher on the result. The exact pass looks up each candidate word in an index
 * keyed by the first word of the rules and tries that word's rules from longest to shortest. Both
 * passes work with the resolved rules, while the custom words reach only the phonetic one. The
 * index for the latest dictionary is kept and shared between calls, so repeated texts do not
 * rebuild it.
 */
#include "textcorrections.h"

#include "russianphoneticmatcher.h"
#include "textunicode.h"

#include <algorithm>
#include <mutex>

namespace vesko::TextCorrections {

using namespace textterms;

// Rules and text words must both get their keys here, or the index lookup would miss.
QString wordKey(const QString &word)
{
    return phraseNormalForm(trimPunctuation(word).toString());
}

ExactMatcher::ExactMatcher(const CorrectionPairs &rules)
{
    struct Sortable {
        Rule rule;
        qsizetype keyLength;
        std::vector<char32_t> originalScalars;
    };
    QHash<QString, std::vector<Sortable>> lists;
    for (const auto &[wrong, replacement] : rules) {
        const auto words = splitOnWhitespace(wrong);
        if (words.empty())
            continue;
        const QString first = wordKey(wrong.sliced(words.front().start, words.front().size()));
        if (first.isEmpty())
            continue;
        Rule rule{phraseNormalForm(wrong), int(words.size()), replacement, wrong};
        const qsizetype length = graphemeCount(rule.key);
        const auto scalars = composed(wrong).toUcs4();
        lists[first].push_back({std::move(rule), length, {scalars.begin(), scalars.end()}});
    }
    for (auto it = lists.begin(); it != lists.end(); ++it) {
        auto &list = it.value();
        // More words come first, then longer keys, so "foo bar" is tried before "foo" and is not
        // cut short by it. The last comparison makes the order independent of how the rules
        // arrived; it uses code points, whereas UTF-16 units would put U+1F600 before U+FF01.
        std::sort(list.begin(), list.end(), [](const Sortable &a, const Sortable &b) {
            if (a.rule.wordCount != b.rule.wordCount)
                return a.rule.wordCount > b.rule.wordCount;
            if (a.keyLength != b.keyLength)
                return a.keyLength > b.keyLength;
            return a.originalScalars < b.originalScalars;
        });
        std::vector<Rule> ordered;
        ordered.reserve(list.size());
        for (auto &s : list)
            ordered.push_back(std::move(s.rule));
        m_index.insert(it.key(), std::move(ordered));
    }
}

QString ExactMatcher::replace(const QString &text) const
{
    if (m_index.isEmpty())
        return text;
    const QStringView view(text);
    const auto words = splitOnWhitespace(text);
    QString out;
    out.reserve(text.size() + 16);
    qsizetype cursor = 0;
    for (std::size_t i = 0; i < words.size();) {
        const auto it = m_index.constFind(wordKey(text.sliced(words[i].start, words[i].size())));
        if (it == m_index.constEnd()) {
            ++i;
            continue;
        }
        bool matched = false;
        for (const Rule &rule : it.value()) {
            const std::size_t j = i + std::size_t(rule.wordCount) - 1;
            // Too few words are left for this rule, but a shorter one later in the list may still
            // fit.
            if (j >= words.size())
                continue;
            const qsizetype spanStart = words[i].start, spanEnd = words[j].end;
            const QString candidate = phraseNormalForm(text.sliced(spanStart, spanEnd - spanStart));
            const qsizetype at = candidate.indexOf(rule.key);
            if (at < 0)
                continue;
            const QStringView before = QStringView(candidate).first(at);
            const QStringView after = QStringView(candidate).sliced(at + rule.key.size());
            // Only punctuation may surround the key within the span: a rule for "foo" fits
            // "(foo)!" but not "foods".
            if (!isAllPunctuation(before) || !isAllPunctuation(after))
                continue;
            // Offsets in the normal form need not be offsets in the text, so the punctuation is
            // counted in characters and stepped over from both ends of the span. For "(foo)!" that
            // is one from each side, which keeps the "(" and the "!".
            const qsizetype matchStart = advanceGraphemes(view.first(spanEnd), spanStart, graphemeCount(before));
            const qsizetype matchEnd =
                std::max(matchStart, retreatGraphemes(view.first(spanEnd), spanEnd, graphemeCount(after)));
            out.append(view.sliced(cursor, matchStart - cursor));
            out.append(rule.replacement);
            cursor = matchEnd;
            // Goes on after the whole span, so a replacement is not matched again: with rules a to
            // b and b to c, "a" gives "b".
            i = j + 1;
            matched = true;
            break;
        }
        if (!matched)
            ++i;
    }
    out.append(view.sliced(cursor));
    return out;
}

// The cache is keyed by the text alone, so one cache must not be shared between matchers with
// different rules.
QString ExactMatcher::replaceCached(const QString &text, Cache &cache) const
{
    const auto it = cache.constFind(text);
    if (it != cache.constEnd())
        return it.value();
    QString out = replace(text);
    cache.insert(text, out);
    return out;
}

QString replaceExactMatches(const QString &text, const CorrectionPairs &rules)
{
    if (rules.empty())
        return text;
    return ExactMatcher(rules).replace(text);
}

namespace {
// The map's own (ascending key) order decides ties between targets.
std::vector<QString> targetsOf(const CorrectionPairs &rules)
{
    std::vector<QString> targets;
    targets.reserve(rules.size());
    for (const auto &[key, value] : rules)
        targets.push_back(value);
    return targets;
}
} // namespace

CorrectionIndex::CorrectionIndex(const CorrectionPairs &pairs, const std::vector<QString> &customWords)
    : CorrectionIndex(pairs, customWords, DictionaryRuleGraph::resolved(pairs))
{
}

// Keeps the pairs as given, not the resolved rules, because isFor() compares them with what a
// caller passes in.
CorrectionIndex::CorrectionIndex(const CorrectionPairs &pairs, const std::vector<QString> &customWords,
                                 const CorrectionPairs &rules)
    : m_pairs(pairs)
    , m_customWords(customWords)
    , m_matcher(rules)
    , m_phonetic(targetsOf(rules), customWords)
{
}

CorrectionIndex::~CorrectionIndex() = default;

bool CorrectionIndex::isFor(const CorrectionPairs &pairs, const std::vector<QString> &customWords) const
{
    // The order of the custom words counts: the same words rearranged are taken for another
    // dictionary.
    return m_pairs == pairs && m_customWords == customWords;
}

QString CorrectionIndex::apply(const QString &text) const
{
    const QString exact = m_matcher.replace(text);
    // The targets the phonetic pass inserts go through the exact pass too.
    Cache memo;
    const RussianPhoneticMatcher::Transform transform = [&](const QString &target) {
        return m_matcher.replaceCached(target, memo);
    };
    return m_phonetic.correct(exact, transform, phoneticThreshold);
}

std::shared_ptr<const CorrectionIndex> CorrectionIndex::forDictionary(const CorrectionPairs &pairs,
                                                                      const std::vector<QString> &customWords)
{
    static std::mutex lock;
    static std::shared_ptr<const CorrectionIndex> last;
    {
        std::lock_guard guard(lock);
        if (last && last->isFor(pairs, customWords))
            return last;
    }
    // Built outside the lock: other dictionaries are not held up by this one.
    auto built = std::make_shared<const CorrectionIndex>(pairs, customWords);
    std::lock_guard guard(lock);
    last = built;
    return built;
}

QString apply(const QString &text, const CorrectionPairs &pairs, const std::vector<QString> &customWords)
{
    return CorrectionIndex::forDictionary(pairs, customWords)->apply(text);
}

} // namespace vesko::TextCorrections
