// The dictionary store: the file, the operations, the limits, the scopes and erasing.

#include "dictionarytestsupport.h"

#include <shared/deviceonlypolicy.h>
#include <support/jsoncoding.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::test;
using namespace Qt::StringLiterals;

namespace {

// The tests compare these texts whole with syncError(), so a change of wording in the store has to
// be repeated here. The limit message names pairs and words, but the limit test also expects it
// when the queue of 2000 operations is full.
const QString kLimitMessage = u"Лимит словаря: 200 исправлений и 500 слов."_s;
const QString kKeyMessage = u"Слово должно содержать от 1 до 64 символов."_s;
const QString kOpenMessage = u"Не удалось открыть словарь этого аккаунта. Сохранённые данные не изменены."_s;

// Pastes the parts together without escaping: pairs, words and pending must already be JSON text,
// while owner is plain text. Writing the file this way goes round commit(), so a test can start
// from a state that commit() would refuse, such as 201 pairs. There is no updatedAt, which a base
// may lack.
QByteArray fixture(const QString &owner, const QString &pairs, const QString &words, const QString &pending = u"[]"_s)
{
    return (u"{\"owner\":\""_s + owner + u"\",\"base\":{\"correctionPairs\":"_s + pairs + u",\"customWords\":"_s + words
            + u"},\"pending\":"_s + pending + u"}"_s)
        .toUtf8();
}

// The keys differ, so n is also the number of pairs: 2 gives {"k0":"v0","k1":"v1"} and 0 gives {}.
// Tests that edit k3 need an n of at least 4.
QString manyPairs(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << u"\"k%1\":\"v%1\""_s.arg(i);
    return u"{"_s + items.join(u',') + u"}"_s;
}

// Words are matched without regard to case, so the numbers keep them apart: w0, w1 and so on can
// never count as forms of one word.
QString manyWords(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << u"\"w%1\""_s.arg(i);
    return u"["_s + items.join(u',') + u"]"_s;
}

// The kind "note" is unknown to the dictionary and has no effect on pairs or words, so these
// entries fill the queue and nothing else. Their keys n0, n1 and so on never match the keys that
// the limit cases edit, so no edit replaces one of them.
QString manyPending(int n)
{
    QStringList items;
    for (int i = 0; i < n; ++i)
        items << u"{\"id\":\"%1\",\"kind\":\"note\",\"key\":\"n%2\"}"_s.arg(newLowerUuid()).arg(i);
    return u"["_s + items.join(u',') + u"]"_s;
}

} // namespace

TEST(DictionaryEnvelope, DecodesRequiredKeysAndIgnoresUnknownOnes)
{
    struct Case {
        const char *name;
        const char *json;
        bool ok;
    };
    // Each refused row lacks one required key, has one value of the wrong type or is cut short.
    // The first two rows are used again by index after the loop, so new rows belong at the end.
    const Case cases[] = {
        {"complete", R"({"owner":"a","base":{"correctionPairs":{"x":"y"},"customWords":["W"],"updatedAt":"t"},"pending":[{"id":"1","kind":"set_pair","key":"x","value":"z"}],"extra":1})", true},
        {"no optional keys", R"({"owner":"a","base":{"correctionPairs":{},"customWords":[]},"pending":[{"id":"1","kind":"delete_pair","key":"x"}]})", true},
        {"no owner", R"({"base":{"correctionPairs":{},"customWords":[]},"pending":[]})", false},
        {"no pending", R"({"owner":"a","base":{"correctionPairs":{},"customWords":[]}})", false},
        {"no words", R"({"owner":"a","base":{"correctionPairs":{}},"pending":[]})", false},
        {"no pairs", R"({"owner":"a","base":{"customWords":[]},"pending":[]})", false},
        {"pair not text", R"({"owner":"a","base":{"correctionPairs":{"x":1},"customWords":[]},"pending":[]})", false},
        {"operation without key", R"({"owner":"a","base":{"correctionPairs":{},"customWords":[]},"pending":[{"id":"1","kind":"add_word"}]})", false},
        {"not json", "{\"owner\":", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.ok)
            EXPECT_NO_THROW(DictionaryEnvelope::decode(c.json));
        else
            EXPECT_THROW(DictionaryEnvelope::decode(c.json), json::DecodeError);
    }
    // The row's updatedAt and value are optional, so decoding without an error does not yet show
    // that they were read.
    const auto e = DictionaryEnvelope::decode(cases[0].json);
    EXPECT_EQ(e.base.updatedAt, u"t"_s);
    ASSERT_EQ(e.pending.size(), 1u);
    EXPECT_EQ(e.pending[0].value, u"z"_s);
    // Written back in the documented key order, optional keys only when present.
    const auto again = DictionaryEnvelope::decode(cases[1].json).encode();
    // The comparison is by text, so it also fixes the order of the keys, and an absent updatedAt
    // or value must not come back as null or as an empty string.
    EXPECT_EQ(again, R"({"owner":"a","base":{"correctionPairs":{},"customWords":[]},"pending":[{"id":"1","kind":"delete_pair","key":"x"}]})");
}

