// Learning from corrections, and the exchange with the keyboard's shared dictionary file.

#include "dictionarytestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;

namespace {

class DictionaryLearning : public DictionaryRig {};

} // namespace

TEST_F(DictionaryLearning, PlanApplyAndUndo)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"кот"_s, u"кит"_s));
    const auto plan = m.learningPlan({{u"тест"_s, u"текст"_s}});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->ownerID, kAccount);
    // Making the plan changed nothing: its before still equals the live pairs.
    EXPECT_EQ(plan->before, m.correctionPairs());
    ASSERT_EQ(plan->operations.size(), 1u);
    EXPECT_EQ(plan->summary(), u"«тест» → «текст»"_s);

    ASSERT_TRUE(m.apply(*plan));
    EXPECT_EQ(m.correctionPairs(), plan->after);
    // A plan is applied only while the pairs equal its before, so the second attempt is refused
    // instead of being repeated.
    EXPECT_FALSE(m.apply(*plan));
    EXPECT_EQ(m.syncError(), u"Словарь изменился. Проверь предложение заново."_s);

    ASSERT_TRUE(m.revertLearningPlan(*plan));
    EXPECT_EQ(m.correctionPairs(), plan->before);
    // Undo has the mirrored condition: the pairs must equal the plan's after, which the first undo
    // has just changed.
    EXPECT_FALSE(m.revertLearningPlan(*plan));
    EXPECT_EQ(m.syncError(), u"Словарь уже изменился. Открой слово, чтобы исправить его."_s);
}

TEST_F(DictionaryLearning, NothingToLearnGivesNoPlanAndNoMessage)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"тест"_s, u"текст"_s));
    // The pair is already known, so there is no plan and no error; a correction that is too long
    // also gives no plan but sets syncError(). That is how a caller tells the two apart.
    EXPECT_FALSE(m.learningPlan({{u"тест"_s, u"текст"_s}}));
    EXPECT_FALSE(m.syncError());
    EXPECT_FALSE(m.learningPlan({{u"тест"_s, u"x"_s.repeated(65)}}));
    EXPECT_EQ(m.syncError(), UnifiedDictionaryError(UnifiedDictionaryError::Case::invalid).description());
}

TEST_F(DictionaryLearning, SummaryOfSetAndRemove)
{
    DictionaryManager::LearningPlan plan;
    plan.before = {{u"кот"_s, u"кит"_s}};
    plan.after = {{u"тест"_s, u"текст"_s}};
    // The delete operation carries no value, so the summary has to take «кит» from before.
    plan.operations = {{u"1"_s, u"set_pair"_s, u"тест"_s, u"текст"_s}, {u"2"_s, u"delete_pair"_s, u"кот"_s, std::nullopt}};
    EXPECT_EQ(plan.summary(), u"«тест» → «текст»\nУбрать правило «кот» → «кит»"_s);
}

TEST_F(DictionaryLearning, StalePlansAreRefused)
{
    auto &m = open();
    const auto plan = m.learningPlan({{u"тест"_s, u"текст"_s}});
    ASSERT_TRUE(plan);
    // Switching away and back leaves the same pairs, but the scope has a new revision, and a plan
    // made under the old one is no longer accepted.
    m.openAccountStorage(kOther);
    m.openAccountStorage(kAccount);
    EXPECT_FALSE(m.apply(*plan)) << "another revision";

    const auto fresh = m.learningPlan({{u"тест"_s, u"текст"_s}});
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(m.apply(*fresh));
    // Undo compares the whole set of pairs, so even an unrelated addition blocks it and the
    // learned pair stays.
    ASSERT_TRUE(m.addCorrection(u"x"_s, u"y"_s));
    EXPECT_FALSE(m.revertLearningPlan(*fresh)) << "another pair changed since";
    EXPECT_EQ(m.correctionPairs().count(u"тест"_s), 1u);
}

TEST_F(DictionaryLearning, UndoRemovesAKeyWithCapitalsExactly)
{
    auto &m = open();
    // Built by hand, because learningPlan() would normalise the key and the capital letter would
    // be lost. The owner and the revision are filled in because apply() checks that the plan
    // belongs to the open scope.
    DictionaryManager::LearningPlan plan;
    plan.ownerID = kAccount;
    plan.scopeRevision = m.revision();
    plan.before = {};
    plan.after = {{u"Москва"_s, u"Moscow"_s}};
    plan.operations = {{newLowerUuid(), u"set_pair"_s, u"Москва"_s, u"Moscow"_s}};
    ASSERT_TRUE(m.apply(plan));
    ASSERT_EQ(m.correctionPairs(), plan.after);
    // Undo has to remove the key exactly as it is spelled; removing a normalised form would leave
    // «Москва» behind.
    ASSERT_TRUE(m.revertLearningPlan(plan));
    EXPECT_TRUE(m.correctionPairs().empty());
}

