#include "russianphoneticmatcher.h"

#include "textunicode.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>

namespace vesko::RussianPhoneticMatcher {

using namespace textterms;

namespace {

// Characters as integers for one run: a character of one UTF-16 unit below U+0800 (Latin,
// Cyrillic, Greek) is that unit, any other (already in NFC) gets an interned number from 0x800
// on. Equal numbers mean canonically equivalent characters.
class CharTable {
public:
    std::vector<std::int32_t> ids(const QString &nfc)
    {
        std::vector<std::int32_t> out;
        out.reserve(nfc.size());
        qsizetype start = 0;
        for (qsizetype end : graphemeEnds(nfc)) {
            if (end - start == 1 && nfc[start].unicode() < 0x800) {
                out.push_back(nfc[start].unicode());
            } else {
                const QString g = nfc.sliced(start, end - start);
                auto it = m_interned.constFind(g);
                if (it == m_interned.constEnd())
                    it = m_interned.insert(g, 0x800 + std::int32_t(m_interned.size()));
                out.push_back(it.value());
            }
            start = end;
        }
        return out;
    }

private:
    QHash<QString, std::int32_t> m_interned;
};

int classOf(std::int32_t id)
{
    switch (id) {
    case u'б': case u'п': return 1;
    case u'в': case u'ф': return 2;
    case u'д': case u'т': return 3;
    case u'з': case u'с': case u'ц': return 4;
    case u'ж': case u'ш': case u'щ': case u'ч': return 5;
    case u'м': case u'н': return 6;
    case u'л': case u'р': return 7;
    case u'г': case u'к': case u'х': return 8;
    case u'й': return 9;
    default: return 0;
    }
}

// The key of lower-cased characters: the first character and up to four class digits
// (0 pads), packed so that equal keys are equal numbers.
std::uint64_t packedKey(const std::vector<std::int32_t> &chars)
{
    if (chars.empty())
        return 0;
    std::uint64_t key = std::uint64_t(std::uint32_t(chars[0])) << 16;
    int previous = classOf(chars[0]);
    int digits = 0;
    for (std::size_t i = 1; i < chars.size() && digits < 4; ++i) {
        const int c = classOf(chars[i]);
        if (c == 0) {
            previous = 0;
            continue;
        }
        if (c != previous)
            key |= std::uint64_t(c) << (12 - 4 * digits++);
        previous = c;
    }
    return key | (std::uint64_t(1) << 63);
}

int levenshtein(const std::vector<std::int32_t> &a, const std::vector<std::int32_t> &b)
{
    if (a.empty())
        return int(b.size());
    if (b.empty())
        return int(a.size());
    std::vector<int> previous(b.size() + 1), current(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = int(j);
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const int substitution = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, substitution});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// Bit-parallel Levenshtein (Myers / Hyyro) with the phrase as the pattern of at most 64
// characters; gives the same distance as levenshtein() in a handful of word operations per
// character of the target.
class PatternDistance {
public:
    void setPattern(const std::vector<std::int32_t> &pattern)
    {
        clearPattern();
        m_pattern = pattern;
        if (pattern.size() > 64 || pattern.empty())
            return;
        for (std::size_t i = 0; i < pattern.size(); ++i) {
            const auto id = std::size_t(pattern[i]);
            if (id >= m_peq.size())
                m_peq.resize(id + 1, 0);
            m_peq[id] |= std::uint64_t(1) << i;
        }
    }

    int distance(const std::vector<std::int32_t> &text) const
    {
        const std::size_t m = m_pattern.size();
        if (m == 0 || m > 64 || text.empty())
            return levenshtein(m_pattern, text);
        const std::uint64_t last = std::uint64_t(1) << (m - 1);
        std::uint64_t pv = ~std::uint64_t(0), mv = 0;
        int score = int(m);
        for (std::int32_t c : text) {
            const std::uint64_t eq = std::size_t(c) < m_peq.size() ? m_peq[std::size_t(c)] : 0;
            const std::uint64_t xv = eq | mv;
            const std::uint64_t xh = (((eq & pv) + pv) ^ pv) | eq;
            std::uint64_t ph = mv | ~(xh | pv);
            std::uint64_t mh = pv & xh;
            if (ph & last)
                ++score;
            else if (mh & last)
                --score;
            ph = (ph << 1) | 1;
            mh <<= 1;
            pv = mh | ~(xv | ph);
            mv = ph & xv;
        }
        return score;
    }

private:
    void clearPattern()
    {
        for (std::int32_t id : m_pattern)
            if (std::size_t(id) < m_peq.size())
                m_peq[std::size_t(id)] = 0;
    }

