// The transcript store: records, opening and repair, merge rules, history pages, pending
// changes, local dictations, search and statistics.

#include "storetesthelpers.h"

#include "store/localrecords.h"
#include "store/sqlite.h"
#include "virtualclock.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QUuid>

#include "iso8601.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>

using namespace vesko;
using namespace vesko::test;

namespace {

// --- records ---------------------------------------------------------------------------------

TEST(LocalRecords, CanonicalIdTable)
{
    // Only the hyphenated UUID form is put in lower case. A plain word, an empty string, a UUID
    // without hyphens and one with a leading space come back unchanged, so such ids go on matching
    // by their exact text.
    const std::pair<QString, QString> cases[] = {
        {"0B7E6A1C-2D3F-4A5B-8C9D-0E1F2A3B4C5D", "0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d"},
        {"0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d", "0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d"},
        {"Word", "Word"},
        {"", ""},
        {"0B7E6A1C2D3F4A5B8C9D0E1F2A3B4C5D", "0B7E6A1C2D3F4A5B8C9D0E1F2A3B4C5D"},
        {" 0B7E6A1C-2D3F-4A5B-8C9D-0E1F2A3B4C5D", " 0B7E6A1C-2D3F-4A5B-8C9D-0E1F2A3B4C5D"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(canonicalTranscriptId(in), out) << in.toStdString();
}

// Pins a natural order. Digit runs compare by value, so file2 comes before file10 and 9a before
// 10. Letters compare by alphabet first, so abc comes before ABD, and case only breaks a tie,
// upper case first. Leading zeros break a tie as well: 007 comes before 7.
TEST(LocalRecords, StandardCompareTable)
{
    struct Case {
        const char16_t *a;
        const char16_t *b;
        // Only the sign is part of the contract, so the test folds each result to -1, 0 or 1
        // before it compares.
        int sign;
    };
    const Case cases[] = {
        {u"file2", u"file10", -1},  {u"9a", u"10", -1},    {u"abc", u"ABD", -1}, {u"abc", u"abc", 0},
        {u"ABC", u"abc", -1},       {u"007", u"7", -1},    {u"Ёж", u"ёж", -1},   {u"а", u"Б", -1},
        {u"2026-03-01T08:05:09.250Z", u"2026-03-01T08:05:09.251Z", -1}, {u"", u"a", -1},
    };
    for (const auto &c : cases) {
        const int r = standardCompare(QStringView(c.a), QStringView(c.b));
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << QString::fromUtf16(c.a).toStdString() << " vs "
                                            << QString::fromUtf16(c.b).toStdString();
        // Swapping the arguments must flip the sign. Sorting and keyset paging both rely on this,
        // and would skip or repeat rows under an order that contradicts itself.
        const int back = standardCompare(QStringView(c.b), QStringView(c.a));
        EXPECT_EQ((back > 0) - (back < 0), -c.sign);
    }
}

// Keys are in UTC with exactly three fractional digits, so equal instants give equal text.
// 11:05:09.5 at +03:00 becomes 08:05:09.500Z, a missing fraction becomes .000, and digits past the
// millisecond are dropped.
TEST(LocalRecords, TimestampKeyNormalisesForms)
{
    EXPECT_EQ(timestampKey("2026-03-01T08:05:09Z"), "2026-03-01T08:05:09.000Z");
    EXPECT_EQ(timestampKey("2026-03-01T11:05:09.5+03:00"), "2026-03-01T08:05:09.500Z");
    EXPECT_EQ(timestampKey("2026-03-01T08:05:09.123456Z"), "2026-03-01T08:05:09.123Z");
    // Text that is no date is its own key, so the conversion does not fail and the record can
    // still be ordered.
    EXPECT_EQ(timestampKey("not a date"), "not a date");
    EXPECT_EQ(timestampKey(""), "");
}

TEST(LocalRecords, ConversionsAndDefaults)
{
    SharedTranscriptSnapshot s = snap("0B7E6A1C-2D3F-4A5B-8C9D-0E1F2A3B4C5D", "2026-03-01T08:00:00.000Z");
    // The service may leave counters out, while the record holds plain numbers, so absent values
    // have to become 0.
    s.wordCount.reset();
    s.savedTimeSeconds.reset();
    s.stylizations = std::vector<SharedTranscriptStylization>{{"x", "y", "z", "w"}};
    LocalTranscript r = LocalTranscript::fromSnapshot(s);
    // kOwner is the lower-case form of the id given above, which shows that the conversion makes
    // ids canonical.
    EXPECT_EQ(r.id, kOwner);
    EXPECT_EQ(r.wordCount, 0);
    EXPECT_EQ(r.savedTimeSeconds, 0);
    EXPECT_FALSE(r.deviceOnly);
    // The update time is chosen in three steps: an explicit override, then the snapshot's
    // updatedAt, then its createdAt. The checks below go through the other two.
    EXPECT_EQ(r.updatedAt, s.createdAt);
    // A record built from a snapshot starts with no work queued in either direction. Callers set
    // these flags afterwards where they are needed.
    EXPECT_FALSE(r.pendingUpload || r.statsReported || r.pendingDeletion || r.permanentDeletion || r.pendingAudioRemoval
                 || r.pendingArchiveChange);
    s.updatedAt = "2026-03-02T00:00:00.000Z";
    EXPECT_EQ(LocalTranscript::fromSnapshot(s, QString("override")).updatedAt, "override");
    EXPECT_EQ(LocalTranscript::fromSnapshot(s).updatedAt, "2026-03-02T00:00:00.000Z");

    // A false deviceOnly goes out as absent, so the snapshot does not tell "false" from "not
    // stated". The stylization given above is not part of the record and does not come back.
    EXPECT_FALSE(r.snapshot().deviceOnly.has_value());
    EXPECT_FALSE(r.snapshot().stylizations.has_value());
    r.deviceOnly = true;
    EXPECT_EQ(r.snapshot().deviceOnly, true);

    // Usage accepts a missing or negative length as 0, so neither can lower a total: -5 gives 0,
    // and 1500 stays 1500.
    r.audioDurationMs.reset();
    EXPECT_EQ(LocalDictationUsage::fromTranscript(r).audioDurationMs, 0);
    r.audioDurationMs = -5;
    EXPECT_EQ(LocalDictationUsage::fromTranscript(r).audioDurationMs, 0);
    r.audioDurationMs = 1500;
    EXPECT_EQ(LocalDictationUsage::fromTranscript(r).audioDurationMs, 1500);
}

// Every member of a snapshot survives the store's record and back (stylizations are kept apart).
TEST(LocalRecords, SnapshotRoundTripKeepsEveryMember)
{
    // The values differ from one another, so two members swapped on the way in or out would break
    // the equality below.
    SharedTranscriptSnapshot s;
    s.id = "0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d";
    s.createdAt = "2026-03-01T08:00:00.000Z";
    s.updatedAt = "2026-03-02T08:00:00.000Z";
    s.language = "ru";
    s.mode = "cloud";
    s.provider = "groq";
    s.model = "m";
    s.postprocessModel = "p";
    s.latencyMs = 120;
    s.rawText = "сырой";
    s.cleanText = "чистый";
    s.status = "ready";
    s.wordCount = 3;
    s.audioDurationMs = 1500;
    s.savedTimeSeconds = 2;
    s.source = "macos_app";
    s.recordingTimezone = "Europe/Moscow";
    // Has to be true for the round trip to be exact, because false would come back as absent.
    s.deviceOnly = true;
    s.archivedAt = "2026-03-03T08:00:00.000Z";
    const LocalTranscript r = LocalTranscript::fromSnapshot(s);
    EXPECT_TRUE(r.snapshot() == s);
    EXPECT_EQ(r.language, "ru");
    EXPECT_EQ(r.audioDurationMs, 1500);

    // Taking new content keeps what only the device knows.
    SharedTranscriptSnapshot edited = s;
    edited.id = "other";
    edited.rawText = "новый";
    edited.mode = "local";
    edited.latencyMs.reset();
    edited.source = "other";
    edited.recordingTimezone.reset();
    edited.archivedAt.reset();
    LocalTranscript taken = r;
    // Text, mode and latency follow the edit. Id, source, time zone and archive time stay as they
    // were, although the edit changes or clears each of them.
    taken.takeContent(edited);
    EXPECT_EQ(taken.id, r.id);
    EXPECT_EQ(taken.rawText, "новый");
    EXPECT_EQ(taken.mode, "local");
    // An absent latency in the edit erases the stored one and is not read as "unchanged".
    EXPECT_FALSE(taken.latencyMs);
    EXPECT_EQ(taken.source, "macos_app");
    EXPECT_EQ(taken.recordingTimezone, "Europe/Moscow");
    EXPECT_EQ(taken.archivedAt, s.archivedAt);
    EXPECT_FALSE(taken.snapshot() == r.snapshot());
}

// A run of white space separates once, and white space at the ends adds no word. The last case
// uses a no-break space and an em space, so splitting on ASCII blanks alone would give 1 instead
// of 3.
TEST(LocalRecords, CountWordsSplitsOnAnyWhiteSpace)
{
    EXPECT_EQ(countWords(u"один  два\tтри\n"), 3);
    EXPECT_EQ(countWords(u"  \n\t"), 0);
    EXPECT_EQ(countWords(u"a\u00a0b\u2003c"), 3);
}

// --- opening and repair ----------------------------------------------------------------------

using OpeningTest = StoreTest;

TEST_F(OpeningTest, LayoutPermissionsAndCanonicalOwner)
{
    // The owner is given in upper case, yet the store has to land in the folder of the lower-case
    // id. Otherwise one account could end up with two stores.
    auto db = openStore(kOwner.toUpper());
    EXPECT_EQ(db->ownerUserID(), kOwner);
    const QString file = storeFolder() + "/history.store";
    EXPECT_EQ(db->storePath(), file);
    // A write is needed before the modes are read, because SQLite creates the -wal and -shm files
    // only once the database is in use.
    await(db->recordLocalDictation(snap(uuidN(1), "2026-03-01T08:00:00.000Z", "a", "local")));
    // Only the user may enter the folder or read the files. The companions need the same mode as
    // the store, since new text passes through the write-ahead log.
    EXPECT_EQ(TestEnvironment::mode(storeFolder()), 0700);
    EXPECT_EQ(TestEnvironment::mode(file), 0600);
    EXPECT_EQ(TestEnvironment::mode(file + "-wal"), 0600);
    EXPECT_EQ(TestEnvironment::mode(file + "-shm"), 0600);
    // Closes this connection, so that the last step really opens the store again from disk.
    db.reset();

    // A base folder takes the place of "Vesko/TranscriptAccounts".
    const QString base = env.root() + "/base";
    auto based = TranscriptDatabase::open(kOwner, base);
    EXPECT_EQ(based->storePath(), base + "/" + kOwner + "/history.store");

    // The same store again: the record is still there.
    auto again = openStore();
    EXPECT_EQ(await(again->visibleTranscriptCount()), 1);
}

// The owner id becomes a folder name, so text that is not a UUID must be refused before any path
// is built from it. "../../etc" would otherwise point outside the accounts folder.
TEST_F(OpeningTest, NonUuidOwnerFailsBeforeAnythingIsCreated)
{
    // Written as try and catch because the kind of the error matters here, which EXPECT_THROW does
    // not look at.
    try {
        openStore("../../etc");
        FAIL() << "opened";
    } catch (const TranscriptStoreError &e) {
        EXPECT_EQ(e.kind(), TranscriptStoreError::Kind::invalidFileName);
    }
    // Not even the top folder may be left behind by a refused owner.
    EXPECT_FALSE(QFileInfo::exists(env.dataHome() + "/Vesko"));
}

TEST_F(OpeningTest, GarbageFileFailsAndStaysByteIdentical)
{
    QDir().mkpath(storeFolder());
    const QString file = storeFolder() + "/history.store";
    // The formula gives a fixed byte pattern that starts 11, 48, 85, so the file is the same on
    // each run and does not begin with SQLite's header.
    QByteArray garbage;
    for (int i = 0; i < 4096; ++i)
        garbage.append(char(i * 37 + 11));
    TestEnvironment::writeFile(file, garbage);
    const QByteArray before = TestEnvironment::readFile(file);
    EXPECT_THROW(openStore(), TranscriptStoreError);
    EXPECT_EQ(TestEnvironment::readFile(file), before);
    // No write-ahead log appeared, so the file was refused before anything was written beside it.
    EXPECT_FALSE(QFileInfo::exists(file + "-wal"));

    // A database of another schema is refused the same way.
    const QString other = storeFolder() + "/other.sqlite";
    {
        // Made with the plain SQLite calls, because this case needs a file that is a sound
        // database but lacks the store's tables. The bytes above test the format, this one tests
        // the schema.
        sqlite3 *raw = nullptr;
        sqlite3_open(QFile::encodeName(other).constData(), &raw);
        sqlite3_exec(raw, "CREATE TABLE foreign_table (x); INSERT INTO foreign_table VALUES (1);", nullptr, nullptr, nullptr);
        sqlite3_close(raw);
    }
    // QFile::copy does not overwrite, so the garbage file has to go first or the copy would fail
    // and the old bytes would be tested twice.
    QFile::remove(file);
    QFile::copy(other, file);
    const QByteArray foreign = TestEnvironment::readFile(file);
    EXPECT_THROW(openStore(), TranscriptStoreError);
    EXPECT_EQ(TestEnvironment::readFile(file), foreign);

    // Moved aside, the next opening starts an empty store and keeps the damaged bytes.
    const auto aside = TranscriptDatabase::moveAsideDamagedStore(kOwner);
    // Frees the store's name and returns the path where the old file now lies. Nothing is deleted,
    // so the bytes can still be compared there.
    ASSERT_TRUE(aside);
    EXPECT_EQ(TestEnvironment::readFile(*aside), foreign);
    auto db = openStore();
    EXPECT_EQ(await(db->visibleTranscriptCount()), 0);
}

// A store cut short, zero-filled or replaced by text fails to open with the store's error and
// is left byte for byte as it was, for the move aside that keeps it.
TEST_F(OpeningTest, DamagedStoresFailToOpenAndStayByteIdentical)
{
    const QString file = storeFolder() + "/history.store";
    {
        // Forty texts of 200 two-byte letters hold 16,000 bytes of UTF-8, enough for a file of
        // several pages. The block closes the store at its end, and closing the last connection
        // moves the write-ahead log into the main file, which is then read whole.
        auto db = openStore();
        for (int i = 1; i <= 40; ++i)
            await(db->recordLocalDictation(snap(uuidN(i), "2026-03-01T08:00:00.000Z", QString(200, QChar(u'я')), "local")));
    }
    const QByteArray whole = TestEnvironment::readFile(file);
    ASSERT_GT(whole.size(), 8192);
    for (const DamagedStoreShape &c : damagedStoreShapes(whole)) {
        SCOPED_TRACE(c.name);
        // Companions left by an earlier shape must go, or SQLite could read pages from an old log
        // and hide the damage in the main file.
        for (const char *companion : {"-wal", "-shm"})
            QFile::remove(file + companion);
        TestEnvironment::writeFile(file, c.bytes);
        // Each shape starts from freshly written bytes, so one failed opening has no effect on the
        // next.
        EXPECT_THROW(openStore(), TranscriptStoreError);
        EXPECT_EQ(TestEnvironment::readFile(file), c.bytes);
    }
}

// Writes rows the way an older build (or a damaged import) might have left them.
void rawExec(const QString &file, const char *sql)
{
    sqlite3 *raw = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &raw), SQLITE_OK);
    // A collation belongs to one connection, so this raw one has to register the store's own
    // before any statement that needs it. SQLite refuses such a statement otherwise.
    sqlite::registerCollation(raw);
    char *error = nullptr;
    const int rc = sqlite3_exec(raw, sql, nullptr, nullptr, &error);
    EXPECT_EQ(rc, SQLITE_OK) << (error ? error : "");
    // sqlite3_exec allocates the message, so it is released here. The call accepts null, which is
    // what a successful run leaves.
    sqlite3_free(error);
    sqlite3_close(raw);
}

TEST_F(OpeningTest, RepairFixtureCanonicalisesIdsAndRestoresUsage)
{
    // The first opening only creates the tables. It is closed at once so that raw rows can be
    // added, and the next opening finds them and repairs them.
    openStore().reset();
    const QString file = storeFolder() + "/history.store";
    // The rows form groups: a lone upper-case id, two non-canonical spellings of one id, an
    // upper-case id beside its canonical twin, and three pending uploads of which one is deleted
    // and one is device-only. The two stylizations show whether child rows follow a change of id.
    rawExec(file, R"sql(
INSERT INTO LocalTranscript (id, createdAt, createdKey, updatedAt, language, mode, rawText, cleanText, status, wordCount,
  savedTimeSeconds, pendingUpload) VALUES
 ('AAAAAAAA-0000-4000-8000-000000000001', '2026-03-01T08:00:00.000Z', '2026-03-01T08:00:00.000Z', '', 'ru', 'local', 'a', 'a', 'ready', 1, 0, 0),
 ('BBBBBBBB-0000-4000-8000-000000000002', '2026-03-01T08:01:00.000Z', '2026-03-01T08:01:00.000Z', '', 'ru', 'local', 'b', 'b', 'ready', 1, 0, 0),
 ('BbBbBbBb-0000-4000-8000-000000000002', '2026-03-01T08:02:00.000Z', '2026-03-01T08:02:00.000Z', '', 'ru', 'local', 'c', 'c', 'ready', 1, 0, 0),
 ('CCCCCCCC-0000-4000-8000-000000000003', '2026-03-01T08:03:00.000Z', '2026-03-01T08:03:00.000Z', '', 'ru', 'local', 'd', 'd', 'ready', 1, 0, 0),
 ('cccccccc-0000-4000-8000-000000000003', '2026-03-01T08:04:00.000Z', '2026-03-01T08:04:00.000Z', '', 'ru', 'local', 'e', 'e', 'ready', 1, 0, 0),
 ('dddddddd-0000-4000-8000-000000000004', '2026-03-01T08:05:00.000Z', '2026-03-01T08:05:00.000Z', '', 'ru', 'local', 'f', 'f', 'ready', 4, 0, 1),
 ('eeeeeeee-0000-4000-8000-000000000005', '2026-03-01T08:06:00.000Z', '2026-03-01T08:06:00.000Z', '', 'ru', 'local', 'g', 'g', 'deleted', 1, 0, 1);
INSERT INTO LocalTranscript (id, createdAt, createdKey, updatedAt, language, mode, rawText, cleanText, status, wordCount,
  savedTimeSeconds, pendingUpload, deviceOnly) VALUES
 ('ffffffff-0000-4000-8000-000000000006', '2026-03-01T08:07:00.000Z', '2026-03-01T08:07:00.000Z', '', 'ru', 'local', 'h', 'h', 'ready', 1, 0, 1, 1);
INSERT INTO LocalStylization (id, transcriptId, style, text, createdAt) VALUES
 ('s1', 'AAAAAAAA-0000-4000-8000-000000000001', 'formal', 'A1', '2026-03-01T09:00:00.000Z'),
 ('s2', 'CCCCCCCC-0000-4000-8000-000000000003', 'formal', 'D1', '2026-03-01T09:00:00.000Z');
)sql");
    auto db = openStore();
    auto a = await(db->transcript("aaaaaaaa-0000-4000-8000-000000000001"));
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->stylizations);
    EXPECT_EQ(a->stylizations->front().text, "A1");
    // Lookup goes by the exact stored id, so the old spelling finds nothing once the record has
    // been renamed.
    EXPECT_FALSE(await(db->transcript("AAAAAAAA-0000-4000-8000-000000000001")));

