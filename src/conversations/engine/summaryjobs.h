#pragma once
// @brief ConversationSummaryJobs: the one record of each conversation's summary run.
//
// A conversation has at most one run; its record holds the run's identifier, its start, the
// way to stop it, and the text of the last failure, which outlives the run until the next
// start. A record with neither a run nor a failure is gone.
//
//   CancellationToken token = jobs.start(id, run, now); // clears the failure
//   jobs.fail(id, run, text);                           // only while that run is the current one
//   jobs.finish(id, run);                               // the failure stays
//   jobs.cancel(id);                                    // the run stops; the failure stays

#include <support/cancellation.h>

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QUuid>

#include <optional>

namespace vesko {

struct ConversationSummaryJob {
    QUuid run; ///< null: no run goes
    QDateTime startedAt;
    CancellationSource stop;
    std::optional<QString> failure;
    bool running() const { return !run.isNull(); }
};

class ConversationSummaryJobs {
public:
    ConversationSummaryJobs() = default;
    ConversationSummaryJobs(const ConversationSummaryJobs &) = delete;
    ConversationSummaryJobs &operator=(const ConversationSummaryJobs &) = delete;
    ~ConversationSummaryJobs() { clear(); }

    /// The conversation's record, if it has one.
    const ConversationSummaryJob *find(const QString &id) const;
    bool isRunning(const QString &id) const;
    /// Whether `run` is the conversation's current run.
    bool owns(const QString &id, const QUuid &run) const;
    /// The start of the running run; invalid when none runs.
    QDateTime startedAt(const QString &id) const;
    /// The last failure's text, kept until the next start.
    std::optional<QString> failure(const QString &id) const;
    /// No conversation has a run going.
    bool noneRunning() const;
    /// No conversation has a record at all.
    bool isEmpty() const { return m_jobs.isEmpty(); }

    /// Starts `run` for the conversation (none may go yet), clearing its failure.
    CancellationToken start(const QString &id, const QUuid &run, const QDateTime &now);
    /// Sets the failure of `run`; false (and nothing changes) when it is no longer current.
    bool fail(const QString &id, const QUuid &run, const QString &text);
    /// Ends `run`; false when it is no longer current.
    bool finish(const QString &id, const QUuid &run);
    /// Stops the conversation's run, if one goes; the failure stays.
    void cancel(const QString &id);
    /// Stops every run and forgets every record.
    void clear();

private:
    void dropIfEmpty(QHash<QString, ConversationSummaryJob>::iterator it);

    QHash<QString, ConversationSummaryJob> m_jobs;
};

} // namespace vesko
