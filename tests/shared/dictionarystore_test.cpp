/*
 * Checks the per-owner dictionary files of the keyboard, their ordinary and private variants, and
 * the removal of keyboard content folders. Stores made by the fixture share one root folder and
 * one settings object, which lets two stores with different scopes work side by side on the same
 * owner. Several tests plant files directly, bypassing the store's own checks, and then verify
 * that a refused file is reported and left byte for byte as it was. Errors are compared by case
 * through a small helper that turns a thrown dictionary error into an optional value.
 */
#include "bridgechanges.h"
#include "deviceonlypolicy.h"
#include "keyboarddictionarystore.h"
#include "noticecounter.h"
#include "paths.h"
#include "recordcoding.h"
#include "typedsettings.h"

#include <coroutinetest.h>

#include <testenvironment.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace vesko;
using namespace Qt::StringLiterals;
using ErrorCase = SharedDictionaryError::Case;

namespace {

// One identifier in two spellings. Tests pass in the upper-case form and expect the lower-case one
// in file names and snapshots.
const QString owner = u"3F2504E0-4F89-41D3-9A0C-0305E82C3301"_s;
const QString lower = u"3f2504e0-4f89-41d3-9a0c-0305e82c3301"_s;

// Returns the case of a thrown dictionary error, or nullopt when nothing was thrown. Exceptions of
// other types pass through and fail the test, so they cannot be mistaken for success.
std::optional<ErrorCase> dictionaryError(const std::function<void()> &f)
{
    try {
        f();
    } catch (const SharedDictionaryError &e) {
        return e.errorCase();
    }
    return std::nullopt;
}

// Encodes a snapshot with the requested number of entries without going through a store, which
// allows owners and sizes a store would refuse. The numbered keys are distinct, so the map of
// pairs really reaches the requested count.
QByteArray fileWith(const QString &fileOwner, int words, int pending, int pairs = 1)
{
    SharedDictionarySnapshot s;
    s.owner = fileOwner; // as written, without lower-casing
    for (int i = 0; i < words; ++i)
        s.words.push_back(u"w"_s + QString::number(i));
    for (int i = 0; i < pending; ++i)
        s.pending.push_back({u"id"_s + QString::number(i), u"add_word"_s, u"k"_s, std::nullopt});
    for (int i = 0; i < pairs; ++i)
        s.correctionPairs[u"k"_s + QString::number(i)] = u"v"_s;
    return QByteArray::fromStdString(coding::encodeText(s, coding::KeyStyle::plain));
}

class DictionaryStore : public test::IsolatedTest {
protected:
    QString root() const { return SharedKeyboardDictionaryStore::standardRoot(); }
    // The scope has three states: false for the ordinary file, true for the private one, and
    // nullopt to decide by the account's recognition preference.
    SharedKeyboardDictionaryStore store(std::optional<bool> deviceOnly = false)
    {
        return SharedKeyboardDictionaryStore(root(), deviceOnly, defaults);
    }
    TypedSettings defaults;
};

} // namespace

TEST_F(DictionaryStore, OwnersNameFilesInLowerCase)
{
    auto s = store();
    EXPECT_EQ(s.fileURL(owner), root() + u"/"_s + lower + u".json"_s);
    // The second argument overrides the scope the store was made with, which is false here.
    EXPECT_EQ(s.fileURL(lower, true), root() + u"/"_s + lower + u".private.json"_s);
    // An owner that is not a UUID is rejected before a path is built from it, so path separators
    // cannot lead out of the root.
    EXPECT_EQ(dictionaryError([&] { s.fileURL(u"../etc/passwd"_s); }), ErrorCase::unavailable);
    EXPECT_EQ(dictionaryError([&] { s.loadSnapshot(u"not-a-uuid"_s); }), ErrorCase::unavailable);
    SharedKeyboardDictionaryStore noRoot(std::nullopt, false, defaults);
    EXPECT_EQ(dictionaryError([&] { noRoot.loadSnapshot(owner); }), ErrorCase::unavailable);

    // Without a scope the device-only policy of the account decides.
    auto perAccount = store(std::nullopt);
    // A name ending in `.private.json` also ends in `.json`, hence the second condition.
    EXPECT_TRUE(perAccount.fileURL(owner).endsWith(u".json"_s) && !perAccount.fileURL(owner).endsWith(u".private.json"_s));
    // The preference is set after the store was made and still changes its answer, so the scope is
    // worked out on each call and not fixed at construction.
    defaults.setValue(recognitionPreferenceKey(owner), u"parakeet"_s);
    EXPECT_TRUE(perAccount.fileURL(owner).endsWith(u".private.json"_s));
}