    // Doubled id: the first in fetch order takes the canonical form, the second stays.
    EXPECT_EQ(await(db->transcript("bbbbbbbb-0000-4000-8000-000000000002"))->rawText, "b");
    // Only one record can hold the canonical id. The other keeps its spelling, so neither text is
    // lost.
    EXPECT_EQ(await(db->transcript("BbBbBbBb-0000-4000-8000-000000000002"))->rawText, "c");
    // The canonical id already existed: the upper-case record keeps its id and stylization.
    auto upper = await(db->transcript("CCCCCCCC-0000-4000-8000-000000000003"));
    ASSERT_TRUE(upper);
    EXPECT_EQ(upper->stylizations->front().text, "D1");
    EXPECT_EQ(await(db->transcript("cccccccc-0000-4000-8000-000000000003"))->rawText, "e");

    // Only the pending, reported-not, live, shared dictation gets its usage record back.
    const auto usage = await(db->usageSnapshots());
    // Text f is the only match: g is deleted, h is device-only, and the rows before them have
    // pendingUpload 0.
    ASSERT_EQ(usage.size(), 1u);
    EXPECT_EQ(usage[0].id, "dddddddd-0000-4000-8000-000000000004");
    EXPECT_EQ(usage[0].wordCount, 4);
    db.reset();
    // Opening again must not add a second usage record, so the repair has to be repeatable.
    EXPECT_EQ(await(openStore()->usageSnapshots()).size(), 1u);
}

