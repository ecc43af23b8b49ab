// The dictation flow: starting a dictation, the capture start and the recording limit.
#include "dictationflow.h"

#include "audiocaptureerror.h"
#include "hotkeykeys.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "localrecognitionengine.h"
#include "logging.h"
#include "musiccontroller.h"
#include "paths.h"
#include "recordcoding.h"
#include "settingrules.h"
#include "textinserter.h"
#include "typedsettings.h"
#include "writingconfiguration.h"
#include "cache/transcriptioncache.h"
#include "clock.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

#include <cerrno>

VESKO_DECLARE_LOGGING_CATEGORY(lcRecording)

namespace vesko::flow {

namespace {

/// What the user reads when the capture journal could not begin: a sentence, with the file
/// system's own words left to the log.
std::optional<QString> journalStartFailure(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AudioNativeError &error) {
        const bool posix = error.domain() == QLatin1String("POSIX");
        if (!posix && error.domain() != QLatin1String(FileErrorCode::domain))
            return std::nullopt;
        qCWarning(lcRecording).noquote() << "Capture journal could not begin:" << error.domain() << error.code() << error.description();
        const bool full = posix ? (error.code() == ENOSPC || error.code() == EDQUOT)
                                : error.code() == FileErrorCode::fileWriteOutOfSpace;
        return full ? QStringLiteral("На диске не осталось места. Освободи место и попробуй ещё раз.")
                    : QStringLiteral("Не удалось создать файл записи.");
    } catch (...) {
        return std::nullopt;
    }
}

bool isDeviceEngine(const QString &engine)
{
    return engine == u"onDevice" || engine == u"parakeet" || engine == u"whisperKit" || engine == u"gigaam"
        || engine == u"gigaamCoreML";
}

QString normalizedLanguage(const QString &language) { return knownDictationLanguage(language); }

/// What a dictation records of the writing configuration: here always the unchanged style and
/// no snippets, with the words to keep as they are.
QByteArray writingCapture(const QStringList &protectedWords)
{
    WritingCapture capture;
    capture.protectedWords.assign(protectedWords.begin(), protectedWords.end());
    return QByteArray::fromStdString(coding::encodeText(capture, coding::KeyStyle::plain));
}

QString startFailureMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const AudioCaptureError &e) {
        switch (e.code()) {
        case AudioCaptureError::noInputDevice:
            return QStringLiteral("Выбранный микрофон недоступен. Подключи его и повтори запись.");
        case AudioCaptureError::deviceSelectionFailed:
            return QStringLiteral("Не удалось подключить выбранный микрофон. Повтори запись.");
        case AudioCaptureError::formatConversionFailed:
            return QStringLiteral("Не удалось подготовить звук микрофона. Повтори запись.");
        case AudioCaptureError::startupTimedOut:
            return QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись.");
        }
    } catch (...) {
    }
    return QStringLiteral("Не удалось подключить микрофон. Проверь подключение и повтори запись.");
}

} // namespace

// --- start -----------------------------------------------------------------------------

