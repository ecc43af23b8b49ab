/*
 * Pins down how a transcript is scored against what was said. Text is first brought to a normal
 * form and split into words, then edits are counted by word and by character, and a running score
 * adds them up over many pairs. Removing number words is a separate step for texts that write the
 * same number differently. The tests are tables of input and expected result, with the input
 * printed on failure.
 */
#include "transcriptscore.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko::bench;

// Case, punctuation, stress marks and the dots of «ё» must not count as errors. A hyphen splits a
// word in two, while an apostrophe vanishes and joins its sides: "it's" becomes "its".
TEST(TranscriptScore, NormalForm)
{
    const struct {
        const char *text;
        const char *normal;
    } rows[] = {
        {"Привет, Мир!", "привет мир"},
        {"Ёлка, ещё, ВСЁ", "елка еще все"},
        {"е\u0308жик", "ежик"},                   // «ё» written as «е» and a diaeresis
        {"мо\u0301локо", "молоко"},               // a stress mark
        {"«Приеду», — сказала она…", "приеду сказала она"},
        {"Кто-нибудь, во-первых", "кто нибудь во первых"},
        {"Don't stop; it's twenty-first.", "dont stop its twenty first"},
        {"o\u2019clock", "oclock"},
        {"  Комната  \t 146,\n этаж 7 ", "комната 146 этаж 7"},
        {"?!.,", ""},
        {"", ""},
    };
    for (const auto &r : rows)
        EXPECT_EQ(normalizedTranscript(QString::fromUtf8(r.text)), QString::fromUtf8(r.normal)) << r.text;
    EXPECT_EQ(transcriptWords(QStringLiteral("Ну что ж, будем!")), (QStringList{"ну", "что", "ж", "будем"}));
}

TEST(TranscriptScore, WordAndCharacterEdits)
{
    const struct {
        const char *reference;
        const char *hypothesis;
        // The counts stand in the order substitutions, deletions, insertions, seen from the
        // reference: an extra word in the hypothesis gives {0, 0, 1}, a missing one {0, 1, 0}.
        EditCounts words;
        EditCounts characters;
    } rows[] = {
        {"Всё идёт по плану.", "все идет по плану", {0, 0, 0}, {0, 0, 0}},
        {"всё идёт по плану", "всё идёт по плану дальше", {0, 0, 1}, {0, 0, 7}},
        {"всё идёт по плану", "всё по плану", {0, 1, 0}, {0, 5, 0}},
        {"всё идёт по плану", "всё идут по плану", {1, 0, 0}, {1, 0, 0}},
        {"три тысячи рублей", "", {0, 3, 0}, {0, 17, 0}},
        {"", "лишнее", {0, 0, 1}, {0, 0, 6}},
        // a word split in two: a substitution and an insertion, one added space
        {"полторы тысячи", "пол торы тысячи", {1, 0, 1}, {0, 0, 1}},
        {"a b", "b c", {0, 1, 1}, {2, 0, 0}},
    };
    // Spaces count as characters: leaving out «идёт» costs four letters and a space, hence 5. For
    // "a b" against "b c" the words keep the shared "b", giving a deletion and an insertion, while
    // by character two substitutions are cheapest.
    for (const auto &r : rows) {
        const QString ref = QString::fromUtf8(r.reference);
        const QString hyp = QString::fromUtf8(r.hypothesis);
        EXPECT_EQ(wordEdits(transcriptWords(ref), transcriptWords(hyp)), r.words) << r.reference << " / " << r.hypothesis;
        EXPECT_EQ(characterEdits(normalizedTranscript(ref), normalizedTranscript(hyp)), r.characters)
            << r.reference << " / " << r.hypothesis;
    }
}