// --- merge -----------------------------------------------------------------------------------

struct MergeCase {
    const char *name;
    // Brings the store to the local state of the case, using the canonical id.
    std::function<void(TranscriptDatabase &, const QString &id)> prepare;
    // The status the service sends for the same id after the preparation.
    const char *incomingStatus;
    bool expectVisible;
    // Compared only when the record should be visible, so hidden cases leave it empty.
    QString expectText;
};

using MergeTest = StoreTest;

// Each row sets one local state against one incoming status. A device-only record withstands both
// a live item and a deletion. A pending upload keeps its text against a live item but gives way to
// a deletion. A pending or final deletion is not undone by a live item.
TEST_F(MergeTest, ProtectionRulesTable)
{
    const QString at = "2026-03-01T08:00:00.000Z";
    const MergeCase cases[] = {
        {"new item inserted", [](TranscriptDatabase &, const QString &) {}, "ready", true, "сервер"},
        {"synced record overwritten",
         [&](TranscriptDatabase &db, const QString &id) { await(db.mergeRemoteItems({snap(id, at, "старое")})); }, "ready", true,
         "сервер"},
        {"device-only record untouched",
         [&](TranscriptDatabase &db, const QString &id) {
             auto s = snap(id, at, "своё", "local");
             s.deviceOnly = true;
             await(db.recordLocalDictation(s));
         },
         "ready", true, "своё"},
        {"device-only record survives a server deletion",
         [&](TranscriptDatabase &db, const QString &id) {
             auto s = snap(id, at, "своё", "local");
             s.deviceOnly = true;
             await(db.recordLocalDictation(s));
         },
         "deleted", true, "своё"},
        {"pending upload keeps its fields",
         [&](TranscriptDatabase &db, const QString &id) { await(db.recordLocalDictation(snap(id, at, "своё", "local"))); },
         "ready", true, "своё"},
        {"pending upload loses to a server deletion",
         [&](TranscriptDatabase &db, const QString &id) { await(db.recordLocalDictation(snap(id, at, "своё", "local"))); },
         "deleted", false, ""},
        {"pending deletion keeps the tombstone",
         [&](TranscriptDatabase &db, const QString &id) {
             await(db.mergeRemoteItems({snap(id, at, "старое")}));
             await(db.markDeleted(id));
         },
         "ready", false, ""},
        {"permanent deletion is final",
         [&](TranscriptDatabase &db, const QString &id) { await(db.mergeRemoteItems({snap(id, at, "", "cloud", "deleted")})); },
         "ready", false, ""},
        {"reconciled tombstone comes back",
         [&](TranscriptDatabase &db, const QString &id) {
             await(db.mergeRemoteItems({snap(id, at, "старое")}));
             // The id is known locally and missing from the empty service list, so the record is
             // hidden. That is only a conclusion from absence, so a later live item may bring it
             // back, unlike a deletion the service has stated.
             await(db.reconcileAuthoritativeSnapshot({id}, {}));
         },
         "ready", true, "сервер"},
    };
    int n = 0;
    auto db = openStore();
    for (const auto &c : cases) {
        // A new id per case lets all of them share one store without touching each other.
        const QString id = uuidN(++n);
        c.prepare(*db, id);
        // The incoming id is in upper case on purpose, so each case also proves that the merge
        // finds the local record by its canonical id.
        auto incoming = snap(id.toUpper(), at, "сервер", "cloud", c.incomingStatus);
        await(db->mergeRemoteItems({incoming}));
        const auto found = await(db->transcript(id));
        EXPECT_EQ(await(db->containsVisibleTranscript(id)), c.expectVisible) << c.name;
        if (c.expectVisible) {
            ASSERT_TRUE(found) << c.name;
            EXPECT_EQ(found->cleanText, c.expectText) << c.name;
        }
    }
}

