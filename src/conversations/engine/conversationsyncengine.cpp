/*
 * Keeps synchronisation passes from overlapping within a run. start() fills the m_running slot and
 * launches a loop that awaits pass(); a start() arriving meanwhile only sets m_again, which the
 * loop reads once the pass ends. cancelRun() cancels the token and empties the slot at once, so a
 * new loop may begin while the old one is still unwinding.
 */
#include "conversationsyncengine.h"

#include <support/diagnosticlogger.h>

namespace vesko {

ConversationSyncEngine::~ConversationSyncEngine()
{
    // The virtual cancel() cannot be used here, because the derived part of the object is already
    // destroyed.
    cancelRun();
}

void ConversationSyncEngine::remoteChangeNotStored(const QString &id)
{
    DiagnosticLogger::shared().warn(QStringLiteral("Conversations"), QStringLiteral("remote change of %1 not stored").arg(id));
}

void ConversationSyncEngine::remoteDirectoryNotStored()
{
    DiagnosticLogger::shared().warn(QStringLiteral("Conversations"), QStringLiteral("remote directory not stored"));
}

void ConversationSyncEngine::start()
{
    if (m_running) {
        m_again = true;
        return;
    }
    CancellationSource source;
    // The slot is filled before the loop starts, since the coroutine runs at once up to its first
    // suspension and a start() made from there must find it taken.
    m_running = source;
    runLoop(QPointer<ConversationSyncEngine>(this), source.token());
}

void ConversationSyncEngine::cancelRun()
{
    if (!m_running)
        return;
    m_running->cancel();
    m_running.reset();
}

QCoro::Task<> ConversationSyncEngine::runLoop(QPointer<ConversationSyncEngine> engine, CancellationToken token)
{
    bool first = true;
    while (engine && !token.isCancelled() && (first || engine->m_again)) {
        first = false;
        // Cleared before the pass, not after, so that a request made during the pass survives
        // until the loop condition. A failed pass does not lose it either.
        engine->m_again = false;
        try {
            co_await engine->pass(token);
        } catch (const CancelledError &) {
        } catch (const std::exception &error) {
            DiagnosticLogger::shared().warn(QStringLiteral("Conversations"),
                                            QStringLiteral("sync pass failed: %1").arg(QString::fromUtf8(error.what())));
        }
    }
    // A cancelled loop leaves the slot to the run that replaced it.
    if (engine && !token.isCancelled())
        engine->m_running.reset();
}

} // namespace vesko

#include "moc_conversationsyncengine.cpp"