TEST(DictionaryEnvelope, EachOperationKindHasItsEffect)
{
    struct Case {
        const char *name;
        DictionaryOperation op;
        CorrectionPairs pairs;
        std::vector<QString> words;
    };
    // Two forms of one word stand next to an unrelated one, so matching without case shows in the
    // result. With the key "vesko", add_word takes out both Vesko and VESKO and puts its value
    // VeSko at the end, which gives Other, VeSko.
    const UserDictionary start{{{u"teh"_s, u"the"_s}, {u"b"_s, u"c"_s}}, {u"Vesko"_s, u"VESKO"_s, u"Other"_s}, u"stamp"_s};
    const std::vector<Case> cases = {
        {"set_pair adds", {u"1"_s, u"set_pair"_s, u"x"_s, u"y"_s}, {{u"teh"_s, u"the"_s}, {u"b"_s, u"c"_s}, {u"x"_s, u"y"_s}}, start.customWords},
        {"set_pair replaces", {u"1"_s, u"set_pair"_s, u"b"_s, u"d"_s}, {{u"teh"_s, u"the"_s}, {u"b"_s, u"d"_s}}, start.customWords},
        {"set_pair without value removes", {u"1"_s, u"set_pair"_s, u"b"_s, std::nullopt}, {{u"teh"_s, u"the"_s}}, start.customWords},
        {"delete_pair", {u"1"_s, u"delete_pair"_s, u"teh"_s, std::nullopt}, {{u"b"_s, u"c"_s}}, start.customWords},
        {"delete_pair of a missing key", {u"1"_s, u"delete_pair"_s, u"zz"_s, std::nullopt}, start.correctionPairs, start.customWords},
        {"add_word replaces every case form", {u"1"_s, u"add_word"_s, u"vesko"_s, u"VeSko"_s}, start.correctionPairs, {u"Other"_s, u"VeSko"_s}},
        {"add_word without value only removes", {u"1"_s, u"add_word"_s, u"vesko"_s, std::nullopt}, start.correctionPairs, {u"Other"_s}},
        {"delete_word", {u"1"_s, u"delete_word"_s, u"other"_s, std::nullopt}, start.correctionPairs, {u"Vesko"_s, u"VESKO"_s}},
        {"unknown kind", {u"1"_s, u"rename"_s, u"teh"_s, u"x"_s}, start.correctionPairs, start.customWords},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The queue holds just the one operation, so any difference between resolved() and the
        // start comes from it.
        const DictionaryEnvelope e{u"a"_s, start, {c.op}};
        const auto r = e.resolved();
        EXPECT_EQ(r.correctionPairs, c.pairs);
        EXPECT_EQ(r.customWords, c.words);
        // The stamp belongs to the base and passes through unchanged, whatever is queued on top of
        // it.
        EXPECT_EQ(r.updatedAt, u"stamp"_s);
    }
}

// Adds nothing to the rig. TEST_F takes the suite name from a class, so the store tests need one
// of their own.
class DictionaryStore : public DictionaryRig {};

