/*
 * Pins down the exact texts and values of the Russian count phrases, the trash countdown, the
 * service date parsers and the table of output languages. Most tests run a table of inputs through
 * free or static functions, with edge cases such as teens, negative numbers and the ends of the
 * integer range among the rows. The current time is passed in, so results do not depend on the
 * clock.
 */
#include "formatting.h"
#include "outputlanguage.h"

#include <gtest/gtest.h>

using namespace vesko;
using namespace Qt::StringLiterals;

TEST(Formatting, RussianCountPhrases)
{
    const QString nbsp = QString(QChar(0x00A0));
    // The last digit chooses the form, unless the last two are 11 to 14. So 22 ends in 2 and gives
    // `дня`, while 112 has the remainder 12 and gives `дней`. The sign plays no part: -22 follows
    // 22.
    const struct {
        qint64 n;
        const char16_t *days, *words;
    } cases[] = {
        {1, u"1 день", u"1 слово"},       {21, u"21 день", u"21 слово"},   {-1, u"-1 день", u"-1 слово"},
        {2, u"2 дня", u"2 слова"},        {22, u"22 дня", u"22 слова"},    {3, u"3 дня", u"3 слова"},
        {0, u"0 дней", u"0 слов"},        {5, u"5 дней", u"5 слов"},       {11, u"11 дней", u"11 слов"},
        {12, u"12 дней", u"12 слов"},     {14, u"14 дней", u"14 слов"},    {111, u"111 дней", u"111 слов"},
        {101, u"101 день", u"101 слово"}, {112, u"112 дней", u"112 слов"}, {-22, u"-22 дня", u"-22 слова"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(daysCountText(c.n), QString::fromUtf16(c.days)) << c.n;
        EXPECT_EQ(wordsCountText(c.n), QString::fromUtf16(c.words)) << c.n;
    }
    // Grouping and word form work together: the form still follows the last digits, here 0, and
    // the groups are joined by a no-break space.
    EXPECT_EQ(wordsCountText(1000), u"1"_s + nbsp + u"000 слов"_s);
    EXPECT_EQ(daysCountText(1234567), u"1"_s + nbsp + u"234"_s + nbsp + u"567 дней"_s);
    EXPECT_EQ(groupedRussianNumber(-1000), u"-1"_s + nbsp + u"000"_s);
    // The smallest value has no positive counterpart in 64 bits, so code that simply negates its
    // argument would overflow here.
    EXPECT_EQ(groupedRussianNumber(std::numeric_limits<qint64>::min()).left(3), u"-9"_s + nbsp);
    // Byte for byte: groups of three from four digits on, U+00A0 between them, ASCII digits and
    // minus.
    const struct {
        qint64 n;
        const char *text;
    } grouped[] = {{0, "0"}, {7, "7"}, {999, "999"}, {1000, "1 000"}, {9999, "9 999"}, {10000, "10 000"},
                   {123456, "123 456"}, {-999, "-999"}, {-1234567, "-1 234 567"},
                   {std::numeric_limits<qint64>::max(), "9 223 372 036 854 775 807"},
                   {std::numeric_limits<qint64>::min(), "-9 223 372 036 854 775 808"}};
    // The table is typed with ordinary spaces for legibility; they are turned into U+00A0 before
    // the bytes are compared.
    for (const auto &g : grouped)
        EXPECT_EQ(groupedRussianNumber(g.n).toUtf8(), QString::fromUtf8(g.text).replace(u' ', QChar(0x00A0)).toUtf8()) << g.n;
    EXPECT_EQ(russianLocale().name(), u"ru_RU"_s);
}

TEST(Formatting, TrashCountdown)
{
    const QDateTime now(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    // Remaining time is rounded up to whole days, and up to one day or a past moment reads as
    // today. 86400 s is exactly 1 day, 86401 s rounds up to 2, and 29.5 days become 30.
    const struct {
        double seconds;
        const char16_t *text;
    } cases[] = {
        {3600, u"Удалится сегодня"},       {86400, u"Удалится сегодня"},     {-50, u"Удалится сегодня"},
        {86401, u"Удалится через 2 дн."}, {172800, u"Удалится через 2 дн."}, {29.5 * 86400, u"Удалится через 30 дн."},
        {3 * 86400, u"Удалится через 3 дн."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(trashCountdownText(now.addMSecs(qint64(c.seconds * 1000)), now), QString::fromUtf16(c.text)) << c.seconds;
    // An invalid date is treated like one that is already due.
    EXPECT_EQ(trashCountdownText(QDateTime(), now), u"Удалится сегодня"_s);
    // A thousand or more days stay ungrouped here, unlike in the count phrases.
    EXPECT_EQ(trashCountdownText(now.addDays(1500), now), u"Удалится через 1500 дн."_s) << "no grouping";
}

TEST(Formatting, ServiceDatesUseTheSharedParsers)
{
    // Both parsers accept times with and without a fraction of a second.
    for (const char16_t *text : {u"2026-03-01T08:05:09.250Z", u"2026-03-01T08:05:09Z"}) {
        EXPECT_TRUE(ThreadSafeISO8601Formatter::date(QString::fromUtf16(text)));
        EXPECT_TRUE(parseServerDate(QString::fromUtf16(text)));
    }
    // The two differ on surrounding white space: the formatter's parser accepts it and the server
    // date parser does not.
    EXPECT_TRUE(ThreadSafeISO8601Formatter::date(u" 2026-03-01T08:05:09Z\n"_s));
    EXPECT_FALSE(parseServerDate(u" 2026-03-01T08:05:09Z\n"_s));
    EXPECT_FALSE(ThreadSafeISO8601Formatter::date(u"2026-03-01"_s));
    EXPECT_FALSE(parseServerDate(u""_s));
    EXPECT_FALSE(parseServerDate(std::nullopt));
    // Output carries three digits of milliseconds even when they are zero.
    EXPECT_EQ(ThreadSafeISO8601Formatter::format(QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::UTC)),
              u"2026-03-01T08:05:09.000Z"_s);
}

TEST(OutputLanguages, TableAndLookups)
{
    const auto &all = TextOutputLanguage::all();
    // The order of the table is part of what is tested, so adding or moving a language means
    // changing this list too.
    const char *order[] = {"ru", "en", "uk", "de", "fr", "es", "it", "pt", "pl", "tr", "zh", "ja",
                           "ko", "ar", "he", "hi", "nl", "sv", "da", "no", "fi", "cs", "sk", "ro",
                           "hu", "el", "bg", "sr", "hr", "ka", "hy", "kk", "uz", "vi", "th", "id"};
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(all[i].id, QLatin1String(order[i]));
        // Titles must be in composed form; a decomposed accent looks the same but would compare as
        // different text.
        EXPECT_EQ(all[i].title, all[i].title.normalized(QString::NormalizationForm_C));
    }
    // The escape spells out U+02BB, which is easily confused with an apostrophe. Index 32 is `uz`
    // in the order above.
    EXPECT_EQ(all[32].title, u"O\u02BBzbekcha"_s);
    EXPECT_EQ(TextOutputLanguage::find(u"id"_s)->promptName, u"Indonesian"_s);
    EXPECT_EQ(TextOutputLanguage::find(u"no"_s)->title, u"Norsk"_s);
    // `auto` is a setting and not a language, so the lookup finds no entry for it.
    EXPECT_FALSE(TextOutputLanguage::find(u"auto"_s));
    EXPECT_FALSE(TextOutputLanguage::find(std::nullopt));

    // Ids match exactly, without trimming, case folding or cutting off a region: `RU`, `en-US` and
    // ` ru` become `auto`, as do a missing id and one not in the table.
    const std::pair<std::optional<QString>, const char *> normalised[] = {
        {std::nullopt, "auto"}, {u"auto"_s, "auto"}, {u"ru"_s, "ru"},   {u"RU"_s, "auto"},
        {u""_s, "auto"},        {u"en-US"_s, "auto"}, {u"fa"_s, "auto"}, {u" ru"_s, "auto"},
    };
    for (const auto &[id, expected] : normalised)
        EXPECT_EQ(TextOutputLanguage::normalizedID(id), QLatin1String(expected)) << id.value_or(u"-"_s).toStdString();

    // The second argument is the wanted language. There is no target when it equals the first, is
    // `auto` or is missing. `EN` does not count as equal to `en`, so the last case still yields a
    // target.
    EXPECT_EQ(TextOutputLanguage::translationTarget(u"ru"_s, u"ru"_s), std::nullopt);
    EXPECT_EQ(TextOutputLanguage::translationTarget(u"auto"_s, u"en"_s), u"en"_s);
    EXPECT_EQ(TextOutputLanguage::translationTarget(u"en"_s, u"auto"_s), std::nullopt);
    EXPECT_EQ(TextOutputLanguage::translationTarget(u"en"_s, std::nullopt), std::nullopt);
    EXPECT_EQ(TextOutputLanguage::translationTarget(u"EN"_s, u"en"_s), u"en"_s);
}
