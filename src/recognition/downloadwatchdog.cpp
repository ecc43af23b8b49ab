/*
 * Runs a download attempt beside a monitor that fails it when progress stops, and repeats failed
 * attempts after growing pauses. The operation reports to a TransferActivity, whose idle time the
 * monitor polls; each attempt gets a fresh one, so an earlier stall does not count against the
 * next. withRetries puts cancellation ahead of the classifier and wraps the last error once the
 * attempts run out.
 */
#include "downloadwatchdog.h"

#include "async.h"
#include "clock.h"
#include "diagnosticlogger.h"

namespace vesko {

TransferActivity::TransferActivity(Clock &clock, qint64 minimumAdvance)
    : m_clock(clock)
    , m_minimumAdvance(minimumAdvance)
    , m_lastChange(clock.continuousNow())
{
}

void TransferActivity::recordBytes(qint64 total)
{
    m_local = false;
    // Progress is measured from the last accepted mark, so small steps add up: with a minimum of
    // 1000, totals of 400 and 900 change nothing, and 1100 becomes the new mark. A total below the
    // mark counts as a change too and lowers the mark.
    const qint64 d = total - m_lastMark;
    if (d >= 0 && d < m_minimumAdvance)
        return;
    m_lastMark = total;
    m_lastChange = m_clock.continuousNow();
}

void TransferActivity::recordFraction(double fraction)
{
    m_local = false;
    // Only a new highest fraction counts as progress; repeating the same value lets the idle time
    // grow.
    if (fraction > m_lastFraction) {
        m_lastFraction = fraction;
        m_lastChange = m_clock.continuousNow();
    }
}

// Idle time stays zero from here until the next recorded bytes or fraction, so long work without a
// transfer is no stall. The byte mark restarts at 0 for the next count.
void TransferActivity::markLocal()
{
    std::lock_guard guard(m_lock);
    m_local = true;
    m_lastMark = 0;
    m_lastChange = m_clock.continuousNow();
}

Duration TransferActivity::idle()
{
    std::lock_guard guard(m_lock);
    if (m_local)
        return Duration(0);
    return m_clock.continuousNow() - m_lastChange;
}

namespace watchdog {

// Attempt 1 waits 3 seconds, 2 waits 10, and 3 or later waits 30; values below 1 are treated as 1.
Duration retryDelay(int attempt)
{
    static const Duration delays[] = {std::chrono::seconds(3), std::chrono::seconds(10), std::chrono::seconds(30)};
    return delays[std::clamp(attempt, 1, 3) - 1];
}

QString retryText(int nextAttempt)
{
    return QStringLiteral("Связь прервалась. Продолжаем загрузку (попытка %1 из %2)…").arg(nextAttempt).arg(maximumAttempts);
}

QString retryText(int nextAttempt, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ModelDownloadHTTPError &e) {
        if (e.status() > 499)
            return QStringLiteral("Сервер с моделью ответил ошибкой %1. Пробуем ещё раз (попытка %2 из %3)…")
                .arg(e.status())
                .arg(nextAttempt)
                .arg(maximumAttempts);
    } catch (const ModelFileRefused &) {
        return QStringLiteral("Файл модели пришёл с ошибкой. Загружаем его заново (попытка %1 из %2)…").arg(nextAttempt).arg(maximumAttempts);
    } catch (...) {
    }
    return retryText(nextAttempt);
}

QCoro::Task<Unit> watch(Clock &clock, Duration timeout, qint64 minimumAdvance, Attempt operation,
                        CancellationToken token)
{
    auto activity = std::make_shared<TransferActivity>(clock, minimumAdvance);
    // A 60-second timeout is polled every 5 seconds and an 8-second one every 2, which keeps the
    // check fine enough for short timeouts.
    const Duration interval = std::min<Duration>(std::chrono::seconds(5), timeout / 4);
    std::function<QCoro::Task<Unit>(CancellationToken)> work = [activity, operation](CancellationToken t) {
        return operation(activity, t);
    };
    // This loop has no normal end: it leaves by a stall or by an exception from the sleep.
    std::function<QCoro::Task<Unit>(CancellationToken)> monitor =
        [&clock, activity, interval, timeout](CancellationToken t) -> QCoro::Task<Unit> {
        for (;;) {
            co_await sleepOrThrow(clock, interval, t);
            if (activity->idle() >= timeout)
                throw ModelDownloadStalled();
        }
    };
    auto result = co_await race<Unit>(work, monitor, token);
    co_return result.value;
}

QCoro::Task<Unit> withRetries(Clock &clock, QString label, ModelProgress progress, Classifier retryIf,
                              Attempt operation, CancellationToken token)
{
    auto &logger = DiagnosticLogger::shared();
    // Counts wrong files over all attempts and is not reset by other failures in between.
    int refusedFiles = 0;
    for (int attempt = 1;; ++attempt) {
        if (token.isCancelled())
            throw CancelledError();
        // The error is carried out of the handler because co_await is not allowed inside a catch
        // block, and the pause below needs it.
        std::exception_ptr failure;
        try {
            co_return co_await watch(clock, stallTimeout(), minimumAdvance, operation, token);
        } catch (...) {
            failure = std::current_exception();
        }
        try {
            std::rethrow_exception(failure);
        } catch (const CancelledError &) {
            throw CancelledError();
        } catch (...) {
        }
        // Cancelling can surface as some other error, so the token is checked before the failure
        // is classified or logged.
        if (token.isCancelled())
            throw CancelledError();
        // Rethrown unwrapped, so callers can still recognise its type.
        if (!retryIf(failure))
            std::rethrow_exception(failure);
        const ErrorIdentity id = errorIdentity(failure);
        bool refused = false;
        try {
            std::rethrow_exception(failure);
        } catch (const ModelFileRefused &) {
            refused = true;
        } catch (...) {
        }
        // The same wrong file twice: the server has it so, and a third copy would be no better.
        if (refused && ++refusedFiles > 1) {
            logger.warn(QStringLiteral("ModelDownload"),
                        QStringLiteral("refused %1 attempts=%2 domain=%3 code=%4").arg(label).arg(attempt).arg(id.domain).arg(id.code));
            std::rethrow_exception(failure);
        }
        if (attempt == maximumAttempts) {
            logger.warn(QStringLiteral("ModelDownload"),
                        QStringLiteral("gave_up %1 attempts=%2 domain=%3 code=%4").arg(label).arg(attempt).arg(id.domain).arg(id.code));
            throw ModelDownloadFailed(attempt, failure);
        }
        logger.warn(QStringLiteral("ModelDownload"), QStringLiteral("retry %1 attempt=%2/%3 domain=%4 code=%5")
                                                         .arg(label)
                                                         .arg(attempt + 1)
                                                         .arg(maximumAttempts)
                                                         .arg(id.domain)
                                                         .arg(id.code));
        if (progress)
            progress(std::nullopt, retryText(attempt + 1, failure));
        // The pause depends on the attempt that just failed, and cancelling during it ends the
        // loop.
        const bool waited = co_await sleepFor(clock, retryDelay(attempt), token);
        if (!waited)
            throw CancelledError();
    }
}

} // namespace watchdog
} // namespace vesko
