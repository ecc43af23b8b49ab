#pragma once
// A sync engine that records what the conversations model asks of it; its passes wait for
// the test when `holdPasses` is set.
#include "conversationsyncengine.h"

#include <support/async.h>

#include <QStringList>

#include <functional>

#include <memory>
#include <vector>

namespace vesko::test {

class FakeSyncEngine final : public ConversationSyncEngine {
public:
    explicit FakeSyncEngine(QString owner)
        : owner(std::move(owner))
    {
    }

    void cancel() override
    {
        calls << QStringLiteral("cancel");
        cancelRun();
    }
    void holdBacklog() override { calls << QStringLiteral("holdBacklog"); }
    void markDeleted(const QString &id) override { calls << QStringLiteral("markDeleted(%1)").arg(id); }
    void markDirectoryDirty() override { calls << QStringLiteral("markDirectoryDirty"); }
    void markDirty(const QString &id, std::optional<ConversationRecord> base) override
    {
        calls << QStringLiteral("markDirty(%1)").arg(id);
        bases.push_back(std::move(base));
    }
    void resumeWaiting(const QString &id) override
    {
        calls << QStringLiteral("resumeWaiting(%1)").arg(id);
        if (whenResumed)
            whenResumed(id);
    }
    void resetToken() override { calls << QStringLiteral("resetToken"); }
    void schedule(double seconds) override { calls << QStringLiteral("schedule(%1)").arg(seconds); }
    void remoteChangeNotStored(const QString &id) override { calls << QStringLiteral("remoteChangeNotStored(%1)").arg(id); }
    void remoteDirectoryNotStored() override { calls << QStringLiteral("remoteDirectoryNotStored"); }

    /// Lets the oldest waiting pass end.
    void releasePass()
    {
        if (waiting.empty())
            return;
        auto gate = waiting.front();
        waiting.erase(waiting.begin());
        gate->set();
    }

    QString owner;
    /// What the engine does once the model gives a conversation up (applies what it held back).
    std::function<void(const QString &id)> whenResumed;
    QStringList calls;
    std::vector<std::optional<ConversationRecord>> bases;
    bool holdPasses = false;
    int passes = 0;
    std::vector<std::shared_ptr<AsyncEvent>> waiting;

protected:
    QCoro::Task<> pass(CancellationToken) override
    {
        ++passes;
        if (!holdPasses)
            co_return;
        auto gate = std::make_shared<AsyncEvent>();
        waiting.push_back(gate);
        co_await gate->wait();
    }
};

} // namespace vesko::test
