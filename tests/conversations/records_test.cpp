// The record and its file: lenient reading, normalised turns, exact writing, round trips.
#include "conversationcoding.h"
#include "conversationrecord.h"

#include <support/identifiers.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vesko;
using json::Json;

namespace {

// Smallest record the tests build on. It has no state, duration, revision or updatedAt, so a test
// of a default can decode it unchanged. The created value is a plain number with a fraction, not
// date text.
Json minimalRecord()
{
    return Json::parse(R"({"id":"9F1C2D3E-0000-4000-8000-000000000001","ownerID":"0b8e3f0a-1111-4222-8333-444455556666",
        "title":"Созвон","created":700000000.5,"words":[],"voices":[],"turns":[],"speakerOrder":[],"speakerNames":{}})");
}

ConversationRecord decode(const Json &j) { return conversationcoding::decodeRecord(j); }

// Takes the document by value, so the caller's base stays as it was and one base can serve a whole
// table of cases. An existing key is overwritten and a new one added. Passing nullptr stores an
// explicit JSON null, which is a different input from a missing key.
Json with(Json j, const char *key, Json value)
{
    j[key] = std::move(value);
    return j;
}

// The turn ends one second after it starts. Without a uid the key is left out altogether, while an
// empty string is written as "", so both forms of a missing uid can be tested.
Json turnJson(double start, std::optional<std::string> uid = std::nullopt, int id = 0)
{
    Json t = {{"id", id}, {"start", start}, {"end", start + 1}, {"speakers", Json::array({0})}, {"text", "да"}, {"wordCount", 1}};
    if (uid)
        t["uid"] = *uid;
    return t;
}

// Sets values that differ from what the reader falls back to, so a member lost on the way through
// the file shows up as a difference instead of passing as a default. A member added to the record
// should get such a value here too.
ConversationRecord fullRecord()
{
    ConversationRecord r(QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666"), QStringLiteral("Планёрка"),
                         QDateTime(QDate(2026, 3, 2), QTime(9, 30, 15, 250), Qt::UTC));
    r.duration = 61.5;
    r.state = ConversationRecord::State::ready;
    r.words = {{QStringLiteral("Привет"), 0.25, 0.75}, {QStringLiteral("всем"), 0.8, 1.1}};
    r.voices = {{0, 1.2, 0}, {1.3, 4, 1}};
    // The first turn brings its own uid and the second has none, so the normalising at the end of
    // this function has one to keep and one to make.
    r.turns = {{0, 0.25, 1.1, {0}, QStringLiteral("Привет всем"), 2, QStringLiteral("t7")},
               {1, 1.3, 4, {0, 1}, QStringLiteral("Да"), 1, std::nullopt}};
    r.speakerOrder = {1, 0};
    // The negative key checks that speaker numbers below zero survive as JSON object keys, which
    // are text.
    r.speakerNames = {{0, QStringLiteral("Анна")}, {-3, QStringLiteral("Прочие")}};
    r.message = QStringLiteral("готово");
    r.revision = 7;
    r.speakerPeople = {{0, QStringLiteral("p-1")}};
    r.folderID = QStringLiteral("f-1");
    r.speakerHint = 2;
    r.corrected = true;
    r.marks = {1.5, 3};
    r.voicePrints = {{0, {0.1f, -0.25f, 1e-7f}}};
    ConversationSummary s;
    s.title = QStringLiteral("Итоги");
    s.voices = {{QStringLiteral("Говорящий 1"), 0}};
    s.overview = QStringLiteral("Обсудили план");
    s.sections = {{QStringLiteral("План"), {QStringLiteral("первое"), QStringLiteral("второе")}, {}}};
    s.decisions = {QStringLiteral("делаем")};
    s.items = {QStringLiteral("Я — пишу"), QStringLiteral("Анна — читает")};
    s.done = {1};
    s.created = QDateTime(QDate(2026, 3, 2), QTime(10, 0), Qt::UTC);
    s.mentioned = {{QStringLiteral("Говорящий 1"), QStringLiteral("Анна"), QStringLiteral("представилась")}};
    s.liked = false;
    s.feedbackReason = QStringLiteral("missing");
    s.highlights = {{QStringLiteral("да"), 1, 1.3, 1}, {QStringLiteral("нет"), 0, 0, std::nullopt}};
    // Has to run before the copy into r.summary on the next line: a later change to s would not
    // reach the record, and the line IDs are compared after the round trip.
    s.normalizeLineIDs();
    r.summary = s;
    r.titled = true;
    ConversationQuestion q;
    q.question = QStringLiteral("Кто пишет?");
    q.answer = QStringLiteral("Анна");
    q.found = ConversationQuestion::Found::yes;
    q.moments = {1.3};
    q.created = QDateTime(QDate(2026, 3, 2), QTime(11, 0), Qt::UTC);
    q.outdated = true;
    r.questions = {q};
    r.callTitles = {QStringLiteral("a"), QStringLiteral("b")};
    r.callTexts = {QStringLiteral("c")};
    r.summaryOutdated = true;
    r.source = ConversationSource{QStringLiteral("Телемост"), std::nullopt, QStringLiteral("telemost.yandex.ru")};
    r.device = QStringLiteral("macos_app");
    r.liveNames = true;
    r.deviceOnly = true;
    // Kept apart from created because the reader takes created when updatedAt is missing. With
    // equal times a lost updatedAt would go unnoticed.
    r.updatedAt = r.created.addSecs(60);
    r.archivedAt = r.created.addDays(1);
    // Decoding normalises turns as well, so the expected record must already be in that form. The
    // second turn starts at 1.3 s, which is 1300 ms or 104 in base 36, and gets the uid t104. Left
    // without one here, it would differ from its decoded copy.
    r.turns = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(r.turns));
    return r;
}

