// Saved dictations: the retry of one, the automatic retry with its back-off, the batch and
// the deletion of all.
#include "dictationflow.h"

#include "backoff.h"
#include "clock.h"
#include "identifiers.h"
#include "logging.h"
#include "retryafter.h"
#include "paths.h"
#include "settingrules.h"
#include "veskoapierror.h"

#include <shared/deviceonlypolicy.h>

#include <QFile>
#include <QFileInfo>

#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

// Runs saved dictations through the pipeline again, one at a time, by request, on a timer or as a
// batch, and moves recordings held in memory into the draft store. The batch and the timer both go
// through retryDraft, which opens a session, processes one draft and leaves its verdict in the
// m_lastRetry members for the caller to read. A mark in the store queues a draft for automatic
// retry, while back-off times live only in memory. The timer task carries a generation id, and a
// task whose id has been replaced no longer touches the shared schedule.
VESKO_DECLARE_LOGGING_CATEGORY(lcRecording)

namespace vesko::flow {

namespace {
const QString kDeleteFailed = QStringLiteral("Не удалось удалить все незавершённые записи. Повтори попытку.");

/// Whether the next saved dictation would fail the same way: no network, the service as a
/// whole, a wait it named, a privacy refusal. A damaged recording or a refusal of this one
/// alone is that draft's own.
bool failsEveryDraft(const std::exception_ptr &error, bool hasInternet)
{
    // These cases are settled without looking at the exception's own type. A cancellation counts
    // as well, so a cancelled draft ends the batch instead of moving on to the next one.
    if (!hasInternet || isCancellation(error) || isUrlError(error) || isConnectivityError(error) || announcedWaitOf(error))
        return true;
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &e) {
        // An error of a kind other than api stops the batch whatever its status. For an api error
        // the status decides: 401, 429 or 503 would meet the next draft too, while 404 or 422
        // concerns this draft and gives false.
        return e.kind() != VeskoAPIError::Kind::api || e.statusCode() == 401 || e.statusCode() == 429 || e.statusCode() >= 500;
    } catch (const CloudResultError &e) {
        return e.keepsForRetry();
    } catch (const DictationPrivacyError &) {
        return true;
    } catch (...) {
        return false;
    }
}

QString rebuiltDraftsNotice(int count)
{
    if (count == 1)
        return QStringLiteral("Сведения одной записи были повреждены: она восстановлена по своему звуку и ждёт обработки.");
    return QStringLiteral("Сведения записей (%1) были повреждены: они восстановлены по своему звуку и ждут обработки.").arg(count);
}
} // namespace

// The caller in this flow caps the failure count at 5 and takes the longer of this back-off and a
// wait the service named.
Duration DictationFlow::automaticRetryBackoff(int failures)
{
    return exponentialBackoff(failures, Duration(20s), Duration(300s));
}

// Errors from the store pass through to the caller. Ids are compared in lower case on both sides,
// because a draft's id may be written in another case than the one lowerUuid gives.
std::vector<RetryDraft> DictationFlow::pendingCloudRetryDrafts(const QString &ownerID)
{
    auto drafts = m_s.openStore(ownerID)->drafts();
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    // The sessions belong to the signed-in account, so the drafts of another owner are returned
    // unfiltered.
    if (user && user->toLower() == ownerID.toLower()) {
        // The dictations being processed are no saved ones yet.
        QSet<QString> running;
        if (const auto ticket = m_session.current())
            running.insert(lowerUuid(ticket->id));
        for (const Ticket &behind : m_session.background())
            running.insert(lowerUuid(behind.id));
        std::erase_if(drafts, [&](const RetryDraft &d) { return running.contains(d.requestID.toLower()); });
    }
    return drafts;
}

// A missing owner, a missing store opener or a store that throws all count as zero. The signal
// goes out only when the number changes, so calling this often costs the listeners nothing.
void DictationFlow::refreshPendingCloudRetryCount(std::optional<QString> ownerID)
{
    int count = 0;
    if (ownerID && m_s.openStore) {
        try {
            count = int(pendingCloudRetryDrafts(*ownerID).size());
        } catch (...) {
            count = 0;
        }
    }
    if (count != m_status.pendingCloudRetryCount) {
        editStatus().pendingCloudRetryCount = count;
        Q_EMIT stateChanged();
    }
}