TEST_F(MergeTest, PendingTrashChangeKeepsArchiveStateOnly)
{
    auto db = openStore();
    const QString id = uuidN(1);
    auto item = snap(id, "2026-03-01T08:00:00.000Z", "старое");
    item.source = "telegram";
    await(db->mergeRemoteItems({item}));
    // Leaves an unsent archive change on the record, which is the state this test is about.
    ASSERT_TRUE(await(db->setArchived(id, true, clock.wallNow())));
    auto incoming = snap(id, "2026-03-01T08:00:00.000Z", "новое");
    incoming.source = "other";
    incoming.recordingTimezone = "Europe/Moscow";
    await(db->mergeRemoteItems({incoming}));
    auto found = await(db->transcript(id));
    ASSERT_TRUE(found);
    // The pending change protects the archive time alone, so the new text is still taken. The
    // incoming item has no archive time, yet the local one stays.
    EXPECT_EQ(found->cleanText, "новое");
    EXPECT_TRUE(found->archivedAt.has_value());
    // Source and time zone are not updated by a merge into an existing record: the first source
    // remains, and a zone that was absent stays absent.
    EXPECT_EQ(found->source, "telegram");
    EXPECT_FALSE(found->recordingTimezone.has_value());
}

TEST_F(MergeTest, NonUuidIdsMatchExactlyAndServerDeletionLeavesFinalTombstone)
{
    auto db = openStore();
    await(db->mergeRemoteItems({snap("Legacy-Id", "2026-03-01T08:00:00.000Z", "a")}));
    // Differs from the first id only in case. Ids that are not UUIDs are not folded, so this is a
    // second record and the count becomes 2.
    await(db->mergeRemoteItems({snap("legacy-id", "2026-03-01T08:00:01.000Z", "b")}));
    EXPECT_EQ(await(db->visibleTranscriptCount()), 2);

    const QString unseen = uuidN(9);
    // The deletion arrives for an id the store has not met. It must still leave a tombstone, or
    // the outdated live copy merged next would appear as a new dictation.
    await(db->mergeRemoteItems({snap(unseen, "2026-03-01T08:00:00.000Z", "", "cloud", "deleted")}));
    await(db->mergeRemoteItems({snap(unseen, "2026-03-01T08:00:00.000Z", "устаревшее")}));
    EXPECT_FALSE(await(db->containsVisibleTranscript(unseen)));
    // The service already knows of this deletion, so there is nothing to send back.
    EXPECT_EQ(await(db->pendingDeletionIDs()), std::vector<QString>{});
    // The server deletion removed the dictation's files.
    EXPECT_NE(std::find(audio->removedRecordings.begin(), audio->removedRecordings.end(), unseen),
              audio->removedRecordings.end());
}

TEST_F(MergeTest, ReconcileAndSeeding)
{
    auto db = openStore();
    await(db->seedIfEmpty({snap(uuidN(1), "2026-03-01T08:00:00.000Z", "из кэша")}));
    EXPECT_EQ(await(db->visibleTranscriptCount()), 1);
    // Seeding acts only on an empty store. One record is present by now, so another id from the
    // cache is ignored and the count stays 1.
    await(db->seedIfEmpty({snap(uuidN(2), "2026-03-01T08:00:00.000Z")}));
    EXPECT_EQ(await(db->visibleTranscriptCount()), 1);

    await(db->recordLocalDictation(snap(uuidN(3), "2026-03-01T08:00:00.000Z", "ждёт", "local")));
    auto device = snap(uuidN(4), "2026-03-01T08:00:00.000Z", "своё", "local");
    device.deviceOnly = true;
    await(db->recordLocalDictation(device));
    // Holds only record 1: record 3 still waits for its upload and record 4 is device-only, so the
    // service cannot be expected to list either of them.
    const QSet<QString> local = await(db->syncedTranscriptIDs());
    EXPECT_EQ(local, QSet<QString>{uuidN(1)});
    // Merged after the set was taken, like an item that arrives while a full listing is under way.
    // Its absence from the earlier set is what spares it below.
    await(db->mergeRemoteItems({snap(uuidN(5), "2026-03-01T08:00:00.000Z", "позже")}));

    audio->removedRecordings.clear();
    // The service list is empty, so each id in the earlier set is hidden. That is record 1 alone,
    // hence the result 1.
    EXPECT_EQ(await(db->reconcileAuthoritativeSnapshot(local, {})), 1);
    EXPECT_TRUE(db->hasReconciledFullSync());
    EXPECT_FALSE(await(db->containsVisibleTranscript(uuidN(1))));
    for (int n : {3, 4, 5})
        EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(n)))) << n;
    // A reconcile tombstone is not a confirmed deletion: the recording stays on disk.
    EXPECT_TRUE(audio->removedRecordings.empty());

    // After a reconcile the cache is never imported again, even into an empty store.
    auto other = openStore(uuidN(77));
    // Both sets are empty and no record changes, but the full sync is still noted, and that note
    // blocks the seeding.
    await(other->reconcileAuthoritativeSnapshot({}, {}));
    await(other->seedIfEmpty({snap(uuidN(1), "2026-03-01T08:00:00.000Z")}));
    EXPECT_EQ(await(other->visibleTranscriptCount()), 0);
}

