// The correction tracker: user edits of dictated text found on the virtual clock, with a
// scripted field, and the accessibility reader's refusals over the fake accessibility layer.
#include "correctiontracker.h"

#include "async.h"

#include "fakeinsertion.h"

#include "coroutinetest.h"
#include "virtualclock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using Pairs = CorrectionTracker::Pairs;
using Edits = CorrectionTracker::InsertionEdits;

namespace {

// Both fields belong to pid 42, so tests that switch between them show that the element is
// compared and not just the process.
const AtspiElement kTrackedField = FakeAccessibility::elementFor(QStringLiteral("/field"), 42);
const AtspiElement kOtherField = FakeAccessibility::elementFor(QStringLiteral("/other"), 42);

// The field as the user sees it: nothing while it cannot be read.
class ScriptedReader final : public CorrectionFieldReader {
public:
    std::optional<QString> value;
    AtspiElement focused = kTrackedField;
    // Unset, a read answers without suspending. Set, it sleeps on `clock`, which must then be
    // non-null; the fixture's SetUp sees to that.
    std::optional<Duration> delay;
    Clock *clock = nullptr;
    // Counts refused reads too, so a test can show that polling itself has stopped.
    int reads = 0;

    QCoro::Task<std::optional<QString>> readFieldValue(AtspiElement element) override
    {
        ++reads;
        // The answer is fixed before the wait: a delayed read returns what the field held when the
        // read began, even if the test changes it meanwhile.
        const auto answer = element == focused ? value : std::nullopt;
        if (delay) {
            // Copied out of the member, which a test may reset while this read is asleep.
            const Duration wait = *delay;
            co_await sleepFor(*clock, wait);
        }
        co_return answer;
    }
};

// An empty `confirmed` means the insertion has not shown up in the field yet. The test keeps its
// shared pointer and can fill it in later.
class ScriptedInsertion final : public TrackedInsertion {
public:
    std::optional<TextDeliveryTarget::Confirmed> confirmed;
    QCoro::Task<std::optional<TextDeliveryTarget::Confirmed>> confirmedInsertion() override
    {
        // Read anew on each call, so a confirmation set between two ticks is seen the next time
        // the tracker asks.
        co_return confirmed;
    }
};

class TrackerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each callback adds one entry to `found`, so its size is the number of reports, not of
        // pairs.
        reader.clock = &clock;
        tracker.onCorrectionsFound = [this](const Pairs &pairs) { found.push_back(pairs); };
    }

    // Pastes `dictated` between `before` and `after` and starts tracking it.
    std::shared_ptr<ScriptedInsertion> dictate(const QString &before, const QString &dictated,
                                               const QString &after = {}, const AtspiElement &element = kTrackedField)
    {
        // The confirmation and the reader's value are set before track is called, so the first
        // question already gets an answer. The range is offset and length: "Итак: " before
        // "встреча с Машей" gives {6, 15}.
        auto insertion = std::make_shared<ScriptedInsertion>();
        const QString text = before + dictated + after;
        insertion->confirmed = TextDeliveryTarget::Confirmed{element, text, {before.size(), dictated.size()}};
        reader.value = text;
        reader.focused = element;
        tracker.track(insertion, QStringLiteral("account-1"), false);
        return insertion;
    }

    // Lets virtual time pass in ticks, running what falls due.
    void pass(Duration span)
    {
        // Time moves in steps of at most 100 ms with events handled after each, so work resumed by
        // one step can set its next timer before the clock moves on. The last step is cut to fit:
        // 250 ms runs as 100, 100 and 50.
        const Duration end = clock.uptimeNow() + span;
        while (clock.uptimeNow() < end) {
            clock.advance(std::min<Duration>(100ms, end - clock.uptimeNow()));
            QCoreApplication::processEvents();
        }
        QCoreApplication::processEvents();
    }

    // The user leaves `text` in the field and waits long enough for it to count.
    void edit(const QString &text)
    {
        reader.value = text;
        // Three seconds is more than the two for which a value must stay unchanged, with room for
        // the tick that notices it.
        pass(3s);
    }

    // Joins the reports in order and loses how many there were; tests that care about repeats look
    // at `found` itself.
    Pairs all() const
    {
        Pairs flat;
        for (const auto &p : found)
            flat.insert(flat.end(), p.begin(), p.end());
        return flat;
    }

    // The tracker works with the clock and the reader, so both are declared before it: members are
    // built in this order and destroyed in reverse.
    VirtualClock clock;
    ScriptedReader reader;
    // Written with a capital while dictate passes "account-1": the tests track successfully only
    // because owners are compared without regard to case.
    CorrectionTracker::Session session{QStringLiteral("Account-1"), false};
    // The callback hands out the current `session`, so a test can change the account in the middle
    // of a watch.
    CorrectionTracker tracker{[this] { return session; }, clock, reader};
    std::vector<Pairs> found;
};

