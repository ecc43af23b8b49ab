// Dialogue turns from words and voices, and the speaker and turn edits of a record.
#include "conversationrecord.h"
#include "conversationturns.h"

#include <gtest/gtest.h>

#include <limits>

using namespace vesko;

namespace {

// Checks how dialogue turns are built from timed words and voice spans, and how a finished record
// is edited afterwards. The small helpers build words, spans and turns. The Turns tests pass them
// to makeConversationTurns and to the functions that join or label turns, and the Edits tests
// start from a record and call its editing methods. Many edits end by joining neighbouring turns
// of one speaker, so the expected counts often drop by more than the edit alone explains. An edit
// that is refused is recognised by corrected staying false.
ConversationWord w(const char *text, double start, double end) { return {QString::fromUtf8(text), start, end}; }
ConversationVoice v(double start, double end, int speaker) { return {start, end, speaker}; }

// Each turn gets id 0, so a test that looks turns up by id must pass the list through renumbered
// first. The word count is given by hand and not taken from the text; 0 stands for speech without
// recognised words.
ConversationTurn turn(double start, double end, QList<int> speakers, const char *text, int words,
                      std::optional<QString> uid = std::nullopt)
{
    return {0, start, end, std::move(speakers), QString::fromUtf8(text), words, std::move(uid)};
}

QList<int> speakersOf(const QList<ConversationTurn> &turns, qsizetype i) { return turns.at(i).speakers; }

} // namespace

TEST(Turns, WordsTakeTheSpeakersThatCoverThem)
{
    // Speakers are expected in ascending order, not by cover: speaker 3 covers more in the first
    // case, yet the result is {1, 3}. A lone speaker at 34 % is not enough while 40 % is, and
    // beside those 40 % a second speaker stays at 30 % but drops out at 29 %.
    struct Case {
        const char *what;
        QList<ConversationVoice> voices;
        QList<int> speakers;
    };
    // A word from 0 to 1 s.
    const Case cases[] = {
        {"40 % and 30 %", {v(0, 0.4, 3), v(0.5, 0.8, 1)}, {1, 3}},
        {"40 % and 29 %", {v(0, 0.4, 3), v(0.5, 0.79, 1)}, {3}},
        {"34 % alone", {v(0, 0.34, 3)}, {}},
        {"outside every span", {v(2, 3, 1)}, {}},
        {"two spans of one speaker add up", {v(0, 0.2, 2), v(0.5, 0.7, 2)}, {2}},
    };
    for (const Case &c : cases) {
        const auto turns = makeConversationTurns({w("слово", 0, 1)}, c.voices, false, {}, 10);
        ASSERT_GE(turns.size(), 1) << c.what;
        EXPECT_EQ(turns[0].speakers, c.speakers) << c.what;
    }
    // A very short word is measured against 0.02 s: 6 ms of cover is 30 %, not all of it.
    const auto point = makeConversationTurns({w("а", 1, 1.006)}, {v(0.9, 1.1, 4)}, false, {}, 10);
    EXPECT_TRUE(point[0].speakers.isEmpty());
}

