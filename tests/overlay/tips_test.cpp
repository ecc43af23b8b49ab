// The dictation tips: when a tip is handed out (successes, the weekly gap, word counts, the
// two presentations), how answers and uses close it, the per-owner stored JSON as a golden
// file, and what an unreadable value does.
#include <overlay/tips/dictationtips.h>
#include <support/typedsettings.h>

#include <QFile>

#include <gtest/gtest.h>

namespace vesko::app {
namespace {

// A fixed instant in UTC, so that the week arithmetic and the stored text compared with the golden
// file do not depend on the day or time zone of the run.
const QDateTime t0(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

/// The tips' own choice (the panel's int overload answers in its own type).
std::optional<overlay::DictationTip> pick(overlay::DictationTips &tips, qint64 words, bool styles, bool translation, const QDateTime &now)
{
    return tips.choose(words, styles, translation, now);
}

class DictationTipsTest : public ::testing::Test {
protected:
    // The owner is set first because a success without an owner is dropped. The ids note-0, note-1
    // and so on are distinct, so each one counts, up to the limit of five.
    void ownedWithSuccesses(int n)
    {
        tips.setOwner(QStringLiteral("User@Example.com"));
        for (int i = 0; i < n; ++i)
            tips.recordSuccess(QStringLiteral("note-%1").arg(i));
    }
    // The key is spelled out in lower case instead of asked from storageKey(), although the owner
    // is set in mixed case, so a change in how keys are built shows up here.
    QByteArray stored() { return settings.value(QStringLiteral("VeskoMac.user@example.com.dictationTips.v1")).toByteArray(); }

    // Must stay above tips, which is constructed from it: members are built in order of
    // declaration.
    TypedSettings settings;
    overlay::DictationTips tips{settings};
};

TEST_F(DictationTipsTest, ChoosingFollowsSuccessesWordsAndAvailability)
{
    struct Row {
        const char *name;
        int successes;
        qint64 words;
        bool styles;
        bool translation;
        std::optional<overlay::DictationTip> expected;
    };
    // The rows sit on both sides of each threshold: styles needs 3 successes and 20 words,
    // translation 5 successes and 3 words. With both open, styles goes first.
    const std::vector<Row> rows = {
        {"two successes", 2, 40, true, true, std::nullopt},
        {"three successes, 20 words", 3, 20, true, true, overlay::DictationTip::styles},
        {"19 words", 3, 19, true, true, std::nullopt},
        {"styles unavailable, four successes", 4, 40, false, true, std::nullopt},
        {"translation with five", 5, 3, false, true, overlay::DictationTip::translation},
        {"two words", 5, 2, false, true, std::nullopt},
        {"nothing available", 5, 40, false, false, std::nullopt},
        {"both qualify", 5, 40, true, true, overlay::DictationTip::styles},
    };
    for (const auto &row : rows) {
        // Empties the store between rows. Otherwise the styles tip handed out at t0 in the second
        // row would hold back, through the weekly gap, the translation tip the fifth row expects
        // at the same t0.
        settings.setValue(QStringLiteral("VeskoMac.user@example.com.dictationTips.v1"), QVariant());
        ownedWithSuccesses(row.successes);
        EXPECT_EQ(pick(tips, row.words, row.styles, row.translation, t0), row.expected) << row.name;
    }
}

TEST_F(DictationTipsTest, SuccessesCountDistinctIdsUpToFive)
{
    tips.recordSuccess("a"); // no owner yet
    ownedWithSuccesses(0);
    // The repeated a and the empty id add nothing, b to e fill the list to five, and f finds it
    // full.
    for (const char *id : {"a", "a", "", "b", "c", "d", "e", "f"})
        tips.recordSuccess(QString::fromLatin1(id));
    EXPECT_EQ(tips.state().successfulIDs, (std::vector<QString>{"a", "b", "c", "d", "e"}));
}

TEST_F(DictationTipsTest, AWeekBetweenTipsAndAtMostTwoPresentations)
{
    ownedWithSuccesses(5);
    const qint64 week = 604800;
    EXPECT_EQ(pick(tips, 40, true, true, t0), overlay::DictationTip::styles);
    // The gap holds for all tips together: one second short of the week, even translation, not
    // shown yet, is withheld.
    EXPECT_EQ(pick(tips, 40, true, true, t0.addSecs(week - 1)), std::nullopt);
    // Styles was shown and left unanswered: translation's turn, exactly a week later.
    EXPECT_EQ(pick(tips, 40, true, true, t0.addSecs(week)), overlay::DictationTip::translation);
    const QDateTime answered = t0.addSecs(week + 10);
    // With true the tip is only put off, and the week runs from the answer, not from the showing:
    // shown at t0 plus one week and answered 10 s later, it may return at t0 plus two weeks and 10
    // s.
    tips.dismiss(overlay::DictationTip::translation, true, answered);
    EXPECT_EQ(tips.entry(overlay::DictationTip::translation).retryAfter, answered.addSecs(week));
    // Styles is passed as unavailable, so the answer depends on translation alone.
    EXPECT_EQ(pick(tips, 40, false, true, answered.addSecs(week - 1)), std::nullopt);
    EXPECT_EQ(pick(tips, 40, false, true, answered.addSecs(week)), overlay::DictationTip::translation);
    const auto entry = tips.entry(overlay::DictationTip::translation);
    EXPECT_EQ(entry.presentations, 2);
    // Handing the tip out again uses up the retry date as well as counting the second
    // presentation.
    EXPECT_FALSE(entry.retryAfter);
    tips.dismiss(overlay::DictationTip::translation, true, answered.addSecs(week));
    EXPECT_EQ(pick(tips, 40, true, true, answered.addSecs(5 * week)), std::nullopt); // never a third time
}

TEST_F(DictationTipsTest, AnswersAndUsesCloseATip)
{
    ownedWithSuccesses(5);
    // With false the tip is closed for good. Since it was never handed out by choose, no weekly
    // gap starts and translation comes at the same t0.
    tips.dismiss(overlay::DictationTip::styles, false, t0);
    EXPECT_EQ(pick(tips, 40, true, true, t0), overlay::DictationTip::translation);

    // An id with the translation: prefix counts for translation and formal counts for styles,
    // while clean, none and custom-1 count for neither.
    const std::vector<std::tuple<QStringList, bool, bool>> history = {
        {{"translation:fr"}, false, true},
        {{"formal", "formal"}, true, false},
        {{"clean", "none", "custom-1"}, false, false},
    };
    for (const auto &[styles, stylesUsed, translationUsed] : history) {
        tips.setOwner(QStringLiteral("history@example.com"));
        tips.recordStylizationUsage(styles);
        EXPECT_EQ(tips.isUsed(overlay::DictationTip::styles), stylesUsed) << styles.join(',').toStdString();
        EXPECT_EQ(tips.isUsed(overlay::DictationTip::translation), translationUsed) << styles.join(',').toStdString();
        // Clears the marks of this row, as the next one uses the same owner. The key can be
        // dereferenced because an owner is set.
        settings.setValue(*tips.storageKey(), QVariant());
    }
    tips.setOwner(QStringLiteral("dictation@example.com"));
    // A style of none with an empty language marks neither tip; the call below, with a named style
    // and a language, marks both at once.
    tips.recordDictationUsage(QStringLiteral("none"), QString());
    EXPECT_FALSE(tips.isUsed(overlay::DictationTip::styles) || tips.isUsed(overlay::DictationTip::translation));
    tips.recordDictationUsage(QStringLiteral("yoda"), QStringLiteral("de"));
    EXPECT_TRUE(tips.isUsed(overlay::DictationTip::styles) && tips.isUsed(overlay::DictationTip::translation));

    // Marking a used tip again writes nothing.
    int writes = 0;
    // Connected only now, so the writes made by the usage calls above are not counted.
    QObject::connect(&settings, &TypedSettings::changed, [&writes] { ++writes; });
    tips.markUsed(overlay::DictationTip::styles);
    EXPECT_EQ(writes, 0);
}

TEST_F(DictationTipsTest, StoredPerOwnerAsTheGoldenJson)
{
    ownedWithSuccesses(3);
    EXPECT_EQ(tips.storageKey(), "VeskoMac.user@example.com.dictationTips.v1");
    ASSERT_EQ(pick(tips, 25, true, false, t0), overlay::DictationTip::styles);
    tips.dismiss(overlay::DictationTip::styles, true, t0);
    QFile golden(QStringLiteral(VESKO_TIPS_GOLDEN "/dictation_tips.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    // Compared as text, so the order of keys and the spacing matter too; trimmed() only takes off
    // white space around the file's content, such as a final newline.
    EXPECT_EQ(stored().toStdString(), golden.readAll().trimmed().toStdString());
    // Checked separately because toByteArray() in stored() would convert a string as well and hide
    // a change of type.
    EXPECT_EQ(settings.value(*tips.storageKey()).typeId(), QMetaType::QByteArray);

    // Another letter case is the same owner; signing out forgets nothing stored.
    overlay::DictationTips again(settings);
    // A second object over the same settings can match only by reading what the first one stored.
    again.setOwner(QStringLiteral("USER@EXAMPLE.COM"));
    EXPECT_EQ(again.state(), tips.state());
    again.setOwner(std::nullopt);
    // A year on, with enough words and both features available, the missing owner alone withholds
    // the tip.
    EXPECT_EQ(pick(again, 40, true, true, t0.addYears(1)), std::nullopt);
    again.recordSuccess("x");
    EXPECT_EQ(again.storageKey(), std::nullopt);
}

TEST_F(DictationTipsTest, AnUnreadableValueStartsEmpty)
{
    const QString key = QStringLiteral("VeskoMac.user@example.com.dictationTips.v1");
    // The first value is valid JSON with three ids in it, yet none of them survive: a value is
    // taken whole or not at all.
    for (const QByteArray &bad : {QByteArray(R"({"successfulIDs":["a","b","c"],"entries":{"styles":{"presentations":1,"dismissed":false}}})"),
                                  QByteArray(R"({"entries":{}})"), QByteArray("not json")}) {
        settings.setValue(key, bad);
        tips.setOwner(QStringLiteral("user@example.com"));
        EXPECT_EQ(tips.state(), overlay::DictationTips::State{}) << bad.toStdString();
    }
    // A stored string instead of bytes must also end in an empty list.
    settings.setValue(key, QStringLiteral("text, not data"));
    tips.setOwner(QStringLiteral("user@example.com"));
    EXPECT_TRUE(tips.state().successfulIDs.empty());
}

} // namespace
} // namespace vesko::app