// Checks several members one by one in addition to contentEquals, so that their equality does not
// hang on what that method chooses to compare. The ASSERT macros need a void function and leave
// only this helper: the calling test carries on after such a failure.
void expectAllFieldsEqual(const ConversationRecord &a, const ConversationRecord &b)
{
    EXPECT_TRUE(a.contentEquals(b));
    EXPECT_EQ(a.ownerID, b.ownerID);
    EXPECT_EQ(a.revision, b.revision);
    EXPECT_EQ(a.voicePrints, b.voicePrints);
    EXPECT_EQ(a.callTexts, b.callTexts);
    EXPECT_EQ(a.updatedAt, b.updatedAt);
    // Must stop here on a mismatch, since the loop below indexes both lists by the length of the
    // first.
    ASSERT_EQ(a.turns.size(), b.turns.size());
    for (qsizetype i = 0; i < a.turns.size(); ++i)
        EXPECT_EQ(a.turns[i].uid, b.turns[i].uid);
    // Stops when just one side has a summary. After it, testing a.summary is enough to dereference
    // both.
    ASSERT_EQ(a.summary.has_value(), b.summary.has_value());
    if (a.summary) {
        EXPECT_EQ(a.summary->allLineIDs(), b.summary->allLineIDs());
    }
}

} // namespace

// Fixes which members may be missing from a file. An unset optional leaves its key out, while an
// empty list, a false flag or a zero is still written with its key.
TEST(RecordFile, ANewRecordIsWrittenWithEveryAlwaysWrittenKeyAndNoOptionals)
{
    const ConversationRecord r(QStringLiteral("owner"), QStringLiteral("Новая"));
    EXPECT_EQ(r.state, ConversationRecord::State::recording);
    // Holds only if the constructor uses one moment for both members. Two separate readings of the
    // clock could differ by a millisecond.
    EXPECT_EQ(r.created, r.updatedAt);
    EXPECT_TRUE(parseUuid(r.id).has_value());
    EXPECT_EQ(r.id, r.id.toUpper()) << "new records get the canonical upper-case text";
    const Json j = conversationcoding::encode(r);
    for (const char *absent : {"message", "folderID", "speakerHint", "summary", "source", "device", "archivedAt"})
        EXPECT_FALSE(j.contains(absent)) << absent;
    for (const char *present : {"id", "ownerID", "title", "created", "duration", "state", "words", "voices", "turns",
                                "speakerOrder", "speakerNames", "revision", "speakerPeople", "corrected", "marks",
                                "voicePrints", "titled", "questions", "callTitles", "callTexts", "summaryOutdated",
                                "liveNames", "deviceOnly", "updatedAt"})
        EXPECT_TRUE(j.contains(present)) << present;
    EXPECT_EQ(j["marks"], Json::array());
    EXPECT_EQ(j["corrected"], false);
    EXPECT_EQ(j["state"], "recording");
    const QByteArray bytes = conversationcoding::fileBytes(j);
    EXPECT_FALSE(bytes.contains('\n')) << "compact, no trailing newline";
    // Searches the whole text, so it also catches a null deep inside a nested object. It works
    // because neither the owner nor the title given above contains that word.
    EXPECT_FALSE(bytes.contains("null"));
}

