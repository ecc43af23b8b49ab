/*
 * Checks the dictionary rule graph in two ways: against tables of inputs with their exact results,
 * and with seeded random inputs whose results must obey a rule. Phrase matching is held to a
 * second implementation built on a regular expression, and both must give the same ranges.
 * Functions that edit the dictionary return lists of operations, which are flattened before
 * comparison, and their refusals are compared by error case. G::resolved keeps its last result
 * between calls, so tests that need a fresh computation clear that cache first.
 */
#include "dictionaryrulegraph.h"
#include "dictionaryrulegraph_p.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace vesko;
using namespace Qt::StringLiterals;
namespace G = vesko::DictionaryRuleGraph;
using RuleCase = UnifiedDictionaryError::Case;

namespace {

// The ranges of `phrase` as whole words in `text`, as the graph's matching finds them.
std::vector<TextRange> graphPhraseRanges(const QString &phrase, const QString &text)
{
    // Ranges are a start and a length in UTF-16 code units of the text, so an emoji outside the
    // basic plane has length 2.
    return G::detail::Phrase(phrase).ranges(G::detail::Analysis(text));
}

// Gives nullopt when f returns normally. An exception of another type is not caught here and makes
// the calling test fail.
std::optional<RuleCase> errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const UnifiedDictionaryError &e) {
        return e.errorCase();
    }
    return std::nullopt;
}

// Turns each operation into "kind:key" plus its value, so that expected lists can be written
// without ids. An id is checked only for its length of 36 and for lower case. The checks are
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::vector<std::pair<QString, std::optional<QString>>> summary(const std::vector<SharedDictionaryOperation> &ops)
{
    std::vector<std::pair<QString, std::optional<QString>>> out;
    for (const auto &op : ops) {
        EXPECT_EQ(op.id.size(), 36);
        EXPECT_EQ(op.id, op.id.toLower());
        // The value stays optional: nullopt marks an operation that carries none, which is
        // different from an empty string.
        out.emplace_back(op.kind + u':' + op.key, op.value);
    }
    return out;
}

// The matching pattern as a regular expression: the reference the token matcher must agree with.
std::vector<TextRange> regexRanges(const QString &phrase, const QString &text)
{
    QStringList pieces;
    // The Unicode option makes \s match a non-breaking space too. Blank ends vanish with
    // SkipEmptyParts, and escaping lets phrases such as "$5" or "(teh)" match literally.
    for (const QString &p : phrase.split(QRegularExpression(u"\\s+"_s, QRegularExpression::UseUnicodePropertiesOption), Qt::SkipEmptyParts))
        pieces << QRegularExpression::escape(p);
    // A blank phrase must stop here: the pattern would be left with an empty group and would match
    // tokens made of punctuation alone.
    if (pieces.isEmpty())
        return {};
    // A match must be bounded by whitespace or the ends of the text, with only punctuation between
    // that boundary and the phrase. The leading \p{P}* is greedy but gives characters back: for
    // "(teh)" in "((teh))" it first takes both brackets, then returns one, so the phrase starts at
    // 1 with length 5. "$" is a symbol, not punctuation, so it is never skipped as decoration.
    const QRegularExpression re(u"(?<!\\S)\\p{P}*("_s + pieces.join(u"\\s+"_s) + u")\\p{P}*(?!\\S)"_s,
                                QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption);
    std::vector<TextRange> out;
    // The search resumes after the whole previous match, so ranges never overlap: "a a" in "a a a
    // a" is found at 0 and 4, not at 2.
    for (auto it = re.globalMatch(text); it.hasNext();) {
        const auto m = it.next();
        // Group 1 holds the phrase without the punctuation around it, so "Teh," gives length 3.
        out.push_back({m.capturedStart(1), m.capturedLength(1)});
    }
    return out;
}

} // namespace

