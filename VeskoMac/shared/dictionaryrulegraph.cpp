/*
 * Keeps a dictionary of words and replacement rules consistent, and turns each edit into a list of
 * add, set and delete operations. Texts are cut into tokens and compared with phrases regardless
 * of case, allowing extra punctuation at the outer ends. On top of that, resolved() expands
 * replacements through the other rules, and insertPair() adds one rule and flattens those that
 * depend on it. merge() and addEntry() check an edit, build its operations and let
 * pairOperations() work out the side effects; the caller's maps stay untouched. The one shared
 * state is a mutex-guarded cache of the last resolved() result.
 */
#include "dictionaryrulegraph.h"

#include "identifiers.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <mutex>
#include <string>
#include <unordered_map>

namespace vesko {

// --- records -------------------------------------------------------------------------------

SharedDictionaryOperation SharedDictionaryOperation::decode(const coding::ObjectReader &in)
{
    // The braces fill the struct in declaration order. The first three fields are all QString, so
    // a swap would compile and go unnoticed.
    return {in.required<QString>("id"), in.required<QString>("kind"), in.required<QString>("key"),
            in.optional<QString>("value")};
}

void SharedDictionaryOperation::encode(coding::ObjectWriter &out) const
{
    out.put("id", id);
    out.put("kind", kind);
    out.put("key", key);
    out.putOptional("value", value);
}

UnifiedDictionaryError::UnifiedDictionaryError(Case c, QString variant)
    : m_case(c)
    , m_variant(std::move(variant))
{
    m_what = description().toUtf8();
}

QString UnifiedDictionaryError::description() const
{
    switch (m_case) {
    case Case::alternativeTaken:
        return QStringLiteral("Для варианта «") + m_variant
            + QStringLiteral("» уже задано другое написание. Измени его в существующей карточке.");
    case Case::invalid:
        return QStringLiteral("В каждом поле можно указать от 1 до 64 символов.");
    case Case::duplicate:
        return QStringLiteral("Такое написание уже есть в словаре. Открой его карточку.");
    case Case::changed:
        return QStringLiteral(
            "Запись изменилась на другом экране или устройстве. Открой её заново, чтобы сохранить все изменения.");
    case Case::cycle:
        return QStringLiteral("Такая замена возвращает слово к самому себе. Выбери окончательное написание.");
    }
    return {};
}

namespace DictionaryRuleGraph {

namespace {

using Error = UnifiedDictionaryError;

// White space of the matching pattern's \s: [\t\n\f\r\p{Z}].
bool isPatternSpace(char32_t c)
{
    // Narrower than QChar::isSpace, which also takes the vertical tab and U+0085. Texts are cut
    // with this set but phrases with isSpace, so two letters joined by a vertical tab are one
    // token in a text and two pieces in a phrase.
    if (c == u'\t' || c == u'\n' || c == u'\f' || c == u'\r')
        return true;
    const auto cat = QChar::category(c);
    return cat == QChar::Separator_Space || cat == QChar::Separator_Line || cat == QChar::Separator_Paragraph;
}

bool isPunctuation(char32_t c)
{
    return QChar::isPunct(c);
}

QString trimmed(const QString &s)
{
    return s.trimmed(); // QChar::isSpace: Unicode white space and line breaks
}

// Returns views into `s`, so that string must outlive the result. Runs of space give no empty
// pieces, and a blank string gives an empty vector.
std::vector<QStringView> splitAtSpace(const QString &s)
{
    std::vector<QStringView> out;
    qsizetype start = -1;
    for (qsizetype i = 0; i < s.size();) {
        const char32_t c = QChar::isHighSurrogate(s[i].unicode()) && i + 1 < s.size()
            ? QChar::surrogateToUcs4(s[i], s[i + 1])
            : s[i].unicode();
        const qsizetype width = c > 0xFFFF ? 2 : 1;
        if (QChar::isSpace(c)) {
            if (start >= 0)
                out.push_back(QStringView(s).mid(start, i - start));
            start = -1;
        } else if (start < 0) {
            start = i;
        }
        i += width;
    }
    if (start >= 0)
        out.push_back(QStringView(s).mid(start));
    return out;
}

// Folds one code point to one code point, as Analysis does. This keeps lengths comparable: a piece
// of five code points can only match five code points of a token.
std::u32string folded(QStringView s)
{
    std::u32string out;
    out.reserve(s.size());
    for (char32_t c : s.toUcs4())
        out.push_back(QChar::toCaseFolded(c));
    return out;
}

struct U32Hash {
    std::size_t operator()(const std::u32string &s) const { return std::hash<std::u32string>()(s); }
};

// A text cut into tokens (maximal runs of non-space), with case-folded code points.
struct Analysis {
    // `end` is exclusive. For "«Привет»," the length is 9, lead 1, trail 2 and core "привет". In a
    // token of punctuation alone, lead and trail both equal the length and the core stays empty.
    struct Token {
        int begin = 0; // code point indices
        int end = 0;
        int lead = 0;  // leading punctuation
        int trail = 0; // trailing punctuation
        std::u32string core; // folded, without the punctuation at both ends
    };
    std::vector<char32_t> cps;
    std::vector<qsizetype> offset; // UTF-16 offset of each code point, plus the end
    std::vector<Token> tokens;