TEST_F(DictionaryStore, FirstEditCreatesPrivateFolderAndFile)
{
    auto &m = open();
    EXPECT_TRUE(m.storageReady());
    EXPECT_TRUE(m.correctionPairs().empty());
    EXPECT_FALSE(QFileInfo::exists(file())) << "opening writes nothing";

    ASSERT_TRUE(m.addCorrection(u"веско"_s, u"Vesko"_s));
    // The folder and the file are open to their owner alone: 0700 lets the owner enter and list
    // the folder, 0600 lets the owner read and write the file.
    EXPECT_EQ(TestEnvironment::mode(root() + u'/' + kAccount), 0700);
    EXPECT_EQ(TestEnvironment::mode(file()), 0600);
    const auto e = readEnvelope(file());
    EXPECT_EQ(e.owner, kAccount);
    ASSERT_EQ(e.pending.size(), 1u);
    EXPECT_EQ(e.pending[0].kind, u"set_pair"_s);
    // Comparing the id with its own lower-case form fails as soon as it holds a capital.
    EXPECT_EQ(e.pending[0].id, e.pending[0].id.toLower());
    EXPECT_EQ(m.correctionPairs().at(u"веско"_s), u"Vesko"_s);
    // Nothing has asked for a sync yet, so the edit is visible at once but stays queued, and
    // waiting in the queue is no error.
    EXPECT_TRUE(m.isPendingSync());
    EXPECT_FALSE(m.syncError());

    // A fresh manager reads the same dictionary back.
    manager.reset();
    // The old manager is gone by now, so the pair can only come from the file and not from memory.
    EXPECT_EQ(open().correctionPairs().at(u"веско"_s), u"Vesko"_s);
}

TEST_F(DictionaryStore, UpperCaseIdOpensTheLowerCaseFolder)
{
    // The account id is brought to lower case before it names the folder; otherwise one account
    // could end up with two dictionaries.
    auto &m = open(kAccount.toUpper());
    EXPECT_EQ(m.activeAccountID(), kAccount);
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    EXPECT_TRUE(QFileInfo::exists(file()));
    // An id that is no UUID leaves no account active, so the next edit is refused instead of
    // landing in the dictionary opened before.
    open(u"not-a-uuid"_s);
    EXPECT_FALSE(m.activeAccountID());
    EXPECT_FALSE(m.addCorrection(u"a"_s, u"c"_s));
}

// set_pair and delete_pair form one family, the word operations another. A new operation takes the
// place of a queued one only if both family and key match.
TEST_F(DictionaryStore, SameFamilyReplacesInTheQueueOtherFamilyDoesNot)
{
    auto &m = open();
    ASSERT_TRUE(m.commit({op("set_pair", u"k"_s, u"one"_s)}));
    ASSERT_TRUE(m.commit({op("set_pair", u"k"_s, u"two"_s)}));
    auto e = readEnvelope(file());
    ASSERT_EQ(e.pending.size(), 1u);
    EXPECT_EQ(e.pending[0].value, u"two"_s);

    // The queue holds set_pair k=two here. delete_word k joins it, being of the other family. Then
    // delete_pair k drops the set_pair and goes to the end, which leaves delete_word, delete_pair
    // in that order.
    ASSERT_TRUE(m.commit({op("delete_word", u"k"_s)}));
    ASSERT_TRUE(m.commit({op("delete_pair", u"k"_s)}));
    e = readEnvelope(file());
    ASSERT_EQ(e.pending.size(), 2u);
    EXPECT_EQ(e.pending[0].kind, u"delete_word"_s);
    EXPECT_EQ(e.pending[1].kind, u"delete_pair"_s);
    EXPECT_TRUE(m.correctionPairs().empty());
}

TEST_F(DictionaryStore, KeyLengthCountsUtf16Units)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    // 32 emoji make 64 units, exactly the limit. The count matters: in UTF-8 bytes this key would
    // be 128 long and refused, while in code points the next one would be 33 long and accepted.
    const QString key64 = emoji.repeated(32);
    const QString key65 = emoji.repeated(32) + u"x"_s;
    auto &m = open();
    EXPECT_TRUE(m.commit({op("set_pair", key64, u"ok"_s)}));
    const QByteArray before = TestEnvironment::readFile(file());
    EXPECT_FALSE(m.commit({op("set_pair", key65, u"no"_s)}));
    EXPECT_EQ(m.syncError(), kKeyMessage);
    // The lower bound holds for deletions too: an empty key is refused even where it could only
    // remove something.
    EXPECT_FALSE(m.commit({op("delete_pair", QString())}));
    EXPECT_EQ(TestEnvironment::readFile(file()), before);
    // A commit of no operations counts as a success, though it had nothing to store.
    EXPECT_TRUE(m.commit({}));
    EXPECT_EQ(m.syncError(), kKeyMessage) << "an empty commit leaves the message";
}

