// The rules behind the people and voice screens: sample turns, the namer's subtitle and
// answers, call-window names, figures, share texts, the speaker count and contact names.
#include "peoplerules.h"

#include <gtest/gtest.h>

using namespace vesko;

namespace {

// The word count is passed in and not derived from the text, so a case can pair real text with
// zero words ("шум", 0) or one unbroken string with three. The id stays at its default here;
// ruleRecord runs the turns through renumbered.
ConversationTurn ruleTurn(double start, double end, QList<int> speakers, const QString &text, int words)
{
    ConversationTurn t;
    t.start = start;
    t.end = end;
    t.speakers = std::move(speakers);
    t.text = text;
    t.wordCount = words;
    return t;
}

// The title set here reappears in the expected texts of unnamedVoiceDetail, and the default order
// {0, 1} is what makes speaker 1 read as "Говорящий 2". A test with other speakers has to pass its
// own order.
ConversationRecord ruleRecord(QList<ConversationTurn> turns, QList<int> order = {0, 1})
{
    ConversationRecord record;
    record.id = QStringLiteral("R");
    record.title = QStringLiteral("Созвон");
    record.state = ConversationRecord::State::ready;
    record.turns = ConversationTurn::renumbered(std::move(turns));
    record.speakerOrder = std::move(order);
    return record;
}

// The id is "p" plus the number, so an expectation can name a person without keeping the object.
// Both trailing optionals stay empty, which is the starting point personIdentityLine is tested
// from.
ConversationPerson rulePerson(int n, const QString &name, bool me = false)
{
    return {QStringLiteral("p%1").arg(n), name, me, std::nullopt, std::nullopt};
}

// Reduces a picked turn to its text so that a failure prints readable strings. No turn stays
// nullopt, distinct from a turn whose text is empty; the wordless case relies on that difference.
std::optional<QString> sampleText(const std::optional<ConversationTurn> &turn)
{
    return turn ? std::optional(turn->text) : std::nullopt;
}

} // namespace

// The three pickers differ in what they rank by and in whether a turn without words qualifies. In
// "longer beats wordier" the turns last 2 s with 3 words and 6 s with 1 word, so both length-based
// picks take the second and the word-based pick takes the first. On a tie a later turn has to be
// strictly better to win.
TEST(VoiceRules, EachScreenPicksItsOwnSampleAndTiesKeepTheEarlierTurn)
{
    const struct {
        const char *name;
        QList<ConversationTurn> turns;
        std::optional<QString> longestWorded; // namer, recognised row, preview
        std::optional<QString> mostWorded;    // who-spoke card
        std::optional<QString> longest;       // attach sheet
    } cases[] = {
        {"no solo turn", {ruleTurn(0, 5, {0, 1}, "вместе", 1)}, std::nullopt, std::nullopt, std::nullopt},
        {"a wordless turn: only the card and the sheet",
         {ruleTurn(0, 9, {1}, "", 0)}, std::nullopt, QStringLiteral(""), QStringLiteral("")},
        {"longer beats wordier",
         {ruleTurn(0, 2, {1}, "много слов тут", 3), ruleTurn(2, 8, {1}, "долго", 1)},
         QStringLiteral("долго"), QStringLiteral("много слов тут"), QStringLiteral("долго")},
        {"equal lengths keep the earlier",
         {ruleTurn(0, 3, {1}, "первая", 1), ruleTurn(3, 6, {1}, "вторая", 1)},
         QStringLiteral("первая"), QStringLiteral("первая"), QStringLiteral("первая")},
        {"equal word counts keep the earlier",
         {ruleTurn(0, 1, {1}, "а б", 2), ruleTurn(1, 5, {1}, "в г", 2)},
         QStringLiteral("в г"), QStringLiteral("а б"), QStringLiteral("в г")},
        {"a longer wordless turn counts for the sheet only",
         {ruleTurn(0, 2, {1}, "слово", 1), ruleTurn(2, 12, {1}, "шум", 0)},
         QStringLiteral("слово"), QStringLiteral("слово"), QStringLiteral("шум")},
        {"another speaker's turns never count",
         {ruleTurn(0, 20, {0}, "чужая", 5), ruleTurn(20, 21, {1}, "своя", 1)},
         QStringLiteral("своя"), QStringLiteral("своя"), QStringLiteral("своя")},
    };
    // Speaker 1 is the one asked about in each case, so speaker 0's turns and shared turns serve
    // as distractors.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const ConversationRecord record = ruleRecord(c.turns);
        EXPECT_EQ(sampleText(longestWordedSoloTurn(record, 1)), c.longestWorded);
        EXPECT_EQ(sampleText(mostWordedSoloTurn(record, 1)), c.mostWorded);
        EXPECT_EQ(sampleText(longestSoloTurn(record, 1)), c.longest);
    }
}