TEST(Turns, GapsLengthsAndBreaksOpenTurns)
{
    // Without voices no word has a speaker, so only gaps, length and breaks can open a turn here.
    const QList<ConversationVoice> none;
    struct Case {
        const char *what;
        QList<ConversationWord> words;
        QList<double> breaks;
        qsizetype turns;
    };
    // The gap runs from the previous word's end to the next word's start: 2.2 - 1 = 1.2 s splits.
    // The length runs from the turn's start to the new word's end, so a word ending at 24 opens a
    // turn and one ending at 23.99 does not. Both limits are inclusive.
    const Case cases[] = {
        {"a gap of exactly 1.2 s", {w("a", 0, 1), w("b", 2.2, 2.5)}, {}, 2},
        {"a gap of 1.19 s", {w("a", 0, 1), w("b", 2.19, 2.5)}, {}, 1},
        {"24 s after the turn's start", {w("a", 0, 1), w("b", 1.5, 24)}, {}, 2},
        {"just under 24 s", {w("a", 0, 1), w("b", 1.5, 23.99)}, {}, 1},
        {"a break 0.3 s after the start does not break", {w("a", 0, 1), w("b", 1.1, 1.5)}, {0.3}, 1},
        {"a break at the word's start breaks", {w("a", 0, 1), w("b", 1.1, 1.5)}, {1.1}, 2},
        {"a break after the word's start waits", {w("a", 0, 1), w("b", 1.1, 1.5)}, {1.2}, 1},
    };
    // A length of 100 s keeps the clamping tested below away from the words that end near 24 s.
    for (const Case &c : cases)
        EXPECT_EQ(makeConversationTurns(c.words, none, false, c.breaks, 100).size(), c.turns) << c.what;
    // The word lies wholly past the 10 s length, so both its ends are pulled back to 10. The turn
    // is kept with zero length.
    const auto clamped = makeConversationTurns({w("a", 12, 13)}, none, false, {}, 10);
    EXPECT_EQ(clamped[0].start, 10);
    EXPECT_EQ(clamped[0].end, 10);
    const auto joined = makeConversationTurns({w(" Привет ", 0, 0.5), w(",", 0.5, 0.6), w("мир", 0.7, 1), w("\n", 1, 1.1)}, none, false, {}, 5);
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined[0].text, QStringLiteral("Привет, мир"));
    // The comma arrives as a word of its own and is counted, which makes 3 and not 2.
    EXPECT_EQ(joined[0].wordCount, 3) << "a blank word makes no turn and no count";
}

TEST(Turns, SpeechWithoutWordsBecomesPlaceholders)
{
    EXPECT_TRUE(makeConversationTurns({}, {}, true, {}, 10).isEmpty());
    const auto placeholders = makeConversationTurns({}, {v(0, 2, 1), v(2, 3.99, 1), v(4, 6, 1)}, true, {}, 10);
    ASSERT_EQ(placeholders.size(), 2) << "2 s gives a placeholder, 1.99 s none; neighbours stay apart";
    EXPECT_EQ(placeholders[0].text, conversationPlaceholderText());
    EXPECT_EQ(placeholders[0].wordCount, 0);
    // Ids follow the turns that were made: the skipped 1.99 s span uses none up, so the second
    // placeholder is 1.
    EXPECT_EQ(placeholders[1].id, 1);
    // A blank word still moves the cursor: 0..2 covered by it leaves 2..3.5, under 2 s.
    EXPECT_TRUE(makeConversationTurns({w(" ", 0.1, 2)}, {v(0, 3.5, 0)}, true, {}, 10).isEmpty());
    // Speech before and after a word.
    const auto around = makeConversationTurns({w("да", 3, 3.5)}, {v(0, 8, 2)}, false, {}, 10);
    // The word cuts the single 8 s span into 0..3 and 3.5..8. Both remainders reach 2 s, so each
    // becomes a turn of its own.
    ASSERT_EQ(around.size(), 3);
    EXPECT_EQ(around[0].start, 0);
    EXPECT_EQ(around[0].end, 3);
    EXPECT_EQ(around[1].text, QStringLiteral("да"));
    EXPECT_EQ(around[2].start, 3.5);
    EXPECT_EQ(around[2].end, 8);
}

