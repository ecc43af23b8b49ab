// Conversation sync: the stored state, service dates, the payload codec and its strict
// decoding, the upload refusals, and the engine over a model view and an in-memory service on
// a virtual clock (debounce, deferred changes, bases, pull, snapshot reconcile, uploads,
// directory, back-off, records kept aside while busy).
#include "conversationsync.h"
#include "conversationsyncconnection.h"
#include "conversationsyncpayload.h"
#include "conversationsyncstate.h"
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "fakereachability.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationerror.h>
#include <conversations/records/conversationlibrary.h>
#include <service/apisessionpool.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesko;

namespace vesko::synctest {

const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
// The common starting instant. The times of the engine tests are offsets from it, so "newer" and
// "older" can be read straight from the seconds added.
const QDateTime kT0(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);

// Pads the number to twelve digits: uuid(1) ends in 000000000001. The letters are capitals while
// the service keys its items in lower case, so the tests also cover ids that differ only in letter
// case.
QString uuid(int n) { return QStringLiteral("9F1C2D3E-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0')); }

// The same number gives the same content on every call, so a later record(1) can stand for the
// version a test started from. The second argument moves only updatedAt: record(1, 10) is the same
// conversation, 10 s newer. The state is ready because records still being processed are not
// uploaded.
ConversationRecord record(int n, int secondsLater = 0)
{
    ConversationRecord r(kOwner, QStringLiteral("Разговор %1").arg(n), kT0);
    r.id = uuid(n);
    r.state = ConversationRecord::State::ready;
    r.updatedAt = kT0.addSecs(secondsLater);
    r.duration = 60;
    return r;
}

// --- state, dates, payloads ------------------------------------------------------------------------

TEST(SyncState, DecodingTable)
{
    struct Case {
        const char *json;
        bool decodes;
    };
    // The two lists and the directory flag are required; the other keys may be missing, and an
    // unknown one is ignored. Element types are checked too: a number among the ids or as a value
    // in the unreadable map refuses the whole state.
    const Case cases[] = {
        {R"({"dirty":[],"deleted":[],"directoryDirty":false})", true},
        {R"({"dirty":["a"],"deleted":["b"],"directoryDirty":true,"token":"t","held":[],"waiting":["c"],"unreadable":{"x":"1"},"other":5})", true},
        {R"({"dirty":[],"deleted":[]})", false},
        {R"({"dirty":[],"directoryDirty":false})", false},
        {R"({"deleted":[],"directoryDirty":false})", false},
        {R"({"dirty":[1],"deleted":[],"directoryDirty":false})", false},
        {R"({"dirty":[],"deleted":[],"directoryDirty":"no"})", false},
        {R"({"dirty":[],"deleted":[],"directoryDirty":false,"unreadable":{"x":2}})", false},
        {R"([])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.json);
        bool decoded = true;
        try {
            // Only a DecodeError counts as a refusal. An exception of another type leaves the test
            // body and fails the test.
            ConversationSyncState::decode(json::Json::parse(c.json));
        } catch (const json::DecodeError &) {
            decoded = false;
        }
        EXPECT_EQ(decoded, c.decodes);
    }
}

TEST(SyncState, WritesOnlyWhatIsPresentAndReadsItBack)
{
    ConversationSyncState state;
    state.dirty = {QStringLiteral("A")};
    // Fields that are not set leave no key behind, not even a null, and the keys come out in
    // alphabetical order.
    EXPECT_EQ(state.encode().dump(), R"({"deleted":[],"directoryDirty":false,"dirty":["A"]})");
    state.token = QStringLiteral("tok");
    state.held = QSet<QString>{QStringLiteral("A")};
    state.unreadable = std::map<QString, QString>{{QStringLiteral("a"), QStringLiteral("7")}};
    state.waiting = QSet<QString>{QStringLiteral("B")};
    state.directoryDirty = true;
    EXPECT_EQ(ConversationSyncState::decode(state.encode()), state);
    // Removing the last waiting id removes the set itself, so the state is again equal to one that
    // never had anything waiting.
    state.forgetWaiting(QStringLiteral("B"));
    EXPECT_FALSE(state.waiting.has_value());
}

TEST(SyncDates, ParsingAndFormatting)
{
    EXPECT_EQ(parseConversationSyncDate(QStringLiteral("2025-03-01T10:00:00.250Z")), QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0, 250), Qt::UTC));
    EXPECT_EQ(parseConversationSyncDate(QStringLiteral("2025-03-01T10:00:00Z")), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    // The offset is applied: 12:00 at +02:00 is 10:00 UTC. A date without a time is refused, not
    // read as midnight.
    EXPECT_EQ(parseConversationSyncDate(QStringLiteral("2025-03-01T12:00:00+02:00")), QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_FALSE(parseConversationSyncDate(QStringLiteral("2025-03-01")));
    EXPECT_FALSE(parseConversationSyncDate(std::nullopt));
    EXPECT_EQ(formatConversationSyncDate(QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0, 250), Qt::UTC)), QStringLiteral("2025-03-01T10:00:00.250Z"));
    // Milliseconds are written even for a whole second.
    EXPECT_EQ(formatConversationSyncDate(kT0), QStringLiteral("2026-03-01T08:00:00.000Z"));
}

// The committed payload below was packed from exactly these values, so changing any packed value
// here breaks that comparison. Prints and call texts are filled in to show that packing leaves
// them out.
ConversationRecord vectorRecord()
{
    ConversationRecord r = record(1);
    r.created = QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC);
    r.updatedAt = r.created;
    r.title = QStringLiteral("Созвон");
    r.words = {{QStringLiteral("привет"), 0.5, 0.9}};
    r.voices = {{0.4, 1.0, 0}};
    r.speakerOrder = {0};
    r.voicePrints = {{0, {0.5f, 0.5f}}};
    r.callTexts = {QStringLiteral("секрет")};
    return r;
}

TEST(SyncPayload, PacksWithoutPrintsAndCallTextsAndRoundTrips)
{
    const ConversationRecord original = vectorRecord();
    const QString payload = packConversationRecord(original);
    const QByteArray json = inflateRaw(decodeStrictBase64(payload));
    const json::Json decoded = json::Json::parse(json.toStdString());
    EXPECT_TRUE(!decoded.contains("voicePrints") || decoded["voicePrints"].empty());
    EXPECT_TRUE(!decoded.contains("callTexts") || decoded["callTexts"].empty());
    // The text is also searched for in the raw bytes, which would catch it under any other key.
    EXPECT_FALSE(json.contains(QStringLiteral("секрет").toUtf8()));
    // Dates are stored as seconds since 2001-01-01 UTC: 10:00 on 1 March 2025 is 1740823200 in
    // Unix time, minus 978307200 gives 762516000.
    EXPECT_TRUE(json.contains("\"created\":762516000"));
    // The expected id is passed in lower case although the record carries capitals, so the id
    // check must ignore letter case. contentEquals holds even though prints and call texts are
    // gone, which means it does not compare those two.
    const ConversationRecord back = unpackConversationRecord(payload, original.id.toLower());
    EXPECT_TRUE(back.contentEquals(original));
    EXPECT_TRUE(back.voicePrints.empty());
    EXPECT_TRUE(back.callTexts.isEmpty());
    // The stream is raw DEFLATE: no zlib header (0x78) in front.
    EXPECT_NE(decodeStrictBase64(payload).at(0), char(0x78));

    ConversationDirectory directory;
    directory.people = {ConversationPerson{}};
    directory.people[0].id = QStringLiteral("p1");
    directory.people[0].name = QStringLiteral("Аня");
    EXPECT_EQ(unpackConversationDirectory(packConversationDirectory(directory)), directory);
}

TEST(SyncPayload, ReadsACommittedVector)
{
    // Made by this codec once and kept, so that a change of the packing is seen.
    const QString payload = QStringLiteral(
        "VZHPTsJAEMbfZc+UbP9QgZsRTbwIB2+Gw8oOScPS4nQLEtLE+Ca+gonRi/oK9Y38tpRa5zDJTr755tevB7FQxtzSo83F+G7eOz4T"
        "a+j0zphpYUmL8VKZnDBhUvX7LA4Gfiyl7AlN22RB09TsW5kuWNkkS8U4hiCBXoyu/ItgEl562JFe5NrQNflXvugJk2zpRq0dQeO1"
        "VrxqeLJdSnw9gZu8H1K4lMrzUV4UBIE3DMPQi1ADVIyC20NBueNo9hmkeY0FqnxDakXcHDuU7WTKmhgLct6OZpRtDDUqiwSAgCT0"
        "HjfyYg3E/bSwWnWjsi5I6KqX6qt6r17RP0Uz7qgKPtEVm9rg3P5Ld5sh3BknqW0o64FbOQhKYeS3lMfPsorhIPtRCc9dxrqjlf1R"
        "RzHAefx8x/j981R9gPHt51mU8/IX");
    // Both directions are checked. Unpacking shows that payloads already stored stay readable;
    // packing shows any change in the key order, the number format or the compression, even one
    // that the decoder would accept.
    const ConversationRecord back = unpackConversationRecord(payload, uuid(1));
    EXPECT_TRUE(back.contentEquals(vectorRecord()));
    EXPECT_EQ(packConversationRecord(vectorRecord()), payload);
}

// Turns the outcome into a word for the table: which stage threw, or "none". A ConversationError
// gives its own message, so the table can ask for the exact text shown for damaged data.
QString errorOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const ConversationError &e) {
        return e.message();
    } catch (const ConversationPayloadError &) {
        return QStringLiteral("inflate");
    } catch (const json::DecodeError &) {
        return QStringLiteral("json");
    } catch (...) {
        return QStringLiteral("other");
    }
    return QStringLiteral("none");
}

