/*
 * Keeps one owner's conversations in step with a server, in passes that send deletions, pull
 * remote changes, push local edits and then the directory. The mark methods record what changed in
 * the stored state and schedule a pass; the pull continues from a cursor or, without one, reads a
 * full snapshot and reconciles against it. An edited record can keep a base, the version its
 * unsent edits started from, which serves three-way merging. The work lives in a shared Core that
 * suspended coroutines keep alive, so the engine may be destroyed during a pass.
 */
#include "conversationsync.h"

#include "conversationsyncpayload.h"

#include <conversations/records/conversationcoding.h>
#include <conversations/records/conversationlibrary.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>

#include <QCoroFuture>
#include <QFile>
#include <QPointer>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>

namespace vesko {

namespace {

/// A remote item's record, unpacked ahead of its turn; `record` empty: the payload is unreadable.
struct Unpacked {
    bool done = false;
    std::optional<ConversationRecord> record;
};

} // namespace

// The engine's state and logic, apart from the QObject. Running coroutines hold it by shared
// pointer and the delay timer by weak pointer, so a pass under way can reach its next check after
// the engine is gone, while a sleeping timer keeps nothing alive.
struct ConversationSync::Core : std::enable_shared_from_this<Core> {
    std::shared_ptr<ConversationSyncModel> model;
    std::shared_ptr<ConversationLibrary> library;
    QString owner;
    Clock *clock = nullptr;
    std::function<void()> start; ///< the engine's run loop; empty once the engine is gone

    ConversationSyncState state;
    bool loaded = false;
    // Created by the first load; callers that come while it runs wait on it instead of reading a
    // second time.
    std::shared_ptr<AsyncEvent> loading;
    std::optional<CancellationSource> pending;
    quint64 pendingGeneration = 0;
    /// A remote change the model accepted but could not write: the pull keeps its cursor.
    bool unstored = false;
    double retryDelay = 15;
    // Newest remote versions of records that were busy when they arrived, by local id. Only the
    // ids are stored, in state.waiting; the contents are lost on exit and come again with a
    // snapshot.
    std::map<QString, ConversationRecord> waiting;
    // Completion of the last queued base write; each new write waits for it, so writes reach the
    // library in call order.
    std::shared_ptr<AsyncEvent> baseWrites;
    std::shared_ptr<AsyncEvent> stateWrites;
    bool alive = true;

    Clock &clockRef() const { return clock ? *clock : Clock::system(); }

    // --- persistence ---------------------------------------------------------------------------

    QCoro::Task<> ensureLoaded()
    {
        if (loaded)
            co_return;
        if (loading) {
            const std::shared_ptr<AsyncEvent> shared = loading;
            co_await shared->wait();
            co_return;
        }
        const std::shared_ptr<AsyncEvent> event = std::make_shared<AsyncEvent>();
        loading = event;
        std::optional<ConversationSyncState> read;
        try {
            const std::optional<json::Json> stored = co_await library->loadSyncState(owner);
            if (stored)
                read = ConversationSyncState::decode(*stored);
        } catch (...) {
            // An unreadable state counts as none: the next pull reads a full snapshot.
        }
        // The engine may have been destroyed during the read; then the state stays untouched, but
        // the event is still set so that waiters are released.
        if (alive && !loaded) {
            if (read)
                state = std::move(*read);
            loaded = true;
        }
        event->set();
    }

    static QCoro::Task<> writeState(std::shared_ptr<ConversationLibrary> library, json::Json copy, QString owner,
                                    std::shared_ptr<AsyncEvent> previous, std::shared_ptr<AsyncEvent> done)
    {
        if (previous)
            co_await previous->wait();
        try {
            co_await library->saveSyncState(std::move(copy), owner);
        } catch (...) {
        }
        // Set after a failed save too, or every later write in the chain would wait forever.
        done->set();
    }

    void saveState()
    {
        auto done = std::make_shared<AsyncEvent>();
        std::shared_ptr<AsyncEvent> previous = std::exchange(stateWrites, done);
        json::Json copy = state.encode();
        writeState(library, std::move(copy), owner, previous, done);
    }

    static QCoro::Task<> writeBaseTask(std::shared_ptr<ConversationLibrary> library, std::optional<ConversationRecord> record,
                                       QString owner, QString id, std::shared_ptr<AsyncEvent> previous,
                                       std::shared_ptr<AsyncEvent> done)
    {
        if (previous)
            co_await previous->wait();
        try {
            co_await library->saveSyncBase(std::move(record), owner, id);
        } catch (...) {
        }
        done->set();
    }