    explicit Analysis(const QString &text)
    {
        cps.reserve(text.size());
        offset.reserve(text.size() + 1);
        for (qsizetype i = 0; i < text.size();) {
            char32_t c = text[i].unicode();
            qsizetype width = 1;
            if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                c = QChar::surrogateToUcs4(text[i], text[i + 1]);
                width = 2;
            }
            offset.push_back(i);
            cps.push_back(c);
            i += width;
        }
        // The extra entry lets range() accept a cpEnd equal to the number of code points.
        offset.push_back(text.size());
        const int n = int(cps.size());
        for (int i = 0; i < n;) {
            if (isPatternSpace(cps[i])) {
                ++i;
                continue;
            }
            Token t;
            t.begin = i;
            while (i < n && !isPatternSpace(cps[i]))
                ++i;
            t.end = i;
            while (t.begin + t.lead < t.end && isPunctuation(cps[t.begin + t.lead]))
                ++t.lead;
            while (t.end - t.trail > t.begin && isPunctuation(cps[t.end - 1 - t.trail]))
                ++t.trail;
            // Folding in place keeps the number of code points, so `offset` still maps back to the
            // original text.
            for (int k = t.begin; k < t.end; ++k)
                cps[k] = QChar::toCaseFolded(cps[k]);
            // Leaves out the punctuation-only token, where lead plus trail exceed the length and
            // the copied range would run backwards.
            if (t.lead < t.end - t.begin)
                t.core.assign(cps.begin() + t.begin + t.lead, cps.begin() + t.end - t.trail);
            tokens.push_back(std::move(t));
        }
    }

    // Does no bounds check: the caller must know that the whole piece fits from `at`. matchAt()
    // makes sure of it with its length tests.
    bool equalAt(int at, const std::u32string &piece) const
    {
        return std::equal(piece.begin(), piece.end(), cps.begin() + at);
    }

    // Converts code point indices to a location and length in UTF-16 units, which QString::replace
    // needs. After one character above U+FFFF and a space, the next letter is code point 2 but
    // offset 3.
    TextRange range(int cpBegin, int cpEnd) const { return {offset[cpBegin], offset[cpEnd] - offset[cpBegin]}; }
};

// A phrase prepared for matching: its case-folded pieces.
struct Phrase {
    std::vector<std::u32string> pieces;
    std::u32string firstCore;

    explicit Phrase(const QString &phrase)
    {
        for (QStringView piece : splitAtSpace(phrase))
            pieces.push_back(folded(piece));
        if (pieces.empty())
            return;
        const auto &p = pieces.front();
        std::size_t b = 0, e = p.size();
        while (b < e && isPunctuation(p[b]))
            ++b;
        while (e > b && isPunctuation(p[e - 1]))
            --e;
        // A token that matches the first piece differs from it only by outer punctuation, so both
        // have the same core. KeyIndex relies on this to look keys up by token core without losing
        // a match.
        firstCore = p.substr(b, e - b);
    }