void DictationFlow::startRecording(bool isVoiceEdit)
{
    // 1. A conversation recording has the microphone.
    if (m_s.conversations && (m_s.conversations->isRecording() || m_s.conversations->isPreparing())) {
        presentStartFailure(m_s.conversations->isRecording() ? QStringLiteral("Идёт запись разговора")
                                                             : QStringLiteral("Готовится запись разговора"),
                            QStringLiteral("Диктовка заработает, когда разговор закончится."));
        return;
    }
    // 2. A retry in progress gives way.
    if ((m_status.automaticRetryRunning || m_status.retryBatchInProgress) && m_status.transcribing) {
        if (m_status.automaticRetryRunning)
            stopAutomaticRetry();
        stopKeepingPress(false, false);
        setLastError(std::nullopt);
    }
    // 3. Signed in.
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    if (!revision) {
        presentStartFailure(QStringLiteral("Требуется вход"), QStringLiteral("Открой Vesko и войди в аккаунт."));
        return;
    }
    // 4. One immediate check of the previous insertion's corrections.
    if (m_s.corrections && (!m_s.defaults || autoLearnCorrections(*m_s.defaults)))
        m_s.corrections->checkNow();
    // The key went up and down again before the stop of the dictation before ran: that stop
    // runs now, and this press is the next dictation's.
    if (m_status.recording && m_stopRequested && m_session.current() == m_stopRequested) {
        if (const auto stop = beginProcessing(true))
            launch([this, stop = *stop, rec = m_rec](CancellationToken) { return finishProcessing(stop, rec); });
    }
    // 5. Busy: a dictation records. One being processed goes on behind this press, unless
    // too many wait already; then the press changes nothing, but says so.
    const int waiting = waitingDictations() + (m_session.current() ? 1 : 0);
    if (m_status.recording || (m_status.transcribing && waiting >= waitingLimit)) {
        qCInfo(lcRecording) << "startRecording blocked: isRecording=" << m_status.recording
                            << ", isTranscribing=" << m_status.transcribing << ", waiting=" << waiting;
        if (m_status.transcribing && !m_status.recording && m_s.overlay)
            m_s.overlay->showStillProcessing(stillProcessingText());
        return;
    }
    // 6. Microphone permission.
    const auto permission = m_s.microphonePermission ? m_s.microphonePermission() : MicrophonePermission::authorized;
    if (permission == MicrophonePermission::denied || permission == MicrophonePermission::restricted) {
        presentMicrophonePrompt(true);
        return;
    }
    if (permission == MicrophonePermission::notDetermined) {
        presentMicrophonePrompt(false);
        return;
    }
    qCInfo(lcRecording).noquote() << "startRecording: mode=" << recordingModeName();
    if (m_session.current())
        sendToBackground();
    // 8. The session.
    const auto opened = m_session.begin(*revision, Phase::starting);
    if (!opened)
        return;
    const Ticket ticket = *opened;
    // 9. A dictionary suggestion on screen comes back after the dictation.
    if (m_s.overlay && m_s.companions && m_s.overlay->showsDictionarySuggestion())
        m_s.companions->deferLearningNotice();
    // 10. Attempt identity.
    // The application's choices, read once for the dictation the press starts.
    const DictationInputs in = inputs();
    m_rec = std::make_shared<Recording>();
    m_rec->preference = in.recognition;
    m_rec->contextAwareness = in.contextAwareness;
    m_rec->editRequested = m_pressEditsSelection && !isVoiceEdit;
    m_rec->attemptID = upperUuid(ticket.id);
    m_rec->attemptDeviceOnly = isDeviceEngine(in.recognition);
    showRouteOf(*m_rec);
    recordDictationAttempt(ticket, QStringLiteral("started"), std::nullopt);
    // 11-14. Leftovers of the previous dictation (a dictation behind this one keeps its own).
    refreshProcessingFlags();
    editStatus().captureUsingFallback = false;
    if (m_s.overlay)
        m_s.overlay->setInputHint(std::nullopt);
    editStatus().lastError.reset();
    editStatus().errorShownInOverlay.reset();
    setMicrophoneIssue(std::nullopt);
    if (m_s.companions) {
        m_s.companions->dismissMoment();
        if (!isVoiceEdit)
            m_s.companions->dismissVoiceEditing();
    }
    m_rec->isVoiceEdit = isVoiceEdit;
    // 15. What to recognise and produce.
    const QString language = normalizedLanguage(in.dictationLanguage);
    m_rec->engine = in.recognition;
    if (in.recognition == u"onDevice") {
        if (const auto local = localengine::engineForLanguage(language))
            m_rec->engine = localengine::rawValue(*local);
    }
    m_rec->language = language;
    // Like styles, translation is the service's: this platform has none on the computer.
    m_rec->output = (!isVoiceEdit && !isDeviceEngine(in.recognition) && !in.outputLanguage.isEmpty())
        ? std::optional<QString>(in.outputLanguage)
        : std::nullopt;
    if (!isVoiceEdit && !isDeviceEngine(in.recognition) && in.outputStyle != u"none" && !m_rec->output)
        m_rec->style = in.outputStyle;
    showRouteOf(*m_rec);
    // 16. The target application.
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    if (frontmost && !(*frontmost == m_s.ownPid && in.hasCompletedOnboarding)) {
        m_rec->targetPID = frontmost;
        if (const auto app = m_s.windows->application(*frontmost))
            m_rec->targetBundleID = app->identity;
    }
    std::exception_ptr failure;
    try {
        // 17. The signed-in user.
        const auto user = m_s.account->currentUserID();
        if (!user)
            throw CancelledError();
        // 18. First writing snapshot: no site, no correction replacements yet.
        m_rec->writingSnapshot = writingCapture(m_s.companions ? m_s.companions->customWords() : QStringList());
        // 19-20. The limit and the journal.
        m_recordingLimitSeconds = 1200;
        CaptureJournal::Manifest manifest;
        manifest.requestID = upperUuid(ticket.id);
        manifest.ownerID = *user;
        manifest.language = m_rec->language;
        manifest.outputLanguage = m_rec->output;
        manifest.outputStyle = m_rec->style;
        manifest.recognitionEngine = m_rec->engine;
        manifest.limitSeconds = m_recordingLimitSeconds;
        manifest.writingSnapshot = m_rec->writingSnapshot;
        if (!m_s.journals)
            throw FlowError(QStringLiteral("Журнал записи недоступен"));
        m_rec->journal = m_s.journals->begin(manifest);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        recordDictationAttempt(ticket, isCancellation(failure) ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                               QStringLiteral("storage"));
        if (m_s.capture)
            m_s.capture->stop(ticket.id);
        editStatus().captureUsingFallback = false;
        editStatus().preparingMicrophone = false;
        setRecording(false);
        discardJournal(std::exchange(m_rec->journal, nullptr));
        if (m_session.isCurrent(ticket))
            m_session.clear();
        // The general mapping only for what the journal's own does not word: it logs the
        // sentence it falls back to, which the person would then not have read.
        const auto journal = journalStartFailure(failure);
        const QString description = journal ? *journal : userMessage(failure);
        setLastError(QStringLiteral("Не удалось начать запись: ") + description);
        presentStartFailure(QStringLiteral("Не удалось начать запись"), description);
        return;
    }
    // 21. A model download gives way to the dictation that will recognise here with an
    // installed model; one that waits for the model being downloaded lets it go on.
    if (m_s.companions && installedLocalEngine(*m_rec))
        launch([companions = m_s.companions](CancellationToken) { return companions->interruptModelTransfer(); });
    // 22. The local engine loads while the user speaks.
    preloadLocalEngine(ticket);
    // 23-25. Publish.
    editStatus().preparingMicrophone = true;
    setRecording(true);
    if (toggleMode() && m_s.hotkey)
        m_s.hotkey->setRecordingActive(true);
    if (m_s.overlay) {
        m_s.overlay->setPositionBottom();
        m_s.overlay->beginMicrophonePreparation();
    }
    // 26. The microphone start.
    const QString bundleID = m_rec->targetBundleID;
    m_captureStartTask = launch([this, ticket, rec = m_rec, bundleID, isVoiceEdit](CancellationToken token) {
        return captureStart(ticket, rec, bundleID, isVoiceEdit, token);
    });
}