TEST(DictionaryRuleGraph, NormalisationAndValidation)
{
    // Space, non-breaking space and space collapse into one space, the ends are trimmed and the
    // case is lowered. The next line shows composition: "e" followed by U+0301 becomes the single
    // character U+00E9.
    EXPECT_EQ(G::normalizedKey(u"  New \u00a0 York\n"_s), u"new york"_s);
    EXPECT_EQ(G::normalizedKey(u"Cafe\u0301"_s), u"caf\u00e9"_s);
    EXPECT_EQ(G::normalizedKey(u"ПРИВЕТ\tМир"_s), u"привет мир"_s);
    EXPECT_EQ(G::validatedField(u"  слово \n"_s), u"слово"_s);
    // Length is judged after trimming, so a field of blanks counts as empty.
    EXPECT_EQ(errorOf([] { G::validatedField(u" \n "_s); }), RuleCase::invalid);
    // 64 is the last accepted length. The letter takes two bytes in UTF-8, so this pair of checks
    // also shows that bytes are not what is counted.
    EXPECT_NO_THROW(G::validatedField(QString(64, u'я')));
    EXPECT_EQ(errorOf([] { G::validatedField(QString(65, u'я')); }), RuleCase::invalid);
}

TEST(DictionaryRuleGraph, PhraseMatchingIsWholeWord)
{
    // Expected ranges are start and length. In "in New\n  York!" the phrase starts at 3 and spans
    // 3 letters, 3 whitespace characters and 4 letters, which makes 10; the whitespace in the text
    // need not equal that in the phrase. In "tehran teh." the first word only begins with the
    // phrase, so the one match is at 7.
    const struct {
        const char16_t *phrase, *text;
        std::vector<TextRange> expected;
    } cases[] = {
        {u"teh", u"Teh, cat", {{0, 3}}},
        {u"teh", u"a (teh) b", {{3, 3}}},
        {u"teh", u"tehran teh.", {{7, 3}}},
        {u"teh", u"xteh teh-", {{5, 3}}},
        {u"new york", u"in New\n  York!", {{3, 10}}},
        {u"new york", u"newyork new-york", {}},
        {u"a a", u"a a a a", {{0, 3}, {4, 3}}},
        {u"😀", u"x 😀! y", {{2, 2}}},
        {u"$5", u"costs $5.", {{6, 2}}},
        {u"(teh)", u"((teh))", {{1, 5}}},
    };
    for (const auto &c : cases) {
        const QString phrase = QString::fromUtf16(c.phrase), text = QString::fromUtf16(c.text);
        EXPECT_EQ(graphPhraseRanges(phrase, text), c.expected) << text.toStdString();
        // The reference must pass the same table, because the random test below has no other
        // source of expected ranges.
        EXPECT_EQ(regexRanges(phrase, text), c.expected) << "reference: " << text.toStdString();
    }
}

