/*
 * Replaces words of a text that equal or come close to dictionary targets, keeping the surrounding
 * punctuation and the text in between. The PhoneticDictionary constructor indexes targets and
 * protected phrases by their first normalised word and prepares the targets for the distance
 * search. correct() splits the text at whitespace, locks protected runs, then runs equal to a
 * target, and last offers the remaining windows of up to three words to best(). That order
 * matters, because a lock taken in one step keeps the later steps off those tokens. Pass assembles
 * the output from the spans it is handed in text order.
 */
#include "russianphoneticmatcher.h"
#include "russianphoneticmatcher_p.h"

#include "textunicode.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace vesko::RussianPhoneticMatcher {

using namespace textterms;
using namespace detail;

namespace {

QString normalizedWord(QStringView word)
{
    return composed(trimPunctuation(word).toString()).toLower();
}

// Unicode scalar order of NFC texts (UTF-16 order differs above the surrogates).
bool scalarLess(const QString &a, const QString &b)
{
    // Both sides are composed first, so two spellings of the same character, precomposed or with a
    // combining mark, compare as equal.
    const QString na = composed(a), nb = composed(b);
    const auto ua = na.toUcs4(), ub = nb.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// `word` (lower-cased NFC) occurs in `token` (lower-cased NFC) with only punctuation around
// its first occurrence.
bool fitsToken(const QString &word, const QString &token)
{
    // For the word "go", the token "(go)," fits because "(" and ")," are punctuation, while "ago"
    // fails on the "a" before it.
    const qsizetype at = token.indexOf(word);
    if (at < 0)
        return false;
    return isAllPunctuation(QStringView(token).first(at))
        && isAllPunctuation(QStringView(token).sliced(at + word.size()));
}

// One target in the index. Its words keep their own punctuation, unlike the trimmed key they are
// filed under, and `target` points into Data::targets.
struct IndexEntry {
    std::vector<QString> words; // lower-cased NFC
    const QString *target = nullptr;
};

// One whitespace-separated piece of the text, with its UTF-16 range in the original. `normalized`
// finds the index bucket; `lowered` keeps the punctuation that fitsToken() has to judge.
struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    QString normalized; // the normalised word
    QString lowered;    // the whole token, NFC, lower-cased
};

// Builds the result from left to right. It keeps references to the text and the transform, so both
// must outlive it, and runs must be spliced in rising order without overlap, since m_cursor only
// moves forward.
class Pass {
public:
    Pass(const QString &text, const Transform &transform)
        : m_text(text)
        , m_transform(transform)
    {
        m_output.reserve(text.size() + 16);
    }

    // Copies the text up to the run, then the target between the run's kept margins.
    void splice(const std::vector<Token> &tokens, std::size_t first, std::size_t count, const QString &target)
    {
        const QStringView text(m_text);
        const qsizetype spanStart = tokens[first].start, spanEnd = tokens[first + count - 1].end;
        const QStringView span = text.sliced(spanStart, spanEnd - spanStart);
        QStringView lead = leadingPunctuation(span);
        QStringView trail = trailingPunctuation(span);
        const QStringView targetLead = leadingPunctuation(target);
        const QStringView targetTrail = trailingPunctuation(target);
        // Punctuation that the target brings along is not written twice. With the target "Go!" and
        // the text "go!,", the trail "!," shares "!" with the target's end and shrinks to ",",
        // which gives "Go!,". The lead is shortened in the same way from its right end. Overlaps
        // are counted in graphemes, hence the helpers that turn them into UTF-16 positions.
        lead = lead.first(retreatGraphemes(lead, lead.size(), overlapLength(lead, targetLead)));
        trail = trail.sliced(advanceGraphemes(trail, 0, overlapLength(targetTrail, trail)));
        m_output.append(text.sliced(m_cursor, spanStart - m_cursor));
        m_output.append(lead);
        // The margins were computed from the plain target; the transform, if there is one, changes
        // only the text put between them.
        m_output.append(m_transform ? m_transform(target) : target);
        m_output.append(trail);
        m_cursor = spanEnd;
    }

    QString finish()
    {
        // Copies what follows the last splice; with no splice at all this is the whole text.
        m_output.append(QStringView(m_text).sliced(m_cursor));
        return m_output;
    }

private:
    const QString &m_text;
    const Transform &m_transform;
    QString m_output;
    qsizetype m_cursor = 0;
};

} // namespace

