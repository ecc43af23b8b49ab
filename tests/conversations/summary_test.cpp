// Summaries, questions and the directory: older forms, line identifiers, line edits, texts.
#include "conversationcoding.h"
#include "conversationdirectory.h"
#include "conversationsummary.h"

#include <gtest/gtest.h>

using namespace vesko;
using json::Json;
using Place = ConversationSummary::LinePlace;
using Edit = ConversationSummary::LineEdit;

namespace {

// Line identifiers are filled in while decoding, so tests that start here don't call
// normalizeLineIDs themselves. A value of the wrong shape in a strict field surfaces as
// json::DecodeError.
ConversationSummary decode(const char *text) { return conversationcoding::decodeSummary(Json::parse(text)); }

// Builds a summary that has only next steps, for the tests that work on items and done.
ConversationSummary withItems(QStringList items)
{
    ConversationSummary s;
    s.items = std::move(items);
    // Assigning items directly leaves itemIDs empty. Callers index itemIDs right away and pass the
    // results to toggleDone, so the identifiers have to exist before the summary is returned.
    s.normalizeLineIDs();
    return s;
}

} // namespace

TEST(Summary, OlderFormsBecomeOneSectionAndAreWrittenBackAsSections)
{
    // The whole text becomes the single point of one section under a fixed title. It does not go
    // to the overview, which stays empty.
    const ConversationSummary fromText = decode(R"({"text":"Обсудили сроки"})");
    ASSERT_EQ(fromText.sections.size(), 1);
    EXPECT_EQ(fromText.sections[0].title, QStringLiteral("О чём говорили"));
    EXPECT_EQ(fromText.sections[0].points, QStringList{QStringLiteral("Обсудили сроки")});
    EXPECT_EQ(fromText.sections[0].pointIDs.size(), 1);
    EXPECT_TRUE(fromText.overview.isEmpty());
    EXPECT_TRUE(fromText.decisions.isEmpty() && fromText.items.isEmpty());
    // The conversion goes one way: encoding writes sections, so a summary read from an older form
    // loses its text key when it is written again.
    const Json written = conversationcoding::encode(fromText);
    EXPECT_TRUE(written.contains("sections"));
    EXPECT_FALSE(written.contains("text"));
    EXPECT_FALSE(written.contains("points"));
    // Empty text still counts as text and gives one section holding one empty point, whereas an
    // empty points list gives no section at all.
    EXPECT_EQ(decode(R"({"text":""})").sections[0].points, QStringList{QString()});

    struct Case {
        const char *json;
        qsizetype sections;
    };
    // The forms are tried in the order sections, points, text, and the first one present wins even
    // when it is empty. So an empty sections list hides points, null counts as absent and lets
    // text through, and points beside text still make one section, not two.
    const Case cases[] = {
        {R"({"points":[]})", 0},
        {R"({"sections":[],"points":["a"]})", 0},
        {R"({"points":["a","b"],"text":"c"})", 1},
        {R"({"sections":null,"text":"c"})", 1},
        {R"({})", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(decode(c.json).sections.size(), c.sections) << c.json;
}

TEST(Summary, LenientListsKeepTheGoodElementsAndStrictOnesFail)
{
    // Every lenient field here has a flaw. In done the string is dropped while 0 and 2 stay; the
    // first highlight lacks turn and speaker; the first mention lacks why, while an empty why
    // counts as present.
    const ConversationSummary s = decode(R"({"done":[0,"x",2],"highlights":[{"text":"a","start":1},{"text":"b","turn":2,"start":3,"speaker":1}],
        "mentioned":[{"label":"L","name":"N"},{"label":"L","name":"N","why":""}],"liked":"yes","voices":{"Говорящий 1":1,"Говорящий 2":"x"}})");
    EXPECT_EQ(s.done, (QList<int>{0, 2}));
    ASSERT_EQ(s.highlights.size(), 1);
    // Speaker 1 shows that the survivor is the second highlight, the complete one.
    EXPECT_EQ(s.highlights[0].speaker, 1);
    EXPECT_EQ(s.mentioned.size(), 1);
    EXPECT_FALSE(s.liked.has_value());
    EXPECT_TRUE(s.voices.empty()) << "one bad value makes the whole lenient map absent";
    // Sections, points, text, decisions and items throw on a wrong type instead of dropping the
    // bad part. So do a section without points and a top level that is not an object.
    for (const char *bad : {R"({"sections":5})", R"({"sections":[{"title":"t"}]})", R"({"points":"a"})", R"({"text":3})",
                            R"({"decisions":"a"})", R"({"items":[1]})", R"([])"})
        EXPECT_THROW(decode(bad), json::DecodeError) << bad;
}

TEST(Summary, LineIdentifiersAreStableUniqueAndRegeneratedWhole)
{
    ConversationSummary s;
    s.decisions = {QStringLiteral("abc")};
    s.normalizeLineIDs();
    // The literal pins how an identifier is derived. It is computed, not drawn at random, so the
    // same line gets the same identifier on every run, and a change to the derivation shows up
    // here.
    EXPECT_EQ(s.decisionIDs, QStringList{QStringLiteral("suw9ta255jlwv")});

    // The same text at the same position of two sections, and twice in one list.
    ConversationSummary two;
    // The empty third member is pointIDs, so normalizeLineIDs has to generate them all.
    two.sections = {{QStringLiteral("A"), {QStringLiteral("x")}, {}}, {QStringLiteral("B"), {QStringLiteral("x")}, {}}};
    two.items = {QStringLiteral("y"), QStringLiteral("y")};
    two.normalizeLineIDs();
    const QStringList all = two.allLineIDs();
    // A set drops duplicates, so equal sizes mean that no identifier repeats across sections and
    // items. The text alone cannot be the source, since x and y each occur twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());

    // Valid lists read from a file survive; one identifier too few regenerates the list.
    const ConversationSummary kept = decode(R"({"decisions":["a","b"],"decisionIDs":["k1","k2"],"items":["c"],"itemIDs":[]})");
    EXPECT_EQ(kept.decisionIDs, (QStringList{QStringLiteral("k1"), QStringLiteral("k2")}));
    EXPECT_EQ(kept.itemIDs.size(), 1);
    const ConversationSummary shortList = decode(R"({"decisions":["a","b"],"decisionIDs":["k1"]})");
    // k1 could still have served the first decision, but a list whose length differs from its
    // lines is not patched up.
    EXPECT_NE(shortList.decisionIDs.front(), QStringLiteral("k1"));
    EXPECT_EQ(shortList.decisionIDs.size(), 2);

    // A decision identifier already used by a section point: the decisions are regenerated.
    const ConversationSummary clash = decode(
        R"({"sections":[{"title":"t","points":["p"],"pointIDs":["shared"]}],"decisions":["d","e"],"decisionIDs":["shared","other"]})");
    // The section point keeps the contested identifier and the decisions give way. Even "other"
    // goes, though nothing else uses it, because the list is replaced as one.
    EXPECT_EQ(clash.sections[0].pointIDs, QStringList{QStringLiteral("shared")});
    EXPECT_FALSE(clash.decisionIDs.contains(QStringLiteral("shared")));
    EXPECT_FALSE(clash.decisionIDs.contains(QStringLiteral("other")));

    // Empty identifier lists are not written; after normalisation they are empty only without lines.
    EXPECT_FALSE(conversationcoding::encode(ConversationSummary{}).contains("decisionIDs"));
    EXPECT_TRUE(conversationcoding::encode(kept).contains("itemIDs"));
}

// editLine takes an optional identifier, a place, the text the caller believes is there and the
// new text; nullopt as the new text deletes the line. The result gives the outcome and, for an
// edit, where the line was found.
TEST(Summary, EditLineFindsOneLineByIdentifierOrText)
{
    ConversationSummary s;
    s.sections = {{QStringLiteral("A"), {QStringLiteral("общий"), QStringLiteral("один")}, {}},
                  {QStringLiteral("B"), {QStringLiteral("общий")}, {}}};
    s.normalizeLineIDs();
    const QString secondID = s.sections[1].pointIDs[0];

    // With no identifier and a place that does not exist, the text is all that is left to search
    // by. It matches in sections 0 and 1, so the call declines instead of picking one.
    EXPECT_EQ(s.editLine(std::nullopt, Place::section(7), QStringLiteral("общий"), QStringLiteral("новый")).kind, Edit::Kind::notFound)
        << "two sections hold the text";
    // The identifier outranks the place: the caller says decisions, yet the line is found in
    // section 1 at index 0, and the result reports that real position.
    const Edit byID = s.editLine(secondID, Place::decisions(), QStringLiteral("общий"), QStringLiteral("новый"));
    EXPECT_EQ(byID, (Edit{Edit::Kind::edited, Place::section(1), 0}));
    EXPECT_EQ(s.sections[1].points[0], QStringLiteral("новый"));
    EXPECT_EQ(s.sections[1].pointIDs[0], secondID) << "the identifier follows its line";
    // A matching identifier is not enough. The line now reads "новый", so a caller still holding
    // another text cannot delete it.
    EXPECT_EQ(s.editLine(secondID, Place::items(), QStringLiteral("старый"), std::nullopt).kind, Edit::Kind::notFound)
        << "stale text";
    EXPECT_EQ(s.editLine(std::nullopt, Place::section(0), QStringLiteral("один"), QStringLiteral("один")).kind, Edit::Kind::unchanged);

    // Deleting the last point of a section removes the section.
    EXPECT_EQ(s.editLine(secondID, Place::section(0), QStringLiteral("новый"), std::nullopt).kind, Edit::Kind::edited);
    EXPECT_EQ(s.sections.size(), 1);
}

TEST(Summary, DeletingANextStepRewritesDone)
{
    ConversationSummary s = withItems({QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4")});
    // done holds indexes into items, in no particular order. Deleting index 2 must drop the 2 and
    // lower the indexes above it, so {4, 2, 0} becomes {3, 0}. Left alone, 4 would point past the
    // end of the four remaining items.
    s.done = {4, 2, 0};
    const QString removed = s.itemIDs[2];
    EXPECT_EQ(s.editLine(std::nullopt, Place::items(), QStringLiteral("2"), std::nullopt).kind, Edit::Kind::edited);
    EXPECT_EQ(s.done, (QList<int>{3, 0}));
    EXPECT_FALSE(s.itemIDs.contains(removed));
    EXPECT_EQ(s.itemIDs.size(), 4);
}

TEST(Summary, ToggleDoneAppendsAndRemovesEveryOccurrence)
{
    ConversationSummary s = withItems({QStringLiteral("a"), QStringLiteral("b")});
    const QString a = s.itemIDs[0];
    const QString b = s.itemIDs[1];
    // toggleDone turns the identifier into an index into items, then appends that index to done or
    // removes it. Here b is index 1.
    EXPECT_TRUE(s.toggleDone(b));
    EXPECT_EQ(s.done, QList<int>{1});
    EXPECT_TRUE(s.toggleDone(a));
    EXPECT_EQ(s.done, (QList<int>{1, 0}));
    // With a duplicate in the list, one toggle has to clear both zeros, or the step would still
    // count as done.
    s.done = {0, 1, 0};
    EXPECT_TRUE(s.toggleDone(a));
    EXPECT_EQ(s.done, QList<int>{1});
    EXPECT_TRUE(s.toggleDone(a));
    EXPECT_EQ(s.done, (QList<int>{1, 0})) << "the order of done can change";
    EXPECT_FALSE(s.toggleDone(QStringLiteral("nobody")));
}

TEST(Summary, PlainTextReadingTimeAndEquality)
{
    ConversationSummary s;
    s.decisions = {QStringLiteral("Запускаем")};
    EXPECT_EQ(s.plainText(), QStringLiteral("Принятые решения\n\u2022 Запускаем"));
    EXPECT_EQ(s.readingMinutes(), 1);
    EXPECT_EQ(ConversationSummary{}.plainText(), QString());
    EXPECT_EQ(ConversationSummary{}.readingMinutes(), 1);

    ConversationSummary full;
    full.overview = QStringLiteral("Обзор");
    // The second section has a title but no points, so the expected text leaves its title out as
    // well.
    full.sections = {{QStringLiteral("Тема"), {QStringLiteral("п1")}, {}}, {QStringLiteral("Пусто"), {}, {}}};
    full.items = {QStringLiteral("шаг")};
    EXPECT_EQ(full.plainText(), QStringLiteral("Обзор\n\nТема\n\u2022 п1\n\nСледующие шаги\n\u2022 шаг"));

    ConversationSummary words;
    // 180 words fill one minute exactly and the 181st starts a second, as part minutes round up.
    // The extra word follows a newline, so the count must split on line breaks too; otherwise it
    // would stay at 180.
    words.overview = QStringList(180, QStringLiteral("слово")).join(QLatin1Char(' '));
    EXPECT_EQ(words.readingMinutes(), 1);
    words.overview += QStringLiteral("\nещё");
    EXPECT_EQ(words.readingMinutes(), 2);

    ConversationSummary a = withItems({QStringLiteral("x")});
    ConversationSummary b = a;
    // From here a and b have the same text but differ in itemIDs and pointIDs.
    b.itemIDs = {QStringLiteral("other")};
    b.sections = {{QStringLiteral("t"), {QStringLiteral("p")}, {QStringLiteral("id1")}}};
    a.sections = {{QStringLiteral("t"), {QStringLiteral("p")}, {QStringLiteral("id2")}}};
    EXPECT_EQ(a, b) << "identifiers take no part";
}

TEST(Questions, FoundIsLenientAndAMissingIdIsFreshEachTime)
{
    struct Case {
        const char *json;
        ConversationQuestion::Found found;
    };
    const Case cases[] = {
        {R"({"question":"q","answer":"a","found":"maybe"})", ConversationQuestion::Found::partly},
        {R"({"question":"q","answer":"a"})", ConversationQuestion::Found::partly},
        {R"({"question":"q","answer":"a","found":"no"})", ConversationQuestion::Found::no},
    };
    for (const Case &c : cases)
        EXPECT_EQ(conversationcoding::decodeQuestion(Json::parse(c.json)).found, c.found) << c.json;
    // With no id in the input each decode draws a new one, so a question keeps a lasting id only
    // once it has been encoded with it.
    const Json noID = Json::parse(R"({"question":"q","answer":"a","moments":[1,"x",2]})");
    const ConversationQuestion first = conversationcoding::decodeQuestion(noID);
    EXPECT_NE(first.id, conversationcoding::decodeQuestion(noID).id);
    EXPECT_EQ(first.moments, (QList<double>{1, 2}));
    const Json written = conversationcoding::encode(first);
    EXPECT_EQ(QString::fromStdString(written["id"].get<std::string>()), first.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_FALSE(written.contains("outdated"));
    // A missing answer throws, unlike found and id, which have fallbacks.
    EXPECT_THROW(conversationcoding::decodeQuestion(Json::parse(R"({"question":"q"})")), json::DecodeError);
}

TEST(Directory, CodingIsStrictAndOptionalsAreLeftOut)
{
    using conversationcoding::decodeDirectory;
    EXPECT_EQ(decodeDirectory(Json::object()), ConversationDirectory{});
    EXPECT_EQ(decodeDirectory(Json::parse(R"({"people":null,"folders":null,"removed":null})")), ConversationDirectory{});
    // The three containers are written even when empty, unlike the optional fields of a person.
    EXPECT_EQ(conversationcoding::encode(ConversationDirectory{}), Json::parse(R"({"people":[],"folders":[],"removed":{}})"));
    // Unlike the lenient lists of a summary, a bad person is not skipped: the good entry before it
    // is given up too.
    EXPECT_THROW(decodeDirectory(Json::parse(R"({"people":[{"id":"a","name":"A","isMe":false},{"id":"b","name":"B"}]})")),
                 json::DecodeError)
        << "one person without isMe makes the directory unreadable";
    EXPECT_THROW(decodeDirectory(Json::parse(R"({"folders":[{"id":"f","name":"F","color":"red"}]})")), json::DecodeError);
    // A null contactID reads as absent, so encoding omits it, and the round trip must still
    // compare equal.
    const ConversationDirectory d = decodeDirectory(Json::parse(
        R"({"people":[{"id":"a","name":"A","isMe":true,"contactID":null}],"folders":[{"id":"f","name":"F","color":3}],"removed":{"z":700000000}})"));
    const Json back = conversationcoding::encode(d);
    EXPECT_FALSE(back["people"][0].contains("updated"));
    EXPECT_FALSE(back["people"][0].contains("contactID"));
    EXPECT_EQ(decodeDirectory(back), d);
}

TEST(Directory, LookupsTakeTheFirstExactMatch)
{
    ConversationDirectory d;
    // Two people are flagged as me; mePerson settles it by list order.
    d.people = {{QStringLiteral("a"), QStringLiteral("Я"), true, {}, {}}, {QStringLiteral("b"), QStringLiteral("Тоже я"), true, {}, {}}};
    d.folders = {{QStringLiteral("f"), QStringLiteral("Работа"), {}, {}, {}, {}}};
    EXPECT_EQ(d.mePerson()->id, QStringLiteral("a"));
    // Identifiers are compared with case, so "A" does not find "a". A folder lookup also accepts
    // nullopt and finds nothing.
    EXPECT_FALSE(d.person(QStringLiteral("A")).has_value());
    EXPECT_FALSE(d.folder(QStringLiteral("F")).has_value());
    EXPECT_FALSE(d.folder(std::nullopt).has_value());
    EXPECT_EQ(d.folder(QStringLiteral("f"))->name, QStringLiteral("Работа"));
    ConversationDirectory reordered = d;
    std::swap(reordered.people[0], reordered.people[1]);
    EXPECT_NE(reordered, d);
    ConversationPerson updated = d.people[0];
    // The time stamp takes part in both equality and the hash.
    updated.updated = QDateTime::currentDateTimeUtc();
    EXPECT_NE(updated, d.people[0]);
    EXPECT_NE(qHash(updated), qHash(d.people[0]));
}