TEST(RecordFile, EncodingAndDecodingGivesBackEveryField)
{
    const ConversationRecord r = fullRecord();
    // Goes through the bytes rather than handing the encoded document straight to the decoder, so
    // number formatting and string escaping are part of the round trip.
    const QByteArray bytes = conversationcoding::fileBytes(conversationcoding::encode(r));
    const ConversationRecord back = decode(conversationcoding::parseFile(bytes));
    expectAllFieldsEqual(r, back);
    EXPECT_EQ(back.speakerNames.at(-3), QStringLiteral("Прочие"));
    EXPECT_EQ(back.voicePrints.at(0), (QList<float>{0.1f, -0.25f, 1e-7f}));
    // A float widened to double before printing would come out as 0.10000000149011612, which
    // matches neither pattern. Both patterns are allowed because the test does not settle whether
    // the numbers are written as text or as bare numbers.
    EXPECT_TRUE(bytes.contains("\"0.1\"") || bytes.contains("[0.1,")) << "floats keep their short form";
    // A second pass writes the same bytes: reading normalises nothing further.
    EXPECT_EQ(conversationcoding::fileBytes(conversationcoding::encode(back)), bytes);
}

// JSON has no spelling for NaN or infinity, so the writer must throw instead of storing a value
// that could not be read back as the same number. The cases reach into plain members, lists, the
// voice print map and the nested summary.
TEST(RecordFile, NonFiniteNumbersAreRefusedWhenWriting)
{
    struct Case {
        const char *what;
        std::function<void(ConversationRecord &)> spoil;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"duration", [nan](ConversationRecord &r) { r.duration = nan; }},
        {"word time", [](ConversationRecord &r) { r.words[0].end = std::numeric_limits<double>::infinity(); }},
        {"mark", [nan](ConversationRecord &r) { r.marks.append(nan); }},
        {"voice print", [](ConversationRecord &r) { r.voicePrints[1] = {std::numeric_limits<float>::infinity()}; }},
        {"highlight", [nan](ConversationRecord &r) { r.summary->highlights[0].start = nan; }},
    };
    for (const Case &c : cases) {
        // Each case spoils a fresh record. With a shared one, the first bad number would make all
        // later cases throw, whether or not their own member is checked.
        ConversationRecord r = fullRecord();
        c.spoil(r);
        EXPECT_THROW(conversationcoding::fileBytes(conversationcoding::encode(r)), ConversationEncodingError) << c.what;
    }
}

// These members never cost the user the record: a value of the wrong type gives the default, and
// lists lose only the bad elements, as marks [1.5, "x", 3] becomes [1.5, 3]. An unreadable state
// becomes ready, although a newly constructed record starts as recording. A voice print of 1e300
// does not fit a float and is dropped, since as infinity it could not be written again.
TEST(RecordFile, LenientMembersFallBackToTheirDefaults)
{
    struct Case {
        const char *what;
        Json record;
        std::function<bool(const ConversationRecord &)> holds;
    };
    const Json base = minimalRecord();
    const Case cases[] = {
        {"no updatedAt takes created", base, [](const ConversationRecord &r) { return r.updatedAt == r.created; }},
        {"unknown state", with(base, "state", "paused"), [](const ConversationRecord &r) { return r.state == ConversationRecord::State::ready; }},
        {"numeric state", with(base, "state", 3), [](const ConversationRecord &r) { return r.state == ConversationRecord::State::ready; }},
        {"missing state", base, [](const ConversationRecord &r) { return r.state == ConversationRecord::State::ready; }},
        {"known state", with(base, "state", "processing"), [](const ConversationRecord &r) { return r.state == ConversationRecord::State::processing; }},
        {"duration as text", with(base, "duration", "12"), [](const ConversationRecord &r) { return r.duration == 0; }},
        {"fractional revision", with(base, "revision", 3.5), [](const ConversationRecord &r) { return r.revision == 0; }},
        {"integral revision", with(base, "revision", 3), [](const ConversationRecord &r) { return r.revision == 3; }},
        {"marks drop non-numbers", with(base, "marks", Json::array({1.5, "x", 3})),
         [](const ConversationRecord &r) { return r.marks == QList<double>{1.5, 3}; }},
        {"marks not an array", with(base, "marks", "1.5"), [](const ConversationRecord &r) { return r.marks.isEmpty(); }},
        {"bad speakerPeople key", with(base, "speakerPeople", Json{{"x", "p"}}), [](const ConversationRecord &r) { return r.speakerPeople.empty(); }},
        {"null summary", with(base, "summary", nullptr), [](const ConversationRecord &r) { return !r.summary; }},
        {"null deviceOnly", with(base, "deviceOnly", nullptr), [](const ConversationRecord &r) { return !r.deviceOnly; }},
        {"callTitles drop non-strings", with(base, "callTitles", Json::array({"a", 1, "b"})),
         [](const ConversationRecord &r) { return r.callTitles == QStringList{QStringLiteral("a"), QStringLiteral("b")}; }},
        {"questions drop the broken", with(base, "questions", Json::array({Json{{"question", "q"}}, Json{{"question", "q"}, {"answer", "a"}}})),
         [](const ConversationRecord &r) { return r.questions.size() == 1 && r.questions[0].answer == u"a"; }},
        {"source with a numeric site is no source", with(base, "source", Json{{"name", "Zoom"}, {"site", 5}}),
         [](const ConversationRecord &r) { return !r.source; }},
        {"source with name only", with(base, "source", Json{{"name", "Zoom"}}),
         [](const ConversationRecord &r) { return r.source && r.source->name == u"Zoom" && !r.source->bundleID; }},
        {"voice prints beyond float range", with(base, "voicePrints", Json{{"0", Json::array({1e300})}}),
         [](const ConversationRecord &r) { return r.voicePrints.empty(); }},
        {"unknown keys are ignored", with(base, "colour", "blue"), [](const ConversationRecord &r) { return r.title == u"Созвон"; }},
    };
    for (const Case &c : cases) {
        // Declared outside the macro because ASSERT_NO_THROW runs its statement in a scope of its
        // own, and the record is needed on the next line. A throw ends the whole test, so the
        // cases after it do not run.
        ConversationRecord r;
        ASSERT_NO_THROW(r = decode(c.record)) << c.what;
        EXPECT_TRUE(c.holds(r)) << c.what;
    }
}