TEST_F(DictionaryStore, LimitsAcceptTheLastAndRefuseOneMore)
{
    struct Case {
        const char *name;
        QString pairs, words, pending;
        DictionaryOperation edit;
        bool accepted;
    };
    // The limits bind edits that add. At 201 pairs a deletion or a new value for k3 passes, while
    // a new key is refused. In the last row the deletion of k1 matches none of the 2000 queued
    // notes, so the queue grows to 2001 and the edit still has to be accepted.
    const std::vector<Case> cases = {
        {"200th pair", manyPairs(199), u"[]"_s, u"[]"_s, op("set_pair", u"new"_s, u"x"_s), true},
        {"201st pair", manyPairs(200), u"[]"_s, u"[]"_s, op("set_pair", u"new"_s, u"x"_s), false},
        {"500th word", u"{}"_s, manyWords(499), u"[]"_s, op("add_word", u"new"_s, u"New"_s), true},
        {"501st word", u"{}"_s, manyWords(500), u"[]"_s, op("add_word", u"new"_s, u"New"_s), false},
        {"2000th pending", u"{}"_s, u"[]"_s, manyPending(1999), op("set_pair", u"new"_s, u"x"_s), true},
        {"2001st pending", u"{}"_s, u"[]"_s, manyPending(2000), op("set_pair", u"new"_s, u"x"_s), false},
        // Over a limit already (the service's copy): what does not grow it still goes through.
        {"deleting from 201 pairs", manyPairs(201), u"[]"_s, u"[]"_s, op("delete_pair", u"k3"_s), true},
        {"changing a value at 201 pairs", manyPairs(201), u"[]"_s, u"[]"_s, op("set_pair", u"k3"_s, u"other"_s), true},
        {"adding at 201 pairs", manyPairs(201), u"[]"_s, u"[]"_s, op("set_pair", u"new"_s, u"x"_s), false},
        {"deleting from 501 words", u"{}"_s, manyWords(501), u"[]"_s, op("delete_word", u"w1"_s), true},
        {"deleting with 2000 pending", manyPairs(3), u"[]"_s, manyPending(2000), op("delete_pair", u"k1"_s), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The manager goes before its folder does, so that each row opens its own file and takes
        // over neither state nor message from the row before.
        manager.reset();
        QDir(root()).removeRecursively();
        QDir().mkpath(root() + u'/' + kAccount);
        TestEnvironment::writeFile(file(), fixture(kAccount, c.pairs, c.words, c.pending));
        // Taken before the file is opened, so a refused edit is held to the very bytes of the
        // fixture, and a rewrite with the same meaning would fail as well.
        const QByteArray before = TestEnvironment::readFile(file());
        auto &m = open();
        ASSERT_TRUE(m.storageReady());
        EXPECT_EQ(m.commit({c.edit}), c.accepted);
        if (c.accepted) {
            // An accepted edit has to reach the file as well as return true.
            EXPECT_FALSE(m.syncError());
            EXPECT_NE(TestEnvironment::readFile(file()), before);
        } else {
            EXPECT_EQ(m.syncError(), kLimitMessage);
            EXPECT_EQ(TestEnvironment::readFile(file()), before);
        }
    }
}

TEST_F(DictionaryStore, ForeignOrCorruptFileIsRefusedAndLeftAlone)
{
    // The first row is valid JSON of the right shape and fails only because its owner is not the
    // account whose folder it lies in. The other two cannot be decoded.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"another owner", fixture(kOther, u"{\"a\":\"b\"}"_s, u"[]"_s)},
        {"not json", QByteArray("{\"owner\": oops")},
        {"missing base", QByteArray(("{\"owner\":\"" + kAccount + "\",\"pending\":[]}").toUtf8())},
    };
    for (const auto &[name, bytes] : cases) {
        SCOPED_TRACE(name);
        manager.reset();
        QDir().mkpath(root() + u'/' + kAccount);
        TestEnvironment::writeFile(file(), bytes);
        auto &m = open();
        EXPECT_FALSE(m.storageReady());
        EXPECT_EQ(m.syncError(), kOpenMessage);
        // Edits have to fail while the storage is not ready: an accepted one would replace the
        // unreadable file with a new dictionary and lose what it held.
        EXPECT_FALSE(m.addCorrection(u"x"_s, u"y"_s));
        EXPECT_FALSE(m.commit({op("set_pair", u"x"_s, u"y"_s)}));
        m.openAccountStorage(kAccount); // the same account again re-reads nothing
        EXPECT_FALSE(m.storageReady());
        EXPECT_EQ(TestEnvironment::readFile(file()), bytes);
        // The snapshot throws rather than returning an empty dictionary, so a caller can tell a
        // file that cannot be read from one that has no entries. The device-only scope has its own
        // file, which does not exist here, and so it still reads as empty.
        EXPECT_THROW(m.snapshot(kAccount, false), std::exception);
        EXPECT_TRUE(m.snapshot(kAccount, true).correctionPairs.empty());
    }
}