Pairs pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    Pairs result;
    for (const auto &[a, b] : list)
        result.push_back({QString::fromUtf8(a), QString::fromUtf8(b)});
    return result;
}

// Numbered words, all different: words(3, "x") gives "x0 x1 x2". No word can match another one by
// chance.
QString words(int count, const QString &stem)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << stem + QString::number(i);
    return list.join(QLatin1Char(' '));
}

} // namespace

TEST_F(TrackerTest, ReplacedWordIsReportedAfterTwoStableSeconds)
{
    dictate(QString(), QStringLiteral("встреча с Машей в пятницу"));
    pass(1s);
    ASSERT_TRUE(tracker.pending());
    EXPECT_EQ(tracker.pending()->edits.ranges, (CorrectionTracker::Ranges{{0, 25}}));

    reader.value = QStringLiteral("встреча с Мишей в пятницу");
    // 1.5 s after the change is still under the two stable seconds; the further second below
    // brings it to 2.5.
    pass(1500ms);
    EXPECT_TRUE(found.empty()) << "analysed before the value was stable";
    pass(1s);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], pairs({{"Машей", "Мишей"}}));
    pass(5s);
    EXPECT_EQ(found.size(), 1u) << "the same edit was reported twice";
}

TEST_F(TrackerTest, TypingAtTheEndMovesTheBaselineAtOnce)
{
    dictate(QStringLiteral("Итак: "), QStringLiteral("встреча с Машей"));
    pass(1s);
    // The old text stays whole and something is added after it. Such a value becomes the baseline
    // within 600 ms, without ever being a candidate, so the next edit is compared with the longer
    // text and yields one pair.
    reader.value = QStringLiteral("Итак: встреча с Машей и Петей");
    pass(600ms);
    ASSERT_TRUE(tracker.pending());
    EXPECT_EQ(tracker.pending()->edits.fullText, *reader.value);
    EXPECT_FALSE(tracker.candidate());
    edit(QStringLiteral("Итак: встреча с Мишей и Петей"));
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
}

TEST_F(TrackerTest, UnfinishedEditIsCompletedLater)
{
    dictate(QString(), QStringLiteral("встреча с Машей в пятницу"));
    pass(1s);
    // The word is gone and two spaces remain, long enough to count as stable. There is no pair
    // yet, but the baseline remembers the deletion as unfinished. Without that, the next edit
    // would look like a bare insertion and "Машей" would be lost.
    edit(QStringLiteral("встреча с  в пятницу"));
    EXPECT_TRUE(found.empty());
    ASSERT_TRUE(tracker.pending()->edits.unfinished);
    edit(QStringLiteral("встреча с Мишей в пятницу"));
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
    EXPECT_FALSE(tracker.pending()->edits.unfinished);
}

TEST_F(TrackerTest, ChainedEditsReportTheDictatedWord)
{
    dictate(QString(), QStringLiteral("встреча с Машей в пятницу"));
    pass(1s);
    edit(QStringLiteral("встреча с Мишей в пятницу"));
    // Compared with the previous value this is "Мишей" to "Миши". The learned pair leads back to
    // the dictated "Машей", and that is what gets reported.
    edit(QStringLiteral("встреча с Миши в пятницу"));
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], pairs({{"Машей", "Мишей"}}));
    EXPECT_EQ(found[1], pairs({{"Машей", "Миши"}}));
    // Traced back the same way, this would pair "Машей" with itself, so nothing is reported.
    edit(QStringLiteral("встреча с Машей в пятницу"));
    EXPECT_EQ(found.size(), 2u) << "going back to the dictated word is no correction";
}