    // Queues a new base for a record, or nullopt where none is needed any more. Voice prints and
    // call texts are left out of the stored base.
    void writeBase(const QString &id, std::optional<ConversationRecord> record)
    {
        if (record) {
            record->voicePrints.clear();
            record->callTexts.clear();
        }
        auto done = std::make_shared<AsyncEvent>();
        std::shared_ptr<AsyncEvent> previous = std::exchange(baseWrites, done);
        writeBaseTask(library, std::move(record), owner, id, previous, done);
    }

    // Reads the base after the writes queued so far, so it sees the result of an earlier
    // writeBase(). A missing or unreadable file gives nullopt, which sends callers down the path
    // without a merge.
    QCoro::Task<std::optional<ConversationRecord>> loadBase(QString id)
    {
        if (const std::shared_ptr<AsyncEvent> queued = baseWrites)
            co_await queued->wait();
        std::optional<ConversationRecord> base;
        try {
            const QString folder = co_await library->folderURL(owner, id);
            auto read = [folder]() -> std::optional<ConversationRecord> {
                try {
                    QFile file(folder + QStringLiteral("/sync-base.json"));
                    if (!file.open(QIODevice::ReadOnly))
                        return std::nullopt;
                    return conversationcoding::decodeRecordFile(file.readAll());
                } catch (...) {
                    return std::nullopt;
                }
            };
            base = co_await QtConcurrent::run(std::move(read));
        } catch (...) {
            base.reset();
        }
        co_return base;
    }

    // --- scheduling ----------------------------------------------------------------------------

    static QCoro::Task<> delayedStart(std::weak_ptr<Core> weak, Duration delay, CancellationToken token, quint64 generation)
    {
        // The Core is locked only for a moment here and again after the sleep, so the timer does
        // not prolong its life. The clock is used through a bare pointer meanwhile and has to
        // outlive the sleep.
        Clock *clock = nullptr;
        if (auto core = weak.lock())
            clock = &core->clockRef();
        if (!clock)
            co_return;
        const bool elapsed = co_await sleepFor(*clock, delay, token);
        if (!elapsed || token.isCancelled())
            co_return;
        if (auto core = weak.lock()) {
            // A later schedule() has put its own source in `pending`, which must stay. Clearing
            // before start() means that a start under way no longer counts as pending.
            if (core->pendingGeneration == generation)
                core->pending.reset();
            if (core->alive && core->start)
                core->start();
        }
    }

    // Replaces the pending start, so the last call decides the time even if an earlier one would
    // have fired sooner.
    void schedule(double seconds)
    {
        if (pending)
            pending->cancel();
        CancellationSource source;
        pending = source;
        delayedStart(weak_from_this(), vesko::seconds(seconds), source.token(), ++pendingGeneration);
    }

    /// A change of the state: at once when loaded, else once the stored state has arrived.
    static QCoro::Task<> mutateWhenLoaded(std::weak_ptr<Core> weak, std::function<void(Core &)> change)
    {
        std::shared_ptr<Core> core = weak.lock();
        if (!core)
            co_return;
        co_await core->ensureLoaded();
        if (!core->alive)
            co_return;
        change(*core);
        core->saveState();
        core->schedule(changeDelay);
    }

    // The mark methods go through here. A change made before the stored state has arrived would be
    // overwritten by it, so it is put off until after loading; later changes are applied at once,
    // saved and followed by a pass.
    void mutate(std::function<void(Core &)> change)
    {
        if (!loaded) {
            mutateWhenLoaded(weak_from_this(), std::move(change));
            return;
        }
        change(*this);
        saveState();
        schedule(changeDelay);
    }

    /// A change the model took but could not write: a pull under way keeps its cursor, and
    /// the next pass (after the back-off delay) reads everything again.
    void keepUnstored()
    {
        unstored = true;
        if (!loaded)
            return;
        state.token.reset();
        saveState();
        schedule(retryDelay);
    }

    // --- helpers -------------------------------------------------------------------------------

    bool isBusy(const ConversationRecord &local) const
    {
        if (local.deviceOnly)
            return false;
        return isRunOrUnfinished(local.id);
    }