TEST_F(DictionaryStore, DeviceOnlyScopeFoldsIntoItsOwnFile)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"нормальный"_s, u"Обычный"_s));
    const QByteArray normal = TestEnvironment::readFile(file());

    // The policy is set before the notice goes out, because the manager picks its scope when the
    // notice arrives.
    setDeviceOnly(kAccount, true);
    DictationPrivacyNotifier::shared()->post();
    EXPECT_TRUE(m.privateScope());
    EXPECT_TRUE(m.correctionPairs().empty()) << "nothing is copied between the scopes";
    ASSERT_TRUE(m.addCorrection(u"тайный"_s, u"Секрет"_s));
    // This scope is never synced, so the operation is folded into the base at once and no queue
    // builds up: pending is empty and the pair stands in base.correctionPairs.
    EXPECT_FALSE(m.isPendingSync());
    const auto e = readEnvelope(file(kAccount, true));
    EXPECT_TRUE(e.pending.empty());
    EXPECT_EQ(e.base.correctionPairs.at(u"тайный"_s), u"Секрет"_s);
    EXPECT_EQ(TestEnvironment::readFile(file()), normal);
    EXPECT_EQ(TestEnvironment::mode(file(kAccount, true)), 0600);

    // The pipeline may read the other scope without changing the open state.
    EXPECT_EQ(m.snapshot(kAccount, false).correctionPairs.count(u"нормальный"_s), 1u);
    EXPECT_EQ(m.snapshot(kAccount, true).correctionPairs.count(u"тайный"_s), 1u);
    EXPECT_TRUE(m.privateScope());

    setDeviceOnly(kAccount, false);
    DictationPrivacyNotifier::shared()->post();
    EXPECT_FALSE(m.privateScope());
    // Back in the normal scope the old pair is there again without the secret one, and its
    // operation is still queued from before the switch.
    EXPECT_EQ(m.correctionPairs(), (CorrectionPairs{{u"нормальный"_s, u"Обычный"_s}}));
    EXPECT_TRUE(m.isPendingSync());
}

TEST_F(DictionaryStore, SnapshotOnlyForTheOpenAccount)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    EXPECT_EQ(m.snapshot(kAccount.toUpper(), false).correctionPairs.size(), 1u);
    // A plain EXPECT_THROW could not look at the kind, hence the try block. ADD_FAILURE is reached
    // only if nothing was thrown.
    try {
        m.snapshot(kOther, false);
        ADD_FAILURE() << "another account was readable";
    } catch (const DictionaryFileError &e) {
        EXPECT_EQ(e.kind(), DictionaryFileError::Kind::noPermission);
    }
    EXPECT_THROW(m.snapshot(u"junk"_s, false), DictionaryFileError);
    EXPECT_TRUE(m.snapshot(kAccount, true).correctionPairs.empty()) << "a missing file of the other scope is empty";
}