TEST_F(TrackerTest, EditOutsideTheFragmentMovesTheBaseline)
{
    dictate(QStringLiteral("Заметка: "), QStringLiteral("встреча с Машей"), QStringLiteral(". Конец"));
    pass(1s);
    edit(QStringLiteral("Записка про: встреча с Машей. Конец"));
    EXPECT_TRUE(found.empty());
    ASSERT_TRUE(tracker.pending());
    // The new prefix is 13 units long where the old one was 9, so the offset moves from 9 to 13
    // while the length stays 15.
    EXPECT_EQ(tracker.pending()->edits.ranges, (CorrectionTracker::Ranges{{13, 15}})) << "the fragment must follow";
    edit(QStringLiteral("Записка про: встреча с Машей. Финал"));
    EXPECT_TRUE(found.empty());
    // Punctuation between the change and the fragment does not hide an edit of the fragment.
    edit(QStringLiteral("Записка про: встреча с Мишей! Финал"));
    // The fragment ends at 13 + 15 = 28, just where the full stop stands. The change reaches one
    // unit past that end, and the punctuation does not get into the pair.
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
}

TEST_F(TrackerTest, ValueThatKeepsChangingIsNeverAnalysed)
{
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    // A new value arrives every second, so the two stable seconds start over each time. After 20
    // seconds the baseline is still the dictated text.
    for (int i = 0; i < 20; ++i) {
        reader.value = QStringLiteral("встреча с Ми") + QString(i, QChar(u'ш'));
        pass(1s);
    }
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(tracker.pending()->edits.fullText, QStringLiteral("встреча с Машей"));
}

TEST_F(TrackerTest, WideEditsReportNothingButMoveTheBaseline)
{
    // 130 dictated words, all replaced: the changed middle is over the cap.
    const QString dictated = words(130, QStringLiteral("слово"));
    dictate(QString(), dictated);
    pass(1s);
    const QString replaced = words(130, QStringLiteral("другое"));
    // Nothing is reported, but the new text must still become the baseline, or the next edit would
    // be compared with the dictated words and be too wide again.
    edit(replaced);
    EXPECT_TRUE(found.empty());
    EXPECT_EQ(tracker.pending()->edits.fullText, replaced);
    // One word changed among them is still found: the common start and end are skipped first.
    QString one = replaced;
    one.replace(QStringLiteral("другое64 "), QStringLiteral("иное64 "));
    edit(one);
    // 64 equal words before the change and 65 after it are skipped, which leaves one word on each
    // side, far below the cap.
    EXPECT_EQ(all(), pairs({{"другое64", "иное64"}}));
}

TEST_F(TrackerTest, WatchEndsAfterThreeHundredSeconds)
{
    dictate(QString(), QStringLiteral("встреча с Машей"));
    // 296 s and the 3 s inside edit make 299, just within the limit. The next change would need
    // two stable seconds and so falls past 300.
    pass(296s);
    edit(QStringLiteral("встреча с Мишей"));
    EXPECT_EQ(found.size(), 1u) << "still inside the 300 s";
    reader.value = QStringLiteral("встреча с Миши");
    pass(6s);
    EXPECT_EQ(found.size(), 1u);
    EXPECT_FALSE(tracker.pending());
    EXPECT_FALSE(tracker.isWatching());
    // An ended watch must also stop polling, which the flags alone do not show.
    const int reads = reader.reads;
    pass(5s);
    EXPECT_EQ(reader.reads, reads) << "the field is read after the watch ended";
}

TEST_F(TrackerTest, UnconfirmedInsertionIsAskedForUntilItShowsUpOrExpires)
{
    auto insertion = std::make_shared<ScriptedInsertion>();
    reader.value = QStringLiteral("встреча с Машей");
    tracker.track(insertion, QStringLiteral("account-1"), false);
    // Ten seconds without a confirmation do not end the wait; the tracker goes on asking the same
    // insertion.
    pass(10s);
    EXPECT_TRUE(tracker.isAwaiting());
    insertion->confirmed = TextDeliveryTarget::Confirmed{kTrackedField, *reader.value, {0, 15}};
    pass(1s);
    EXPECT_FALSE(tracker.isAwaiting());
    ASSERT_TRUE(tracker.pending());

    auto never = std::make_shared<ScriptedInsertion>();
    tracker.track(never, QStringLiteral("account-1"), false);
    // 301 s outlast both the wait for this insertion and the watch on the earlier one, so both
    // flags must be false.
    pass(301s);
    EXPECT_FALSE(tracker.isAwaiting());
    EXPECT_FALSE(tracker.isWatching());
}