TEST(Turns, JoiningTexts)
{
    struct Case {
        const char *text;
        const char *piece;
        const char *joined;
    };
    // The piece is trimmed first, and a blank one leaves the text as it was. One space goes
    // between the two unless the piece starts with a mark such as a comma or a percent sign, or
    // the text is empty or ends with an opening bracket or quote.
    const Case cases[] = {
        {"Да", ", конечно", "Да, конечно"}, {"Смотри (", "вот", "Смотри (вот"}, {"Да", "  нет  ", "Да нет"},
        {"Да", " \n ", "Да"}, {"", "  нет ", "нет"}, {"«", "цитата", "«цитата"}, {"сто", "%", "сто%"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(joinTurnText(QString::fromUtf8(c.text), QString::fromUtf8(c.piece)), QString::fromUtf8(c.joined)) << c.joined;
}

TEST(Turns, CoalescingJoinsOnlyWordedTurnsOfOneSpeaker)
{
    // The wordless turn in the middle joins neither side and also keeps the two worded turns of
    // speaker 4 apart.
    const auto kept = ConversationRecord::coalescedTurns(
        {turn(0, 1, {4}, "раз два", 2), turn(1, 3, {4}, "…", 0), turn(3, 4, {4}, "три четыре", 2)});
    EXPECT_EQ(kept.size(), 3);
    // The 4 s pause between the turns does not matter here, unlike when turns are built from
    // words. The result spans 0 to 9, adds 2 + 3 words and keeps the first uid.
    const auto joined = ConversationRecord::coalescedTurns(
        {turn(0, 1, {4}, "раз два", 2, QStringLiteral("first")), turn(5, 9, {4}, "три четыре пять", 3, QStringLiteral("second"))});
    ASSERT_EQ(joined.size(), 1);
    EXPECT_EQ(joined[0].wordCount, 5);
    EXPECT_EQ(joined[0].start, 0);
    EXPECT_EQ(joined[0].end, 9);
    EXPECT_EQ(joined[0].uid, QStringLiteral("first"));
    // Turns with two speakers are left alone even when both name the same pair.
    const auto shared = ConversationRecord::coalescedTurns({turn(0, 1, {1, 2}, "a", 1), turn(1, 2, {1, 2}, "b", 1)});
    EXPECT_EQ(shared.size(), 2);
}

TEST(Turns, UnlabeledTurnsBorrowTheNearestSpeaker)
{
    // The unlabeled turn is 10 - 8 = 2 s from speaker 1 and 13 - 12 = 1 s from speaker 2. A limit
    // of 2 picks the nearer one; with 0.5 neither is in reach.
    const QList<ConversationTurn> turns = {turn(4, 8, {1}, "раз", 1), turn(10, 12, {}, "два", 1), turn(13, 15, {2}, "три", 1)};
    const auto near = assignUnlabeledTurns(turns, 2);
    ASSERT_EQ(near.size(), 2) << "the turn joins speaker 2 and is regrouped with it";
    EXPECT_EQ(speakersOf(near, 1), QList<int>{2});
    EXPECT_EQ(near[1].text, QStringLiteral("два три"));
    const auto far = assignUnlabeledTurns(turns, 0.5);
    EXPECT_TRUE(far[1].speakers.isEmpty());
}

// --- edits ----------------------------------------------------------------------------------

namespace {

// The speakers run 0, 1, 0, so removing or reassigning the middle turn brings the outer two
// together. Speaker 2 is in the order but has no turn.
ConversationRecord dialogue()
{
    ConversationRecord r;
    r.speakerOrder = {0, 1, 2};
    r.turns = ConversationTurn::renumbered({turn(0, 1, {0}, "раз", 1, QStringLiteral("a")), turn(2, 3, {1}, "два", 1, QStringLiteral("b")),
                                            turn(4, 5, {0}, "три", 1, QStringLiteral("c"))});
    return r;
}

} // namespace

TEST(Edits, MergingSpeakers)
{
    ConversationRecord same = dialogue();
    same.mergeSpeaker(3, 3);
    EXPECT_FALSE(same.corrected);

    ConversationRecord r = dialogue();
    // Speaker 1 is listed twice on purpose: both entries must go, and 2, not listed yet, is
    // appended, giving {0, 2}.
    r.speakerOrder = {1, 0, 1};
    r.speakerNames = {{1, QStringLiteral("Пётр")}};
    r.speakerPeople = {{1, QStringLiteral("p")}};
    r.voicePrints = {{1, {1.0f}}};
    r.voices = {v(2, 3, 1)};
    r.mergeSpeaker(1, 2);
    EXPECT_EQ(r.speakerOrder, (QList<int>{0, 2}));
    EXPECT_EQ(r.speakerNames, (std::map<int, QString>{{2, QStringLiteral("Пётр")}}));
    EXPECT_EQ(r.speakerPeople, (std::map<int, QString>{{2, QStringLiteral("p")}}));
    EXPECT_EQ(r.voicePrints.count(2), 1u);
    EXPECT_EQ(r.voices[0].speaker, 2);
    EXPECT_TRUE(r.corrected);

    ConversationRecord named = dialogue();
    // Both speakers have a name. The target keeps its own, and the merged speaker's name is
    // dropped.
    named.speakerNames = {{1, QStringLiteral("Пётр")}, {0, QStringLiteral("Анна")}};
    named.mergeSpeaker(1, 0);
    EXPECT_EQ(named.speakerNames, (std::map<int, QString>{{0, QStringLiteral("Анна")}}));
    EXPECT_EQ(named.turns.size(), 1) << "all three turns now belong to 0 and are joined";

    ConversationRecord shared;
    // Replacing 1 by 3 must not leave 3 twice in a turn: {1, 3} becomes {3}, which then joins the
    // next turn of 3.
    shared.turns = {turn(0, 1, {2, 1}, "a", 1), turn(1, 2, {1, 3}, "b", 1), turn(2, 3, {3}, "c", 1)};
    shared.mergeSpeaker(1, 3);
    EXPECT_EQ(speakersOf(shared.turns, 0), (QList<int>{2, 3}));
    EXPECT_EQ(speakersOf(shared.turns, 1), QList<int>{3});
    EXPECT_EQ(shared.turns.size(), 2) << "the turns of 3 alone are joined";
    EXPECT_EQ(shared.speakerOrder, QList<int>{3});
}

TEST(Edits, AddingAndAssigningSpeakers)
{
    ConversationRecord empty;
    EXPECT_EQ(empty.addSpeaker(), 0);
    ConversationRecord r;
    r.speakerOrder = {0, 1};
    // Speaker 5 appears only in a voice span, not in the order. It still counts towards the next
    // number, so the new speaker is 6 and cannot collide with it.
    r.voices = {v(0, 1, 5)};
    EXPECT_EQ(r.addSpeaker(), 6);
    EXPECT_EQ(r.speakerOrder.back(), 6);

    ConversationRecord d = dialogue();
    d.assignTurns({99}, 7);
    EXPECT_FALSE(d.speakerOrder.contains(7)) << "no turn, no change";
    EXPECT_FALSE(d.corrected);
    d.assignTurn(1, 0);
    EXPECT_EQ(d.turns.size(), 1);
    EXPECT_EQ(d.turns[0].uid, QStringLiteral("a"));
    EXPECT_EQ(d.speakingSpeakers(), QList<int>{0});
    EXPECT_EQ(d.soloTurnCount(0), 1);
}

TEST(Edits, SplittingTurns)
{
    ConversationRecord r;
    r.speakerOrder = {2};
    // The line break and the double space must not count as words: valid cuts are 1 and 2, because
    // 0 or 3 would leave one half empty.
    r.turns = {turn(0, 3, {2}, "раз\nдва  три", 3, QStringLiteral("u"))};
    r.words = {w("раз", 0.1, 0.6), w("два", 1.0, 1.5), w("три", 2.0, 2.9)};
    ConversationRecord untouched = r;
    untouched.splitTurn(0, 0, 5);
    untouched.splitTurn(0, 3, 5);
    EXPECT_FALSE(untouched.corrected);

    ConversationRecord found = r;
    found.splitTurn(0, 1, 5);
    ASSERT_EQ(found.turns.size(), 2);
    // The cut falls in the middle of the pause between the words: (0.6 + 1.0) / 2 = 0.8.
    EXPECT_DOUBLE_EQ(found.turns[0].end, 0.8);
    EXPECT_EQ(found.turns[0].uid, QStringLiteral("u"));
    EXPECT_EQ(found.turns[1].text, QStringLiteral("два три"));
    EXPECT_FALSE(found.turns[1].uid.has_value());
    EXPECT_EQ(found.speakerOrder, (QList<int>{2, 5}));

    ConversationRecord missing = r;
    // Two timed words no longer match the three in the text, so the cut is placed by proportion: 3
    // s × 1/3 = 1.0.
    missing.words.removeLast();
    missing.splitTurn(0, 1, 5);
    EXPECT_DOUBLE_EQ(missing.turns[0].end, 1.0) << "a third of the way through";

    ConversationRecord again = r;
    again.splitTurn(0, 1, 2);
    ASSERT_EQ(again.turns.size(), 1) << "the halves of one speaker join again";
    EXPECT_EQ(again.turns[0].text, QStringLiteral("раз два три"));
}

TEST(Edits, MergingRewritingAndDeletingTurns)
{
    ConversationRecord first = dialogue();
    first.mergeTurnWithPrevious(0);
    EXPECT_FALSE(first.corrected);

    ConversationRecord r = dialogue();
    r.turns[0].wordCount = 0;
    // A different speaker on the last turn keeps it from joining the merged turn of speaker 0.
    r.turns[2].speakers = {2};
    r.mergeTurnWithPrevious(1);
    // The previous turn has no recognised words, so its text is replaced, not extended, while its
    // speaker stays.
    EXPECT_EQ(r.turns[0].text, QStringLiteral("два"));
    EXPECT_EQ(r.turns[0].speakers, QList<int>{0});

    ConversationRecord text = dialogue();
    text.setTurnText(1, QStringLiteral("   "));
    EXPECT_FALSE(text.corrected);
    text.setTurnText(1, QStringLiteral(" да  нет "));
    // Only the ends are trimmed; the double space inside stays and does not add to the word count.
    EXPECT_EQ(text.turns[1].text, QStringLiteral("да  нет"));
    EXPECT_EQ(text.turns[1].wordCount, 2);

    ConversationRecord gone = dialogue();
    gone.deleteTurn(42);
    EXPECT_TRUE(gone.corrected) << "deleting nothing still marks the dialogue";
    gone.deleteTurn(1);
    EXPECT_EQ(gone.turns.size(), 1) << "the turns around it join";
}

TEST(Edits, FindingTurnsAgain)
{
    ConversationRecord r;
    // The first two turns have no uid, the same text and starts 5 ms apart, so a lookup at 1.002
    // fits both and must return nothing.
    r.turns = {turn(1.000, 2, {0}, "да", 1), turn(1.005, 2, {1}, "да", 1), turn(5, 6, {1}, "нет", 1, QStringLiteral("u"))};
    r.turns = ConversationTurn::renumbered(r.turns);
    EXPECT_FALSE(r.turnIndex(turn(1.002, 2, {}, "да", 1), false).has_value()) << "two candidates";
    ConversationTurn edited = turn(5, 6, {1}, "нет?", 1, QStringLiteral("u"));
    // The uid matches but the text differs. With true that is refused; with false the uid alone is
    // enough.
    EXPECT_FALSE(r.turnIndex(edited, true).has_value());
    EXPECT_EQ(r.turnIndex(edited, false), 2);
    EXPECT_EQ(r.turnIndex(turn(5.005, 6, {}, "нет", 1, QStringLiteral("gone")), true), 2) << "an unknown uid falls back to text";
    r.speakerOrder = {0, 1, 2};
    EXPECT_EQ(r.speakingSpeakers(), (QList<int>{0, 1}));
}

TEST(Edits, PeopleLinks)
{
    ConversationRecord r = dialogue();
    // Voice 2 is linked but has no name yet, so the rename must add an entry as well as replace
    // one.
    r.speakerPeople = {{0, QStringLiteral("p")}, {2, QStringLiteral("p")}};
    r.speakerNames = {{0, QStringLiteral("Старое")}};
    EXPECT_TRUE(r.applyPerson(ConversationPerson{QStringLiteral("p"), QStringLiteral("Новое"), false, {}, {}}, QStringLiteral("p")));
    EXPECT_EQ(r.speakerNames.at(0), QStringLiteral("Новое"));
    EXPECT_EQ(r.speakerNames.at(2), QStringLiteral("Новое"));
    // No person means the links to this id are removed. The result tells whether anything changed,
    // so the same call again gives false.
    EXPECT_TRUE(r.applyPerson(std::nullopt, QStringLiteral("p")));
    EXPECT_TRUE(r.speakerPeople.empty());
    EXPECT_EQ(r.speakerNames.at(0), QStringLiteral("Новое")) << "names stay";
    EXPECT_FALSE(r.applyPerson(std::nullopt, QStringLiteral("p")));

    ConversationRecord link = dialogue();
    const ConversationPerson anna{QStringLiteral("anna"), QStringLiteral("Анна"), false, {}, {}};
    link.linkSpeaker(1, anna);
    EXPECT_EQ(link.speakerForPerson(QStringLiteral("anna")), 1);
    // Speaker 1 already holds the person, so 0 is merged into 1 and not the other way round.
    link.linkSpeaker(0, anna);
    EXPECT_EQ(link.speakingSpeakers(), QList<int>{1}) << "linking a second speaker to the person merges it";
}