    // The group range (code points) of a match that starts at token `i`, or nothing.
    std::optional<std::pair<int, int>> matchAt(const Analysis &a, std::size_t i) const
    {
        const std::size_t n = pieces.size();
        if (n == 0 || i + n > a.tokens.size())
            return std::nullopt;
        const auto &first = a.tokens[i];
        const int firstLen = first.end - first.begin;
        if (n == 1) {
            const int len = int(pieces[0].size());
            // \p{P}* is greedy: the longest punctuation prefix that still lets the rest match.
            for (int lead = std::min(first.lead, firstLen - len); lead >= 0; --lead) {
                // Take the phrase "(a" and the token "((a))", with length 5, lead 2 and trail 2.
                // Lead 2 compares "a)" and fails; lead 1 leaves a rest of 2, which the trailing
                // punctuation covers, so the match spans code points 1 to 3 of the token.
                const int rest = firstLen - lead - len;
                if (rest <= first.trail && a.equalAt(first.begin + lead, pieces[0]))
                    return std::pair{first.begin + lead, first.begin + lead + len};
            }
            return std::nullopt;
        }
        // With several pieces the first must reach the end of its token, so extra punctuation may
        // only stand before it: "«new york" matches the phrase "new york", while "new, york" does
        // not.
        const int lead = firstLen - int(pieces[0].size());
        if (lead < 0 || lead > first.lead || !a.equalAt(first.begin + lead, pieces[0]))
            return std::nullopt;
        for (std::size_t k = 1; k + 1 < n; ++k) {
            const auto &t = a.tokens[i + k];
            if (t.end - t.begin != int(pieces[k].size()) || !a.equalAt(t.begin, pieces[k]))
                return std::nullopt;
        }
        // Mirrors the first token: here extra punctuation may only follow the piece.
        const auto &last = a.tokens[i + n - 1];
        const int lastLen = int(pieces[n - 1].size());
        if (last.end - last.begin < lastLen || last.end - last.begin - lastLen > last.trail
            || !a.equalAt(last.begin, pieces[n - 1]))
            return std::nullopt;
        return std::pair{first.begin + lead, last.begin + lastLen};
    }

    std::vector<TextRange> ranges(const Analysis &a) const
    {
        std::vector<TextRange> out;
        for (std::size_t i = 0; i < a.tokens.size();) {
            if (auto m = matchAt(a, i)) {
                out.push_back(a.range(m->first, m->second));
                // Skips all tokens of the match, so the ranges ascend and never overlap.
                i += pieces.size();
            } else {
                ++i;
            }
        }
        return out;
    }

    bool occursIn(const Analysis &a, const std::vector<std::size_t> &startTokens) const
    {
        for (std::size_t i : startTokens) {
            if (matchAt(a, i))
                return true;
        }
        return false;
    }
};

qsizetype graphemeCount(const QString &s)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

// The keys of a map, each compiled once, indexed by the core of their first word.
class KeyIndex {
public:
    // The pairs come in ascending key order, and m_keys must stay in it for the binary search in
    // phrase(). The hash map holds indices into m_keys, several for keys that share a first core.
    explicit KeyIndex(const CorrectionPairs &pairs)
    {
        m_keys.reserve(pairs.size());
        for (const auto &[key, value] : pairs) {
            m_keys.push_back({key, Phrase(key), graphemeCount(key)});
            m_byFirstCore[m_keys.back().phrase.firstCore].push_back(m_keys.size() - 1);
        }
    }

    /// keysOccurring over an analysed (normalised) text.
    std::vector<const QString *> occurring(const Analysis &normalised, const QString &normalisedText,
                                           const QString *passOver) const
    {
        // Candidate keys and the tokens at which each may start.
        std::unordered_map<std::size_t, std::vector<std::size_t>> candidates;
        for (std::size_t i = 0; i < normalised.tokens.size(); ++i) {
            auto it = m_byFirstCore.find(normalised.tokens[i].core);
            if (it == m_byFirstCore.end())
                continue;
            for (std::size_t k : it->second)
                candidates[k].push_back(i);
        }
        std::vector<std::size_t> hits;
        for (const auto &[k, starts] : candidates) {
            const Entry &e = m_keys[k];
            // Lets a rule change just the case of its own key: "iPhone" normalises to the key
            // "iphone" and is passed over. In "my iPhone" the text is longer than the key, so the
            // key counts as occurring.
            if (passOver && e.key == *passOver && normalisedText == e.key)
                continue;
            if (e.phrase.occursIn(normalised, starts))
                hits.push_back(k);
        }
        // The candidates come from an unordered map, so sorting also makes the result repeatable.
        // Putting longer keys first gives "айфон про" precedence over "айфон" in expand().
        std::sort(hits.begin(), hits.end(), [this](std::size_t a, std::size_t b) {
            if (m_keys[a].graphemes != m_keys[b].graphemes)
                return m_keys[a].graphemes > m_keys[b].graphemes;
            return m_keys[a].key < m_keys[b].key;
        });
        std::vector<const QString *> out;
        out.reserve(hits.size());
        // These pointers refer to keys inside m_keys and hold only while this index lives.
        for (std::size_t k : hits)
            out.push_back(&m_keys[k].key);
        return out;
    }

