// The dictation flow: stopping a dictation and processing what was captured.
#include "dictationflow.h"

#include "audiocaptureerror.h"
#include "clock.h"
#include "hotkeykeys.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "logging.h"
#include "musiccontroller.h"
#include "paths.h"
#include "textinserter.h"
#include "cache/transcriptioncache.h"
#include "retryafter.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <algorithm>

VESKO_DECLARE_LOGGING_CATEGORY(lcRecording)

namespace vesko::flow {

namespace {

const QString kProcessingStopped = QStringLiteral("Обработка остановлена. Запись сохранена для повтора.");
const QString kHeldInMemory = QStringLiteral(
    "Запись пока хранится в памяти: на диске закончилось место. Освободи место, и она сохранится среди ожидающих.");
const QString kRecognisedFromMemory = QStringLiteral(
    "Текст готов, но аудио записи не сохранено: на диске закончилось место. Освободи место для новых записей.");

} // namespace

// --- stop ------------------------------------------------------------------------------

void DictationFlow::stopRecording(bool cancel, bool accidental)
{
    if (!m_status.recording && !m_status.transcribing)
        return;
    resetPressState();
    stopKeepingPress(cancel, accidental);
}

void DictationFlow::stopKeepingPress(bool cancel, bool accidental)
{
    if (!m_status.recording && !m_status.transcribing)
        return;
    if (cancel)
        play(SoundEffect::undo, 0.5f);
    // While one records, a stop is that one's; otherwise it stops every dictation being
    // processed, and each keeps its audio for a retry.
    const bool recordingOne = m_status.recording;
    const bool sealedBehind = !recordingOne && cancelBackground();
    if (!m_session.current() && !recordingOne) {
        refreshProcessingFlags();
        setLastError(kProcessingStopped);
        if (sealedBehind)
            launch([this](CancellationToken) { return recoverInterruptedCaptures(); });
        return;
    }
    const auto ticket = m_session.current();
    if (ticket)
        recordDictationAttempt(*ticket, QStringLiteral("cancelled"), std::nullopt);
    // Save or discard, by how it was stopped and the phase it had reached.
    const auto phase = m_session.phase();
    bool save;
    if (accidental)
        save = false;
    else if (phase == Phase::starting)
        save = false;
    else if (phase == Phase::recording)
        save = !cancel;
    else
        save = true; // none, processing, delivering
    Ending how;
    how.journal = save ? Ending::Journal::keepForRetry : Ending::Journal::discard;
    how.resetsCorrections = m_status.delivering;
    endDictation(ticket, how);
    // A kept recording's recovery takes the sealed ones behind along; otherwise they go now.
    if (sealedBehind && !save)
        launch([this](CancellationToken) { return recoverInterruptedCaptures(); });
}

void DictationFlow::endDictation(const std::optional<Ticket> &ticket, const Ending &how)
{
    m_session.clear();
    m_stopRequested.reset();
    if (m_captureStartTask)
        m_captureStartTask->cancel();
    m_captureStartTask.reset();
    // The target capture stores nothing once its dictation is no longer current.
    m_rec->targetCapture.reset();
    if (how.cancelOperation && m_rec->operation)
        m_rec->operation->cancel();
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask.reset();
    if (ticket)
        releaseLocalSession(*ticket);
    if (how.stopCapture && m_s.capture)
        m_s.capture->stop(ticket ? std::optional<QUuid>(ticket->id) : std::nullopt);
    auto journal = std::move(m_rec->journal);
    m_rec->journal.reset();
    m_rec->context.reset();
    m_rec->hints.clear();
    m_rec->target.reset();
    if (m_s.companions) {
        if (how.dismissesMoment)
            m_s.companions->dismissMoment();
        if (how.endsVoiceEditing)
            m_s.companions->dismissVoiceEditing();
    }
    if (how.cancelsPaste && m_s.inserter)
        m_s.inserter->cancelActivePaste();
    if (how.resetsCorrections && m_s.corrections)
        m_s.corrections->reset();
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    m_recordingLimitTask.reset();
    editStatus().captureUsingFallback = false;
    editStatus().preparingMicrophone = false;
    setRecording(false);
    refreshProcessingFlags();
    if (!m_status.transcribing)
        editStatus().transcribingStartedAt.reset();
    // A dictation behind it that is processed keeps the capsule it shows.
    if (m_s.overlay && m_session.background().empty()) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hide();
    }
    if (how.restoreVolume && m_s.music)
        m_s.music->restoreVolume();
    if (how.clearsCache && m_s.cache)
        m_s.cache->clear();
    switch (how.journal) {
    case Ending::Journal::forget:
        break;
    case Ending::Journal::discard:
        discardJournal(journal);
        setLastError(std::nullopt);
        break;
    case Ending::Journal::keepForRetry:
        setLastError(kProcessingStopped);
        launch([this, journal](CancellationToken) { return keepCancelledRecording(journal); });
        break;
    case Ending::Journal::sealForRecovery:
        sealForRecovery(journal);
        break;
    }
    if (how.refreshRetries) {
        refreshPendingCloudRetryCount(*how.refreshRetries);
        scheduleAutomaticRetry();
        qCInfo(lcRecording) << "Dictation session released; background history refresh may continue";
    }
}

