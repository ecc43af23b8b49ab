// Avatar initials, the marked occurrences of a search text and the folding searches compare.
#include "conversationhighlight.h"
#include "textrules.h"

#include <gtest/gtest.h>

using namespace vesko;

TEST(PersonInitials, TakesTheFirstLettersOfTwoSpaceSeparatedPieces)
{
    const struct {
        QString name;
        QString initials;
    } cases[] = {
        {u"мама с работы"_qs, u"МС"_qs},
        {u"   мама   с  работы  "_qs, u"МС"_qs},
        {u"бухгалтерия"_qs, u"Б"_qs},
        {u"Анна Мария Петрова"_qs, u"АМ"_qs},
        {u""_qs, u"?"_qs},
        {u"    "_qs, u"?"_qs},
        {u"отдел\tпродаж"_qs, u"О"_qs},
        {u"е\u0301ва иванова"_qs, u"Е\u0301И"_qs},
        {u"\U0001F600 смайл"_qs, u"\U0001F600С"_qs},
    };
    for (const auto &c : cases)
        EXPECT_EQ(personInitials(c.name), c.initials) << c.name.toStdString();
}

TEST(HighlightedText, MarksEveryOccurrenceIgnoringCaseAndDiacritics)
{
    const struct {
        QString text;
        QString query;
        QList<HighlightRange> ranges;
    } cases[] = {
        {u"ежик и Ёжик"_qs, u" ЁЖ "_qs, {{0, 2}, {7, 2}}},
        {u"аааа"_qs, u"аа"_qs, {{0, 2}, {2, 2}}},
        {u"ежик"_qs, u""_qs, {}},
        {u"ежик"_qs, u"  \n"_qs, {}},
        {u"\U0001F600 встреча"_qs, u"встр"_qs, {{3, 4}}},
        {u"Cafe\u0301 cafe"_qs, u"CAFÉ"_qs, {{0, 5}, {6, 4}}},
        {u"ничего"_qs, u"да"_qs, {}},
        // Letters with and without a decomposition of their own, side by side.
        {u"ΣΟΦΊΑ σοφία"_qs, u"σοφια"_qs, {{0, 5}, {6, 5}}},
        {u"İstanbul istanbul"_qs, u"IST"_qs, {{0, 3}, {9, 3}}},
        {u"한국 한"_qs, u"한"_qs, {{0, 1}, {3, 1}}},
        {u"́ёж"_qs, u"е"_qs, {{1, 1}}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(highlightedText(c.text, c.query), c.ranges) << c.text.toStdString();
}

TEST(HighlightedText, MarkupEscapesTheTextAroundAndInsideMatches)
{
    EXPECT_EQ(highlightedMarkup(u"<b>a</b> & a"_qs, u"a"_qs), u"&lt;b&gt;<mark>a</mark>&lt;/b&gt; &amp; <mark>a</mark>"_qs);
    // A marker typed into the text stays text: only the matches are marked.
    EXPECT_EQ(highlightedMarkup(u"<mark>x</mark> z"_qs, u"z"_qs), u"&lt;mark&gt;x&lt;/mark&gt; <mark>z</mark>"_qs);
}

TEST(SearchFolding, FoldsCaseAndDiacriticsWithYoAsYe)
{
    const struct {
        QString text;
        QString folded;
    } cases[] = {
        {QStringLiteral("Ёлка"), QStringLiteral("елка")},
        {QStringLiteral("CAFÉ"), QStringLiteral("cafe")},
        {QStringLiteral("е\u0308ж"), QStringLiteral("еж")},                 // a combining mark of its own
        {QStringLiteral("ΣΟΦΟΣ"), QStringLiteral("σοφο\u03C2")},                  // the final sigma needs its neighbours
        {QStringLiteral("İzmir"), QStringLiteral("izmir")},
        {QStringLiteral("\U0001F600 Я"), QStringLiteral("\U0001F600 я")},    // a pair of surrogates
        {QString(), QString()},
    };
    for (const auto &c : cases)
        EXPECT_EQ(textrules::folded(c.text), c.folded) << c.text.toStdString();
}

TEST(SearchFolding, EveryCharacterFoldsAsTheWholeTextFoldsInICU)
{
    // The per-character table stands in for ICU's folding of the whole text: any character it
    // learnt wrongly would make a search miss or find what it should not.
    for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
        if (QChar::isSurrogate(unit))
            continue;
        const QString text = QStringLiteral("Ёж") + QChar(char16_t(unit)) + QStringLiteral("Ab");
        ASSERT_EQ(textrules::folded(text), textrules::icuFolded(text)) << "U+" << std::hex << unsigned(unit);
    }
}