    const Phrase &phrase(const QString &key) const
    {
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key,
                                   [](const Entry &e, const QString &k) { return e.key < k; });
        return it->phrase;
    }

private:
    struct Entry {
        QString key;
        Phrase phrase;
        qsizetype graphemes;
    };
    std::vector<Entry> m_keys; // in key order
    std::unordered_map<std::u32string, std::vector<std::size_t>, U32Hash> m_byFirstCore;
};

// One computation of the expanded map.
class Expansion {
public:
    explicit Expansion(const CorrectionPairs &normalised)
        : m_map(normalised)
        , m_index(normalised)
    {
    }

    // Returns the replacement of `k` with the keys found in it replaced by their own expansions,
    // depth first. With the rules "a" to "b c" and "b" to "x", expanding "a" first expands "b" and
    // gives "x c". An unknown key, a loop or an overlong result gives nothing.
    std::optional<QString> expand(const QString &k)
    {
        if (auto it = m_memo.find(k); it != m_memo.end())
            return it->second;
        // Meeting a key that is still being expanded means a loop, and each key waiting up the
        // chain then fails too.
        if (m_failed.count(k) || m_visiting.count(k))
            return std::nullopt;
        auto found = m_map.find(k);
        if (found == m_map.end())
            return std::nullopt;
        m_visiting.insert(k);
        const QString t = found->second;
        const QString normalisedT = normalizedKey(t);
        const Analysis normalisedAnalysis(normalisedT);
        // Keys are looked for in the normalised text, but the ranges must refer to `t` itself,
        // whose case and spacing are kept.
        const Analysis own(t);

        std::vector<std::pair<TextRange, QString>> replacements;
        for (const QString *j : m_index.occurring(normalisedAnalysis, normalisedT, &k)) {
            std::vector<TextRange> ranges = m_index.phrase(*j).ranges(own);
            // Drops ranges that overlap text already claimed. In "айфон про макс" the longer key
            // "айфон про" comes first and takes both words, leaving "айфон" none.
            std::erase_if(ranges, [&](const TextRange &r) {
                return std::any_of(replacements.begin(), replacements.end(), [&](const auto &s) {
                    return r.location < s.first.location + s.first.length && s.first.location < r.location + r.length;
                });
            });
            // Tested before expand(), so a key that is not applied here cannot make `k` fail
            // through its own loop.
            if (ranges.empty())
                continue;
            const auto expansion = expand(*j);
            if (!expansion)
                return fail(k);
            for (const TextRange &r : ranges)
                replacements.emplace_back(r, *expansion);
        }
        // Working from right to left keeps the remaining locations valid, because a replacement
        // shifts only the text after it.
        std::sort(replacements.begin(), replacements.end(),
                  [](const auto &a, const auto &b) { return a.first.location > b.first.location; });
        QString result = t;
        for (const auto &[range, text] : replacements)
            result.replace(range.location, range.length, text);
        if (result.size() > maximumExpansionLength)
            return fail(k);
        m_visiting.erase(k);
        m_memo.emplace(k, result);
        return result;
    }

    CorrectionPairs take() { return std::move(m_memo); }

private:
    // Remembers the failure, so later keys that reach `k` fail at once instead of walking the
    // chain again.
    std::nullopt_t fail(const QString &k)
    {
        m_failed.insert(k);
        m_visiting.erase(k);
        return std::nullopt;
    }