void DictationFlow::sealForRecovery(std::shared_ptr<CaptureJournal> journal)
{
    if (!journal)
        return;
    // Left on disk, sealed as interrupted: the next recovery turns it into a draft.
    auto seal = [journal] { journal->finish(true, false); };
    m_pendingSeals.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    m_pendingSeals.append(QtConcurrent::run(std::move(seal)));
}

void DictationFlow::discardJournal(std::shared_ptr<CaptureJournal> journal)
{
    if (journal)
        trackJournalWork(QtConcurrent::run([journal = std::move(journal)] { journal->discard(); }));
}

QCoro::Task<> DictationFlow::keepCancelledRecording(std::shared_ptr<CaptureJournal> journal)
{
    QPointer<DictationFlow> self(this);
    if (journal) {
        auto seal = [journal] { journal->finish(true, false); };
        auto sealed = QtConcurrent::run(std::move(seal));
        co_await sealed;
    }
    if (self)
        co_await recoverInterruptedCaptures();
}

void DictationFlow::releaseDictationSession(const Ticket &ticket, std::optional<QString> ownerID)
{
    if (m_session.isBackground(ticket)) {
        releaseBackground(ticket, std::move(ownerID));
        return;
    }
    if (!isForeground(ticket))
        return;
    // The capture was detached and the pipeline has ended; the journal became the draft.
    Ending how;
    how.stopCapture = false;
    how.cancelOperation = false;
    how.restoreVolume = false;
    how.endsVoiceEditing = false;
    how.cancelsPaste = false;
    how.refreshRetries = std::move(ownerID);
    endDictation(ticket, how);
}

void DictationFlow::resetRecordingState()
{
    stopAutomaticRetry();
    editStatus().automaticRetryRunning = false;
    updateHotkeyCancellation();
    m_automaticRetryFailures.clear();
    m_automaticRetryForLocal.clear();
    m_automaticRetryNotBefore.clear();
    m_automaticRetryAnnouncedUntil.clear();
    Ending how;
    how.journal = Ending::Journal::sealForRecovery;
    how.restoreVolume = m_status.recording;
    how.dismissesMoment = true;
    how.resetsCorrections = true;
    how.clearsCache = true;
    cancelBackground();
    endDictation(m_session.current(), how);
    // The last text was the previous account's: neither the tray nor a paste may offer it now.
    setLastTranscript(std::nullopt);
    Q_EMIT stateChanged();
}

// --- stop and process ------------------------------------------------------------------

QCoro::Task<> DictationFlow::processRecording()
{
    const auto stop = beginProcessing(false);
    if (stop)
        co_await finishProcessing(*stop, m_rec);
}