TEST(TranscriptScore, RatesAddUpOverASet)
{
    TranscriptScore score;
    // With nothing added the rate is 0 and not a division by zero.
    EXPECT_EQ(score.wordErrorRate(), 0.0);
    score.add(QStringLiteral("Ёжик идёт домой."), QStringLiteral("ежик идет домой"));
    // One word of three differs, by its last letter; «ё» against «е» costs nothing.
    score.add(QStringLiteral("в половине четвёртого"), QStringLiteral("в половину четвертого"));
    EXPECT_EQ(score.referenceWords(), 6u);
    EXPECT_EQ(score.words().total(), 1u);
    EXPECT_DOUBLE_EQ(score.wordErrorRate(), 1.0 / 6);
    // "ежик идет домой" has 15 characters, "в половине четвертого" 21: one edit
    EXPECT_EQ(score.referenceCharacters(), 36u);
    EXPECT_DOUBLE_EQ(score.characterErrorRate(), 1.0 / 36);
    // Edits and words are summed before dividing: 2 edits over 7 words. The mean of the three
    // pairs' own rates, 0, 1/3 and 1, would be 4/9.
    score.add(QStringLiteral("да"), QString());
    EXPECT_DOUBLE_EQ(score.wordErrorRate(), 2.0 / 7);

    // An added word with no reference words at all gives infinity, so invented text does not pass
    // as a perfect score.
    TranscriptScore onlyInsertions;
    onlyInsertions.add(QString(), QStringLiteral("шум"));
    EXPECT_TRUE(std::isinf(onlyInsertions.wordErrorRate()));
}

// The same sentence with its numbers in words or in digits should leave nearly the same rest, so
// that the way of writing numbers does not weigh on the comparison. Declined forms, ordinals and
// fractions such as «полдесятка» style words are covered by the rows.
TEST(TranscriptScore, NumbersSetAside)
{
    const struct {
        const char *text;
        const char *rest;
    } rows[] = {
        {"Восемь девятьсот двадцать шесть сто тридцать четыре пятьдесят шесть ноль семь.", ""},
        {"8 926 134 56 07", ""},
        {"Около двух миллионов четырёхсот тысяч рублей, это минус сто пятьдесят тысяч.", "около рублей это минус"},
        {"2 миллиона 400 тысяч рублей, это минус 150 тысяч.", "рублей это минус"},
        {"Обычно тридцать процентов до начала работ, ещё сорок после.", "обычно до начала работ еще после"},
        {"Обычно 30% до начала работ, ещё 40% после.", "обычно до начала работ еще после"},
        {"Приедет десятого, а с двадцать пятого сентября — четверо за полдня.", "приедет а с сентября за полдня"},
        {"Приедет 10-го, а с 25 сентября — 4 за полдня.", "приедет а с сентября за полдня"},
        {"С восьми до десяти утра и после семи, в пятистах метрах, полторы сотни", "с до утра и после в метрах"},
        // an ending after digits goes with them; the same word elsewhere stays
        {"5-ти этажей, в 1990-х, его дом", "этажей в его дом"},
        // words that only begin as numerals stay
        {"До пятницы в семье сотрудников", "до пятницы в семье сотрудников"},
    };
    for (const auto &r : rows)
        EXPECT_EQ(withoutNumberWords(QString::fromUtf8(r.text)), QString::fromUtf8(r.rest)) << r.text;
    // Declined cardinals, large units and ordinals are recognised in their inflected forms, not
    // just the dictionary form.
    for (const char *word :
         {"один", "двумястами", "восьмисот", "пятидесяти", "девяноста", "тысячью", "миллиардов", "третьего", "сороковых"})
        EXPECT_TRUE(isNumberWord(QString::fromUtf8(word))) << word;
    // An ending such as «го» is no number by itself; it is dropped just where it follows digits,
    // as in "10-го". Letters mixed with a digit and the empty string are refused as well.
    for (const char *word : {"пятница", "семья", "сотня1", "стол", "", "го"})
        EXPECT_FALSE(isNumberWord(QString::fromUtf8(word))) << word;
}
