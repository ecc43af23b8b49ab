// The prompt cards above the notes: the four rules and their priority as a table, one card
// type a day across a midnight roll, closing for good, and the stored state per account.
#include <notes/prompts/notespromptcards.h>
#include <shared/transcriptsnapshot.h>
#include <support/typedsettings.h>

#include <gtest/gtest.h>

namespace vesko::notes {
namespace {

using State = NotesPromptRules::State;

// Checks which prompt card NotesPromptRules picks for given inputs, stored state and day. The
// table test passes the state in directly, while the later tests let a rules object load it from
// the settings with refresh and then ask decide, moving in.now to cross midnights. A refresh has
// to come before decide, since the object answers for the account it has loaded. Times are fixed
// in UTC, so the day strings do not depend on the machine.
const QTimeZone utc = QTimeZone::utc();
const QDateTime now(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC);
// The calendar day of now, in the form in which the state keeps the days a card was shown.
const QString today = QStringLiteral("2026-03-10");

/// A signed-in user with a name, three dictations in the first days, settled referrals that
/// still allow invites, and statistics of three active days.
PromptInputs engaged()
{
    PromptInputs in;
    in.accountID = QStringLiteral("acc-1");
    in.firstName = QStringLiteral("Аня");
    in.referralsSettled = true;
    // An hour old, and so newer than the baseline of withBaseline(), which is a day old. That
    // makes the welcome card due unless a row changes it.
    in.latestDictation = now.addSecs(-3600);
    in.nonBlankCount = 3;
    in.firstUse = now.addDays(-5);
    in.totalActiveDays = 3;
    in.hasLoadedStats = true;
    in.hasReferrals = true;
    // With no used invites set, five are left; the row that sets usedInvites to 5 uses them up.
    in.inviteLimit = 5;
    in.canInvite = true;
    in.now = now;
    return in;
}

State withBaseline()
{
    State s;
    // Rows that move the latest dictation to two days ago put it before this point, and the
    // welcome card is then not due.
    s.welcomeBaseline = now.addDays(-1);
    return s;
}

TEST(NotesPromptCards, TheRulesInPriorityOrder)
{
    struct Row {
        const char *name;
        std::function<void(PromptInputs &, State &)> change;
        PromptCard expected;
    };
    // The order is name, welcome, survey, invite, and a row usually closes the earlier cards to
    // reach a later one. A first name of two spaces counts as missing, yet a search of one space
    // counts as a search. The survey's 14 days include the last second: exactly 14 days still
    // shows it, one second more gives the invite. With more history still to load, firstUse is not
    // enough, and the survey also needs the daily counts.
    const std::vector<Row> rows = {
        {"signed out", [](PromptInputs &in, State &) { in.accountID.reset(); }, PromptCard::none},
        {"no name", [](PromptInputs &in, State &) { in.firstName = QStringLiteral("  "); }, PromptCard::name},
        {"no name while recording", [](PromptInputs &in, State &) { in.firstName.reset(); in.isRecording = true; }, PromptCard::none},
        {"name pinned while saving", [](PromptInputs &in, State &) { in.namePinned = true; in.isRecording = true; }, PromptCard::name},
        {"welcome after the baseline", [](PromptInputs &, State &) {}, PromptCard::welcome},
        {"welcome waits for a newer dictation",
         [](PromptInputs &in, State &) { in.latestDictation = now.addDays(-2); }, PromptCard::acquisition},
        {"a search hides the welcome card", [](PromptInputs &in, State &) { in.searchQuery = QStringLiteral(" "); }, PromptCard::acquisition},
        {"referrals unsettled: the survey waits too", [](PromptInputs &in, State &) { in.referralsSettled = false; }, PromptCard::none},
        {"two dictations are not enough",
         [](PromptInputs &in, State &s) { s.welcomeClosed = true; in.nonBlankCount = 2; in.hasReferrals = false; }, PromptCard::none},
        {"survey within 14 days", [](PromptInputs &, State &s) { s.welcomeClosed = true; }, PromptCard::acquisition},
        {"survey on day 14 exactly", [](PromptInputs &in, State &s) { s.welcomeClosed = true; in.firstUse = now.addDays(-14); },
         PromptCard::acquisition},
        {"survey past 14 days gives way to the invite",
         [](PromptInputs &in, State &s) { s.welcomeClosed = true; in.firstUse = now.addDays(-14).addSecs(-1); }, PromptCard::invite},
        {"older history without daily counts",
         [](PromptInputs &in, State &s) { s.welcomeClosed = true; in.hasMoreTranscripts = true; }, PromptCard::invite},
        {"older history with counts and 14 days",
         [](PromptInputs &in, State &s) { s.welcomeClosed = true; in.hasMoreTranscripts = true; in.hasDailyWordCounts = true; in.totalActiveDays = 14; },
         PromptCard::acquisition},
        {"invite only after a closed welcome card",
         [](PromptInputs &in, State &s) { s.acquisitionClosed = true; in.latestDictation = now.addDays(-2); }, PromptCard::none},
        {"invite", [](PromptInputs &, State &s) { s.acquisitionClosed = true; s.welcomeClosed = true; }, PromptCard::invite},
        {"no invites left",
         [](PromptInputs &in, State &s) { s.acquisitionClosed = s.welcomeClosed = true; in.usedInvites = 5; }, PromptCard::none},
        {"two active days", [](PromptInputs &in, State &s) { s.acquisitionClosed = s.welcomeClosed = true; in.totalActiveDays = 2; },
         PromptCard::none},
        {"invite closed", [](PromptInputs &, State &s) { s.acquisitionClosed = s.welcomeClosed = s.inviteClosed = true; }, PromptCard::none},
    };
    for (const auto &row : rows) {
        // Fresh inputs and state for each row, so that a row states just its difference from the
        // engaged user and no change leaks into the next.
        PromptInputs in = engaged();
        State s = withBaseline();
        row.change(in, s);
        EXPECT_EQ(NotesPromptRules::decide(in, s, today), row.expected) << row.name;
    }
}

TEST(NotesPromptCards, OneCardTypeADayAcrossMidnight)
{
    TypedSettings settings;
    NotesPromptRules cards(settings, utc);
    PromptInputs in = engaged();
    State s = withBaseline();
    // Saved before the refresh, which loads it. Without a stored baseline the refresh would take
    // the latest dictation as the baseline, and the welcome card would not be due.
    engagement::VeskoPromptPolicy::save(s, *in.accountID, settings);
    cards.refresh(in, true, true, false);
    ASSERT_EQ(cards.decide(in), PromptCard::welcome);
    cards.markShownToday(in);
    EXPECT_EQ(cards.state().welcomeShownDay, today);
    // Closing the card does not free the day: the shown day stays in the state and holds back the
    // other types.
    cards.close(PromptCard::welcome);
    // The survey would be due now, but a welcome card was shown today.
    EXPECT_EQ(cards.decide(in), PromptCard::none);
    const QDateTime midnight = cards.nextMidnight(in.now);
    EXPECT_EQ(midnight, QDateTime(QDate(2026, 3, 11), QTime(0, 0), Qt::UTC));
    // The last millisecond of 10 March still belongs to the welcome card's day; the next one opens
    // the day for the survey.
    in.now = midnight.addMSecs(-1);
    EXPECT_EQ(cards.decide(in), PromptCard::none);
    in.now = midnight;
    EXPECT_EQ(cards.decide(in), PromptCard::acquisition);
    cards.refresh(in, true, true, false);
    // Nothing called markShownToday for the survey: the refresh itself records the day for a card
    // that is due.
    EXPECT_EQ(cards.state().acquisitionShownDay, "2026-03-11");
    // The invite would follow, but not on the survey's day.
    cards.close(PromptCard::acquisition);
    EXPECT_EQ(cards.decide(in), PromptCard::none);
    // Midnight of 12 March, the first day on which neither of the other two cards was shown.
    in.now = midnight.addDays(1);
    EXPECT_EQ(cards.decide(in), PromptCard::invite);
    cards.markShownToday(in);
    cards.close(PromptCard::invite);
    EXPECT_EQ(cards.decide(in), PromptCard::none);

    // Everything closed stays closed, read back from the stored state.
    NotesPromptRules again(settings, utc);
    again.refresh(in, true, true, false);
    EXPECT_TRUE(again.state().welcomeClosed && again.state().acquisitionClosed && again.state().inviteClosed);
    EXPECT_EQ(again.state().inviteShownDay, "2026-03-12");
    // The key ends in the account id, which keeps the states of two accounts apart.
    EXPECT_TRUE(settings.contains(QStringLiteral("Vesko.prompts.v1.acc-1")));
}

TEST(NotesPromptCards, TheWelcomeBaselineWaitsForOnboardingAndHistory)
{
    TypedSettings settings;
    NotesPromptRules cards(settings, utc);
    PromptInputs in = engaged();
    // The first flag is false here and the last one is true in the next call; either is enough to
    // hold the baseline back. The third call has both as needed and sets it to the latest
    // dictation.
    cards.refresh(in, false, true, false);
    EXPECT_FALSE(cards.state().welcomeBaseline);
    cards.refresh(in, true, true, true);
    EXPECT_FALSE(cards.state().welcomeBaseline);
    cards.refresh(in, true, true, false);
    EXPECT_EQ(cards.state().welcomeBaseline, in.latestDictation);
    // Not newer than the baseline: no welcome card yet; the next dictation brings it.
    EXPECT_NE(cards.decide(in), PromptCard::welcome);
    // The survey took today (it was due at the refresh); the newer dictation brings the
    // welcome card the next day.
    EXPECT_EQ(cards.state().acquisitionShownDay, today);
    // One minute past the baseline is enough to make the welcome card due, but today already
    // belongs to the survey, which stays on show.
    in.latestDictation = now.addSecs(60);
    EXPECT_EQ(cards.decide(in), PromptCard::acquisition);
    in.now = now.addDays(1);
    // On a new day the priority decides again, and welcome comes before the survey.
    EXPECT_EQ(cards.decide(in), PromptCard::welcome);
    // Another account has its own state.
    PromptInputs other = in;
    other.accountID = QStringLiteral("acc-2");
    EXPECT_EQ(cards.decide(other), PromptCard::none); // not loaded for that account
}

} // namespace
} // namespace vesko::notes