struct PhoneticDictionary::Data {
    std::vector<QString> targets;
    std::vector<TargetPair> pairs;
    std::map<QString, std::vector<std::vector<QString>>> protectedIndex; // by first normalised word
    std::map<QString, std::vector<IndexEntry>> targetIndex;              // by first normalised word
    CharTable table;
    PreparedTargets prepared;
};

PhoneticDictionary::PhoneticDictionary(const std::vector<QString> &targets, const std::vector<QString> &protectedPhrases)
    : m_data(std::make_unique<Data>())
{
    Data &d = *m_data;
    d.targets = targets; // never resized again: the indexes point into it

    std::set<QString> seen;
    for (const QString &phrase : protectedPhrases) {
        // Skips exact repeats only; phrases that differ in case are each indexed.
        if (!seen.insert(phrase).second)
            continue;
        const auto spans = splitOnWhitespace(phrase);
        std::vector<QString> words;
        for (const Span &s : spans)
            words.push_back(composed(phrase.sliced(s.start, s.size())).toLower());
        if (words.empty())
            continue;
        const QString first = normalizedWord(QStringView(phrase).sliced(spans.front().start, spans.front().size()));
        // A phrase whose first word is nothing but punctuation has no key to be found by, so it is
        // left out.
        if (first.isEmpty())
            continue;
        d.protectedIndex[first].push_back(std::move(words));
    }

    d.pairs.reserve(d.targets.size());
    for (const QString &target : d.targets) {
        // The pair is added before the checks below, so a target that gets no index entry is still
        // a candidate for best().
        d.pairs.push_back({target.toLower(), target});
        const auto spans = splitOnWhitespace(target);
        if (spans.empty())
            continue;
        const QString first = normalizedWord(QStringView(target).sliced(spans.front().start, spans.front().size()));
        if (first.isEmpty())
            continue;
        IndexEntry entry{{}, &target};
        for (const Span &s : spans)
            entry.words.push_back(composed(target.sliced(s.start, s.size())).toLower());
        d.targetIndex[first].push_back(std::move(entry));
    }
    // Longer targets come first because correct() takes the first entry that fits: of "alpha" and
    // "alpha beta", the text "alpha beta" must get the second. Ties are ordered by target text, so
    // the result doesn't depend on the order of the dictionary.
    for (auto &[first, list] : d.targetIndex) {
        std::stable_sort(list.begin(), list.end(), [](const IndexEntry &a, const IndexEntry &b) {
            if (a.words.size() != b.words.size())
                return a.words.size() > b.words.size();
            return scalarLess(*a.target, *b.target);
        });
    }
    // Needs the complete pairs. The table is kept together with the prepared targets because
    // correct() must derive the ids of its phrases from the same table.
    d.prepared = prepare(d.pairs, d.table);
}

PhoneticDictionary::~PhoneticDictionary() = default;

bool PhoneticDictionary::isEmpty() const
{
    return m_data->targets.empty();
}