    std::vector<std::int32_t> m_pattern;
    std::vector<std::uint64_t> m_peq = std::vector<std::uint64_t>(0x800, 0);
};

// A set of 64 bits for the characters of a text (a character sets bit id % 64).
int bitCount(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((x * 0x0101010101010101ULL) >> 56);
}

std::uint64_t characterBits(const std::vector<std::int32_t> &chars)
{
    std::uint64_t bits = 0;
    for (std::int32_t c : chars)
        bits |= std::uint64_t(1) << (std::uint32_t(c) & 63);
    return bits;
}

struct PreparedTarget {
    const QString *target = nullptr;
    std::vector<std::int32_t> chars; // lower-cased, NFC
    std::uint64_t key = 0;
    std::uint64_t bits = 0;
};

struct PreparedTargets {
    std::vector<PreparedTarget> items;
    std::vector<std::vector<std::uint32_t>> byLength; // indices of the targets of each length, ascending
};

PreparedTargets prepare(const std::vector<TargetPair> &pairs, CharTable &table)
{
    PreparedTargets out;
    out.items.reserve(pairs.size());
    for (const TargetPair &p : pairs) {
        PreparedTarget t;
        t.target = &p.target;
        t.chars = table.ids(composed(p.lowered));
        t.key = packedKey(t.chars);
        t.bits = characterBits(t.chars);
        const std::size_t length = t.chars.size();
        if (out.byLength.size() <= length)
            out.byLength.resize(length + 1);
        out.byLength[length].push_back(std::uint32_t(out.items.size()));
        out.items.push_back(std::move(t));
    }
    return out;
}

// The same result as walking every target in order (first equal target at once, the earlier
// of equal scores), but only targets within the length filter are visited, and a target is
// measured only when a lower bound of its distance still lets it reach the score needed.
std::optional<Match> best(const std::vector<std::int32_t> &phrase, const PreparedTargets &targets,
                          PatternDistance &distance, double threshold)
{
    const auto a = qsizetype(phrase.size());
    if (a == 0)
        return std::nullopt;
    double bestScore = 0;
    std::uint32_t bestIndex = 0;
    bool found = false;
    const std::uint64_t phraseKey = packedKey(phrase);
    const std::uint64_t phraseBits = characterBits(phrase);
    bool patternSet = false;
    const qsizetype lowest = std::max<qsizetype>(1, a * 3 / 4 - 1);
    const qsizetype highest = std::min<qsizetype>(qsizetype(targets.byLength.size()) - 1, a * 4 / 3 + 1);
    for (qsizetype b = lowest; b <= highest; ++b) {
        const qsizetype mn = std::min(a, b), mx = std::max(a, b);
        if (double(mx - mn) / double(mx) > 0.25)
            continue;
        for (std::uint32_t index : targets.byLength[std::size_t(b)]) {
            const PreparedTarget &t = targets.items[index];
            if (t.bits == phraseBits && phrase == t.chars) {
                if (!found || bestScore < 1.0 || index < bestIndex) {
                    bestScore = 1.0;
                    bestIndex = index;
                    found = true;
                }
                continue;
            }
            const bool sameKey = phraseKey == t.key;
            const double need = std::max(threshold, bestScore);
            const int lowerBound = std::max<int>({int(mx - mn), bitCount(phraseBits & ~t.bits),
                                                  bitCount(t.bits & ~phraseBits)});
            double reachable = 1.0 - double(lowerBound) / double(mx);
            if (sameKey)
                reachable += 0.3 * (1.0 - reachable);
            if (reachable < need - 1e-9)
                continue;
            if (!patternSet) {
                distance.setPattern(phrase);
                patternSet = true;
            }
            double score = 1.0 - double(distance.distance(t.chars)) / double(mx);
            if (sameKey)
                score += 0.3 * (1.0 - score);
            if (score > bestScore || (found && score == bestScore && index < bestIndex)) {
                bestScore = score;
                bestIndex = index;
                found = score > 0;
            }
        }
    }
    if (found && threshold <= bestScore)
        return Match{bestScore, *targets.items[bestIndex].target};
    return std::nullopt;
}

QString normalizedWord(QStringView word)
{
    return composed(trimPunctuation(word).toString()).toLower();
}

// Unicode scalar order of NFC texts (UTF-16 order differs above the surrogates).
bool scalarLess(const QString &a, const QString &b)
{
    const QString na = composed(a), nb = composed(b);
    const auto ua = na.toUcs4(), ub = nb.toUcs4();
    return std::lexicographical_compare(ua.begin(), ua.end(), ub.begin(), ub.end());
}

// `word` (lower-cased NFC) occurs in `token` (lower-cased NFC) with only punctuation around
// its first occurrence.
bool fitsToken(const QString &word, const QString &token)
{
    const qsizetype at = token.indexOf(word);
    if (at < 0)
        return false;
    return isAllPunctuation(QStringView(token).first(at))
        && isAllPunctuation(QStringView(token).sliced(at + word.size()));
}

struct IndexEntry {
    std::vector<QString> words; // lower-cased NFC
    const QString *target = nullptr;
};

struct Token {
    qsizetype start = 0;
    qsizetype end = 0;
    QString normalized; // the normalised word
    QString lowered;    // the whole token, NFC, lower-cased
};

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
        lead = lead.first(retreatGraphemes(lead, lead.size(), overlapLength(lead, targetLead)));
        trail = trail.sliced(advanceGraphemes(trail, 0, overlapLength(targetTrail, trail)));
        m_output.append(text.sliced(m_cursor, spanStart - m_cursor));
        m_output.append(lead);
        m_output.append(m_transform ? m_transform(target) : target);
        m_output.append(trail);
        m_cursor = spanEnd;
    }

