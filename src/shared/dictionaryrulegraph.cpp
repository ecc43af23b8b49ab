/*
 * Turns edits of a correction dictionary into lists of operations, and expands rules whose
 * replacement text contains the keys of other rules. KeyIndex finds which keys occur in a text,
 * and Expansion uses it to replace them recursively, dropping rules that loop or grow too far.
 * resolved() wraps this with a one-entry cache shared by the process. insertPair relies on
 * resolved() to detect cycles and flatten dependent rules, pairOperations turns its result into a
 * difference, and merge and addEntry append that difference to their own operations. The edit
 * functions change nothing themselves: they return operations or throw UnifiedDictionaryError.
 */
#include "dictionaryrulegraph.h"
#include "dictionaryrulegraph_p.h"
#include "recordcoding.h"

#include "graphemes.h"
#include "identifiers.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace vesko {

// --- records -------------------------------------------------------------------------------

SharedDictionaryOperation SharedDictionaryOperation::decode(const coding::ObjectReader &in)
{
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
    // Built in the body, once m_case and m_variant are set, because description() reads both.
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

using namespace detail;

namespace {

using Error = UnifiedDictionaryError;

QString trimmed(const QString &s)
{
    return s.trimmed(); // QChar::isSpace: Unicode white space and line breaks
}


// The keys of a map, each compiled once, indexed by the core of their first word. Keys are
// numbered in ascending order.
class KeyIndex {
public:
    explicit KeyIndex(const CorrectionPairs &pairs)
    {
        // Keys are numbered by their position in this vector, and a grapheme count of -1 means not
        // counted yet.
        m_keys.reserve(pairs.size()); // no reallocation: the index holds views into the entries
        for (const auto &entry : pairs)
            m_keys.push_back({entry.first, Phrase(entry.first), -1});
        for (std::uint32_t k = 0; k < m_keys.size(); ++k)
            m_byFirstCore[m_keys[k].phrase.firstCore()].push_back(k);
    }
    // The index holds views into the entries: never copied or moved.
    KeyIndex(const KeyIndex &) = delete;
    KeyIndex &operator=(const KeyIndex &) = delete;

    std::size_t size() const { return m_keys.size(); }
    const QString &key(std::uint32_t k) const { return m_keys[k].key; }
    const Phrase &phrase(std::uint32_t k) const { return m_keys[k].phrase; }
    std::optional<std::uint32_t> find(const QString &key) const
    {
        // The binary search relies on the entries keeping the ascending order of the map they were
        // built from.
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), key,
                                   [](const Entry &e, const QString &k) { return e.key < k; });
        if (it == m_keys.end() || it->key != key)
            return std::nullopt;
        return std::uint32_t(it - m_keys.begin());
    }

    /// keysOccurring over an analysed normalised text: longer keys first, then ascending.
    std::vector<std::uint32_t> occurring(const Analysis &normalised, const QString &normalisedText,
                                         std::optional<std::uint32_t> passOver) const
    {
        // A key is a candidate wherever a token's core equals the core of the key's first word;
        // matchAt then checks the whole phrase. For the key "a" in "a b a" the candidates start at
        // tokens 0 and 2.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> candidates; // key, start token
        for (std::uint32_t i = 0; i < normalised.tokens.size(); ++i) {
            const auto &t = normalised.tokens[i];
            auto it = m_byFirstCore.find(normalised.core(t));
            if (it == m_byFirstCore.end())
                continue;
            for (std::uint32_t k : it->second)
                candidates.emplace_back(k, i);
        }
        // Sorting groups the candidates by key, so the loop below handles each key once and
        // reports it once, however often it occurs.
        std::sort(candidates.begin(), candidates.end());
        std::vector<std::uint32_t> hits;
        for (std::size_t c = 0; c < candidates.size();) {
            const std::uint32_t k = candidates[c].first;
            bool found = false;
            // After a match the remaining starts of this key are not tested, but c still has to
            // move past them to reach the next key.
            for (; c < candidates.size() && candidates[c].first == k; ++c)
                found = found || m_keys[k].phrase.matchAt(normalised, candidates[c].second).has_value();
            // The passed-over key is left out only when it is the entire text. This lets a rule
            // such as "iphone" to "iPhone", which changes nothing but case, stand without counting
            // as a loop; in "my iphone" the key is still a hit.
            if (found && !(passOver == k && normalisedText == m_keys[k].key))
                hits.push_back(k);
        }
        // Longer keys come first so that Expansion gives them the text before shorter ones: "new
        // york" is tried ahead of "york". Equal lengths fall back to key order, which keeps the
        // result deterministic.
        std::sort(hits.begin(), hits.end(), [this](std::uint32_t a, std::uint32_t b) {
            const qsizetype ga = graphemes(a), gb = graphemes(b);
            return ga != gb ? ga > gb : a < b;
        });
        return hits;
    }

private:
    struct Entry {
        QString key;
        Phrase phrase;
        // Filled in by the const method graphemes() during sorting, so one KeyIndex must not be
        // used from two threads at once. Every instance here belongs to a single call.
        mutable qsizetype graphemes;
    };
    qsizetype graphemes(std::uint32_t k) const
    {
        if (m_keys[k].graphemes < 0)
            m_keys[k].graphemes = graphemeCount(m_keys[k].key);
        return m_keys[k].graphemes;
    }
    std::vector<Entry> m_keys;
    std::unordered_map<std::u32string_view, std::vector<std::uint32_t>> m_byFirstCore;
};

