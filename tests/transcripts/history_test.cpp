// The history companions: the no-speech phrase filter and the CSV export.

#include "history/historycsv.h"
#include "history/nospeechfilter.h"

#include "testenvironment.h"

#include <gtest/gtest.h>

using namespace vesko;

namespace {

TEST(NoSpeechFilter, Table)
{
    // Two kinds of match are at work. The closing phrase has to be the whole text, apart from
    // case, outer blanks, quotes and punctuation, so one more word makes it speech. The subtitle
    // credits match anywhere in a sentence. Blank text counts as no speech, dots alone do not.
    const std::pair<QString, bool> cases[] = {
        {"", true},
        {" \t\n ", true},
        {"Продолжение следует...", true},
        {"  продолжение следует! ", true},
        {"«Продолжение следует»", true},
        {"Продолжение следует завтра", false},
        {"...", false},
        {"Субтитры сделал DimaTorzok", true},
        {"Редактор субтитров А.Семкин Корректор А.Егорова", true},
        {"Subtitles by the Amara.org community", true},
        {"и тут вдруг AMARA.ORG посреди фразы", true},
        {"привет от dimatorzok", true},
        {"Купи молока и хлеба.", false},
    };
    for (const auto &[text, expected] : cases)
        EXPECT_EQ(isNoSpeechTranscript(text), expected) << text.toStdString();
}

// Absent words, duration or source stay absent in the snapshot, so the export has to cope with
// empty cells. Id, mode and status are fixed, and a test that needs another mode sets it
// afterwards.
SharedTranscriptSnapshot record(QString createdAt, QString clean, std::optional<qint64> words, std::optional<qint64> ms,
                                QString language, std::optional<QString> source)
{
    SharedTranscriptSnapshot s;
    s.id = "x";
    s.createdAt = std::move(createdAt);
    s.cleanText = std::move(clean);
    s.wordCount = words;
    s.audioDurationMs = ms;
    s.language = std::move(language);
    s.source = std::move(source);
    s.mode = "cloud";
    s.status = "ready";
    return s;
}

TEST(HistoryCSV, MatchesTheGoldenFile)
{
    std::vector<SharedTranscriptSnapshot> items;
    items.push_back(record("2024-03-05T10:08:09.250+03:00", "Привет, \"мир\"", 2, 1500, "ru", QString("telegram")));
    auto second = record("2024-12-31T23:59:59Z", "", std::nullopt, 2000, "en", std::nullopt);
    second.rawText = "=SUM(A1)  два\nстроки";
    second.mode = "local";
    second.deviceOnly = true;
    items.push_back(second);
    // Gathers several odd values in one row: a time that does not parse, a negative word count, a
    // text with @ behind blanks and a source that is present but empty.
    auto third = record("вчера вечером", "  @home", -1, 250, "ru", QString(""));
    third.deviceOnly = false;
    items.push_back(third);
    items.push_back(record("2024-01-02T03:04:05.999Z", "a=b, c", 2, std::nullopt, "ru", QString("слак")));

    const QByteArray golden = test::TestEnvironment::readFile(qEnvironmentVariable("VESKO_SOURCE_DIR")
                                                              + "/tests/transcripts/fixtures/history.csv");
    // Stops here on an empty golden file, since a comparison with nothing would hide the cause.
    ASSERT_FALSE(golden.isEmpty());
    EXPECT_EQ(historyCSV(items), golden);
    // No items still give the byte order mark and the header line with its line break.
    EXPECT_EQ(historyCSV({}), QByteArray("\xEF\xBB\xBF") + QString("Дата,Время,Текст,Слов,Длительность (сек),Язык,Источник,"
                                                                     "Конфиденциальность\n").toUtf8());
}

TEST(HistoryCSV, FormulaPrefixTable)
{
    // An apostrophe is added when the first visible character is =, +, - or @, because a
    // spreadsheet would read the cell as a formula. Blanks, control characters and a zero-width
    // space are looked through, and the apostrophe goes before them. An equals sign further in
    // changes nothing. Quotes wrap each field, and inner ones are doubled.
    const std::pair<QString, QString> cases[] = {
        {"=1+1", "\"'=1+1\""},        {"+7 999", "\"'+7 999\""},   {"-5", "\"'-5\""},
        {"@user", "\"'@user\""},      {"  =x", "\"'  =x\""},       {"\t\u0001=x", "\"'\t\u0001=x\""},
        {"\u200b-x", "\"'\u200b-x\""}, {"a=b", "\"a=b\""},          {"", "\"\""},
        {"   ", "\"   \""},           {"say \"hi\"", "\"say \"\"hi\"\"\""},
    };
    for (const auto &[field, expected] : cases)
        EXPECT_EQ(escapeCSVField(field), expected) << field.toStdString();
}

TEST(HistoryCSV, SecondsAndCharacterCounting)
{
    // Whole seconds keep one decimal, other values get just the digits they need, and large ones
    // have neither grouping nor exponent.
    EXPECT_EQ(csvSeconds(1.5), "1.5");
    EXPECT_EQ(csvSeconds(2.0), "2.0");
    EXPECT_EQ(csvSeconds(0.25), "0.25");
    EXPECT_EQ(csvSeconds(0.001), "0.001");
    EXPECT_EQ(csvSeconds(-1.5), "-1.5");
    EXPECT_EQ(csvSeconds(0), "0.0");
    EXPECT_EQ(csvSeconds(1234567.891), "1234567.891");

    // A timestamp that is not ISO 8601 is cut by characters as a reader sees them.
    auto item = record("🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺-🇷🇺🇷🇺", "t", 1, std::nullopt, "ru", std::nullopt);
    const QString csv = QString::fromUtf8(historyCSV({item}));
    // The first ten characters become the date, the eleventh is skipped and the rest is the time.
    // Each flag is four UTF-16 units, so a cut at ten units would end inside the third flag.
    EXPECT_TRUE(csv.contains("\"🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺🇷🇺\",\"🇷🇺🇷🇺\"")) << csv.toStdString();
    auto shortStamp = record("2024", "t", 1, std::nullopt, "ru", std::nullopt);
    // Fewer than ten characters all go to the date and leave the time empty. With no source given,
    // the mode fills that column, hence cloud.
    EXPECT_TRUE(QString::fromUtf8(historyCSV({shortStamp})).contains("\"2024\",\"\",\"t\",\"1\",\"\",\"ru\",\"cloud\""));
}

} // namespace
