/*
 * Installs the missing recognition engines one at a time and publishes what is happening as a
 * state. monitor() is the loop: it picks the next engine, starts runTransfer, waits for the
 * transfer's event and turns the outcome into a state and a pause. The monitor and transfer ids
 * tell a current run from a replaced one, and late progress reports are dropped by the same
 * comparison. reset() gives out a new monitor id and cancels the old transfer; a new run waits for
 * that transfer to end before it starts its own.
 */
#include "modelpreparation.h"

#include "backoff.h"
#include "cancelledfailure.h"
#include "diagnosticlogger.h"

#include "downloaderrors.h"
#include "localrecognitionengine.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <cmath>

namespace vesko {

std::vector<RecognitionEngineChoice> LocalRecognitionAssets::platformEngines()
{
    // GigaAM only where it can be had: listing it otherwise would only fail every 20 s.
    std::vector<RecognitionEngineChoice> engines;
    if (vesko::localengine::gigaamIsAvailable())
        engines.push_back(RecognitionEngineChoice::GigaamCoreML);
    engines.push_back(RecognitionEngineChoice::Parakeet);
    return engines;
}

std::vector<RecognitionEngineChoice> LocalRecognitionAssets::currentEngines() const
{
    // monitor() calls this in each round, so a changed choice takes effect at the next round. An
    // engine that is both chosen and in `engines` is listed once, in front.
    std::vector<RecognitionEngineChoice> list;
    // The engine the account chose for itself comes first: its dictations wait for it.
    if (const auto chosen = chosenEngine ? chosenEngine() : std::nullopt)
        list.push_back(*chosen);
    for (const auto engine : engines)
        if (std::find(list.begin(), list.end(), engine) == list.end())
            list.push_back(engine);
    return list;
}

LocalRecognitionAssets::LocalRecognitionAssets(QObject *parent)
    : QObject(parent)
{
}

void LocalRecognitionAssets::setState(ModelPreparationState state)
{
    // An equal state sends no signal. The transfer's engine and text are not part of the state, so
    // code that changes only those has to emit stateChanged() itself.
    if (m_state == state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}

bool LocalRecognitionAssets::mayStart(const PreparationConditions &conditions)
{
    return conditions.signedIn && conditions.onboarded && conditions.online && !conditions.dictating && !conditions.machineHot;
}

std::optional<RecognitionEngineChoice> LocalRecognitionAssets::preparedFirst(RecognitionEngineChoice chosen)
{
    if (chosen == RecognitionEngineChoice::WhisperKit)
        return chosen;
    return std::nullopt;
}

// The count includes the failure that just happened: monitor() increments it before the call, so
// the first failure passes 1.
int LocalRecognitionAssets::failurePause(int failures)
{
    return int(exponentialBackoff(failures, 20.0, 600.0));
}

void LocalRecognitionAssets::reset()
{
    // The new id makes a running monitor stale: it ends at its next comparison, and progress
    // already queued for it is ignored. Clearing the failures lets the next run begin again with
    // the shortest pause.
    m_monitorID = QUuid::createUuid();
    m_failures = 0;
    // The reference stays until its own run clears it, so a new run can wait for its end.
    if (m_transfer)
        m_transfer->source.cancel();
    setState(ModelPreparationState::of(ModelPreparationState::Kind::Checking));
}

void LocalRecognitionAssets::noteDamaged(RecognitionEngineChoice engine)
{
    // Keeps one entry per engine and sends no second signal for an engine already noted.
    if (isRepairing(engine))
        return;
    m_damaged.push_back(engine);
    Q_EMIT stateChanged();
}

bool LocalRecognitionAssets::isRepairing(RecognitionEngineChoice engine) const
{
    return std::find(m_damaged.begin(), m_damaged.end(), engine) != m_damaged.end();
}

void LocalRecognitionAssets::finishMonitor(const QUuid &token)
{
    // A run that was replaced comes here with its old id and must not touch the transfer of the
    // newer run.
    if (m_monitorID != token)
        return;
    m_runningMonitor.reset();
    if (m_transfer)
        m_transfer->source.cancel();
    m_transfer.reset();
    m_transferID.reset();
}

QCoro::Task<> LocalRecognitionAssets::interruptTransfer()
{
    // The local copy keeps the transfer alive during the wait, since the monitor may drop
    // m_transfer as soon as the event is set.
    const auto transfer = m_transfer;
    if (!transfer)
        co_return;
    // The monitor id stays the same, so the run goes on. An installation that ends with
    // CancelledError shows as waiting for idle and is tried again after the pause.
    transfer->source.cancel();
    co_await transfer->done.wait();
}

QCoro::Task<> LocalRecognitionAssets::runTransfer(std::shared_ptr<Transfer> transfer, Install install, RecognitionEngineChoice engine,
                                                     Progress progress)
{
    // Nobody awaits this task, so an error is stored for the monitor instead of leaving the
    // coroutine. The function is static and owns its arguments, so it can finish even after the
    // object is gone.
    try {
        const CancellationToken token = transfer->source.token();
        co_await install(engine, std::move(progress), token);
    } catch (...) {
        transfer->error = std::current_exception();
    }
    // Set last and on both paths: waiters read `error` right after it, and without it monitor()
    // and interruptTransfer() would wait forever.
    transfer->done.set();
}

void LocalRecognitionAssets::applyProgress(const QUuid &token, const QUuid &transfer, int installed, int total,
                                              std::optional<double> fraction, const QString &text)
{
    // Reports arrive through the event queue and can come after their transfer has ended or been
    // replaced.
    if (m_monitorID != token || m_transferID != transfer)
        return;
    const bool textChanged = m_transferText != text;
    m_transferText = text;
    if (!fraction) {
        m_transferFraction.reset();
        setState(ModelPreparationState::downloading(std::nullopt));
        if (textChanged)
            Q_EMIT stateChanged();
        return;
    }
    // NaN needs its own test because every comparison with it is false. NaN and negative values
    // count as 0, values above 1 as 1.
    double c = *fraction;
    if (std::isnan(c) || c < 0)
        c = 0;
    c = std::min(c, 1.0);
    const bool fractionChanged = m_transferFraction != c;
    m_transferFraction = c;
    // Installed engines count as whole parts: with 1 of 2 installed and the second half done, the
    // total is (1 + 0.5) / 2 = 0.75. `total` is at least 1, because a transfer starts only for an
    // engine from the list.
    const ModelPreparationState next = ModelPreparationState::downloading((installed + c) / total);
    // A phase of its own (the conversion after the transfer) can repeat the total's fraction.
    if (next == m_state && (textChanged || fractionChanged))
        Q_EMIT stateChanged();
    setState(next);
}

ModelPreparationState LocalRecognitionAssets::stateAfterFailure(const std::exception_ptr &error)
{
    using Kind = ModelPreparationState::Kind;
    // Also serves as the mark that no more specific reason was found: the text for a final refusal
    // replaces it only while it is unchanged, whereas an HTTP status replaces any message.
    QString message = kFailureMessage;
    try {
        // Rethrown to sort the error by type. The waiting cases return from their handlers, so
        // they do not reach the warning in the log below.
        std::rethrow_exception(error);
    } catch (const vesko::WiFiRequired &) {
        return ModelPreparationState::of(Kind::WaitingForWiFi);
    } catch (const CancelledError &) {
        return ModelPreparationState::of(Kind::WaitingForIdle);
    } catch (const vesko::NotEnoughSpaceError &e) {
        message = e.message();
    } catch (const vesko::LocalRecognitionError &e) {
        if (e.code() == vesko::LocalRecognitionError::Code::busy)
            return ModelPreparationState::of(Kind::WaitingForIdle);
        if (e.code() == vesko::LocalRecognitionError::Code::insufficientSpace)
            message = kSpaceMessage;
    } catch (const vesko::DiskFullError &) {
        message = vesko::DiskFullError::message();
    } catch (const vesko::ModelFileRefused &) {
        message = vesko::ModelFileRefused::message();
    } catch (...) {
    }
    // A refusal or a failing server is said as it is, not as a lost connection.
    if (const auto status = vesko::httpStatusOf(error))
        message = vesko::ModelDownloadHTTPError(*status).message();
    else if (vesko::isFinalDownloadRefusal(error) && message == kFailureMessage)
        message = vesko::localengine::notDownloadableText();
    const auto identity = vesko::errorIdentity(error);
    DiagnosticLogger &log = logger ? *logger : DiagnosticLogger::shared();
    log.warn(QStringLiteral("MacRecognitionAssets"),
             QStringLiteral("download_failed domain=%1 code=%2").arg(identity.domain).arg(identity.code));
    return ModelPreparationState::unavailable(message);
}

QCoro::Task<> LocalRecognitionAssets::monitor(std::optional<QString> ownerID, std::function<bool()> canStart, CancellationToken cancel)
{
    using Kind = ModelPreparationState::Kind;
    // The object can be destroyed while this coroutine is suspended. The pointer then becomes
    // null, so it is tested after a wait before any member is used.
    QPointer<LocalRecognitionAssets> self(this);
    // Taken before reset(), which cancels it. The wait below lets the old installation end, so
    // that it does not overlap with one started here.
    const auto previous = m_transfer;
    reset();
    if (previous)
        co_await previous->done.wait();
    // Without an owner the state stays at Checking and no run is registered.
    if (!self || cancel.isCancelled() || !ownerID)
        co_return;
    const QUuid token = m_monitorID;
    m_runningMonitor = token;

    for (;;) {
        if (cancel.isCancelled() || m_monitorID != token) {
            finishMonitor(token);
            co_return;
        }
        // Counted afresh in each round and over the whole list, not only up to the first gap: with
        // the second of three engines missing the count is 2. Without an `isInstalled` function
        // every engine counts as missing.
        int installedCount = 0;
        std::optional<RecognitionEngineChoice> next;
        const std::vector<RecognitionEngineChoice> list = currentEngines();
        for (const auto engine : list) {
            if (isInstalled && isInstalled(engine))
                ++installedCount;
            else if (!next)
                next = engine;
        }
        // An empty list ends here too and is reported as downloaded.
        if (!next) {
            setState(ModelPreparationState::of(Kind::Downloaded));
            finishMonitor(token);
            co_return;
        }

        int pauseSeconds = 0;
        // A function that is not set does not hold the run back. This branch only polls, so its
        // pause is short and the failure count stays as it is.
        if ((canStart && !canStart()) || (isBusy && isBusy())) {
            setState(ModelPreparationState::of(Kind::WaitingForIdle));
            pauseSeconds = 3;
        } else {
            const QUuid transferID = QUuid::createUuid();
            m_transferID = transferID;
            auto transfer = std::make_shared<Transfer>();
            m_transfer = transfer;
            const int total = int(list.size());
            // The details of the previous transfer are replaced before the signal, so a listener
            // does not see an old text or fraction beside the new engine.
            m_transferEngine = *next;
            m_transferFraction.reset();
            m_transferText.clear();
            // Announced with its transfer in place, so that a view sees which engine it is.
            if (m_state == ModelPreparationState::downloading(std::nullopt))
                Q_EMIT stateChanged();
            setState(ModelPreparationState::downloading(std::nullopt));
            Progress progress = [self, token, transferID, installedCount, total](std::optional<double> fraction, const QString &text) {
                // Reports may come from the installer's thread; they are applied on ours.
                if (!self)
                    return;
                QMetaObject::invokeMethod(
                    self.data(),
                    [self, token, transferID, installedCount, total, fraction, text] {
                        if (self)
                            self->applyProgress(token, transferID, installedCount, total, fraction, text);
                    },
                    Qt::QueuedConnection);
            };
            DiagnosticLogger &log = logger ? *logger : DiagnosticLogger::shared();
            const QString engineName = rawValue(*next);
            log.info(QStringLiteral("MacRecognitionAssets"), QStringLiteral("preparation:start engine=%1").arg(engineName));
            QElapsedTimer elapsed;
            elapsed.start();
            // Not awaited on purpose: the outcome comes through `transfer->done`, which
            // interruptTransfer() and a later monitor() can wait for as well.
            runTransfer(transfer, install, *next, std::move(progress));
            {
                // Passes a cancellation of this run on to the transfer, which has its own source
                // so that reset() and interruptTransfer() can stop it separately. The block ends
                // the registration as soon as the transfer is over.
                CancellationRegistration forward(cancel, [transfer] { transfer->source.cancel(); });
                co_await transfer->done.wait();
            }
            if (!self)
                co_return;
            // The background work is told, its outcome too: it may fetch gigabytes unasked.
            log.info(QStringLiteral("MacRecognitionAssets"),
                     QStringLiteral("preparation:%1 engine=%2 elapsedMs=%3")
                         .arg(!transfer->error ? QStringLiteral("done")
                                               : vesko::isCancellation(transfer->error) ? QStringLiteral("stopped") : QStringLiteral("failed"))
                         .arg(engineName)
                         .arg(elapsed.elapsed()));
            // A run that is no longer current still clears its own transfer on the way out.
            const auto endStale = [this, &transfer, token] {
                // Compared by pointer because a newer run may have put its own transfer here.
                // finishMonitor() does nothing for a stale id, so the transfer has to be cleared
                // before that call.
                if (m_transfer == transfer) {
                    m_transfer.reset();
                    m_transferID.reset();
                }
                finishMonitor(token);
            };
            if (!transfer->error) {
                if (cancel.isCancelled() || m_monitorID != token) {
                    endStale();
                    co_return;
                }
                m_transfer.reset();
                m_transferID.reset();
                m_failures = 0;
                // std::erase returns how many entries it removed, so the signal is sent only if
                // this engine was being repaired.
                if (std::erase(m_damaged, *next))
                    Q_EMIT stateChanged();
                // No pause after a success: the next round looks for another missing engine at
                // once.
                continue;
            }
            if (m_monitorID != token || cancel.isCancelled()) {
                endStale();
                co_return;
            }
            setState(stateAfterFailure(transfer->error));
            m_transfer.reset();
            m_transferID.reset();
            // This build cannot get the files at all: trying again would only promise it.
            if (vesko::isFinalDownloadRefusal(transfer->error)) {
                // The run ends but the state set above stays, so the reason remains visible.
                finishMonitor(token);
                co_return;
            }
            // A failure that comes back is tried again less and less often; a wait for the
            // network or for idle is no failure (and no success either).
            pauseSeconds = m_state.kind == Kind::Unavailable ? failurePause(++m_failures) : 20;
        }

        bool paused = true;
        try {
            // Whatever the pause throws ends the run, not only a cancellation. A new monitor id
            // does not cut the pause short; the loop notices it at the top of the next round.
            co_await pause(pauseSeconds, cancel);
        } catch (...) {
            paused = false;
        }
        if (!self)
            co_return;
        if (!paused) {
            finishMonitor(token);
            co_return;
        }
    }
}

} // namespace vesko

#include "moc_modelpreparation.cpp"