std::optional<DictationFlow::Stop> DictationFlow::beginProcessing(bool keepPress)
{
    if (!m_status.recording)
        return std::nullopt;
    const auto revision = m_s.account->currentAccountRevision();
    if (!revision || !m_s.account->currentUserID())
        return std::nullopt;
    const auto current = m_session.current();
    if (!current || current->accountRevision != *revision)
        return std::nullopt;
    const Ticket ticket = *current;
    m_stopRequested.reset();
    if (m_session.phase() == Phase::starting) {
        if (keepPress)
            stopKeepingPress(false, false);
        else
            stopRecording(false, false);
        return std::nullopt;
    }
    m_session.setPhase(Phase::processing);
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    m_recordingLimitTask.reset();
    // A press that follows the release at once is the next dictation's: it stays.
    if (!keepPress)
        resetPressState();
    editStatus().captureUsingFallback = false;
    editStatus().preparingMicrophone = false;
    setRecording(false);
    setTranscribing(true);
    if (!m_status.transcribingStartedAt)
        editStatus().transcribingStartedAt = m_s.clock->wallNow();
    if (m_s.overlay)
        m_s.overlay->showProcessing();
    if (m_s.music)
        m_s.music->restoreVolume();
    // The capture keeps the last words spoken while the key went up; a new press cuts the
    // tail short, and its own capture waits until this one let go of the microphone.
    Stop stop{ticket, std::make_shared<CancellationSource>(), std::make_shared<AsyncEvent>()};
    m_tailCut = stop.tail;
    m_tailDetached = stop.detached;
    return stop;
}

QCoro::Task<> DictationFlow::finishProcessing(Stop stop, std::shared_ptr<Recording> rec)
{
    QPointer<DictationFlow> self(this);
    const Ticket ticket = stop.ticket;
    const auto tail = stop.tail;
    const auto detached = stop.detached;
    const auto letGo = [this, self, detached] {
        detached->set();
        if (self && m_tailDetached == detached) {
            m_tailDetached.reset();
            m_tailCut.reset();
        }
    };
    co_await sleepFor(*m_s.clock, 200ms, tail->token());
    if (!self || !isDictationCurrent(ticket)) {
        letGo();
        co_return;
    }
    qCInfo(lcRecording) << "Capture tail ended; stopping the capture";
    const auto signal = co_await m_s.capture->stopAndDetach(ticket.id);
    letGo();
    if (!self)
        co_return;
    qCInfo(lcRecording) << "Capture detached";
    co_await processCaptured(ticket, rec, signal);
}