    bool isRunOrUnfinished(const QString &id) const
    {
        if (model->runID() == id)
            return true;
        const auto current = model->record(id);
        return current && ConversationRecord::isUnfinished(current->state);
    }

    std::optional<ConversationRecord> localFor(const QString &remoteID) const
    {
        // The server gets ids in lower case while local ids keep their own spelling, so the match
        // ignores case; callers go on with the local id.
        for (const ConversationRecord &record : model->allRecords()) {
            if (record.id.compare(remoteID, Qt::CaseInsensitive) == 0)
                return record;
        }
        return std::nullopt;
    }

    /// Unpacks the payloads of a page side by side on the pool, off the main thread: reading
    /// them is most of a snapshot's time, and the items are applied in order afterwards. No pool
    /// thread waits for the others, so a pool of one thread still gets through.
    static QFuture<Unpacked> unpackPage(const QList<ConversationRemoteItem> &items)
    {
        // Items without id or payload, deletions and the directory come back with `done` false. A
        // payload that throws comes back done but without a record, which apply() takes as
        // unreadable.
        return QtConcurrent::mapped(items, [](const ConversationRemoteItem &item) {
            Unpacked unpacked;
            if (!item.id || !item.payload || item.deleted || item.isDirectory)
                return unpacked;
            unpacked.done = true;
            try {
                unpacked.record = unpackConversationRecord(*item.payload, *item.id);
            } catch (...) {
            }
            return unpacked;
        });
    }

    static QCoro::Task<QList<Unpacked>> unpackAll(const QList<ConversationRemoteItem> &items)
    {
        if (items.isEmpty())
            co_return QList<Unpacked>();
        QFuture<Unpacked> future = unpackPage(items);
        // Awaiting the future itself would read its one result; a page has many.
        co_await qCoro(future).waitForFinished();
        co_return future.results();
    }

    // Throws when the model is gone or now belongs to someone else, so that a page fetched for one
    // owner is not applied to another's records. The pass then ends as cancelled, without
    // back-off.
    void checkOwner() const
    {
        if (!model->alive() || model->ownerID() != owner)
            throw CancelledError();
    }

    // --- applying remote data ------------------------------------------------------------------

