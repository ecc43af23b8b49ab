// The three-way merge of records, content equality, and the directory merge.
#include "conversationdirectory.h"
#include "conversationrecord.h"

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// Every record merge test builds its ancestor from this function. Each call returns a new record
// with the same values, so a test can change one side and still pass an untouched base() as the
// common version.
ConversationRecord base()
{
    ConversationRecord r(QStringLiteral("owner"), QStringLiteral("A"), QDateTime(QDate(2026, 1, 1), QTime(10, 0), Qt::UTC));
    // The letters must stay upper case: the "the case of id" row below calls toLower(), which
    // would change nothing on an id made of digits alone.
    r.id = QStringLiteral("9F1C2D3E-0000-4000-8000-000000000001");
    r.state = ConversationRecord::State::ready;
    // One turn has to exist, because the "a turn's uid" row writes to turns[0].
    r.turns = {{0, 0, 1, {1}, QStringLiteral("раз"), 1, QStringLiteral("t0")}};
    r.speakerOrder = {1};
    r.folderID = QStringLiteral("f");
    return r;
}

// Dates share one day and are in UTC, so only hour and minute decide which is later, whatever the
// time zone of the machine.
QDateTime at(int hour, int minute = 0) { return QDateTime(QDate(2024, 5, 1), QTime(hour, minute), Qt::UTC); }

// Leaving out the date gives a person with no change date, which the directory merge ranks before
// any dated removal.
ConversationPerson person(const char *id, std::optional<QDateTime> updated = std::nullopt, bool me = false)
{
    return {QString::fromLatin1(id), QString::fromLatin1(id).toUpper(), me, std::nullopt, updated};
}

// Keeps the order of the people, so comparing the result checks the merged order as well as who is
// in it.
QStringList ids(const QList<ConversationPerson> &people)
{
    QStringList result;
    for (const auto &p : people)
        result.append(p.id);
    return result;
}

} // namespace

// A field changed on one side only takes that side's value. The flag matters only when both sides
// changed it to different values: with base "A", mine "C" and theirs "B", false gives "C" and true
// gives "B".
TEST(RecordMerge, TheThreeWayRuleForSingleFields)
{
    struct Case {
        const char *mine;
        const char *theirs;
        bool theirsWins;
        const char *result;
    };
    // The base title is "A".
    const Case cases[] = {
        {"A", "A", false, "A"}, {"A", "B", false, "B"}, {"C", "A", false, "C"},
        {"C", "C", false, "C"}, {"C", "B", false, "C"}, {"C", "B", true, "B"},
    };
    // Only the title differs between the three records, so the result can't be influenced by a
    // change in another field.
    for (const Case &c : cases) {
        ConversationRecord mine = base();
        ConversationRecord theirs = base();
        mine.title = QString::fromLatin1(c.mine);
        theirs.title = QString::fromLatin1(c.theirs);
        EXPECT_EQ(ConversationRecord::merged(base(), mine, theirs, c.theirsWins, std::nullopt).title, QString::fromLatin1(c.result))
            << c.mine << " / " << c.theirs;
    }
    // Clearing an optional field counts as a change from the base's "f". The flag is true here and
    // still has no effect, since theirs left the folder as it was.
    ConversationRecord removedHere = base();
    removedHere.folderID.reset();
    EXPECT_FALSE(ConversationRecord::merged(base(), removedHere, base(), true, std::nullopt).folderID) << "the local removal stands";
    // The mirrored case: theirs cleared the folder, mine did not touch it, and the removal is
    // taken although the flag favours mine.
    ConversationRecord removedThere = base();
    removedThere.folderID.reset();
    EXPECT_FALSE(ConversationRecord::merged(base(), base(), removedThere, false, std::nullopt).folderID);
}

// Turns, speaker order and duration have to come from the same side, as the speaker numbers in the
// turns refer to that side's order. The last argument of merged() can force the choice;
// std::nullopt leaves it to the three-way rule.
TEST(RecordMerge, TheDialogueMovesAsOneUnitOrStays)
{
    ConversationRecord theirs = base();
    theirs.turns = {{0, 0, 2, {2}, QStringLiteral("другое"), 1, std::nullopt}};
    theirs.speakerOrder = {2};
    theirs.duration = 9;
    // Only theirs changed the dialogue, so with no forced choice it is taken even though the flag
    // is false.
    const ConversationRecord taken = ConversationRecord::merged(base(), base(), theirs, false, std::nullopt);
    EXPECT_EQ(taken.turns, theirs.turns);
    EXPECT_EQ(taken.speakerOrder, QList<int>{2});
    EXPECT_EQ(taken.duration, 9);
    // An explicit false keeps mine for both values of the flag, although theirs is the only side
    // that changed the dialogue.
    for (bool wins : {false, true}) {
        const ConversationRecord kept = ConversationRecord::merged(base(), base(), theirs, wins, false);
        EXPECT_EQ(kept.turns, base().turns);
        EXPECT_EQ(kept.speakerOrder, QList<int>{1});
    }
    // Forcing theirs when the sides are equal must leave the turns as they were.
    EXPECT_EQ(ConversationRecord::merged(base(), base(), base(), false, true).turns, base().turns);
}