TEST_F(TrackerTest, AccountOrScopeChangeStopsTracking)
{
    struct Case {
        const char *what;
        std::function<void(CorrectionTracker::Session &)> change;
    };
    // Each row changes one part of the session: no owner, a different owner, or the same owner
    // with the other scope.
    const std::vector<Case> cases{
        {"signed out", [](auto &s) { s.owner.reset(); }},
        {"other account", [](auto &s) { s.owner = QStringLiteral("account-2"); }},
        {"device-only switched", [](auto &s) { s.deviceOnly = true; }},
    };
    for (const auto &c : cases) {
        // Restored on every round, since the previous case left its change in the session.
        session = {QStringLiteral("Account-1"), false};
        dictate(QString(), QStringLiteral("встреча с Машей"));
        pass(1s);
        ASSERT_TRUE(tracker.pending()) << c.what;
        c.change(session);
        // Three seconds would be enough to report this edit, so an empty `found` shows that the
        // changed session stopped it.
        reader.value = QStringLiteral("встреча с Мишей");
        pass(3s);
        EXPECT_FALSE(tracker.pending()) << c.what;
        EXPECT_FALSE(tracker.isWatching()) << c.what;
        EXPECT_TRUE(found.empty()) << c.what;

        // A track call for the old account is refused while the session differs.
        dictate(QString(), QStringLiteral("встреча с Машей"));
        // Checked without letting time pass: the refusal happens in track itself.
        EXPECT_FALSE(tracker.isAwaiting()) << c.what;
        EXPECT_FALSE(tracker.isWatching()) << c.what;
    }
}

TEST_F(TrackerTest, FindingsWaitUntilTheyMayBePublished)
{
    bool allowed = false;
    tracker.canPublish = [&] { return allowed; };
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    edit(QStringLiteral("встреча с Мишей"));
    // 13 s have now passed since the edit. The finding is held back, not thrown away.
    pass(10s);
    EXPECT_TRUE(found.empty());
    allowed = true;
    // 600 ms is less than the stable time, so permission alone releases the finding and the two
    // seconds are not counted again.
    pass(600ms);
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
}

TEST_F(TrackerTest, ReadingPausesWhileTheFieldIsAwayAndResumes)
{
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    reader.value = QStringLiteral("встреча с Мишей");
    // Only one second: the edit has been noticed but is not yet stable when the focus leaves.
    pass(1s);
    reader.focused = kOtherField; // another field or application has the focus
    pass(5s);
    EXPECT_TRUE(found.empty());
    // The candidate is dropped with the focus, so time spent away does not count as stable. The
    // baseline is kept, which is why the edit is still found after the return.
    EXPECT_FALSE(tracker.candidate());
    reader.focused = kTrackedField;
    pass(3s);
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
}

TEST_F(TrackerTest, SecondDictationIntoTheSameFieldKeepsTheFirst)
{
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    dictate(QStringLiteral("встреча с Машей. "), QStringLiteral("Обед с Петей"));
    pass(1s);
    ASSERT_TRUE(tracker.pending());
    // "встреча с Машей. " is 17 units long, so the second fragment starts there with its own 12.
    // The full stop and the space between them belong to neither.
    EXPECT_EQ(tracker.pending()->edits.ranges, (CorrectionTracker::Ranges{{0, 15}, {17, 12}}));
    edit(QStringLiteral("встреча с Мишей. Обед с Петей"));
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));

    // Into another field the first dictation's fragments are dropped.
    dictate(QString(), QStringLiteral("Ужин с Олей"), QString(), kOtherField);
    pass(1s);
    ASSERT_TRUE(tracker.pending());
    EXPECT_EQ(tracker.pending()->edits.ranges, (CorrectionTracker::Ranges{{0, 11}}));
    // The pair learned in the first field must not explain words in the second.
    EXPECT_TRUE(tracker.pending()->edits.learned.empty());
}