    QCoro::Task<> apply(ConversationRemoteItem item, Unpacked unpacked = Unpacked())
    {
        // Settles one remote item against the local record, in this order: deletions, unreadable
        // payloads, busy records, records that waited, records without unsent edits, and last
        // those with unsent edits.
        if (!item.id)
            co_return;
        const QString remoteID = *item.id;
        const QString lower = remoteID.toLower();
        for (const QString &gone : std::as_const(state.deleted)) {
            if (gone.toLower() == lower)
                co_return;
        }
        const std::optional<ConversationRecord> local = localFor(remoteID);
        if (item.deleted) {
            if (state.unreadable)
                state.unreadable->erase(lower);
            // A remote deletion wins over unsent local edits: the dirty mark, the base and any
            // kept remote version go together with the record.
            if (local) {
                state.dirty.remove(local->id);
                writeBase(local->id, std::nullopt);
                waiting.erase(local->id);
                state.forgetWaiting(local->id);
                model->dropRecord(local->id);
            }
            co_return;
        }
        if (!item.payload)
            co_return;
        if (!unpacked.done) {
            unpacked.done = true;
            try {
                unpacked.record = unpackConversationRecord(*item.payload, remoteID);
            } catch (...) {
            }
        }
        if (!unpacked.record) {
            // Remembered with the current build, so that another build reads it again: pass()
            // drops the cursor when it finds a different build here.
            if (!state.unreadable)
                state.unreadable.emplace();
            (*state.unreadable)[lower] = conversationSyncBuild();
            co_return;
        }
        ConversationRecord remote = std::move(*unpacked.record);
        if (state.unreadable) {
            state.unreadable->erase(lower);
            if (state.unreadable->empty())
                state.unreadable.reset();
        }
        // The later of the two stamps counts: a payload stamped 10:00 with a server stamp of 10:05
        // becomes 10:05, while 09:58 leaves it at 10:00.
        if (item.updated && !(*item.updated < remote.updatedAt))
            remote.updatedAt = *item.updated;

        // A record being processed is not touched; its newest remote version is kept aside. For a
        // local stamp of 10:00, an arriving 10:05 is kept, a following 10:03 is ignored and 10:07
        // replaces it.
        if (local && isBusy(*local)) {
            const auto kept = waiting.find(local->id);
            if (remote.updatedAt > local->updatedAt && (kept == waiting.end() || remote.updatedAt > kept->second.updatedAt)) {
                waiting[local->id] = remote;
                if (!state.waiting)
                    state.waiting.emplace();
                state.waiting->insert(local->id);
            }
            co_return;
        }
        if (local && state.isWaiting(local->id)) {
            const QString id = local->id;
            if (const auto kept = waiting.find(id); kept != waiting.end()) {
                if (kept->second.updatedAt > remote.updatedAt)
                    remote = kept->second;
                waiting.erase(kept);
            }
            state.forgetWaiting(id);
            // Unsent edits are merged here only when the model has no processing base and a stored
            // base exists. Without that, or if the merge fails, applyRemoteRecord() takes the
            // version, and for a dirty record it becomes the new base.
            if (!model->hasProcessingBase(id) && state.dirty.contains(id)) {
                const std::optional<ConversationRecord> base = co_await loadBase(id);
                if (base && model->mergeRemoteRecord(remote, *base, true)) {
                    writeBase(id, remote);
                    co_return;
                }
            }
            model->applyRemoteRecord(remote);
            if (state.dirty.contains(id))
                writeBase(id, remote);
            co_return;
        }
        // Nothing is unsent here, so the remote version is offered whole, without comparing
        // stamps, and no base is needed afterwards.
        if (!local || !state.dirty.contains(local->id)) {
            const QString id = local ? local->id : remote.id;
            if (model->insertRemoteRecord(remote)) {
                state.dirty.remove(id);
                writeBase(id, std::nullopt);
            }
            co_return;
        }
        const QString id = local->id;
        const QDateTime localUpdated = local->updatedAt;
        const std::optional<ConversationRecord> base = co_await loadBase(id);
        if (base) {
            ConversationRecord comparable = remote;
            comparable.id = base->id;
            // The server still has the version the edits started from, so there is nothing to
            // merge and the edits stay dirty for the push. The ids are made equal first, as they
            // may differ in case.
            if (base->contentEquals(comparable))
                co_return;
            if (model->mergeRemoteRecord(remote, *base, false)) {
                writeBase(id, remote);
                co_return;
            }
        }
        // Without a merge the later stamp wins whole. On a tie the local version stays and remains
        // dirty.
        if (localUpdated >= remote.updatedAt)
            co_return;
        if (model->insertRemoteRecord(remote)) {
            state.dirty.remove(id);
            writeBase(id, std::nullopt);
        }
    }

    QCoro::Task<> pullDirectory(const ConversationSyncTransport &transport)
    {
        if (!model->directoryLoaded())
            co_return;
        const std::optional<std::pair<QDateTime, QString>> remote = co_await transport.directory(owner);
        if (!remote) {
            state.directoryDirty = true;
            co_return;
        }
        const ConversationDirectory directory = unpackConversationDirectory(remote->second);
        if (model->applyRemoteDirectory(directory))
            state.directoryDirty = true;
    }

    // --- the steps of a pass -------------------------------------------------------------------

    QCoro::Task<> pushDeletions(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        // A copy, since `state.deleted` shrinks in the loop and may gain ids during the awaits.
        // Saving after each removal means that an interrupted pass does not repeat the ones
        // already done.
        const QSet<QString> ids = state.deleted;
        for (const QString &id : ids) {
            token.throwIfCancelled();
            const QString lowerID = id.toLower();
            co_await transport.remove(owner, lowerID);
            state.deleted.remove(id);
            saveState();
        }
    }

