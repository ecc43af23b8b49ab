// Learning the user's corrections: when a plan is made, asked, deferred, applied and undone,
// against a real dictionary on a virtual clock and the overlay's notices in memory.

#include "dictionarytestsupport.h"

#include "clock.h"
#include "typedsettings.h"

#include <dictionary/correctionlearning.h>
#include <overlay/fakelearningnotices.h>

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using vesko::app::FakeLearningNotices;
using vesko::overlay::LearningNoticeKind;

namespace {

// The steps handed to the learner read these fields each time they are called, so a test can
// change the owner, the setting or the busy state after start() and the learner sees it at its
// next look.
class CorrectionLearningTest : public DictionaryRig {
protected:
    bool enabled = true;
    std::optional<QString> owner = kAccount;
    bool busy = false;
    bool dictating = false;
    bool withNotices = true;
    FakeLearningNotices notices;
    std::vector<QString> openedWords;
    int turnedOn = 0;
    std::unique_ptr<CorrectionLearning> learning;

    // Opens the dictionary for kAccount whatever owner says, which lets a test make the two
    // disagree. A second call replaces the learner but keeps the manager, the settings and the
    // notices shown so far.
    CorrectionLearning &start()
    {
        open(kAccount);
        CorrectionLearning::Steps steps;
        steps.isEnabled = [this] { return enabled; };
        steps.ownerID = [this] { return owner; };
        // A dictation counts as busy too, so setting dictating alone is enough to hold a question
        // back.
        steps.isBusy = [this] { return busy || dictating; };
        steps.isDictating = [this] { return dictating; };
        steps.notices = [this]() -> overlay::LearningNotices * { return withNotices ? &notices : nullptr; };
        steps.openEntry = [this](const QString &word) { openedWords.push_back(word); };
        learning = std::make_unique<CorrectionLearning>(*manager, defaults, clock, std::move(steps));
        QObject::connect(learning.get(), &CorrectionLearning::learningTurnedOn, [this] { ++turnedOn; });
        return *learning;
    }
    // Moves the virtual clock first and then processes Qt events, so whatever was posted as the
    // time passed is delivered before the test looks.
    void advance(Duration by)
    {
        clock.advance(by);
        QCoreApplication::processEvents();
    }
    // The original is already in lower case, so it can be used directly as the key in
    // correctionPairs().
    static std::vector<DictionaryReplacement> vesko() { return {{u"веско"_s, u"Vesko"_s}}; }
};

} // namespace

TEST_F(CorrectionLearningTest, NothingIsPlannedWithoutTheSettingOrTheDictionarysAccount)
{
    struct Case {
        const char *name;
        bool enabled;
        std::optional<QString> owner;
    };
    const std::vector<Case> cases = {
        {"setting off", false, kAccount},
        {"signed out", true, std::nullopt},
        {"another account than the dictionary's", true, kOther},
    };
    for (const auto &c : cases) {
        auto &l = start();
        // Set after start(), so the dictionary is open for kAccount in all three cases and only
        // the learner's own checks can stop the plan.
        enabled = c.enabled;
        owner = c.owner;
        l.learnFromCorrections(vesko());
        EXPECT_FALSE(l.pendingPlan()) << c.name;
        EXPECT_TRUE(notices.shown.empty()) << c.name;
        EXPECT_TRUE(manager->correctionPairs().empty()) << c.name;
    }
}

TEST_F(CorrectionLearningTest, OriginalsDifferingInCaseMergeToTheLaterPair)
{
    auto &l = start();
    // Being busy keeps the first plan pending, so the second call has something to merge with.
    busy = true;
    l.learnFromCorrections(vesko());
    l.learnFromCorrections({{u"ВЕСКО"_s, u"Веско"_s}, {u"хабр"_s, u"Хабр"_s}});
    ASSERT_TRUE(l.pendingPlan());
    const auto &corrections = l.pendingPlan()->corrections;
    // Three pairs went in and two remain: «веско» and «ВЕСКО» share a key, and the later pair wins
    // with its own spelling and correction.
    ASSERT_EQ(corrections.size(), 2u);
    EXPECT_EQ(corrections[0].original, u"ВЕСКО"_s);
    EXPECT_EQ(corrections[0].corrected, u"Веско"_s);
    EXPECT_EQ(corrections[1].original, u"хабр"_s);
    EXPECT_TRUE(notices.shown.empty()) << "busy: the question waits";
}