// The counterpart of the lenient cases: here one bad value refuses the record. Some members appear
// in both tables, as the kind of value decides: null is accepted for summary and deviceOnly, but a
// number or a text in their place is an error.
TEST(RecordFile, StrictMembersFailTheWholeRecord)
{
    const Json base = minimalRecord();
    Json noEnd = base;
    noEnd["words"] = Json::array({Json{{"text", "a"}, {"start", 1}}});
    Json badName = base;
    // One valid key does not rescue the map: "1" is fine, yet "x" fails the record. A bad key in
    // speakerPeople, by contrast, only leaves that map empty.
    badName["speakerNames"] = Json{{"1", "a"}, {"x", "b"}};
    Json turnWithoutText = base;
    turnWithoutText["turns"] = Json::array({Json{{"start", 0}, {"end", 1}, {"speakers", Json::array()}}});
    // Despite the variable's name the value is finite. 1e300 is a valid JSON number that no date
    // can hold, so the range check has to refuse it, not the parser.
    Json nanDate = base;
    nanDate["created"] = 1e300;
    // Erasing a key returns a count and not the document, hence the small function called in place
    // for the first case. It works on a copy, so base is still whole for the entries below.
    const std::pair<const char *, Json> cases[] = {
        {"no id", [&] { Json j = base; j.erase("id"); return j; }()},
        {"null title", with(base, "title", nullptr)},
        {"numeric ownerID", with(base, "ownerID", 5)},
        {"a word without end", noEnd},
        {"a speakerNames key that is no integer", badName},
        {"a turn without text", turnWithoutText},
        {"numeric summary", with(base, "summary", 5)},
        {"deviceOnly as text", with(base, "deviceOnly", "yes")},
        {"speakerOrder with text", with(base, "speakerOrder", Json::array({"1"}))},
        {"a date out of range", nanDate},
        {"not an object", Json::array()},
    };
    // Only json::DecodeError passes. An exception of another type, such as one escaping from the
    // JSON library, fails the case.
    for (const auto &[what, j] : cases)
        EXPECT_THROW(decode(j), json::DecodeError) << what;
}

