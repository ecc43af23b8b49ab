/*
 * Checks how locally kept records are read from and written to JSON, and which title a stylization
 * shows. Most tests go through `plain`, which turns a decoding error into an empty optional, or
 * compare encoded text with the text it came from. The two minimal documents are the shared
 * starting point: tests cut a member out or append one to get their variants.
 */
#include "flowrecords.h"
#include "textstyle.h"
#include "transcriptsnapshot.h"

#include "jsoncoding.h"

#include <recordtext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace vesko;
using namespace vesko::coding;
using namespace Qt::StringLiterals;

namespace {

// T appears only in the result, so callers must name it. Exceptions other than DecodeError pass
// through and fail the test.
template<typename T>
std::optional<T> plain(const std::string &text)
{
    try {
        return decodeText<T>(text, KeyStyle::plain);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

struct RecordCase {
    std::string name;
    // Hides the record type, so that one table can mix different records.
    std::function<bool()> decodes;
    bool expected;
};

template<typename T>
RecordCase decodeRecordCase(std::string name, std::string json, bool expected)
{
    // The text is captured by value because the parameter is gone by the time the table loop runs
    // the closure.
    return {std::move(name), [json] { return plain<T>(json).has_value(); }, expected};
}

const std::string snapshotMinimal =
    R"({"id":"t","createdAt":"2026-01-01T00:00:00Z","language":"ru","mode":"cloud","rawText":"r","cleanText":"c","status":"ready"})";
const std::string preparationMinimal =
    R"({"engine":"gigaam","modelID":"m","startedAt":0,"state":"preparing","resumeCount":0})";

// Removes the first match, so `member` has to include its comma for the rest to stay valid JSON.
// Cutting "}" from the snapshot opens the object for more members, as it has just one such brace.
// If the text does not occur, the expectation fails and erase throws std::out_of_range.
std::string without(std::string json, const std::string &member)
{
    const auto at = json.find(member);
    EXPECT_NE(at, std::string::npos) << member;
    json.erase(at, member.size());
    return json;
}

} // namespace

TEST(SharedRecords, DecodeTable)
{
    // Failing rows depart from a valid document in one point, so that a refusal has one possible
    // cause.
    const std::vector<RecordCase> cases = {
        // Model preparation
        decodeRecordCase<LocalModelPreparation>("preparation minimal", preparationMinimal, true),
        decodeRecordCase<LocalModelPreparation>("preparation without resumeCount", without(preparationMinimal, R"(,"resumeCount":0)"), false),
        decodeRecordCase<LocalModelPreparation>("preparation unknown state", R"({"engine":"e","modelID":"m","startedAt":0,"state":"done","resumeCount":0})", false),
        decodeRecordCase<LocalModelPreparation>("preparation date as text", R"({"engine":"e","modelID":"m","startedAt":"2001-01-01","state":"ready","resumeCount":0})", false),
        // Transcript snapshot
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot minimal", snapshotMinimal, true),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot without status", without(snapshotMinimal, R"(,"status":"ready")"), false),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot stylization without createdAt", without(snapshotMinimal, "}") + R"(,"stylizations":[{"id":"s","style":"raw","text":"t"}]})", false),
        decodeRecordCase<SharedTranscriptSnapshot>("snapshot deviceOnly wrong type", without(snapshotMinimal, "}") + R"(,"deviceOnly":"true"})", false),
    };
    for (const auto &c : cases)
        EXPECT_EQ(c.decodes(), c.expected) << c.name;
}

TEST(SharedRecords, TextStylesAreTheirExactRawTexts)
{
    EXPECT_EQ(enumFromRaw<SharedTextStyle>(u"Formal"), std::nullopt);
    EXPECT_EQ(enumFromRaw<SharedTextStyle>(u"formal"), SharedTextStyle::formal);
}

TEST(SharedRecords, OptionalsRoundTripWithoutNulls)
{
    const auto snapshot = plain<SharedTranscriptSnapshot>(snapshotMinimal);
    ASSERT_TRUE(snapshot);
    // An absent optional written out as null would be an extra key and break this equality.
    EXPECT_EQ(json::parse(encodeText(*snapshot, KeyStyle::plain)), json::parse(snapshotMinimal));

    auto withEmpty = *snapshot;
    // An empty list is a value of its own: it differs from an absent one and is written as [].
    withEmpty.stylizations = std::vector<SharedTranscriptStylization>{};
    EXPECT_NE(withEmpty, *snapshot);
    EXPECT_EQ(json::parse(encodeText(withEmpty, KeyStyle::plain))["stylizations"], json::Json::array());
}

