#pragma once
// @brief What the conversations model asks of an owner's conversation sync engine.
//
// The engine itself (pulls, merges, uploads, its stored state) belongs to the sync area; the
// model creates one per signed-in owner through a factory and tells it about local changes.
// Everything here runs on the main thread. start() is the one run loop: a request while a run
// is under way asks for exactly one more run after it, however many requests arrive.
//
//   engine->markDirty(record.id, base);   // a ready record changed locally
//   engine->start();                       // run now (or once more after the current run)

#include <conversations/records/conversationrecord.h>

#include <support/cancellation.h>

#include <QCoroTask>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class ConversationLibrary;
class ConversationsModel;

class ConversationSyncEngine : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~ConversationSyncEngine() override;

    /// Cancels the scheduled run and the running one; the stored state stays.
    virtual void cancel() = 0;
    /// Holds back the local changes waiting for upload and forgets the change token.
    virtual void holdBacklog() = 0;
    /// The conversation was deleted for good: its deletion goes to the service.
    virtual void markDeleted(const QString &id) = 0;
    virtual void markDirectoryDirty() = 0;
    /// The conversation changed locally; `base` becomes its merge base when it was not marked.
    virtual void markDirty(const QString &id, std::optional<ConversationRecord> base) = 0;
    /// The model no longer owns the conversation: a remote version held back meanwhile applies.
    virtual void resumeWaiting(const QString &id) = 0;
    /// The next run reads the full snapshot.
    virtual void resetToken() = 0;
    /// Replaces the scheduled run by one after `seconds`.
    virtual void schedule(double seconds) = 0;
    /// The model accepted a remote change of the conversation but could not write it to the
    /// library: the engine keeps that change (its cursor does not move past it) so that a later
    /// pass brings it again. The default only logs.
    virtual void remoteChangeNotStored(const QString &id);
    /// The same for the remote directory.
    virtual void remoteDirectoryNotStored();

    /// Runs now; during a run, asks for one more run after it.
    void start();
    bool isRunning() const { return m_running.has_value(); }
    bool again() const { return m_again; }

protected:
    /// One synchronisation pass (pull, apply, upload).
    virtual QCoro::Task<> pass(CancellationToken token) = 0;
    /// Cancels the run task; it stops at its next check.
    void cancelRun();

private:
    static QCoro::Task<> runLoop(QPointer<ConversationSyncEngine> engine, CancellationToken token);
    std::optional<CancellationSource> m_running;
    bool m_again = false;
};

/// Creates the sync engine of `owner` (lower-case); the engine holds the model weakly.
using ConversationSyncFactory =
    std::function<std::unique_ptr<ConversationSyncEngine>(ConversationsModel &model, ConversationLibrary &library, const QString &owner)>;

} // namespace vesko