namespace vesko::notes {
namespace {

TEST(NotesPromptCards, HistoryFactsFollowTheHistory)
{
    TypedSettings settings;
    NotesPromptRules cards(settings, utc);
    std::vector<SharedTranscriptSnapshot> history(3);
    // The last entry has text but no readable time, the middle one a time but blank text. The
    // first is therefore the only one that can give a date.
    const char *times[] = {"2026-03-01T08:00:00Z", "2026-03-02T08:00:00.500Z", "not a date"};
    for (int i = 0; i < 3; ++i) {
        history[std::size_t(i)].id = QStringLiteral("n%1").arg(i);
        history[std::size_t(i)].createdAt = QString::fromLatin1(times[i]);
        history[std::size_t(i)].rawText = i == 1 ? QStringLiteral(" ") : QStringLiteral("текст");
    }
    const auto facts = cards.historyFacts(history);
    // The entry without a readable time still counts: entries 0 and 2 have text, entry 1 is blank.
    EXPECT_EQ(facts.nonBlankCount, 2);
    EXPECT_EQ(facts.earliestDictation, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC));
    EXPECT_EQ(facts.latestDictation, QDateTime(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC)); // the newer one is blank
    // The same object is asked again after the history has grown, so an answer kept from the first
    // call would fail the checks below.
    history.push_back(history.front());
    history.back().id = QStringLiteral("n3");
    history.back().createdAt = QStringLiteral("2026-03-05T08:00:00Z");
    EXPECT_EQ(cards.historyFacts(history).nonBlankCount, 3);
    EXPECT_EQ(cards.historyFacts(history).latestDictation, QDateTime(QDate(2026, 3, 5), QTime(8, 0), Qt::UTC));
}

} // namespace
} // namespace vesko::notes