// --- history pages ---------------------------------------------------------------------------

using HistoryTest = StoreTest;

// Walks the history page by page and expects exactly the rows and the order of one full listing.
// Ties in time, mixed time formats and ids with digits are there to expose a cursor that compares
// differently from the sort.
TEST_F(HistoryTest, KeysetPagingEqualsFullListingOverRandomRowsWithTies)
{
    auto db = openStore();
    // The fixed seed repeats the times, forms and page sizes on each run. The UUIDs come from
    // createUuid() and still differ.
    QRandomGenerator rng(20260301);
    std::vector<SharedTranscriptSnapshot> items;
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    for (int i = 0; i < 1000; ++i) {
        // Few distinct instants, written in several equivalent forms, so ties are everywhere.
        const QDateTime at = base.addMSecs(qint64(rng.bounded(60)) * 500);
        QString text;
        // The three forms name the same instant: 08:00:00.500Z can also stand as
        // 11:00:00.500+03:00. Comparing the raw text would put such rows in different places.
        switch (rng.bounded(3)) {
        case 0: text = iso8601::formatFractional(at); break;
        case 1: text = at.toOffsetFromUtc(3 * 3600).toString(Qt::ISODateWithMs); break;
        // The plain form has no fraction, so it is used only on whole seconds. Elsewhere it would
        // move the row by half a second.
        default: text = at.time().msec() == 0 ? iso8601::formatPlain(at) : iso8601::formatFractional(at); break;
        }
        QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // About one id in five contains numbers, which standardCompare orders by value. A query
        // that fell back to byte order would differ from the listing here.
        if (rng.bounded(5) == 0)
            id = QStringLiteral("item%1-%2").arg(rng.bounded(200)).arg(i); // digit runs
        items.push_back(snap(id, text, QString::number(i)));
    }
    // A few invisible rows that pages must skip.
    items[10].archivedAt = "2026-03-02T00:00:00.000Z";
    // Together with the archived row above, this leaves 998 of the 1000 rows visible.
    items[20].status = "deleted";
    await(db->mergeRemoteItems(items));

    // The limit is larger than the number of rows, so one call returns the whole listing as the
    // reference.
    const auto full = await(db->transcripts(0, 5000));
    ASSERT_EQ(full.size(), 998u);
    // The listing is in (time, id) descending order under one comparison.
    for (std::size_t i = 1; i < full.size(); ++i) {
        const QString ka = timestampKey(full[i - 1].createdAt), kb = timestampKey(full[i].createdAt);
        const int c = standardCompare(ka, kb);
        // For equal times the ids must fall strictly, which also rules out the same row twice in a
        // row.
        ASSERT_TRUE(c > 0 || (c == 0 && standardCompare(full[i - 1].id, full[i].id) > 0)) << i;
    }
    for (int round = 0; round < 3; ++round) {
        std::vector<SharedTranscriptSnapshot> paged;
        std::optional<SharedTranscriptSnapshot> cursor;
        for (;;) {
            // Sizes from 1 to 40 make page ends fall inside groups of equal times, where only the
            // id in the cursor tells which rows have been delivered.
            const qint64 size = 1 + rng.bounded(40);
            // The cursor passes the row's createdAt as it was written, in any of the three forms,
            // so the store has to normalise it before comparing.
            auto page = cursor ? await(db->transcriptsPage(cursor->createdAt, cursor->id, size))
                               : await(db->transcriptsPage(std::nullopt, std::nullopt, size));
            for (auto &s : page)
                paged.push_back(s);
            // A page shorter than asked for is the last one. If the rows end exactly at a page
            // border, one more call returns an empty page and stops the loop here, before back()
            // is used on it.
            if (qint64(page.size()) < size)
                break;
            cursor = page.back();
        }
        ASSERT_EQ(paged.size(), full.size());
        for (std::size_t i = 0; i < full.size(); ++i)
            ASSERT_EQ(paged[i].id, full[i].id) << i;
    }
    // Offsets agree with the listing too.
    const auto middle = await(db->transcripts(500, 10));
    for (std::size_t i = 0; i < middle.size(); ++i)
        EXPECT_EQ(middle[i].id, full[500 + i].id);
}

TEST_F(HistoryTest, CursorFormsAndStylizations)
{
    auto db = openStore();
    for (int i = 1; i <= 3; ++i)
        await(db->mergeRemoteItems({snap(uuidN(i), QStringLiteral("2026-03-01T08:00:0%1.000Z").arg(i))}));
    EXPECT_EQ(await(db->transcriptsPage(std::nullopt, uuidN(3), 10)).size(), 3u); // only an id: first page
    // The cursor has no fraction but equals the third record's 08:00:03.000Z. Without an id, every
    // row at that instant is left out, so records 2 and 1 remain.
    auto before = await(db->transcriptsPage(QString("2026-03-01T08:00:03Z"), std::nullopt, 10));
    ASSERT_EQ(before.size(), 2u);
    EXPECT_EQ(before[0].id, uuidN(2));

    // The ids s-b and s-a run against the order of creation, so the check below shows that the
    // list goes by time and not by id.
    ASSERT_TRUE(await(db->addStylization("s-b", uuidN(2), "formal", "раньше")));
    // Gives the two stylizations different creation times.
    clock.advance(1s);
    ASSERT_TRUE(await(db->addStylization("s-a", uuidN(2), "casual", "позже")));
    auto page = await(db->transcripts(0, 3));
    ASSERT_TRUE(page[1].stylizations);
    ASSERT_EQ(page[1].stylizations->size(), 2u);
    EXPECT_EQ(page[1].stylizations->at(0).text, "раньше");
    // A record with no stylizations reports none at all instead of an empty list.
    EXPECT_FALSE(page[0].stylizations.has_value());

    // Trashed records leave both pages but are found by id.
    await(db->setArchived(uuidN(3), true, clock.wallNow()));
    EXPECT_EQ(await(db->transcripts(0, 10)).size(), 2u);
    EXPECT_TRUE(await(db->transcript(uuidN(3))).has_value());
}

// --- pending changes -------------------------------------------------------------------------

using PendingTest = StoreTest;

TEST_F(PendingTest, DeletionLifecycle)
{
    auto db = openStore();
    const QString unseen = uuidN(5);
    // The id is unknown here, but the service may still hold it. The deletion is therefore queued,
    // while lookups go on finding nothing.
    await(db->markDeleted(unseen));
    EXPECT_EQ(await(db->pendingDeletionIDs()), std::vector<QString>{unseen});
    EXPECT_FALSE(await(db->transcript(unseen)));

    auto device = snap(uuidN(6), "2026-03-01T08:00:00.000Z", "своё", "local");
    device.deviceOnly = true;
    await(db->recordLocalDictation(device));
    await(db->markDeleted(uuidN(6)));
    // The device-only dictation adds nothing to the queue, because the service has no copy to
    // delete.
    EXPECT_EQ(await(db->pendingDeletionIDs()), std::vector<QString>{unseen});

    // The acknowledgement takes the id off the queue.
    await(db->markDeletionSynced(unseen));
    EXPECT_TRUE(await(db->pendingDeletionIDs()).empty());
    // Deleting again sends the deletion again.
    await(db->markDeleted(unseen));
    EXPECT_EQ(await(db->pendingDeletionIDs()).size(), 1u);
}