TEST_F(DictionaryLearning, KeysAreNormalisedOneWay)
{
    // İ and a final sigma map differently in different case libraries; every learned key must
    // be the rule graph's own normalised form.
    auto &m = open();
    const QString decomposed = u"I\u0307stanbul"_s; // not NFC
    for (const QString &wrong : {u"İstanbul"_s, u"ΟΔΟΣ"_s, u"  Two   Words "_s, decomposed}) {
        SCOPED_TRACE(wrong.toStdString());
        const auto plan = m.learningPlan({{wrong, u"Right"_s}});
        ASSERT_TRUE(plan);
        ASSERT_EQ(plan->operations.size(), 1u);
        EXPECT_EQ(plan->operations[0].key, DictionaryRuleGraph::normalizedKey(wrong));
        // Normalising the key again must not change it, or a stored key would no longer match
        // itself when looked up through the rule graph.
        EXPECT_EQ(plan->operations[0].key, DictionaryRuleGraph::normalizedKey(plan->operations[0].key)) << "idempotent";
    }
}

TEST_F(DictionaryLearning, LearningModeReadsOnlyTheExactValue)
{
    auto &m = open();
    const QString key = DictionaryManager::learningModeKey(kAccount);
    EXPECT_EQ(key, u"Vesko.dictionary.learningMode."_s + kAccount);
    // Only the exact lower-case text turns automatic learning on. Another case, an empty string
    // and even a stored true leave it off.
    const std::vector<std::pair<QVariant, bool>> cases = {
        {QVariant(u"automatic"_s), true}, {QVariant(u"Automatic"_s), false}, {QVariant(u""_s), false},
        {QVariant(u"suggest"_s), false},  {QVariant(true), false},
    };
    EXPECT_FALSE(m.isAutomaticLearning());
    for (const auto &[value, expected] : cases) {
        SCOPED_TRACE(value.toString().toStdString());
        defaults.setValue(key, value);
        EXPECT_EQ(m.isAutomaticLearning(), expected);
    }
    m.openAccountStorage(std::nullopt);
    EXPECT_FALSE(m.isAutomaticLearning());
}

// --- keyboard exchange -------------------------------------------------------------------------

namespace {

class KeyboardExchange : public DictionaryRig {
protected:
    // Makes a new store for each call, so checks work from the shared file and not from an object
    // kept by the test.
    SharedKeyboardDictionaryStore store() { return SharedKeyboardDictionaryStore(SharedKeyboardDictionaryStore::standardRoot(), false, defaults); }

    /// Queues operations in the keyboard's file, as the keyboard application does.
    void keyboardQueues(std::vector<SharedDictionaryOperation> ops, std::vector<QString> words = {})
    {
        auto s = store();
        const QString path = s.fileURL(kAccount, false);
        // Read before saving, because the new modification time is set five seconds after this
        // one.
        const auto stamp = QFileInfo(path).lastModified();
        s.save(kAccount, [&](SharedDictionarySnapshot &snap) {
            for (auto &op : ops)
                snap.pending.push_back(op);
            for (auto &w : words)
                snap.words.push_back(w);
        });
        // Make the change visible even within the same millisecond.
        QFile f(path);
        if (f.open(QIODevice::ReadWrite))
            f.setFileTime(stamp.addSecs(5), QFileDevice::FileModificationTime);
    }
};

} // namespace

TEST_F(KeyboardExchange, TakesOverQueuedOperationsOnce)
{
    auto &m = open();
    // The first edit also creates the keyboard's mirror, which the queue is then added to.
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    const QString id = newLowerUuid();
    keyboardQueues({{id, u"add_word"_s, u"клава"_s, u"Клава"_s}, {newLowerUuid(), u"set_pair"_s, u"x"_s, u"y"_s}});

    // The keyboard's queue is absorbed before this edit is stored, so one call brings in the word,
    // the pair «x» and the new pair together.
    ASSERT_TRUE(m.addCorrection(u"c"_s, u"d"_s)); // takes over first
    EXPECT_EQ(m.customWords(), (std::vector<QString>{u"Клава"_s}));
    EXPECT_EQ(m.correctionPairs().at(u"x"_s), u"y"_s);
    const auto shared = store().loadSnapshot(kAccount);
    EXPECT_TRUE(shared.pending.empty());
    EXPECT_EQ(shared.words, (std::vector<QString>{u"Клава"_s}));
    EXPECT_EQ(shared.correctionPairs.at(u"c"_s), u"d"_s) << "the mirror follows every save";

    // The same id queued again is not appended twice but leaves the keyboard's queue.
    keyboardQueues({{id, u"add_word"_s, u"клава"_s, u"Клава"_s}});
    m.absorbKeyboardChanges();
    const auto e = readEnvelope(file());
    // The operation is still pending from the first takeover, and its id is what stops a second
    // copy.
    EXPECT_EQ(std::count_if(e.pending.begin(), e.pending.end(), [&](const auto &op) { return op.id == id; }), 1);
    EXPECT_TRUE(store().loadSnapshot(kAccount).pending.empty());
}