TEST_F(TrackerTest, ReadFinishingAfterAResetIsDropped)
{
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    // Longer than a tick of the test clock, so that reset can come while a read is under way.
    reader.delay = 300ms;
    reader.value = QStringLiteral("встреча с Мишей");
    clock.advance(500ms); // a tick starts a read that waits
    QCoreApplication::processEvents();
    tracker.reset();
    // Long enough for the sleeping read to wake and return "Мишей". Its answer belongs to the
    // watch that was reset and must bring back neither a candidate nor a baseline.
    pass(1s);
    EXPECT_FALSE(tracker.candidate());
    EXPECT_FALSE(tracker.pending());
    // The check that was running still ends, so tracking starts again.
    reader.delay.reset();
    dictate(QString(), QStringLiteral("встреча с Машей"));
    pass(1s);
    ASSERT_TRUE(tracker.pending());
    edit(QStringLiteral("встреча с Мишей"));
    EXPECT_EQ(all(), pairs({{"Машей", "Мишей"}}));
}

// The words common to both ends are skipped, and the changed middles are paired by position, only
// if both hold the same number of words and no more than five.
TEST(TrackerComparison, WordRunsPairOnlyWhenSmallAndEqual)
{
    struct Case {
        const char *from;
        const char *to;
        Pairs expected;
        CorrectionTracker::ChangeFlags flags;
    };
    const QString longWord(65, QChar(0x0436));
    // One word against three gives no pairs, nor does six against six, while five against five
    // gives five. Hyphens and apostrophes stay inside a word, and an unchanged word between two
    // changed ones is not reported. The first flag is set in the two rows where a word only
    // vanishes or appears; the second in every row but the one where just the punctuation changes.
    const std::vector<Case> cases{
        {"встреча с Машей в пятницу", "встреча с Мишей в пятницу", pairs({{"Машей", "Мишей"}}), {false, true}},
        {"один два три", "один пять шесть семь три", {}, {false, true}},
        {"а б в г д е ж з", "а 1 2 3 4 5 6 з", {}, {false, true}},
        {"а б в г д е ж", "а 1 2 3 4 5 ж", pairs({{"б", "1"}, {"в", "2"}, {"г", "3"}, {"д", "4"}, {"е", "5"}}),
         {false, true}},
        {"а б в", "а в", {}, {true, true}},
        {"а в", "а б в", {}, {true, true}},
        {"Нью-Йорк и д'Артаньян", "Нью-Джерси и д’Артаньян", pairs({{"Нью-Йорк", "Нью-Джерси"}, {"д'Артаньян", "д’Артаньян"}}),
         {false, true}},
        {"то же, самое", "то же самое!", {}, {false, false}},
        {"кот и пёс", "кошка и пёс", pairs({{"кот", "кошка"}}), {false, true}},
    };
    for (const auto &c : cases) {
        const auto [found, flags] = CorrectionTracker::wordReplacements(QString::fromUtf8(c.from), QString::fromUtf8(c.to));
        EXPECT_EQ(found, c.expected) << c.from << " -> " << c.to;
        EXPECT_EQ(flags, c.flags) << c.from << " -> " << c.to;
    }
    // A word longer than 64 units is not learned; its neighbour in the run still is.
    const auto [kept, flags] = CorrectionTracker::wordReplacements(QStringLiteral("а б в"),
                                                                   QStringLiteral("а ") + longWord + QStringLiteral(" г"));
    // The run is two words against two. The 65-unit word spoils only its own pair, and "в" still
    // goes with "г".
    EXPECT_EQ(kept, pairs({{"в", "г"}}));
    // Middles over 128 words: no pairs and no "partial".
    const auto [none, wide] = CorrectionTracker::wordReplacements(words(129, QStringLiteral("x")), QString());
    EXPECT_TRUE(none.empty());
    // 129 words against none would be a plain deletion with both flags set, as in "а б в" to "а
    // в". Over the cap the first flag stays false, so so wide a change is not taken for an
    // unfinished edit.
    EXPECT_EQ(wide, (CorrectionTracker::ChangeFlags{false, true}));
}