    QString finish()
    {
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
        if (!seen.insert(phrase).second)
            continue;
        const auto spans = splitOnWhitespace(phrase);
        std::vector<QString> words;
        for (const Span &s : spans)
            words.push_back(composed(phrase.sliced(s.start, s.size())).toLower());
        if (words.empty())
            continue;
        const QString first = normalizedWord(QStringView(phrase).sliced(spans.front().start, spans.front().size()));
        if (first.isEmpty())
            continue;
        d.protectedIndex[first].push_back(std::move(words));
    }

    d.pairs.reserve(d.targets.size());
    for (const QString &target : d.targets) {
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
    for (auto &[first, list] : d.targetIndex) {
        std::stable_sort(list.begin(), list.end(), [](const IndexEntry &a, const IndexEntry &b) {
            if (a.words.size() != b.words.size())
                return a.words.size() > b.words.size();
            return scalarLess(*a.target, *b.target);
        });
    }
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
            if (i + n > count)
                continue;
            if (std::any_of(locks.begin() + qsizetype(i), locks.begin() + qsizetype(i + n), [](char l) { return l; }))
                continue;
            if (!matchesAt(entry.words, i))
                continue;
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
        if (const auto it = replacements.find(t); it != replacements.end()) {
            pass.splice(tokens, t, it->second.first, *it->second.second);
            t += it->second.first;
            continue;
        }
        if (locks[t] || isAllPunctuation(QStringView(text).sliced(tokens[t].start, tokens[t].end - tokens[t].start))) {
            ++t;
            continue;
        }
        bool replaced = false;
        for (std::size_t w = std::min<std::size_t>(3, count - t); w >= 1 && !replaced; --w) {
            if (std::any_of(locks.begin() + qsizetype(t), locks.begin() + qsizetype(t + w), [](char l) { return l; }))
                continue;
            QString phrase;
            for (std::size_t k = t; k < t + w; ++k) {
                if (k > t)
                    phrase.append(u' ');
                phrase.append(QStringView(text).sliced(tokens[k].start, tokens[k].end - tokens[k].start));
            }
            const auto match = best(table.ids(composed(phrase.toLower())), d.prepared, distance, threshold);
            if (match) {
                pass.splice(tokens, t, w, match->target);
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
    if (targets.empty() || text.isEmpty())
        return text;
    return PhoneticDictionary(targets, protectedPhrases).correct(text, transform, threshold);
}

std::optional<Match> bestMatch(const QString &phrase, const std::vector<TargetPair> &targets, double threshold)
{
    CharTable table;
    const auto prepared = prepare(targets, table);
    PatternDistance distance;
    return best(table.ids(composed(phrase)), prepared, distance, threshold);
}

QString phoneticKey(const QString &text)
{
    const QString lowered = composed(text.toLower());
    if (lowered.isEmpty())
        return {};
    const auto chars = graphemes(lowered);
    QString key = chars.front().toString();
    int previous = consonantClass(chars.front()).value_or(0);
    int digits = 0;
    for (std::size_t i = 1; i < chars.size() && digits < 4; ++i) {
        const int c = consonantClass(chars[i]).value_or(0);
        if (c == 0) {
            previous = 0;
            continue;
        }
        if (c != previous) {
            key.append(QChar(u'0' + c));
            ++digits;
        }
        previous = c;
    }
    key.append(QString(4 - digits, u'0'));
    return key;
}

std::optional<int> consonantClass(QStringView character)
{
    QString nfc = character.toString();
    if (nfc.size() != 1)
        nfc = nfc.normalized(QString::NormalizationForm_C);
    if (nfc.size() != 1)
        return std::nullopt;
    const int c = classOf(nfc[0].unicode());
    return c ? std::optional<int>(c) : std::nullopt;
}

int editDistance(const QString &a, const QString &b)
{
    CharTable table;
    return levenshtein(table.ids(composed(a)), table.ids(composed(b)));
}

qsizetype overlapLength(QStringView a, QStringView b)
{
    if (a.isEmpty() || b.isEmpty())
        return 0;
    const auto ga = graphemes(a), gb = graphemes(b);
    auto same = [](QStringView x, QStringView y) {
        return x == y || x.toString().normalized(QString::NormalizationForm_C) == y.toString().normalized(QString::NormalizationForm_C);
    };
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