TEST(DictionaryRuleGraph, TokenMatcherAgreesWithTheRegularExpression)
{
    // A fixed seed repeats the same inputs on every run. The distributions may map it to other
    // values under a different standard library.
    std::mt19937 rng(20260101);
    // The space is listed twice to make word breaks more frequent. Letters in both cases,
    // punctuation, a symbol, a non-breaking space and a surrogate pair cover the classes on which
    // the two matchers could disagree.
    const QStringList alphabet = {u"a"_s, u"b"_s, u"A"_s, u"я"_s, u"Я"_s, u"ё"_s, u"."_s, u","_s, u"("_s,
                                  u")"_s, u"«"_s, u"»"_s, u"-"_s, u"$"_s, u"1"_s, u" "_s, u" "_s, u"\n"_s,
                                  u"\u00a0"_s, u"😀"_s};
    const auto randomText = [&](int maxLen) {
        QString s;
        // The length counts picks from the alphabet, not code units: an emoji adds two. Zero is
        // possible, so empty phrases and texts are tried too.
        const int n = std::uniform_int_distribution<int>(0, maxLen)(rng);
        for (int i = 0; i < n; ++i)
            s += alphabet[std::uniform_int_distribution<int>(0, int(alphabet.size()) - 1)(rng)];
        return s;
    };
    for (int round = 0; round < 4000; ++round) {
        const QString phrase = randomText(5), text = randomText(24);
        // On failure the text is also printed as the hex of its UTF-16 units, since a space and a
        // non-breaking space look alike in the plain message.
        ASSERT_EQ(graphPhraseRanges(phrase, text), regexRanges(phrase, text))
            << "phrase [" << phrase.toStdString() << "] text [" << text.toStdString() << "] "
            << QByteArray::fromRawData(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex().toStdString();
    }
}

TEST(DictionaryRuleGraph, ResolvedEdgeCases)
{
    G::clearResolvedCache();
    // Each case gives the input rules and the complete result, so a dropped key shows as a missing
    // one. In the overlap case, "new york city" contains both "new york" (8 units) and "york city"
    // (9 units); the longer is replaced and gives "new YC", and the shorter no longer applies. In
    // the last-key case, "Foo" and "foo" normalise to the same key, and "foo" sorts later, so its
    // value stays.
    const struct {
        const char *name;
        CorrectionPairs pairs;
        CorrectionPairs expected;
    } cases[] = {
        {"empty", {}, {}},
        {"chain", {{u"a"_s, u"b"_s}, {u"b"_s, u"c"_s}}, {{u"a"_s, u"c"_s}, {u"b"_s, u"c"_s}}},
        {"self reference fails", {{u"cat"_s, u"cat food"_s}}, {}},
        {"self normalising stays", {{u"cat"_s, u"Cat"_s}}, {{u"cat"_s, u"Cat"_s}}},
        {"two-word expansion", {{u"a"_s, u"b c"_s}, {u"b"_s, u"x"_s}, {u"c"_s, u"y"_s}},
         {{u"a"_s, u"x y"_s}, {u"b"_s, u"x"_s}, {u"c"_s, u"y"_s}}},
        {"last sorting key wins", {{u"Foo"_s, u"one"_s}, {u"foo"_s, u"two"_s}}, {{u"foo"_s, u"two"_s}}},
        {"longer key wins an overlap",
         {{u"nyc"_s, u"new york city"_s}, {u"new york"_s, u"NY"_s}, {u"york city"_s, u"YC"_s}},
         {{u"nyc"_s, u"new YC"_s}, {u"new york"_s, u"NY"_s}, {u"york city"_s, u"YC"_s}}},
        {"mutual cycle drops both", {{u"a"_s, u"b"_s}, {u"b"_s, u"a"_s}, {u"c"_s, u"d"_s}}, {{u"c"_s, u"d"_s}}},
        {"dependant of a failed key fails", {{u"x"_s, u"cat"_s}, {u"cat"_s, u"cat food"_s}}, {}},
        {"punctuation kept around a replacement", {{u"a"_s, u"(b),"_s}, {u"b"_s, u"c"_s}},
         {{u"a"_s, u"(c),"_s}, {u"b"_s, u"c"_s}}},
        {"normalised keys and composed values",
         {{u"  Hello   World "_s, u"cafe\u0301"_s}}, {{u"hello world"_s, u"caf\u00e9"_s}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(G::resolved(c.pairs), c.expected) << c.name;

    // Growth past 4096 code units drops the key.
    const QString big = QString(60, u'x');
    // The value of w has 60 code units and contains no key, so it resolves to itself.
    CorrectionPairs growing{{u"w"_s, big}};
    QString sixty;
    for (int i = 0; i < 70; ++i)
        sixty += (i ? u" "_s : QString()) + u"w"_s;
    // v starts as 70 words of one letter, 139 code units with the spaces. Replacing each w gives
    // 70 x 60 + 69 = 4269, so only the expansion crosses the limit.
    growing[u"v"_s] = sixty;
    const auto r = G::resolved(growing);
    // Failure is confined to the key that grew; the rule it relied on survives.
    EXPECT_TRUE(r.count(u"w"_s));
    EXPECT_FALSE(r.count(u"v"_s)) << "70 x 61 code units is past the limit";
}

TEST(DictionaryRuleGraph, ResolvedValuesContainNoKeyAndIgnoreInputOrder)
{
    std::mt19937 rng(7);
    // "eta" is also the ending of "beta", "zeta" and "theta", so a matcher that ignored word
    // boundaries would be noticed. The capital in "Ню" makes normalising matter for keys and
    // values alike.
    const QStringList vocabulary = {u"alpha"_s, u"beta"_s, u"gamma"_s, u"delta"_s, u"eps"_s, u"zeta"_s, u"eta"_s,
                                    u"theta"_s, u"iota"_s, u"kappa"_s, u"лямбда"_s, u"мю"_s, u"Ню"_s, u"кси"_s};
    const QStringList decorations = {QString(), u","_s, u"."_s, u"!"_s};
    for (int round = 0; round < 200; ++round) {
        std::vector<std::pair<QString, QString>> list;
        const int n = std::uniform_int_distribution<int>(1, 12)(rng);
        for (int i = 0; i < n; ++i) {
            const QString key = vocabulary[rng() % vocabulary.size()];
            QString value;
            const int words = std::uniform_int_distribution<int>(1, 3)(rng);
            for (int w = 0; w < words; ++w) {
                QString word = vocabulary[rng() % vocabulary.size()];
                if (rng() % 3 == 0)
                    word = word.toUpper();
                value += (w ? u" "_s : QString()) + word + decorations[rng() % decorations.size()];
            }
            // Upper-case keys let one round hold both "alpha" and "ALPHA", which are separate
            // entries in the input but one key after normalising.
            list.emplace_back(rng() % 2 ? key.toUpper() : key, value);
        }
        // insert_or_assign lets the last of equal keys win. backward is filled from forward, where
        // each key occurs once, so both hold the same rules and differ only in the order of
        // insertion.
        CorrectionPairs forward, backward;
        for (const auto &p : list)
            forward.insert_or_assign(p.first, p.second);
        for (auto it = forward.rbegin(); it != forward.rend(); ++it)
            backward.insert(*it);

        G::clearResolvedCache();
        const CorrectionPairs a = G::resolved(forward);
        // Without this second clearing, the answer for backward could come from the cache instead
        // of being computed.
        G::clearResolvedCache();
        const CorrectionPairs b = G::resolved(backward);
        ASSERT_EQ(a, b) << "round " << round;

        // Only the keys matter here, so the values stay empty. They come from the input rather
        // than from the result, so that a dropped key left behind in some value is caught as well.
        CorrectionPairs normalisedKeys;
        for (const auto &p : forward)
            normalisedKeys[G::normalizedKey(p.first)] = QString();
        // A key left in a value is one whose own replacement is itself (up to case and spacing).
        for (const auto &[k, v] : a) {
            for (const QString &j : G::keysOccurring(v, normalisedKeys, k)) {
                // Must be an ASSERT: a.at(j) below throws when the key is absent. A rule such as
                // cat -> Cat passes, because its key remains in the value but applying it again
                // changes nothing except case.
                ASSERT_TRUE(a.count(j)) << "round " << round << ": " << k.toStdString() << " -> " << v.toStdString();
                EXPECT_EQ(G::normalizedKey(a.at(j)), j)
                    << "round " << round << ": " << k.toStdString() << " -> " << v.toStdString();
            }
        }
    }
}

TEST(DictionaryRuleGraph, DeepChainsFailWithoutExhaustingTheStack)
{
    // Builds k0 -> k1 -> ... -> k5000 -> end, 5001 rules in one line.
    CorrectionPairs chain;
    for (int i = 0; i < 5000; ++i)
        chain[u"k"_s + QString::number(i)] = u"k"_s + QString::number(i + 1);
    chain[u"k5000"_s] = u"end"_s;
    G::clearResolvedCache();
    const auto r = G::resolved(chain);
    // From k4990 it takes 11 rules to reach "end". The test does not fix the exact depth at which
    // resolving gives up, only that k0 is beyond it.
    EXPECT_EQ(r.at(u"k4990"_s), u"end"_s) << "a short chain still resolves";
    EXPECT_FALSE(r.count(u"k0"_s)) << "a chain thousands of rules deep is dropped";
    // A key is either resolved to the very end or absent; a value stopped halfway, such as
    // "k4000", is not allowed.
    for (const auto &[k, v] : r)
        EXPECT_EQ(v, u"end"_s) << k.toStdString();
}

TEST(DictionaryRuleGraph, CacheReturnsTheLastResult)
{
    G::clearResolvedCache();
    const CorrectionPairs pairs{{u"a"_s, u"b"_s}};
    EXPECT_EQ(G::resolved(pairs), G::resolved(pairs));
    // The key is the same and only its value differs, so a cached result must be matched against
    // the values too.
    EXPECT_EQ(G::resolved({{u"a"_s, u"c"_s}}).at(u"a"_s), u"c"_s) << "a different input is computed afresh";
}

TEST(DictionaryRuleGraph, InsertPairAndPairOperations)
{
    // The new spelling contains its own key as a whole word, so applying the rule would never
    // settle.
    EXPECT_EQ(errorOf([] { G::insertPair({}, u"cat"_s, u"cat food"_s); }), RuleCase::cycle);
    EXPECT_EQ(errorOf([] { G::insertPair({{u"b"_s, u"a"_s}}, u"a"_s, u"b"_s); }), std::nullopt)
        << "the rule b -> a occurs in the new spelling b? no: its key b is removed as it occurs in 'b'";

    // If the old rule stayed, "nyc" would turn into "New Yorkshire". The match ignores case: key
    // "york" is found in "New York".
    const auto nyc = G::insertPair({{u"york"_s, u"Yorkshire"_s}}, u"nyc"_s, u"New York"_s);
    EXPECT_EQ(nyc, (CorrectionPairs{{u"nyc"_s, u"New York"_s}})) << "a rule whose key occurs in the new spelling goes";

    // Dependants are stored expanded.
    const auto chained = G::insertPair({{u"x"_s, u"say teh"_s}}, u"teh"_s, u"the"_s);
    EXPECT_EQ(chained, (CorrectionPairs{{u"teh"_s, u"the"_s}, {u"x"_s, u"say the"_s}}));

    // Only differences become operations: x is rewritten through the new rule and gets a set_pair,
    // while z is untouched and gets none. The key is normalised first, from "  Teh " to "teh".
    const auto ops = G::pairOperations({{u"x"_s, u"say teh"_s}, {u"z"_s, u"zz"_s}}, u"  Teh "_s, u"the"_s);
    EXPECT_EQ(summary(ops), (std::vector<std::pair<QString, std::optional<QString>>>{
                                {u"set_pair:teh"_s, u"the"_s}, {u"set_pair:x"_s, u"say the"_s}}));
    EXPECT_TRUE(G::pairOperations({{u"teh"_s, u"the"_s}}, u"teh"_s, u"the"_s).empty());
    // The limits hold for the typed fields and for rules rewritten by the edit. In the next check
    // "teh " plus 60 letters is exactly 64 code units, and "thee" makes it 65.
    EXPECT_EQ(errorOf([] { G::pairOperations({}, u""_s, u"the"_s); }), RuleCase::invalid);
    // A dependant whose expansion passes 64 code units makes the edit invalid.
    EXPECT_EQ(errorOf([] { G::pairOperations({{u"x"_s, u"teh "_s + QString(60, u'y')}}, u"teh"_s, u"thee"_s); }),
              RuleCase::invalid);
    // Removing a rule shows up as delete_pair.
    const auto removal = G::pairOperations({{u"york"_s, u"Yorkshire"_s}}, u"nyc"_s, u"New York"_s);
    EXPECT_EQ(summary(removal), (std::vector<std::pair<QString, std::optional<QString>>>{
                                    {u"set_pair:nyc"_s, u"New York"_s}, {u"delete_pair:york"_s, std::nullopt}}));
}

TEST(DictionaryRuleGraph, EntriesAndApplyingOperations)
{
    // Words come first, in order and without repeats, each with the variants that lead to it.
    // Spellings known only as the target of a rule follow, with false as their last field.
    const auto list = G::entries({u"Vesko"_s, u"Москва"_s, u"Vesko"_s},
                                 {{u"веско"_s, u"Vesko"_s}, {u"мск"_s, u"Москва"_s}, {u"ёж"_s, u"Ёж"_s}});
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0], (VeskoDictionaryEntry{u"Vesko"_s, {u"веско"_s}, true}));
    EXPECT_EQ(list[1], (VeskoDictionaryEntry{u"Москва"_s, {u"мск"_s}, true}));
    EXPECT_EQ(list[2], (VeskoDictionaryEntry{u"Ёж"_s, {u"ёж"_s}, false}));

    // Trace: c is added, a is deleted, b is deleted as well because its set_pair has no value, and
    // add_word does not touch the pairs. Only c remains.
    const CorrectionPairs applied = G::applyPairOperations(
        {{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}},
        {{u"i1"_s, u"set_pair"_s, u"c"_s, u"3"_s}, {u"i2"_s, u"delete_pair"_s, u"a"_s, std::nullopt},
         {u"i3"_s, u"set_pair"_s, u"b"_s, std::nullopt}, {u"i4"_s, u"add_word"_s, u"d"_s, u"D"_s}});
    EXPECT_EQ(applied, (CorrectionPairs{{u"c"_s, u"3"_s}}));
}

TEST(DictionaryRuleGraph, MergeAddAndRemove)
{
    using Ops = std::vector<std::pair<QString, std::optional<QString>>>;
    const std::vector<QString> words{u"Foo"_s};
    // nullopt means that no existing card is being edited, so "foo" collides with "Foo" despite
    // the case.
    EXPECT_EQ(errorOf([&] { G::merge(words, {}, std::nullopt, u"foo"_s, {}); }), RuleCase::duplicate);
    // Given the card itself, the same input is a change of case. Both operations share the key
    // "foo", so the deletion has to come first or it would remove the new word.
    EXPECT_EQ(summary(G::merge(words, {}, VeskoDictionaryEntry{u"Foo"_s, {}, true}, u"foo"_s, {})),
              (Ops{{u"delete_word:foo"_s, std::nullopt}, {u"add_word:foo"_s, u"foo"_s}}));
    EXPECT_EQ(errorOf([&] { G::merge(words, {}, std::nullopt, u" "_s, {}); }), RuleCase::invalid);

    // Whitespace-only variants are ignored, variants differing in case collapse.
    const auto added = G::merge({}, {}, std::nullopt, u"Vesko"_s, {u"  "_s, u"Веско"_s, u"веско"_s});
    EXPECT_EQ(summary(added), (Ops{{u"add_word:vesko"_s, u"Vesko"_s}, {u"set_pair:веско"_s, u"Vesko"_s}}));

    const CorrectionPairs pairs{{u"мск"_s, u"Москва"_s}, {u"msk"_s, u"Москва"_s}};
    const VeskoDictionaryEntry card{u"Москва"_s, {u"msk"_s, u"мск"_s}, false};
    EXPECT_TRUE(G::merge({}, pairs, card, u"Москва"_s, {u"msk"_s, u"мск"_s}).empty()) << "unchanged card";
    // The spelling existed only as the target of its two rules. Once they are deleted it would
    // disappear from the dictionary, so merge adds it as a word.
    EXPECT_EQ(summary(G::merge({}, pairs, card, u"Москва"_s, {})),
              (Ops{{u"delete_pair:msk"_s, std::nullopt}, {u"delete_pair:мск"_s, std::nullopt},
                   {u"add_word:москва"_s, u"Москва"_s}}));
    EXPECT_EQ(errorOf([&] { G::merge({}, pairs, std::nullopt, u"Moscow"_s, {u"MSK"_s}); }), RuleCase::alternativeTaken);
    // The card lists one variant while the pairs hold two for this spelling, so it was read before
    // the other was added and the edit is refused.
    EXPECT_EQ(errorOf([&] { G::merge({}, pairs, VeskoDictionaryEntry{u"Москва"_s, {u"мск"_s}, false}, u"Москва"_s, {}); }),
              RuleCase::changed);
    try {
        G::merge({}, pairs, std::nullopt, u"Moscow"_s, {u"MSK"_s});
    } catch (const UnifiedDictionaryError &e) {
        // The message names the normalised key, "msk", not the typed "MSK".
        EXPECT_EQ(e.description(),
                  u"Для варианта «msk» уже задано другое написание. Измени его в существующей карточке."_s);
    }
    // Direction decides: "кот корм" -> "кот" is fine, since the two-word key does not occur in the
    // one-word value. The reverse on the next line contains its own key.
    EXPECT_EQ(errorOf([&] { G::merge({}, {}, std::nullopt, u"кот"_s, {u"кот корм"_s}); }), std::nullopt);
    EXPECT_EQ(errorOf([&] { G::merge({}, {}, std::nullopt, u"кот корм"_s, {u"кот"_s}); }), RuleCase::cycle);

    EXPECT_EQ(errorOf([&] { G::addEntry(words, {}, u"foo"_s, {}, true); }), RuleCase::duplicate);
    EXPECT_EQ(errorOf([&] { G::addEntry({}, pairs, u"X"_s, {u"мск"_s}, false); }), RuleCase::alternativeTaken);
    EXPECT_EQ(summary(G::addEntry({}, {}, u"Vesko"_s, {u"веско"_s}, true)),
              (Ops{{u"add_word:vesko"_s, u"Vesko"_s}, {u"set_pair:веско"_s, u"Vesko"_s}}));

    // Unlike merge with its variants cleared, removal does not keep the spelling as a word.
    EXPECT_EQ(summary(G::removeEntry({}, pairs, u"Москва"_s, {u"msk"_s, u"мск"_s}, false)),
              (Ops{{u"delete_pair:msk"_s, std::nullopt}, {u"delete_pair:мск"_s, std::nullopt}}));
    EXPECT_EQ(errorOf([&] { G::removeEntry({}, pairs, u"Москва"_s, {u"мск"_s}, false); }), RuleCase::changed)
        << "another device added a variant";
}

TEST(DictionaryRuleGraph, ErrorMessages)
{
    // These texts are compared literally, so rewording one means changing it here too. The message
    // for alternativeTaken includes the variant and is checked in the merge test.
    EXPECT_EQ(UnifiedDictionaryError(RuleCase::invalid).description(), u"В каждом поле можно указать от 1 до 64 символов."_s);
    EXPECT_EQ(UnifiedDictionaryError(RuleCase::duplicate).description(),
              u"Такое написание уже есть в словаре. Открой его карточку."_s);
    EXPECT_EQ(UnifiedDictionaryError(RuleCase::changed).description(),
              u"Запись изменилась на другом экране или устройстве. Открой её заново, чтобы сохранить все изменения."_s);
    EXPECT_EQ(UnifiedDictionaryError(RuleCase::cycle).description(),
              u"Такая замена возвращает слово к самому себе. Выбери окончательное написание."_s);
}