// The identity is read straight from the bytes, yet it must follow the record's own rules: the
// same fallbacks for state, duration and revision, and the same refusals for id, ownerID and
// created. A change to either reader has to be made in both.
TEST(RecordFile, TheIdentityReadsTheSameMembersWithoutTheLists)
{
    const auto identity = [](const QByteArray &bytes) { return conversationcoding::decodeRecordIdentity(bytes); };
    const auto bytesOf = [](const Json &j) { return QByteArray::fromStdString(j.dump()); };

    const ConversationRecord full = fullRecord();
    const QByteArray stored = conversationcoding::fileBytes(conversationcoding::encode(full));
    const ConversationRecordIdentity read = identity(stored);
    EXPECT_EQ(read.id, full.id);
    EXPECT_EQ(read.ownerID, full.ownerID);
    EXPECT_EQ(read.created, full.created);
    EXPECT_EQ(read.duration, 61.5);
    EXPECT_EQ(read.revision, 7);
    EXPECT_EQ(read.state, ConversationRecord::State::ready);

    // The members come before the long lists in a stored file, so a tail that no longer parses
    // leaves the identity readable while the record itself is refused.
    const QByteArray cut = stored.left(stored.indexOf("\"turns\"")) + "\"turns\":[{\"id\":";
    // The cut text ends inside an open object of the turns list, so the full reading has to fail.
    // The same bytes must still yield revision 7 on the next line.
    EXPECT_THROW(conversationcoding::decodeRecord(conversationcoding::parseFile(cut)), json::DecodeError);
    EXPECT_EQ(identity(cut).revision, 7);

    const Json base = minimalRecord();
    const ConversationRecordIdentity defaults = identity(bytesOf(with(base, "state", nullptr)));
    EXPECT_EQ(defaults.duration, 0.0);
    EXPECT_EQ(defaults.revision, 0);
    EXPECT_EQ(defaults.state, ConversationRecord::State::ready) << "absent, null or unknown members fall back as in the record";
    EXPECT_EQ(identity(bytesOf(with(base, "state", "recording"))).state, ConversationRecord::State::recording);
    EXPECT_EQ(identity(bytesOf(with(base, "duration", "long"))).duration, 0.0);
    // The summary repeats two member names one level down. Since the base record has no revision,
    // a reader that ignored nesting would report 99 instead of the default 0.
    Json nested = base;
    nested["summary"] = Json{{"id", "not the record's"}, {"revision", 99}};
    EXPECT_EQ(identity(bytesOf(nested)).id, QStringLiteral("9F1C2D3E-0000-4000-8000-000000000001"))
        << "members of nested objects are not the record's";
    EXPECT_EQ(identity(bytesOf(nested)).revision, 0);

    // Wrong input of any kind ends in the same exception type, including empty bytes and a
    // top-level array. A caller never gets an identity filled with defaults in place of a missing
    // id.
    const std::pair<const char *, QByteArray> refused[] = {
        {"no id", bytesOf([&] { Json j = base; j.erase("id"); return j; }())},
        {"numeric ownerID", bytesOf(with(base, "ownerID", 5))},
        {"created as a list", bytesOf(with(base, "created", Json::array({1})))},
        {"created out of range", bytesOf(with(base, "created", 1e300))},
        {"not an object", "[1, 2]"},
        {"no JSON", "{\"id\": nope"},
        {"empty", ""},
    };
    for (const auto &[what, bytes] : refused)
        EXPECT_THROW(identity(bytes), json::DecodeError) << what;
}

// Decoding replaces stored turn ids by positions and fills in missing uids. A made uid is "t" plus
// the start in milliseconds in base 36: 1.5 s is 1500 = 1·1296 + 5·36 + 24, giving t15o.
TEST(RecordFile, TurnsAreRenumberedAndGetStableUIDs)
{
    struct Case {
        const char *what;
        Json turns;
        QList<int> ids;
        QStringList uids;
    };
    // In the second case the first "same" is kept, the repeated one is replaced by t1jk from 2000
    // ms, and the empty uid counts as missing. That one also starts at 2 s, so it takes the suffix
    // -2 to stay unique. A start below zero is treated as zero, giving t0.
    const Case cases[] = {
        {"ids 3, 4, 5 become positions", Json::array({turnJson(0, "a", 3), turnJson(1, "b", 4), turnJson(2, "c", 5)}), {0, 1, 2},
         {"a", "b", "c"}},
        {"duplicate and empty uids", Json::array({turnJson(0.0, "same"), turnJson(2.0, "same"), turnJson(2.0, "")}), {0, 1, 2},
         {"same", "t1jk", "t1jk-2"}},
        {"negative start gives t0, 61.25 s gives t1b9e", Json::array({turnJson(-0.4), turnJson(61.25)}), {0, 1}, {"t0", "t1b9e"}},
        {"1.5 s gives t15o", Json::array({turnJson(1.5)}), {0}, {"t15o"}},
    };
    for (const Case &c : cases) {
        const ConversationRecord r = decode(with(minimalRecord(), "turns", c.turns));
        QList<int> ids;
        QStringList uids;
        for (const auto &t : r.turns) {
            ids.append(t.id);
            // A turn left without a uid shows up as an empty string, which equals no expected
            // value, so the comparison reports it instead of dereferencing an empty optional.
            uids.append(t.uid.value_or(QString()));
        }
        EXPECT_EQ(ids, c.ids) << c.what;
        EXPECT_EQ(uids, c.uids) << c.what;
    }
    // Without a stored wordCount the words are counted from the text. Runs of spaces, a tab and
    // blanks at both ends must not count, so this text gives 3.
    Json noCount = turnJson(0);
    noCount.erase("wordCount");
    noCount["text"] = "  раз   два \t три  ";
    EXPECT_EQ(decode(with(minimalRecord(), "turns", Json::array({noCount}))).turns[0].wordCount, 3);
}