QString PhoneticDictionary::correct(const QString &text, const Transform &transform, double threshold) const
{
    const Data &d = *m_data;
    if (d.targets.empty() || text.isEmpty())
        return text;

    std::vector<Token> tokens;
    for (const Span &s : splitOnWhitespace(text)) {
        const QStringView raw = QStringView(text).sliced(s.start, s.size());
        tokens.push_back({s.start, s.end, normalizedWord(raw), composed(raw.toString()).toLower()});
    }
    if (tokens.empty())
        return text;
    const std::size_t count = tokens.size();
    std::vector<char> locks(count, 0);

    auto matchesAt = [&](const std::vector<QString> &words, std::size_t i) {
        // The bounds test comes first, as the loop below reads tokens[i + k] for each word of the
        // phrase.
        if (i + words.size() > count)
            return false;
        for (std::size_t k = 0; k < words.size(); ++k)
            if (!fitsToken(words[k], tokens[i + k].lowered))
                return false;
        return true;
    };
    if (!d.protectedIndex.empty()) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto it = d.protectedIndex.find(tokens[i].normalized);
            if (it == d.protectedIndex.end())
                continue;
            // There is no break here: each protected phrase that starts at this token adds its
            // locks, and overlapping ones add up.
            for (const auto &words : it->second)
                if (matchesAt(words, i))
                    std::fill_n(locks.begin() + qsizetype(i), words.size(), 1);
        }
    }

    // Runs that already equal a target.
    std::map<std::size_t, std::pair<std::size_t, const QString *>> replacements;
    for (std::size_t i = 0; i < count; ++i) {
        if (locks[i])
            continue;
        const auto it = d.targetIndex.find(tokens[i].normalized);
        if (it == d.targetIndex.end())
            continue;
        for (const IndexEntry &entry : it->second) {
            const std::size_t n = entry.words.size();
            // Must stay ahead of the lock test, whose range would otherwise run past the end of
            // `locks`.
            if (i + n > count)
                continue;
            if (std::any_of(locks.begin() + qsizetype(i), locks.begin() + qsizetype(i + n), [](char l) { return l; }))
                continue;
            if (!matchesAt(entry.words, i))
                continue;
            // Keyed by the first token of the run. The locks keep later exact matches from
            // overlapping this one and the window search from crossing it.
            replacements[i] = {n, entry.target};
            std::fill_n(locks.begin() + qsizetype(i), n, 1);
            break;
        }
    }

    // The table only grows with characters it has not seen; a copy keeps the shared one intact.
    CharTable table = d.table;
    PatternDistance distance;
    Pass pass(text, transform);
    for (std::size_t t = 0; t < count;) {
        // Tested before the locks, because the tokens of an exact run are locked too and would
        // otherwise be skipped without being spliced.
        if (const auto it = replacements.find(t); it != replacements.end()) {
            pass.splice(tokens, t, it->second.first, *it->second.second);
            t += it->second.first;
            continue;
        }
        // A token of pure punctuation can't start a window, but it can lie inside one that an
        // earlier word starts.
        if (locks[t] || isAllPunctuation(QStringView(text).sliced(tokens[t].start, tokens[t].end - tokens[t].start))) {
            ++t;
            continue;
        }
        bool replaced = false;
        // The widest window is tried first. If only the third of three tokens is locked, w = 3 is
        // skipped and w = 2 is still tried.
        for (std::size_t w = std::min<std::size_t>(3, count - t); w >= 1 && !replaced; --w) {
            if (std::any_of(locks.begin() + qsizetype(t), locks.begin() + qsizetype(t + w), [](char l) { return l; }))
                continue;
            // Words are joined by a single space whatever whitespace the text has between them. A
            // match replaces that whitespace as well, because splice() treats the run as one span.
            QString phrase;
            for (std::size_t k = t; k < t + w; ++k) {
                if (k > t)
                    phrase.append(u' ');
                phrase.append(QStringView(text).sliced(tokens[k].start, tokens[k].end - tokens[k].start));
            }
            const auto match = best(table.ids(composed(phrase.toLower())), d.prepared, distance, threshold);
            if (match) {
                pass.splice(tokens, t, w, match->target);
                // Continues behind the replaced run, so a replacement is never matched again;
                // without a match the walk advances by one token.
                t += w;
                replaced = true;
            }
        }
        if (!replaced)
            ++t;
    }
    return pass.finish();
}

QString correct(const QString &text, const std::vector<QString> &targets, const std::vector<QString> &protectedPhrases,
                const Transform &transform, double threshold)
{
    // Returns before the indexes are built. Otherwise they are built anew on each call, so a
    // caller with many texts and the same lists saves work by keeping a PhoneticDictionary.
    if (targets.empty() || text.isEmpty())
        return text;
    return PhoneticDictionary(targets, protectedPhrases).correct(text, transform, threshold);
}

qsizetype overlapLength(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const auto ga = graphemes(a), gb = graphemes(b);
    auto same = [](QStringView x, QStringView y) {
        return x == y || x.toString().normalized(QString::NormalizationForm_C) == y.toString().normalized(QString::NormalizationForm_C);
    };
    // Finds the longest end of `a` that is also the start of `b`, counted in graphemes. For "(."
    // and "." the shorter length allows only k = 1, the "." matches, and the result is 1. Trying
    // large k first makes the first hit the longest.
    for (std::size_t k = std::min(ga.size(), gb.size()); k >= 1; --k) {
        bool equal = true;
        for (std::size_t i = 0; i < k && equal; ++i)
            equal = same(ga[ga.size() - k + i], gb[i]);
        if (equal)
            return qsizetype(k);
    }
    return 0;
}

} // namespace vesko::RussianPhoneticMatcher
