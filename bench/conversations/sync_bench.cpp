// Conversation sync at its largest: packing and unpacking the payload of a two-hour record
// (18,000 words, 1,500 turns), and one pass applying a snapshot of 1,000 conversations to an
// empty account through the engine (over an in-memory service and model view). Prints min
// and mean.

#include "benchreport.h"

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

const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");

ConversationRecord makeRecord(int n, double seconds)
{
    ConversationRecord r(kOwner, QStringLiteral("Разговор %1").arg(n), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC).addSecs(-60 * n));
    r.id = QStringLiteral("9f1c2d3e-0000-4000-8000-%1").arg(n, 12, 10, QLatin1Char('0'));
    r.state = ConversationRecord::State::ready;
    r.duration = seconds;
    r.speakerOrder = {0, 1, 2, 3};
    const int words = int(seconds / 0.4);
    for (int i = 0; i < words; ++i)
        r.words.append({QStringLiteral("слово%1").arg(i % 97), i * 0.4, i * 0.4 + 0.3});
    const int turns = std::max(1, words / 12);
    for (int t = 0; t < turns; ++t) {
        ConversationTurn turn;
        turn.id = t;
        turn.start = t * 4.8;
        turn.end = t * 4.8 + 4.5;
        turn.speakers = {t % 4};
        turn.text = QStringLiteral("слово слово слово слово слово слово слово слово слово слово слово слово");
        turn.wordCount = 12;
        r.turns.append(turn);
        r.voices.append({turn.start, turn.end, t % 4});
    }
    r.updatedAt = r.created;
    return r;
}

/// A model view that takes every remote record.
class Sink final : public ConversationSyncModel {
public:
    QList<ConversationRecord> records;
    std::optional<ConversationSyncTransport> sync;
    bool alive() const override { return true; }
    std::optional<QString> ownerID() const override { return kOwner; }
    QList<ConversationRecord> allRecords() const override { return records; }
    std::optional<ConversationRecord> record(const QString &) const override { return std::nullopt; }
    std::optional<QString> runID() const override { return std::nullopt; }
    bool directoryLoaded() const override { return false; }
    ConversationDirectory directory() const override { return {}; }
    bool isPrivateMode() const override { return false; }
    std::optional<ConversationSyncTransport> transport() const override { return sync; }
    bool applyRemoteRecord(const ConversationRecord &) override { return false; }
    bool mergeRemoteRecord(const ConversationRecord &, const ConversationRecord &, bool) override { return false; }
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

QCoro::Task<ConversationSyncPage> snapshotPage(const QList<ConversationRemoteItem> *items, std::optional<QString> cursor)
{
    const int from = cursor ? cursor->toInt() : 0;
    ConversationSyncPage page;
    page.items = items->mid(from, 50);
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
    std::vector<double> pack;
    for (int i = 0; i < 10; ++i) {
        QElapsedTimer t;
        t.start();
        const QString payload = packConversationRecord(big);
        const ConversationRecord back = unpackConversationRecord(payload, big.id);
        pack.push_back(double(t.nsecsElapsed()) / 1e6);
        if (back.words.size() != big.words.size())
            return 1;
    }
    report("pack and unpack a 2-hour record (18,000 words)", pack, "< 30 ms");

    QList<ConversationRemoteItem> items;
    for (int n = 0; n < 1000; ++n) {
        const ConversationRecord r = makeRecord(n + 10, n % 100 == 0 ? 7200 : 1200);
        ConversationRemoteItem item;
        item.id = r.id.toLower();
        item.updated = r.updatedAt;
        item.payload = packConversationRecord(r);
        items.append(item);
    }
    std::vector<double> apply;
    for (int round = 0; round < 3; ++round) {
        QTemporaryDir root;
        auto library = std::make_shared<ConversationLibrary>(root.path());
        auto sink = std::make_shared<Sink>();
        ConversationSyncTransport transport;
        const QList<ConversationRemoteItem> *list = &items;
        transport.snapshot = [list](QString, std::optional<QString> cursor) { return snapshotPage(list, std::move(cursor)); };
        transport.directory = [](QString) -> QCoro::Task<std::optional<std::pair<QDateTime, QString>>> { co_return std::nullopt; };
        sink->sync = transport;
        ConversationSync engine(sink, library, kOwner);
        QElapsedTimer t;
        t.start();
        engine.start();
        while (engine.isRunning())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        apply.push_back(double(t.nsecsElapsed()) / 1e6);
        if (sink->records.size() != 1000)
            return 2;
    }
    report("a snapshot of 1,000 conversations applied", apply, "< 500 ms");
    return 0;
}