TEST_F(CorrectionLearningTest, QuestionComesHalfASecondAfterTheDictationEndsAndItsButtonApplies)
{
    auto &l = start();
    dictating = true;
    l.learnFromCorrections(vesko());
    // Two seconds are several half-second checks, and none of them may ask while the dictation
    // lasts.
    advance(2s);
    EXPECT_TRUE(notices.shown.empty());
    dictating = false;
    advance(500ms);
    ASSERT_EQ(notices.shown.size(), 1u);
    // Taken by value, because onAction() shows another notice and back() is then a different one.
    const auto question = notices.shown.back();
    EXPECT_EQ(question.kind, overlay::LearningNoticeKind::Suggestion);
    EXPECT_EQ(question.title, u"Запомнить исправление?"_s);
    EXPECT_EQ(question.actionTitle, u"Добавить"_s);
    EXPECT_EQ(question.duration, 18.0);
    EXPECT_EQ(question.text, u"«веско» → «Vesko»"_s);
    EXPECT_EQ(question.createdAt, clock.wallNow());
    ASSERT_EQ(question.changes.size(), 1u);
    EXPECT_EQ(question.changes[0].correct, u"Vesko"_s);
    EXPECT_EQ(notices.bottomRequests, 1);

    question.onAction();
    EXPECT_EQ(manager->correctionPairs().at(u"веско"_s), u"Vesko"_s);
    EXPECT_FALSE(l.pendingPlan());
    EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::Applied);
    EXPECT_EQ(notices.shown.back().title, u"Замена добавлена в словарь"_s);
    // Accepting one question does not switch the account to automatic learning.
    EXPECT_EQ(turnedOn, 0);
}

TEST_F(CorrectionLearningTest, PluralTitlesForSeveralCorrections)
{
    auto &l = start();
    // Nothing is busy here, so the question appears at once, without advancing the clock. Two
    // corrections select the plural title, both now and once they are applied.
    l.learnFromCorrections({{u"веско"_s, u"Vesko"_s}, {u"хабр"_s, u"Хабр"_s}});
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown.back().title, u"Запомнить исправления?"_s);
    notices.shown.back().onAction();
    EXPECT_EQ(notices.shown.back().title, u"Замены добавлены в словарь"_s);
}

TEST_F(CorrectionLearningTest, GivesUpAfterItsChecksAndKeepsThePlan)
{
    auto &l = start();
    busy = true;
    l.learnFromCorrections(vesko());
    // Goes five steps past the allowed number of checks while still busy, so the wait has
    // certainly ended before busy is cleared.
    for (int i = 0; i < CorrectionLearning::kDeferralChecks + 5; ++i)
        advance(500ms);
    busy = false;
    for (int i = 0; i < 4; ++i)
        advance(500ms);
    // Becoming free no longer brings the question up, since nothing is checking any more, but the
    // plan itself is kept.
    EXPECT_TRUE(notices.shown.empty());
    EXPECT_TRUE(l.pendingPlan());

    // Asked to defer again (a dictation ended), the pending plan is asked.
    l.deferPendingNotice();
    advance(500ms);
    ASSERT_EQ(notices.shown.size(), 1u);
    EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::Suggestion);
}

TEST_F(CorrectionLearningTest, AnOwnerChangeWhileWaitingEndsTheWait)
{
    auto &l = start();
    busy = true;
    l.learnFromCorrections(vesko());
    // The owner changes and busy clears before the first check, so only the owner can be what
    // holds the question back.
    owner = kOther;
    busy = false;
    advance(500ms);
    EXPECT_TRUE(notices.shown.empty());
}

TEST_F(CorrectionLearningTest, StalePlanIsRecomputedAndAskedAgain)
{
    auto &l = start();
    l.learnFromCorrections(vesko());
    ASSERT_EQ(notices.shown.size(), 1u);
    // A copy, because the pending plan is about to be replaced by a recomputed one.
    const auto first = *l.pendingPlan();
    // An unrelated pair is enough to make the plan stale: the dictionary no longer matches the
    // state the plan was computed from.
    ASSERT_TRUE(manager->addCorrection(u"хабр"_s, u"Хабр"_s));
    l.applyPlan(first, false);
    ASSERT_TRUE(l.pendingPlan());
    // Nothing was written. The same corrections were planned again under a new id, and the user
    // has to agree to that new plan.
    EXPECT_NE(l.pendingPlan()->id, first.id);
    EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::Suggestion);
    EXPECT_FALSE(manager->correctionPairs().contains(u"веско"_s));

    // "Добавить" on the older question shows the pending one instead.
    const auto before = notices.shown.size();
    l.applyPlan(first, false);
    EXPECT_EQ(notices.shown.size(), before + 1);
    EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::Suggestion);
}

