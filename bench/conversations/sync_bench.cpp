// Conversation sync at its largest: packing and unpacking the payload of a two-hour record
// (18,000 words, 1,500 turns), and one pass applying a snapshot of 1,000 conversations to an
// empty account through the engine (over an in-memory service and model view). Prints min
// and mean; with the argument "payload" only the record's part runs.

#include "benchrecords.h"
#include "benchreport.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationlibrary.h>
#include <conversations/sync/conversationsync.h>
#include <conversations/sync/conversationsyncpayload.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <map>

using namespace vesko;
using bench::report;

namespace {

// The sink reports this owner and the engine is created for it, so both sides speak of one
// account.
const QString kOwner = bench::kBenchOwner;

ConversationRecord makeRecord(int n, double seconds) { return bench::benchRecord(n, seconds); }

/// A model view that takes every remote record.
class Sink final : public ConversationSyncModel {
public:
    // What the pass has delivered; main counts it once the engine stops.
    QList<ConversationRecord> records;
    // Empty until main fills it, which has to happen before the engine starts.
    std::optional<ConversationSyncTransport> sync;
    bool alive() const override { return true; }
    std::optional<QString> ownerID() const override { return kOwner; }
    QList<ConversationRecord> allRecords() const override { return records; }
    // Answers that no local copy exists, whatever the ID, as in an empty account. The apply and
    // merge calls below accordingly accept nothing, and insertion is the one way a record gets in.
    std::optional<ConversationRecord> record(const QString &) const override { return std::nullopt; }
    std::optional<QString> runID() const override { return std::nullopt; }
    bool directoryLoaded() const override { return false; }
    ConversationDirectory directory() const override { return {}; }
    bool isPrivateMode() const override { return false; }
    std::optional<ConversationSyncTransport> transport() const override { return sync; }
    bool applyRemoteRecord(const ConversationRecord &) override { return false; }
    bool mergeRemoteRecord(const ConversationRecord &, const ConversationRecord &, bool) override { return false; }
    // Appends without looking for the ID, so a record delivered twice would push the count past
    // 1,000 and fail main's check.
    bool insertRemoteRecord(const ConversationRecord &remote) override
    {
        records.append(remote);
        return true;
    }
    void bumpUpdatedAt(const QString &, const QDateTime &) override {}
    void adoptServerStamp(const QString &, const QDateTime &, const QDateTime &) override {}
    void dropRecord(const QString &) override {}
    void markDeviceOnly(const QSet<QString> &) override {}
    bool hasProcessingBase(const QString &) const override { return false; }
    bool applyRemoteDirectory(const ConversationDirectory &) override { return false; }
};

// Serves the list in pages of 50, with the cursor holding the next offset as text. No cursor
// starts at 0, and "50" gives items 50 to 99. The list comes as a pointer, so it must outlive the
// coroutine; the cursor is taken by value and lives in its frame.
QCoro::Task<ConversationSyncPage> snapshotPage(const QList<ConversationRemoteItem> *items, std::optional<QString> cursor)
{
    const int from = cursor ? cursor->toInt() : 0;
    ConversationSyncPage page;
    page.items = items->mid(from, 50);
    // The last page carries no cursor, which marks the end: from 950, 950 + 50 is not below 1,000.
    // A thousand items thus take 20 pages.
    if (from + 50 < items->size())
        page.next = QString::number(from + 50);
    page.token = QStringLiteral("snap");
    co_return page;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);