TEST_F(DictionaryStore, MissingFileGivesTheEmptySnapshot)
{
    const auto snapshot = store().loadSnapshot(owner);
    EXPECT_EQ(snapshot, SharedDictionarySnapshot::empty(lower));
    EXPECT_EQ(snapshot.owner, lower);
    // Loading did not create the file as a side effect: there is still no modification time.
    EXPECT_FALSE(store().modificationDate(owner));
}

TEST_F(DictionaryStore, SaveWritesOnlyChangesAndAnnouncesThem)
{
    // Created before the first save so that the notice of the file's creation is counted.
    test::NoticeCounter notices;

    auto s = store();
    // A missing file is created even by a change that changes nothing.
    const auto first = s.save(owner, [](SharedDictionarySnapshot &) {});
    EXPECT_EQ(first, SharedDictionarySnapshot::empty(lower));
    EXPECT_TRUE(QFile::exists(s.fileURL(owner)));
    EXPECT_EQ(test::TestEnvironment::mode(s.fileURL(owner)), 0600);
    EXPECT_EQ(test::TestEnvironment::mode(root()), 0700);
    const auto stamp = s.modificationDate(owner);
    ASSERT_TRUE(stamp);

    const QByteArray before = test::TestEnvironment::readFile(s.fileURL(owner));
    // Now that the file exists, a change without effect returns the stored snapshot and leaves the
    // bytes alone.
    EXPECT_EQ(s.save(owner, [](SharedDictionarySnapshot &) {}), first);
    EXPECT_EQ(test::TestEnvironment::readFile(s.fileURL(owner)), before);

    const auto saved = s.save(owner, [](SharedDictionarySnapshot &d) {
        d.words = {u"Vesko"_s};
        d.correctionPairs = {{u"веско"_s, u"Vesko"_s}};
    });
    EXPECT_EQ(s.loadSnapshot(owner), saved);
    const auto json = json::parse(test::TestEnvironment::readFile(s.fileURL(owner)));
    EXPECT_TRUE(json.contains("owner") && json.contains("words") && json.contains("correctionPairs") && json.contains("pending"));

    // A failing change writes nothing.
    EXPECT_THROW(s.save(owner, [](SharedDictionarySnapshot &d) {
        d.words.clear();
        throw std::runtime_error("refused");
    }),
                 std::runtime_error);
    EXPECT_EQ(s.loadSnapshot(owner), saved);

    // Two writes changed the file (when there is a bus to carry the notices); notices arrive
    // in order, so a third from the no-op saves would show after this sentinel.
    if (notices.connected) {
        // Creation, the change of words and this sentinel make 3.
        postBridgeChange();
        ASSERT_TRUE(test::spinUntil([&] { return notices.count >= 3; }));
        EXPECT_EQ(notices.count, 3);
    }
}