// One computation of the expanded map, over the normalised pairs.
class Expansion {
public:
    // m_values points into the given map, which must therefore outlive this object. The index,
    // values, states and results all use the same key number k.
    explicit Expansion(const CorrectionPairs &normalised)
        : m_index(normalised)
        , m_state(normalised.size(), State::unvisited)
        , m_result(normalised.size())
    {
        m_values.reserve(normalised.size());
        for (const auto &entry : normalised)
            m_values.push_back(&entry.second);
    }

    // Returns whether rule k has a final text in m_result. Meeting a rule that is still being
    // visited means the chain has come back to itself: with "a" to "b" and "b" to "a", expanding
    // "a" visits "b", which finds "a" unfinished, so both fail.
    bool expand(std::uint32_t k)
    {
        switch (m_state[k]) {
        case State::done:
            return true;
        case State::failed:
        case State::visiting:
            return false;
        case State::unvisited:
            break;
        }
        // Each level of a chain of rules is one level of recursion; a chain deeper than any
        // real dictionary (a hostile shared file) fails instead of exhausting the stack.
        if (m_depth >= maximumChainDepth) {
            // The failure is remembered and passes up to each rule waiting on this one, since a
            // caller fails as soon as a rule it needs fails.
            m_state[k] = State::failed;
            return false;
        }
        m_state[k] = State::visiting;
        ++m_depth;
        const bool ok = expandVisiting(k);
        --m_depth;
        return ok;
    }

