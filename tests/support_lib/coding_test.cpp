/*
 * Checks text and data conversions mostly by tables: each row pairs an input with its expected
 * output, and a loop runs the row and prints the input on a mismatch. The subjects are JSON key
 * names and values, dates, UUIDs, integer conversion, UTF-16 code points, user-perceived
 * characters and SHA-256 digests. Refusals are tested as closely as successes, and their form is
 * part of the contract: some functions throw, while others return an empty optional or an invalid
 * date. Several tests run one input through two functions to show that they agree.
 */
#include "checkednumbers.h"
#include "codepoints.h"
#include "graphemes.h"
#include "identifiers.h"
#include "iso8601.h"
#include "jsoncoding.h"
#include "sha256.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

using namespace vesko;
using namespace vesko::json;

TEST(KeyStrategy, ToSnakeCaseMatchesTheServiceEncoder)
{
    // A run of capitals stays one word, but its last capital opens the next word when a lowercase
    // letter follows: XMLProperty splits into xml and property. The same rule turns IDs into i_ds,
    // which looks odd but is the expected key. Digits do not open a word, and underscores at
    // either end are kept. The escaped bytes are the UTF-8 for Ć and ć, so lowercasing has to
    // reach beyond ASCII.
    const std::pair<const char *, const char *> cases[] = {
        {"simpleOneTwo", "simple_one_two"},
        {"myURL", "my_url"},
        {"singleCharacterAtEndX", "single_character_at_end_x"},
        {"thisIsAnXMLProperty", "this_is_an_xml_property"},
        {"single", "single"},
        {"", ""},
        {"a", "a"},
        {"aA", "a_a"},
        {"version4Thing", "version4_thing"},
        {"partCAPS", "part_caps"},
        {"partCAPSLowerAGAIN", "part_caps_lower_again"},
        {"manyWordsInThisThing", "many_words_in_this_thing"},
        {"asdf\xC4\x86qer", "asdf_\xC4\x87qer"},
        {"already_snake_case", "already_snake_case"},
        {"dataPoint22", "data_point22"},
        {"dataPoint22Word", "data_point22_word"},
        {"_oneTwoThree", "_one_two_three"},
        {"oneTwoThree_", "one_two_three_"},
        {"__oneTwoThree__", "__one_two_three__"},
        {"createdAt", "created_at"},
        {"userID", "user_id"},
        {"requestIDs", "request_i_ds"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(toSnakeCase(in), out) << in;
}

TEST(KeyStrategy, FromSnakeCaseMatchesTheServiceDecoder)
{
    // A key without an inner underscore is returned as it is, so ALLCAPS stays while ALL_CAPS
    // becomes allCaps. Doubled underscores inside a key collapse, but those at the ends survive.
    // The two conversions are not exact inverses: userID becomes user_id, which comes back as
    // userId.
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"a", "a"},
        {"ALLCAPS", "ALLCAPS"},
        {"ALL_CAPS", "allCaps"},
        {"single", "single"},
        {"snake_case", "snakeCase"},
        {"one_two_three", "oneTwoThree"},
        {"one_2_three", "one2Three"},
        {"one2_three", "one2Three"},
        {"snake_Ćase", "snakeĆase"},
        {"_one_two_three", "_oneTwoThree"},
        {"__one_two_three", "__oneTwoThree"},
        {"one_two_three_", "oneTwoThree_"},
        {"_one_two_three_", "_oneTwoThree_"},
        {"_", "_"},
        {"__", "__"},
        {"a__b", "aB"},
        {"created_at", "createdAt"},
        {"user_id", "userId"},
        {"camelCase", "camelCase"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(fromSnakeCase(in), out) << in;
}

TEST(KeyStrategy, ServiceKeysMatchAfterConversionAndMapsAreLeftAlone)
{
    const Json object = parse(std::string_view(R"({"created_at": 1, "word_counts": {"en_US": 3}})"));
    // An assertion that stops the test, because the next line dereferences the pointer.
    ASSERT_NE(findServiceKey(object, "createdAt"), nullptr);
    EXPECT_EQ(*findServiceKey(object, "createdAt"), 1);
    // The map value is returned untouched: its keys are data, not field names.
    EXPECT_TRUE(findServiceKey(object, "wordCounts")->contains("en_US"));
    // The requested name is compared with the converted key, so asking for the raw spelling finds
    // nothing.
    EXPECT_EQ(findServiceKey(object, "created_at"), nullptr);
}

TEST(Decoding, RequiredAndOptionalMembers)
{
    // Holds one member for each case: an integer, an integral and a fractional double, a string, a
    // null, a boolean and an array.
    const Json doc = parse(std::string_view(R"({"n": 3, "f": 2.0, "h": 2.5, "s": "x", "z": null, "b": true, "a": [1, 2]})"));
    EXPECT_EQ(required<qint64>(doc, "n"), 3);
    EXPECT_EQ(required<int>(doc, "f"), 2) << "an integral double reads as an integer";
    EXPECT_THROW(required<int>(doc, "h"), DecodeError);
    EXPECT_THROW(required<QString>(doc, "missing"), DecodeError);
    // A null member is an error for required<> but counts as absent for optional<> below.
    EXPECT_THROW(required<QString>(doc, "z"), DecodeError);
    EXPECT_THROW(required<QString>(doc, "n"), DecodeError);
    EXPECT_THROW(required<bool>(doc, "n"), DecodeError);
    EXPECT_EQ(optional<QString>(doc, "z"), std::nullopt);
    EXPECT_EQ(optional<QString>(doc, "missing"), std::nullopt);
    EXPECT_THROW(optional<QString>(doc, "n"), DecodeError) << "a wrong type is not an absent value";
    // lenient<> is the one reader of the three that turns a wrong type into an absent value.
    EXPECT_EQ(lenient<QString>(doc, "n"), std::nullopt);
    EXPECT_EQ(required<std::vector<int>>(doc, "a"), (std::vector<int>{1, 2}));
    try {
        required<std::vector<QString>>(doc, "a");
        // FAIL() returns from the test, so a decode that wrongly succeeds cannot slip past the
        // catch.
        FAIL();
    } catch (const DecodeError &e) {
        // The path names the member and the zero-based index of the first element that failed.
        EXPECT_EQ(e.path(), "a[0]");
    }
    EXPECT_THROW(parse(std::string_view("{not json")), DecodeError);
}

TEST(Decoding, NonFiniteDoublesTravelAsText)
{
    // JSON has no literal for infinities or NaN, so these go out as strings, while a finite value
    // stays a number.
    EXPECT_EQ(serviceDouble(INFINITY), "Infinity");
    EXPECT_EQ(serviceDouble(-INFINITY), "-Infinity");
    EXPECT_EQ(serviceDouble(NAN), "NaN");
    EXPECT_EQ(serviceDouble(1.5), 1.5);
    EXPECT_TRUE(std::isinf(decodeServiceDouble("Infinity", "x")));
    // NaN is unequal to itself, so it has to be tested with isnan and not by comparison.
    EXPECT_TRUE(std::isnan(decodeServiceDouble("NaN", "x")));
    // Just the agreed spellings are read back; other common names for infinity are refused.
    EXPECT_THROW(decodeServiceDouble("inf", "x"), DecodeError);
}

TEST(Writing, OrderedSortedAndEscapedForms)
{
    // Keys are added out of alphabetical order so that insertion order and sorted order give
    // different text.
    OrderedJson doc;
    doc["z"] = 1;
    doc["a"] = "x/y";
    doc["m"] = 1.0;
    doc["d"] = 0.1;
    // A double with an integral value is written without a fraction, so 1.0 becomes 1, and 0.1
    // keeps its short form.
    EXPECT_EQ(writeJson(doc), R"({"z":1,"a":"x/y","m":1,"d":0.1})");
    EXPECT_EQ(writeJson(doc, {.sortedKeys = true}), R"({"a":"x/y","d":0.1,"m":1,"z":1})");
    EXPECT_EQ(writeJson(doc, {.sortedKeys = true, .escapeSlashes = true}), R"({"a":"x\/y","d":0.1,"m":1,"z":1})");
    // The pretty form puts a space on both sides of the colon, indents by two spaces and ends
    // without a newline.
    EXPECT_EQ(writeJson(OrderedJson{{"k", OrderedJson::array({1, 2})}}, {.pretty = true}),
              "{\n  \"k\" : [\n    1,\n    2\n  ]\n}");
    EXPECT_EQ(writeJson(Json("a\"b\n\x01")), R"("a\"b\n\u0001")");
    EXPECT_EQ(writeJson(Json("привет")), "\"привет\"");
}

TEST(Dates, ReferenceEpochRoundTrips)
{
    const QDateTime at(QDate(2001, 1, 2), QTime(0, 0, 1, 500), Qt::UTC);
    // Seconds count from the start of 2001 in UTC: one full day is 86400, plus 1.5 seconds.
    EXPECT_DOUBLE_EQ(toReferenceSeconds(at), 86401.5);
    EXPECT_EQ(fromReferenceSeconds(86401.5), at);
    // Negative values reach back before the epoch, here to the last second of 2000.
    EXPECT_EQ(fromReferenceSeconds(-1).date(), QDate(2000, 12, 31));
}

TEST(Iso8601, AcceptAndRejectTable)
{
    const QDateTime t(QDate(2026, 3, 1), QTime(8, 5, 9, 250), Qt::UTC);
    const QDateTime whole(QDate(2026, 3, 1), QTime(8, 5, 9), Qt::UTC);
    struct Case {
        const char *text;
        // An empty optional means that this parser has to refuse the text. The two parsers split
        // the valid forms between them: one insists on a fraction and the other allows none.
        std::optional<QDateTime> fractional;
        std::optional<QDateTime> plain;
    };
    // Digits after the third are cut off and not rounded, so .250999 reads as 250ms, and .25 means
    // the same 250ms. Offsets are applied: 11:05:09+03:00 is 08:05:09 UTC. An offset needs its
    // colon, and a missing zone, a bare decimal point, a day the month lacks, hour 24 or trailing
    // text is refused.
    const Case cases[] = {
        {"2026-03-01T08:05:09.250Z", t, std::nullopt},
        {"2026-03-01T08:05:09.25Z", t, std::nullopt},
        {"2026-03-01T08:05:09.250999Z", t, std::nullopt},
        {"2026-03-01T08:05:09Z", std::nullopt, whole},
        {"2026-03-01T11:05:09+03:00", std::nullopt, whole},
        {"2026-03-01T11:05:09.250+03:00", t, std::nullopt},
        {"2026-03-01T08:05:09", std::nullopt, std::nullopt},
        {"2026-03-01 08:05:09Z", std::nullopt, std::nullopt},
        {"2026-03-01T08:05:09.Z", std::nullopt, std::nullopt},
        {"2026-02-30T08:05:09Z", std::nullopt, std::nullopt},
        {"2026-03-01T24:05:09Z", std::nullopt, std::nullopt},
        {"2026-03-01T08:05:09+0300", std::nullopt, std::nullopt},
        {"2026-03-01T08:05:09Zjunk", std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf8(c.text);
        EXPECT_EQ(iso8601::parseFractional(text), c.fractional) << c.text;
        EXPECT_EQ(iso8601::parsePlain(text), c.plain) << c.text;
    }
    EXPECT_EQ(iso8601::formatFractional(t), u"2026-03-01T08:05:09.250Z");
    // The plain form drops the 250ms that t carries.
    EXPECT_EQ(iso8601::formatPlain(t), u"2026-03-01T08:05:09Z");
    // This entry point trims surrounding whitespace and takes both the plain and the fractional
    // form.
    EXPECT_EQ(ThreadSafeISO8601Formatter::date(u"  2026-03-01T08:05:09Z\n"), whole);
    EXPECT_EQ(ThreadSafeISO8601Formatter::date(u"2026-03-01T08:05:09.250Z"), t);
    EXPECT_EQ(parseServerDate(QStringLiteral(" 2026-03-01T08:05:09Z")), std::nullopt) << "server dates are not trimmed";
    EXPECT_EQ(parseServerDate(std::nullopt), std::nullopt);
}

// The forms are written by hand (the log's writer formats while the process exits); they must
// read as Qt's own format of the same instant, given in UTC, at an offset or in local time.
TEST(Iso8601, WrittenFormsMatchQtsFormatOfTheSameInstant)
{
    // The values probe padding and zone changes: 7ms needs two leading zeros and the year 999
    // needs one. 02:30 on 1 January at +03:00 falls at 23:30 on 31 December 2025 in UTC, so even
    // the year changes. The local-time row depends on the machine's zone, which is why Qt's output
    // serves as the expected text instead of a literal.
    const QDateTime cases[] = {
        QDateTime(QDate(2026, 3, 1), QTime(8, 5, 9, 250), Qt::UTC),
        QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999), Qt::UTC),
        QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 7), Qt::UTC),
        QDateTime(QDate(999, 6, 15), QTime(12, 0), Qt::UTC),
        QDateTime(QDate(2026, 1, 1), QTime(2, 30, 0, 40), Qt::OffsetFromUTC, 3 * 3600),
        QDateTime(QDate(2026, 7, 1), QTime(12, 0, 1, 500), Qt::LocalTime),
        QDateTime::fromMSecsSinceEpoch(0, Qt::UTC),
    };
    for (const QDateTime &at : cases) {
        EXPECT_EQ(iso8601::formatFractional(at), at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ")))
            << at.toString(Qt::ISODateWithMs).toStdString();
        EXPECT_EQ(iso8601::formatPlain(at), at.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ssZ")))
            << at.toString(Qt::ISODateWithMs).toStdString();
        // Parsing the written text has to return the same instant, which works because the
        // fraction carries all the milliseconds a QDateTime holds.
        EXPECT_EQ(iso8601::parseFractional(iso8601::formatFractional(at)), at.toUTC());
    }
    // An invalid date is written as an empty string by both forms.
    EXPECT_EQ(iso8601::formatFractional(QDateTime()), QString());
    EXPECT_EQ(iso8601::formatPlain(QDateTime()), QString());
}

TEST(Identifiers, NameBasedUuidVectorAndCanonicalForms)
{
    // The UUID is the first 16 bytes of the SHA-256 digest of abc with two fields overwritten: the
    // version digit turns cfea into 5fea, and the variant bits turn 4141 into 8141.
    EXPECT_EQ(lowerUuid(nameBasedUuidSha256("abc")), u"ba7816bf-8f01-5fea-8141-40de5dae2223");
    const struct {
        const char *text;
        std::optional<QString> canonical;
    } cases[] = {
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301")},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c3301", QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301")},
        {"{3f2504e0-4f89-41d3-9a0c-0305e82c3301}", std::nullopt},
        {"3f2504e04f8941d39a0c0305e82c3301", std::nullopt},
        {"../x", std::nullopt},
        {"3f2504e0-4f89-41d3-9a0c-0305e82c330/", std::nullopt},
        {"", std::nullopt},
        {"00000000-0000-0000-0000-000000000000", QStringLiteral("00000000-0000-0000-0000-000000000000")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(canonicalUuid(QString::fromUtf8(c.text)), c.canonical) << c.text;
    // Where canonicalUuid returns an empty optional, requireUuid throws.
    EXPECT_THROW(requireUuid(u"../etc"), InvalidIdentifierError);
    EXPECT_EQ(upperUuid(*parseUuid(u"3f2504e0-4f89-41d3-9a0c-0305e82c3301")), u"3F2504E0-4F89-41D3-9A0C-0305E82C3301");
}

TEST(CheckedNumbers, OutsideNumbersBecomeIntegersOnlyWhenTheyFit)
{
    using numbers::exactInteger;
    struct Case {
        const char *json;
        // The two columns differ where a number fits 64 bits but not an int, as with 2147483648,
        // one past the largest int.
        std::optional<qint64> asInt64;
        std::optional<int> asInt;
    };
    const Case cases[] = {
        {"0", 0, 0},
        {"-7", -7, -7},
        {"2.0", 2, 2},
        {"2.5", std::nullopt, std::nullopt},
        {"-0.0", 0, 0},
        {"2147483648", 2147483648LL, std::nullopt},
        {"9223372036854775807", std::numeric_limits<qint64>::max(), std::nullopt},
        {"-9223372036854775808", std::numeric_limits<qint64>::min(), std::nullopt},
        {"9223372036854775808", std::nullopt, std::nullopt},    // unsigned, one past the end
        {"18446744073709551615", std::nullopt, std::nullopt},   // the largest unsigned
        {"9.223372036854775807e18", std::nullopt, std::nullopt}, // rounds to 2^63 as a double
        {"-9.223372036854775808e18", std::numeric_limits<qint64>::min(), std::nullopt},
        {"1e300", std::nullopt, std::nullopt},
        {"-1e300", std::nullopt, std::nullopt},
        {"\"5\"", std::nullopt, std::nullopt},
        {"true", std::nullopt, std::nullopt},
        {"null", std::nullopt, std::nullopt},
        {"[1]", std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        // Parsing real JSON text, rather than building values in code, lets the parser choose
        // between signed, unsigned and floating storage, and each has its own way of not fitting.
        const Json value = parse(std::string_view(c.json));
        EXPECT_EQ(exactInteger<qint64>(value), c.asInt64) << c.json;
        EXPECT_EQ(exactInteger<int>(value), c.asInt) << c.json;
        // Wrapping the value in an object runs the same row through required<>, which has to
        // accept and refuse exactly what exactInteger does.
        const Json object{{"n", value}};
        if (c.asInt64)
            EXPECT_EQ(required<qint64>(object, "n"), *c.asInt64) << c.json;
        else
            EXPECT_THROW(required<qint64>(object, "n"), DecodeError) << c.json;
    }
    // A negative number is refused for an unsigned type instead of wrapping round to 255.
    EXPECT_EQ(exactInteger<std::uint8_t>(-1), std::nullopt);
    EXPECT_EQ(exactInteger<std::uint8_t>(255), 255);
    EXPECT_EQ(exactInteger<qint64>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
    EXPECT_EQ(exactInteger<qint64>(std::numeric_limits<double>::infinity()), std::nullopt);
    // truncatedInteger drops the fraction towards zero, so -2.9 gives -2 and not -3. It still
    // refuses what has no 64-bit value: 1e19 lies above the maximum of about 9.22e18.
    EXPECT_EQ(numbers::truncatedInteger<qint64>(-2.9), -2);
    EXPECT_EQ(numbers::truncatedInteger<qint64>(1e19), std::nullopt);
    EXPECT_EQ(numbers::truncatedInteger<qint64>(std::numeric_limits<double>::quiet_NaN()), std::nullopt);
}

TEST(CheckedNumbers, SumsOfOutsideValuesSaturate)
{
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    constexpr qint64 bottom = std::numeric_limits<qint64>::min();
    EXPECT_EQ(numbers::saturatingAdd(1'772'352'000, 3600), 1'772'355'600);
    // A sum past either end stays at that end; plain signed addition would overflow, which is
    // undefined behaviour.
    EXPECT_EQ(numbers::saturatingAdd(1'772'352'000, top), top);
    EXPECT_EQ(numbers::saturatingAdd(-5, bottom), bottom);
    // Operands of opposite sign cannot overflow, so even the two extremes add up exactly: (2^63 -
    // 1) - 2^63 = -1.
    EXPECT_EQ(numbers::saturatingAdd(top, bottom), -1);
}

TEST(Decoding, DatesNoDateCanHoldAreRefused)
{
    EXPECT_EQ(decodeReferenceSeconds(Json(0.5), "d"), QDateTime(QDate(2001, 1, 1), QTime(0, 0, 0, 500), Qt::UTC));
    // fromReferenceSeconds reports an impossible number by returning an invalid date, while
    // decodeReferenceSeconds throws for the same value.
    EXPECT_FALSE(fromReferenceSeconds(std::numeric_limits<double>::quiet_NaN()).isValid());
    EXPECT_FALSE(fromReferenceSeconds(1e300).isValid());
    EXPECT_THROW(decodeReferenceSeconds(Json(1e300), "d"), DecodeError);
    EXPECT_THROW(decodeReferenceSeconds(Json(-1e300), "d"), DecodeError);
    EXPECT_THROW(decodeReferenceSeconds(Json("soon"), "d"), DecodeError);
}

TEST(Decoding, NestingDeeperThanTheLimitIsRefusedBeforeParsing)
{
    // Builds depth opening characters followed by as many closing ones, so the text is well formed
    // and depth is the sole reason to refuse it.
    auto nested = [](int depth, char open, char close) { return std::string(depth, open) + std::string(depth, close); };
    // The limit itself is allowed; one level more is refused.
    EXPECT_NO_THROW(parse(nested(maxDepth, '[', ']')));
    EXPECT_THROW(parse(nested(maxDepth + 1, '[', ']')), DecodeError);
    EXPECT_THROW(parse(std::string(100000, '[')), DecodeError) << "unclosed, and far too deep";
    // tryParse keeps the same limit but returns an empty optional instead of throwing.
    EXPECT_FALSE(tryParse(nested(maxDepth + 1, '[', ']')).has_value());
    EXPECT_TRUE(tryParse(nested(maxDepth, '[', ']')).has_value());
    // Brackets inside strings, escaped quotes included, are text, not nesting.
    const std::string quoted = "[\"" + std::string(500, '[') + "\\\"" + std::string(500, '{') + "\"]";
    // The escaped quote sits between the two runs of brackets. A depth scan that took it for the
    // end of the string would count the 500 braces after it as nesting.
    EXPECT_NO_THROW(parse(quoted));
    std::string objects;
    // The loop runs maxDepth + 1 times, and as many braces are appended after it, so these objects
    // are balanced and one level too deep.
    for (int i = 0; i <= maxDepth; ++i)
        objects += "{\"a\":";
    objects += "1" + std::string(maxDepth + 1, '}');
    EXPECT_THROW(parse(objects), DecodeError);
    try {
        // The text breaks just after a complete string value, so a parser message that repeated
        // the input around the error would expose that value.
        parse(std::string_view("{\"token\": \"secret-value\" oops}"));
        FAIL();
    } catch (const DecodeError &e) {
        EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "the message quotes the input: " << e.what();
    }
}

// Every reader of code points in UTF-16 text (the dictionary rule graph, word counts, search
// folding, the dictated-join rules) decodes with this one function.
TEST(CodePoints, APairIsOneCodePointAndALoneSurrogateItself)
{
    struct Case {
        const char *name;
        std::u16string text;
        // An unpaired surrogate is returned as its own value with width 1, so a reader moves on
        // and loses nothing.
        std::vector<std::pair<char32_t, qsizetype>> read; // code point, width
    };
    const Case cases[] = {
        {"empty", u"", {}},
        {"Cyrillic", u"жи", {{U'ж', 1}, {U'и', 1}}},
        {"a pair", u"a👍b", {{U'a', 1}, {U'👍', 2}, {U'b', 1}}},
        {"a lone high surrogate at the end", u"a\xD83D", {{U'a', 1}, {0xD83D, 1}}},
        {"a lone high surrogate before a letter", u"\xD83Dx", {{0xD83D, 1}, {U'x', 1}}},
        {"a lone low surrogate", u"\xDC4Dx", {{0xDC4D, 1}, {U'x', 1}}},
        {"low before high is no pair", u"\xDC4D\xD83D", {{0xDC4D, 1}, {0xD83D, 1}}},
        {"two high surrogates, then their low", u"\xD83D\xD83D\xDC4D", {{0xD83D, 1}, {U'👍', 2}}},
    };
    for (const auto &c : cases) {
        // The conversion copies code units without checking them, so the lone surrogates reach
        // codePointAt intact.
        const QString text = QString::fromStdU16String(c.text);
        std::vector<std::pair<char32_t, qsizetype>> read;
        // The call stores the width, and the loop steps by it: for a👍b the index goes 0, 1, 3.
        // emplace_back receives width by reference and reads it after codePointAt has returned, so
        // the order in which the arguments are evaluated does not matter.
        for (qsizetype i = 0, width = 1; i < text.size(); i += width)
            read.emplace_back(codePointAt(text, i, &width), width);
        EXPECT_EQ(read, c.read) << c.name;
    }
}

TEST(Graphemes, CountCutAndBoundariesFollowUserPerceivedCharacters)
{
    struct Case {
        const char16_t *text;
        qsizetype count;
        const char16_t *firstTwo;
        const char16_t *lastTwo;
    };
    // Characters and UTF-16 units differ widely here: the row with the skin tone has 7 units but 3
    // characters, and the joined family alone takes 8 units for one. A cut made by units would
    // split them.
    const Case cases[] = {
        {u"", 0, u"", u""},
        {u"абв", 3, u"аб", u"бв"},
        {u"е\u0308жик", 4, u"е\u0308ж", u"ик"},            // combining diaeresis
        {u"a\r\nb", 3, u"a\r\n", u"\r\nb"},              // CR LF is one character
        {u"👍🏽!👍", 3, u"👍🏽!", u"!👍"},                   // skin tone modifier, surrogates
        {u"🇷🇺🇫🇷", 2, u"🇷🇺🇫🇷", u"🇷🇺🇫🇷"},                  // two flags
        {u"x👨\u200d👩\u200d👧y", 3, u"x👨\u200d👩\u200d👧", u"👨\u200d👩\u200d👧y"}, // joined family
    };
    for (const auto &c : cases) {
        const QString text = QString::fromUtf16(c.text);
        EXPECT_EQ(graphemeCount(text), c.count) << text.toStdString();
        // graphemeEnds gives one entry per character, so its size has to agree with the count.
        EXPECT_EQ(qsizetype(graphemeEnds(text).size()), c.count) << text.toStdString();
        EXPECT_EQ(graphemePrefix(text, 2).toString(), QString::fromUtf16(c.firstTwo)) << text.toStdString();
        EXPECT_EQ(graphemeSuffix(text, 2).toString(), QString::fromUtf16(c.lastTwo)) << text.toStdString();
        EXPECT_TRUE(graphemePrefix(text, 0).isEmpty());
        // Asking for more characters than the text has returns the whole text, and asking for none
        // returns nothing.
        EXPECT_EQ(graphemePrefix(text, 100).toString(), text);
    }
    const QString marked = QString::fromUtf16(u"е\u0308ж");
    EXPECT_TRUE(isGraphemeBoundary(marked, 0));
    EXPECT_FALSE(isGraphemeBoundary(marked, 1)); // between the letter and its mark
    EXPECT_TRUE(isGraphemeBoundary(marked, 2));
    // The text is 3 units long, so both its start and its end are boundaries. Positions outside
    // it, 4 and -1, answer false.
    EXPECT_TRUE(isGraphemeBoundary(marked, 3));
    EXPECT_FALSE(isGraphemeBoundary(marked, 4));
    EXPECT_FALSE(isGraphemeBoundary(marked, -1));
    EXPECT_FALSE(isGraphemeBoundary(QString::fromUtf16(u"👍"), 1)); // inside a surrogate pair
}

TEST(Sha256, KnownDigestsOfBytesAndFiles)
{
    // The last input is 56 bytes long. With the padding byte and the 8-byte length it no longer
    // fits one 64-byte block, so a second block is hashed.
    const std::pair<QByteArray, const char *> cases[] = {
        {QByteArray(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {QByteArray("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {QByteArray("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    };
    QTemporaryDir dir;
    for (const auto &[bytes, hex] : cases) {
        EXPECT_EQ(sha256Hex(bytes), QLatin1String(hex));
        EXPECT_EQ(sha256(bytes).toHex(), QByteArray(hex));
        QFile file(dir.filePath(QStringLiteral("f")));
        // The loop reuses one file name, and Truncate clears the bytes of the previous round.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        // Closing flushes the buffered bytes, so the digest below is taken from the complete file.
        file.close();
        EXPECT_EQ(sha256OfFile(file.fileName()), QLatin1String(hex));
    }
    DigestFailure failure = DigestFailure::none;
    EXPECT_FALSE(sha256OfFile(dir.filePath(QStringLiteral("missing")), {}, &failure));
    EXPECT_EQ(failure, DigestFailure::unreadable);
    CancellationSource cancel;
    cancel.cancel();
    // The file f still exists from the last round of the loop, so the refusal has to come from the
    // token, which was cancelled before the call. The reported reason keeps this apart from an
    // unreadable file.
    EXPECT_FALSE(sha256OfFile(dir.filePath(QStringLiteral("f")), cancel.token(), &failure));
    EXPECT_EQ(failure, DigestFailure::cancelled);
}
