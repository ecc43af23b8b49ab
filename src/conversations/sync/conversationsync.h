#pragma once
// @brief The conversation sync engine of one owner: local changes up, the service's changes down.
//
// The model reports local changes (markDirty, markDeleted, markDirectoryDirty, resetToken,
// holdBacklog); each saves the state and asks for a pass 1.5 s later, so a burst of edits makes
// one pass. Changes made before "sync.json" has been read wait for it and are applied to the
// loaded state. One pass at a time runs on the main thread: deletions, the pull (changes since
// the token, at most 200 pages, or a whole snapshot with its reconcile), the upload of dirty
// records one by one, the directory (three attempts), then the back-off: failures retry after
// 15, 30 … 600 s, conflicts after a 7.5th of that, a clean pass resets it. A record that is
// being recorded or processed keeps the newest remote version aside until the model resumes it.
//
// Sync bases (the version both sides hold, without prints and call texts) are written in one
// chain so that loadBase() reads what was queued before it.
//
//   auto engine = std::make_unique<ConversationSync>(model, library, owner, clock);
//   engine->markDirty(record.id, before);       // a pass about 1.5 s later

#include "conversationsyncmodel.h"
#include "conversationsyncstate.h"
#include "conversationsyncwire.h"

#include <conversations/engine/conversationsyncengine.h>

#include <support/cancellation.h>

#include <QCoroTask>

#include <map>
#include <memory>
#include <optional>

namespace vesko {
class Clock;

class ConversationLibrary;

class ConversationSync final : public ConversationSyncEngine {
    Q_OBJECT
public:
    ConversationSync(std::shared_ptr<ConversationSyncModel> model, std::shared_ptr<ConversationLibrary> library, QString owner,
                     Clock *clock = nullptr, QObject *parent = nullptr);
    ~ConversationSync() override;

    static constexpr double changeDelay = 1.5;
    static constexpr double firstDelay = 0.5;
    static constexpr int changePageLimit = 200;

    void cancel() override;
    void holdBacklog() override;
    void markDeleted(const QString &id) override;
    void markDirectoryDirty() override;
    void markDirty(const QString &id, std::optional<ConversationRecord> base) override;
    void resumeWaiting(const QString &id) override;
    void resetToken() override;
    void schedule(double seconds) override;
    void remoteChangeNotStored(const QString &id) override;
    void remoteDirectoryNotStored() override;

    // --- read by tests and the connection ------------------------------------------------------
    const ConversationSyncState &state() const;
    bool isLoaded() const;
    double retryDelay() const;
    bool hasPendingStart() const;
    const QString &owner() const;
    /// Reads "sync.json" once; every caller waits for the same read.
    QCoro::Task<> ensureLoaded();
    /// The base of `id` after every base queued before; none when missing or unreadable.
    QCoro::Task<std::optional<ConversationRecord>> loadBase(QString id);
    /// Resolves once every state and base write queued so far has reached the library.
    QCoro::Task<> settle();

    struct Core;

protected:
    QCoro::Task<> pass(CancellationToken token) override;

private:
    std::shared_ptr<Core> m_core;
};

} // namespace vesko