TEST(TrackerComparison, ChangedRegionComparesCharacters)
{
    using R = CorrectionTracker::Region;
    // A region is the common start, then the end of the change in the old text and in the new one,
    // in UTF-16 units. Equal texts give an empty region at their end.
    EXPECT_EQ(CorrectionTracker::changedRegion(QStringLiteral("abc"), QStringLiteral("abc")), (R{3, 3, 3}));
    // "a" and "c" are common, so units 1 to 2 of the old text became units 1 to 3 of the new.
    EXPECT_EQ(CorrectionTracker::changedRegion(QStringLiteral("aXc"), QStringLiteral("aYYc")), (R{1, 2, 3}));
    // Repeated letters: the common end never reaches into the common start.
    EXPECT_EQ(CorrectionTracker::changedRegion(QStringLiteral("aa"), QStringLiteral("aaa")), (R{2, 2, 3}));
    // A decomposed "й" equals the composed one; an emoji is one character.
    EXPECT_EQ(CorrectionTracker::changedRegion(QStringLiteral("мой"), QString::fromUtf8("мои\xCC\x86")), (R{3, 3, 4}));
    // The two emoji share their first UTF-16 unit. A comparison by units would start the change at
    // 2, in the middle of the pair; by characters it covers 1 to 3.
    EXPECT_EQ(CorrectionTracker::changedRegion(QString::fromUtf8("a\xF0\x9F\x98\x80" "b"),
                                               QString::fromUtf8("a\xF0\x9F\x98\x81" "b")),
              (R{1, 3, 3}));
}

TEST(TrackerComparison, FragmentEditRefusesChangesThatSpillIntoOtherText)
{
    const QString text = QStringLiteral("Тема: встреча с Машей. Конец");
    const CorrectionTracker::Ranges ranges{{6, 15}};
    // Inside the fragment.
    auto inside = CorrectionTracker::fragmentEdit(text, ranges, QStringLiteral("Тема: встреча с Мишей. Конец"));
    ASSERT_TRUE(inside);
    EXPECT_EQ(inside->pairs, pairs({{"Машей", "Мишей"}}));
    // The new word is as long as the old one, so the range stays as it was.
    EXPECT_EQ(inside->ranges, ranges);
    // Over the punctuation after it: still the fragment's edit, the range grows with it.
    auto across = CorrectionTracker::fragmentEdit(text, ranges, QStringLiteral("Тема: встреча с Мишей!! Конец"));
    ASSERT_TRUE(across);
    EXPECT_EQ(across->pairs, pairs({{"Машей", "Мишей"}}));
    // The fragment ended at 21 and the change took in the full stop up to 22. One unit longer, the
    // new text puts that end at 23, and 23 - 6 = 17.
    EXPECT_EQ(across->ranges, (CorrectionTracker::Ranges{{6, 17}}));
    // Into the letters before or after it, or wholly outside.
    EXPECT_FALSE(CorrectionTracker::fragmentEdit(text, ranges, QStringLiteral("Тема встреча с Машей. Конец")));
    // The change starts at 23, past the fragment's end at 21 and among the letters of another
    // word. The next line does the same before the fragment.
    EXPECT_FALSE(CorrectionTracker::fragmentEdit(text, ranges, QStringLiteral("Тема: встреча с Машей. Финал")));
    EXPECT_FALSE(CorrectionTracker::fragmentEdit(text, ranges, QStringLiteral("Темы: встреча с Машей. Конец")));
    // A range that does not fit the text gives nothing rather than a wrong cut.
    EXPECT_FALSE(CorrectionTracker::fragmentEdit(text, {{20, 40}}, QStringLiteral("Тема: встреча с Мишей. Конец")));
    // An edit spanning two fragments is nobody's.
    EXPECT_FALSE(CorrectionTracker::fragmentEdit(QStringLiteral("один два"), {{0, 4}, {5, 3}}, QStringLiteral("о")));
}