    const CorrectionPairs &m_map;
    KeyIndex m_index;
    CorrectionPairs m_memo;
    std::set<QString> m_failed;
    std::set<QString> m_visiting;
};

// Holds one entry: the last map as given and its result. `input` is unset before the first call
// and after a clear, so an empty map is not mistaken for a cached one.
struct ResolvedCache {
    std::mutex lock;
    std::optional<CorrectionPairs> input;
    CorrectionPairs output;
};

ResolvedCache &cache()
{
    static ResolvedCache instance;
    return instance;
}

SharedDictionaryOperation operation(const char *kind, const QString &key, std::optional<QString> value = std::nullopt)
{
    return {newLowerUuid(), QString::fromLatin1(kind), key, std::move(value)};
}

void append(std::vector<SharedDictionaryOperation> &to, std::vector<SharedDictionaryOperation> more)
{
    to.insert(to.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

} // namespace

// Composes to NFC, joins the pieces with single spaces and lower-cases, so "  Айфон   ПРО "
// becomes "айфон про". Blank text gives an empty key.
QString normalizedKey(const QString &text)
{
    const QString composed = text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    for (QStringView piece : splitAtSpace(composed)) {
        if (!out.isEmpty())
            out.append(u' ');
        out.append(piece);
    }
    return out.toLower();
}

// Returns the trimmed text or throws `invalid`. The length is counted after trimming, in UTF-16
// units.
QString validatedField(const QString &text)
{
    const QString t = trimmed(text);
    if (t.isEmpty() || t.size() > maximumFieldLength)
        throw Error(Error::Case::invalid);
    return t;
}

std::vector<TextRange> phraseRanges(const QString &phrase, const QString &text)
{
    return Phrase(phrase).ranges(Analysis(text));
}

std::vector<QString> keysOccurring(const QString &text, const CorrectionPairs &pairs,
                                   const std::optional<QString> &passOver)
{
    const QString normalised = normalizedKey(text);
    const KeyIndex index(pairs);
    std::vector<QString> out;
    for (const QString *k : index.occurring(Analysis(normalised), normalised, passOver ? &*passOver : nullptr))
        out.push_back(*k);
    return out;
}

// The result has normalised keys. A key that is part of a loop, leads into one or grows too long
// is absent from it, and insertPair() detects failure by that absence.
CorrectionPairs resolved(const CorrectionPairs &pairs)
{
    auto &c = cache();
    {
        std::lock_guard guard(c.lock);
        if (c.input && *c.input == pairs)
            return c.output;
    }
    CorrectionPairs normalised;
    for (const auto &[key, value] : pairs) // ascending: of equal normalised keys the last wins
        normalised[normalizedKey(key)] = value.normalized(QString::NormalizationForm_C);
    // Runs without the lock, so two threads may compute at the same time. Each then stores its
    // input and output together under one lock, and a reader never sees a mismatched pair.
    Expansion expansion(normalised);
    for (const auto &entry : normalised)
        expansion.expand(entry.first);
    CorrectionPairs result = expansion.take();
    {
        std::lock_guard guard(c.lock);
        c.input = pairs;
        c.output = result;
    }
    return result;
}

void clearResolvedCache()
{
    auto &c = cache();
    std::lock_guard guard(c.lock);
    c.input.reset();
    c.output.clear();
}

// Works on a copy: drops the rules that would rewrite the new spelling, sets the new rule, then
// brings the rules that depend on it to their final text. Throws `cycle` if one of these cannot be
// expanded.
CorrectionPairs insertPair(const CorrectionPairs &given, const QString &variant, const QString &word)
{
    CorrectionPairs pairs = given;
    const QString na = normalizedKey(variant);
    const QString nb = normalizedKey(word);

    // A rule whose key occurs in the new spelling would rewrite it: the new spelling is final.
    for (const QString &k : keysOccurring(word, pairs)) {
        if (nb == na && k == na)
            continue;
        pairs.erase(k);
    }
    pairs[na] = word;

    // Rules whose replacement contains the new rule, directly or through another.
    std::set<QString> dependants{na};
    // Repeats until a pass adds nothing, and ends because the set only grows within the existing
    // rules. With the new key "b" and the rules "c" to "x b" and "d" to "c y", the first pass
    // finds "c", the second "d", and the third stops.
    for (bool grew = true; grew;) {
        grew = false;
        CorrectionPairs dependantKeys;
        for (const QString &d : dependants)
            dependantKeys.emplace(d, QString());
        const KeyIndex index(dependantKeys);
        for (const auto &[k, v] : pairs) {
            if (dependants.count(k))
                continue;
            const QString nv = normalizedKey(v);
            if (!index.occurring(Analysis(nv), nv, nullptr).empty()) {
                dependants.insert(k);
                grew = true;
            }
        }
    }

    const CorrectionPairs expanded = resolved(pairs);
    // A key is absent after a loop or an expansion beyond the length limit; both are reported as
    // `cycle`. A rule from "айфон" to "айфон про" ends here, because its text contains its own
    // key.
    if (!expanded.count(na))
        throw Error(Error::Case::cycle);
    for (const QString &k : dependants) {
        if (!pairs.count(k))
            continue;
        auto it = expanded.find(k);
        if (it == expanded.end())
            throw Error(Error::Case::cycle);
        // Stores the flattened text, so the rule leads straight to the final spelling. Rules
        // outside `dependants` keep the text they had.
        pairs[k] = it->second;
    }
    return pairs;
}

std::vector<SharedDictionaryOperation> pairOperations(const CorrectionPairs &pairs, const QString &variant,
                                                      const QString &word)
{
    const QString a = validatedField(variant);
    const QString b = validatedField(word);
    const CorrectionPairs next = insertPair(pairs, a, b);
    // Checked after the insertion, because flattening can push the replacement of a dependent rule
    // past the field limit. One unfit value anywhere in the map stops the edit.
    for (const auto &[k, v] : next) {
        const QString t = trimmed(v);
        if (t.isEmpty() || t.size() > maximumFieldLength)
            throw Error(Error::Case::invalid);
    }
    // Both key sets are needed: `pairs` alone would miss a new rule, and `next` alone would miss
    // the erased ones.
    std::set<QString> keys;
    for (const auto &p : pairs)
        keys.insert(p.first);
    for (const auto &p : next)
        keys.insert(p.first);
    std::vector<SharedDictionaryOperation> ops;
    for (const QString &k : keys) {
        const auto before = pairs.find(k);
        const auto after = next.find(k);
        const bool had = before != pairs.end(), has = after != next.end();
        if (had == has && (!has || before->second == after->second))
            continue;
        if (has)
            ops.push_back(operation("set_pair", k.toLower(), after->second));
        else
            ops.push_back(operation("delete_pair", k.toLower()));
    }
    return ops;
}

// Other kinds such as add_word are ignored, which lets merge() pass its mixed list. A set_pair
// without a value erases the key.
CorrectionPairs applyPairOperations(CorrectionPairs pairs, const std::vector<SharedDictionaryOperation> &operations)
{
    for (const auto &op : operations) {
        if (op.kind == u"set_pair" && op.value)
            pairs[op.key] = *op.value;
        else if (op.kind == u"set_pair" || op.kind == u"delete_pair")
            pairs.erase(op.key);
    }
    return pairs;
}

// Builds one card per distinct spelling, compared with case: vocabulary words first, then
// spellings known only from rules. The word "iPhone" with the rules "айфон" to "iPhone" and "эпл"
// to "Apple" gives iPhone with "айфон", marked as vocabulary, and Apple with "эпл", not marked.
std::vector<VeskoDictionaryEntry> entries(const std::vector<QString> &words, const CorrectionPairs &pairs)
{
    std::vector<VeskoDictionaryEntry> out;
    const auto findWord = [&out](const QString &w) {
        return std::find_if(out.begin(), out.end(), [&w](const VeskoDictionaryEntry &e) { return e.word == w; });
    };
    for (const QString &w : words) {
        if (findWord(w) == out.end())
            out.push_back({w, {}, true});
    }
    // Walking the map lists the alternatives in key order. merge() and removeEntry() compare these
    // lists element by element, so the order matters.
    for (const auto &[key, value] : pairs) {
        auto it = findWord(value);
        if (it != out.end())
            it->alternatives.push_back(key);
        else
            out.push_back({value, {key}, false});
    }
    return out;
}

// Plans the saving of a card. `opened` is the card as it was when editing began, or empty for a
// new one. A failed check throws before any operation is returned.
std::vector<SharedDictionaryOperation> merge(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                             const std::optional<VeskoDictionaryEntry> &opened, const QString &word,
                                             const std::vector<QString> &alternatives)
{
    const QString w = validatedField(word);
    const auto list = entries(words, pairs);
    if (opened) {
        auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.word == opened->word; });
        // Saving over a card that has changed since it was opened would undo the other change.
        if (it == list.end() || it->alternatives != opened->alternatives
            || it->isVocabularyWord != opened->isVocabularyWord)
            throw Error(Error::Case::changed);
    }
    for (const auto &e : list) {
        if (e.word == w && (!opened || e.word != opened->word))
            throw Error(Error::Case::duplicate);
    }
    std::vector<QString> variants;
    for (const QString &raw : alternatives) {
        if (trimmed(raw).isEmpty())
            continue;
        const QString k = validatedField(raw).toLower();
        if (std::find(variants.begin(), variants.end(), k) == variants.end())
            variants.push_back(k);
        auto taken = pairs.find(k);
        if (taken != pairs.end() && (!opened || taken->second != opened->word))
            throw Error(Error::Case::alternativeTaken, k);
    }
    // A card known only from rules stays out of the vocabulary while it has variants. Without any
    // it would vanish from entries(), so it then becomes a vocabulary word.
    const bool correctionOnly = opened && !opened->isVocabularyWord && !variants.empty();
    if (!correctionOnly) {
        // Word operations are keyed by the lower-case word, so two words differing only in case
        // would share one key.
        const QString lw = w.toLower();
        for (const QString &v : words) {
            if (v.toLower() == lw && (!opened || v != opened->word))
                throw Error(Error::Case::duplicate);
        }
    }