std::optional<QString> DictationFlow::installedLocalEngine(const Recording &rec) const
{
    if (!m_s.engines)
        return std::nullopt;
    QString engine = rec.engine;
    if (engine == u"automatic") {
        const auto local = localengine::engineForLanguage(rec.language);
        if (!local)
            return std::nullopt;
        engine = localengine::rawValue(*local);
    }
    if (!(engine == u"parakeet" || engine == u"whisperKit" || engine == u"gigaam" || engine == u"gigaamCoreML")
        || !m_s.engines->isInstalled(engine))
        return std::nullopt;
    return engine;
}

void DictationFlow::preloadLocalEngine(const Ticket &ticket)
{
    const std::optional<QString> installed = installedLocalEngine(*m_rec);
    if (!installed)
        return;
    const QString engine = *installed;
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask =
        launch([this, ticket, engine](CancellationToken token) { return retainLocalEngine(ticket, engine, token); });
}

QCoro::Task<> DictationFlow::retainLocalEngine(Ticket ticket, QString engine, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    if (m_s.companions) {
        co_await m_s.companions->interruptModelTransfer();
        if (!self)
            co_return;
    }
    if (!isDictationCurrent(ticket) || cancel.isCancelled())
        co_return;
    bool retained = false;
    try {
        co_await m_s.engines->retainSession(lowerUuid(ticket.id), engine);
        retained = true;
    } catch (...) {
    }
    if (!self)
        co_return;
    if (retained && isDictationCurrent(ticket))
        co_return;
    releaseLocalSession(ticket);
}

void DictationFlow::releaseLocalSession(const Ticket &ticket)
{
    if (m_s.engines)
        m_s.engines->releaseSession(lowerUuid(ticket.id));
}

