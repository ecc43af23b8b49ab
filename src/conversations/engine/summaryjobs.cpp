/*
 * Tracks summary runs in a hash from conversation to job, where a non-null run identifier means
 * that a run is going. Whoever carries out a run passes its identifier back to fail() and
 * finish(), and both do nothing unless it is still the current one, so a replaced or cancelled run
 * cannot alter its successor's record.
 */
#include "summaryjobs.h"

#include <algorithm>

namespace vesko {

const ConversationSummaryJob *ConversationSummaryJobs::find(const QString &id) const
{
    const auto it = m_jobs.constFind(id);
    // Points into the hash, so it must not be kept across a call that adds or removes a record.
    return it == m_jobs.cend() ? nullptr : &*it;
}

bool ConversationSummaryJobs::isRunning(const QString &id) const
{
    const ConversationSummaryJob *job = find(id);
    return job && job->running();
}

bool ConversationSummaryJobs::owns(const QString &id, const QUuid &run) const
{
    const ConversationSummaryJob *job = find(id);
    // The running() test keeps a null `run` from matching the null identifier of a record that
    // holds only a failure.
    return job && job->running() && job->run == run;
}

QDateTime ConversationSummaryJobs::startedAt(const QString &id) const
{
    const ConversationSummaryJob *job = find(id);
    return job && job->running() ? job->startedAt : QDateTime();
}

std::optional<QString> ConversationSummaryJobs::failure(const QString &id) const
{
    const ConversationSummaryJob *job = find(id);
    return job ? job->failure : std::nullopt;
}

bool ConversationSummaryJobs::noneRunning() const
{
    return std::none_of(m_jobs.cbegin(), m_jobs.cend(), [](const ConversationSummaryJob &job) { return job.running(); });
}

CancellationToken ConversationSummaryJobs::start(const QString &id, const QUuid &run, const QDateTime &now)
{
    ConversationSummaryJob &job = m_jobs[id];
    // A run still going is stopped and replaced; its later fail() or finish() no longer matches
    // the new identifier.
    if (job.running())
        job.stop.cancel();
    job.run = run;
    job.startedAt = now;
    // Each run needs its own source, as the previous one may already be cancelled and its token
    // would stop the new run at once.
    job.stop = CancellationSource();
    job.failure.reset();
    return job.stop.token();
}

bool ConversationSummaryJobs::fail(const QString &id, const QUuid &run, const QString &text)
{
    if (!owns(id, run))
        return false;
    // The run stays current, so finish() must still follow. The reverse order would lose the text,
    // because after finish() the run owns nothing.
    m_jobs[id].failure = text;
    return true;
}

bool ConversationSummaryJobs::finish(const QString &id, const QUuid &run)
{
    if (!owns(id, run))
        return false;
    const auto it = m_jobs.find(id);
    it->run = QUuid();
    it->startedAt = QDateTime();
    dropIfEmpty(it);
    return true;
}

void ConversationSummaryJobs::cancel(const QString &id)
{
    const auto it = m_jobs.find(id);
    if (it == m_jobs.end())
        return;
    // The run's identity goes first, so the stopped run fails every check even if its answer
    // is already on its way.
    const bool running = it->running();
    // Copied out because dropIfEmpty() may erase the record that holds it.
    CancellationSource stop = it->stop;
    it->run = QUuid();
    it->startedAt = QDateTime();
    dropIfEmpty(it);
    if (running)
        stop.cancel();
}

void ConversationSummaryJobs::clear()
{
    QList<CancellationSource> running;
    for (const ConversationSummaryJob &job : std::as_const(m_jobs)) {
        if (job.running())
            running.append(job.stop);
    }
    // The table is emptied before any run is stopped, so code reacting to a cancellation already
    // finds no record.
    m_jobs.clear();
    for (CancellationSource &stop : running)
        stop.cancel();
}

void ConversationSummaryJobs::dropIfEmpty(QHash<QString, ConversationSummaryJob>::iterator it)
{
    // Erasing invalidates the iterator, so callers must not use it after this call. A record with
    // a failure stays for failure() to return.
    if (!it->running() && !it->failure)
        m_jobs.erase(it);
}

} // namespace vesko