TEST_F(PendingTest, AudioPassIsAtomicWhenTheSecondRemovalFails)
{
    auto db = openStore();
    await(db->mergeRemoteItems({snap(uuidN(1), "2026-03-01T08:00:00.000Z"), snap(uuidN(2), "2026-03-01T08:00:00.000Z")}));
    // Every file removal fails for now, so both deletions below leave their audio still to be
    // removed by a later pass.
    audio->failRecording = [](const QString &) { return true; };
    await(db->markDeleted(uuidN(1))); // the pass fails; the deletion itself stands
    await(db->markDeleted(uuidN(2)));
    int calls = 0;
    // The first removal succeeds and the second fails, so the pass breaks off halfway with one
    // file already gone.
    audio->failRecording = [&calls](const QString &) { return ++calls == 2; };
    EXPECT_THROW(await(db->purgePendingAudio()), TranscriptStoreError);
    ASSERT_EQ(audio->removedRecordings.size(), 1u);
    // Nothing of the pass was kept: both records still wait for their files to go.
    audio->failRecording = nullptr;
    audio->removedRecordings.clear();
    await(db->purgePendingAudio());
    // Both removals run again, including the one that had succeeded. Removing a recording must
    // therefore accept that the file is already gone.
    EXPECT_EQ(audio->removedRecordings.size(), 2u);
    audio->removedRecordings.clear();
    // The successful pass cleared both flags, so another one has no work.
    await(db->purgePendingAudio());
    EXPECT_TRUE(audio->removedRecordings.empty());

    // A failing pass at the start of an acknowledgement keeps the deletion pending.
    await(db->mergeRemoteItems({snap(uuidN(3), "2026-03-01T08:00:00.000Z")}));
    audio->failRecording = [](const QString &) { return true; };
    await(db->markDeleted(uuidN(3)));
    EXPECT_THROW(await(db->markDeletionSynced(uuidN(3))), TranscriptStoreError);
    // Records 1, 2 and 3 are all still queued. The acknowledgement threw before it took the third
    // one off.
    EXPECT_EQ(await(db->pendingDeletionIDs()).size(), 3u);
}

TEST_F(PendingTest, NonUuidTombstoneClearsItsAudioFlagWithoutTouchingFiles)
{
    auto db = openStore();
    await(db->mergeRemoteItems({snap("legacy", "2026-03-01T08:00:00.000Z")}));
    // An id that is not a UUID is not handed to the file remover.
    await(db->markDeleted("legacy"));
    EXPECT_TRUE(audio->removedRecordings.empty());
    await(db->mergeRemoteItems({snap(uuidN(1), "2026-03-01T08:00:00.000Z")}));
    await(db->markDeleted(uuidN(1)));
    // The second deletion runs a new audio pass. Had the flag of the first record stayed set, or
    // its id been passed on, it would show up in this list.
    EXPECT_EQ(audio->removedRecordings, std::vector<QString>{uuidN(1)});
}

TEST_F(PendingTest, DefaultAudioFilesRemovesBothCasesAndTheReceipt)
{
    const QString folder = env.dataHome() + "/Vesko/Recordings/" + kOwner;
    const QString id = uuidN(1);
    // The owner appears twice in a receipt's path: in the recordings folder and again below
    // RecognitionReceipts.
    QDir().mkpath(folder + "/RecognitionReceipts/" + kOwner);
    // On a case-sensitive file system these are two separate files for one dictation, and a single
    // removeRecording() call has to delete both.
    TestEnvironment::writeFile(folder + "/" + id.toUpper() + ".wav", "RIFF");
    TestEnvironment::writeFile(folder + "/" + id + ".wav", "RIFF");
    TestEnvironment::writeFile(folder + "/RecognitionReceipts/" + kOwner + "/" + id + ".json", "{}");
    TestEnvironment::writeFile(folder + "/keep.wav", "RIFF");
    DefaultTranscriptAudioFiles files;
    // The owner is in upper case here and must still lead to the canonical folder.
    files.removeRecording(id, kOwner.toUpper());
    files.removeReceipt(id, kOwner);
    files.removeRecording(id, kOwner); // already gone: no error
    // Ids become part of a file name, so one that contains a path must have no effect and raise no
    // error.
    files.removeRecording("../keep", kOwner);
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + id + ".wav"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/" + id.toUpper() + ".wav"));
    EXPECT_FALSE(QFileInfo::exists(folder + "/RecognitionReceipts/" + kOwner + "/" + id + ".json"));
    EXPECT_TRUE(QFileInfo::exists(folder + "/keep.wav"));
}

TEST_F(PendingTest, TrashMovesAndAcknowledgements)
{
    auto db = openStore();
    const QString a = uuidN(1), b = uuidN(2);
    await(db->mergeRemoteItems({snap(a, "2026-03-01T08:00:00.000Z"), snap(b, "2026-03-01T08:00:00.000Z")}));
    // False means that there is no such record. True means the record is in the wanted state, even
    // if nothing had to change.
    EXPECT_FALSE(await(db->setArchived(uuidN(9), true, clock.wallNow())));
    ASSERT_TRUE(await(db->setArchived(a, true, clock.wallNow())));
    const QString firstTime = *await(db->transcript(a))->archivedAt;
    clock.advance(60s);
    EXPECT_TRUE(await(db->setArchived(a, true, clock.wallNow())));
    // Archiving again a minute later keeps the first time. The expiry is counted from it, so a
    // repeated call must not extend the stay in the trash.
    EXPECT_EQ(*await(db->transcript(a))->archivedAt, firstTime);
    EXPECT_TRUE(await(db->setArchived(b, false, clock.wallNow()))); // not trashed: nothing to do
    // Only a is queued: restoring b, which was not in the trash, changed nothing and so has
    // nothing to send.
    EXPECT_EQ(await(db->pendingTrashChanges()), (std::vector<PendingTrashChange>{{a, true}}));

    // Archive then restore before the push: the late acknowledgement of "archived" changes nothing.
    ASSERT_TRUE(await(db->setArchived(a, false, clock.wallNow())));
    EXPECT_EQ(await(db->pendingTrashChanges()), (std::vector<PendingTrashChange>{{a, false}}));
    // An acknowledgement names the state it confirms. The queue now holds "restored", so a reply
    // for "archived" does not match and the entry stays; dropping it would lose the restore.
    await(db->completeTrashChange(a, true, QString("2026-03-01T09:00:00.000Z")));
    EXPECT_EQ(await(db->pendingTrashChanges()).size(), 1u);
    await(db->completeTrashChange(a, false, std::nullopt));
    EXPECT_TRUE(await(db->pendingTrashChanges()).empty());

    // The service's trash time replaces the device's.
    await(db->setArchived(b, true, clock.wallNow()));
    await(db->completeTrashChange(b, true, QString("2026-03-01T09:00:00.000Z")));
    EXPECT_EQ(await(db->transcript(b))->archivedAt, "2026-03-01T09:00:00.000Z");
}