TEST_F(KeyboardExchange, InvalidOperationsAreNotTakenOverButShown)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    // The first three are refused for an overlong key, an unknown kind and an empty key; the
    // fourth is valid and must not be held up by them.
    keyboardQueues({{newLowerUuid(), u"set_pair"_s, u"x"_s.repeated(65), u"y"_s},
                    {newLowerUuid(), u"drop_table"_s, u"x"_s, std::nullopt},
                    {newLowerUuid(), u"set_pair"_s, QString(), u"y"_s},
                    {newLowerUuid(), u"set_pair"_s, u"ok"_s, u"fine"_s}});
    m.absorbKeyboardChanges();
    EXPECT_EQ(m.correctionPairs().size(), 2u);
    EXPECT_EQ(m.correctionPairs().at(u"ok"_s), u"fine"_s);
    EXPECT_EQ(m.rejectedOperations().size(), 3u);
    // The two pending operations are the desktop's own «a» and the keyboard's «ok».
    EXPECT_EQ(readEnvelope(file()).pending.size(), 2u);
    // Refused operations leave the keyboard's queue as well, so they are not tried again at each
    // exchange; the manager keeps them in rejectedOperations().
    EXPECT_TRUE(store().loadSnapshot(kAccount).pending.empty());
}

TEST_F(KeyboardExchange, MergeOverTheWordLimitLeavesBothFiles)
{
    QStringList words;
    // The 500 stored words and the queued one would make 501, which is over the limit.
    for (int i = 0; i < 500; ++i)
        words << u"\"w%1\""_s.arg(i);
    // The file is written before open(), so the manager loads it as the account's existing
    // dictionary.
    QDir().mkpath(root() + u'/' + kAccount);
    TestEnvironment::writeFile(file(), (u"{\"owner\":\"%1\",\"base\":{\"correctionPairs\":{},\"customWords\":[%2]},\"pending\":[]}"_s
                                            .arg(kAccount, words.join(u',')))
                                           .toUtf8());
    auto &m = open();
    const QByteArray before = TestEnvironment::readFile(file());
    keyboardQueues({{newLowerUuid(), u"add_word"_s, u"new"_s, u"New"_s}});
    const QByteArray keyboardBefore = TestEnvironment::readFile(store().fileURL(kAccount, false));
    m.absorbKeyboardChanges();
    EXPECT_EQ(m.syncError(), u"Не удалось объединить словарь. Удали ненужные слова и повтори синхронизацию."_s);
    EXPECT_EQ(TestEnvironment::readFile(file()), before);
    // The keyboard's queue stays as it was, so the new word is not lost and can be merged once the
    // user has removed others.
    EXPECT_EQ(TestEnvironment::readFile(store().fileURL(kAccount, false)), keyboardBefore);
}

TEST_F(KeyboardExchange, PairsFromTheKeyboardAreNotCountedAgainstTheDesktopLimit)
{
    QStringList pairs;
    // The 180 pairs here and the 30 queued ones make 210, and all of them are accepted because the
    // keyboard's operations skip the desktop's pair limit.
    for (int i = 0; i < 180; ++i)
        pairs << u"\"k%1\":\"v%1\""_s.arg(i);
    QDir().mkpath(root() + u'/' + kAccount);
    TestEnvironment::writeFile(file(), (u"{\"owner\":\"%1\",\"base\":{\"correctionPairs\":{%2},\"customWords\":[]},\"pending\":[]}"_s
                                            .arg(kAccount, pairs.join(u',')))
                                           .toUtf8());
    auto &m = open();
    std::vector<SharedDictionaryOperation> ops;
    for (int i = 0; i < 30; ++i)
        ops.push_back({newLowerUuid(), u"set_pair"_s, u"n%1"_s.arg(i), u"m"_s});
    keyboardQueues(ops);
    m.absorbKeyboardChanges();
    EXPECT_EQ(m.correctionPairs().size(), 210u);
    EXPECT_FALSE(m.syncError());
    EXPECT_TRUE(m.commit({op("delete_pair", u"k1"_s)})) << "a deletion works over the limit";
    // The deletion left 209 pairs, still too many for an addition made on the desktop.
    EXPECT_FALSE(m.commit({op("set_pair", u"more"_s, u"x"_s)}));
}

TEST_F(KeyboardExchange, WithoutAnAppGroupEditsStillWork)
{
    DictionaryManager::Options options;
    // Passes an empty root, so there is no folder to share with the keyboard. make() has to come
    // before open(), which would otherwise create a manager with default options.
    options.keyboardRoot = std::optional<QString>();
    make(options);
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    // The edit succeeded, and no mirror was written at the standard place either.
    EXPECT_FALSE(QFileInfo::exists(store().fileURL(kAccount, false)));
}