TEST(TrackerComparison, RebaseAndMergeFollowTheText)
{
    Edits edits{QStringLiteral("aa BBB cc"), {{3, 3}}, std::nullopt, {}};
    // Three units are added in front, so the offset goes from 3 to 6 and the length stays.
    edits.rebase(QStringLiteral("xxxaa BBB cc"));
    EXPECT_EQ(edits.ranges, (CorrectionTracker::Ranges{{6, 3}}));
    // The change lies inside the fragment, so the range shrinks with it and keeps its start.
    edits.rebase(QStringLiteral("xxxaa B cc"));
    EXPECT_EQ(edits.ranges, (CorrectionTracker::Ranges{{6, 1}}));
    edits.rebase(QStringLiteral("xxxaa  cc"));
    EXPECT_TRUE(edits.ranges.empty()) << "a fragment deleted whole is dropped";

    // A new insertion inside a carried fragment splits it.
    Edits carried{QStringLiteral("один два"), {{0, 8}}, std::nullopt, pairs({{"а", "б"}})};
    const auto merged = carried.merging({5, 4}, QStringLiteral("один три два"));
    // "один " keeps 0 to 5, the insertion takes 5 to 9, and "два" is left as a piece of its own
    // from 9 to 12. Ranges stay in text order and do not overlap.
    EXPECT_EQ(merged.ranges, (CorrectionTracker::Ranges{{0, 5}, {5, 4}, {9, 3}}));
    EXPECT_EQ(merged.learned, carried.learned);
    EXPECT_EQ(merged.fullText, QStringLiteral("один три два"));
}

// The accessibility reader: never this application, a sensitive one, a password field or
// another field than the watched one.
class ReaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        AtspiAccessibility::setBackend(desktop.accessibility);
        desktop.addApplication(42, QStringLiteral("org.kde.kate"), QStringLiteral("Kate"));
        desktop.accessibility->addField({.path = QStringLiteral("/field"), .pid = 42, .value = QStringLiteral("текст")});
        desktop.accessibility->addField({.path = QStringLiteral("/other"), .pid = 42, .value = QStringLiteral("иное")});
        desktop.accessibility->setFocus(42, QStringLiteral("/field"));
        // Notes each request for a value and lets it through. An empty result alone would not show
        // whether the value had been fetched and then dropped.
        desktop.accessibility->interceptor = [this](const AtspiElement &element, const QString &attribute) {
            if (attribute == QLatin1String("text"))
                valueReads << element.path;
            return AtspiError::success;
        };
    }
    void TearDown() override
    {
        // Drained while the fake backend is still in place, so queued work does not run without
        // it.
        AtspiAccessibility::queue().drain();
        AtspiAccessibility::setBackend(nullptr);
    }
    // The default own pid, 7, differs from the application's 42. Passing 42 makes the reader take
    // the field's application for its own. Each call builds a new reader, so no state carries
    // over.
    std::optional<QString> read(qint32 ownPid = 7)
    {
        AccessibilityFieldReader reader(desktop.windows, ownPid);
        return test::runTask(reader.readFieldValue(kTrackedField));
    }
    VirtualClock clock;
    FakeDesktop desktop{clock};
    QStringList valueReads;
};

TEST_F(ReaderTest, ReadsOnlyTheWatchedOrdinaryField)
{
    EXPECT_EQ(read(), QStringLiteral("текст"));
    EXPECT_FALSE(read(42)) << "this application's own field";

    // The frontmost process is still the right one; the read is refused because another element in
    // it has the focus.
    desktop.accessibility->setFocus(42, QStringLiteral("/other"));
    EXPECT_FALSE(read());
    desktop.accessibility->setFocus(42, QStringLiteral("/field"));

    // The field keeps its focus inside the application, but with no frontmost application it must
    // not be read.
    desktop.windows.setFrontmost(std::nullopt);
    EXPECT_FALSE(read());
    desktop.windows.setFrontmost(42);

    // The successful read at the start has left an entry here, so the list is emptied before
    // checking that nothing is asked for.
    valueReads.clear();
    desktop.accessibility->modify(QStringLiteral("/field"), [](auto &f) { f.textRole = QStringLiteral("password text"); });
    EXPECT_FALSE(read());
    EXPECT_TRUE(valueReads.isEmpty()) << "a password field's value was asked for";
    // The field is made ordinary again, so that the refusals below come from the application's
    // identity and not from the role.
    desktop.accessibility->modify(QStringLiteral("/field"), [](auto &f) { f.textRole.clear(); });

    for (const char *identity : {"com.bitwarden.desktop", "org.keepassxc.KeePassXC", "org.gnome.seahorse.Application",
                                 "ru.sberbank.online"}) {
        // Registered again under the same pid with another identity; the loop leaves the field,
        // its role and its focus alone.
        desktop.addApplication(42, QString::fromLatin1(identity), QStringLiteral("x"));
        valueReads.clear();
        EXPECT_FALSE(read()) << identity;
        EXPECT_TRUE(valueReads.isEmpty()) << identity;
    }
}