    QCoro::Task<bool> readChanges(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        // Returns false when the token turned out invalid (a snapshot follows).
        try {
            // Needs state.token, the cursor, to be set. It moves on only after the last page is
            // applied, so a pull broken off midway reads the same changes again.
            int pages = 0;
            token.throwIfCancelled();
            ConversationSyncPage page = co_await transport.changes(owner, *state.token);
            for (;;) {
                checkOwner();
                bool directoryChanged = false;
                QList<Unpacked> unpacked = co_await unpackAll(page.items);
                checkOwner();
                for (qsizetype i = 0; i < page.items.size(); ++i) {
                    const ConversationRemoteItem &item = page.items.at(i);
                    if (item.isDirectory) {
                        directoryChanged = true;
                        continue;
                    }
                    co_await apply(item, std::move(unpacked[i]));
                }
                if (directoryChanged)
                    co_await pullDirectory(transport);
                // With a limit of 3, pages one and two lead to another request and the third ends
                // the pull, because the count reaches 3; its cursor is stored and the next pull
                // takes up the rest.
                if (page.hasMore && ++pages < changePageLimit) {
                    token.throwIfCancelled();
                    const QString next = page.token.value_or(QString());
                    page = co_await transport.changes(owner, next);
                    continue;
                }
                state.token = page.token;
                co_return true;
            }
        } catch (const ConversationSyncError &error) {
            // Any other error goes on to pass() without advancing the cursor; an invalid cursor is
            // dropped and the caller reads a snapshot.
            if (error.kind() != ConversationSyncError::Kind::invalidCursor)
                throw;
        }
        state.token.reset();
        co_return false;
    }

    QCoro::Task<> readSnapshot(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        QSet<QString> listed;
        std::optional<QString> snapshotToken;
        token.throwIfCancelled();
        const std::optional<QString> first;
        ConversationSyncPage page = co_await transport.snapshot(owner, first);
        for (;;) {
            checkOwner();
            // The first cursor given is the one kept: what changes on the server while later pages
            // are read then comes again with the next pull.
            if (!snapshotToken)
                snapshotToken = page.token;
            QList<Unpacked> unpacked = co_await unpackAll(page.items);
            checkOwner();
            for (qsizetype i = 0; i < page.items.size(); ++i) {
                const ConversationRemoteItem &item = page.items.at(i);
                if (item.id)
                    listed.insert(item.id->toLower());
                co_await apply(item, std::move(unpacked[i]));
            }
            if (!page.next)
                break;
            token.throwIfCancelled();
            const std::optional<QString> cursor = page.next;
            page = co_await transport.snapshot(owner, cursor);
        }
        co_await pullDirectory(transport);
        // Needs the complete listing: after only part of the pages, the remaining records would
        // look absent from the server.
        reconcile(listed);
        state.token = snapshotToken;
    }

    void reconcile(const QSet<QString> &listed)
    {
        // Ends the hold. With A and B held and only B listed, A is marked device-only and loses
        // its dirty mark, while B stays dirty and can be pushed by this same pass.
        if (state.held) {
            QSet<QString> absent;
            for (const QString &id : std::as_const(*state.held)) {
                if (!listed.contains(id.toLower()))
                    absent.insert(id);
            }
            if (!absent.isEmpty())
                model->markDeviceOnly(absent);
            for (const QString &id : std::as_const(absent)) {
                if (state.dirty.remove(id))
                    writeBase(id, std::nullopt);
            }
            state.held.reset();
        }
        // Finished records the server does not list are marked for upload. This comes after the
        // hold is settled, so that records just marked device-only can be passed over.
        for (const ConversationRecord &record : model->allRecords()) {
            if (record.state == ConversationRecord::State::ready && !record.deviceOnly && !listed.contains(record.id.toLower())
                && !state.deleted.contains(record.id))
                state.dirty.insert(record.id);
        }
        if (state.waiting) {
            QSet<QString> kept;
            // An id stays waiting only if its remote version is in memory or the record is still
            // busy; the snapshot has had its chance to deliver the others.
            for (const QString &id : std::as_const(*state.waiting)) {
                if (waiting.count(id) || isRunOrUnfinished(id))
                    kept.insert(id);
            }
            state.waiting = kept.isEmpty() ? std::nullopt : std::optional(kept);
        }
        if (state.unreadable) {
            std::map<QString, QString> kept;
            for (const auto &[id, build] : *state.unreadable) {
                if (build == conversationSyncBuild() && listed.contains(id))
                    kept.emplace(id, build);
            }
            state.unreadable = kept.empty() ? std::nullopt : std::optional(kept);
        }
    }

    QCoro::Task<> pull(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        // Only a full listing can tell which held records the server already has, so a hold forces
        // a snapshot.
        if (state.held && !state.held->isEmpty())
            state.token.reset();
        const std::optional<QString> before = state.token;
        unstored = false;
        bool complete = false;
        if (state.token)
            complete = co_await readChanges(transport, token);
        if (!complete)
            co_await readSnapshot(transport, token);
        // What the library could not keep comes again with the next pull.
        if (unstored)
            state.token = before;
    }