    bool expandVisiting(std::uint32_t k)
    {
        const QString &t = *m_values[k];
        const QString normalisedT = normalizedKey(t);
        // Keys are looked up in the normalised text, but the ranges below are taken from the
        // original t, because the replacements are made there and its case and spacing must
        // survive.
        const std::vector<std::uint32_t> occurring = m_index.occurring(Analysis(normalisedT), normalisedT, k);
        std::vector<std::pair<TextRange, std::uint32_t>> replacements;
        if (!occurring.empty()) {
            const Analysis own(t);
            for (std::uint32_t j : occurring) {
                std::vector<TextRange> ranges = m_index.phrase(j).ranges(own);
                // Drops ranges that overlap text already claimed by an earlier, longer key. In
                // "new york", the key "new york" claims 0 to 8, so "york" at 4 to 8 is discarded.
                // A key left without ranges is not expanded, so a loop behind it cannot make this
                // rule fail.
                std::erase_if(ranges, [&](const TextRange &r) {
                    return std::any_of(replacements.begin(), replacements.end(), [&](const auto &s) {
                        return r.location < s.first.location + s.first.length
                            && s.first.location < r.location + r.length;
                    });
                });
                if (ranges.empty())
                    continue;
                if (!expand(j)) {
                    m_state[k] = State::failed;
                    return false;
                }
                for (const TextRange &r : ranges)
                    replacements.emplace_back(r, j);
            }
        }
        // Replacing from right to left keeps the offsets of the ranges still to come valid when a
        // replacement differs in length from the text it replaces.
        std::sort(replacements.begin(), replacements.end(),
                  [](const auto &a, const auto &b) { return a.first.location > b.first.location; });
        QString result = t;
        // m_result[j] is already fully expanded, so inserted text is not scanned again.
        for (const auto &[range, j] : replacements)
            result.replace(range.location, range.length, m_result[j]);
        // Bounds growth along chains: if each rule's text holds the next key twice, the length
        // doubles per level, and 20 levels give about a million copies.
        if (result.size() > maximumExpansionLength) {
            m_state[k] = State::failed;
            return false;
        }
        m_result[k] = std::move(result);
        m_state[k] = State::done;
        return true;
    }

    void expandAll()
    {
        for (std::uint32_t k = 0; k < m_index.size(); ++k)
            expand(k);
    }

    // Moves the texts out, so it can be called only once. Failed rules are left out, and callers
    // read a missing key as a failure. Key numbers ascend, so inserting at the end is the right
    // hint.
    CorrectionPairs take()
    {
        CorrectionPairs out;
        for (std::uint32_t k = 0; k < m_index.size(); ++k) {
            if (m_state[k] == State::done)
                out.emplace_hint(out.end(), m_index.key(k), std::move(m_result[k]));
        }
        return out;
    }

private:
    enum class State : std::uint8_t { unvisited, visiting, done, failed };
    static constexpr int maximumChainDepth = 1000;
    int m_depth = 0;
    KeyIndex m_index;
    std::vector<const QString *> m_values;
    std::vector<State> m_state;
    std::vector<QString> m_result;
};

// Holds the last input and its result. The mutex guards both fields, which must change together.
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

namespace {
// Latin up to U+02FF and the Cyrillic block are already in composed form.
bool alreadyComposed(const QString &text)
{
    // A false answer costs only a normalisation call. Combining accents begin at U+0300, so a
    // letter followed by a separate accent gives false.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x0300 && (u < 0x0400 || u > 0x04FF))
            return false;
    }
    return true;
}
} // namespace

// Gives the form in which keys are compared: composed, lower case, with each run of white space
// reduced to one space and none at the ends. "  New \t York " becomes "new york".
QString normalizedKey(const QString &text)
{
    const QString composed = alreadyComposed(text) ? text : text.normalized(QString::NormalizationForm_C);
    QString out;
    out.reserve(composed.size());
    bool pendingSpace = false;
    for (qsizetype i = 0; i < composed.size();) {
        qsizetype width = 1;
        const char32_t c = codePointAt(composed, i, &width);
        if (QChar::isSpace(c)) {
            // The space is written only when another character follows, which drops trailing white
            // space; an empty output drops leading white space.
            pendingSpace = !out.isEmpty();
        } else {
            if (pendingSpace)
                out.append(u' ');
            pendingSpace = false;
            out.append(QStringView(composed).mid(i, width));
        }
        i += width;
    }
    return out.toLower();
}

QString validatedField(const QString &text)
{
    const QString t = trimmed(text);
    // The length counts UTF-16 units after trimming, so a character outside the basic plane uses
    // two. Inner spacing and case are returned unchanged.
    if (t.isEmpty() || t.size() > maximumFieldLength)
        throw Error(Error::Case::invalid);
    return t;
}