// --- capture start ---------------------------------------------------------------------

QCoro::Task<> DictationFlow::captureStart(Ticket ticket, std::shared_ptr<Recording> rec, QString bundleID,
                                          bool isVoiceEdit, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    std::exception_ptr failure;
    if (cancel.isCancelled()) {
        failure = std::make_exception_ptr(CancelledError());
    } else if (isForeground(ticket) && isDictationCurrent(ticket) && m_status.recording) {
        rec->targetCapture = launch([this, ticket, rec, bundleID, isVoiceEdit](CancellationToken token) {
            return captureRecordingTarget(ticket, rec, bundleID, isVoiceEdit, token);
        });
        try {
            // The dictation before lets go of the microphone first (its tail cut short).
            if (const auto detaching = m_tailDetached) {
                co_await detaching->wait();
                if (!self)
                    co_return;
            }
            if (cancel.isCancelled() || !isForeground(ticket))
                throw CancelledError();
            auto journal = rec->journal;
            const QUuid sessionID = ticket.id;
            co_await m_s.capture->start(journal, sessionID, cancel);
            if (cancel.isCancelled())
                throw CancelledError();
        } catch (...) {
            failure = std::current_exception();
        }
    } else {
        co_return;
    }
    if (!self)
        co_return;
    if (failure) {
        captureStartFailed(ticket, failure);
        co_return;
    }
    if (isForeground(ticket) && isDictationCurrent(ticket) && m_status.recording) {
        m_session.setPhase(Phase::recording);
        m_captureStartTask.reset();
        editStatus().preparingMicrophone = false;
        Q_EMIT stateChanged();
        recordingDidStart(ticket);
    }
}

void DictationFlow::captureStartFailed(const Ticket &ticket, const std::exception_ptr &error)
{
    if (!isForeground(ticket) || !isDictationCurrent(ticket))
        return;
    const bool cancelled = isCancellation(error);
    recordDictationAttempt(ticket, cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                           QStringLiteral("input_unavailable"));
    // Nothing was lowered, pasted or opened yet: the start is undone as if it never happened.
    Ending how;
    how.journal = Ending::Journal::discard;
    how.restoreVolume = false;
    how.endsVoiceEditing = false;
    how.cancelsPaste = false;
    endDictation(ticket, how);
    resetPressState();
    if (!cancelled)
        presentMicrophoneIssue(MicrophoneIssuePresenter::makeUnavailable(startFailureMessage(error)));
}