TEST_F(PendingTest, TrashListingExpiryAndRetention)
{
    auto db = openStore();
    const QDateTime now = clock.wallNow();
    // Records made by this helper exist only on the device, while records 3 and 4 below come from
    // the service.
    auto device = [&](int n, const QString &created) {
        auto s = snap(uuidN(n), created, "своё", "local");
        s.deviceOnly = true;
        await(db->recordLocalDictation(s));
    };
    device(1, "2026-01-01T00:00:00.000Z");
    device(2, "2026-01-01T00:00:00.000Z");
    await(db->mergeRemoteItems({snap(uuidN(3), "2026-01-01T00:00:00.000Z"), snap(uuidN(4), "2026-01-01T00:00:00.000Z")}));
    // 2,592,000 seconds are 30 days. Record 1 is one second past that, record 2 exactly at it.
    await(db->setArchived(uuidN(1), true, now.addSecs(-2592001)));
    await(db->setArchived(uuidN(2), true, now.addSecs(-2592000)));
    await(db->setArchived(uuidN(3), true, now.addSecs(-2592000 * 2)));
    await(db->setArchived(uuidN(4), true, now.addSecs(-2592001)));

    // Record 2 is not yet past the limit, so the comparison is strict. Records 3 and 4 are past it
    // but belong to the service too, so the device does not expire them.
    EXPECT_EQ(await(db->expiredTrashIDs(now)), std::vector<QString>{uuidN(1)});
    const auto trash = await(db->archivedTranscripts());
    ASSERT_EQ(trash.size(), 4u);
    EXPECT_EQ(trash[0].id, uuidN(2)); // latest trash time first
    EXPECT_EQ(trash[1].id, uuidN(4)); // equal times: larger id first
    EXPECT_EQ(trash[2].id, uuidN(1));

    // Retention: created before the cut-off goes, at the cut-off stays, plain times parse.
    device(5, "2026-02-01T00:00:00Z");
    device(6, "2026-02-01T00:00:01.000Z");
    // Equal to the creation time of record 6 and one second after that of record 5.
    const QDateTime cutoff(QDate(2026, 2, 1), QTime(0, 0, 1), Qt::UTC);
    const auto purged = await(db->purgeDeviceOnlyTranscripts(cutoff));
    // Being in the trash does not exempt records 1 and 2. The synced records 3 and 4 are older
    // than the cut-off as well but are left alone.
    EXPECT_EQ(std::set<QString>(purged.begin(), purged.end()), (std::set<QString>{uuidN(1), uuidN(2), uuidN(5)}));
    EXPECT_TRUE(await(db->containsVisibleTranscript(uuidN(6))));
    // The service has no copy of device-only dictations, so purging them queues no deletion.
    EXPECT_TRUE(await(db->pendingDeletionIDs()).empty());
    // Tombstoned and trashed confidential dictations are still listed, oldest first.
    const auto deviceOnly = await(db->deviceOnlyTranscripts());
    // Records 1, 2 and 5 remain as tombstones beside the live record 6.
    ASSERT_EQ(deviceOnly.size(), 4u);
    EXPECT_EQ(deviceOnly.back().id, uuidN(6));
}

// --- local dictations ------------------------------------------------------------------------

using LocalDictationTest = StoreTest;

TEST_F(LocalDictationTest, QueueStatesTable)
{
    struct Case {
        const char *mode;
        std::optional<bool> deviceOnly;
        const char *status;
        bool pending;
        bool usage;
    };
    // Only a live local dictation that is not device-only queues an upload and a usage record. An
    // absent deviceOnly counts as false.
    const Case cases[] = {
        {"local", std::nullopt, "ready", true, true},   {"local", false, "ready", true, true},
        {"local", true, "ready", false, false},          {"cloud", std::nullopt, "ready", false, false},
        {"local", std::nullopt, "deleted", false, false},
    };
    int n = 0;
    for (const auto &c : cases) {
        // A store of its own for each case keeps the counts free of earlier rows.
        auto db = openStore(uuidN(100 + n));
        auto s = snap(uuidN(++n).toUpper(), "2026-03-01T08:00:00.000Z", "три слова тут", c.mode, c.status);
        s.deviceOnly = c.deviceOnly;
        await(db->recordLocalDictation(s));
        EXPECT_EQ(await(db->pendingUploads()).size(), c.pending ? 1u : 0u) << n;
        EXPECT_EQ(await(db->usageSnapshots()).size(), c.usage ? 1u : 0u) << n;
        EXPECT_EQ(await(db->hasPendingOfflineWork(false)), c.usage) << n;
    }
}

TEST_F(LocalDictationTest, RecordOnceReportUploadAndStylizations)
{
    auto db = openStore();
    const QString id = "abcdef01-2d3f-4a5b-8c9d-0e1f2a3b4c5e";
    await(db->recordLocalDictation(snap(id.toUpper(), "2026-03-01T08:00:00.000Z", "первое", "local")));
    // The same dictation in the other spelling and with other text. The first recording wins, and
    // the usage is not counted twice.
    await(db->recordLocalDictation(snap(id, "2026-03-01T08:00:00.000Z", "другое", "local")));
    EXPECT_EQ(await(db->transcript(id))->rawText, "первое");
    EXPECT_EQ(await(db->usageSnapshots()).size(), 1u);

    // An empty list must be accepted and change nothing.
    await(db->markUsageReported({}));
    await(db->markUsageReported({id}));
    // With false the question covers unreported usage only. With true it also covers the upload,
    // which is still waiting at this point.
    EXPECT_FALSE(await(db->hasPendingOfflineWork(false)));
    EXPECT_TRUE(await(db->hasPendingOfflineWork(true)));
    // The second id is unknown and is skipped without an error, so the first is still
    // acknowledged.
    await(db->markUploaded({id, uuidN(99)}));
    EXPECT_FALSE(await(db->hasPendingOfflineWork(true)));

    // Text made only of white space is refused, while real text keeps its outer spaces exactly as
    // given.
    EXPECT_FALSE(await(db->addStylization("s1", id, "formal", " \n")));
    EXPECT_TRUE(await(db->addStylization("s1", id, "formal", "  с пробелами  ")));
    EXPECT_FALSE(await(db->addStylization("s1", id, "formal", "ещё")));
    EXPECT_FALSE(await(db->addStylization("s2", id.toUpper(), "formal", "ещё")));
    // Neither refused call may have replaced the first text.
    EXPECT_EQ(await(db->transcript(id))->stylizations->front().text, "  с пробелами  ");
    await(db->markDeleted(id));
    // A deleted dictation takes no further stylizations.
    EXPECT_FALSE(await(db->addStylization("s3", id, "formal", "ещё")));
}