std::vector<QString> keysOccurring(const QString &text, const CorrectionPairs &pairs,
                                   const std::optional<QString> &passOver)
{
    const QString normalised = normalizedKey(text);
    const KeyIndex index(pairs);
    // A passOver that is not among the keys has no effect.
    const auto skip = passOver ? index.find(*passOver) : std::nullopt;
    std::vector<QString> out;
    for (std::uint32_t k : index.occurring(Analysis(normalised), normalised, skip))
        out.push_back(index.key(k));
    return out;
}

CorrectionPairs resolved(const CorrectionPairs &pairs)
{
    auto &c = cache();
    {
        // The lock is released while the expansion runs. Two threads may then compute the same
        // result twice, which costs time but gives equal answers.
        std::lock_guard guard(c.lock);
        if (c.input && *c.input == pairs)
            return c.output;
    }
    CorrectionPairs normalised;
    // "Foo" sorts before "foo", so when both exist the value of "foo" is kept.
    for (const auto &[key, value] : pairs) // ascending: of equal normalised keys the last wins
        normalised[normalizedKey(key)] = value.normalized(QString::NormalizationForm_C);
    Expansion expansion(normalised);
    expansion.expandAll();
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

// Returns a copy of the map with the new rule in it and the other rules adjusted so that word
// stays as typed. Throws the cycle error when that cannot be done.
CorrectionPairs insertPair(const CorrectionPairs &given, const QString &variant, const QString &word)
{
    CorrectionPairs pairs = given;
    const QString na = normalizedKey(variant);
    const QString nb = normalizedKey(word);

    // A rule whose key occurs in the new spelling would rewrite it: the new spelling is final.
    for (const QString &k : keysOccurring(word, pairs)) {
        if (nb == na && k == na)
            continue;
        // Adding "ny" to "New York" removes an existing rule "york" to "Yorkshire", which would
        // otherwise turn the result into "New Yorkshire".
        pairs.erase(k);
    }
    pairs[na] = word;

    // Rules whose replacement contains the new rule, directly or through another.
    std::set<QString> dependants{na};
    // Repeats until a round finds nothing new, because the index is built from the dependants
    // known when the round starts. With the new rule "b", and rules "a" to "x b" and "z" to "a",
    // the first round adds "a", the second adds "z" and the third ends the loop.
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
            if (!index.occurring(Analysis(nv), nv, std::nullopt).empty()) {
                dependants.insert(k);
                grew = true;
            }
        }
    }

    const CorrectionPairs expanded = resolved(pairs);
    // The new rule is missing from the expansion when its text leads back to its key, as with
    // "york" to "New York". Chains that are too deep or too long are reported as a cycle as well.
    if (!expanded.count(na))
        throw Error(Error::Case::cycle);
    for (const QString &k : dependants) {
        if (!pairs.count(k))
            continue;
        auto it = expanded.find(k);
        if (it == expanded.end())
            throw Error(Error::Case::cycle);
        // Stores the expanded text in each dependent rule: after adding "b" to "c", the rule "a"
        // to "x b" becomes "a" to "x c".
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
    // Expanding dependent rules can lengthen them, so the field limit is checked again on every
    // value of the new map, including rules this edit leaves alone.
    for (const auto &[k, v] : next) {
        const QString t = trimmed(v);
        if (t.isEmpty() || t.size() > maximumFieldLength)
            throw Error(Error::Case::invalid);
    }
    // The union of old and new keys is needed to see removals as well as additions; the set also
    // puts the operations in ascending key order.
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
        // Skips keys whose value is unchanged. For "ny" to "New York" with an old rule "york" to
        // "Yorkshire", what remains is a set_pair for "ny" and a delete_pair for "york".
        if (had == has && (!has || before->second == after->second))
            continue;
        if (has)
            ops.push_back(operation("set_pair", k.toLower(), after->second));
        else
            ops.push_back(operation("delete_pair", k.toLower()));
    }
    return ops;
}