// The summary and the dialogue are chosen separately, so they can end up coming from different
// sides; the merge then has to mark the summary as outdated.
TEST(RecordMerge, SummaryOutdatedFollowsTheChosenSummaryAndTheDialogue)
{
    ConversationRecord theirs = base();
    ConversationSummary summary;
    summary.overview = QStringLiteral("итог");
    theirs.summary = summary;
    theirs.turns = {{0, 0, 2, {2}, QStringLiteral("их"), 1, std::nullopt}};
    // The forced false keeps my turns, while the summary, added only by theirs, is still taken.
    const ConversationRecord r = ConversationRecord::merged(base(), base(), theirs, false, false);
    EXPECT_EQ(r.summary, theirs.summary);
    EXPECT_TRUE(r.summaryOutdated) << "theirs' summary was made for another dialogue";
}

// Names are merged per speaker number. For key 1 only theirs moved from "A" to "B", so "B" is
// taken; key 2 exists only in mine and stays.
TEST(RecordMerge, SpeakerMapsKeyByKeyUnlessTheirsNamedLive)
{
    ConversationRecord b = base();
    b.speakerNames = {{1, QStringLiteral("A")}};
    ConversationRecord mine = b;
    mine.speakerNames = {{1, QStringLiteral("A")}, {2, QStringLiteral("C")}};
    ConversationRecord theirs = b;
    theirs.speakerNames = {{1, QStringLiteral("B")}};
    EXPECT_EQ(ConversationRecord::merged(b, mine, theirs, false, std::nullopt).speakerNames,
              (std::map<int, QString>{{1, QStringLiteral("B")}, {2, QStringLiteral("C")}}));
    // With liveNames set on their side the maps are no longer merged key by key: mine stay whole,
    // so key 1 remains "A".
    theirs.liveNames = true;
    // Gives theirs an entry that a key by key merge would add, so the empty speakerPeople below
    // shows that the rule covers this map too.
    theirs.speakerPeople = {{1, QStringLiteral("p")}};
    const ConversationRecord live = ConversationRecord::merged(b, mine, theirs, false, std::nullopt);
    EXPECT_EQ(live.speakerNames, mine.speakerNames);
    EXPECT_TRUE(live.speakerPeople.empty());
}

// Checks two related rules: which fields a merge takes from mine regardless of theirs, and which
// differences contentEquals() ignores. The two sets are not the same, so a new field needs a
// decision for each.
TEST(RecordMerge, BookkeepingFieldsAreMineAndNotCompared)
{
    ConversationRecord mine = base();
    mine.revision = 7;
    ConversationRecord theirs = base();
    theirs.revision = 9;
    theirs.updatedAt = theirs.updatedAt.addSecs(5);
    theirs.voicePrints = {{1, {1.0f}}};
    theirs.callTexts = {QStringLiteral("x")};
    theirs.state = ConversationRecord::State::failed;
    theirs.message = QStringLiteral("m");
    // The flag is true, the setting most favourable to theirs, and these fields must still come
    // from mine.
    const ConversationRecord r = ConversationRecord::merged(base(), mine, theirs, true, std::nullopt);
    EXPECT_EQ(r.revision, 7);
    EXPECT_EQ(r.updatedAt, mine.updatedAt);
    EXPECT_TRUE(r.voicePrints.empty());
    EXPECT_TRUE(r.callTexts.isEmpty());
    EXPECT_EQ(r.state, ConversationRecord::State::ready);
    EXPECT_FALSE(r.message);

    // Here equal tells whether the two records still count as having the same content after the
    // change.
    struct Case {
        const char *what;
        std::function<void(ConversationRecord &)> change;
        bool equal;
    };
    // The duration is compared without a tolerance: a difference of 0.0001 s already makes the
    // contents unequal. Of a turn, the uid alone is shown to be left out.
    const Case cases[] = {
        {"revision", [](ConversationRecord &r) { r.revision = 99; }, true},
        {"updatedAt", [](ConversationRecord &r) { r.updatedAt = r.updatedAt.addDays(1); }, true},
        {"ownerID", [](ConversationRecord &r) { r.ownerID = QStringLiteral("other"); }, true},
        {"voicePrints", [](ConversationRecord &r) { r.voicePrints[3] = {0.5f}; }, true},
        {"callTexts", [](ConversationRecord &r) { r.callTexts = {QStringLiteral("t")}; }, true},
        {"a turn's uid", [](ConversationRecord &r) { r.turns[0].uid = QStringLiteral("other"); }, true},
        {"the case of id", [](ConversationRecord &r) { r.id = r.id.toLower(); }, false},
        {"0.0001 s of duration", [](ConversationRecord &r) { r.duration += 0.0001; }, false},
        {"marks", [](ConversationRecord &r) { r.marks = {1}; }, false},
        {"liveNames", [](ConversationRecord &r) { r.liveNames = true; }, false},
    };
    // Each change is applied to a new record, so rows don't add up, and the comparison is made in
    // both directions to show that it is symmetric.
    for (const Case &c : cases) {
        ConversationRecord changed = base();
        c.change(changed);
        EXPECT_EQ(base().contentEquals(changed), c.equal) << c.what;
        EXPECT_EQ(changed.contentEquals(base()), c.equal) << c.what;
    }
    ConversationRecord a = base();
    ConversationRecord b = base();
    a.summary = ConversationSummary{};
    a.summary->items = {QStringLiteral("шаг")};
    // The copy has to be made before normalizeLineIDs() runs on a, otherwise both summaries would
    // carry the same identifiers and the comparison would show nothing.
    b.summary = a.summary;
    a.summary->normalizeLineIDs();
    EXPECT_TRUE(a.contentEquals(b)) << "line identifiers take no part";
}

