#pragma once
// The stall watchdog and the retry wrapper around every model download attempt.
//
// watch() runs one attempt beside a monitor that looks every 5 s (a quarter of the time-out
// at most) and cancels the attempt with ModelDownloadStalled when nothing was counted for
// the time-out. withRetries() makes up to four attempts, waiting 3, 10 and 30 s between them
// on the continuous clock, and tells the user through the progress callback.

#include "cancellation.h"
#include "clockfwd.h"
#include "downloaderrors.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesko {

/// Progress of local-model work: an optional fraction in [0, 1] and a Russian text. Called on
/// the thread that runs the installation (the main thread) while files download and are
/// checked, and on the inference worker's thread while an engine converts published files; a
/// receiver that touches objects of another thread posts to it (queued) first.
using ModelProgress = std::function<void(std::optional<double> fraction, const QString &text)>;

class TransferActivity {
public:
    TransferActivity(Clock &clock, qint64 minimumAdvance);

    /// The lock the caller holds around recordBytes() and recordFraction().
    std::mutex &lock() { return m_lock; }
    void recordBytes(qint64 total);
    void recordFraction(double fraction);
    /// Takes the lock itself: local work (hashing) cannot stall.
    void markLocal();
    /// Time since progress was last counted; zero during local work. Takes the lock.
    Duration idle();

private:
    std::mutex m_lock;
    Clock &m_clock;
    const qint64 m_minimumAdvance;
    qint64 m_lastMark = 0;
    double m_lastFraction = -1.0;
    Duration m_lastChange;
    bool m_local = false;
};

struct Unit {};

namespace watchdog {

inline constexpr int maximumAttempts = 4;
inline constexpr qint64 minimumAdvance = 262'144;
inline Duration stallTimeout() { return std::chrono::seconds(60); }
/// The wait after the failed attempt `attempt` (1-based).
Duration retryDelay(int attempt);
QString retryText(int nextAttempt);
/// What the person reads before the next attempt, after `failure`.
QString retryText(int nextAttempt, const std::exception_ptr &failure);

using Attempt = std::function<QCoro::Task<Unit>(std::shared_ptr<TransferActivity>, CancellationToken)>;
using Classifier = std::function<bool(const std::exception_ptr &)>;

/// One attempt under the stall monitor.
QCoro::Task<Unit> watch(Clock &clock, Duration timeout, qint64 minimumAdvance, Attempt operation,
                        CancellationToken token = {});

/// Up to four watched attempts. Throws CancelledError, the first non-retryable error, a second
/// ModelFileRefused (a file that fails its check is fetched again once), or
/// ModelDownloadFailed; logs "retry ..." and "gave_up ..." lines in "ModelDownload".
QCoro::Task<Unit> withRetries(Clock &clock, QString label, ModelProgress progress, Classifier retryIf,
                              Attempt operation, CancellationToken token = {});

} // namespace watchdog
} // namespace vesko