CorrectionPairs applyPairOperations(CorrectionPairs pairs, const std::vector<SharedDictionaryOperation> &operations)
{
    for (const auto &op : operations) {
        // A set_pair without a value removes the key, like delete_pair. Word operations are
        // ignored, so merge can pass its mixed list here.
        if (op.kind == u"set_pair" && op.value)
            pairs[op.key] = *op.value;
        else if (op.kind == u"set_pair" || op.kind == u"delete_pair")
            pairs.erase(op.key);
    }
    return pairs;
}

// Builds one card per spelling, compared exactly, with vocabulary words first in their given
// order. The words "Foo" with the pairs "bar" to "Baz" and "fu" to "Foo" give "Foo" holding "fu",
// then "Baz" holding "bar", which is not a vocabulary word.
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
    for (const auto &[key, value] : pairs) {
        auto it = findWord(value);
        // Pairs are visited in key order, so alternatives come out sorted; merge and removeEntry
        // rely on this when they compare whole lists.
        if (it != out.end())
            it->alternatives.push_back(key);
        else
            out.push_back({value, {key}, false});
    }
    return out;
}

std::vector<SharedDictionaryOperation> merge(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                             const std::optional<VeskoDictionaryEntry> &opened, const QString &word,
                                             const std::vector<QString> &alternatives)
{
    const QString w = validatedField(word);
    const auto list = entries(words, pairs);
    if (opened) {
        // The card as it was opened must still match the current data in spelling, alternatives
        // and kind, or the edit would overwrite a change made meanwhile.
        auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.word == opened->word; });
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
        // A variant may already have a rule only if that rule belongs to the card being edited.
        if (taken != pairs.end() && (!opened || taken->second != opened->word))
            throw Error(Error::Case::alternativeTaken, k);
    }
    // A card that existed only through its corrections stays that way while it has a variant. Once
    // the last variant is removed, its spelling is added as a vocabulary word instead.
    const bool correctionOnly = opened && !opened->isVocabularyWord && !variants.empty();
    if (!correctionOnly) {
        const QString lw = w.toLower();
        for (const QString &v : words) {
            // Word operations are keyed in lower case, so "Foo" and "foo" would share a key and
            // count as duplicates here.
            if (v.toLower() == lw && (!opened || v != opened->word))
                throw Error(Error::Case::duplicate);
        }
    }

    std::vector<SharedDictionaryOperation> ops;
    // Comes before add_word because a change of case, such as "foo" to "Foo", gives both
    // operations the same key.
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
    // Runs on the pairs as they stand after the operations so far, where the variants already
    // point to w. What it adds is the knock-on work: deleting rules that would rewrite w and
    // updating rules that depend on the first variant. If it throws, no operations are returned.
    if (!variants.empty())
        append(ops, pairOperations(applyPairOperations(pairs, ops), variants.front(), w));
    return ops;
}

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
        // The lookup uses the alternative exactly as given, so it finds an existing rule only when
        // the text is in the stored key form.
        if (pairs.count(v))
            throw Error(Error::Case::alternativeTaken, v);
    }
    std::vector<SharedDictionaryOperation> ops;
    if (isVocabularyWord)
        ops.push_back(operation("add_word", word.toLower(), word));
    if (!alternatives.empty()) {
        CorrectionPairs extended = pairs;
        for (const QString &v : alternatives) {
            ops.push_back(operation("set_pair", v.toLower(), word));
            // The new pairs are put in first, so that pairOperations does not report them again
            // and adds only changes to other rules.
            extended[v] = word;
        }
        append(ops, pairOperations(extended, alternatives.front(), word));
    }
    return ops;
}

std::vector<SharedDictionaryOperation> removeEntry(const std::vector<QString> &words, const CorrectionPairs &pairs,
                                                   const QString &word, const std::vector<QString> &alternatives,
                                                   bool isVocabularyWord)
{
    const auto list = entries(words, pairs);
    auto it = std::find_if(list.begin(), list.end(), [&](const auto &e) { return e.word == word; });
    // Requires the same alternatives in the same order, so a card that has changed since it was
    // shown is refused before any deletion is listed.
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