    std::vector<SharedDictionaryOperation> ops;
    // Must precede add_word: changing "iphone" to "iPhone" gives both operations the key "iphone".
    if (opened && opened->isVocabularyWord && w != opened->word)
        ops.push_back(operation("delete_word", opened->word.toLower()));
    if (opened) {
        for (const QString &alt : opened->alternatives) {
            const QString k = alt.toLower();
            if (std::find(variants.begin(), variants.end(), k) == variants.end())
                ops.push_back(operation("delete_pair", k));
        }
    }
    if (!correctionOnly && std::find(words.begin(), words.end(), w) == words.end())
        ops.push_back(operation("add_word", w.toLower(), w));
    for (const QString &k : variants) {
        auto it = pairs.find(k);
        if (it == pairs.end() || it->second != w)
            ops.push_back(operation("set_pair", k, w));
    }
    // The operations so far are applied first, so the appended list holds only side effects: rules
    // erased because their keys occur in `w`, and dependent rules rewritten.
    if (!variants.empty())
        append(ops, pairOperations(applyPairOperations(pairs, ops), variants.front(), w));
    return ops;
}

// Compares the word and the alternatives exactly as given, so they must arrive trimmed, and the
// alternatives in the form used for the keys of `pairs`.
std::vector<SharedDictionaryOperation> addEntry(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                                const QString &word, const std::vector<QString> &alternatives,
                                                bool isVocabularyWord)
{
    for (const auto &e : entries(words, pairs)) {
        if (e.word == word)
            throw Error(Error::Case::duplicate);
    }
    if (isVocabularyWord) {
        const QString lw = word.toLower();
        for (const QString &v : words) {
            if (v.toLower() == lw)
                throw Error(Error::Case::duplicate);
        }
    }
    for (const QString &v : alternatives) {
        if (pairs.count(v))
            throw Error(Error::Case::alternativeTaken, v);
    }
    std::vector<SharedDictionaryOperation> ops;
    if (isVocabularyWord)
        ops.push_back(operation("add_word", word.toLower(), word));
    if (!alternatives.empty()) {
        // Already includes the rules queued here, so pairOperations() adds only what follows from
        // them.
        CorrectionPairs extended = pairs;
        for (const QString &v : alternatives) {
            ops.push_back(operation("set_pair", v.toLower(), word));
            extended[v] = word;
        }
        append(ops, pairOperations(extended, alternatives.front(), word));
    }
    return ops;
}

// Throws `changed` unless the card still equals the one given, with the alternatives in the order
// entries() lists them. Other rules keep any text that insertPair() flattened into them.
std::vector<SharedDictionaryOperation> removeEntry(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                                   const QString &word, const std::vector<QString> &alternatives,
                                                   bool isVocabularyWord)
{
    const auto list = entries(words, pairs);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.word == word; });
    if (it == list.end() || it->alternatives != alternatives || it->isVocabularyWord != isVocabularyWord)
        throw Error(Error::Case::changed);
    std::vector<SharedDictionaryOperation> ops;
    if (isVocabularyWord)
        ops.push_back(operation("delete_word", word.toLower()));
    for (const QString &v : alternatives)
        ops.push_back(operation("delete_pair", v.toLower()));
    return ops;
}

} // namespace DictionaryRuleGraph

} // namespace vesko
