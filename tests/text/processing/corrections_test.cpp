/*
 * Checks how recognised Russian text is corrected, first by exact phrase rules and then by sound,
 * together with the grapheme helpers both rest on. Small wrapper functions turn the matcher's
 * internal ids, keys and scores into strings, optionals and numbers that a test can compare. Two
 * parameterised tables feed text through the exact pass and the phonetic pass one at a time, while
 * the plain tests cover their combination, caching, threads and scoring. Ids come from a character
 * table, so strings that are compared must go through the same table. A seeded random test ties
 * the search's scores back to the plain edit distance.
 */
#include "russianphoneticmatcher.h"
#include "russianphoneticmatcher_p.h"
#include "textcorrections.h"
#include "textunicode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

using namespace vesko;
using namespace Qt::StringLiterals;
namespace P = vesko::RussianPhoneticMatcher;

namespace {

// The matcher's internals read as texts: the key as its first letter and four digits, a
// character's class, the plain distance and the search over freshly prepared targets.
QString phoneticKeyText(const QString &text)
{
    const QString lowered = textterms::composed(text.toLower());
    if (lowered.isEmpty())
        return {};
    P::detail::CharTable table;
    // The digits sit in the low 16 bits, four bits each with the first digit highest, so the loop
    // below reads shifts 12, 8, 4 and 0. For "привет" that gives 7, 2, 3, 0 after the letter "п".
    const std::uint64_t key = P::detail::packedKey(table.ids(lowered));
    QString out = textterms::graphemes(lowered).front().toString();
    for (int shift = 12; shift >= 0; shift -= 4)
        out.append(QChar(u'0' + int((key >> shift) & 0xF)));
    return out;
}

// Class 0 stands for "no class" and becomes nullopt. Text that is not exactly one character after
// composing ends the same way, and case is not folded, so "Б" has no class while "б" has 1.
std::optional<int> consonantClassOf(QStringView character)
{
    P::detail::CharTable table;
    const auto ids = table.ids(textterms::composed(character.toString()));
    const int c = ids.size() == 1 ? P::detail::classOf(ids[0]) : 0;
    return c ? std::optional<int>(c) : std::nullopt;
}

int plainDistance(const QString &a, const QString &b)
{
    // Both strings take their ids from this one table; ids from two tables could not be compared.
    P::detail::CharTable table;
    return P::detail::levenshtein(table.ids(textterms::composed(a)), table.ids(textterms::composed(b)));
}

// The first string of each pair is what the phrase is compared with, and it is handed on as given.
// Callers must therefore pass it lowercased, as in {"костя", "Костя"}; the phrase itself is
// composed here but not lowercased.
std::optional<P::Match> bestMatchOf(const QString &phrase, const std::vector<P::TargetPair> &targets, double threshold)
{
    P::detail::CharTable table;
    const auto prepared = P::detail::prepare(targets, table);
    P::detail::PatternDistance distance;
    return P::detail::best(table.ids(textterms::composed(phrase)), prepared, distance, threshold);
}

} // namespace
namespace C = vesko::TextCorrections;

namespace {

// One row of the exact table. The name is printed on failure and also becomes the test's name, so
// names must still differ once their spaces and dashes have turned into underscores.
struct ExactCase {
    const char *name;
    CorrectionPairs rules; // already normalised
    QString text;
    QString expected;
};

class ExactPass : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactPass, ReplacesWholePhrases)
{
    const auto &c = GetParam();
    EXPECT_EQ(C::replaceExactMatches(c.text, c.rules), c.expected) << c.name;
}