TEST_F(DictionaryStore, FilesOutsideTheLimitsAreCorruptAndKept)
{
    auto s = store();
    ASSERT_TRUE(paths::ensurePrivateDir(root()));
    // The first case sits exactly on the limits of 500 words and 2000 pending operations; the
    // later ones go one over. The owner inside must equal the lower-case name exactly, so even the
    // right UUID in capitals is refused.
    const struct {
        const char *name;
        QByteArray bytes;
        bool accepted;
    } cases[] = {
        {"limits", fileWith(lower, 500, 2000), true},
        {"upper-case owner inside", fileWith(owner, 1, 0), false},
        {"another owner", fileWith(u"aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee"_s, 1, 0), false},
        {"501 words", fileWith(lower, 501, 0), false},
        {"2001 pending", fileWith(lower, 0, 2001), false},
        {"too many pairs", fileWith(lower, 0, 0, 10001), false},
    };
    for (const auto &c : cases) {
        ASSERT_TRUE(paths::writeFileAtomically(s.fileURL(owner), c.bytes));
        EXPECT_EQ(dictionaryError([&] { s.loadSnapshot(owner); }), c.accepted ? std::nullopt : std::optional(ErrorCase::corrupt))
            << c.name;
        if (!c.accepted) {
            // Clearing the words would bring the 501-word file back within the limit, but save
            // checks the existing file before it runs the change. A corrupt file is therefore
            // neither repaired nor replaced.
            EXPECT_EQ(dictionaryError([&] { s.save(owner, [](SharedDictionarySnapshot &d) { d.words.clear(); }); }),
                      ErrorCase::corrupt)
                << c.name;
            EXPECT_EQ(test::TestEnvironment::readFile(s.fileURL(owner)), c.bytes) << c.name;
        }
    }
    // The `pending` key is left out. A missing key surfaces as a decoding error, unlike the
    // corrupt case reported for content outside the limits.
    ASSERT_TRUE(paths::writeFileAtomically(s.fileURL(owner), R"({"owner":")" + lower.toUtf8() + R"(","words":[],"correctionPairs":{}})"));
    EXPECT_THROW(s.loadSnapshot(owner), coding::DecodeError) << "all four keys are required";
}

TEST_F(DictionaryStore, RemoveFilesDeletesTheScopeOrBoth)
{
    // Both stores use the same root and owner; their scopes lead them to different files.
    auto ordinary = store(false);
    auto privateStore = store(true);
    ordinary.save(owner, [](SharedDictionarySnapshot &d) { d.words = {u"a"_s}; });
    privateStore.save(owner, [](SharedDictionarySnapshot &d) { d.words = {u"b"_s}; });
    ASSERT_EQ(privateStore.loadSnapshot(owner).words, std::vector<QString>{u"b"_s});

    privateStore.removeFiles(owner);
    EXPECT_FALSE(QFile::exists(privateStore.fileURL(owner)));
    EXPECT_TRUE(QFile::exists(ordinary.fileURL(owner)));

    // Restores the private file so that both exist before the removal without a scope, which has
    // to delete the two of them.
    privateStore.save(owner, [](SharedDictionarySnapshot &d) { d.words = {u"b"_s}; });
    store(std::nullopt).removeFiles(owner);
    EXPECT_FALSE(QFile::exists(privateStore.fileURL(owner)));
    EXPECT_FALSE(QFile::exists(ordinary.fileURL(owner)));
    EXPECT_NO_THROW(store(std::nullopt).removeFiles(owner)) << "missing files are no error";
}

TEST_F(DictionaryStore, LinkedFilesAreNeitherReadNorOverwritten)
{
    auto s = store();
    ASSERT_TRUE(paths::ensurePrivateDir(root()));
    const QString target = env.root() + u"/target.json"_s;
    // Valid content for this owner, so the refusal comes from the link and not from what it points
    // to.
    const QByteArray content = fileWith(lower, 1, 0);
    test::TestEnvironment::writeFile(target, content);
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(s.fileURL(owner)).constData()), 0);
    // Links raise the file error, not a dictionary error, so a caller has to handle both types.
    EXPECT_THROW(s.loadSnapshot(owner), SharedFileError);
    EXPECT_THROW(s.save(owner, [](SharedDictionarySnapshot &d) { d.words.clear(); }), SharedFileError);
    EXPECT_EQ(test::TestEnvironment::readFile(target), content);
}