TEST_F(LocalDictationTest, ReplaceRecognizedText)
{
    auto db = openStore();
    const QString id = uuidN(1);
    auto s = snap(id, "2026-03-01T08:00:00.000Z", "сырой", "local");
    s.deviceOnly = true;
    // With no clean text, the raw text has to be what is saved as the previous version. The first
    // saved entry below shows this.
    s.cleanText = "";
    await(db->recordLocalDictation(s));
    await(db->replaceRecognizedText(id, "raw", "один  два\tтри\n", "local-engine", "model-1"));
    // Replaces the text a second time, now with nothing. The clean text of the first replacement
    // moves into the saved versions, and the word count falls from 3 to 0.
    await(db->replaceRecognizedText(id, "raw2", "", "local-engine", "model-1"));
    auto found = await(db->transcript(id));
    EXPECT_EQ(found->wordCount, 0);
    ASSERT_EQ(found->stylizations->size(), 2u);
    EXPECT_EQ(found->stylizations->at(0).text, "сырой");
    EXPECT_EQ(found->stylizations->at(0).style, "recognition:previous");
    EXPECT_EQ(found->stylizations->at(1).text, "один  два\tтри\n");
    // Recognising again does not count as an update, so the time stays that of the creation.
    EXPECT_EQ(found->updatedAt, "2026-03-01T08:00:00.000Z");

    await(db->mergeRemoteItems({snap(uuidN(2), "2026-03-01T08:00:00.000Z")}));
    // This record came from the service and is not device-only, so the replacement is refused
    // before a previous version is saved.
    EXPECT_THROW(await(db->replaceRecognizedText(uuidN(2), "x", "y", "p", "m")), DictationPrivacyError);
    EXPECT_FALSE(await(db->transcript(uuidN(2)))->stylizations.has_value());
}

TEST_F(LocalDictationTest, FailedOperationLeavesStoreUnchanged)
{
    auto db = openStore();
    await(db->recordLocalDictation(snap(uuidN(1), "2026-03-01T08:00:00.000Z", "a", "local")));
    // Make the usage delete fail in the middle of an acknowledgement.
    rawExec(db->storePath(), "CREATE TRIGGER refuse BEFORE DELETE ON LocalDictationUsage WHEN old.id = "
                             "'00000000-0000-4000-8000-000000000002' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    // The trigger watches deletes only, so recording this dictation and its usage still works.
    await(db->recordLocalDictation(snap(uuidN(2), "2026-03-01T08:00:01.000Z", "b", "local")));
    EXPECT_THROW(await(db->markUploaded({uuidN(1), uuidN(2)})), TranscriptStoreError);
    // Both uploads and both usage records are still there, so the batch is one transaction: all
    // ids are acknowledged or none.
    EXPECT_EQ(await(db->pendingUploads()).size(), 2u);
    EXPECT_EQ(await(db->usageSnapshots()).size(), 2u);
}

// --- search and statistics -------------------------------------------------------------------

using QueryTest = StoreTest;

TEST_F(QueryTest, SearchPagesCursorAndMatching)
{
    auto db = openStore();
    EXPECT_TRUE(await(db->searchTranscripts("x", std::nullopt, 40)).items.empty());
    std::vector<SharedTranscriptSnapshot> items;
    // Row i is i seconds older than the clock, so results come in the order of i. Every fifth row
    // holds the search word: 0, 5, 10 and so on up to 245.
    for (int i = 0; i < 250; ++i)
        items.push_back(snap(uuidN(i), iso8601::formatFractional(clock.wallNow().addSecs(-i)),
                             i % 5 == 0 ? QStringLiteral("Привет мир %1").arg(i) : QStringLiteral("другое")));
    // The only record in English, far older than the rest, used for the language and letter case
    // checks at the end.
    auto en = snap(uuidN(999), "2020-01-01T00:00:00.000Z", "hello");
    en.language = "en";
    items.push_back(en);
    await(db->mergeRemoteItems(items));
    // In upper case and inside a longer word, so finding it takes a match that ignores the case of
    // Cyrillic letters, accepts parts of words and looks into stylizations.
    await(db->addStylization("st", uuidN(1), "formal", "ПРИВЕТСТВИЕ"));
    await(db->setArchived(uuidN(5), true, clock.wallNow()));

    // 50 texts match, one (5) is trashed, one stylization adds uuid 1: 50 matches in all.
    auto first = await(db->searchTranscripts("привет", std::nullopt, 40));
    ASSERT_EQ(first.items.size(), 40u);
    ASSERT_TRUE(first.next);
    // The cursor is the last item delivered, not the first of the next page, so the next search
    // starts strictly after it.
    EXPECT_EQ(first.next->id, first.items.back().id);
    EXPECT_EQ(first.items[0].id, uuidN(0));
    // Record 1 matches only through its stylization, yet takes its normal place by time.
    EXPECT_EQ(first.items[1].id, uuidN(1));
    auto second = await(db->searchTranscripts("привет", first.next, 40));
    // 50 matches less the 40 on the first page.
    EXPECT_EQ(second.items.size(), 10u);
    EXPECT_FALSE(second.next);
    for (const auto &s : second.items)
        EXPECT_NE(s.id, first.next->id);

    // The matches fill this page exactly, and still no cursor may be offered. A full page alone is
    // therefore no sign that more will follow.
    auto exact = await(db->searchTranscripts("привет", std::nullopt, 50));
    EXPECT_EQ(exact.items.size(), 50u);
    EXPECT_FALSE(exact.next);
    // No text here contains "en", so the hit comes from the record's language.
    EXPECT_EQ(await(db->searchTranscripts("en", std::nullopt, 40)).items.size(), 1u);
    EXPECT_EQ(await(db->searchTranscripts("HELLO", std::nullopt, 40)).items.size(), 1u);

    CancellationSource cancel;
    // Cancelled before the search starts. The call must throw, since an empty page would look like
    // a search without matches.
    cancel.cancel();
    EXPECT_THROW(await(db->searchTranscripts("nothing", std::nullopt, 40, cancel.token())), CancelledError);
}

TEST_F(QueryTest, DailyWordCountsFollowTheLocalDay)
{
    // Noon in UTC is 15:00 in Moscow, so "today" is 10 March in both zones. The day counts start
    // from this clock and not from the machine's.
    VirtualClock local(QDateTime(QDate(2026, 3, 10), QTime(12, 0), Qt::UTC));
    TranscriptDatabaseOptions options;
    options.clock = &local;
    options.audioFiles = audio;
    auto db = TranscriptDatabase::open(kOwner, std::nullopt, options);
    const QTimeZone moscow("Europe/Moscow"); // UTC+3
    auto words = [](SharedTranscriptSnapshot s, qint64 n) {
        s.wordCount = n;
        return s;
    };
    await(db->mergeRemoteItems({
        words(snap(uuidN(1), "2026-03-09T20:30:00.000Z"), 5),       // 23:30 yesterday in Moscow
        words(snap(uuidN(2), "2026-03-09T21:30:00Z"), 7),           // 00:30 today in Moscow
        words(snap(uuidN(3), "2026-03-10T08:00:00.000+03:00"), 1),  // today
        words(snap(uuidN(4), "2026-03-10T09:00:00.000Z", "", "cloud", "deleted"), 100),
        words(snap(uuidN(5), "2026-03-10T10:00:00.000Z"), std::numeric_limits<qint64>::max()),
    }));
    // Two days mean today and yesterday in the given zone. The first record falls on 9 March there
    // and the second, an hour later, on 10 March, though both are 9 March in UTC.
    const auto two = await(db->dailyWordCounts(2, moscow));
    EXPECT_EQ(two.at("2026-03-09"), 5);
    // The day adds up 7, 1 and the largest qint64. A plain signed sum would overflow, so the total
    // stops at the maximum.
    EXPECT_EQ(two.at("2026-03-10"), std::numeric_limits<qint64>::max()); // saturates
    const auto one = await(db->dailyWordCounts(1, moscow));
    // A range of one day leaves 9 March out of the map altogether.
    EXPECT_EQ(one.size(), 1u);
    // Days without words are not filled in with zeros, so an empty store gives an empty map.
    EXPECT_TRUE(await(openStore(uuidN(50))->dailyWordCounts(7)).empty());
}

} // namespace