    const ConversationRecord big = makeRecord(1, 7200);
    std::vector<double> pack, packOnly, unpackOnly;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        const QString payload = packConversationRecord(big);
        // Read without restarting the timer, so the second reading covers both halves and the
        // difference is the unpacking: 12 ms and then 20 ms means 8 ms to unpack.
        const qint64 packed = t.nsecsElapsed();
        const ConversationRecord back = unpackConversationRecord(payload, big.id);
        const qint64 total = t.nsecsElapsed();
        pack.push_back(double(total) / 1e6);
        packOnly.push_back(double(packed) / 1e6);
        unpackOnly.push_back(double(total - packed) / 1e6);
        // Checked after the clock was read, so it costs no measured time. A round trip that
        // changes the word count ends the run with code 1.
        if (back.words.size() != big.words.size())
            return 1;
    }
    report("pack and unpack a 2-hour record (18,000 words)", pack, "< 30 ms");
    report("  of which packing", packOnly, "(within the above)");
    report("  of which unpacking", unpackOnly, "(within the above)");

    // The layers one by one, to see where the time goes.
    std::vector<double> write, deflate, base64, unbase64, inflate, read;
    // Each layer works on the output of the one before, down to Base64 and back up to a record, so
    // the sizes are those of a real payload. The timer restarts after each result is stored, which
    // keeps the bookkeeping out of the next layer.
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        const QByteArray json = conversationcoding::recordFileBytes(big);
        write.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray compressed = deflateRaw(json);
        deflate.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        // Includes the conversion to QString, because the payload is passed around as one.
        const QString text = QString::fromLatin1(compressed.toBase64());
        base64.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray decoded = decodeStrictBase64(text);
        unbase64.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const QByteArray inflated = inflateRaw(decoded);
        inflate.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        const ConversationRecord back = conversationcoding::decodeRecordFile(inflated);
        read.push_back(double(t.nsecsElapsed()) / 1e6);
        if (back.words.size() != big.words.size())
            return 1;
    }
    report("  writing the JSON", write, "(layer)");
    report("  compressing", deflate, "(layer)");
    report("  Base64", base64, "(layer)");
    report("  reading Base64", unbase64, "(layer)");
    report("  inflating", inflate, "(layer)");
    report("  reading the JSON", read, "(layer)");
    // "payload" runs the record's part alone (for callgrind, whose counts stay put under load).
    if (argc > 1 && qstrcmp(argv[1], "payload") == 0)
        return 0;

    QList<ConversationRemoteItem> items;
    for (int n = 0; n < 1000; ++n) {
        // Every hundredth conversation lasts two hours and the others 20 minutes: n = 0, 100 and
        // so on to 900 make ten long ones. Numbers start at 10, apart from the record used above.
        const ConversationRecord r = makeRecord(n + 10, n % 100 == 0 ? 7200 : 1200);
        ConversationRemoteItem item;
        item.id = r.id.toLower();
        item.updated = r.updatedAt;
        // Packed here, ahead of the timed rounds, so they measure only the receiving side.
        item.payload = packConversationRecord(r);
        items.append(item);
    }
    {
        // What the pool has to do for the snapshot, on one thread.
        QElapsedTimer t;
        t.start();
        qsizetype words = 0;
        // The ID and payload are optionals, both filled in by the loop above, so they can be
        // dereferenced. Summing the words uses every result, and a total of zero ends the run with
        // code 3.
        for (const ConversationRemoteItem &item : std::as_const(items))
            words += unpackConversationRecord(*item.payload, *item.id).words.size();
        report("  its 1,000 payloads unpacked on one thread", {double(t.nsecsElapsed()) / 1e6}, "(work within the above)");
        if (words == 0)
            return 3;
    }
    std::vector<double> apply;
    // Each round gets its own folder, library and sink. If they were shared, the second round
    // would find the first one's records and no longer measure an empty account.
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir root;
        auto library = std::make_shared<ConversationLibrary>(root.path());
        auto sink = std::make_shared<Sink>();
        ConversationSyncTransport transport;
        // The closure holds a pointer, so copying the transport does not copy a thousand payloads.
        // The list is declared outside the loop and outlives every engine.
        const QList<ConversationRemoteItem> *list = &items;
        // An ordinary lambda, not a coroutine: it passes its pointer on as an argument, so the
        // running page does not depend on the closure.
        transport.snapshot = [list](QString, std::optional<QString> cursor) { return snapshotPage(list, std::move(cursor)); };
        // The service has no directory to offer, which leaves conversations as the only content of
        // the pass.
        transport.directory = [](QString) -> QCoro::Task<std::optional<std::pair<QDateTime, QString>>> { co_return std::nullopt; };
        // The sink keeps its own copy, so both callbacks must be set before this line.
        sink->sync = transport;
        ConversationSync engine(sink, library, kOwner);
        QElapsedTimer t;
        t.start();
        engine.start();
        // Polls without sleeping, so the end of the pass is noticed at once instead of at the next
        // event. This keeps the main thread busy throughout.
        while (engine.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        apply.push_back(double(t.nsecsElapsed()) / 1e6);
        // The time counts only if all 1,000 arrived; any other number ends the run with code 2.
        if (sink->records.size() != 1000)
            return 2;
    }
    report("a snapshot of 1,000 conversations applied", apply, "< 500 ms");
    return 0;
}