TEST(RecordFile, NormalisingAnAlreadyNormalListSharesIt)
{
    ConversationRecord r = fullRecord();
    const QList<ConversationTurn> before = r.turns;
    // fullRecord has already normalised its turns, so both functions must hand back the very list
    // they got. Any write through a non-const access would detach it, and isSharedWith would then
    // be false.
    const QList<ConversationTurn> after = ConversationTurn::withStableUIDs(ConversationTurn::renumbered(before));
    EXPECT_TRUE(after.isSharedWith(before)) << "no copy when nothing changes";
    // Converting a double to an integer type that cannot hold it is undefined behaviour in C++,
    // and 1e300 s fits none. Only the first letter is checked, because the test leaves open which
    // number such a start is turned into.
    QList<ConversationTurn> huge = {{0, 1e300, 1e300, {}, QStringLiteral("x"), 1, std::nullopt}};
    EXPECT_EQ(ConversationTurn::withStableUIDs(huge)[0].uid->left(1), QStringLiteral("t")) << "no overflow crash";
}

// The first argument is put in front of the digits and is not hashed itself. With no parts nothing
// enters the hash, so 33niihzj4ux45 is simply the 64-bit FNV-1a starting value
// 14695981039346656037 in base 36.
TEST(RecordFile, StableIDsAreFnv1aInBase36)
{
    EXPECT_EQ(conversationStableID(QStringLiteral("s"), {QStringLiteral("d"), QStringLiteral("0"), QStringLiteral("abc")}),
              QStringLiteral("suw9ta255jlwv"));
    EXPECT_EQ(conversationStableID(QStringLiteral("x"), {}), QStringLiteral("x33niihzj4ux45"));
}

namespace {

/// What decoding a file's bytes gave: the record's file again, or the error's text.
std::string outcome(const std::function<ConversationRecord()> &decode)
{
    // Turns either result into a string, so two ways of reading can be compared with a single
    // equality. Successful output starts with a brace and therefore cannot be confused with the
    // error prefix. Encoding happens inside the try as well, so its exceptions also become text.
    try {
        return conversationcoding::fileBytes(conversationcoding::encode(decode())).toStdString();
    } catch (const std::exception &e) {
        return std::string("error: ") + e.what();
    }
}

// The reference path: the whole text becomes a JSON document first, and the record is decoded from
// that. The function below decodes directly from the bytes, and the later tests demand the same
// outcome from both.
std::string viaDocument(const QByteArray &bytes)
{
    return outcome([&] { return conversationcoding::decodeRecord(conversationcoding::parseFile(bytes)); });
}

std::string viaText(const QByteArray &bytes)
{
    return outcome([&] { return conversationcoding::decodeRecordFile(bytes); });
}

QByteArray textOf(const Json &j) { return QByteArray::fromStdString(j.dump()); }

} // namespace