TEST_F(DictionaryStore, EditEntryPoints)
{
    auto &m = open();
    // No old entry is given, so this adds one. The two variants are stored as two pairs with the
    // same word, and entries() groups them into a single entry again.
    ASSERT_TRUE(m.updateEntry(std::nullopt, u"Vesko"_s, {u"веско"_s, u"веска"_s}));
    auto entries = m.entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].word, u"Vesko"_s);

    EXPECT_FALSE(m.updateEntry(std::nullopt, u"Vesko"_s, {}));
    EXPECT_EQ(m.syncError(), UnifiedDictionaryError(UnifiedDictionaryError::Case::duplicate).description());
    EXPECT_FALSE(m.addCorrection(QString(), u"x"_s));
    EXPECT_EQ(m.syncError(), UnifiedDictionaryError(UnifiedDictionaryError::Case::invalid).description());

    // The copy taken before the removal is enough to restore the entry with both variants, so the
    // list afterwards equals the first one.
    ASSERT_TRUE(m.removeEntry(entries[0]));
    EXPECT_TRUE(m.entries().empty());
    ASSERT_TRUE(m.addEntry(entries[0]));
    EXPECT_EQ(m.entries(), entries);
    // The message of the refused edits above is gone once an edit succeeds.
    EXPECT_FALSE(m.syncError());
}

TEST_F(DictionaryStore, RemovingAnEntryUsesTheStoredKeyWithCapitals)
{
    // The service may hold a variant with capitals; removal must delete that very key.
    QDir().mkpath(root() + u'/' + kAccount);
    TestEnvironment::writeFile(file(), fixture(kAccount, u"{\"Веско\":\"Vesko\"}"_s, u"[]"_s));
    auto &m = open();
    const auto entries = m.entries();
    ASSERT_EQ(entries.size(), 1u);
    // If the removal used the lower-case form of the variant, it would delete a key that is not
    // there, and the entry would still be listed.
    ASSERT_TRUE(m.removeEntry(entries[0]));
    EXPECT_TRUE(m.correctionPairs().empty());
    EXPECT_TRUE(m.entries().empty());
}

TEST_F(DictionaryStore, EraseTriesEveryStepAndThrowsTheFirstError)
{
    auto &m = open();
    ASSERT_TRUE(m.addCorrection(u"a"_s, u"b"_s));
    // A second store over the same root and settings, used to find the mirror file that the edit
    // above left for the keyboard.
    SharedKeyboardDictionaryStore keyboard(SharedKeyboardDictionaryStore::standardRoot(), std::nullopt, defaults);
    ASSERT_TRUE(QFileInfo::exists(keyboard.fileURL(kAccount, false))) << "the mirror was written";
    // The erasing is done by static functions on the files, so the manager that has them open is
    // let go first.
    manager.reset();

    // The id is checked before any step runs: the call throws and the account's file is still in
    // place.
    EXPECT_THROW(DictionaryManager::eraseLocalData(u"../x"_s, root(), keyboard), DictionaryFileError);
    EXPECT_TRUE(QFileInfo::exists(file()));

    // No content root: that step fails, the others still run.
    EXPECT_THROW(DictionaryManager::eraseLocalData(kAccount, root(), keyboard, std::nullopt), SharedDictionaryError);
    // Both the mirror and the account folder are gone although the call threw, so the error was
    // held back until the other steps had run.
    EXPECT_FALSE(QFileInfo::exists(keyboard.fileURL(kAccount, false)));
    EXPECT_FALSE(QFileInfo::exists(root() + u'/' + kAccount));

    const QString content = SharedKeyboardContentStore::standardRoot() + u'/' + kAccount;
    QDir().mkpath(content);
    // The folder and the mirror were erased by the call before, so this also shows that data
    // already gone is no error. The content root is left to its default, and the upper-case id
    // still finds the lower-case folder.
    EXPECT_NO_THROW(DictionaryManager::eraseLocalData(kAccount.toUpper(), root(), keyboard));
    EXPECT_FALSE(QFileInfo::exists(content));
}