QCoro::Task<> DictationFlow::processCaptured(Ticket ticket, std::shared_ptr<Recording> rec,
                                             std::optional<CaptureSignal> signal)
{
    QPointer<DictationFlow> self(this);
    if (!isDictationCurrent(ticket))
        co_return;
    const bool isShort = signal && signal->count < 48000;
    play(SoundEffect::recordingEnd);
    if (m_s.overlay && !m_status.recording)
        m_s.overlay->showProcessing();
    if (auto target = rec->targetCapture) {
        co_await target->done.wait();
        if (!self)
            co_return;
        rec->targetCapture.reset();
        if (!isDictationCurrent(ticket))
            co_return;
    }
    const QString ownerID = m_s.account->currentUserID().value_or(QString());
    std::exception_ptr failure;
    std::optional<RetryDraft> draft;
    std::shared_ptr<DraftStore> store;
    bool heldInMemory = false;
    try {
        if (signal && signal->count >= 1 && !signal->firstSignal) {
            discardJournal(rec->journal);
            throw MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::noSignal);
        }
        // The recognition may need an installed local engine: a model download gives way. A
        // dictation that waits for the model being downloaded leaves it be.
        if (m_s.companions && installedLocalEngine(*rec)) {
            co_await m_s.companions->interruptModelTransfer();
            if (!self)
                co_return;
        }
        std::optional<QByteArray> bytes;
        if (auto journal = rec->journal) {
            auto seal = [journal] { return journal->finish(false, true); };
            auto sealed = QtConcurrent::run(std::move(seal));
            bytes = co_await sealed;
            if (!self)
                co_return;
        }
        if (!bytes) {
            discardJournal(rec->journal);
            if (signal && signal->count <= 4799)
                throw MicrophoneIssuePresenter::make(MicrophoneIssuePresenter::tooShort);
            throw FlowError::fileReadUnknown();
        }
        if (!isDictationCurrent(ticket)) {
            releaseDictationSession(ticket, ownerID);
            co_return;
        }
        store = m_s.openStore(ownerID);
        const QString requestID = lowerUuid(ticket.id);
        const qint64 durationMs = std::max<qint64>(0, (bytes->size() - 44) * 1000 / 32000);
        if (store->isResolved(requestID))
            throw FlowError::fileWriteFileExists();
        const auto writeAudio = [&](DraftStore &into) {
            const QString wavPath = into.fileURL(requestID, QStringLiteral("wav"));
            QFile existing(wavPath);
            if (existing.exists()) {
                if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != *bytes)
                    throw FlowError::fileWriteFileExists();
            } else {
                QString error;
                if (!paths::writeFileAtomically(wavPath, *bytes, &error))
                    throw FlowError(error.isEmpty() ? QStringLiteral("Не удалось сохранить запись") : error);
            }
        };
        try {
            writeAudio(*store);
        } catch (const FlowError &error) {
            // No room in the recordings folder (the journal ran out of it too): the recording
            // waits in memory and goes the normal way from there.
            std::shared_ptr<DraftStore> held;
            try {
                if (m_s.openHeldStore && (held = m_s.openHeldStore(ownerID)))
                    writeAudio(*held);
            } catch (...) {
                held.reset();
            }
            if (!held)
                throw;
            qCWarning(lcRecording).noquote() << "Recording kept in memory; the recordings folder has no room:" << error.message();
            store = held;
            heldInMemory = true;
        }
        if (!QFile::exists(store->fileURL(requestID, QStringLiteral("json")))) {
            RetryDraft fresh;
            fresh.requestID = requestID;
            fresh.ownerID = store->ownerID();
            fresh.language = rec->language;
            fresh.outputLanguage = rec->output;
            fresh.contextBias = rec->hints;
            fresh.createdAt = m_s.clock->wallNow();
            fresh.durationMs = durationMs;
            fresh.recognitionEngine = rec->engine;
            if (rec->engine == u"automatic")
                fresh.recognitionPolicy = QStringLiteral("automatic");
            fresh.deviceOnly = isDeviceOnlyRecognitionChoice(fresh.recognitionEngine, fresh.recognitionPolicy);
            store->writeDraft(fresh);
        }
        {
            std::lock_guard lock(draftStoreLock());
            store->configureOutputStyle(requestID, rec->style);
            if (!rec->writingSnapshot.isEmpty())
                store->setWritingSnapshot(requestID, rec->writingSnapshot);
        }
        // The journal became the draft: a stop from here on has none of it left to keep.
        discardJournal(std::exchange(rec->journal, nullptr));
        refreshPendingCloudRetryCount(ownerID);
        for (const auto &d : store->drafts())
            if (d.requestID == requestID) {
                draft = d;
                break;
            }
        if (!draft)
            throw FlowError::fileReadUnknown();
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        processingFailed(ticket, failure, isShort);
        co_return;
    }
    if (heldInMemory)
        watchHeldRecordings();
    // Saved, it waits for the dictations before it: they are processed and delivered first.
    if (!m_session.background().empty()) {
        const bool waited = co_await waitForEarlierDictations(ticket);
        if (!self)
            co_return;
        if (!waited) {
            releaseDictationSession(ticket, ownerID);
            co_return;
        }
        if (m_s.overlay && !m_status.recording)
            m_s.overlay->showProcessing();
    }
    // The pipeline runs as the operation task: a stop cancels it.
    auto operation = std::make_shared<FlowTask>();
    rec->operation = operation;
    std::optional<ProcessedDictation> result;
    try {
        RetryDraft input = *draft;
        const CancellationToken token = operation->source.token();
        result = co_await m_s.pipeline->process(input, store, ticket, token);
    } catch (...) {
        failure = std::current_exception();
    }
    operation->done.set();
    if (!self)
        co_return;
    // Told as the dictation ends: recognised, it is no longer held, only its audio found no room.
    const auto tellHeld = [this, heldInMemory, store, requestID = draft->requestID] {
        if (!heldInMemory)
            return;
        bool stillHeld = true;
        try {
            const auto held = store->drafts();
            stillHeld = std::any_of(held.begin(), held.end(), [&](const RetryDraft &d) { return d.requestID == requestID; });
        } catch (...) {
        }
        presentHeldInMemory(stillHeld);
    };
    if (failure) {
        processingFailed(ticket, failure, isShort);
        tellHeld();
    } else {
        co_await deliverDictationResult(ticket, rec, ownerID, *draft, std::move(result), tellHeld);
    }
}