// There are two writers: one builds a document and dumps it, the other writes the file directly.
// Key order, escapes and digits must agree to the byte, so a member added to one must be added to
// the other in the same place.
TEST(RecordFile, TheStreamedFileIsTheDocumentsByteForByte)
{
    ConversationRecord odd = fullRecord();
    // The quote, backslash, line break, tab and control character must be escaped in JSON, while
    // the slash need not be. 1e20 is a whole number beyond the 64-bit integers, which tests how a
    // double without a fraction is printed.
    odd.words.append({QStringLiteral("кавычка \" и \\ и / и \n\t\x01"), -2.5, 1e20});
    odd.words.append({QString(), 3, 3.000000000000001});
    // 0.30000000000000004 needs all 17 digits to read back as the same double, whereas 0.1 must
    // stay short.
    odd.voices.append({0.1, 0.30000000000000004, -7});
    // Appended after fullRecord has normalised its list, so both writers also meet a turn that
    // never went through renumbering or uid filling.
    ConversationTurn bare;
    bare.start = 5;
    bare.end = 6;
    bare.text = QStringLiteral("нет слов");
    odd.turns.append(bare);
    const ConversationRecord empty(QStringLiteral("o"), QString(), QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC));
    for (const ConversationRecord &r : {fullRecord(), odd, empty})
        EXPECT_EQ(conversationcoding::recordFileBytes(r), conversationcoding::fileBytes(conversationcoding::encode(r)));

    // A non-finite number is named by the same path, the first one in key order.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Three entries spoil two members to pin down which is named. In key order marks comes before
    // turns, turns before voicePrints, and duration before words, whatever order the assignments
    // have here.
    const std::function<void(ConversationRecord &)> spoils[] = {
        [nan](ConversationRecord &r) { r.words[1].start = nan; },
        [nan](ConversationRecord &r) { r.voices[0].end = nan; },
        [nan](ConversationRecord &r) { r.turns[1].start = nan; r.marks.append(nan); },
        [nan](ConversationRecord &r) { r.turns[0].end = nan; r.voicePrints[2] = {float(nan)}; },
        [nan](ConversationRecord &r) { r.duration = nan; r.words[0].end = nan; },
    };
    for (const auto &spoil : spoils) {
        ConversationRecord r = fullRecord();
        spoil(r);
        std::string streamed, document;
        // Caught by hand because EXPECT_THROW does not keep the message, and the two messages are
        // what is compared.
        try {
            conversationcoding::recordFileBytes(r);
        } catch (const ConversationEncodingError &e) {
            streamed = e.what();
        }
        try {
            conversationcoding::fileBytes(conversationcoding::encode(r));
        } catch (const ConversationEncodingError &e) {
            document = e.what();
        }
        // Needed next to the equality: if neither writer threw, both strings would be empty and
        // would compare equal.
        EXPECT_FALSE(streamed.empty());
        EXPECT_EQ(streamed, document);
    }
}

// No outcome is stated per input, only that both readers agree on it: the same record, or the same
// error text. What is accepted or refused is fixed by the lenient and strict cases above.
TEST(RecordFile, ReadingFromTheTextAgreesWithTheDocumentOnAnyInput)
{
    const Json full = conversationcoding::encode(fullRecord());
    // Every edit starts from a fresh copy of the full record, so an input differs from a valid
    // file in just the members its function touches.
    const auto edit = [&](const std::function<void(Json &)> &change) {
        Json j = full;
        change(j);
        return textOf(j);
    };
    // The speaker values probe integer reading: 1.0 against 1.5, and 5000000000, which exceeds the
    // 32-bit maximum of 2147483647. Later entries repeat a key, drop the closing brace, add text
    // after the end and open 300 arrays without closing them.
    const QByteArray inputs[] = {
        conversationcoding::recordFileBytes(fullRecord()),
        textOf(minimalRecord()),
        edit([](Json &j) { j["words"][0]["confidence"] = 0.5; }),
        edit([](Json &j) { j["words"][0]["start"] = 1; }),
        edit([](Json &j) { j["words"][0]["start"] = "1"; }),
        edit([](Json &j) { j["words"][1]["text"] = nullptr; }),
        edit([](Json &j) { j["words"][1].erase("end"); }),
        edit([](Json &j) { j["words"] = Json::array({1, 2}); }),
        edit([](Json &j) { j["words"] = Json::array({Json::array()}); }),
        edit([](Json &j) { j["words"] = "many"; }),
        edit([](Json &j) { j["words"] = nullptr; }),
        edit([](Json &j) { j.erase("words"); }),
        edit([](Json &j) { j["voices"][0]["speaker"] = 1.0; }),
        edit([](Json &j) { j["voices"][0]["speaker"] = 1.5; }),
        edit([](Json &j) { j["voices"][0]["speaker"] = 5000000000LL; }),
        edit([](Json &j) { j["voices"][1]["speaker"] = -3; }),
        edit([](Json &j) { j["turns"][0].erase("wordCount"); j["turns"][0].erase("id"); j["turns"][0].erase("uid"); }),
        edit([](Json &j) { j["turns"][0]["id"] = "x"; j["turns"][1]["uid"] = 4; }),
        edit([](Json &j) { j["turns"][0]["speakers"] = Json::array({1, "2"}); }),
        edit([](Json &j) { j["turns"][0]["speakers"] = Json::array(); }),
        edit([](Json &j) { j["turns"][0]["speakers"] = Json::object(); }),
        edit([](Json &j) { j["turns"][0]["wordCount"] = nullptr; }),
        edit([](Json &j) { j["title"] = 5; }),
        QByteArray(R"({"words":[],"words":[]})"),
        conversationcoding::recordFileBytes(fullRecord()).replace("\"turns\":[", "\"turns\":[],\"turns\":["),
        conversationcoding::recordFileBytes(fullRecord()).chopped(1),
        conversationcoding::recordFileBytes(fullRecord()) + " x",
        QByteArray("[]"),
        QByteArray(""),
        QByteArray(300, '['),
    };
    for (const QByteArray &input : inputs)
        EXPECT_EQ(viaText(input), viaDocument(input)) << input.left(200).toStdString();
}