// The rows fix what a match may touch. Punctuation and whitespace around a phrase stay, whitespace
// inside it is swallowed with the match, and punctuation between its words prevents the match.
// Inserted text is not scanned again: with the rule "а" to "а а", the text "а б" becomes "а а б"
// and stops there.
INSTANTIATE_TEST_SUITE_P(
    Table, ExactPass,
    ::testing::Values(
        ExactCase{"empty map", {}, u"Привет  мир"_s, u"Привет  мир"_s},
        ExactCase{"empty text", {{u"гугл"_s, u"Google"_s}}, u""_s, u""_s},
        ExactCase{"whitespace only", {{u"гугл"_s, u"Google"_s}}, u" \n\t "_s, u" \n\t "_s},
        ExactCase{"punctuation and case stay", {{u"гугл"_s, u"Google"_s}}, u"Открой (Гугл), пожалуйста"_s,
                  u"Открой (Google), пожалуйста"_s},
        ExactCase{"span with line break", {{u"привет мир"_s, u"Hello world"_s}}, u"Скажи привет\n  мир!"_s,
                  u"Скажи Hello world!"_s},
        ExactCase{"inner punctuation blocks", {{u"привет мир"_s, u"Hello world"_s}}, u"привет, мир"_s,
                  u"привет, мир"_s},
        ExactCase{"longer phrase first", {{u"нью йорк"_s, u"Нью-Йорк"_s}, {u"нью"_s, u"новый"_s}},
                  u"нью йорк и нью"_s, u"Нью-Йорк и новый"_s},
        ExactCase{"punctuation-only first word", {{u"— да"_s, u"ДА"_s}}, u"он — да"_s, u"он — да"_s},
        ExactCase{"inner punctuation key", {{u"т.е."_s, u"то есть"_s}}, u"это т.е., вот"_s, u"это то есть, вот"_s},
        ExactCase{"replacement as stored", {{u"привет"_s, u"здравствуйте"_s}}, u"Привет!"_s, u"здравствуйте!"_s},
        ExactCase{"whitespace kept outside", {{u"гугл"_s, u"Google"_s}}, u"  гугл\t\tи  гугл  "_s,
                  u"  Google\t\tи  Google  "_s},
        ExactCase{"not matched again", {{u"а"_s, u"а а"_s}}, u"а б"_s, u"а а б"_s},
        ExactCase{"decomposed text matches", {{u"ёлка"_s, u"Ёлка"_s}}, u"е\u0308лка."_s, u"Ёлка."_s},
        ExactCase{"part of a word never", {{u"кот"_s, u"КОТ"_s}}, u"котик кот"_s, u"котик КОТ"_s},
        ExactCase{"emoji neighbours", {{u"вася"_s, u"Василий"_s}}, u"👍вася👍 ок"_s, u"👍вася👍 ок"_s},
        ExactCase{"quoted", {{u"вася"_s, u"Василий"_s}}, u"«Вася»"_s, u"«Василий»"_s}),
    [](const auto &info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "empty map"
        // becomes "empty_map". The cast matters because isalnum is undefined for negative char
        // values.
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The key of a word is lowercased and loses punctuation at its ends but not inside: "Т.Е.," keeps
// the middle dot and drops the last one. A word made of punctuation alone has an empty key.
TEST(TextCorrections, WordKeyStripsPunctuationAndNormalises)
{
    EXPECT_EQ(C::wordKey(u"(Гугл),"_s), u"гугл"_s);
    EXPECT_EQ(C::wordKey(u"—"_s), u""_s);
    EXPECT_EQ(C::wordKey(u"Т.Е.,"_s), u"т.е"_s);
}

TEST(TextCorrections, ApplyRunsBothPasses)
{
    // "кость" is not a key here, so the exact pass leaves it alone. It is the replacement "Костя"
    // that serves as a phonetic target: one edit in five letters gives 0.8, and the equal sound
    // key lifts that to 0.86.
    const CorrectionPairs pairs{{u"Гугл"_s, u"Google"_s}, {u"костик"_s, u"Костя"_s}};
    EXPECT_EQ(C::apply(u"Открой гугл и позвони кость."_s, pairs, {}), u"Открой Google и позвони Костя."_s);
    // The last argument protects phrases from the phonetic pass, so the same word now stays.
    EXPECT_EQ(C::apply(u"позвони кость"_s, pairs, {u"кость"_s}), u"позвони кость"_s);
    EXPECT_EQ(C::apply(u"позвони кость"_s, {}, {}), u"позвони кость"_s);
    EXPECT_EQ(C::apply(u""_s, pairs, {}), u""_s);
}

TEST(TextCorrections, ChainsAreSettledBeforeMatching)
{
    // The replacement of the first pair is itself a key of the second when case is ignored, so
    // "васю" has to lead straight to "Василий" in one call.
    const CorrectionPairs pairs{{u"васю"_s, u"Вася"_s}, {u"вася"_s, u"Василий"_s}};
    EXPECT_EQ(C::apply(u"позвони Васю"_s, pairs, {}), u"позвони Василий"_s);
}

TEST(TextCorrections, RuleIndexFollowsTheDictionary)
{
    const CorrectionPairs first{{u"гугл"_s, u"Google"_s}};
    const CorrectionPairs second{{u"гугл"_s, u"Гугл"_s}};
    // Holding the result keeps something to compare the next lookup with.
    const auto a = C::CorrectionIndex::forDictionary(first, {});
    EXPECT_EQ(C::CorrectionIndex::forDictionary(first, {}), a) << "the same dictionary is indexed once";
    EXPECT_EQ(C::apply(u"открой гугл"_s, first, {}), u"открой Google"_s);
    EXPECT_EQ(C::apply(u"открой гугл"_s, second, {}), u"открой Гугл"_s) << "a changed pair must not use the old index";
    // Protection does not reach the exact pass: "гугл" is protected here and its rule still
    // applies.
    EXPECT_EQ(C::apply(u"открой гугл"_s, second, {u"гугл"_s}), u"открой Гугл"_s);
    // The protected phrases belong to the identity of an index, not just the pairs, so the same
    // pairs with another protected list must not share one.
    EXPECT_NE(C::CorrectionIndex::forDictionary(second, {u"кость"_s}), C::CorrectionIndex::forDictionary(second, {}));

    // Two dictionaries used from several threads at once: each text gets its own dictionary's rules.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) {
                // Adding the thread number offsets the parity, so two threads start with one
                // dictionary and two with the other, and each thread switches on every step.
                const bool useFirst = (i + t) % 2 == 0;
                const QString out = C::apply(u"открой гугл"_s, useFirst ? first : second, {});
                wrong += out != (useFirst ? u"открой Google"_s : u"открой Гугл"_s);
            }
        });
    // The lambdas use the dictionaries and the counter by reference, so the threads must end
    // before those go out of scope and before the count is read.
    for (auto &thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

TEST(RussianPhoneticMatcher, TransformAppliesToTheInsertedTargetOnly)
{
    // Uppercasing makes the reach of the transform visible: "позвони" and "ладно" must stay
    // lowercase while the target changes.
    const auto upper = [](const QString &s) { return s.toUpper(); };
    EXPECT_EQ(P::correct(u"позвони кость, ладно"_s, {u"Костя"_s}, {}, upper, 0.7), u"позвони КОСТЯ, ладно"_s);
    // text already equal to a target goes through the transform as well
    EXPECT_EQ(P::correct(u"купил iphone"_s, {u"iPhone"_s}, {}, upper, 0.7), u"купил IPHONE"_s);
}

TEST(TextCorrections, ExactPassMemoises)
{
    C::Cache cache;
    const CorrectionPairs rules{{u"гугл"_s, u"Google"_s}};
    const C::ExactMatcher matcher(rules);
    EXPECT_EQ(matcher.replaceCached(u"гугл"_s, cache), u"Google"_s);
    // Overwriting the entry with a text no rule could produce shows that the second call answers
    // from the cache. The entry is found under the input text, and keeping a cache to one set of
    // rules is up to the caller.
    cache[u"гугл"_s] = u"stored"_s;
    EXPECT_EQ(matcher.replaceCached(u"гугл"_s, cache), u"stored"_s);
}

// One row of the phonetic table. Order within the targets matters, since equal scores go to the
// earlier one.
struct PhoneticCase {
    const char *name;
    std::vector<QString> targets;
    std::vector<QString> protectedPhrases;
    QString text;
    QString expected;
};

class PhoneticPass : public ::testing::TestWithParam<PhoneticCase> {};

TEST_P(PhoneticPass, Corrects)
{
    const auto &c = GetParam();
    // The empty transform inserts targets as they are written, and 0.7 is the lowest score the
    // rows are run with.
    EXPECT_EQ(P::correct(c.text, c.targets, c.protectedPhrases, {}, 0.7), c.expected) << c.name;
}

// Scores explain most rows. "кастя" is one edit from both "Костя" and "Кистя" and shares their
// key, so position decides. "«кость»," has 8 characters against 5, a difference of 3/8, which is
// over the 0.25 the search allows. A protected word also blocks windows that would contain it,
// which is why "нью йорк" stays when "йорк" is protected.
INSTANTIATE_TEST_SUITE_P(
    Table, PhoneticPass,
    ::testing::Values(
        PhoneticCase{"no targets", {}, {}, u"кость"_s, u"кость"_s},
        PhoneticCase{"empty text", {u"Костя"_s}, {}, u""_s, u""_s},
        PhoneticCase{"only punctuation", {u"Костя"_s}, {}, u"— ... !"_s, u"— ... !"_s},
        PhoneticCase{"close word", {u"Костя"_s}, {}, u"кость"_s, u"Костя"_s},
        PhoneticCase{"protected", {u"Костя"_s}, {u"кость"_s}, u"кость"_s, u"кость"_s},
        PhoneticCase{"protected ignores case and punctuation", {u"Костя"_s}, {u"Кость"_s}, u"кость!"_s, u"кость!"_s},
        PhoneticCase{"comma counts and stays", {u"Костя"_s}, {}, u"кость,"_s, u"Костя,"_s},
        PhoneticCase{"quotes beyond length filter", {u"Костя"_s}, {}, u"«кость»,"_s, u"«кость»,"_s},
        PhoneticCase{"equal ignoring case", {u"iPhone"_s}, {}, u"купил iphone."_s, u"купил iPhone."_s},
        PhoneticCase{"two-token window", {u"Нью-Йорк"_s}, {}, u"нью йорк"_s, u"Нью-Йорк"_s},
        PhoneticCase{"ties go to the earlier target", {u"Костя"_s, u"Кистя"_s}, {}, u"кастя"_s, u"Костя"_s},
        PhoneticCase{"ties go to the earlier target (swapped)", {u"Кистя"_s, u"Костя"_s}, {}, u"кастя"_s, u"Кистя"_s},
        PhoneticCase{"three-token window", {u"Санкт Петербург"_s}, {}, u"санкт петер бург"_s, u"Санкт Петербург"_s},
        PhoneticCase{"far word untouched", {u"Костя"_s}, {}, u"привет"_s, u"привет"_s},
        PhoneticCase{"whitespace kept", {u"Костя"_s}, {}, u" позвони\n\tкость  "_s, u" позвони\n\tКостя  "_s},
        PhoneticCase{"locked token not in window", {u"Нью-Йорк"_s}, {u"йорк"_s}, u"нью йорк"_s, u"нью йорк"_s},
        PhoneticCase{"margin not doubled", {u"(Костя)"_s}, {}, u"(кость)"_s, u"(Костя)"_s}),
    [](const auto &info) {
        std::string n = info.param.name;
        for (char &ch : n)
            if (!isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return n;
    });

// The first letter is kept as a letter and the consonants after it give the digits, padded with
// zeros to four. Neighbours of one class collapse, also with the first letter, so "ббб" has only
// zeros. In "нью-йорк" the digits come from й, р and к: 9, 7, 8. Latin letters have no class,
// hence "i0000".
TEST(RussianPhoneticMatcher, KeysOfTheExamples)
{
    const std::vector<std::pair<QString, QString>> cases{
        {u"привет"_s, u"п7230"_s}, {u"брат"_s, u"б7300"_s}, {u"ббб"_s, u"б0000"_s}, {u"Москва"_s, u"м4820"_s},
        {u""_s, u""_s},           {u"кость"_s, u"к4300"_s}, {u"Костя"_s, u"к4300"_s}, {u"нью-йорк"_s, u"н9780"_s},
        // a vowel between two consonants of one class lets both count
        {u"папа"_s, u"п1000"_s},  {u"апапа"_s, u"а1100"_s}, {u"iphone"_s, u"i0000"_s}};
    for (const auto &[text, key] : cases)
        EXPECT_EQ(phoneticKeyText(text), key) << text.toStdString();
}

TEST(RussianPhoneticMatcher, ConsonantClasses)
{
    EXPECT_EQ(consonantClassOf(u"б"), 1);
    EXPECT_EQ(consonantClassOf(u"ц"), 4);
    EXPECT_EQ(consonantClassOf(u"ч"), 5);
    EXPECT_EQ(consonantClassOf(u"й"), 9);
    EXPECT_EQ(consonantClassOf(u"и\u0306"), 9); // decomposed й
    EXPECT_EQ(consonantClassOf(u"Б"), std::nullopt);
    EXPECT_EQ(consonantClassOf(u"а"), std::nullopt);
    EXPECT_EQ(consonantClassOf(u"ь"), std::nullopt);
    EXPECT_EQ(consonantClassOf(u"b"), std::nullopt);
}

TEST(RussianPhoneticMatcher, ScoresOfTheExamples)
{
    const std::vector<P::TargetPair> targets{{u"костя"_s, u"Костя"_s}};
    auto m = bestMatchOf(u"кость"_s, targets, 0.7);
    ASSERT_TRUE(m);
    // One edit in five characters gives 0.8; both keys are к4300, which adds 0.3 of the missing
    // 0.2.
    EXPECT_NEAR(m->score, 0.86, 1e-9);
    m = bestMatchOf(u"кость,"_s, targets, 0.7);
    ASSERT_TRUE(m);
    // The comma counts as a character: two edits in six leave 0.667, and the equal key adds 0.1,
    // giving about 0.767, still above 0.7.
    EXPECT_NEAR(m->score, 1 - 2.0 / 6 + 0.3 * (2.0 / 6), 1e-9);
    EXPECT_FALSE(bestMatchOf(u"«кость»,"_s, targets, 0.7));
    m = bestMatchOf(u"костя"_s, targets, 0.7);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->score, 1.0);
}

// Distances count graphemes after composing, not UTF-16 units. A thumb with a skin tone is one
// character, so swapping it for the plain thumb costs 1.
TEST(RussianPhoneticMatcher, EditDistanceCountsCharacters)
{
    EXPECT_EQ(plainDistance(u""_s, u"абв"_s), 3);
    EXPECT_EQ(plainDistance(u"абв"_s, u""_s), 3);
    EXPECT_EQ(plainDistance(u"кость"_s, u"костя"_s), 1);
    EXPECT_EQ(plainDistance(u"е\u0308ж"_s, u"ёж"_s), 0);   // canonical equivalence
    EXPECT_EQ(plainDistance(u"👍🏽a"_s, u"👍a"_s), 1);        // one character with its modifier
    EXPECT_EQ(P::overlapLength(u"(("_s, u"(x"_s), 1);
    EXPECT_EQ(P::overlapLength(u"»,"_s, u"»,"_s), 2);
    EXPECT_EQ(P::overlapLength(u""_s, u"a"_s), 0);
}

// The fast distance inside the search must agree with the plain one; drive it through scores.
TEST(RussianPhoneticMatcher, FastDistanceAgreesWithPlainDistance)
{
    // A fixed seed repeats the same words on each run. The remainder is used instead of a standard
    // distribution because the results of those differ between library implementations.
    std::mt19937 rng(7);
    // Each letter here is a single UTF-16 unit with nothing to combine, so the string sizes used
    // below equal the character counts behind the distance.
    const QString alphabet = u"абвгдеёжзийклмнопрстуфхцчшщъыьэюя-,"_s;
    auto word = [&](int n) {
        QString s;
        for (int i = 0; i < n; ++i)
            s += alphabet[int(rng() % alphabet.size())];
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        const QString a = word(1 + int(rng() % 70)), b = word(1 + int(rng() % 70));
        const int d = plainDistance(a, b);
        const auto mx = std::max(a.size(), b.size()), mn = std::min(a.size(), b.size());
        // The search turns down pairs whose lengths differ by more than a quarter of the longer
        // one, so they have no score to compare. Lengths 6 and 8 give exactly 0.25 and stay; 5 and
        // 7 give 0.29 and are skipped.
        if (double(mx - mn) / double(mx) > 0.25)
            continue;
        // This repeats the search's formula by hand. A distance of 2 in 10 characters gives 0.8,
        // and equal keys raise it to 0.86.
        double expected = 1.0 - double(d) / double(mx);
        if (phoneticKeyText(a) == phoneticKeyText(b))
            expected += 0.3 * (1 - expected);
        const auto m = bestMatchOf(a, {{b, b}}, 0.0);
        if (a == b)
            continue;
        // With all characters different and unequal keys the score is 0, and that is no match even
        // at threshold 0.0.
        if (expected <= 0) {
            EXPECT_FALSE(m);
            continue;
        }
        ASSERT_TRUE(m) << a.toStdString() << " / " << b.toStdString();
        EXPECT_DOUBLE_EQ(m->score, expected) << a.toStdString() << " / " << b.toStdString();
    }
}

TEST(TextTerms, GraphemeHelpers)
{
    using namespace textterms;
    EXPECT_EQ(graphemeCount(u"ёж"), 2);
    EXPECT_EQ(graphemeCount(u"е\u0308ж"), 2);
    EXPECT_EQ(graphemeCount(u"👍🏽!"), 2);
    // The thumb and its skin tone take two UTF-16 units each, so one step forward from 0 lands on
    // 4, and one step back from 6 lands on 2. Offsets are in units while steps are in characters.
    EXPECT_EQ(advanceGraphemes(u"👍🏽!x", 0, 1), 4);
    EXPECT_EQ(retreatGraphemes(u"x!👍🏽", 6, 1), 2);
    EXPECT_EQ(trimPunctuation(u"«(т.е.)»,"), u"т.е");
    // The no-break space and the em space separate words too, and separators at either end produce
    // no empty pieces.
    EXPECT_EQ(splitOnWhitespace(u"\u00a0a\u2003b\n").size(), 2u);
}

} // namespace