// The result tells the batch whether to go on, not just whether text came out: true also stands
// for a draft that is no longer there and for a recording without speech. False comes with
// m_lastRetryFailureStopsBatch, which is set only once a real failure has been judged; the early
// returns leave it as the caller set it.
QCoro::Task<bool> DictationFlow::retryDraft(std::optional<QString> requestID, bool automatic)
{
    QPointer<DictationFlow> self(this);
    if (m_status.recording || m_status.transcribing || !m_s.account)
        co_return false;
    const auto user = m_s.account->currentUserID();
    if (!user)
        co_return false;
    const auto revision = m_s.account->currentAccountRevision();
    if (!revision)
        co_return false;
    const auto opened = m_session.begin(*revision, Phase::processing);
    if (!opened)
        co_return false;
    const Ticket ticket = *opened;
    m_rec = std::make_shared<Recording>();
    // Until the draft is read its route is unknown, so the attempt starts as device-only. The
    // draft's own choice replaces this below and the route is shown again.
    m_rec->attemptDeviceOnly = true;
    showRouteOf(*m_rec);
    setTranscribing(true);
    setLastError(std::nullopt);

    // The failure is carried out of the try block, so the one check of self after it covers both
    // outcomes before a member is touched.
    std::exception_ptr failure;
    std::optional<RetryDraft> draft;
    std::optional<ProcessedDictation> result;
    try {
        auto store = m_s.openStore(*user);
        const auto drafts = store->drafts();
        for (const auto &d : drafts) {
            // Without an id the first draft in the store's order is taken.
            if (!requestID || d.requestID == *requestID) {
                draft = d;
                break;
            }
        }
        // The draft may have been deleted or finished since the caller listed it. That is no
        // failure, so a batch goes on to its next id.
        if (!draft) {
            releaseDictationSession(ticket, *user);
            co_return true;
        }
        m_rec->attemptID = draft->requestID;
        m_rec->attemptDeviceOnly = draft->isDeviceOnly();
        showRouteOf(*m_rec);
        // The operation is published on the recording before the wait begins, so other code
        // holding the recording can reach its cancellation source while the pipeline works.
        auto operation = std::make_shared<FlowTask>();
        m_rec->operation = operation;
        // The batch or the automatic retry waiting here may be cancelled too.
        const CancellationToken token = operation->source.token();
        RetryDraft input = *draft;
        result = co_await m_s.pipeline->process(input, store, ticket, token);
        operation->done.set();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (!failure) {
        // The account may have changed or the session been replaced while the pipeline ran. The
        // text is then not shown as the last transcript, and the caller gets false.
        if (!m_session.isCurrent(ticket) || !m_s.account->isCurrentAccountRevision(ticket.accountRevision)) {
            releaseDictationSession(ticket, *user);
            co_return false;
        }
        if (result && !draft->isDeviceOnly())
            recordRetrySucceeded(*draft);
        setLastTranscript(result ? std::optional<QString>(result->text) : std::nullopt);
        Q_EMIT stateChanged();
        releaseDictationSession(ticket, *user);
        if (m_s.companions)
            co_await m_s.companions->refreshHistoryAfterDictation();
        co_return true;
    }
    if (!isDictationCurrent(ticket)) {
        releaseDictationSession(ticket, *user);
        co_return false;
    }
    const bool cancelled = isCancellation(failure);
    // This is set before the returns below, since the batch reads it after each false. The network
    // state is read now, after the failure, not as it was at the start.
    m_lastRetryFailureStopsBatch = failsEveryDraft(failure, inputs().hasInternet);
    recordDictationAttempt(ticket, cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                           isUrlError(failure) ? QStringLiteral("network") : QStringLiteral("unknown"));
    // This comes before the requeue step, so a recording with a microphone issue is not queued
    // again, and runAutomaticRetry then clears its mark. Only a missing voice gives true: that
    // belongs to this recording alone, and the others can still go.
    if (const auto issue = microphoneIssue(failure)) {
        releaseDictationSession(ticket, *user);
        if (!automatic)
            presentMicrophoneIssue(*issue);
        co_return issue->kind() == MicrophoneIssuePresenter::noSpeech;
    }
    if (cancelled) {
        releaseDictationSession(ticket, *user);
        co_return false;
    }
    if (automatic && m_status.automaticRetryRunning && requestID) {
        bool uncertain = false;
        try {
            std::rethrow_exception(failure);
        } catch (const CloudResultError &e) {
            uncertain = e.keepsForRetry();
        } catch (...) {
        }
        // A refusal that names its wait passes by itself too: it stays queued until then.
        const auto announced = announcedWaitOf(failure);
        const bool local = isPassingLocalFailure(failure);
        // Only failures that may pass without the user keep the draft queued: no network, a URL
        // error, a cloud result worth keeping, a named wait or a passing local fault. After any
        // other failure the flag stays false and runAutomaticRetry removes the mark.
        if (!inputs().hasInternet || isUrlError(failure) || uncertain || announced || local) {
            try {
                auto store = m_s.openStore(*user);
                std::lock_guard lock(draftStoreLock());
                store->setAutomaticRetryPending(*requestID, true);
                // The ids whose last failure was local are remembered, so localRecognitionReturned
                // can lift just their back-off. A later failure of another sort takes the id out
                // again.
                if (local)
                    m_automaticRetryForLocal.insert(*requestID);
                else
                    m_automaticRetryForLocal.remove(*requestID);
                // These follow the write to the store, so runAutomaticRetry sees a requeue only
                // when the mark was really written.
                m_lastRetryRequeued = true;
                m_lastRetryAnnouncedWait = announced;
            } catch (...) {
            }
        }
    }
    if (!automatic)
        setLastError(userMessage(failure));
    releaseDictationSession(ticket, *user);
    co_return false;
}

void DictationFlow::recordRetrySucceeded(const RetryDraft &draft)
{
    if (!m_s.attempts)
        return;
    const auto user = m_s.account->currentUserID();
    const auto userUuid = user ? parseUuid(*user) : std::nullopt;
    const auto requestUuid = parseUuid(draft.requestID);
    if (!userUuid || !requestUuid)
        return;
    // The attempt id is built from the owner and the request alone, in lower case, and the event
    // id from the attempt id and the outcome. Neither takes in the time, so recording the same
    // success twice starts from the same input.
    const QString attemptID =
        stableIdentifier(QStringLiteral("vesko-attempt-v1:") + lowerUuid(*userUuid) + u':' + lowerUuid(*requestUuid));
    m_s.attempts->record({lowerUuid(*userUuid), stableIdentifier(attemptID + QStringLiteral(":succeeded")), attemptID,
                          QStringLiteral("succeeded"), m_s.clock->wallNow(), QStringLiteral("macos"), std::nullopt});
}

// Picks the marked draft that is due first; one without a stored time is due now, and on a tie the
// earlier in the list stays. The delay is never under 10 s: a draft overdue by 4 s gives -4 s and
// waits 10 s, one due in 45 s waits 45 s.
std::optional<DictationFlow::NextRetry> DictationFlow::nextAutomaticRetry(const std::vector<RetryDraft> &drafts,
                                                                          const QHash<QString, QDateTime> &notBefore,
                                                                          const QDateTime &now)
{
    std::optional<std::pair<QString, QDateTime>> best;
    for (const auto &draft : drafts) {
        if (!draft.macAutomaticRetryPending.value_or(false))
            continue;
        const QDateTime due = notBefore.value(draft.requestID, now);
        if (!best || due < best->second)
            best = std::make_pair(draft.requestID, due);
    }
    if (!best)
        return std::nullopt;
    const Duration delay = std::max<Duration>(std::chrono::milliseconds(now.msecsTo(best->second)), 10s);
    return NextRetry{best->first, delay};
}

// The new generation matters as much as the cancel: a task already past its wait then fails the
// comparison in finishAutomaticRetryTask and cannot clear or reschedule what came after it.
void DictationFlow::stopAutomaticRetry()
{
    if (m_automaticRetryTask)
        m_automaticRetryTask->cancel();
    m_automaticRetryTask.reset();
    m_automaticRetryScheduledAt.reset();
    m_automaticRetryGeneration = QUuid::createUuid();
}

// Returns how many recordings are still held, which the watch uses to decide whether to come back.
// Zero also stands for no user or no store to move between.
int DictationFlow::flushHeldRecordings()
{
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    if (!user || !m_s.openHeldStore || !m_s.openStore)
        return 0;
    const auto ticket = m_session.current();
    const QString running = ticket ? lowerUuid(ticket->id) : QString();
    int held = 0;
    try {
        auto from = m_s.openHeldStore(*user);
        if (!from)
            return 0;
        auto into = m_s.openStore(*user);
        for (const RetryDraft &draft : from->drafts()) {
            // The dictation processing from memory right now stays there until it ends.
            if (draft.requestID.toLower() == running) {
                ++held;
                continue;
            }
            // A file that cannot be read becomes empty audio, which is not saved: the draft stays
            // where it is and is counted as held.
            const QByteArray audio = paths::readFileNoFollow(from->fileURL(draft.requestID, QStringLiteral("wav"))).value_or(QByteArray());
            // The audio first, then the record, as every writer of the store does.
            bool saved = false;
            try {
                QString error;
                saved = !audio.isEmpty() && paths::writeFileAtomically(into->fileURL(draft.requestID, QStringLiteral("wav")), audio, &error);
                if (saved)
                    into->writeDraft(draft);
            } catch (...) {
                saved = false;
            }
            if (!saved) {
                ++held;
                continue;
            }
            // The held copy goes only after both the audio and the record were written. An
            // interruption before this point leaves the recording in the held store for the next
            // pass.
            QFile::remove(from->fileURL(draft.requestID, QStringLiteral("json")));
            QFile::remove(from->fileURL(draft.requestID, QStringLiteral("wav")));
            qCInfo(lcRecording).noquote() << "Recording held in memory saved as a waiting dictation:" << draft.requestID;
        }
    } catch (...) {
        // The failure may have come before the remaining drafts were counted. Adding one keeps the
        // result above zero, so the watch tries again: with one draft already held, the answer is
        // 2.
        return held + 1;
    }
    refreshPendingCloudRetryCount(*user);
    return held;
}

// The task handle doubles as the guard that keeps a second watch from starting; the watch clears
// it once nothing is held.
void DictationFlow::watchHeldRecordings()
{
    if (!m_heldFlushTask)
        m_heldFlushTask = launch([this](CancellationToken cancel) { return runHeldRecordingsWatch(cancel); });
}

QCoro::Task<> DictationFlow::runHeldRecordingsWatch(CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    for (;;) {
        const bool slept = co_await sleepFor(*m_s.clock, 30s, cancel);
        if (!slept || !self)
            co_return;
        // The flush is skipped while a dictation records or is transcribed, and the loop then
        // simply sleeps another 30 s. The watch ends only after a flush that leaves nothing held.
        if (!m_status.recording && !m_status.transcribing && flushHeldRecordings() == 0)
            break;
    }
    m_heldFlushTask.reset();
    scheduleAutomaticRetry();
}

// Failures met without a network say nothing about the service, so their back-off is dropped, but
// a wait the service named still holds. At 12:00, a draft told to wait until 12:05 keeps that
// time, while one whose wait ended at 11:59 is forgotten and becomes due at once.
void DictationFlow::networkPathReturned()
{
    const QDateTime now = m_s.clock->wallNow();
    m_automaticRetryFailures.clear();
    m_automaticRetryNotBefore.clear();
    for (auto it = m_automaticRetryAnnouncedUntil.begin(); it != m_automaticRetryAnnouncedUntil.end();) {
        if (it.value() > now) {
            m_automaticRetryNotBefore.insert(it.key(), it.value());
            ++it;
        } else {
            it = m_automaticRetryAnnouncedUntil.erase(it);
        }
    }
    scheduleAutomaticRetry();
}

void DictationFlow::localRecognitionReturned()
{
    // What waited for this computer's recognition goes now, not at the end of its back-off.
    for (const QString &requestID : std::as_const(m_automaticRetryForLocal)) {
        m_automaticRetryFailures.remove(requestID);
        m_automaticRetryNotBefore.remove(requestID);
    }
    scheduleAutomaticRetry();
}

// Can be called at any moment: it does nothing while other work runs or a condition is missing, so
// whoever ends that work has to call it again. At most one task waits at a time, for the draft
// that is due first.
void DictationFlow::scheduleAutomaticRetry()
{
    const DictationInputs in = inputs();
    if (m_status.automaticRetryRunning || m_status.retryBatchInProgress || m_status.recording || m_status.transcribing || !in.hasInternet
        || !in.isAuthenticated || !m_s.account || !m_s.openStore)
        return;
    const auto user = m_s.account->currentUserID();
    if (!user)
        return;
    std::shared_ptr<DraftStore> store;
    std::vector<RetryDraft> drafts;
    try {
        store = m_s.openStore(*user);
        drafts = store->drafts();
    } catch (...) {
        return;
    }
    const QDateTime now = m_s.clock->wallNow();
    const auto next = nextAutomaticRetry(drafts, m_automaticRetryNotBefore, now);
    if (!next)
        return;
    const QDateTime fireAt = now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(next->delay).count());
    if (m_automaticRetryTask) {
        // A waiting task is replaced only when the new time is more than 500 ms earlier. With a
        // task set for 12:00:30.0, a time of 12:00:29.7 changes nothing and 12:00:20.0 replaces
        // it. This keeps repeated calls from restarting the wait over and over.
        if (!m_automaticRetryScheduledAt || fireAt >= m_automaticRetryScheduledAt->addMSecs(-500))
            return;
        m_automaticRetryTask->cancel();
    }
    const QUuid generation = QUuid::createUuid();
    m_automaticRetryGeneration = generation;
    m_automaticRetryScheduledAt = fireAt;
    const QString requestID = next->requestID;
    const Duration delay = next->delay;
    const QString userID = *user;
    m_automaticRetryTask = launch([this, requestID, delay, generation, userID, store](CancellationToken token) {
        return runAutomaticRetry(requestID, delay, generation, userID, store, token);
    });
}

