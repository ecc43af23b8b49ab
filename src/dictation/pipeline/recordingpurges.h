#pragma once
// @brief Purges of saved dictation recordings, run off the main thread with values only: the
// owner may be gone before one ends, and it waits for them when it goes.
//
//   RecordingPurges purges(recordings, logger);
//   purges.pruneAtLaunch(paths::applicationSupport(), RetentionDays::Seven);
//   purges.waitForAll();

#include "apprecordings.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <memory>

namespace vesko {
class DiagnosticLogger;
}

namespace vesko {

class RecordingPurges {
public:
    RecordingPurges(std::shared_ptr<RecordingsService> recordings, DiagnosticLogger &log);
    ~RecordingPurges();
    RecordingPurges(const RecordingPurges &) = delete;
    RecordingPurges &operator=(const RecordingPurges &) = delete;

    /// The launch prune: the audio diagnostics earlier versions kept in "Vesko/anon-debug" under
    /// `supportRoot` (a link there is removed, not followed), then the recordings older than
    /// `retention`. An empty root skips the first step.
    void pruneAtLaunch(const QString &supportRoot, RetentionDays retention);
    /// Removes the recordings older than `days`.
    void purge(RetentionDays days);
    /// Waits for every purge started so far.
    void waitForAll();

private:
    std::shared_ptr<RecordingsService> m_recordings;
    DiagnosticLogger *m_log;
    QList<QFuture<void>> m_running;
};

} // namespace vesko