TEST(SharedDictionarySnapshotTest, ReplaceContentsAndPendingPairs)
{
    SharedDictionarySnapshot s = SharedDictionarySnapshot::empty(owner);
    // Starts with a→1. The pending operations set b to 2 and delete a, which leaves {b: 2}; the
    // pending add_word has a key and a value too but does not touch the pairs.
    s.correctionPairs = {{u"a"_s, u"1"_s}};
    s.pending = {{u"p1"_s, u"set_pair"_s, u"b"_s, u"2"_s}, {u"p2"_s, u"delete_pair"_s, u"a"_s, std::nullopt},
                 {u"p3"_s, u"add_word"_s, u"c"_s, u"C"_s}};
    EXPECT_EQ(s.pairsWithPending(), (CorrectionPairs{{u"b"_s, u"2"_s}}));
    // The last argument lists the ids of pending operations to drop. Words and pairs are replaced
    // in any case.
    s.replaceContents({u"w"_s}, {{u"x"_s, u"y"_s}}, {});
    EXPECT_EQ(s.pending.size(), 3u) << "an empty id set keeps every pending operation";
    s.replaceContents({u"w"_s}, {{u"x"_s, u"y"_s}}, {u"p1"_s, u"p3"_s});
    ASSERT_EQ(s.pending.size(), 1u);
    // Removing p1 and p3 leaves p2, so operations are matched by id and not by position.
    EXPECT_EQ(s.pending[0].id, u"p2"_s);
    EXPECT_EQ(s.words, std::vector<QString>{u"w"_s});
}

TEST_F(DictionaryStore, ContentFoldersAreNamedAndRemoved)
{
    // The folder name comes from the UUID in lower case, with `preview-` in front when the id
    // starts with exactly `preview:`. Further segments around the UUID are tolerated there, but a
    // capital P or a path in front of the UUID gives no name.
    const struct {
        const char *id;
        std::optional<QString> name;
    } cases[] = {
        {"preview:3F2504E0-4F89-41D3-9A0C-0305E82C3301", u"preview-"_s + lower},
        {"preview:x:3f2504e0-4f89-41d3-9a0c-0305e82c3301:", u"preview-"_s + lower},
        {"preview:abc", std::nullopt},
        {"Preview:3f2504e0-4f89-41d3-9a0c-0305e82c3301", std::nullopt},
        {"3F2504E0-4F89-41D3-9A0C-0305E82C3301", lower},
        {"../3f2504e0-4f89-41d3-9a0c-0305e82c3301", std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(SharedKeyboardContentStore::folderName(QString::fromUtf8(c.id)), c.name) << c.id;

    const QString contentRoot = SharedKeyboardContentStore::standardRoot();
    SharedKeyboardContentStore content(contentRoot);
    // A nested folder with a file in it: removal has to be recursive, since deleting a directory
    // that is not empty would fail.
    ASSERT_TRUE(QDir().mkpath(contentRoot + u"/preview-"_s + lower + u"/inner"_s));
    test::TestEnvironment::writeFile(contentRoot + u"/preview-"_s + lower + u"/inner/a.bin"_s, "x");
    // The id carries the UUID in capitals while the folder was created in lower case, so this also
    // covers the conversion.
    content.remove(u"preview:"_s + owner);
    EXPECT_FALSE(QFile::exists(contentRoot + u"/preview-"_s + lower));
    EXPECT_NO_THROW(content.remove(owner)) << "nothing to remove";
    // An id without a folder name is an error, whereas a valid id whose folder is missing is not.
    EXPECT_EQ(dictionaryError([&] { content.remove(u"preview:nope"_s); }), ErrorCase::unavailable);
    EXPECT_EQ(dictionaryError([&] { SharedKeyboardContentStore(std::nullopt).remove(owner); }), ErrorCase::unavailable);
}

TEST(SharedDictionaryErrorText, Messages)
{
    EXPECT_EQ(SharedDictionaryError(ErrorCase::unavailable).description(),
              u"Не удалось сохранить изменение словаря. Проверь полный доступ к клавиатуре и попробуй ещё раз."_s);
    EXPECT_EQ(SharedDictionaryError(ErrorCase::corrupt).description(),
              u"Не удалось открыть словарь. Сохранённые данные не изменены."_s);
    // The number is part of the fixed text and has to agree with the 500 words accepted by the
    // file limit.
    EXPECT_EQ(SharedDictionaryError(ErrorCase::limit).description(),
              u"В словаре уже 500 слов. Удали ненужное, чтобы добавить новое."_s);
    EXPECT_EQ(SharedDictionaryError(ErrorCase::invalidWord).description(), u"Введи слово или название до 64 символов."_s);
}

#include "moc_noticecounter.cpp"