QCoro::Task<> DictationFlow::captureRecordingTarget(Ticket ticket, std::shared_ptr<Recording> rec, QString bundleID,
                                                    bool isVoiceEdit, CancellationToken)
{
    QPointer<DictationFlow> self(this);
    const Duration started = m_s.clock->uptimeNow();
    TextDeliveryTarget::Pointer target;
    std::optional<TextContext> context;
    bool password = false;
    // A program too loaded to answer in time is asked again while the recording goes on;
    // the delivery waits for this capture.
    const std::function<bool()> recording = [self, ticket] {
        return self && self->isForeground(ticket) && self->isDictationCurrent(ticket) && self->m_status.recording;
    };
    if (!rec->targetPID && m_s.windows && !m_s.windows->tellsEveryFocus()) {
        // No event named the native window before the press (it had the focus before Vesko
        // listened, or the event is late under load): the session is asked meanwhile.
        auto asked = co_await m_s.windows->askFocus();
        while (!asked.answered && recording())
            asked = co_await m_s.windows->askFocus();
        if (!self || !isDictationCurrent(ticket))
            co_return;
        qCInfo(lcRecording) << "Focus asked of the session: found=" << bool(asked.pid) << "answered=" << asked.answered;
        if (asked.pid && *asked.pid != m_s.ownPid) {
            rec->targetPID = asked.pid;
            if (const auto app = m_s.windows->application(*asked.pid))
                rec->targetBundleID = app->identity;
        }
    }
    const auto pid = rec->targetPID;
    // Counted before the field is read: a text delivered while it is read, or one still going
    // out, may land after the reading, so the field is read again before this one's delivery.
    const int deliveriesAtCapture = m_status.delivering ? -1 : m_deliveries;
    if (pid && m_s.windows) {
        const TextDeliveryTarget::Environment environment{m_s.clock, m_s.windows, m_s.ownPid};
        target = co_await TextDeliveryTarget::capture(*pid, environment, recording);
        if (!self)
            co_return;
        if (target) {
            context = co_await target->textContext();
        } else if (rec->targetPID) {
            const auto security = co_await TextContext::fieldSecurity(*pid, false);
            password = security == TextContext::FieldSecurity::password;
        }
    }
    if (!self || !isDictationCurrent(ticket))
        co_return;
    rec->target = target;
    rec->deliveriesAtCapture = deliveriesAtCapture;
    rec->fieldWasPassword = password;
    // The edit opens on the field's selection; without one the dictation is plain text that
    // is pasted like any other.
    if ((isVoiceEdit || rec->editRequested) && !password) {
        const bool opened = target && m_s.companions && m_s.companions->openVoiceEdit(target);
        // The edit replaces words in the field the last insertion's watch reads: that change is
        // the edit's, never a correction to learn.
        if (opened && m_s.corrections)
            m_s.corrections->reset();
        if (opened && !rec->isVoiceEdit) {
            rec->isVoiceEdit = true;
            rec->style.reset();
            rec->output.reset();
        } else if (!opened) {
            rec->isVoiceEdit = false;
        }
    }
    isVoiceEdit = rec->isVoiceEdit;
    qCInfo(lcRecording) << "Recording target captured=" << bool(target)
                        << "ms=" << qint64(toSeconds(m_s.clock->uptimeNow() - started) * 1000);
    rec->context = context;
    QStringList protectedWords = m_s.companions ? m_s.companions->customWords() : QStringList();
    if (m_s.companions)
        protectedWords += m_s.companions->correctionReplacements();
    if (isVoiceEdit)
        rec->hints.clear();
    else
        rec->hints = context ? context->nameHints(protectedWords, rec->contextAwareness) : protectedWords;
    (void)bundleID; // the writing configuration of a dictation is empty: every lookup is "unchanged"
    const QByteArray snapshot = writingCapture(protectedWords);
    try {
        if (snapshot.size() > 1048576)
            throw FlowError(QStringLiteral("Снимок стиля больше 1 МБ"));
        if (rec->journal)
            rec->journal->setWritingSnapshot(snapshot);
        rec->writingSnapshot = snapshot;
    } catch (...) {
        qCWarning(lcRecording).noquote() << "Writing snapshot kept without the field context:"
                                         << userMessage(std::current_exception());
    }
}

void DictationFlow::recordingDidStart(const Ticket &ticket)
{
    if (!isForeground(ticket) || !isDictationCurrent(ticket) || !m_status.recording)
        return;
    if (m_s.analytics)
        m_s.analytics->track(QStringLiteral("dictation_started"),
                             {{QStringLiteral("source"), QStringLiteral("mac")}, {QStringLiteral("mode"), m_rec->preference}});
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    if (m_s.overlay)
        m_s.overlay->setRecordingDeadline(m_s.clock->wallNow().addSecs(m_recordingLimitSeconds));
    const auto seconds = m_recordingLimitSeconds;
    m_recordingLimitTask =
        launch([this, seconds, ticket](CancellationToken token) { return runRecordingLimit(seconds, ticket, token); });
    play(SoundEffect::recordingStart);
    if (m_s.feedback && (!m_s.defaults || hapticsEnabled(*m_s.defaults)))
        m_s.feedback->haptic();
    if (m_s.overlay) {
        m_s.overlay->setPositionBottom();
        m_s.overlay->showRecording();
    }
    if (!isDeviceEngine(m_rec->engine) && m_s.analytics)
        m_s.analytics->checkHealth();
    if (m_s.music && m_s.defaults && m_s.defaults->boolValue(QStringLiteral("VeskoMac.muteMusicWhileDictating")))
        m_s.music->lowerVolume();
}

QCoro::Task<> DictationFlow::runRecordingLimit(std::int64_t seconds, Ticket ticket, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    const bool elapsed = co_await sleepFor(*m_s.clock, std::chrono::seconds(seconds), cancel);
    if (!elapsed || !self)
        co_return;
    if (m_s.account->isCurrentAccountRevision(ticket.accountRevision) && isForeground(ticket) && m_status.recording) {
        m_recordingLimitTask.reset();
        co_await processRecording();
    }
}

} // namespace vesko::flow
