// The dictation flow: set-up, start, stop, the processing outcome and delivery.
#include "dictationflow.h"

#include "audiocaptureerror.h"
#include "hotkeykeys.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "logging.h"
#include "musiccontroller.h"
#include "paths.h"
#include "textinserter.h"
#include "cache/transcriptioncache.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtConcurrent/QtConcurrentRun>

#include <QCoroFuture>

VESKO_LOGGING_CATEGORY(lcRecording, "Recording")

namespace vesko::flow {

namespace {

const QString kProcessingStopped = QStringLiteral("Обработка остановлена. Запись сохранена для повтора.");

// "automatic" and "cloud" are not in the list, so such a dictation is reported as an attempt and
// may carry an output style, even if preloadLocalEngine loads a local engine for it.
bool isDeviceEngine(const QString &engine)
{
    return engine == u"onDevice" || engine == u"parakeet" || engine == u"whisperKit" || engine == u"gigaam"
        || engine == u"gigaamCoreML";
}

// The match is exact: "ru" stays "ru", while "ru-RU", an empty string or a language outside the
// list becomes "auto".
QString normalizedLanguage(const QString &language)
{
    static const QStringList known{QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("uk"),
                                   QStringLiteral("be"), QStringLiteral("kk"), QStringLiteral("de"),
                                   QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("it"),
                                   QStringLiteral("pt"), QStringLiteral("pl"), QStringLiteral("tr")};
    return known.contains(language) ? language : QStringLiteral("auto");
}

// The keys come out in alphabetical order, as QJsonObject keeps them: style "unchanged" with the
// word "Qt" gives {"protectedWords":["Qt"],"snippets":[],"style":"unchanged"}. The snippets are
// always empty here.
QByteArray writingCapture(const QString &style, const QStringList &protectedWords)
{
    QJsonObject object;
    object.insert(QStringLiteral("style"), style);
    object.insert(QStringLiteral("snippets"), QJsonArray());
    object.insert(QStringLiteral("protectedWords"), QJsonArray::fromStringList(protectedWords));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// The stored exception is thrown again to learn its type. A capture error with a known code gets
// its own text; any other exception, or a code outside the switch, falls through to the general
// text at the end.
QString startFailureMessage(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MacAudioCaptureError &e) {
        switch (e.code()) {
        case MacAudioCaptureError::noInputDevice:
            return QStringLiteral("Выбранный микрофон недоступен. Подключи его и повтори запись.");
        case MacAudioCaptureError::deviceSelectionFailed:
            return QStringLiteral("Не удалось подключить выбранный микрофон. Повтори запись.");
        case MacAudioCaptureError::formatConversionFailed:
            return QStringLiteral("Не удалось подготовить звук микрофона. Повтори запись.");
        case MacAudioCaptureError::startupTimedOut:
            return QStringLiteral("Микрофон не начал передавать звук. Проверь подключение и повтори запись.");
        }
    } catch (...) {
    }
    return QStringLiteral("Не удалось подключить микрофон. Проверь подключение и повтори запись.");
}

// One turn of the event loop, so that a launched task runs after its launcher returned.
QCoro::Task<> nextTurn()
{
    // Both the queued call and this coroutine hold the event, so it lives until the later of the
    // two is done with it.
    auto event = std::make_shared<AsyncEvent>();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [event] { event->set(); }, Qt::QueuedConnection);
    co_await event->wait();
}

} // namespace