TEST_F(CorrectionLearningTest, APlanOfAnotherOwnerOrPrivacyIsNotApplied)
{
    auto &l = start();
    l.learnFromCorrections(vesko());
    const auto plan = *l.pendingPlan();
    // The plan was made while the account used the cloud; with device-only recognition on, it
    // belongs to another privacy setting and is refused.
    setDeviceOnly(kAccount, true);
    l.applyPlan(plan, false);
    EXPECT_TRUE(manager->correctionPairs().empty());
    // Put back first, so that the second refusal can only come from the owner.
    setDeviceOnly(kAccount, false);
    owner = kOther;
    l.applyPlan(plan, false);
    EXPECT_TRUE(manager->correctionPairs().empty());
    // Both refusals are silent: the one notice is still the original question.
    EXPECT_EQ(notices.shown.size(), 1u);
}

TEST_F(CorrectionLearningTest, AutomaticModeAppliesAndUndoReverts)
{
    // The mode is stored per account, so it is written under the key of the account that start()
    // opens.
    defaults.setValue(DictionaryManager::learningModeKey(kAccount), u"automatic"_s);
    auto &l = start();
    l.learnFromCorrections(vesko());
    ASSERT_EQ(notices.shown.size(), 1u);
    const auto applied = notices.shown.back();
    EXPECT_EQ(applied.kind, overlay::LearningNoticeKind::Applied);
    EXPECT_EQ(applied.duration, 10.0);
    EXPECT_EQ(applied.actionTitle, u"Отменить"_s);
    EXPECT_TRUE(manager->correctionPairs().contains(u"веско"_s));
    applied.onAction();
    EXPECT_FALSE(manager->correctionPairs().contains(u"веско"_s));
    // Undo hides the notice instead of showing another, and since it succeeded there is no need to
    // open the dictionary.
    EXPECT_EQ(notices.hides, 1);
    EXPECT_TRUE(openedWords.empty());
}

TEST_F(CorrectionLearningTest, UndoOfAChangedRuleOpensTheDictionaryAtTheWord)
{
    defaults.setValue(DictionaryManager::learningModeKey(kAccount), u"automatic"_s);
    auto &l = start();
    l.learnFromCorrections(vesko());
    const auto applied = notices.shown.back();
    // The user gives the same key another value after it was learned. Undoing now would discard
    // that later edit, so the rule is left as it is and the word is opened instead.
    ASSERT_TRUE(manager->addCorrection(u"веско"_s, u"VESKO"_s));
    applied.onAction();
    // The step receives the correction that was learned, «Vesko», not the key and not the newer
    // value.
    EXPECT_EQ(openedWords, std::vector<QString>{u"Vesko"_s});
    EXPECT_EQ(manager->correctionPairs().at(u"веско"_s), u"VESKO"_s);

    // Its "open" opens the word for its own owner only.
    applied.onOpen();
    owner = kOther;
    applied.onOpen();
    // One entry comes from the undo and one from the first onOpen(); the call made under the other
    // owner adds none.
    EXPECT_EQ(openedWords, (std::vector<QString>{u"Vesko"_s, u"Vesko"_s}));
}

TEST_F(CorrectionLearningTest, ChoosingAutomaticFromTheQuestionStoresTheMode)
{
    auto &l = start();
    l.learnFromCorrections(vesko());
    ASSERT_EQ(notices.shown.size(), 1u);
    // One press stores the mode, announces it through learningTurnedOn and applies the waiting
    // plan without asking again.
    notices.shown.back().onEnableAutomatic();
    EXPECT_EQ(defaults.stringValue(DictionaryManager::learningModeKey(kAccount)), u"automatic"_s);
    // A second setting, whose key carries no account id, is written as a bool next to the
    // account's text value.
    EXPECT_EQ(defaults.value(u"VeskoMac.autoLearnCorrections"_s), QVariant(true));
    EXPECT_EQ(turnedOn, 1);
    EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::Applied);
}