// The quote is the first solo turn with at least three words, or else the first solo turn with
// words. The minutes are rounded but do not drop to zero: 200 s reads as 3 мин, while 20 s still
// reads as 1 мин.
TEST(VoiceRules, VoiceSummarySaysHowLongAndQuotesAnExample)
{
    // Sixty letters and a final b: if the limit slipped by one, the b would show up in the quote.
    const QString long61 = QString(60, QLatin1Char('a')) + QStringLiteral("b");
    // The accented letter takes two QChars, so the 60 visible characters kept here are 61 QChars
    // long. A cut that counted QChars would keep the letter and drop its accent.
    const QString accented = QString(59, QLatin1Char('a')) + QStringLiteral("е\u0301") + QStringLiteral("zz");
    const struct {
        const char *name;
        QList<ConversationTurn> turns;
        QString summary;
    } cases[] = {
        {"no solo turn", {ruleTurn(0, 30, {0, 1}, "вместе", 1)}, QStringLiteral("Говорит 1 мин")},
        {"under 3 words: the first solo turn",
         {ruleTurn(0, 100, {1}, "да", 1), ruleTurn(100, 200, {1}, "ну нет", 2)},
         QStringLiteral("Говорит 3 мин · например «да»")},
        {"the first with 3 words",
         {ruleTurn(0, 10, {1}, "да", 1), ruleTurn(10, 20, {1}, "вот это да", 3)},
         QStringLiteral("Говорит 1 мин · например «вот это да»")},
        {"61 characters are cut to 60", {ruleTurn(0, 60, {1}, long61, 3)},
         QStringLiteral("Говорит 1 мин · например «") + QString(60, QLatin1Char('a')) + QStringLiteral("»")},
        {"a combining accent stays with its letter", {ruleTurn(0, 60, {1}, accented, 3)},
         QStringLiteral("Говорит 1 мин · например «") + QString(59, QLatin1Char('a')) + QStringLiteral("е\u0301»")},
        {"wordless turns neither count nor quote",
         {ruleTurn(0, 3000, {1}, "шум", 0), ruleTurn(3000, 3060, {1}, "вот и всё", 3)},
         QStringLiteral("Говорит 1 мин · например «вот и всё»")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(voiceSummary(ruleRecord(c.turns), 1), c.summary);
    }
}

TEST(VoiceRules, SuggestedPeoplePutTheLookalikeFirstAndLeaveOutOtherVoicesPeople)
{
    // Eight people against a list of six, so both the limit and the choice of who falls off the
    // end are visible.
    QList<ConversationPerson> directory;
    for (int i = 1; i <= 8; ++i)
        directory.append(rulePerson(i, QStringLiteral("Человек %1").arg(i)));
    ConversationRecord record = ruleRecord({ruleTurn(0, 1, {0}, "а", 1), ruleTurn(1, 2, {1}, "б", 1)});

    // Eight people, no look-alike, no call: the first six in directory order.
    QList<ConversationPerson> people = suggestedPeople(record, 1, std::nullopt, {}, directory);
    // Asserted, not just expected, because first() and last() below need a list that is not empty.
    ASSERT_EQ(people.size(), 6);
    EXPECT_EQ(people.first().id, QStringLiteral("p1"));
    EXPECT_EQ(people.last().id, QStringLiteral("p6"));

    // The look-alike stays first although the call names them too; the call's people follow.
    people = suggestedPeople(record, 1, directory[4], {directory[4], directory[7]}, directory);
    // directory[4] is p5 and directory[7] is p8. p5 is passed both as look-alike and as a call
    // name but takes one place; after p8 the directory order resumes from p1.
    ASSERT_EQ(people.size(), 6);
    EXPECT_EQ(people[0].id, QStringLiteral("p5"));
    EXPECT_EQ(people[1].id, QStringLiteral("p8"));
    EXPECT_EQ(people[2].id, QStringLiteral("p1"));

    // The person of another voice is left out; this voice's own person is not.
    record.speakerPeople = {{0, QStringLiteral("p1")}, {1, QStringLiteral("p2")}};
    people = suggestedPeople(record, 1, std::nullopt, {}, directory);
    // Leaving out p1 still leaves seven candidates, so the list fills to six. p2 leads because it
    // is already linked to voice 1, the voice being named.
    ASSERT_EQ(people.size(), 6);
    EXPECT_EQ(people[0].id, QStringLiteral("p2"));
    for (const ConversationPerson &person : people)
        EXPECT_NE(person.id, QStringLiteral("p1"));
}

TEST(VoiceRules, CallWindowNamesAreNewNamesAtMostThree)
{
    ConversationRecord record = ruleRecord({});
    const QList<ConversationPerson> directory{rulePerson(1, QStringLiteral("Вера Соколова"))};
    // The second title differs from the directory entry only in case, so it is skipped and does
    // not use up one of the three places. Антон, Борис and Галя fill them; Дима and Ефим fall past
    // the limit.
    record.callTitles = {QStringLiteral("Антон"), QStringLiteral("вера соколова"), QStringLiteral("Борис"),
                         QStringLiteral("Галя"), QStringLiteral("Дима"), QStringLiteral("Ефим")};
    EXPECT_EQ(callWindowNames(record, directory),
              (QStringList{QStringLiteral("Антон"), QStringLiteral("Борис"), QStringLiteral("Галя")}));
    record.callTitles = {QStringLiteral("ВЕРА СОКОЛОВА")};
    EXPECT_TRUE(callWindowNames(record, directory).isEmpty());
}

TEST(VoiceRules, TheUsersOwnTileInACallWindowIsNotOfferedAsAnotherSpeaker)
{
    ConversationRecord record = ruleRecord({});
    // Case, surrounding spaces and parentheses do not hide the user's own tile. "Тыква" begins
    // with the letters of "Ты" and must survive, so the comparison has to cover the whole name and
    // not a prefix.
    record.callTitles = {QStringLiteral("Ты"),   QStringLiteral("(Вы)"), QStringLiteral(" вы "), QStringLiteral("You"),
                         QStringLiteral("Я"),    QStringLiteral("Антон"), QStringLiteral("Тыква")};
    EXPECT_EQ(callWindowNames(record, {}), (QStringList{QStringLiteral("Антон"), QStringLiteral("Тыква")}));
}

TEST(VoiceRules, ConfirmButtonNamesTheUserOrTheFirstWord)
{
    // The isMe flag wins over the stored name, which is why a person with a full name still gives
    // "я".
    EXPECT_EQ(confirmShortName(rulePerson(1, QStringLiteral("Анна Петрова"), true)), QStringLiteral("я"));
    // Leading and repeated spaces must not yield an empty first word. A name made only of spaces
    // has no first word and gives an empty string.
    EXPECT_EQ(confirmShortName(rulePerson(1, QStringLiteral("  Вера   Соколова"))), QStringLiteral("Вера"));
    EXPECT_EQ(confirmShortName(rulePerson(1, QStringLiteral("   "))), QString());
    EXPECT_EQ(answerInitials(QStringLiteral("Я")), QStringLiteral("Я"));
    EXPECT_EQ(answerInitials(QStringLiteral("вера соколова")), QStringLiteral("ВС"));
}

TEST(VoiceRules, PersonFiguresCountAndAddUp)
{
    // Russian plural forms depend on the last two digits: 21 follows 1, but 11 does not, and 112
    // follows 12 and not 2.
    const struct {
        int count;
        QString text;
    } counts[] = {{1, QStringLiteral("1 разговор")},   {3, QStringLiteral("3 разговора")},
                  {11, QStringLiteral("11 разговоров")}, {21, QStringLiteral("21 разговор")},
                  {112, QStringLiteral("112 разговоров")}};
    for (const auto &c : counts)
        EXPECT_EQ(personCountText(c.count), c.text);
    // Lengths are in seconds and shown in whole minutes, with one minute as the least. 3930 s is
    // 65.5 minutes, which rounds up to 66 and reads as 1 ч 6 мин; a full hour keeps its 0 мин.
    EXPECT_EQ(personLengthText(20), QStringLiteral("1 мин записей"));
    EXPECT_EQ(personLengthText(3600), QStringLiteral("1 ч 0 мин записей"));
    EXPECT_EQ(personLengthText(3930), QStringLiteral("1 ч 6 мин записей"));

    ConversationPerson person = rulePerson(1, QStringLiteral("Вера"));
    EXPECT_EQ(personIdentityLine(person), QStringLiteral("Подписан в разговорах"));
    person.contactID = QStringLiteral("c1");
    EXPECT_EQ(personIdentityLine(person), QStringLiteral("Из контактов"));
    // contactID is still set at this point, so the next expectation also shows that the profile
    // line outranks the contacts line.
    person.isMe = true;
    EXPECT_EQ(personIdentityLine(person), QStringLiteral("Это ты · имя из профиля"));
}

TEST(VoiceRules, UnnamedVoiceDetailNamesTheGuessOrCountsSoloTurns)
{
    // The only turn is shared by both voices and so is not a solo turn, which gives the zero count
    // below.
    ConversationRecord record = ruleRecord({ruleTurn(0, 1, {0, 1}, "вместе", 1)});
    EXPECT_EQ(unnamedVoiceDetail(record, 1, std::nullopt), QStringLiteral("Созвон · 0 реплик"));
    for (int n : {1, 3, 5, 11, 21}) {
        QList<ConversationTurn> turns;
        for (int i = 0; i < n; ++i)
            turns.append(ruleTurn(i, i + 1, {1}, QStringLiteral("т%1").arg(i), 1));
        const QString expected = QStringLiteral("Созвон · %1 %2")
                                     .arg(n)
                                     .arg(n == 1 || n == 21 ? QStringLiteral("реплика") : n == 3 ? QStringLiteral("реплики") : QStringLiteral("реплик"));
        EXPECT_EQ(unnamedVoiceDetail(ruleRecord(turns), 1, std::nullopt), expected);
    }
    // A guessed person replaces the turn count and moves the conversation title to the end. The
    // name is inserted as it stands, without declining it.
    EXPECT_EQ(unnamedVoiceDetail(record, 1, rulePerson(1, QStringLiteral("Вера"))), QStringLiteral("Похоже на Вера · Созвон"));
}

TEST(VoiceRules, ShareSegmentTextsNameUnnamedVoices)
{
    ConversationRecord record = ruleRecord({ruleTurn(0, 1, {0}, "а", 1), ruleTurn(1, 2, {1}, "б", 1)});
    // The percentage is an argument and is not worked out from the turns: the two voices here
    // speak for 1 s each, yet the text says 40%.
    EXPECT_EQ(shareSegmentHelp(record, 1, 40), QStringLiteral("Говорящий 2 · 40% разговора · кто это?"));
    EXPECT_EQ(shareSegmentAccessibleName(record, 1, 40), QStringLiteral("Говорящий 2, без имени, 40 процентов разговора"));
    record.speakerNames[1] = QStringLiteral("Вера");
    EXPECT_EQ(shareSegmentHelp(record, 1, 40), QStringLiteral("Вера · 40% разговора"));
    EXPECT_EQ(shareSegmentAccessibleName(record, 1, 40), QStringLiteral("Вера, 40 процентов разговора"));
    EXPECT_EQ(speakerNumber(record, 1), 2);
    // Speaker 7 is not in the order {0, 1}, so the number falls back to the speaker's index plus
    // one.
    EXPECT_EQ(speakerNumber(record, 7), 8);
}

TEST(VoiceRules, SpeakerColoursDifferWithinAConversationAndFollowThePerson)
{
    EXPECT_EQ(stableNameHash(QStringLiteral("")), 0);
    // The hash multiplies by 31 and adds the next character, kept to 16 bits: 97 * 31 + 98 = 3105.
    EXPECT_EQ(stableNameHash(QStringLiteral("ab")), quint16((97 * 31 + 98) & 0xFFFF));
    ConversationRecord record = ruleRecord({}, {0, 1, 2});
    EXPECT_EQ(speakerColorIndex(record, 0), 0);
    EXPECT_EQ(speakerColorIndex(record, 2), 2);
    // A speaker missing from the order gets the index just after the three listed ones.
    EXPECT_EQ(speakerColorIndex(record, 9), 3);
    // A linked speaker takes its person's colour; a later one moves on instead of sharing it.
    const QString person = QStringLiteral("p-blue");
    record.speakerPeople[0] = person;
    // Compared through personColorIndex and not a literal, so the test holds whichever palette
    // entry the id hashes to. If that entry is 1 or 2, the speaker who would have had it must move
    // on, and the set below still has three members.
    const int personIndex = personColorIndex(person);
    EXPECT_EQ(speakerColorIndex(record, 0), personIndex);
    QSet<int> seen;
    for (int speaker : {0, 1, 2})
        seen.insert(speakerColorIndex(record, speaker));
    EXPECT_EQ(seen.size(), 3);
}

TEST(VoiceRules, SpeakerCountStartsFromTheHintOrTheVoicesHeard)
{
    // Begins with a space because it is glued to a first sentence that changes with the number of
    // voices.
    const QString rest = QStringLiteral(" Укажи, сколько людей было на самом деле, — запись разложится заново. Ручные правки реплик заменятся новой раскладкой.");
    ConversationRecord none = ruleRecord({});
    EXPECT_EQ(initialSpeakerCount(none), 1);
    EXPECT_EQ(speakerCountExplanation(none), QStringLiteral("Vesko не различил голосов.") + rest);

    ConversationRecord two = ruleRecord({ruleTurn(0, 1, {0}, "а", 1), ruleTurn(1, 2, {1}, "б", 1)});
    // The hint decides the starting count while the explanation keeps reporting the voices heard,
    // so 3 and "2 голоса" stand side by side.
    two.speakerHint = 3;
    EXPECT_EQ(initialSpeakerCount(two), 3);
    EXPECT_EQ(speakerCountExplanation(two), QStringLiteral("Vesko услышал 2 голоса.") + rest);

    QList<ConversationTurn> turns;
    QList<int> order;
    for (int i = 0; i < 10; ++i) {
        turns.append(ruleTurn(i, i + 1, {i}, "т", 1));
        order.append(i);
    }
    EXPECT_EQ(initialSpeakerCount(ruleRecord(turns, order)), 10);
    EXPECT_EQ(speakerCountExplanation(ruleRecord(turns, order)), QStringLiteral("Vesko услышал 10 голосов.") + rest);

    const struct {
        int count;
        const char *noun;
    } nouns[] = {{1, "участник"}, {2, "участника"}, {4, "участника"}, {5, "участников"}, {8, "участников"}};
    for (const auto &n : nouns)
        EXPECT_EQ(participantNoun(n.count), QString::fromUtf8(n.noun));
}