DictationFlow::DictationFlow(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
{
    // Later code uses the clock without a null check, so a missing one is replaced here, before
    // anything can run.
    if (!m_s.clock)
        m_s.clock = &Clock::system();
    // Activity is published on each stateChanged, so a method that changes the state has to emit
    // the signal and need not publish by itself.
    connect(this, &DictationFlow::stateChanged, this, &DictationFlow::publishActivity);
}

DictationFlow::~DictationFlow()
{
    // The tasks are told to stop but not waited for. A coroutine that resumes after this point
    // finds its QPointer empty and has to leave without touching a member.
    for (const auto &task : {m_captureStartTask, m_targetCaptureTask, m_localPreparationTask, m_operationTask,
                             m_recordingLimitTask, m_automaticRetryTask})
        if (task)
            task->cancel();
    m_batchCancel.cancel();
}

// --- task plumbing ---------------------------------------------------------------------

TaskHandle DictationFlow::launch(std::function<QCoro::Task<>(CancellationToken)> body)
{
    // The handle is returned before the body starts, because runLaunched first waits one turn of
    // the event loop. A caller can therefore store it in a member that the body itself reads or
    // resets. Cancelling the handle does not prevent the start: the body runs and has to look at
    // its token.
    auto handle = std::make_shared<FlowTask>();
    runLaunched(QPointer<DictationFlow>(this), handle, new std::function<QCoro::Task<>(CancellationToken)>(std::move(body)));
    return handle;
}

QCoro::Task<> DictationFlow::runLaunched(QPointer<DictationFlow> owner, TaskHandle handle,
                                         std::function<QCoro::Task<>(CancellationToken)> *raw)
{
    // Ownership is taken before the first suspension, so the callable is freed on each way out,
    // and it stays alive while the work created from it is running.
    std::unique_ptr<std::function<QCoro::Task<>(CancellationToken)>> body(raw);
    co_await nextTurn();
    // The body captures the flow's `this`, so it must not be called once the flow is gone. The
    // handle is still marked done, or a coroutine waiting on it would never resume.
    if (!owner) {
        handle->done.set();
        co_return;
    }
    try {
        auto work = (*body)(handle->source.token());
        co_await std::move(work);
    } catch (...) {
        // Bodies handle their own failures; a cancellation may surface here.
    }
    // Reached after a failure as well as a success: processCaptured waits for the target task by
    // this event and learns nothing from it about the outcome.
    handle->done.set();
}

// --- small state helpers ---------------------------------------------------------------

void DictationFlow::setRecording(bool value)
{
    m_isRecording = value;
    // The cancel key depends on both flags, so setRecording and setTranscribing each recompute it,
    // and the recomputation also emits stateChanged. Writing m_isRecording or m_isTranscribing
    // directly would skip both effects.
    updateHotkeyCancellation();
}

void DictationFlow::setTranscribing(bool value)
{
    m_isTranscribing = value;
    updateHotkeyCancellation();
}

void DictationFlow::setLastError(std::optional<QString> text)
{
    // The overlay mark belongs to the previous text and is dropped with it. A method that shows
    // the new error in a notice therefore sets m_errorShownInOverlay after this call, not before.
    m_lastError = std::move(text);
    m_errorShownInOverlay.reset();
    Q_EMIT stateChanged();
}

void DictationFlow::updateHotkeyCancellation()
{
    // The cancel key works while recording and while a dictation is processed, but not while the
    // only work is an automatic retry. Since m_automaticRetryRunning takes part in the result,
    // code that changes it has to call this again, as resetRecordingState does.
    const bool enabled = m_isRecording || (m_isTranscribing && !m_automaticRetryRunning);
    if (m_s.hotkey)
        m_s.hotkey->setCancellationEnabled(enabled);
    Q_EMIT stateChanged();
}

void DictationFlow::resetPressState()
{
    if (m_s.hotkey)
        m_s.hotkey->resetPressState();
}

bool DictationFlow::soundEnabled() const
{
    // Sound is off only when the setting is stored as a boolean false. A missing store, a missing
    // value or a value of another type leaves it on.
    const QVariant v = m_s.defaults ? m_s.defaults->value(QStringLiteral("VeskoMac.soundEnabled")) : QVariant();
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

float DictationFlow::soundVolume() const
{
    // A value is used only if it is stored as a double; otherwise the volume is 0.8. The range is
    // not limited here.
    const QVariant v = m_s.defaults ? m_s.defaults->value(QStringLiteral("VeskoMac.soundVolume")) : QVariant();
    return v.typeId() == QMetaType::Double ? float(v.toDouble()) : 0.8f;
}

void DictationFlow::play(SoundEffect effect, float scale)
{
    // The scale multiplies the user's volume: a cancel plays at 0.5, so with the default volume of
    // 0.8 the effect gets 0.4.
    if (m_s.feedback && soundEnabled())
        m_s.feedback->play(effect, soundVolume() * scale);
}

bool DictationFlow::toggleMode() const
{
    return m_s.defaults && hotkey::readRecordingMode(*m_s.defaults) == hotkey::RecordingMode::toggle;
}

QString DictationFlow::recordingModeName() const
{
    // The mode the hotkey manager is working with wins over the stored one; the setting is read
    // only when there is no manager.
    const bool toggle = m_s.hotkey ? m_s.hotkey->mode() == hotkey::RecordingMode::toggle : toggleMode();
    return toggle ? QStringLiteral("Нажатие") : QStringLiteral("Удержание");
}

bool DictationFlow::keepFinalDictationPeriod() const
{
    if (!m_s.defaults)
        return false;
    // The setting is kept per account under the lower-cased user ID, and under "signed-out" when
    // nobody is signed in, so two accounts on one computer do not share it.
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    const QString owner = user ? user->toLower() : QStringLiteral("signed-out");
    return m_s.defaults->boolValue(QStringLiteral("VeskoMac.") + owner + QStringLiteral(".keepFinalDictationPeriod"),
                                   false);
}

bool DictationFlow::isDictationCurrent(const Ticket &ticket) const
{
    // A ticket is current while it is the session's ticket and the account has not changed since
    // it was opened. Stopping clears the session while coroutines are suspended, so they ask again
    // after a co_await before they touch m_rec or the overlay; otherwise they could write into the
    // next dictation. Without an account service the answer is false.
    return m_session.isCurrent(ticket) && m_s.account && m_s.account->isCurrentAccountRevision(ticket.accountRevision);
}

std::optional<QString> DictationFlow::dictationBusyReason() const
{
    // Processing blocks a conversation recording just as recording does; no value means that the
    // dictation is idle.
    if (m_isRecording || m_isTranscribing)
        return QStringLiteral("Заверши диктовку перед записью разговора");
    return std::nullopt;
}

bool DictationFlow::correctionsMayPublish() const
{
    // Learning counts as on unless the setting is stored as a boolean false. Even then corrections
    // wait until neither a recording nor processing is under way.
    const bool autoLearn = !m_s.defaults || m_s.defaults->value(QStringLiteral("VeskoMac.autoLearnCorrections")).typeId() != QMetaType::Bool
        || m_s.defaults->boolValue(QStringLiteral("VeskoMac.autoLearnCorrections"));
    return autoLearn && !m_isRecording && !m_isTranscribing;
}

// --- notices ---------------------------------------------------------------------------

void DictationFlow::presentStartFailure(const QString &title, const QString &message)
{
    // Marks whatever m_lastError holds at this moment as shown, so a caller with a new error text
    // calls setLastError first. The sound is played even when there is no overlay to show the
    // notice.
    m_errorShownInOverlay = m_lastError;
    play(SoundEffect::error);
    if (!m_s.overlay)
        return;
    // The notice keeps its callbacks after this method returns and may call them when the flow no
    // longer exists, hence the guarded pointer instead of `this`.
    QPointer<DictationFlow> self(this);
    OverlayNotice notice{QUuid::createUuid(), QStringLiteral("microphoneIssue"), title, message,
                         QStringLiteral("Открыть Vesko"), 9, m_s.clock->wallNow(), {}, {}};
    notice.onAction = [self] {
        if (!self)
            return;
        self->m_s.overlay->hide();
        Q_EMIT self->openMainRequested();
    };
    notice.onDismiss = [self] {
        if (self)
            self->m_s.overlay->hide();
    };
    m_s.overlay->showNotice(notice);
}

void DictationFlow::presentMicrophonePrompt(bool denied)
{
    if (!m_s.overlay)
        return;
    QPointer<DictationFlow> self(this);
    OverlayNotice notice;
    notice.id = QUuid::createUuid();
    notice.kind = QStringLiteral("microphoneIssue");
    notice.createdAt = m_s.clock->wallNow();
    notice.duration = 12;
    // A refusal can be lifted only in the system settings, so its button leads there. While the
    // question has not been asked yet, the button asks it.
    if (denied) {
        notice.title = QStringLiteral("Нет доступа к микрофону");
        notice.text = QStringLiteral("Vesko не может записывать голос. Включи доступ к микрофону в настройках системы.");
        notice.actionTitle = QStringLiteral("Открыть настройки");
    } else {
        notice.title = QStringLiteral("Нужен доступ к микрофону");
        notice.text = QStringLiteral(
            "Vesko записывает голос только пока ты диктуешь. Разреши доступ и нажми клавишу ещё раз.");
        notice.actionTitle = QStringLiteral("Разрешить");
    }
    notice.onDismiss = [self] {
        if (self)
            self->m_s.overlay->hide();
    };
    // The answer to the permission request may come long after the click, so the inner callback
    // checks the flow again. It records the answer and tells the views, nothing more.
    notice.onAction = [self, denied] {
        if (!self)
            return;
        self->m_s.overlay->hide();
        if (denied) {
            Q_EMIT self->openMicrophoneSettingsRequested();
            return;
        }
        // No dictation starts by itself: the notice asks for another press of the key.
        if (self->m_s.requestMicrophoneAccess)
            self->m_s.requestMicrophoneAccess([self](bool granted) {
                if (!self)
                    return;
                self->m_hasMicrophonePermission = granted;
                Q_EMIT self->stateChanged();
            });
    };
    m_s.overlay->showNotice(notice);
}

void DictationFlow::presentMicrophoneIssue(const MacMicrophoneIssue &issue)
{
    m_lastMicrophoneIssue = issue;
    // The order matters: setLastError clears the overlay mark, and the next line sets it for this
    // issue. Reversed, the error would count as not yet shown.
    setLastError(issue.localizedDescription());
    m_errorShownInOverlay = m_lastError;
    play(SoundEffect::error);
    if (!m_s.overlay)
        return;
    QPointer<DictationFlow> self(this);
    OverlayNotice notice{QUuid::createUuid(), QStringLiteral("microphoneIssue"), issue.title(), issue.hint(),
                         QStringLiteral("Выбрать микрофон"), 9, m_s.clock->wallNow(), {}, {}};
    notice.onAction = [self] {
        if (!self)
            return;
        self->m_s.overlay->hide();
        Q_EMIT self->openMainRequested();
    };
    notice.onDismiss = [self] {
        if (self)
            self->m_s.overlay->hide();
    };
    m_s.overlay->showNotice(notice);
}

void DictationFlow::presentProcessingFailure(const QString &message)
{
    // Neither the sound nor the error text is handled here; processingFailed does both before it
    // calls this.
    if (!m_s.overlay)
        return;
    QPointer<DictationFlow> self(this);
    OverlayNotice notice{QUuid::createUuid(), QStringLiteral("microphoneIssue"),
                         QStringLiteral("Не удалось обработать"), message, QStringLiteral("Открыть Vesko"), 9,
                         m_s.clock->wallNow(), {}, {}};
    notice.onAction = [self] {
        if (!self)
            return;
        self->m_s.overlay->hide();
        Q_EMIT self->openMainRequested();
    };
    notice.onDismiss = [self] {
        if (self)
            self->m_s.overlay->hide();
    };
    m_s.overlay->showNotice(notice);
}

void DictationFlow::recordDictationAttempt(const Ticket &ticket, const QString &phase, std::optional<QString> code)
{
    // The record is dropped for a ticket that is no longer current, so callers report the outcome
    // before they clear the session. After m_session.clear() the same call would do nothing.
    if (!isDictationCurrent(ticket) || !m_s.attempts || !m_s.account)
        return;
    const auto user = m_s.account->currentUserID();
    // A dictation set to an on-device engine leaves no attempt record, and neither does one
    // without a signed-in user.
    if (!user || m_rec.attemptDeviceOnly)
        return;
    // attemptID is stored in upper case. Parsing it and writing it back in lower case gives one
    // spelling, so the text that the identifier is derived from is the same for every phase of the
    // attempt.
    const QString key = m_rec.attemptID.value_or(lowerUuid(ticket.id));
    const auto userUuid = parseUuid(*user);
    const auto keyUuid = parseUuid(key);
    if (!userUuid || !keyUuid)
        return;
    const QString attemptID =
        stableIdentifier(QStringLiteral("vesko-attempt-v1:") + lowerUuid(*userUuid) + u':' + lowerUuid(*keyUuid));
    // The second field adds the phase to the attempt's identifier: "started" and "failed" of one
    // dictation are separate records that share the same attemptID.
    m_s.attempts->record({lowerUuid(*userUuid), stableIdentifier(attemptID + u':' + phase), attemptID, phase,
                          m_s.clock->wallNow(), QStringLiteral("macos"), std::move(code)});
}

// --- set-up and the hotkey handlers ---------------------------------------------------

void DictationFlow::setupRecordingFlow()
{
    // The key, its modifiers, the mode and the callbacks are all set before startEventTap, so the
    // first event already finds them in place.
    QPointer<DictationFlow> self(this);
    if (m_s.hotkey && m_s.defaults) {
        auto &hk = *m_s.hotkey;
        const auto key = hotkey::readHotkey(*m_s.defaults);
        hk.setTargetKeyCode(key.keyCode);
        hk.setTargetModifiers(key.modifiers);
        hk.setMode(hotkey::readRecordingMode(*m_s.defaults));
        qCInfo(lcRecording).noquote() << "setupRecordingFlow: mode=" << recordingModeName()
                                      << "keyCode=" << hk.targetKeyCode() << "modifiers=" << hk.targetModifiers();
        hk.onKeyDown = [self] {
            if (self)
                self->handleHotkeyDown();
        };
        // A copy of the callback as it is now, so this line has to follow the assignment of
        // onKeyDown. The voice edit key therefore starts an ordinary dictation when it arrives
        // through this manager.
        hk.onVoiceEdit = hk.onKeyDown;
        hk.onKeyUp = [self] {
            if (self)
                self->handleHotkeyUp();
        };
        hk.onPasteFromCache = [self] {
            if (self)
                self->pasteLastDictation();
        };
        hk.canPasteFromCache = [self] { return self && self->canPasteLastDictation(); };
        // A cancel discards the sound while recording, but once processing has begun the recording
        // is kept for a retry; stopRecording decides by the phase.
        hk.onCancel = [self] {
            if (self)
                self->stopRecording(true, false);
        };
        // An accidental start is discarded in any phase, and without the undo sound that a cancel
        // plays.
        hk.onAccidentalStart = [self] {
            if (self)
                self->stopRecording(false, true);
        };
        hk.onInterrupted = [self] {
            if (self)
                self->handleHotkeyInterrupted();
        };
        hk.startEventTap();
    }
    // An absent setting is passed on as no value rather than as an empty device name.
    if (m_s.capture && m_s.defaults)
        m_s.capture->setPreferredDevice(m_s.defaults->optionalString(QStringLiteral("VeskoMac.inputDeviceUID")));
    if ((recognition == u"automatic" || recognition == u"cloud") && m_s.analytics)
        m_s.analytics->checkHealth();
    // The start-up work begins a turn later, after the caller of this method has had control back.
    launch([this](CancellationToken) { return runFlowStartupTasks(); });
    qCInfo(lcRecording) << "Recording flow initialized";
}

void DictationFlow::handleHotkeyDown()
{
    // startRecording does its checks and opens the session without suspending, so on return
    // m_isRecording tells whether the press was accepted. After a refusal the manager's press
    // state is reset.
    startRecording(false);
    if (!m_isRecording)
        resetPressState();
}

void DictationFlow::handleHotkeyUp()
{
    // The ticket is taken now, while the work starts a turn later. If the dictation was stopped or
    // replaced in between, keyUpTask finds the ticket stale and does not end the new one.
    const auto ticket = m_session.current();
    if (!ticket)
        return;
    const Ticket t = *ticket;
    launch([this, t](CancellationToken token) { return keyUpTask(t, token); });
}

QCoro::Task<> DictationFlow::keyUpTask(Ticket ticket, CancellationToken)
{
    if (isDictationCurrent(ticket) && m_isRecording)
        co_await processRecording();
}

void DictationFlow::finishCurrentDictation()
{
    handleHotkeyUp();
}

void DictationFlow::handleHotkeyInterrupted()
{
    const auto ticket = m_session.current();
    if (!ticket)
        return;
    const Ticket t = *ticket;
    launch([this, t](CancellationToken token) { return interruptedTask(t, token); });
}

QCoro::Task<> DictationFlow::interruptedTask(Ticket ticket, CancellationToken)
{
    if (!isDictationCurrent(ticket) || !m_isRecording)
        co_return;
    // The text is set before processing so that it is visible meanwhile. A successful delivery
    // clears it again through setLastError.
    setLastError(QStringLiteral("Горячая клавиша была прервана. Обрабатываем сохранённую часть."));
    co_await processRecording();
}

void DictationFlow::handleCaptureFailure(QUuid sessionID)
{
    launch([this, sessionID](CancellationToken token) { return captureFailureTask(sessionID, token); });
}

QCoro::Task<> DictationFlow::captureFailureTask(QUuid sessionID, CancellationToken)
{
    if (!m_isRecording)
        co_return;
    // The failure names the capture session it belongs to, so a late report from an earlier
    // dictation is ignored. In the starting phase this does nothing: there the failure comes out
    // of captureStart as an exception.
    const auto ticket = m_session.current();
    if (!ticket || ticket->id != sessionID || m_session.phase() != Phase::recording)
        co_return;
    setLastError(QStringLiteral("Микрофон перестал передавать звук. Обрабатываю записанную часть."));
    co_await processRecording();
}

void DictationFlow::handleCaptureReadiness(QUuid sessionID, bool ready)
{
    const auto ticket = m_session.current();
    if (!ticket || ticket->id != sessionID || !isDictationCurrent(*ticket) || !m_isRecording
        || m_session.phase() != Phase::recording)
        return;
    // The capture can lose and regain its device during a recording. Not ready shows the preparing
    // state again without leaving the recording phase, so what was already captured is kept and a
    // key release still processes it.
    m_isPreparingMicrophone = !ready;
    Q_EMIT stateChanged();
    if (!m_s.overlay)
        return;
    if (ready)
        m_s.overlay->showRecording();
    else
        m_s.overlay->showPreparing(m_captureUsingFallback ? QStringLiteral("Подключаю микрофон компьютера")
                                                          : QStringLiteral("Переподключаю микрофон"));
}

void DictationFlow::handleInputFallback(QUuid sessionID)
{
    // Unlike handleCaptureReadiness, this accepts the starting phase, since the switch to the
    // computer's microphone can happen before the first one has delivered sound. The overlay then
    // goes on showing the preparation.
    const auto ticket = m_session.current();
    if (!ticket || ticket->id != sessionID || !isDictationCurrent(*ticket) || !m_isRecording)
        return;
    m_captureUsingFallback = true;
    Q_EMIT stateChanged();
    if (!m_s.overlay)
        return;
    m_s.overlay->setInputHint(QStringLiteral("Переключено на микрофон компьютера"));
    if (m_isPreparingMicrophone)
        m_s.overlay->showPreparing(QStringLiteral("Подключаю микрофон компьютера"));
    else
        m_s.overlay->showRecording();
}

void DictationFlow::handleAudioLevel(float level)
{
    if (m_s.overlay)
        m_s.overlay->updateAudioLevel(level);
}

// --- start -----------------------------------------------------------------------------

void DictationFlow::startRecording(bool isVoiceEdit)
{
    // 1. A conversation recording has the microphone.
    if (m_s.conversations && (m_s.conversations->isRecording() || m_s.conversations->isPreparing())) {
        // The refusals in this method return before m_session.begin, so they leave no session,
        // journal or task to clean up.
        presentStartFailure(m_s.conversations->isRecording() ? QStringLiteral("Идёт запись разговора")
                                                             : QStringLiteral("Готовится запись разговора"),
                            QStringLiteral("Диктовка заработает, когда разговор закончится."));
        return;
    }
    // 2. A retry in progress gives way.
    if ((m_automaticRetryRunning || m_retryBatchInProgress) && m_isTranscribing) {
        // With neither the starting nor the recording phase reached, stopRecording takes its
        // saving branch and sets the "processing stopped" text. That text is cleared here because
        // a new dictation is about to begin. stopRecording also resets m_isTranscribing, without
        // which the busy check below would refuse the start.
        if (m_automaticRetryRunning)
            stopAutomaticRetry();
        stopRecording(false, false);
        setLastError(std::nullopt);
    }
    // 3. Signed in.
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    // The account revision becomes part of the ticket, and a dictation whose revision is no longer
    // the account's is dropped at its next check.
    if (!revision) {
        presentStartFailure(QStringLiteral("Требуется вход"), QStringLiteral("Открой Vesko и войди в аккаунт."));
        return;
    }
    // 4. One immediate check of the previous insertion's corrections.
    if (m_s.corrections && (!m_s.defaults || m_s.defaults->value(QStringLiteral("VeskoMac.autoLearnCorrections")).typeId() != QMetaType::Bool
                            || m_s.defaults->boolValue(QStringLiteral("VeskoMac.autoLearnCorrections"))))
        m_s.corrections->checkNow();
    // 5. Busy.
    if (m_isRecording || m_isTranscribing) {
        qCInfo(lcRecording) << "startRecording blocked: isRecording=" << m_isRecording
                            << ", isTranscribing=" << m_isTranscribing;
        return;
    }
    // 6. Microphone permission.
    const auto permission = m_s.microphonePermission ? m_s.microphonePermission() : MicrophonePermission::authorized;
    // Without a permission callback the access counts as granted and the start goes on.
    if (permission == MicrophonePermission::denied || permission == MicrophonePermission::restricted) {
        presentMicrophonePrompt(true);
        return;
    }
    if (permission == MicrophonePermission::notDetermined) {
        presentMicrophonePrompt(false);
        return;
    }
    qCInfo(lcRecording).noquote() << "startRecording: mode=" << recordingModeName();
    // 8. The session.
    const auto opened = m_session.begin(*revision, Phase::starting);
    // The session may refuse to open; the start then ends without a notice, and handleHotkeyDown
    // resets the press.
    if (!opened)
        return;
    const Ticket ticket = *opened;
    // 10. Attempt identity.
    m_rec = Recording{};
    // The identity has to be set before the "started" record below, which reads it. It comes after
    // m_rec is replaced as a whole, so nothing from the previous dictation, such as its target or
    // hints, can leak into this one.
    m_rec.attemptID = upperUuid(ticket.id);
    // Judged by the chosen setting and not by m_rec.engine, which is worked out later.
    m_rec.attemptDeviceOnly = isDeviceEngine(recognition);
    recordDictationAttempt(ticket, QStringLiteral("started"), std::nullopt);
    // 11-14. Leftovers of the previous dictation.
    m_isDelivering = false;
    m_captureUsingFallback = false;
    if (m_s.overlay)
        m_s.overlay->setInputHint(std::nullopt);
    // Reset directly instead of through setLastError, so no signal goes out for this half-prepared
    // state; setRecording(true) emits it further down.
    m_lastError.reset();
    m_errorShownInOverlay.reset();
    m_lastMicrophoneIssue.reset();
    if (m_s.companions) {
        m_s.companions->dismissMoment();
        if (!isVoiceEdit)
            m_s.companions->dismissVoiceEditing();
    }
    m_rec.isVoiceEdit = isVoiceEdit;
    // 15. What to recognise and produce.
    const QString language = normalizedLanguage(dictationLanguage);
    // With "onDevice", Russian goes to gigaamCoreML and German to parakeet if the engines support
    // it; a language that parakeet lacks leaves the engine as "onDevice". Any other choice,
    // "automatic" included, is kept as it is.
    m_rec.engine = recognition;
    if (recognition == u"onDevice") {
        // GigaAM runs on every Linux machine, so Russian always goes to it.
        if (language == u"ru")
            m_rec.engine = QStringLiteral("gigaamCoreML");
        else if (m_s.engines && m_s.engines->supports(QStringLiteral("parakeet"), language))
            m_rec.engine = QStringLiteral("parakeet");
    }
    m_rec.language = language;
    // A voice edit gets neither an output language nor a style. For an ordinary dictation the
    // output language wins: a style is set only without one, and only if recognition is not set to
    // an on-device engine.
    m_rec.output = (!isVoiceEdit && !outputLanguage.isEmpty()) ? std::optional<QString>(outputLanguage) : std::nullopt;
    if (!isVoiceEdit && !isDeviceEngine(recognition) && outputStyle != u"none" && !m_rec.output)
        m_rec.style = outputStyle;
    // 16. The target application.
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    // Once onboarding is complete, the application's own window is not a target. Before that it
    // is, so text can be dictated into it.
    if (frontmost && !(*frontmost == m_s.ownPid && hasCompletedOnboarding)) {
        m_rec.targetPID = frontmost;
        if (const auto app = m_s.windows->application(*frontmost))
            m_rec.targetBundleID = app->identity;
    }
    // The failure is carried out of the catch block, so one clean-up below serves a missing user,
    // a missing journal store and an error while the journal is opened.
    std::exception_ptr failure;
    try {
        // 17. The signed-in user.
        const auto user = m_s.account->currentUserID();
        if (!user)
            throw CancelledError();
        // 18. First writing snapshot: no site, no correction replacements yet.
        m_rec.writingSnapshot = writingCapture(QStringLiteral("unchanged"),
                                               m_s.companions ? m_s.companions->customWords() : QStringList());
        // 19-20. The limit and the journal.
        m_recordingLimitSeconds = 1200;
        MacCaptureJournal::Manifest manifest;
        manifest.requestID = upperUuid(ticket.id);
        manifest.ownerID = *user;
        manifest.language = m_rec.language;
        manifest.outputLanguage = m_rec.output;
        manifest.outputStyle = m_rec.style;
        manifest.recognitionEngine = m_rec.engine;
        // The limit is 1200 seconds, or 20 minutes. The journal carries it along, while the stop
        // itself is done by runRecordingLimit.
        manifest.limitSeconds = m_recordingLimitSeconds;
        manifest.writingSnapshot = m_rec.writingSnapshot;
        if (!m_s.journals)
            throw FlowError(QStringLiteral("Журнал записи недоступен"));
        // The journal is opened before the microphone starts, because captureStart hands it to the
        // capture as the place for the sound.
        m_rec.journal = m_s.journals->begin(manifest);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // Reported first, since the record needs the session that is cleared a few lines below.
        recordDictationAttempt(ticket, isCancellation(failure) ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                               QStringLiteral("storage"));
        if (m_s.capture)
            m_s.capture->stop(ticket.id);
        m_captureUsingFallback = false;
        m_isPreparingMicrophone = false;
        setRecording(false);
        if (m_rec.journal) {
            m_rec.journal->discard();
            m_rec.journal.reset();
        }
        if (m_session.isCurrent(ticket))
            m_session.clear();
        const QString description = userMessage(failure);
        // setLastError comes before presentStartFailure, which marks the text as already shown in
        // the overlay.
        setLastError(QStringLiteral("Не удалось начать запись: ") + description);
        presentStartFailure(QStringLiteral("Не удалось начать запись"), description);
        return;
    }
    // 22. The local engine loads while the user speaks.
    preloadLocalEngine(ticket);
    // 23-25. Publish.
    m_isPreparingMicrophone = true;
    // The flag is raised before the microphone delivers anything, as captureStart gives up when it
    // finds it false. Until the start succeeds the session stays in the starting phase, and a stop
    // in that phase discards the recording.
    setRecording(true);
    if (toggleMode() && m_s.hotkey)
        m_s.hotkey->setRecordingActive(true);
    if (m_s.overlay) {
        m_s.overlay->setPositionBottom();
        m_s.overlay->beginMicrophonePreparation();
    }
    // 26. The microphone start.
    const QString bundleID = m_rec.targetBundleID;
    // The ticket and the bundle ID are captured by value, since m_rec may belong to another
    // dictation when the task runs. The handle is kept so that a stop can cancel the start.
    m_captureStartTask = launch([this, ticket, bundleID, isVoiceEdit](CancellationToken token) {
        return captureStart(ticket, bundleID, isVoiceEdit, token);
    });
}

void DictationFlow::preloadLocalEngine(const Ticket &ticket)
{
    if (!m_s.engines)
        return;
    QString engine = m_rec.engine;
    // "automatic" is resolved for loading only; m_rec.engine keeps the word for the draft. Russian
    // loads gigaamCoreML, another language loads parakeet if it is supported, and otherwise
    // nothing is loaded.
    if (engine == u"automatic") {
        if (m_rec.language == u"ru")
            engine = QStringLiteral("gigaamCoreML");
        else if (m_s.engines->supports(QStringLiteral("parakeet"), m_rec.language))
            engine = QStringLiteral("parakeet");
        else
            return;
    }
    // "cloud" and an unresolved "onDevice" end here, and so does an engine that is not installed.
    if (!(engine == u"parakeet" || engine == u"whisperKit" || engine == u"gigaam" || engine == u"gigaamCoreML")
        || !m_s.engines->isInstalled(engine))
        return;
    // An earlier preparation is only told to stop; retainLocalEngine releases the session under
    // that earlier ticket's own ID, so this dictation's session is not affected.
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask =
        launch([this, ticket, engine](CancellationToken token) { return retainLocalEngine(ticket, engine, token); });
}

QCoro::Task<> DictationFlow::retainLocalEngine(Ticket ticket, QString engine, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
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
    // The engine is kept only if the dictation is still current. stopRecording releases the
    // session as well, but that may happen while the loading is still going on; the release below
    // then covers the session retained afterwards. It also runs after a failed load.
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

QCoro::Task<> DictationFlow::captureStart(Ticket ticket, QString bundleID, bool isVoiceEdit, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    std::exception_ptr failure;
    // A cancelled start goes through the failure path too, which does nothing if the stop has
    // already cleared the session.
    if (cancel.isCancelled()) {
        failure = std::make_exception_ptr(CancelledError());
    } else if (isDictationCurrent(ticket) && m_isRecording) {
        // The target is looked up beside the microphone start, so a slow application does not
        // delay the recording. processCaptured later waits for this task.
        m_targetCaptureTask = launch([this, ticket, bundleID, isVoiceEdit](CancellationToken token) {
            return captureRecordingTarget(ticket, bundleID, isVoiceEdit, token);
        });
        try {
            // A copy of its own keeps the journal alive during the await, when a stop may move it
            // out of m_rec.
            auto journal = m_rec.journal;
            const QUuid sessionID = ticket.id;
            co_await m_s.capture->start(journal, sessionID, cancel);
            // The capture may return normally although it was cancelled meanwhile; the check turns
            // that into the cancelled path.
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
    if (isDictationCurrent(ticket) && m_isRecording) {
        // From this phase on the recording is worth keeping: processRecording processes it instead
        // of discarding it. The finished start task is dropped here, so a later stop has nothing
        // to cancel.
        m_session.setPhase(Phase::recording);
        m_captureStartTask.reset();
        m_isPreparingMicrophone = false;
        Q_EMIT stateChanged();
        recordingDidStart(ticket);
    }
}

void DictationFlow::captureStartFailed(const Ticket &ticket, const std::exception_ptr &error)
{
    // A stale ticket means that whoever ended the dictation has already cleaned up, and the
    // members may belong to a newer one.
    if (!isDictationCurrent(ticket))
        return;
    const bool cancelled = isCancellation(error);
    // Has to come before m_session.clear() below, after which the ticket is stale and the record
    // would be dropped.
    recordDictationAttempt(ticket, cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"),
                           QStringLiteral("input_unavailable"));
    m_s.capture->stop(ticket.id);
    if (m_rec.journal)
        m_rec.journal->discard();
    m_rec.journal.reset();
    m_captureStartTask.reset();
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask.reset();
    m_rec.context.reset();
    m_rec.hints.clear();
    m_rec.target.reset();
    releaseLocalSession(ticket);
    if (m_session.isCurrent(ticket))
        m_session.clear();
    m_captureUsingFallback = false;
    m_isPreparingMicrophone = false;
    setRecording(false);
    resetPressState();
    if (m_s.overlay)
        m_s.overlay->hide();
    // The overlay is hidden just above, so the notice comes last. A cancellation shows none.
    if (!cancelled)
        presentMicrophoneIssue(MacMicrophoneIssue::makeUnavailable(startFailureMessage(error)));
}

QCoro::Task<> DictationFlow::captureRecordingTarget(Ticket ticket, QString bundleID, bool isVoiceEdit,
                                                    CancellationToken)
{
    QPointer<DictationFlow> self(this);
    const Duration started = m_s.clock->uptimeNow();
    MacTextDeliveryTarget::Pointer target;
    std::optional<MacTextContext> context;
    bool password = false;
    // Copied because m_rec may be replaced during the awaits below.
    const auto pid = m_rec.targetPID;
    if (pid && m_s.windows) {
        const MacTextDeliveryTarget::Environment environment{m_s.clock, m_s.windows, m_s.ownPid};
        target = co_await MacTextDeliveryTarget::capture(*pid, environment);
        if (!self)
            co_return;
        if (target) {
            // Without a target the field's security is still asked for. deliverDictationResult
            // uses the answer when it can no longer tell what kind of field has the focus.
            context = co_await target->textContext();
        } else if (m_rec.targetPID) {
            const auto security = co_await MacTextContext::fieldSecurity(*pid, false);
            password = security == MacTextContext::FieldSecurity::password;
        }
    }
    // Several awaits lie behind this point. Without the check the target and hints of a stopped
    // dictation would land in the m_rec of the next one.
    if (!self || !isDictationCurrent(ticket))
        co_return;
    m_rec.target = target;
    m_rec.fieldWasPassword = password;
    qCInfo(lcRecording) << "Recording target captured=" << bool(target)
                        << "ms=" << qint64(toSeconds(m_s.clock->uptimeNow() - started) * 1000);
    m_rec.context = context;
    QStringList protectedWords = m_s.companions ? m_s.companions->customWords() : QStringList();
    if (m_s.companions)
        protectedWords += m_s.companions->correctionReplacements();
    // A voice edit gets no name hints. Otherwise the hints come from the field's context together
    // with the protected words, or are the protected words alone when no context was read.
    if (isVoiceEdit)
        m_rec.hints.clear();
    else
        m_rec.hints = context ? context->nameHints(protectedWords, contextAwareness) : protectedWords;
    (void)bundleID; // the writing configuration of a dictation is empty: every lookup is "unchanged"
    // Replaces the first snapshot from startRecording, which lacked the correction replacements.
    const QByteArray snapshot = writingCapture(QStringLiteral("unchanged"), protectedWords);
    try {
        // Up to 1048576 bytes are accepted. Above that, or when the journal refuses the snapshot,
        // the first one stays in force and the dictation goes on. m_rec is updated after the
        // journal, so the two do not differ after a failure.
        if (snapshot.size() > 1048576)
            throw FlowError(QStringLiteral("Снимок стиля больше 1 МБ"));
        if (m_rec.journal)
            m_rec.journal->setWritingSnapshot(snapshot);
        m_rec.writingSnapshot = snapshot;
    } catch (...) {
        qCWarning(lcRecording).noquote() << "Writing snapshot kept without the field context:"
                                         << userMessage(std::current_exception());
    }
}

void DictationFlow::recordingDidStart(const Ticket &ticket)
{
    if (!isDictationCurrent(ticket) || !m_isRecording)
        return;
    if (m_s.analytics)
        m_s.analytics->track(QStringLiteral("dictation_started"),
                             {{QStringLiteral("source"), QStringLiteral("mac")}, {QStringLiteral("mode"), recognition}});
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    // The overlay gets a wall-clock deadline to display; the stop itself comes from the task
    // launched below with the same number of seconds.
    if (m_s.overlay)
        m_s.overlay->setRecordingDeadline(m_s.clock->wallNow().addSecs(m_recordingLimitSeconds));
    const auto seconds = m_recordingLimitSeconds;
    m_recordingLimitTask =
        launch([this, seconds, ticket](CancellationToken token) { return runRecordingLimit(seconds, ticket, token); });
    play(SoundEffect::recordingStart);
    if (m_s.feedback && (!m_s.defaults || m_s.defaults->boolValue(QStringLiteral("VeskoMac.hapticsEnabled"), true)))
        m_s.feedback->haptic();
    if (m_s.overlay) {
        m_s.overlay->setPositionBottom();
        m_s.overlay->showRecording();
    }
    if (!isDeviceEngine(m_rec.engine) && m_s.analytics)
        m_s.analytics->checkHealth();
    // Lowered only if the setting is on. processRecording and stopRecording restore the volume
    // without asking whether it was lowered.
    if (m_s.music && m_s.defaults && m_s.defaults->boolValue(QStringLiteral("VeskoMac.muteMusicWhileDictating")))
        m_s.music->lowerVolume();
}

QCoro::Task<> DictationFlow::runRecordingLimit(std::int64_t seconds, Ticket ticket, CancellationToken cancel)
{
    QPointer<DictationFlow> self(this);
    const bool elapsed = co_await sleepFor(*m_s.clock, std::chrono::seconds(seconds), cancel);
    // A cancelled sleep returns false: the recording was ended in another way, so there is nothing
    // to do.
    if (!elapsed || !self)
        co_return;
    if (m_s.account->isCurrentAccountRevision(ticket.accountRevision) && m_session.isCurrent(ticket) && m_isRecording) {
        // The task lets go of its own handle first. processRecording cancels m_recordingLimitTask,
        // and with the handle still there it would cancel the very task it is running in.
        m_recordingLimitTask.reset();
        co_await processRecording();
    }
}

// --- stop ------------------------------------------------------------------------------

void DictationFlow::stopRecording(bool cancel, bool accidental)
{
    // Does nothing when idle, so calling it twice does no harm. The outcome depends on the
    // arguments and the phase: a cancel while recording discards, a cancel while processing keeps
    // the sound for a retry, and an accidental start discards in every phase.
    if (!m_isRecording && !m_isTranscribing)
        return;
    if (cancel)
        play(SoundEffect::undo, 0.5f);
    resetPressState();
    const auto ticket = m_session.current();
    // Reported while the ticket is still current.
    if (ticket)
        recordDictationAttempt(*ticket, QStringLiteral("cancelled"), std::nullopt);
    // Save or discard, by how it was stopped and the phase it had reached.
    const auto phase = m_session.phase();
    // Decided before m_session.clear(), because the phase is part of the session.
    bool save;
    if (accidental)
        save = false;
    else if (phase == Phase::starting)
        save = false;
    else if (phase == Phase::recording)
        save = !cancel;
    else
        save = true; // none, processing, delivering
    // The session is cleared before the tasks are cancelled, so a coroutine that resumes because
    // of the cancellation already finds its ticket stale and leaves the state alone.
    m_session.clear();
    if (m_captureStartTask)
        m_captureStartTask->cancel();
    m_captureStartTask.reset();
    // The target lookup is not cancelled, just let go; it drops its result when it sees that the
    // ticket is stale.
    m_targetCaptureTask.reset();
    if (m_operationTask)
        m_operationTask->cancel();
    m_operationTask.reset();
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask.reset();
    if (ticket)
        releaseLocalSession(*ticket);
    if (m_s.capture)
        m_s.capture->stop(ticket ? std::optional<QUuid>(ticket->id) : std::nullopt);
    // Taken out of m_rec into a local, so the journal outlives the reset and can be discarded or
    // sealed below. The capture has been told to stop before that.
    auto journal = std::move(m_rec.journal);
    m_rec.journal.reset();
    m_rec.context.reset();
    m_rec.hints.clear();
    m_rec.target.reset();
    if (m_s.companions)
        m_s.companions->dismissVoiceEditing();
    if (m_s.inserter)
        m_s.inserter->cancelActivePaste();
    // The correction tracker is reset only if text was being delivered, so a stop at an earlier
    // stage leaves the tracking of the previous insertion running.
    if (m_isDelivering && m_s.corrections)
        m_s.corrections->reset();
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    m_recordingLimitTask.reset();
    m_captureUsingFallback = false;
    m_isPreparingMicrophone = false;
    setRecording(false);
    m_isDelivering = false;
    setTranscribing(false);
    m_transcribingStartedAt.reset();
    if (m_s.overlay) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hide();
    }
    if (m_s.music)
        m_s.music->restoreVolume();
    // A discarded recording leaves no message. A kept one sets the text that tells the user it was
    // saved for a retry.
    if (!save) {
        if (journal)
            journal->discard();
        setLastError(std::nullopt);
        return;
    }
    setLastError(kProcessingStopped);
    launch([this, journal](CancellationToken) { return keepCancelledRecording(journal); });
}

QCoro::Task<> DictationFlow::keepCancelledRecording(std::shared_ptr<MacCaptureJournal> journal)
{
    QPointer<DictationFlow> self(this);
    if (journal) {
        // The journal is sealed on a worker thread to keep file work off the event loop; the
        // lambda holds its own reference in the meantime.
        auto seal = [journal] { journal->finish(true, false); };
        auto sealed = QtConcurrent::run(std::move(seal));
        co_await sealed;
    }
    // Recovery runs right after the sealing. It also runs without a journal, when the recording
    // may have become a draft already, and then still refreshes the retry count.
    if (self)
        co_await recoverInterruptedCaptures();
}

void DictationFlow::releaseDictationSession(const Ticket &ticket, std::optional<QString> ownerID)
{
    // Ends a dictation that had reached processing. Because a stale ticket is ignored, callers may
    // use it on any way out, even after a stop has cleaned up. It leaves the last error alone but
    // resets the target, context and hints, so a caller that still needs them copies them first.
    if (!m_session.isCurrent(ticket))
        return;
    m_session.clear();
    m_isDelivering = false;
    setTranscribing(false);
    m_transcribingStartedAt.reset();
    if (m_s.overlay) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hide();
    }
    m_operationTask.reset();
    m_rec.target.reset();
    m_rec.context.reset();
    m_rec.hints.clear();
    m_rec.journal.reset();
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask.reset();
    releaseLocalSession(ticket);
    refreshPendingCloudRetryCount(ownerID);
    // Comes after the session and the transcribing flag are cleared, so the retry is scheduled in
    // an idle state.
    scheduleAutomaticRetry();
    qCInfo(lcRecording) << "Dictation session released; background history refresh may continue";
}

void DictationFlow::resetRecordingState()
{
    // Drops the whole dictation state, the retry bookkeeping and the cached text included. Unlike
    // stopRecording it plays no sound, sets no error text, records no attempt and starts no
    // recovery.
    stopAutomaticRetry();
    m_automaticRetryRunning = false;
    updateHotkeyCancellation();
    m_automaticRetryFailures.clear();
    m_automaticRetryNotBefore.clear();
    const auto ticket = m_session.current();
    m_session.clear();
    if (m_captureStartTask)
        m_captureStartTask->cancel();
    m_captureStartTask.reset();
    m_targetCaptureTask.reset();
    if (m_s.capture)
        m_s.capture->stop(ticket ? std::optional<QUuid>(ticket->id) : std::nullopt);
    if (m_localPreparationTask)
        m_localPreparationTask->cancel();
    m_localPreparationTask.reset();
    if (ticket)
        releaseLocalSession(*ticket);
    m_rec.context.reset();
    m_rec.hints.clear();
    if (m_s.inserter)
        m_s.inserter->cancelActivePaste();
    auto journal = std::move(m_rec.journal);
    m_rec.journal.reset();
    if (m_s.companions) {
        m_s.companions->dismissMoment();
        m_s.companions->dismissVoiceEditing();
    }
    m_rec.target.reset();
    if (m_operationTask)
        m_operationTask->cancel();
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    m_recordingLimitTask.reset();
    // Asked before setRecording(false) below. Once processing has begun, the volume has already
    // been restored.
    if (m_isRecording && m_s.music)
        m_s.music->restoreVolume();
    if (journal) {
        // Left on disk, sealed as interrupted: the next recovery turns it into a draft.
        auto seal = [journal] { journal->finish(true, false); };
        // Finished seals are removed here so that the list does not grow;
        // recoverInterruptedCaptures waits for the others before it reads the journals.
        m_pendingSeals.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
        m_pendingSeals.append(QtConcurrent::run(std::move(seal)));
    }
    m_captureUsingFallback = false;
    m_isPreparingMicrophone = false;
    setRecording(false);
    m_isDelivering = false;
    setTranscribing(false);
    m_transcribingStartedAt.reset();
    if (m_s.overlay) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hide();
    }
    if (m_s.corrections)
        m_s.corrections->reset();
    if (m_s.cache)
        m_s.cache->clear();
}

// --- stop and process ------------------------------------------------------------------

QCoro::Task<> DictationFlow::processRecording()
{
    QPointer<DictationFlow> self(this);
    // Key release, time limit, an interrupted key and a failed capture can all lead here for one
    // dictation. The first caller sets m_isRecording to false before it suspends, so the next one
    // returns at once.
    if (!m_isRecording)
        co_return;
    const auto revision = m_s.account->currentAccountRevision();
    if (!revision || !m_s.account->currentUserID())
        co_return;
    const auto current = m_session.current();
    if (!current || current->accountRevision != *revision)
        co_return;
    const Ticket ticket = *current;
    // No microphone sound has been confirmed yet, so there is nothing to process. In this phase
    // stopRecording discards the journal.
    if (m_session.phase() == Phase::starting) {
        stopRecording(false, false);
        co_return;
    }
    m_session.setPhase(Phase::processing);
    if (m_recordingLimitTask)
        m_recordingLimitTask->cancel();
    m_recordingLimitTask.reset();
    resetPressState();
    m_captureUsingFallback = false;
    m_isPreparingMicrophone = false;
    setRecording(false);
    m_isDelivering = false;
    setTranscribing(true);
    m_transcribingStartedAt = m_s.clock->wallNow();
    if (m_s.overlay)
        m_s.overlay->showProcessing();
    if (m_s.music)
        m_s.music->restoreVolume();
    // The capture keeps the last words spoken while the key went up.
    co_await sleepFor(*m_s.clock, 200ms);
    // The user can cancel during the wait, and the capture must then not be detached for a
    // dictation that has ended.
    if (!self || !isDictationCurrent(ticket))
        co_return;
    qCInfo(lcRecording) << "Capture tail ended; stopping the capture";
    const auto signal = co_await m_s.capture->stopAndDetach(ticket.id);
    if (!self)
        co_return;
    qCInfo(lcRecording) << "Capture detached";
    co_await processCaptured(ticket, signal);
}

QCoro::Task<> DictationFlow::processCaptured(Ticket ticket, std::optional<MacCaptureSignal> signal)
{
    QPointer<DictationFlow> self(this);
    if (!isDictationCurrent(ticket))
        co_return;
    // A recording with a count below 48000 is short: if it then fails for want of signal or
    // speech, processingFailed shows no notice.
    const bool isShort = signal && signal->count < 48000;
    play(SoundEffect::recordingEnd);
    if (m_s.overlay)
        m_s.overlay->showProcessing();
    // The lookup fills in the target, the hints and the writing snapshot that are used below. The
    // handle is copied because a stop may reset the member during the wait.
    if (m_targetCaptureTask) {
        auto target = m_targetCaptureTask;
        co_await target->done.wait();
        if (!self)
            co_return;
        m_targetCaptureTask.reset();
        if (!isDictationCurrent(ticket))
            co_return;
    }
    const QString ownerID = m_s.account->currentUserID().value_or(QString());
    std::exception_ptr failure;
    std::optional<RetryDraft> draft;
    std::shared_ptr<DraftStore> store;
    try {
        // Something was captured but no signal was ever found in it. A count of zero does not
        // match and is handled by the missing bytes further down.
        if (signal && signal->count >= 1 && !signal->firstSignal) {
            if (m_rec.journal)
                m_rec.journal->discard();
            throw MacMicrophoneIssue::make(MacMicrophoneIssue::noSignal);
        }
        std::optional<QByteArray> bytes;
        if (auto journal = m_rec.journal) {
            // Sealing yields the finished sound, or no value. It runs on a worker thread, and the
            // lambda keeps the journal alive.
            auto seal = [journal] { return journal->finish(false, true); };
            auto sealed = QtConcurrent::run(std::move(seal));
            bytes = co_await sealed;
            if (!self)
                co_return;
        }
        if (!bytes) {
            if (m_rec.journal)
                m_rec.journal->discard();
            // Without bytes, a count up to 4799 is reported as too short; from 4800 on, or without
            // a signal report, it is a read error.
            if (signal && signal->count <= 4799)
                throw MacMicrophoneIssue::make(MacMicrophoneIssue::tooShort);
            throw FlowError::fileReadUnknown();
        }
        if (!isDictationCurrent(ticket)) {
            releaseDictationSession(ticket, ownerID);
            co_return;
        }
        store = m_s.openStore(ownerID);
        const QString requestID = lowerUuid(ticket.id);
        // 44 header bytes are taken off and the rest counts as 32000 bytes per second: 96044 bytes
        // give 96000 * 1000 / 32000 = 3000 ms. A size below 44 gives 0 instead of a negative
        // length.
        const qint64 durationMs = std::max<qint64>(0, (bytes->size() - 44) * 1000 / 32000);
        if (store->isResolved(requestID))
            throw FlowError::fileWriteFileExists();
        const QString wavPath = store->fileURL(requestID, QStringLiteral("wav"));
        QFile existing(wavPath);
        // A file with the same bytes is accepted, so saving the same recording again succeeds. A
        // file with different bytes is never overwritten.
        if (existing.exists()) {
            if (!existing.open(QIODevice::ReadOnly) || existing.readAll() != *bytes)
                throw FlowError::fileWriteFileExists();
        } else {
            QString error;
            if (!paths::writeFileAtomically(wavPath, *bytes, &error))
                throw FlowError(error.isEmpty() ? QStringLiteral("Не удалось сохранить запись") : error);
        }
        // An existing draft is left as it is; only the style and the snapshot are set on it below.
        if (!QFile::exists(store->fileURL(requestID, QStringLiteral("json")))) {
            RetryDraft fresh;
            fresh.requestID = requestID;
            fresh.ownerID = store->ownerID();
            fresh.language = m_rec.language;
            fresh.outputLanguage = m_rec.output;
            fresh.contextBias = m_rec.hints;
            fresh.createdAt = m_s.clock->wallNow();
            fresh.durationMs = durationMs;
            fresh.recognitionEngine = m_rec.engine;
            if (m_rec.engine == u"automatic")
                fresh.recognitionPolicy = QStringLiteral("automatic");
            fresh.deviceOnly = isDeviceOnlyRecognitionChoice(fresh.recognitionEngine, fresh.recognitionPolicy);
            store->writeDraft(fresh);
        }
        {
            std::lock_guard lock(draftStoreLock());
            store->configureOutputStyle(requestID, m_rec.style);
            if (!m_rec.writingSnapshot.isEmpty())
                store->setWritingSnapshot(requestID, m_rec.writingSnapshot);
        }
        // The journal goes only after the sound and the draft have been written. If the process
        // ends before that, the journal is still there for the recovery at the next launch.
        if (m_rec.journal)
            m_rec.journal->discard();
        refreshPendingCloudRetryCount(ownerID);
        // The draft is read back rather than reused, so the pipeline works on what the store
        // really holds.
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
    // The pipeline runs as the operation task: a stop cancels it.
    auto operation = std::make_shared<FlowTask>();
    // The handle is made by hand because this coroutine does the work itself; it exists to give
    // stopRecording a token to cancel.
    m_operationTask = operation;
    std::optional<ProcessedDictation> result;
    try {
        RetryDraft input = *draft;
        const CancellationToken token = operation->source.token();
        result = co_await m_s.pipeline->process(input, store, ticket, token);
    } catch (...) {
        failure = std::current_exception();
    }
    // Marked done before the check of the flow, so a waiter is released even when the flow is
    // gone.
    operation->done.set();
    if (!self)
        co_return;
    if (failure) {
        processingFailed(ticket, failure, isShort);
        co_return;
    }
    co_await deliverDictationResult(ticket, ownerID, *draft, std::move(result));
}

void DictationFlow::processingFailed(const Ticket &ticket, const std::exception_ptr &error, bool isShort)
{
    const QString ownerID = m_s.account->currentUserID().value_or(QString());
    // The dictation was stopped or the account changed, so the error is no longer the user's
    // concern and nothing is shown.
    if (!isDictationCurrent(ticket)) {
        releaseDictationSession(ticket, ownerID);
        return;
    }
    const bool cancelled = isCancellation(error);
    const auto issue = microphoneIssue(error);
    QString code = QStringLiteral("unknown");
    if (isUrlError(error))
        code = QStringLiteral("network");
    else if (issue && issue->kind() == MacMicrophoneIssue::noSignal)
        code = QStringLiteral("no_signal");
    else if (issue && issue->kind() == MacMicrophoneIssue::noSpeech)
        code = QStringLiteral("no_speech");
    // The outcome is recorded before any of the releases below makes the ticket stale.
    recordDictationAttempt(ticket, cancelled ? QStringLiteral("cancelled") : QStringLiteral("failed"), code);
    if (issue) {
        // The session is released before the notice, because the release hides the overlay and
        // would take the notice with it.
        releaseDictationSession(ticket, ownerID);
        // A short press without signal or speech ends silently. An unavailable microphone is
        // reported however short the recording was.
        if (isShort && issue->kind() != MacMicrophoneIssue::unavailable)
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
        uncertain = e.errorCase() == CloudResultError::Case::uncertain;
    } catch (...) {
    }
    // An uncertain cloud result, a connection error or a missing connection marks the saved draft
    // for an automatic retry. If the mark cannot be stored, the error is still shown as usual.
    if (uncertain || isConnectivityError(error) || !hasInternet) {
        try {
            auto store = m_s.openStore(ownerID);
            std::lock_guard lock(draftStoreLock());
            store->setAutomaticRetryPending(lowerUuid(ticket.id), true);
        } catch (...) {
        }
        scheduleAutomaticRetry();
    }
    // The release keeps the text set here but hides the overlay, so the mark, the sound and the
    // notice follow after it.
    setLastError(userMessage(error));
    releaseDictationSession(ticket, ownerID);
    m_errorShownInOverlay = m_lastError;
    play(SoundEffect::error);
    presentProcessingFailure(m_lastError.value_or(QString()));
}

// --- delivery --------------------------------------------------------------------------

QCoro::Task<> DictationFlow::deliverDictationResult(Ticket ticket, QString ownerID, RetryDraft draft,
                                                    std::optional<ProcessedDictation> result)
{
    QPointer<DictationFlow> self(this);
    if (!isDictationCurrent(ticket) || !result) {
        releaseDictationSession(ticket, ownerID);
        co_return;
    }
    recordDictationAttempt(ticket, QStringLiteral("succeeded"), std::nullopt);
    // A voice edit hands the recognised text on as an instruction; it is neither cached nor
    // inserted into a field.
    if (m_rec.isVoiceEdit) {
        if (m_s.companions)
            m_s.companions->receiveVoiceInstruction(result->text);
        releaseDictationSession(ticket, ownerID);
        if (m_s.companions)
            co_await m_s.companions->refreshHistoryAfterDictation();
        co_return;
    }
    m_session.setPhase(Phase::delivering);
    m_isDelivering = true;
    m_transcribingStartedAt.reset();
    if (m_s.overlay) {
        m_s.overlay->clearProcessingHint();
        m_s.overlay->hideIfProcessing();
    }
    qCInfo(lcRecording) << "Dictation result ready; waiting for text delivery confirmation";
    m_lastTranscript = result->text;
    setLastError(std::nullopt);
    if (m_s.analytics)
        m_s.analytics->track(QStringLiteral("dictation_completed"),
                             {{QStringLiteral("source"), QStringLiteral("mac")}, {QStringLiteral("success"), true}});
    if (m_s.cache)
        m_s.cache->update(result->text, m_rec.richText, m_rec.usesWritingRules);

    // confirmed means that the text was seen to arrive, offered that it was sent without proof.
    // They are never both true; if both stay false, a reason is worked out below.
    bool offered = false;
    bool confirmed = false;
    bool refusedPassword = false;
    // Copied now, since releaseDictationSession resets the target before the reason and the final
    // moment are finished.
    const auto target = m_rec.target;
    const auto targetPID = m_rec.targetPID;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    const MacTextDeliveryTarget::OwnerCheck stillValid = [self, ticket] {
        return self && self->isDictationCurrent(ticket);
    };
    // Text is delivered only if the application that was in front at the start still is. Otherwise
    // it stays in the cache, if there is one, and the user can paste it later.
    if (targetPID && frontmost && *frontmost == *targetPID) {
        std::optional<QString> before;
        std::optional<QString> after;
        bool appendAtEnd = false;
        if (target) {
            appendAtEnd = target->caretAtEnd() && !m_rec.richText;
            // The context before the caret is cut to its last 2000 characters: with the selection
            // at 2500, characters 500 to 2499 are used. Rich text is never appended at the end.
            const QString captured = target->expected().left(int(target->range().location));
            before = captured.right(2000);
            after = target->textAfterSelection();
        } else if (m_s.inserter) {
            // Without a target only the text before the caret can be learnt, so `after` stays
            // without a value.
            const auto context = co_await m_s.inserter->frontmostContext();
            if (!self)
                co_return;
            if (context)
                before = context->before;
        }
        const QString fitted = fitForDelivery(result->text, before, after, appendAtEnd, bool(m_rec.richText),
                                              m_rec.usesWritingRules);
        if (target) {
            // A field that became a password field since the capture never gets the text.
            const auto security = co_await MacTextContext::fieldSecurity(target->pid, false);
            if (!self)
                co_return;
            if (security == MacTextContext::FieldSecurity::password) {
                refusedPassword = true;
            } else {
                confirmed = co_await target->deliver(fitted, m_s.inserter, m_rec.richText, appendAtEnd, stillValid);
                if (!self)
                    co_return;
                // A failure whose name starts with "unconfirmed-" means that the text was sent but
                // could not be verified. It counts as offered, so no failure reason is given.
                offered = !confirmed && target->lastFailure()
                    && target->lastFailure()->startsWith(QStringLiteral("unconfirmed-"));
            }
        } else {
            const auto security = co_await MacTextContext::fieldSecurity(*targetPID, true);
            if (!self)
                co_return;
            qCInfo(lcRecording).noquote() << "No delivery target: field=" << MacTextContext::name(security)
                                          << "startedInPassword=" << m_rec.fieldWasPassword;
            // When the field cannot be examined now, the state at the start decides: an unknown
            // field is refused if the dictation began in a password field.
            if (security == MacTextContext::FieldSecurity::password
                || (security == MacTextContext::FieldSecurity::unknown && m_rec.fieldWasPassword)) {
                refusedPassword = true;
            } else if (m_s.inserter) {
                // Kept in a named variable because a coroutine lambda reads its captures from the
                // closure, which has to live until the awaited paste has finished.
                const std::function<QCoro::Task<bool>()> asyncValid = [self, ticket]() -> QCoro::Task<bool> {
                    co_return self && self->isDictationCurrent(ticket);
                };
                const std::optional<qint32> pastePID = targetPID;
                const auto operation =
                    co_await m_s.inserter->pasteAndWaitForKey(fitted, m_rec.richText, pastePID, asyncValid);
                if (!self)
                    co_return;
                offered = bool(operation);
            }
        }
        // A stop during delivery lands here: no correction tracking, sound or insertion record
        // follows.
        if (!isDictationCurrent(ticket)) {
            releaseDictationSession(ticket, ownerID);
            co_return;
        }
        handOffCorrections(confirmed, offered, target, ownerID, draft);
        if (confirmed) {
            play(SoundEffect::transcriptInsert);
            if (m_s.feedback && (!m_s.defaults || m_s.defaults->boolValue(QStringLiteral("VeskoMac.hapticsEnabled"), true)))
                m_s.feedback->haptic();
        }
        // An insertion is recorded even when it is unconfirmed, with that fact noted. Without a
        // note ID, or when the application's name or identity is unknown, there is nothing to
        // attach it to.
        if ((confirmed || offered) && m_s.defaults && !result->noteID.isEmpty()) {
            const auto app = m_s.windows->application(*targetPID);
            if (app && !app->name.isEmpty() && !app->identity.isEmpty())
                TextInserter::writeInsertionRecord(*m_s.defaults, ownerID, result->noteID, app->name, app->identity,
                                                   confirmed);
        }
    }
    std::optional<QString> reason;
    if (!confirmed && !offered) {
        if (refusedPassword)
            reason = QStringLiteral("password-field");
        else if (target)
            reason = target->lastFailure();
        else if (m_s.inserter && m_s.inserter->lastFailure() && !m_s.inserter->lastFailure()->isEmpty())
            reason = m_s.inserter->lastFailure();
        else
            reason = QStringLiteral("no-target");
    }
    // Released before the moment is shown and the history refreshed, so a new dictation can begin
    // while the refresh is still running.
    releaseDictationSession(ticket, ownerID);
    if (hasCompletedOnboarding && m_s.companions)
        m_s.companions->presentMoment(*result, result->text, confirmed, offered, reason);
    if (m_s.companions)
        co_await m_s.companions->refreshHistoryAfterDictation();
}

void DictationFlow::handOffCorrections(bool confirmed, bool uncertain, const MacTextDeliveryTarget::Pointer &target,
                                       const QString &ownerID, const RetryDraft &draft)
{
    const bool enabled = !m_s.defaults
        || m_s.defaults->value(QStringLiteral("VeskoMac.autoLearnCorrections")).typeId() != QMetaType::Bool
        || m_s.defaults->boolValue(QStringLiteral("VeskoMac.autoLearnCorrections"));
    qCInfo(lcRecording) << "Correction tracking: enabled=" << enabled << "confirmed=" << confirmed
                        << "target=" << bool(target) << "uncertain=" << uncertain;
    // Tracking needs the target to read the field again later, so a paste without a target is
    // never tracked. An unconfirmed insertion with a target is.
    if (!enabled || !(confirmed || uncertain) || !target || !m_s.corrections)
        return;
    m_s.corrections->track(target, ownerID, draft.isDeviceOnly());
}

// --- paste again -----------------------------------------------------------------------

bool DictationFlow::canPasteLastDictation() const
{
    if (m_s.defaults) {
        const QVariant v = m_s.defaults->value(QStringLiteral("VeskoMac.pasteLastDictationShortcut"));
        // The shortcut works unless the setting is stored as a boolean false.
        if (v.typeId() == QMetaType::Bool && !v.toBool())
            return false;
    }
    if (!m_s.cache || !m_s.cache->cachedText() || !m_s.account || !m_s.account->currentAccountRevision())
        return false;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    return frontmost && *frontmost != m_s.ownPid;
}

void DictationFlow::pasteLastDictation()
{
    if (!m_s.cache || !m_s.cache->cachedText())
        return;
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    if (!revision)
        return;
    const auto frontmost = m_s.windows ? m_s.windows->frontmostPid() : std::nullopt;
    if (!frontmost || *frontmost == m_s.ownPid)
        return;
    // The process, the account revision and the text are copied now. The paste starts a turn
    // later, when the cache may hold another dictation or the account may have changed.
    const qint32 pid = *frontmost;
    const QUuid rev = *revision;
    const QString text = *m_s.cache->cachedText();
    const auto rich = m_s.cache->richText();
    const bool literal = m_s.cache->literal();
    launch([this, pid, rev, text, rich, literal](CancellationToken) {
        return pasteCachedDictation(pid, rev, text, rich, literal);
    });
}

QCoro::Task<> DictationFlow::pasteCachedDictation(qint32 pid, QUuid revision, QString text,
                                                  std::optional<QByteArray> richText, bool literal)
{
    QPointer<DictationFlow> self(this);
    const MacTextDeliveryTarget::Environment environment{m_s.clock, m_s.windows, m_s.ownPid};
    auto target = co_await MacTextDeliveryTarget::capture(pid, environment);
    if (!self || !m_s.account->isCurrentAccountRevision(revision))
        co_return;
    const MacTextDeliveryTarget::OwnerCheck ownerCheck = [self, revision] {
        return self && self->m_s.account->isCurrentAccountRevision(revision);
    };
    if (target) {
        const std::optional<QString> before = target->expected().left(int(target->range().location)).right(2000);
        const std::optional<QString> after = target->textAfterSelection();
        QString fitted;
        // Literal text only gets spaces around it: "x" after "Hi" becomes " x ", and in an empty
        // field "x ". Other text also has its final period and its first letter fitted to the
        // surroundings.
        if (literal) {
            fitted = text;
            if (!before->isEmpty() && !before->back().isSpace() && (fitted.isEmpty() || !fitted.front().isSpace()))
                fitted.prepend(u' ');
            if (!fitted.isEmpty() && !fitted.back().isSpace())
                fitted.append(u' ');
        } else {
            fitted = text::removingFinalPeriod(text.trimmed(), keepFinalDictationPeriod());
            if (text::startsSentence(after, before))
                fitted = text::addingFinalPeriod(fitted);
            QStringList keep = m_s.companions ? m_s.companions->customWords() : QStringList();
            if (m_s.companions)
                keep += m_s.companions->correctionReplacements();
            fitted = adjustCaseForPrecedingText(fitted, before, keep);
        }
        // The field may have changed while the text was being prepared, so it is compared once
        // more right before the paste.
        const bool matches = co_await target->stillMatches(ownerCheck);
        if (!self || !matches)
            co_return;
        const bool confirmed = co_await target->pasteAndConfirm(fitted, m_s.inserter, richText, 0, ownerCheck);
        if (!self)
            co_return;
        if (confirmed) {
            play(SoundEffect::transcriptInsert);
            if (m_s.feedback)
                m_s.feedback->haptic();
        }
        co_return;
    }
    // Without a target nothing can be confirmed. A password field gets a notice instead of the
    // text; elsewhere the text is pasted as cached, without fitting, and no sound follows.
    const bool password = co_await MacTextContext::isPasswordField(pid);
    if (!self)
        co_return;
    if (password) {
        showPasswordNotice();
        co_return;
    }
    if (m_s.inserter)
        m_s.inserter->paste(text, richText, pid, ownerCheck);
}

void DictationFlow::showPasswordNotice()
{
    if (!m_s.overlay)
        return;
    m_s.overlay->showNotice({QUuid::createUuid(), QStringLiteral("information"), QStringLiteral("Это поле пароля"),
                             QStringLiteral("Vesko не вставляет текст в поле пароля."), QStringLiteral("Отменить"), 5,
                             m_s.clock->wallNow(), {}, {}});
}

// --- start-up work ---------------------------------------------------------------------

QCoro::Task<> DictationFlow::runFlowStartupTasks()
{
    QPointer<DictationFlow> self(this);
    co_await recoverInterruptedCaptures();
    // Registration waits for the recovery, which may outlast the flow, hence the check between
    // them.
    if (self)
        co_await registerDevice();
}

QCoro::Task<> DictationFlow::recoverInterruptedCaptures()
{
    QPointer<DictationFlow> self(this);
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    if (!user || !revision)
        co_return;
    if (m_s.journals) {
        auto journals = m_s.journals;
        const QString owner = *user;
        // The pending seals are taken over and waited for on the worker thread, so recovery does
        // not read a journal that is still being written and the event loop is not blocked.
        const QList<QFuture<void>> seals = std::exchange(m_pendingSeals, {});
        auto recover = [journals, owner, seals] {
            for (QFuture<void> seal : seals)
                seal.waitForFinished();
            // A failed recovery is swallowed, and the retry count below is refreshed all the same.
            try {
                journals->recoverAtLaunch(owner);
            } catch (...) {
            }
        };
        auto recovered = QtConcurrent::run(std::move(recover));
        co_await recovered;
    }
    // The count belongs to the user read at the beginning, so it is not published after the
    // account has changed.
    if (!self || !m_s.account->isCurrentAccountRevision(*revision))
        co_return;
    refreshPendingCloudRetryCount(*user);
}

QCoro::Task<> DictationFlow::registerDevice()
{
    const auto stored = m_s.defaults ? m_s.defaults->optionalString(QStringLiteral("VeskoPushToken")) : std::nullopt;
    const auto token = m_s.account ? m_s.account->memoryToken() : std::nullopt;
    // Without an account token or a base address nothing is sent. A missing push token does not
    // prevent the registration.
    if (!m_s.registrar || !token || token->isEmpty() || m_s.registrar->baseURL().isEmpty())
        co_return;
    const QString base = m_s.registrar->baseURL();
    const QUuid device = m_s.registrar->deviceID(m_s.account->currentUserID());
    try {
        co_await m_s.registrar->registerDevice(base, *token, device, stored);
        qCInfo(lcRecording) << "Device registered";
    } catch (...) {
        qCWarning(lcRecording).noquote() << "Device registration failed:" << userMessage(std::current_exception());
    }
}

QCoro::Task<> DictationFlow::registerDevice(QString pushToken)
{
    const auto token = m_s.account ? m_s.account->memoryToken() : std::nullopt;
    if (!m_s.registrar || !token || token->isEmpty() || m_s.registrar->baseURL().isEmpty())
        co_return;
    const QString base = m_s.registrar->baseURL();
    const QUuid device = m_s.registrar->deviceID(m_s.account->currentUserID());
    // Uses the push token it was given instead of the stored one. A failure is ignored and does
    // not reach the caller.
    try {
        co_await m_s.registrar->registerDevice(base, *token, device, pushToken);
    } catch (...) {
    }
}

} // namespace vesko::flow