TEST(RecordFile, TheHandReaderKeepsTheJsonRulesOfTheDocument)
{
    // The lists are read by hand when they are plain: strings, numbers and spacing there must
    // give what the JSON library gives, and whatever it refuses must be refused the same way.
    const QByteArray plain = conversationcoding::recordFileBytes(fullRecord());
    // The pattern includes both quotes, so it hits the word alone and not the turn text, where the
    // same word is followed by another. The copy is needed because replace edits the array in
    // place.
    const auto word = [&](const QByteArray &spelled) {
        QByteArray text = plain;
        return text.replace(QStringLiteral("\"Привет\"").toUtf8(), spelled);
    };
    // This spelling occurs twice in the file, in the first word and in the first turn, and both
    // are replaced. Each number is thus tried in two of the lists at once.
    const auto start = [&](const QByteArray &number) {
        QByteArray text = plain;
        return text.replace("\"start\":0.25", "\"start\":" + number);
    };
    const QByteArray inputs[] = {
        word(R"("a\"b\\c\/d\b\f\n\r\t")"),
        word(R"("\u041f\u0440\u0438")"),
        word(R"("\ud83d\ude00 smile")"),
        word(R"("\ud83d alone")"),
        word(R"("\ude00 low")"),
        word(R"("\ud83d\u0041")"),
        word(R"("\u00zz")"),
        word(R"("\x")"),
        word(R"("\u0000")"),
        word("\"tab\there\""),
        word("\"\xC0\x80\""),         // an overlong NUL
        word("\"\xED\xA0\x80\""),     // an encoded surrogate
        word("\"\xF4\x90\x80\x80\""), // past U+10FFFF
        word("\"\xE2\x82\""),         // cut short
        word("\"\xF0\x9F\x98\x80\""), // a valid four-byte sequence
        word("\"\xFF\""),
        word(R"("unterminated)"),
        start("-0"),
        start("-0.0"),
        start("0"),
        start("100000000000000000000"),
        start("-9223372036854775809"),
        start("1e400"),
        start("1e-400"),
        start("2.5E+3"),
        start("01"),
        start("1."),
        start(".5"),
        start("+1"),
        start("1e"),
        start("-"),
        start("0x10"),
        start("true"),
        QByteArray(plain).replace("\"words\":", "\"\\u0077ords\":"),
        QByteArray(plain).replace(":", " :\n\t ").replace(",", "\r\n, "),
        QByteArray(plain).replace("\"speakers\":[0]", "\"speakers\":[ 0 , 1 ]"),
        QByteArray(plain).replace("\"speakers\":[0]", "\"speakers\":[0,]"),
        QByteArray(plain).replace("\"speakers\":[0]", "\"speakers\":[2147483648]"),
        QByteArray(plain).replace("\"speakers\":[0]", "\"speakers\":[-2147483648]"),
        QByteArray(plain).replace("\"end\":0.75,", "\"end\":0.75,\"end\":0.8,"),
        QByteArray(plain).replace("}]", "},]"),
        QByteArray(plain).replace("\"title\":", "\"nested\":{\"words\":[{\"a\":[1,{\"b\":\"]}\"}]}]},\"title\":"),
        QByteArray(plain).replace("\"title\":", "\"title\":\"first\",\"title\":"),
        QByteArray(plain).replace("\"title\":", "\"deep\":" + QByteArray(200, '[') + QByteArray(200, ']') + ",\"title\":"),
        plain + "\n",
        plain + "}",
        " " + plain,
    };
    for (const QByteArray &input : inputs)
        EXPECT_EQ(viaText(input), viaDocument(input)) << input.left(300).toStdString();
    EXPECT_EQ(viaText(plain), viaDocument(plain));
}