TEST(SyncPayload, StrictDecodingTable)
{
    const QString good = packConversationRecord(vectorRecord());
    const QString damaged = damagedConversationDataMessage();
    // Correct Base64 of bytes that are no DEFLATE stream, so this case gets past the first stage
    // and fails in the second.
    const QString b64 = [](const QByteArray &bytes) { return QString::fromLatin1(bytes.toBase64()); }(QByteArray("plain"));
    // One repeated byte packs very small, so the payload itself is short and only the size after
    // inflating, 65 MiB against a limit of 64, can refuse it.
    QByteArray huge(65 * 1024 * 1024, '{');
    ConversationRecord otherID = vectorRecord();
    otherID.id = uuid(2);
    ConversationRecord notUUID = vectorRecord();
    notUUID.id = QStringLiteral("conversation-1");
    struct Case {
        const char *name;
        QString payload;
        QString expectedID;
        QString error;
    };
    // The cases follow the stages: Base64, inflating, JSON, and last the id. For "QUJ=" the final
    // J is 001001 and only its first four bits carry data; the two left over must be zero, as in
    // "QUI=", or several texts would stand for the same bytes.
    const Case cases[] = {
        {"good, id in another letter case", good, uuid(1).toLower(), QStringLiteral("none")},
        {"a line break", good.left(8) + QStringLiteral("\n") + good.mid(8), uuid(1), damaged},
        {"a trailing space", good + QStringLiteral(" "), uuid(1), damaged},
        {"padding left out", good.endsWith(QLatin1Char('=')) ? good.left(good.indexOf(QLatin1Char('='))) : good.left(good.size() - 1), uuid(1), damaged},
        {"a character outside the alphabet", QStringLiteral("ab-d"), uuid(1), damaged},
        {"padding inside", QStringLiteral("ab=dabcd"), uuid(1), damaged},
        {"unused bits set", QStringLiteral("QUJ="), uuid(1), damaged},
        {"not a deflate stream", b64, uuid(1), QStringLiteral("inflate")},
        {"a truncated stream", QString::fromLatin1(deflateRaw(conversationcoding::fileBytes(conversationcoding::encode(vectorRecord()))).left(20).toBase64()), uuid(1), QStringLiteral("inflate")},
        {"beyond 64 MiB", QString::fromLatin1(deflateRaw(huge).toBase64()), uuid(1), QStringLiteral("inflate")},
        {"not a record", QString::fromLatin1(deflateRaw("{\"a\":1}").toBase64()), uuid(1), QStringLiteral("json")},
        {"the record of another id", packConversationRecord(otherID), uuid(1), damaged},
        {"an id that is no UUID", packConversationRecord(notUUID), QStringLiteral("conversation-1"), damaged},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { unpackConversationRecord(c.payload, c.expectedID); }), c.error);
    }
    // The directory goes through the same strict Base64 check and gives the same message.
    EXPECT_EQ(errorOf([] { unpackConversationDirectory(QStringLiteral("*")); }), damaged);
}

TEST(SyncWire, UploadStatusesTable)
{
    using K = ConversationSyncError::Kind;
    // A kind says something about this one record, while no kind means the trouble is with the
    // session or the service as a whole. Note that 500 holds the single record and 501 to 503 do
    // not.
    const std::pair<int, std::optional<K>> cases[] = {
        {400, K::rejected}, {413, K::rejected}, {409, K::deleted}, {403, K::held}, {404, K::held}, {500, K::held},
        {401, std::nullopt}, {408, std::nullopt}, {429, std::nullopt}, {501, std::nullopt}, {502, std::nullopt}, {503, std::nullopt},
    };
    for (const auto &[status, kind] : cases) {
        SCOPED_TRACE(status);
        EXPECT_EQ(ConversationSyncError::forUploadStatus(status), kind);
    }
}

