#pragma once
// The phonetic matcher's internals: characters as integers, the key, the two distances and the
// search over prepared targets. The matcher is built on them and the tests check them here.

#include "russianphoneticmatcher.h"
#include "textunicode.h"

#include <QHash>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

namespace vesko::RussianPhoneticMatcher::detail {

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
        for (qsizetype end : textterms::graphemeEnds(nfc)) {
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

inline int classOf(std::int32_t id)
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
inline std::uint64_t packedKey(const std::vector<std::int32_t> &chars)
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

inline int levenshtein(const std::vector<std::int32_t> &a, const std::vector<std::int32_t> &b)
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
inline int bitCount(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ULL);
    x = (x & 0x3333333333333333ULL) + ((x >> 2) & 0x3333333333333333ULL);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((x * 0x0101010101010101ULL) >> 56);
}

inline std::uint64_t characterBits(const std::vector<std::int32_t> &chars)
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

inline PreparedTargets prepare(const std::vector<TargetPair> &pairs, CharTable &table)
{
    PreparedTargets out;
    out.items.reserve(pairs.size());
    for (const TargetPair &p : pairs) {
        PreparedTarget t;
        t.target = &p.target;
        t.chars = table.ids(textterms::composed(p.lowered));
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
inline std::optional<Match> best(const std::vector<std::int32_t> &phrase, const PreparedTargets &targets,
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

} // namespace vesko::RussianPhoneticMatcher::detail