// A removal is kept with its date and competes with the change date of an incoming person: removed
// at 10:00, a version from 9:00 stays out and one from 10:30 comes back.
TEST(DirectoryMerge, RemovalsUpdatesAndTheUser)
{
    ConversationDirectory local;
    local.removed = {{QStringLiteral("p"), at(10)}};
    ConversationDirectory incoming;
    incoming.people = {person("p", at(9))};
    EXPECT_TRUE(local.merged(incoming).first.people.isEmpty()) << "changed before its removal";
    incoming.people = {person("p", at(10, 30))};
    EXPECT_EQ(ids(local.merged(incoming).first.people), QStringList{QStringLiteral("p")}) << "changed after its removal";
    incoming.people = {person("p")};
    EXPECT_TRUE(local.merged(incoming).first.people.isEmpty()) << "no date counts as the distant past";

    ConversationDirectory mine;
    mine.people = {person("same", at(8)), person("localonly")};
    ConversationDirectory theirs;
    // Same id and same date as the local entry but another name, so the name in the result tells
    // which side won the tie.
    ConversationPerson renamed = person("same", at(8));
    renamed.name = QStringLiteral("Incoming");
    theirs.people = {person("theirsonly"), renamed};
    const auto merged = mine.merged(theirs).first;
    // Incoming people come first in their own order, followed by those known only locally.
    EXPECT_EQ(ids(merged.people), (QStringList{QStringLiteral("theirsonly"), QStringLiteral("same"), QStringLiteral("localonly")}));
    EXPECT_EQ(merged.person(QStringLiteral("same"))->name, QStringLiteral("Incoming")) << "equal dates keep the incoming one";

    ConversationDirectory older;
    older.people = {person("me2024", QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC), true)};
    ConversationDirectory newer;
    newer.people = {person("me2025", QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), true)};
    // Only one person marked as the user may remain. The second part of the result maps the id
    // that was dropped to the one kept, and the later date does not win here.
    const auto [users, replaced] = older.merged(newer);
    EXPECT_EQ(ids(users.people), QStringList{QStringLiteral("me2024")});
    EXPECT_EQ(replaced, (std::map<QString, QString>{{QStringLiteral("me2025"), QStringLiteral("me2024")}}));

    ConversationDirectory a;
    a.removed = {{QStringLiteral("a"), at(10)}};
    ConversationDirectory b;
    b.removed = {{QStringLiteral("a"), at(11)}, {QStringLiteral("b"), at(9)}};
    // Removal dates are united: for "a" the later of 10:00 and 11:00 stays, and "b", known to one
    // side only, is added.
    EXPECT_EQ(a.merged(b).first.removed, (std::map<QString, QDateTime>{{QStringLiteral("a"), at(11)}, {QStringLiteral("b"), at(9)}}));
    // No user entry was replaced, so the map of replaced ids is empty.
    EXPECT_TRUE(a.merged(b).second.empty());
}

// The folder changed at 9:00 replaces the one from 8:00 as a whole, so its colour arrives together
// with its name.
TEST(DirectoryMerge, FoldersMergeLikePeople)
{
    ConversationDirectory local;
    local.folders = {{QStringLiteral("f"), QStringLiteral("Старое"), {}, {}, {}, at(8)}};
    ConversationDirectory incoming;
    incoming.folders = {{QStringLiteral("f"), QStringLiteral("Новое"), {}, {}, 2, at(9)}};
    const auto merged = local.merged(incoming).first;
    // Equal ids must give one folder, not two; the assertion also stops the test before folders[0]
    // is read from an empty list.
    ASSERT_EQ(merged.folders.size(), 1);
    EXPECT_EQ(merged.folders[0].name, QStringLiteral("Новое"));
    EXPECT_EQ(merged.folders[0].color, 2);
}