// --- the engine ------------------------------------------------------------------------------------

/// The model as the engine sees it, with the remote operations' answers kept simple.
class FakeSyncModel final : public ConversationSyncModel {
public:
    QList<ConversationRecord> records;
    ConversationDirectory dir;
    std::optional<QString> owner = kOwner;
    // The id of the record a run is working on. While it is set, insertRemoteRecord refuses to
    // replace that record.
    std::optional<QString> run;
    bool loadedDirectory = true;
    bool privateMode = false;
    bool mergeSucceeds = true;
    // Only sets what applyRemoteDirectory returns; the remote directory is taken over either way.
    bool directoryDiffers = false;
    // Absent means there is no service to talk to, and the engine then does nothing.
    std::optional<ConversationSyncTransport> sync;
    QStringList calls;
    QSet<QString> processingBases;

    bool alive() const override { return true; }
    std::optional<QString> ownerID() const override { return owner; }
    QList<ConversationRecord> allRecords() const override { return records; }
    // This lookup minds letter case, while indexOf does not. After a remote version has brought
    // its id in lower case, record(uuid(1)) finds nothing and a test has to go through indexOf.
    std::optional<ConversationRecord> record(const QString &id) const override
    {
        for (const auto &r : records)
            if (r.id == id)
                return r;
        return std::nullopt;
    }
    std::optional<QString> runID() const override { return run; }
    bool directoryLoaded() const override { return loadedDirectory; }
    ConversationDirectory directory() const override { return dir; }
    bool isPrivateMode() const override { return privateMode; }
    std::optional<ConversationSyncTransport> transport() const override { return sync; }

    qsizetype indexOf(const QString &id) const
    {
        for (qsizetype i = 0; i < records.size(); ++i)
            if (records[i].id.toLower() == id.toLower())
                return i;
        return -1;
    }
    // Replaces a record that is already there and reports false for an unknown one; adding is left
    // to insertRemoteRecord.
    bool applyRemoteRecord(const ConversationRecord &remote) override
    {
        calls << QStringLiteral("apply ") + remote.title;
        const auto i = indexOf(remote.id);
        if (i < 0)
            return false;
        records[i] = remote;
        return true;
    }
    bool mergeRemoteRecord(const ConversationRecord &remote, const ConversationRecord &base, bool keptAside) override
    {
        calls << QStringLiteral("merge %1%2").arg(remote.title, keptAside ? QStringLiteral(" kept") : QString());
        const auto i = indexOf(remote.id);
        if (!mergeSucceeds || i < 0)
            return false;
        // The order is base, local, remote: a field counts as changed on a side when it differs
        // from the base, so swapping arguments would let old values win.
        records[i] = ConversationRecord::merged(base, records[i], remote, false, std::nullopt);
        return true;
    }
    bool insertRemoteRecord(const ConversationRecord &remote) override
    {
        calls << QStringLiteral("insert ") + remote.title;
        const auto i = indexOf(remote.id);
        if (i < 0) {
            records.append(remote);
            return true;
        }
        // A record kept on this device only, or the one a run is writing, must not be overwritten;
        // false tells the engine that the remote version was not taken.
        if (records[i].deviceOnly || run == records[i].id)
            return false;
        records[i] = remote;
        return true;
    }
    void bumpUpdatedAt(const QString &id, const QDateTime &instant) override
    {
        calls << QStringLiteral("bump ") + id;
        // Goes one millisecond past the given instant, so that the next upload is strictly newer
        // than the version the service refused it for.
        if (const auto i = indexOf(id); i >= 0)
            records[i].updatedAt = instant.addMSecs(1);
    }
    void adoptServerStamp(const QString &id, const QDateTime &uploaded, const QDateTime &server) override
    {
        // The service's stamp is taken only if the record still has the stamp it was uploaded
        // with. After an edit in between, the service's time would hide that the local version has
        // moved on.
        if (const auto i = indexOf(id); i >= 0 && records[i].updatedAt == uploaded)
            records[i].updatedAt = server;
    }
    void dropRecord(const QString &id) override
    {
        calls << QStringLiteral("drop ") + id;
        if (const auto i = indexOf(id); i >= 0)
            records.removeAt(i);
    }
    void markDeviceOnly(const QSet<QString> &ids) override
    {
        for (auto &r : records)
            if (ids.contains(r.id))
                r.deviceOnly = true;
    }
    bool hasProcessingBase(const QString &id) const override { return processingBases.contains(id); }
    bool applyRemoteDirectory(const ConversationDirectory &remote) override
    {
        calls << QStringLiteral("directory");
        dir = remote;
        return directoryDiffers;
    }

    // Changes the model without telling the engine, and needs an id that is present. A test that
    // wants the edit reported calls markDirty itself.
    void edit(const QString &id, const QString &title, const QDateTime &at)
    {
        const auto i = indexOf(id);
        records[i].title = title;
        records[i].updatedAt = at;
    }
};

/// The service's conversations in memory, with scripted refusals.
struct FakeService {
    struct Item {
        QDateTime updated;
        QString payload;
        bool deleted = false;
    };
    std::map<QString, Item> items; ///< by lower-case id
    std::optional<std::pair<QDateTime, QString>> directory;
    QStringList log;
    std::map<QString, int> uploadStatus; ///< lower-case id -> refusal status
    std::optional<bool> acceptUploads;   ///< absent: accept
    // Sent back with both accepted and refused uploads. When an upload is accepted without it, the
    // item keeps the uploader's own time.
    std::optional<QDateTime> answerStamp;
    int changePages = 0;                 ///< pages the change feed holds
    bool invalidCursor = false;
    int directoryRefusals = 0;
    // While set, every snapshot request fails with this text, which serves as the service being
    // out of reach.
    std::optional<QString> failSnapshot;
    std::map<QString, QString> extraSnapshotItems; ///< id -> raw payload

    ConversationRemoteItem itemOf(const QString &id, const Item &item) const
    {
        ConversationRemoteItem r;
        r.id = id;
        r.updated = item.updated;
        r.payload = item.payload;
        r.deleted = item.deleted;
        return r;
    }