    bool eligible(const QString &id, const ConversationRecord &record) const
    {
        // A waiting record is kept back because a remote version has yet to be settled with it.
        return record.state == ConversationRecord::State::ready && model->runID() != id
            && !ConversationRecord::isUnfinished(record.state) && !state.isWaiting(id);
    }

    QCoro::Task<std::pair<bool, bool>> pushRecords(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        const QSet<QString> ids = state.dirty;
        bool anyHeld = false, anyConflict = false;
        for (const QString &id : ids) {
            token.throwIfCancelled();
            if (state.isHeld(id))
                continue;
            const std::optional<ConversationRecord> record = model->record(id);
            if (!record || record->deviceOnly) {
                state.dirty.remove(id);
                writeBase(id, std::nullopt);
                continue;
            }
            if (!eligible(id, *record))
                continue;
            const ConversationRecord uploaded = *record;
            try {
                QString payload;
                try {
                    payload = packConversationRecord(uploaded);
                } catch (const ConversationEncodingError &) {
                    // A record that cannot be packed stays dirty and lets the other records go on;
                    // the pass ends with a back-off.
                    throw ConversationSyncError(ConversationSyncError::Kind::held);
                }
                const QString lowerID = id.toLower();
                const bool archived = uploaded.archivedAt.has_value();
                const std::pair<bool, std::optional<QDateTime>> answer =
                    co_await transport.upload(owner, lowerID, uploaded.created, uploaded.updatedAt, payload, archived);
                if (answer.first) {
                    const std::optional<ConversationRecord> now = model->record(id);
                    // An unchanged stamp means that nothing was edited during the upload and the
                    // record is settled. Otherwise it stays dirty, and the uploaded version, under
                    // the server's stamp if one came, becomes the base of the newer edits.
                    if (now && now->updatedAt == uploaded.updatedAt) {
                        state.dirty.remove(id);
                        writeBase(id, std::nullopt);
                    } else {
                        ConversationRecord base = uploaded;
                        if (answer.second)
                            base.updatedAt = *answer.second;
                        writeBase(id, base);
                    }
                    if (answer.second)
                        model->adoptServerStamp(id, uploaded.updatedAt, *answer.second);
                } else {
                    anyConflict = true;
                    if (answer.second) {
                        const std::optional<ConversationRecord> base = co_await loadBase(id);
                        // A stamp less than 2 ms from the base's means that the server still holds
                        // the version the edits started from. For a base at 1000 ms, an answer of
                        // 1001 bumps the local stamp and 1002 does not; the record stays dirty
                        // either way.
                        if (base && std::abs(double(base->updatedAt.msecsTo(*answer.second))) < 2)
                            model->bumpUpdatedAt(id, *answer.second);
                    }
                }
            } catch (const ConversationSyncError &error) {
                switch (error.kind()) {
                case ConversationSyncError::Kind::deleted:
                    state.dirty.remove(id);
                    writeBase(id, std::nullopt);
                    model->dropRecord(id);
                    break;
                // Not sent again until a new edit marks it or a snapshot shows it missing on the
                // server; the local record stays.
                case ConversationSyncError::Kind::rejected:
                    state.dirty.remove(id);
                    writeBase(id, std::nullopt);
                    break;
                case ConversationSyncError::Kind::held:
                    anyHeld = true;
                    break;
                case ConversationSyncError::Kind::invalidCursor:
                    throw;
                }
            }
            saveState();
        }
        co_return std::make_pair(anyHeld, anyConflict);
    }

    QCoro::Task<> syncDirectory(const ConversationSyncTransport &transport, const CancellationToken &token)
    {
        if (!model->directoryLoaded())
            co_return;
        // Reads, merges and uploads up to three times (attempts 0 to 2), since a refused upload
        // calls for merging the server's directory anew. After the third refusal directoryDirty
        // stays set for a later pass.
        for (int attempt = 0;; ++attempt) {
            token.throwIfCancelled();
            const std::optional<std::pair<QDateTime, QString>> remote = co_await transport.directory(owner);
            if (remote) {
                const ConversationDirectory merged = unpackConversationDirectory(remote->second);
                model->applyRemoteDirectory(merged);
            }
            const QString payload = packConversationDirectory(model->directory());
            const QDateTime now = clockRef().wallNow();
            const bool accepted = co_await transport.uploadDirectory(owner, now, payload);
            if (accepted) {
                state.directoryDirty = false;
                co_return;
            }
            if (attempt == 2)
                co_return;
        }
    }