// The stored form of a transcript with every member: keys and their order exactly as written.
TEST(SharedRecords, FullSnapshotEncodesBackToTheSameText)
{
    // The adjacent literals join into one text without spaces. It is compared as text, so a
    // renamed, dropped or moved member shows up.
    const std::string full =
        R"({"id":"t","createdAt":"2026-01-01T00:00:00Z","updatedAt":"2026-01-02T00:00:00Z","language":"ru","mode":"cloud",)"
        R"("provider":"groq","model":"m","postprocessModel":"p","latencyMs":120,"rawText":"r","cleanText":"c","status":"ready",)"
        R"("wordCount":3,"audioDurationMs":1500,"savedTimeSeconds":2,"source":"macos_app","recordingTimezone":"Europe/Moscow",)"
        R"("deviceOnly":true,"stylizations":[{"id":"s","style":"formal","text":"x","createdAt":"y"}],)"
        R"("archivedAt":"2026-01-03T00:00:00Z"})";
    const auto snapshot = plain<SharedTranscriptSnapshot>(full);
    ASSERT_TRUE(snapshot);
    EXPECT_EQ(encodeText(*snapshot, KeyStyle::plain), full);
}

TEST(SharedRecords, PreparationDatesCountFrom2001)
{
    const auto p = plain<LocalModelPreparation>(preparationMinimal);
    ASSERT_TRUE(p);
    // The stored number is 0, so the date is the very start of 2001 in UTC.
    EXPECT_EQ(p->startedAt, QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC));
    EXPECT_FALSE(p->finishedAt);
    auto finished = *p;
    // One minute and 500 milliseconds after the start of 2001, hence 60 + 0.5 = 60.5 seconds
    // below.
    finished.finishedAt = QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC);
    EXPECT_NE(finished, *p);
    EXPECT_EQ(json::parse(encodeText(finished, KeyStyle::plain))["finishedAt"], 60.5);
}

TEST(SharedRecords, ServiceCodersCarryNonFiniteNumbersAsText)
{
    const std::vector<double> values{INFINITY, -INFINITY, NAN, 1.5};
    EXPECT_EQ(encodeText(values, KeyStyle::service), R"(["Infinity","-Infinity","NaN",1.5])");
    // JSON has no number for infinity or NaN, and the plain style refuses to write them rather
    // than switch to text.
    EXPECT_THROW(encodeText(values, KeyStyle::plain), EncodeError);
    const auto back = decodeText<std::vector<double>>(R"(["Infinity","-Infinity","NaN",1.5])", KeyStyle::service);
    ASSERT_EQ(back.size(), 4u);
    EXPECT_TRUE(std::isinf(back[0]) && back[0] > 0);
    EXPECT_TRUE(std::isinf(back[1]) && back[1] < 0);
    // NaN is not equal to itself, so comparing the whole vector with `values` would fail.
    EXPECT_TRUE(std::isnan(back[2]));
    EXPECT_EQ(back[3], 1.5);
    // Local documents keep to plain JSON numbers.
    EXPECT_THROW(decodeText<std::vector<double>>(R"(["Infinity"])", KeyStyle::plain), DecodeError);
    // Just the spellings that the encoder writes are read back; "inf" is not one of them.
    EXPECT_THROW(decodeText<std::vector<double>>(R"(["inf"])", KeyStyle::service), DecodeError);
}

TEST(SharedRecords, StylizationDisplayTitles)
{
    // The match is exact: a trailing space or a capital letter leads to the general title. After
    // "translation:" the rest is put in upper case, so "en" shows as EN, and an empty rest leaves
    // the separator at the end.
    const std::pair<const char16_t *, const char16_t *> cases[] = {
        {u"recognition:previous", u"Предыдущее распознавание"},
        {u"recognition:previous ", u"Стиль"},
        {u"mac-writing", u"Оформление и шаблоны"},
        {u"translation:en", u"Перевод · EN"},
        {u"translation:", u"Перевод · "},
        {u"raw", u"Как есть"},   {u"clean", u"Чистый текст"}, {u"formal", u"Деловой"},
        {u"emoji", u"Эмоджи"},   {u"brief", u"Коротко"},      {u"warcraft", u"Варкрафт"},
        {u"papuas", u"Папуас"},  {u"yoda", u"Йода"},          {u"custom", u"Свой промт"},
        {u"Formal", u"Стиль"},   {u"", u"Стиль"},
    };
    for (const auto &[style, title] : cases)
        EXPECT_EQ(SharedTranscriptStylization::displayTitle(QStringView(style)), QString::fromUtf16(title))
            << QString::fromUtf16(style).toStdString();
}