    // The operations refer to this object, so it must stay where it is while an engine uses them.
    // The fixture's fresh() assigns a new value in place for that reason.
    ConversationSyncTransport transport()
    {
        ConversationSyncTransport t;
        t.snapshot = [this](QString, std::optional<QString> cursor) -> QCoro::Task<ConversationSyncPage> {
            log << QStringLiteral("snapshot %1").arg(cursor.value_or(QStringLiteral("-")));
            if (failSnapshot)
                throw std::runtime_error(failSnapshot->toStdString());
            ConversationSyncPage page;
            // The cursor is simply the index of the first item, with 50 items on a page. For 120
            // items the pages start at 0, 50 and 100; the last gives no next cursor because 150 is
            // past the end.
            const int from = cursor ? cursor->toInt() : 0;
            int index = 0;
            for (const auto &[id, item] : items) {
                if (index >= from && index < from + 50)
                    page.items.append(itemOf(id, item));
                ++index;
            }
            // Raw payloads come with the first page only, on top of its 50 items, so they neither
            // repeat nor shift the cursor.
            if (!cursor)
                for (const auto &[id, raw] : extraSnapshotItems) {
                    ConversationRemoteItem r;
                    r.id = id;
                    r.payload = raw;
                    page.items.append(r);
                }
            if (from + 50 < int(items.size()))
                page.next = QString::number(from + 50);
            // Each page carries a token of its own, which lets a test see which page the engine
            // took its token from.
            page.token = QStringLiteral("snap-%1").arg(from);
            co_return page;
        };
        t.changes = [this](QString, QString token) -> QCoro::Task<ConversationSyncPage> {
            log << QStringLiteral("changes %1").arg(token);
            if (invalidCursor)
                throw ConversationSyncError(ConversationSyncError::Kind::invalidCursor);
            ConversationSyncPage page;
            // The token "c7" asks for the page after 7 and returns "c8". A token of another form,
            // such as one from a snapshot, starts at 0.
            const int n = token.startsWith(QStringLiteral("c")) ? token.mid(1).toInt() : 0;
            page.token = QStringLiteral("c%1").arg(n + 1);
            // With 201 pages, the request with c199 still reports more (200 < 201) and the one
            // with c200 does not.
            page.hasMore = n + 1 < changePages;
            co_return page;
        };
        t.upload = [this](QString, QString id, QDateTime, QDateTime updated, QString payload,
                          bool archived) -> QCoro::Task<std::pair<bool, std::optional<QDateTime>>> {
            log << QStringLiteral("upload %1%2").arg(id, archived ? QStringLiteral(" archived") : QString());
            // A scripted status wins over the accept switch. It goes through the same mapping as a
            // real reply, and a status without a kind becomes an ordinary error, as a failed
            // connection would.
            if (const auto status = uploadStatus.find(id); status != uploadStatus.end()) {
                if (const auto kind = ConversationSyncError::forUploadStatus(status->second))
                    throw ConversationSyncError(*kind);
                throw std::runtime_error("status " + std::to_string(status->second));
            }
            // An absent switch is not equal to false, so uploads are accepted unless a test
            // refuses them.
            if (acceptUploads == false)
                co_return std::make_pair(false, answerStamp);
            // What was uploaded becomes the service's version, so a later snapshot returns it.
            items[id] = Item{answerStamp.value_or(updated), payload, false};
            co_return std::make_pair(true, answerStamp);
        };
        t.remove = [this](QString, QString id) -> QCoro::Task<> {
            log << QStringLiteral("delete %1").arg(id);
            // An unknown id gets an entry as well, so a deletion always leaves a deleted item for
            // later snapshots to report.
            items[id].deleted = true;
            co_return;
        };
        t.directory = [this](QString) -> QCoro::Task<std::optional<std::pair<QDateTime, QString>>> {
            log << QStringLiteral("directory");
            co_return directory;
        };
        t.uploadDirectory = [this](QString, QDateTime updated, QString payload) -> QCoro::Task<bool> {
            log << QStringLiteral("upload directory");
            // Each refusal uses up one from the count, so a value of 2 refuses twice and accepts
            // the third attempt.
            if (directoryRefusals > 0) {
                --directoryRefusals;
                co_return false;
            }
            directory = std::make_pair(updated, payload);
            co_return true;
        };
        return t;
    }
};

// Ties the engine to a model and a service in memory, a library on disk in the test's own data
// folder, and a clock that moves only when run() moves it. The usual order is to prepare stored
// state, records and replies, then make(), then either a change followed by run() or passNow() for
// a pass at once, and then to look at the log, the model and the state.
class SyncEngine : public vesko::test::IsolatedTest {
public:
    VirtualClock clock;
    std::shared_ptr<ConversationLibrary> library;
    std::shared_ptr<FakeSyncModel> model = std::make_shared<FakeSyncModel>();
    FakeService service;
    std::unique_ptr<ConversationSync> engine;
    std::vector<Duration> passes; ///< uptimes at which a pass asked the service something first