    void backOff(double delay)
    {
        // The caller's `delay` applies now and the doubled value next time: failures in a row wait
        // 15, 30, 60, 120, 240, 480 and then 600 seconds.
        retryDelay = std::min(retryDelay * 2, 600.0);
        schedule(delay);
    }

    QCoro::Task<> pass(CancellationToken token)
    {
        // Without a model, transport or matching owner, or in private mode, the pass ends early
        // with nothing loaded, changed or scheduled.
        if (!alive || !model->alive())
            co_return;
        const std::optional<ConversationSyncTransport> transport = model->transport();
        if (!transport)
            co_return;
        if (model->ownerID() != owner)
            co_return;
        if (model->isPrivateMode())
            co_return;
        co_await ensureLoaded();
        // A payload that another build could not read may be readable now; dropping the cursor
        // brings it again with the snapshot.
        if (state.unreadable) {
            for (const auto &[id, build] : *state.unreadable) {
                if (build != conversationSyncBuild()) {
                    state.token.reset();
                    break;
                }
            }
        }
        // After a restart the ids are known but the remote versions held in memory are not, so a
        // snapshot has to fetch them. A record still busy can wait.
        if (state.waiting) {
            for (const QString &id : std::as_const(*state.waiting)) {
                if (!waiting.count(id) && !isRunOrUnfinished(id)) {
                    state.token.reset();
                    break;
                }
            }
        }
        enum class Outcome { cancelled, failed, clean, held, conflict };
        Outcome outcome = Outcome::clean;
        try {
            // The pull precedes the push so that edits are merged with remote changes before they
            // are sent. The directory goes last, because the pull may have set directoryDirty.
            co_await pushDeletions(*transport, token);
            co_await pull(*transport, token);
            const bool kept = unstored;
            const std::pair<bool, bool> flags = co_await pushRecords(*transport, token);
            if (state.directoryDirty)
                co_await syncDirectory(*transport, token);
            outcome = flags.first || kept ? Outcome::held : flags.second ? Outcome::conflict : Outcome::clean;
        } catch (const CancelledError &) {
            outcome = Outcome::cancelled;
        } catch (const std::exception &error) {
            // An error that comes with a cancellation must not count as a failure and lengthen the
            // delay.
            outcome = token.isCancelled() ? Outcome::cancelled : Outcome::failed;
            DiagnosticLogger::shared().info(QStringLiteral("Conversations"),
                                            QStringLiteral("sync pass failed: %1").arg(QString::fromUtf8(error.what())));
        } catch (...) {
            outcome = token.isCancelled() ? Outcome::cancelled : Outcome::failed;
        }
        if (!alive)
            co_return;
        const double d = retryDelay;
        switch (outcome) {
        case Outcome::cancelled:
            break;
        case Outcome::failed:
        case Outcome::held:
            backOff(d);
            break;
        // A conflict is tried again sooner than a failure: 15 / 7.5 gives 2 seconds, 30 gives 4.
        // The delay for later failures doubles all the same.
        case Outcome::conflict:
            backOff(d / 7.5);
            break;
        case Outcome::clean:
            retryDelay = 15;
            break;
        }
        saveState();
    }