void DictationFlow::presentHeldInMemory(bool stillHeld)
{
    qCInfo(lcRecording) << "Recording went through memory for want of room; still held:" << stillHeld;
    // A notice with its details shown on request, as the failures' are: the user has room to make.
    presentOpenMainNotice(QStringLiteral("Мало места на диске"), stillHeld ? kHeldInMemory : kRecognisedFromMemory);
}

void DictationFlow::processingFailed(const Ticket &ticket, const std::exception_ptr &error, bool isShort)
{
    const QString ownerID = m_s.account->currentUserID().value_or(QString());
    if (!isDictationCurrent(ticket)) {
        releaseDictationSession(ticket, ownerID);
        return;
    }
    const bool cancelled = isCancellation(error);
    const auto issue = microphoneIssue(error);
    QString code = QStringLiteral("unknown");
    if (isUrlError(error))
        code = QStringLiteral("network");
    else if (issue && issue->kind() == MicrophoneIssuePresenter::noSignal)
        code = QStringLiteral("no_signal");
    else if (issue && issue->kind() == MicrophoneIssuePresenter::noSpeech)
        code = QStringLiteral("no_speech");
    recordDictationAttempt(ticket, cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"), code);
    // A dictation behind the one that records keeps its notice off that one's capsule: the
    // error stays for the main window, the draft among the waiting ones.
    const bool quiet = !isForeground(ticket) && m_status.recording;
    if (issue) {
        releaseDictationSession(ticket, ownerID);
        if ((isShort && issue->kind() != MicrophoneIssuePresenter::unavailable) || quiet)
            return;
        presentMicrophoneIssue(*issue);
        return;
    }
    if (cancelled) {
        releaseDictationSession(ticket, ownerID);
        return;
    }
    bool uncertain = false;
    try {
        std::rethrow_exception(error);
    } catch (const CloudResultError &e) {
        uncertain = e.keepsForRetry();
    } catch (...) {
    }
    // A refusal that names its wait passes by itself as well, at the time it names.
    const auto announced = announcedWaitOf(error);
    const bool local = isPassingLocalFailure(error);
    if (uncertain || isConnectivityError(error) || !inputs().hasInternet || announced || local) {
        try {
            // The draft may wait in memory for want of room: it is marked there, and keeps
            // its mark when it moves among the waiting ones.
            auto store = m_s.openStore(ownerID);
            if (m_s.openHeldStore && !QFile::exists(store->fileURL(lowerUuid(ticket.id), QStringLiteral("json"))))
                if (auto held = m_s.openHeldStore(ownerID); held && QFile::exists(held->fileURL(lowerUuid(ticket.id), QStringLiteral("json"))))
                    store = held;
            std::lock_guard lock(draftStoreLock());
            store->setAutomaticRetryPending(lowerUuid(ticket.id), true);
            if (local)
                m_automaticRetryForLocal.insert(lowerUuid(ticket.id));
            if (announced) {
                const QDateTime until = m_s.clock->wallNow().addSecs(announced->count());
                m_automaticRetryNotBefore.insert(lowerUuid(ticket.id), until);
                m_automaticRetryAnnouncedUntil.insert(lowerUuid(ticket.id), until);
            }
        } catch (...) {
        }
        scheduleAutomaticRetry();
    }
    setLastError(userMessage(error));
    releaseDictationSession(ticket, ownerID);
    if (quiet)
        return;
    setErrorShownInOverlay(m_status.lastError);
    play(SoundEffect::error);
    presentProcessingFailure(m_status.lastError.value_or(QString()));
}

// --- dictations behind the one that records -------------------------------------------

void DictationFlow::sendToBackground()
{
    const auto ticket = m_session.current();
    if (!ticket)
        return;
    qCInfo(lcRecording) << "A new press while the dictation before is processed: it goes on behind; waiting="
                        << waitingDictations() + 1;
    m_background.insert(ticket->id, m_rec);
    if (m_status.delivering)
        m_backgroundDelivering.insert(ticket->id);
    m_session.sendToBackground();
    // Its capture tail ends now; the new capture starts once the microphone is let go.
    if (m_tailCut)
        m_tailCut->cancel();
}

QCoro::Task<bool> DictationFlow::waitForEarlierDictations(Ticket ticket)
{
    QPointer<DictationFlow> self(this);
    for (;;) {
        if (!self || !isDictationCurrent(ticket))
            co_return false;
        const auto &line = m_session.background();
        // In front: no dictation before it is left (the one in front is always the newest).
        const bool first = isForeground(ticket) ? line.empty() : line.front() == ticket;
        if (first)
            co_return true;
        const auto changed = m_queueChanged;
        co_await changed->wait();
    }
}

void DictationFlow::announceQueueChange()
{
    const auto changed = std::exchange(m_queueChanged, std::make_shared<AsyncEvent>());
    changed->set();
}

std::shared_ptr<DictationFlow::Recording> DictationFlow::recordingOf(const Ticket &ticket) const
{
    if (isForeground(ticket))
        return m_rec;
    return m_background.value(ticket.id);
}

void DictationFlow::releaseBackground(const Ticket &ticket, std::optional<QString> ownerID)
{
    if (!m_session.releaseBackground(ticket))
        return;
    m_background.remove(ticket.id);
    m_backgroundDelivering.remove(ticket.id);
    releaseLocalSession(ticket);
    refreshProcessingFlags();
    if (!m_session.current()) {
        // Nothing in front: the capsule goes as with any released dictation.
        if (m_session.background().empty() && m_s.overlay) {
            m_s.overlay->clearProcessingHint();
            m_s.overlay->hide();
        }
        if (!m_status.transcribing)
            editStatus().transcribingStartedAt.reset();
    }
    announceQueueChange();
    refreshPendingCloudRetryCount(ownerID);
    scheduleAutomaticRetry();
    qCInfo(lcRecording) << "Dictation session released (behind another); waiting=" << waitingDictations();
}

bool DictationFlow::cancelBackground()
{
    const std::vector<Ticket> line = m_session.background();
    bool sealed = false;
    for (const Ticket &ticket : line) {
        recordDictationAttempt(ticket, QStringLiteral("cancelled"), std::nullopt);
        if (const auto rec = m_background.value(ticket.id)) {
            if (rec->operation)
                rec->operation->cancel();
            // One not saved yet (its journal still being sealed, say) saves nothing once it is
            // no longer current: its journal is kept for recovery instead.
            if (auto journal = std::exchange(rec->journal, nullptr)) {
                sealForRecovery(std::move(journal));
                sealed = true;
            }
        }
        m_session.releaseBackground(ticket);
        m_background.remove(ticket.id);
        releaseLocalSession(ticket);
    }
    m_backgroundDelivering.clear();
    if (!line.empty()) {
        announceQueueChange();
        refreshPendingCloudRetryCount(m_s.account ? m_s.account->currentUserID() : std::nullopt);
    }
    return sealed;
}

void DictationFlow::refreshProcessingFlags()
{
    const auto phase = m_session.phase();
    const bool frontProcessed = m_session.current() && (phase == Phase::processing || phase == Phase::delivering);
    const bool frontDelivering = m_session.current() && phase == Phase::delivering;
    editStatus().delivering = frontDelivering || !m_backgroundDelivering.isEmpty();
    setTranscribing(frontProcessed || !m_session.background().empty());
}

} // namespace vesko::flow