    void SetUp() override
    {
        library = std::make_shared<ConversationLibrary>(env.dataHome() + QStringLiteral("/Conversations"), &clock);
        model->sync = service.transport();
    }
    void TearDown() override
    {
        if (engine) {
            // Cancelling only asks the work to stop. settle() is awaited before the engine goes,
            // because a running operation still uses the service, the model and the library.
            engine->cancel();
            vesko::test::runTask(engine->settle());
        }
        engine.reset();
    }
    void make()
    {
        // Separate from SetUp because many tests first save a state, or change the transport, that
        // the engine must find when it starts.
        engine = std::make_unique<ConversationSync>(model, library, kOwner, &clock);
    }
    /// A new model, service and library for the next case of a table.
    void fresh()
    {
        // The old engine has to end before its model, service and files are taken away. The clock
        // is not replaced, so virtual time runs on from case to case.
        TearDown();
        model = std::make_shared<FakeSyncModel>();
        service = FakeService();
        model->sync = service.transport();
        QDir(env.dataHome()).removeRecursively();
        library = std::make_shared<ConversationLibrary>(env.dataHome() + QStringLiteral("/Conversations"), &clock);
    }
    /// Waits for the stored state, and for the changes deferred until it arrived.
    void load()
    {
        vesko::test::runTask(engine->ensureLoaded());
        // Runs events without moving the time, so changes marked before loading are applied but no
        // delayed pass starts.
        run(0);
    }
    /// Saves the model's records into the library so that bases can be written.
    void store(const ConversationRecord &r)
    {
        model->records.append(r);
        vesko::test::runTask(library->save(r));
    }
    /// Lets pending work run, moving the virtual clock by `seconds` in small steps.
    void run(double seconds)
    {
        const Duration end = clock.uptimeNow() + vesko::seconds(seconds);
        for (;;) {
            // One round is not enough: a finished task may queue the next one, so several rounds
            // let such chains run out.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
            // File and network work takes real time, which the virtual clock cannot skip, so a
            // running pass is waited for here.
            while (engine && engine->isRunning()) {
                QElapsedTimer watchdog;
                watchdog.start();
                while (engine->isRunning() && watchdog.elapsed() < 10000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            }
            // A negative deadline means that no timer is waiting. One beyond the end stays for a
            // later call.
            const Duration next = clock.nextDeadline();
            if (next < Duration(0) || next > end)
                break;
            // The deadline may already have passed; the lower bound of zero keeps the clock from
            // being moved backwards.
            clock.advance(std::max(Duration(0), next - clock.uptimeNow()));
        }
        // Moves the remaining time, so that consecutive calls add up exactly: run(0.4) three times
        // makes 1.2 s.
        if (clock.uptimeNow() < end)
            clock.advance(end - clock.uptimeNow());
        for (int i = 0; i < 20; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    void passNow()
    {
        // Starts without the delay that follows an edit, and returns when the pass has ended.
        engine->start();
        run(0);
    }
    // Counts by the beginning of the log line. "upload" and "upload " also match "upload
    // directory", so tests that mean records only add the start of the id or make sure the
    // directory went up earlier.
    int count(const QString &prefix) const
    {
        return int(std::count_if(service.log.begin(), service.log.end(), [&](const QString &l) { return l.startsWith(prefix); }));
    }
};

TEST_F(SyncEngine, ThreeEditsMakeOnePassAfterTheLast)
{
    make();
    store(record(1));
    // This pass uploads the record and the directory and stores a token, so that the log cleared
    // next can contain only what the edits cause.
    passNow();
    service.log.clear();
    // The edits come at 0, 0.4 and 0.8 s, and the loop ends at 1.2 s. The quiet check is at 2.2 s,
    // when a delay counted from the first edit would already have ended; the pass appears by 2.4
    // s, which is 1.6 s after the last edit.
    for (int i = 0; i < 3; ++i) {
        engine->markDirty(uuid(1), std::nullopt);
        run(0.4);
    }
    EXPECT_TRUE(service.log.isEmpty());
    run(1.0);
    EXPECT_TRUE(service.log.isEmpty()) << "1.4 s after the last edit";
    run(0.2);
    EXPECT_EQ(count(QStringLiteral("upload ")), 1);
    EXPECT_EQ(count(QStringLiteral("snapshot")), 0) << "the first pass stored a token";
}

TEST_F(SyncEngine, ChangesBeforeLoadingAreAppliedToTheLoadedState)
{
    ConversationSyncState stored;
    stored.dirty = {uuid(5)};
    stored.token = QStringLiteral("c0");
    vesko::test::runTask(library->saveSyncState(stored.encode(), kOwner));
    make();
    // Both marks are made before the stored state has been read. They must be added to it
    // afterwards: applied to an empty state, they would be lost on loading or would overwrite the
    // stored dirty id and token.
    engine->markDeleted(uuid(6));
    engine->markDirectoryDirty();
    EXPECT_FALSE(engine->isLoaded());
    vesko::test::runTask(engine->ensureLoaded());
    run(0);
    EXPECT_TRUE(engine->state().dirty.contains(uuid(5)));
    EXPECT_TRUE(engine->state().deleted.contains(uuid(6)));
    EXPECT_TRUE(engine->state().directoryDirty);
    EXPECT_EQ(engine->state().token, QStringLiteral("c0"));
}

TEST_F(SyncEngine, UnreadableStoredStateStartsFresh)
{
    // The directory flag is missing, so decoding refuses the state. The engine goes on with an
    // empty one, without a token, and does not keep the dirty id it could have read.
    vesko::test::runTask(library->saveSyncState(json::Json::parse(R"({"dirty":["x"],"deleted":[]})"), kOwner));
    make();
    vesko::test::runTask(engine->ensureLoaded());
    EXPECT_TRUE(engine->isLoaded());
    EXPECT_EQ(engine->state(), ConversationSyncState());
}

TEST_F(SyncEngine, BasesAreWrittenOnceAndReadInOrder)
{
    make();
    store(record(1));
    vesko::test::runTask(engine->ensureLoaded());
    ConversationRecord first = record(1);
    first.title = QStringLiteral("первая");
    first.voicePrints = {{0, {1.0f}}};
    ConversationRecord second = record(1);
    second.title = QStringLiteral("вторая");
    // The base is the version the local edits started from, so a second mark must not replace the
    // first; with the later one as base, a merge would miss the earlier edit. It is stored without
    // voice prints.
    engine->markDirty(uuid(1), first);
    engine->markDirty(uuid(1), second);
    auto base = vesko::test::runTask(engine->loadBase(uuid(1)));
    ASSERT_TRUE(base);
    EXPECT_EQ(base->title, QStringLiteral("первая"));
    EXPECT_TRUE(base->voicePrints.empty());
    // A deleted record has nothing left to merge, so its base goes too. An id that is no UUID
    // simply has no base.
    engine->markDeleted(uuid(1));
    EXPECT_FALSE(vesko::test::runTask(engine->loadBase(uuid(1))));
    EXPECT_FALSE(vesko::test::runTask(engine->loadBase(QStringLiteral("not-a-uuid"))));
}

TEST_F(SyncEngine, UploadAnswersTable)
{
    struct Case {
        int status;
        bool dirty;    ///< still dirty after the pass
        bool kept;     ///< the local record is still there
        double retry;  ///< the next pass, seconds (0: none)
    };
    // Status 0 stands for an accepted upload. After 409 the local record goes, since the service
    // has it as deleted. After 400 or 413 it stays but is not tried again, because the same
    // content would be refused again. The rest stay dirty and leave a new pass waiting.
    const Case cases[] = {
        {0, false, true, 0},    {409, false, false, 0}, {400, false, true, 0}, {413, false, true, 0},
        {404, true, true, 15},  {403, true, true, 15},  {500, true, true, 15}, {401, true, true, 15},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.status);
        fresh();
        make();
        load();
        store(record(1));
        engine->markDirty(uuid(1), record(1));
        // The service compares ids in lower case, so a status stored under the capital form would
        // never be found.
        if (c.status)
            service.uploadStatus[uuid(1).toLower()] = c.status;
        run(1.5);
        EXPECT_EQ(count(QStringLiteral("upload 9f1c")), 1);
        EXPECT_EQ(engine->state().dirty.contains(uuid(1)), c.dirty);
        EXPECT_EQ(model->record(uuid(1)).has_value(), c.kept);
        EXPECT_EQ(engine->hasPendingStart(), c.retry > 0);
        if (!c.dirty) {
            EXPECT_FALSE(vesko::test::runTask(engine->loadBase(uuid(1)))) << "the base leaves with the dirty mark";
        }
    }
}

TEST_F(SyncEngine, InvalidCursorReadsASnapshotInTheSamePass)
{
    ConversationSyncState stored;
    stored.token = QStringLiteral("c0");
    vesko::test::runTask(library->saveSyncState(stored.encode(), kOwner));
    service.invalidCursor = true;
    make();
    passNow();
    // The refused token leads to a snapshot at once, not to a failed pass and a wait. Only the
    // first two log lines are compared, because the pass goes on with its other steps.
    EXPECT_EQ(service.log.mid(0, 2), QStringList({QStringLiteral("changes c0"), QStringLiteral("snapshot -")}));
    EXPECT_EQ(engine->state().token, QStringLiteral("snap-0"));
}

TEST_F(SyncEngine, ChangeFeedStopsAfterTwoHundredPages)
{
    ConversationSyncState stored;
    stored.token = QStringLiteral("c0");
    vesko::test::runTask(library->saveSyncState(stored.encode(), kOwner));
    // One page more than a single pass reads. The tokens c0 to c199 are asked for and c200 is
    // stored, so the next pass fetches just the remaining page and ends at c201.
    service.changePages = 201;
    make();
    passNow();
    EXPECT_EQ(count(QStringLiteral("changes")), 200);
    EXPECT_EQ(engine->state().token, QStringLiteral("c200"));
    service.log.clear();
    passNow();
    EXPECT_EQ(service.log.first(), QStringLiteral("changes c200"));
    EXPECT_EQ(count(QStringLiteral("changes")), 1);
    EXPECT_EQ(engine->state().token, QStringLiteral("c201"));
}

TEST_F(SyncEngine, TheChangeFeedOverHttpStopsAfterTwoHundredPages)
{
    // The same limit through the connection's operations against the fake service: every
    // page says more follows.
    vesko::test::FakeHttpServer server;
    QStringList cursors;
    server.setHandler([&](const vesko::test::RecordedRequest &request) {
        // Only the change feed is answered; the other steps of the pass get a 404, and the token
        // reached must be kept all the same.
        if (request.path != QStringLiteral("/v1/conversations/sync/changes"))
            return vesko::test::FakeResponse::json(404, R"({"error":{}})");
        const QString cursor = request.query.queryItemValue(QStringLiteral("cursor"));
        cursors.append(cursor);
        // The reply to c0 carries c1 and always claims that more follows, so nothing but the
        // engine's own limit ends the loop.
        const QByteArray next = "c" + QByteArray::number(cursor.mid(1).toInt() + 1);
        return vesko::test::FakeResponse::json(200, R"({"items":[],"sync_token":")" + next + R"(","has_more":true})");
    });
    FakeReachability reachability;
    APISessionPool pool{clock, reachability};
    TypedSettings defaults;
    const vesko::ConversationSyncCredentials credentials{server.baseUrl().toString(), QStringLiteral("token-1"), kOwner};
    // The credentials are copied, while the pool and the settings are used by reference and so
    // must outlive every request the engine makes.
    model->sync = ConversationSyncConnection::makeTransport(
        [credentials] { return credentials; }, [&] { return VeskoAPIClient(pool.session(60, 120), ServiceEnvironment{&defaults}); });
    ConversationSyncState stored;
    stored.token = QStringLiteral("c0");
    vesko::test::runTask(library->saveSyncState(stored.encode(), kOwner));
    make();
    passNow();
    ASSERT_EQ(cursors.size(), 200);
    EXPECT_EQ(cursors.first(), QStringLiteral("c0"));
    EXPECT_EQ(cursors.last(), QStringLiteral("c199"));
    EXPECT_EQ(engine->state().token, QStringLiteral("c200"));
    cursors.clear();
    passNow();
    EXPECT_EQ(cursors.size(), 200) << "the next pass goes on from where the last one stopped";
    EXPECT_EQ(cursors.value(0), QStringLiteral("c200"));
    // The server, the pool and the settings end with the test body, before TearDown runs, so the
    // engine is cancelled while they still exist.
    engine->cancel();
}

TEST_F(SyncEngine, SnapshotTakesTheFirstTokenAndReconciles)
{
    // 120 remote records fill three pages of 50, 50 and 20. Their numbers start at 10 to stay
    // clear of the local records 1 to 3.
    for (int n = 10; n < 130; ++n) {
        ConversationRecord remote = record(n);
        service.items[remote.id.toLower()] = FakeService::Item{remote.updatedAt, packConversationRecord(remote)};
    }
    store(record(1));                        // ready, unknown to the service: uploaded
    ConversationRecord deviceOnly = record(2);
    deviceOnly.deviceOnly = true;
    store(deviceOnly);                       // device-only: stays
    ConversationRecord processing = record(3);
    processing.state = ConversationRecord::State::processing;
    store(processing);                       // not ready: waits
    make();
    engine->schedule(0.5);
    run(0.5);
    EXPECT_EQ(count(QStringLiteral("snapshot")), 3);
    // The token of the first page is kept although two more were read. A record changed while the
    // later pages were being fetched is then still reported by the change feed; the last page's
    // token could skip it.
    EXPECT_EQ(engine->state().token, QStringLiteral("snap-0"));
    EXPECT_EQ(model->records.size(), 3 + 120);
    EXPECT_TRUE(service.log.contains(QStringLiteral("upload ") + uuid(1).toLower()));
    EXPECT_FALSE(service.log.contains(QStringLiteral("upload ") + uuid(2).toLower()));
    EXPECT_FALSE(service.log.contains(QStringLiteral("upload ") + uuid(3).toLower()));
    EXPECT_TRUE(engine->state().dirty.isEmpty());
}

TEST_F(SyncEngine, HeldBacklogIsSettledByTheSnapshot)
{
    store(record(1)); // the service knows it: uploaded again
    store(record(2)); // unknown: becomes device-only
    service.items[uuid(1).toLower()] = FakeService::Item{kT0, packConversationRecord(record(1))};
    ConversationSyncState stored;
    stored.dirty = {uuid(1), uuid(2)};
    stored.token = QStringLiteral("c0");
    vesko::test::runTask(library->saveSyncState(stored.encode(), kOwner));
    make();
    // Called before the state is loaded, so it is deferred too and must take in the two dirty ids
    // that are still on disk.
    engine->holdBacklog();
    load();
    run(1.5);
    EXPECT_EQ(count(QStringLiteral("changes")), 0) << "a held backlog ignores the token";
    EXPECT_FALSE(engine->state().held.has_value());
    // A held record that the service does not know is not uploaded but stays on this device. In
    // the test above, without a hold, such a record was uploaded.
    EXPECT_TRUE(model->record(uuid(2))->deviceOnly);
    EXPECT_FALSE(service.log.contains(QStringLiteral("upload ") + uuid(2).toLower()));
    EXPECT_TRUE(service.log.contains(QStringLiteral("upload ") + uuid(1).toLower()));
    EXPECT_TRUE(engine->state().dirty.isEmpty());
}

TEST_F(SyncEngine, ARefusedUploadWithinTwoMillisecondsIsRestampedAndRetriedSoon)
{
    store(record(1));
    make();
    load();
    ConversationRecord base = record(1);
    engine->markDirty(uuid(1), base);
    service.acceptUploads = false;
    // The service's version is 1 ms newer than the local one. The engine restamps to 1 ms after
    // that, which is 2 ms after the original, so the retry is newer than what the service holds.
    service.answerStamp = base.updatedAt.addMSecs(1);
    run(1.5);
    EXPECT_TRUE(model->calls.contains(QStringLiteral("bump ") + uuid(1)));
    EXPECT_GT(model->record(uuid(1))->updatedAt, *service.answerStamp);
    EXPECT_TRUE(engine->state().dirty.contains(uuid(1)));
    // Conflicts retry after a 7.5th of the delay: 2 s.
    service.acceptUploads.reset();
    service.log.clear();
    // The refusal came at the very end of the previous run, so the wait is counted from here:
    // nothing after 1.9 s, the upload by 2.1 s.
    run(1.9);
    EXPECT_EQ(count(QStringLiteral("upload")), 0);
    run(0.2);
    EXPECT_EQ(count(QStringLiteral("upload")), 1);
    EXPECT_FALSE(engine->state().dirty.contains(uuid(1)));
}

TEST_F(SyncEngine, EditedDuringUploadStaysDirtyWithTheUploadAsBase)
{
    store(record(1));
    make();
    load();
    engine->markDirty(uuid(1), record(1));
    // The service answers only after the record changed once more.
    ConversationSyncTransport slow = service.transport();
    // The original operation is kept in a copy because the wrapper replaces the member it came
    // from.
    auto inner = slow.upload;
    slow.upload = [this, inner](QString o, QString id, QDateTime c, QDateTime u, QString p,
                                bool a) -> QCoro::Task<std::pair<bool, std::optional<QDateTime>>> {
        // The edit happens inside the upload, when the old content and stamp have already been
        // handed over. The service stores the old title while the model has the new one.
        model->edit(uuid(1), QStringLiteral("позже"), kT0.addSecs(30));
        auto answer = co_await inner(o, id, c, u, p, a);
        co_return answer;
    };
    model->sync = slow;
    service.answerStamp = kT0.addSecs(5);
    run(1.5);
    // Clearing the dirty mark here would lose the second edit. The uploaded version becomes the
    // new base, with the service's stamp of 5 s, because that is what the next remote version has
    // to be compared with.
    EXPECT_TRUE(engine->state().dirty.contains(uuid(1)));
    const auto base = vesko::test::runTask(engine->loadBase(uuid(1)));
    ASSERT_TRUE(base);
    EXPECT_EQ(base->title, record(1).title);
    EXPECT_EQ(base->updatedAt, kT0.addSecs(5));
    EXPECT_EQ(model->record(uuid(1))->updatedAt, kT0.addSecs(30)) << "a changed record keeps its own stamp";
}

TEST_F(SyncEngine, RetryDelaysDoubleUpToTenMinutes)
{
    service.failSnapshot = QStringLiteral("offline");
    make();
    QList<double> delays;
    engine->start();
    run(0);
    for (int i = 0; i < 8; ++i) {
        const Duration before = clock.uptimeNow();
        const int snapshots = count(QStringLiteral("snapshot"));
        // Steps of one second until the next snapshot request; the number of steps is the delay
        // the engine chose after the failure.
        while (count(QStringLiteral("snapshot")) == snapshots)
            run(1);
        delays.append(std::round(toSeconds(clock.uptimeNow() - before)));
    }
    EXPECT_EQ(delays, QList<double>({15, 30, 60, 120, 240, 480, 600, 600}));
    // A clean pass resets the delay.
    service.failSnapshot.reset();
    // One second more than the longest delay, so the waiting pass surely runs. It succeeds, which
    // puts the delay back to 15 s and leaves no further pass planned.
    run(601);
    EXPECT_DOUBLE_EQ(engine->retryDelay(), 15);
    EXPECT_FALSE(engine->hasPendingStart());
}

TEST_F(SyncEngine, ConflictDelaysAreAFractionOfTheBackOff)
{
    store(record(1));
    service.acceptUploads = false;
    make();
    load();
    engine->markDirty(uuid(1), std::nullopt);
    run(1.5);
    QList<double> delays;
    for (int i = 0; i < 8; ++i) {
        const Duration before = clock.uptimeNow();
        const int uploads = count(QStringLiteral("upload"));
        while (count(QStringLiteral("upload")) == uploads)
            run(0.5);
        delays.append(std::round(toSeconds(clock.uptimeNow() - before)));
    }
    // Each value is the ordinary delay divided by 7.5: 15 gives 2, 480 gives 64, and the limit of
    // 600 gives 80.
    EXPECT_EQ(delays, QList<double>({2, 4, 8, 16, 32, 64, 80, 80}));
}

TEST_F(SyncEngine, NothingRunsForAnotherOwnerOrInPrivateMode)
{
    // The variants are another account in the model, private mode, and no transport. In each the
    // pass must end before its first request, and no retry may be planned, since waiting would not
    // change the reason.
    for (int variant = 0; variant < 3; ++variant) {
        SCOPED_TRACE(variant);
        model->owner = variant == 0 ? std::optional(QStringLiteral("7c1d2e3f-aaaa-4bbb-8ccc-ddddeeeeffff")) : std::optional(kOwner);
        model->privateMode = variant == 1;
        if (variant == 2)
            model->sync.reset();
        service.log.clear();
        make();
        passNow();
        EXPECT_TRUE(service.log.isEmpty());
        EXPECT_FALSE(engine->hasPendingStart());
        engine.reset();
    }
}

TEST_F(SyncEngine, ApplyingRemoteRecordsTable)
{
    const QString newer = QStringLiteral("новее");
    struct Case {
        const char *name;
        std::function<void(SyncEngine &, ConversationRecord &)> arrange;
        QString expectedTitle;
        bool dirtyAfter;
    };
    // A clean record takes the remote version. A dirty one without a base can only be judged by
    // time, and a tie keeps the local version. With a base, a remote version equal to it brings
    // nothing new, and a different one is merged.
    const Case cases[] = {
        {"not dirty: replaced", [](SyncEngine &, ConversationRecord &) {}, newer, false},
        {"dirty, no base, local not older: kept",
         [](SyncEngine &t, ConversationRecord &remote) {
             t.engine->markDirty(uuid(1), std::nullopt);
             // Gives the remote version the same time as the local one, to test the tie.
             remote.updatedAt = kT0;
         },
         record(1).title, true},
        {"dirty, no base, local older: replaced",
         [](SyncEngine &t, ConversationRecord &) { t.engine->markDirty(uuid(1), std::nullopt); }, newer, false},
        {"dirty, base equal to remote: left alone",
         [](SyncEngine &t, ConversationRecord &remote) {
             ConversationRecord base = remote;
             base.id = uuid(1).toLower();
             t.engine->markDirty(uuid(1), base);
             t.model->edit(uuid(1), QStringLiteral("мой"), kT0.addSecs(100));
         },
         QStringLiteral("мой"), true},
        {"dirty, base differs: merged and stays dirty",
         [](SyncEngine &t, ConversationRecord &) { t.engine->markDirty(uuid(1), record(1)); }, newer, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        fresh();
        make();
        store(record(1));
        vesko::test::runTask(engine->ensureLoaded());
        ConversationRecord remote = record(1, 10);
        remote.id = uuid(1).toLower();
        remote.title = newer;
        // Runs after loading and before the remote version is published, so a case can both mark
        // the record and change what the service will send.
        c.arrange(*this, remote);
        service.acceptUploads = false; // what stays dirty is visible after the pass
        service.items[remote.id] = FakeService::Item{remote.updatedAt, packConversationRecord(remote)};
        passNow();
        // The remote version may bring the id in its own letter case.
        ASSERT_GE(model->indexOf(uuid(1)), 0);
        EXPECT_EQ(model->records[model->indexOf(uuid(1))].title, c.expectedTitle);
        EXPECT_EQ(engine->state().dirty.contains(uuid(1)), c.dirtyAfter);
    }
}

TEST_F(SyncEngine, RemoteDeletionsAndUnreadablePayloads)
{
    store(record(1));
    make();
    vesko::test::runTask(engine->ensureLoaded());
    engine->markDirty(uuid(1), record(1));
    // The item is marked as deleted and has no payload, so the deletion must be handled before
    // anything is unpacked. It wins over local edits that were not uploaded.
    service.items[uuid(1).toLower()] = FakeService::Item{kT0, QString(), true};
    service.extraSnapshotItems[uuid(7).toLower()] = QStringLiteral("не base64");
    passNow();
    EXPECT_FALSE(model->record(uuid(1))) << "a remote deletion drops a dirty record";
    EXPECT_FALSE(engine->state().dirty.contains(uuid(1)));
    EXPECT_FALSE(vesko::test::runTask(engine->loadBase(uuid(1))));
    ASSERT_TRUE(engine->state().unreadable);
    // The entry remembers which build failed to read the payload, under the id in the service's
    // lower case.
    EXPECT_EQ(engine->state().unreadable->at(uuid(7).toLower()), conversationSyncBuild());
    // The next snapshot brings it readable: the entry goes, and with it the map.
    ConversationRecord seven = record(7);
    service.extraSnapshotItems[uuid(7).toLower()] = packConversationRecord(seven);
    // Without a token the next pass takes a snapshot again, and the reset plans that pass itself.
    engine->resetToken();
    run(1.5);
    EXPECT_FALSE(engine->state().unreadable.has_value());
    EXPECT_TRUE(model->record(uuid(7)));
}

TEST_F(SyncEngine, BusyRecordsKeepTheNewestRemoteVersionAside)
{
    ConversationRecord local = record(1);
    local.state = ConversationRecord::State::processing;
    store(local);
    // The record is being processed, so a remote version must not be written over it while the run
    // goes on.
    model->run = uuid(1);
    make();
    vesko::test::runTask(engine->ensureLoaded());
    ConversationRecord first = record(1, 20);
    first.title = QStringLiteral("первая");
    ConversationRecord second = record(1, 30);
    second.title = QStringLiteral("вторая");
    service.items[uuid(1).toLower()] = FakeService::Item{second.updatedAt, packConversationRecord(second)};
    passNow();
    ConversationRecord older = first;
    // The service now offers the version of 20 s after the one of 30 s was set aside. The older
    // one must not replace it, whatever the order of arrival.
    service.items[uuid(1).toLower()] = FakeService::Item{older.updatedAt, packConversationRecord(older)};
    engine->resetToken();
    run(1.5);
    EXPECT_EQ(model->record(uuid(1))->title, local.title);
    ASSERT_TRUE(engine->state().waiting);
    EXPECT_TRUE(engine->state().waiting->contains(uuid(1)));
    // Resuming too early changes nothing and must keep the version for later. Only after the run
    // has ended and the record is ready is it applied, and the empty set then disappears.
    engine->resumeWaiting(uuid(1));
    EXPECT_EQ(model->record(uuid(1))->title, local.title) << "still the run's record";
    model->run.reset();
    model->records[0].state = ConversationRecord::State::ready;
    engine->resumeWaiting(uuid(1));
    EXPECT_EQ(model->record(uuid(1))->title, QStringLiteral("вторая"));
    EXPECT_FALSE(engine->state().waiting.has_value());
}

TEST_F(SyncEngine, DirectoryUploadAttempts)
{
    struct Case {
        bool loaded;
        int refusals;
        int uploads;
        bool dirtyAfter;
    };
    // A directory that is not loaded is not uploaded, so an empty one cannot replace the
    // service's. Otherwise a pass tries up to three times: three refusals use up the attempts and
    // leave it dirty, two let the third succeed.
    for (const auto &c : {Case{false, 0, 0, true}, Case{true, 0, 1, false}, Case{true, 3, 3, true}, Case{true, 2, 3, false}}) {
        SCOPED_TRACE(c.refusals);
        fresh();
        model->loadedDirectory = c.loaded;
        service.directoryRefusals = c.refusals;
        make();
        load();
        engine->markDirectoryDirty();
        run(1.5);
        EXPECT_EQ(count(QStringLiteral("upload directory")), c.uploads);
        EXPECT_EQ(engine->state().directoryDirty, c.dirtyAfter);
        EXPECT_FALSE(engine->hasPendingStart()) << "refusals do not fail the pass";
    }
}

TEST_F(SyncEngine, MissingRemoteDirectoryMarksTheLocalOneForUpload)
{
    make();
    passNow();
    // Nothing was marked here: finding no directory at the service is itself the reason to upload
    // the local one.
    EXPECT_EQ(count(QStringLiteral("upload directory")), 1);
    // This payload fails the Base64 check. The step stops before uploading, so the damaged remote
    // copy is not overwritten, the local mark stays, and the failure plans a retry, unlike the
    // refusals above.
    service.directory = std::make_pair(kT0, QStringLiteral("*"));
    engine->markDirectoryDirty();
    run(1.5);
    EXPECT_TRUE(engine->state().directoryDirty) << "a damaged remote directory fails the step";
    EXPECT_TRUE(engine->hasPendingStart());
}

} // namespace vesko::synctest