    QCoro::Task<> settle()
    {
        // Waits for the writes queued so far; the events are chained, so the last one stands for
        // those before it.
        if (const std::shared_ptr<AsyncEvent> states = stateWrites)
            co_await states->wait();
        if (const std::shared_ptr<AsyncEvent> bases = baseWrites)
            co_await bases->wait();
    }
};

ConversationSync::ConversationSync(std::shared_ptr<ConversationSyncModel> model, std::shared_ptr<ConversationLibrary> library,
                                   QString owner, Clock *clock, QObject *parent)
    : ConversationSyncEngine(parent)
    , m_core(std::make_shared<Core>())
{
    m_core->model = std::move(model);
    m_core->library = std::move(library);
    m_core->owner = std::move(owner);
    m_core->clock = clock;
    QPointer<ConversationSync> self(this);
    // The Core can outlive the engine, so the callback goes through a guarded pointer and does
    // nothing once the engine is gone.
    m_core->start = [self] {
        if (self)
            self->start();
    };
}

ConversationSync::~ConversationSync()
{
    // A pass under way sees this flag at its next check; the destructor does not wait for it.
    m_core->alive = false;
    m_core->start = {};
    if (m_core->pending)
        m_core->pending->cancel();
    m_core->pending.reset();
}

void ConversationSync::cancel()
{
    if (m_core->pending)
        m_core->pending->cancel();
    m_core->pending.reset();
    cancelRun();
}

void ConversationSync::holdBacklog()
{
    // Only the records dirty at this moment are held; records marked later are pushed as usual.
    // Dropping the cursor forces the snapshot that ends the hold.
    m_core->mutate([](Core &core) {
        if (core.state.dirty.isEmpty())
            return;
        if (!core.state.held)
            core.state.held.emplace();
        core.state.held->unite(core.state.dirty);
        core.state.token.reset();
    });
}

void ConversationSync::markDeleted(const QString &id)
{
    m_core->mutate([id](Core &core) {
        if (core.state.dirty.remove(id))
            core.writeBase(id, std::nullopt);
        core.state.deleted.insert(id);
    });
}

void ConversationSync::markDirectoryDirty()
{
    m_core->mutate([](Core &core) { core.state.directoryDirty = true; });
}

void ConversationSync::markDirty(const QString &id, std::optional<ConversationRecord> base)
{
    m_core->mutate([id, base = std::move(base)](Core &core) {
        // The base is the version before the first unsent edit: after edits from v1 to v2 to v3 it
        // stays v1, since v2 has not been settled with the server.
        if (!core.state.dirty.contains(id) && base)
            core.writeBase(id, base);
        core.state.dirty.insert(id);
    });
}

void ConversationSync::resumeWaiting(const QString &id)
{
    // Takes up a kept remote version once the record is no longer busy. It need not wait for the
    // stored state, because entries in `waiting` come only from a pass, which loads it first.
    Core &core = *m_core;
    if (!core.model->alive())
        return;
    const auto kept = core.waiting.find(id);
    if (kept == core.waiting.end() || core.isRunOrUnfinished(id))
        return;
    const ConversationRecord remote = kept->second;
    core.waiting.erase(kept);
    core.state.forgetWaiting(id);
    core.model->applyRemoteRecord(remote);
    if (core.state.dirty.contains(id))
        core.writeBase(id, remote);
    core.saveState();
    core.schedule(changeDelay);
}

void ConversationSync::resetToken()
{
    m_core->mutate([](Core &core) { core.state.token.reset(); });
}

void ConversationSync::schedule(double seconds) { m_core->schedule(seconds); }

void ConversationSync::remoteChangeNotStored(const QString &id)
{
    ConversationSyncEngine::remoteChangeNotStored(id);
    // Besides the base class's handling, the cursor is kept back so that the change comes again.
    m_core->keepUnstored();
}

void ConversationSync::remoteDirectoryNotStored()
{
    ConversationSyncEngine::remoteDirectoryNotStored();
    m_core->keepUnstored();
}

const ConversationSyncState &ConversationSync::state() const { return m_core->state; }
bool ConversationSync::isLoaded() const { return m_core->loaded; }
double ConversationSync::retryDelay() const { return m_core->retryDelay; }
bool ConversationSync::hasPendingStart() const { return m_core->pending && !m_core->pending->isCancelled(); }
const QString &ConversationSync::owner() const { return m_core->owner; }

QCoro::Task<> ConversationSync::ensureLoaded()
{
    // The local pointer lives in the coroutine frame and keeps the Core alive if the engine is
    // destroyed while this is suspended; the wrappers below do the same.
    const std::shared_ptr<Core> core = m_core;
    co_await core->ensureLoaded();
}

QCoro::Task<std::optional<ConversationRecord>> ConversationSync::loadBase(QString id)
{
    const std::shared_ptr<Core> core = m_core;
    std::optional<ConversationRecord> base = co_await core->loadBase(std::move(id));
    co_return base;
}

QCoro::Task<> ConversationSync::settle()
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->settle();
}

QCoro::Task<> ConversationSync::pass(CancellationToken token)
{
    const std::shared_ptr<Core> core = m_core;
    co_await core->pass(std::move(token));
}

} // namespace vesko

#include "moc_conversationsync.cpp"