TEST_F(CorrectionLearningTest, DismissDropsOnlyItsOwnPlan)
{
    auto &l = start();
    l.learnFromCorrections(vesko());
    // A random id matches no plan, so the plan survives although the overlay is hidden all the
    // same.
    l.dismissSuggestion(QUuid::createUuid());
    EXPECT_TRUE(l.pendingPlan());
    EXPECT_EQ(notices.hides, 1);
    // The notice's own callback dismisses the plan it was shown for, so this time the plan goes as
    // well.
    notices.shown.back().onDismiss();
    EXPECT_FALSE(l.pendingPlan());
    EXPECT_EQ(notices.hides, 2);
}

TEST_F(CorrectionLearningTest, AnOwnerChangeDropsThePlanAndADictionaryNoticeOnly)
{
    auto &l = start();
    l.learnFromCorrections(vesko());
    ASSERT_TRUE(notices.visible);
    l.dropPendingForOwnerChange();
    EXPECT_FALSE(l.pendingPlan());
    EXPECT_FALSE(notices.visible);

    // Nothing is pending any more and the visible notice did not come from the learner, so a
    // second drop must not hide it.
    overlay::LearningNotice other;
    other.kind = overlay::LearningNoticeKind::Information;
    notices.show(other);
    l.dropPendingForOwnerChange();
    EXPECT_TRUE(notices.visible) << "a notice of its own stays";
}

TEST_F(CorrectionLearningTest, AFailedPlanIsToldUnlessADictationIsUnderWay)
{
    // The order matters little because the first pass clears the notices at its end; the second
    // then starts empty and must stay so.
    for (const bool whileDictating : {false, true}) {
        auto &l = start();
        dictating = whileDictating;
        // A correction of 65 characters is too long for the dictionary, so planning fails with an
        // error instead of finding nothing to learn.
        l.learnFromCorrections({{u"тест"_s, u"x"_s.repeated(65)}});
        EXPECT_FALSE(l.pendingPlan());
        if (whileDictating) {
            EXPECT_TRUE(notices.shown.empty());
            continue;
        }
        ASSERT_EQ(notices.shown.size(), 1u);
        EXPECT_EQ(notices.shown.back().kind, overlay::LearningNoticeKind::NotPrepared);
        EXPECT_EQ(notices.shown.back().title, u"Не удалось подготовить замену"_s);
        // The notice repeats the manager's own error, so the user reads the actual reason.
        EXPECT_EQ(notices.shown.back().text, *manager->syncError());
        notices.shown.clear();
    }
}

TEST_F(CorrectionLearningTest, WithoutTheOverlayNothingIsShownAndTheAutomaticApplyStillHappens)
{
    defaults.setValue(DictionaryManager::learningModeKey(kAccount), u"automatic"_s);
    // The learner now gets a null overlay. Applying must not depend on being able to show the
    // result.
    withNotices = false;
    auto &l = start();
    l.learnFromCorrections(vesko());
    EXPECT_TRUE(manager->correctionPairs().contains(u"веско"_s));
    EXPECT_TRUE(notices.shown.empty());
}

TEST_F(CorrectionLearningTest, DetailsListTheLastCorrectionsChangeFirst)
{
    // Filled in by hand, since details() is static and works from the plan alone, without a
    // dictionary.
    DictionaryManager::LearningPlan plan;
    plan.before = {{u"кот"_s, u"кит"_s}};
    plan.after = {{u"тест"_s, u"текст"_s}, {u"веско"_s, u"Vesko"_s}};
    plan.operations = {{u"1"_s, u"delete_pair"_s, u"кот"_s, std::nullopt},
                       {u"2"_s, u"set_pair"_s, u"тест"_s, u"текст"_s},
                       {u"3"_s, u"set_pair"_s, u"веско"_s, u"Vesko"_s}};
    // The last correction, «  Тест », matches the «тест» operation once trimmed and lower-cased.
    // That change moves to the front, and the others keep the order of the operations: «кот», then
    // «веско».
    plan.corrections = {{u"Веско"_s, u"Vesko"_s}, {u"  Тест "_s, u"текст"_s}};
    const auto changes = CorrectionLearning::details(plan);
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_EQ(changes[0].wrong, u"тест"_s);
    EXPECT_EQ(changes[0].correct, u"текст"_s);
    // The old value is looked up in before. «тест» is not there, so it has none, while the deleted
    // «кот» has an old value and no new one.
    EXPECT_FALSE(changes[0].previous);
    EXPECT_EQ(changes[1].wrong, u"кот"_s);
    EXPECT_EQ(changes[1].previous, u"кит"_s);
    EXPECT_FALSE(changes[1].correct);
    EXPECT_EQ(changes[2].wrong, u"веско"_s);
}