QCoro::Task<> DictationFlow::runAutomaticRetry(QString requestID, Duration delay, QUuid generation, QString userID,
                                               std::shared_ptr<DraftStore> store, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    co_await sleepFor(*m_s.clock, delay, cancel);
    // A cancelled wait leaves without finishAutomaticRetryTask, because stopAutomaticRetry and
    // scheduleAutomaticRetry have already dealt with the handle and the schedule when they cancel.
    if (!self || cancel.isCancelled())
        co_return;
    const auto user = m_s.account->currentUserID();
    const DictationInputs in = inputs();
    // The wait may have been long, so everything checked when scheduling is checked again,
    // including that the same user is still signed in. The store captured then belongs to that
    // user.
    bool conditions = in.hasInternet && in.isAuthenticated && !m_status.recording && !m_status.transcribing && !m_status.retryBatchInProgress
        && user && *user == userID;
    bool marked = false;
    // The mark is read afresh, since the draft may have been deleted, finished or unmarked during
    // the wait.
    if (conditions) {
        try {
            for (const auto &d : store->drafts())
                if (d.requestID == requestID && d.macAutomaticRetryPending.value_or(false))
                    marked = true;
        } catch (...) {
            marked = false;
        }
    }
    if (conditions && marked) {
        // This must be set before retryDraft, which requeues a failed draft only while it is true.
        // It also holds off scheduleAutomaticRetry until the outcome has been recorded.
        editStatus().automaticRetryRunning = true;
        updateHotkeyCancellation();
        m_lastRetryRequeued = false;
        m_lastRetryAnnouncedWait.reset();
        const std::optional<QString> id = requestID;
        const bool succeeded = co_await retryDraft(id, true);
        if (!self)
            co_return;
        editStatus().automaticRetryRunning = false;
        updateHotkeyCancellation();
        // The mark stays on disk while the attempt runs (a crash keeps the draft queued); it
        // goes only when the outcome says the draft is done with or waits for the user.
        if (!cancel.isCancelled() && !m_lastRetryRequeued) {
            try {
                std::lock_guard lock(draftStoreLock());
                store->setAutomaticRetryPending(requestID, false);
            } catch (...) {
            }
        }
        // Back-off is recorded only by the task that still owns the schedule.
        if (m_automaticRetryGeneration == generation) {
            bool stillMarked = false;
            try {
                for (const auto &d : store->drafts())
                    if (d.requestID == requestID && d.macAutomaticRetryPending.value_or(false))
                        stillMarked = true;
            } catch (...) {
                stillMarked = false;
            }
            if (stillMarked && !succeeded && !cancel.isCancelled()) {
                // The count stops at 5, and the longer wait wins: if the service named ten
                // minutes, a shorter back-off does not cut it. The named end is also kept apart,
                // so that networkPathReturned can restore it after clearing the rest.
                const int failures = std::min(m_automaticRetryFailures.value(requestID, 0) + 1, 5);
                m_automaticRetryFailures.insert(requestID, failures);
                const Duration wait = std::max(automaticRetryBackoff(failures), m_lastRetryAnnouncedWait.value_or(Duration(0)));
                const QDateTime now = m_s.clock->wallNow();
                m_automaticRetryNotBefore.insert(
                    requestID, now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
                if (m_lastRetryAnnouncedWait)
                    m_automaticRetryAnnouncedUntil.insert(
                        requestID,
                        now.addMSecs(std::chrono::duration_cast<std::chrono::milliseconds>(*m_lastRetryAnnouncedWait).count()));
                else
                    m_automaticRetryAnnouncedUntil.remove(requestID);
            } else {
                m_automaticRetryFailures.remove(requestID);
                m_automaticRetryNotBefore.remove(requestID);
                m_automaticRetryAnnouncedUntil.remove(requestID);
            }
        }
    }
    // Reached also when the conditions failed or the mark was gone, so the handle is freed and the
    // next marked draft gets its turn.
    finishAutomaticRetryTask(generation);
}

void DictationFlow::finishAutomaticRetryTask(const QUuid &generation)
{
    if (m_automaticRetryGeneration != generation)
        return;
    m_automaticRetryTask.reset();
    m_automaticRetryScheduledAt.reset();
    scheduleAutomaticRetry();
}

QCoro::Task<> DictationFlow::retryPendingRecordings()
{
    QPointer<DictationFlow> self(this);
    if (m_status.retryBatchInProgress || m_status.recording || m_status.transcribing || !m_s.account)
        co_return;
    const auto user = m_s.account->currentUserID();
    const auto revision = m_s.account->currentAccountRevision();
    if (!user || !revision)
        co_return;
    std::vector<RetryDraft> drafts;
    try {
        drafts = m_s.openStore(*user)->drafts();
    } catch (...) {
        co_return;
    }
    // A waiting automatic retry is dropped first, so it cannot wake among the batch's drafts. The
    // schedule is built anew at the end, once the batch flag is down; before that
    // scheduleAutomaticRetry would return at once.
    stopAutomaticRetry();
    editStatus().retryBatchInProgress = true;
    // A cancelled source stays cancelled, so each batch needs its own.
    m_batchCancel = CancellationSource();
    const CancellationToken cancel = m_batchCancel.token();
    Q_EMIT stateChanged();
    for (const auto &draft : drafts) {
        if (cancel.isCancelled() || m_s.account->currentAccountRevision() != revision || m_status.recording
            || m_status.transcribing)
            break;
        const std::optional<QString> id = draft.requestID;
        // True is the default for the ways retryDraft can return false without judging a failure,
        // such as a session that could not begin. The batch then stops instead of running into the
        // same obstacle with every draft.
        m_lastRetryFailureStopsBatch = true;
        const bool goOn = co_await retryDraft(id, false);
        if (!self)
            co_return;
        // One damaged draft never holds the others back.
        if (!goOn && m_lastRetryFailureStopsBatch)
            break;
    }
    editStatus().retryBatchInProgress = false;
    Q_EMIT stateChanged();
    scheduleAutomaticRetry();
}

// Builds a new record for each draft whose own cannot be read, from the recording's file and the
// account's present settings. Each draft has its own try block, so one that cannot be replaced
// does not stop the rest. Returns the number rebuilt.
int DictationFlow::rebuildUnreadableDrafts(const QString &ownerID)
{
    if (!m_s.openStore)
        return 0;
    std::shared_ptr<DraftStore> store;
    std::vector<QString> ids;
    try {
        store = m_s.openStore(ownerID);
        ids = store->unreadableRecords();
    } catch (...) {
        return 0;
    }
    const DictationInputs in = inputs();
    int rebuilt = 0;
    for (const QString &id : ids) {
        RetryDraft fresh;
        fresh.requestID = id;
        fresh.ownerID = store->ownerID();
        fresh.language = knownDictationLanguage(in.dictationLanguage);
        const QFileInfo wav(store->fileURL(id, QStringLiteral("wav")));
        fresh.createdAt = wav.lastModified().toUTC();
        // The length comes from the file size: 44 bytes of header off, then 32000 bytes to a
        // second. A file of 320044 bytes gives 10000 ms. A missing or shorter file would give a
        // negative number, hence the floor of zero.
        fresh.durationMs = std::max<qint64>(0, (wav.size() - 44) * 1000 / 32000);
        // Recognised as the account dictates now: a device-only account's stays here.
        fresh.recognitionEngine = in.recognition;
        if (in.recognition == u"automatic")
            fresh.recognitionPolicy = QStringLiteral("automatic");
        // Derived from the engine and the policy together, so both have to be set before it.
        fresh.deviceOnly = isDeviceOnlyRecognitionChoice(fresh.recognitionEngine, fresh.recognitionPolicy);
        try {
            store->replaceUnreadableRecord(fresh);
            ++rebuilt;
            qCWarning(lcRecording).noquote() << "Saved dictation" << id << "had a damaged record; rebuilt from its recording";
        } catch (...) {
            qCWarning(lcRecording).noquote() << "Saved dictation" << id << "has a damaged record that could not be rebuilt:"
                                             << userMessage(std::current_exception());
        }
    }
    if (rebuilt > 0)
        setLastError(rebuiltDraftsNotice(rebuilt));
    return rebuilt;
}

QCoro::Task<> DictationFlow::deletePendingRecordings()
{
    QPointer<DictationFlow> self(this);
    if (m_status.recording || m_status.transcribing || !m_s.account)
        co_return;
    const auto user = m_s.account->currentUserID();
    const auto revision = m_s.account->currentAccountRevision();
    if (!user || !revision)
        co_return;
    auto journals = m_s.journals;
    auto opener = m_s.openStore;
    const QString owner = *user;
    // Runs on a pool thread, so it captures copies and never the flow itself, which may be gone
    // before it ends. An exception becomes false here; drafts resolved before it stay resolved.
    auto work = [journals, opener, owner]() -> bool {
        try {
            // The journals go before the drafts, since journal recovery could otherwise write them
            // back as new drafts after the store was emptied.
            if (journals)
                journals->discardJournals(owner);
            auto store = opener(owner);
            for (const auto &draft : store->drafts())
                store->resolve(draft.requestID);
            return true;
        } catch (...) {
            return false;
        }
    };
    auto future = QtConcurrent::run(std::move(work));
    trackJournalWork(QFuture<void>(future));
    const bool ok = co_await future;
    // After a change of account neither the count nor an error is shown, as both would concern the
    // earlier owner.
    if (!self || !m_s.account->isCurrentAccountRevision(*revision))
        co_return;
    if (ok)
        refreshPendingCloudRetryCount(owner);
    else
        setLastError(kDeleteFailed);
}

} // namespace vesko::flow
