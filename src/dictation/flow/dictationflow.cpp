// The dictation flow: set-up, task plumbing, state helpers, notices, the hotkey handlers and the
// start-up work; starting (flowstart.cpp), stopping (flowstop.cpp), delivery (flowdelivery.cpp)
// and the saved dictations (flowretry.cpp) have files of their own.
#include "dictationflow.h"

#include "audiocaptureerror.h"
#include "hotkeykeys.h"
#include "hotkeymanager.h"
#include "identifiers.h"
#include "logging.h"
#include "musiccontroller.h"
#include "settingrules.h"
#include "paths.h"
#include "textinserter.h"
#include "cache/transcriptioncache.h"
#include "typedsettings.h"
#include "flowadapters.h"

#include <shared/deviceonlypolicy.h>
#include <support/clock.h>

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

// One turn of the event loop, so that a launched task runs after its launcher returned.
QCoro::Task<> nextTurn()
{
    // The queued call and this coroutine share ownership of the event, so setting it stays valid
    // even if one of them is gone. It is posted to the application object, not to the flow, so the
    // wait also ends when the flow is destroyed meanwhile.
    auto event = std::make_shared<AsyncEvent>();
    QMetaObject::invokeMethod(QCoreApplication::instance(), [event] { event->set(); }, Qt::QueuedConnection);
    co_await event->wait();
}

} // namespace

/// The flow as the model and the overlay that a microphone issue is presented on.
struct DictationFlow::MicrophoneIssueBridge final : MicrophoneIssueModel, MicrophoneIssueOverlay {
    // The bridge is held by shared_ptr and handed to the presenter, so it can outlive the flow.
    // That is why it keeps a QPointer and every override tests it, answering none, false or 0 once
    // the flow has gone.
    explicit MicrophoneIssueBridge(DictationFlow &owner) : flow(&owner) {}

    std::optional<MicrophoneIssuePresenter> lastMicrophoneIssue() const override
    {
        return flow ? flow->m_lastMicrophoneIssue : std::nullopt;
    }
    void setLastMicrophoneIssue(std::optional<MicrophoneIssuePresenter> issue) override
    {
        if (flow)
            flow->setMicrophoneIssue(std::move(issue));
    }
    std::optional<QString> lastError() const override { return flow ? flow->m_status.lastError : std::nullopt; }
    void setLastError(std::optional<QString> text) override
    {
        if (flow)
            flow->setLastError(std::move(text));
    }
    void setErrorShownInOverlay(std::optional<QString> text) override
    {
        if (flow)
            flow->setErrorShownInOverlay(std::move(text));
    }
    bool isRecording() const override { return flow && flow->m_status.recording; }
    bool isTranscribing() const override { return flow && flow->m_status.transcribing; }
    void setMicrophonePickerPresented(bool presented) override
    {
        // Only a request to show the picker is passed on. The flow keeps no state for an open
        // picker, so false has no effect here.
        if (flow && presented)
            Q_EMIT flow->microphonePickerRequested();
    }
    void requestOpenMain() override
    {
        if (flow)
            Q_EMIT flow->openMainRequested();
    }
    bool soundEnabled() const override { return flow && flow->soundEnabled(); }
    double soundVolume() const override { return flow ? flow->soundVolume() : 0; }

    void showNotice(const MicrophoneIssueNotice &notice) override
    {
        if (!flow || !flow->m_s.overlay)
            return;
        // The initialiser is positional, so its order must follow the fields of OverlayNotice. The
        // creation time is stamped here from the flow's clock.
        flow->m_s.overlay->showNotice(OverlayNotice{notice.id, notice.kind, notice.titleOverride, notice.text,
                                                    notice.actionTitle, notice.duration, flow->m_s.clock->wallNow(),
                                                    notice.onUndo, notice.onDismiss});
    }
    void hide() override
    {
        if (flow && flow->m_s.overlay)
            flow->m_s.overlay->hide();
    }
    void playErrorSound(double volume) override
    {
        // This goes round DictationFlow::play(), so neither the sound setting nor the stored
        // volume is applied at this point. The caller can ask for both through soundEnabled() and
        // soundVolume().
        if (flow && flow->m_s.feedback)
            flow->m_s.feedback->play(SoundEffect::error, float(volume));
    }

    QPointer<DictationFlow> flow;
};

DictationFlow::DictationFlow(Services services, QObject *parent)
    : QObject(parent)
    , m_s(std::move(services))
    , m_issueBridge(std::make_shared<MicrophoneIssueBridge>(*this))
{
    // The rest of the flow dereferences the clock without a null check, so the fallback has to be
    // in place before anything else runs.
    if (!m_s.clock)
        m_s.clock = &Clock::system();
    // Every change of the flags and texts is announced as stateChanged(); the published value
    // follows it.
    connect(this, &DictationFlow::stateChanged, this, &DictationFlow::publishStatus);
}

DictationInputs DictationFlow::inputs() const
{
    return m_s.inputs ? m_s.inputs->current() : DictationInputs{};
}

// Hands out the status for writing after saving the value it had before the first unannounced
// change. Several writes before an announcement thus count as one: setting lastError and then
// clearing errorShownInOverlay gives a single statusChanged() whose previous value predates both.
// Writing to m_status directly would leave no earlier value to compare with.
DictationStatus &DictationFlow::editStatus()
{
    if (!m_unannounced) {
        m_unannounced = m_status;
        // A writer that announces nothing is still followed, on the next turn.
        QMetaObject::invokeMethod(
            this,
            [this] {
                // When a writer emitted stateChanged() itself, publishStatus() has already emptied
                // m_unannounced and this queued call finds nothing to do. If a newer edit has
                // filled it again, that edit is merely announced here a little sooner.
                if (m_unannounced)
                    Q_EMIT stateChanged();
            },
            Qt::QueuedConnection);
    }
    return m_status;
}

// Keeps two forms of the issue in step: the presenter, which the bridge hands back, and the plain
// kind and text in the status. It emits nothing itself, so the change goes out with the caller's
// stateChanged() or on the next turn.
void DictationFlow::setMicrophoneIssue(std::optional<MicrophoneIssuePresenter> issue)
{
    m_lastMicrophoneIssue = std::move(issue);
    auto &published = editStatus().microphoneIssue;
    if (m_lastMicrophoneIssue)
        published = DictationStatus::MicrophoneIssue{int(m_lastMicrophoneIssue->kind()),
                                                     m_lastMicrophoneIssue->localizedDescription()};
    else
        published.reset();
}

void DictationFlow::showRouteOf(const Recording &rec)
{
    DictationStatus &status = editStatus();
    status.language = rec.language;
    status.style = rec.style;
    status.output = rec.output;
    status.deviceOnly = rec.attemptDeviceOnly;
}

// Runs on every stateChanged() and turns the edits gathered since the last one into at most one
// statusChanged(). The session fields are brought up to date first, so that they are part of the
// same comparison.
void DictationFlow::publishStatus()
{
    // The processing hint follows the session of the dictation being processed in front.
    std::optional<QUuid> sessionID;
    std::optional<QUuid> accountRevision;
    if (m_status.transcribing) {
        if (const auto &ticket = m_session.current()) {
            sessionID = ticket->id;
            accountRevision = ticket->accountRevision;
        }
    }
    // Outside processing both values are empty, so the fields clear themselves when transcribing
    // ends. The comparison matters: calling editStatus() without a difference would take a
    // snapshot and queue another announcement each time, and the announcements would never stop.
    if (sessionID != m_status.sessionID || accountRevision != m_status.accountRevision) {
        DictationStatus &status = editStatus();
        status.sessionID = sessionID;
        status.accountRevision = accountRevision;
    }
    if (!m_unannounced)
        return;
    // The snapshot is taken out before the signal goes out, so a slot that edits the status begins
    // a new round instead of writing into the one being announced.
    const DictationStatus previous = *std::exchange(m_unannounced, std::nullopt);
    // Changes that cancel each other out are not reported: recording going false, true, false
    // before an announcement ends equal to the snapshot, and no statusChanged() follows.
    if (previous != m_status)
        Q_EMIT statusChanged(previous);
}

void DictationFlow::dismissError()
{
    // All three edits come before the one emission below, so listeners never see the error gone
    // while its microphone issue is still shown.
    editStatus().lastError.reset();
    setMicrophoneIssue(std::nullopt);
    editStatus().errorShownInOverlay.reset();
    Q_EMIT stateChanged();
}

void DictationFlow::setErrorShownInOverlay(std::optional<QString> text)
{
    editStatus().errorShownInOverlay = std::move(text);
    Q_EMIT stateChanged();
}

DictationFlow::~DictationFlow()
{
    // These tasks are asked to stop but not waited for. A handle is null when its task was never
    // started, hence the test.
    for (const auto &task : {m_captureStartTask, m_rec->targetCapture, m_localPreparationTask, m_rec->operation,
                             m_recordingLimitTask, m_automaticRetryTask})
        if (task)
            task->cancel();
    for (const auto &rec : std::as_const(m_background))
        if (rec->operation)
            rec->operation->cancel();
    m_batchCancel.cancel();
    // Blocks until the workers are done, because they use the journal factory through a plain
    // pointer and must not run on after the flow's owner may have destroyed it.
    for (QFuture<void> &work : m_journalWork)
        work.waitForFinished();
}

void DictationFlow::trackJournalWork(QFuture<void> work)
{
    // Finished futures are dropped on each call, so the list does not grow over a long run and the
    // destructor waits only for work that may still be going.
    m_journalWork.removeIf([](const QFuture<void> &f) { return f.isFinished(); });
    m_journalWork.append(std::move(work));
}

// --- task plumbing ---------------------------------------------------------------------

TaskHandle DictationFlow::launch(std::function<QCoro::Task<>(CancellationToken)> body)
{
    // The handle is returned before the body has begun, since runLaunched() first waits a turn.
    // The caller can therefore store it in a member before the task reads or clears that member.
    // Dropping the handle does not stop the task.
    auto handle = std::make_shared<FlowTask>();
    runLaunched(QPointer<DictationFlow>(this), handle, new std::function<QCoro::Task<>(CancellationToken)>(std::move(body)));
    return handle;
}

QCoro::Task<> DictationFlow::runLaunched(QPointer<DictationFlow> owner, TaskHandle handle,
                                         std::function<QCoro::Task<>(CancellationToken)> *raw)
{
    // Ownership is taken before the first suspension, so the function is freed however the
    // coroutine ends. It must live in this frame until the work is done: a coroutine made from a
    // lambda reaches its captures through the lambda object.
    std::unique_ptr<std::function<QCoro::Task<>(CancellationToken)>> body(raw);
    co_await nextTurn();
    // The bodies capture the flow as a plain pointer, so none may be called once it is gone. The
    // event is still set, or a waiter on this handle would hang.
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
    // Set after success, failure and cancellation alike, so waiting on it tells that the task
    // ended, not how it ended.
    handle->done.set();
}

// --- small state helpers ---------------------------------------------------------------

void DictationFlow::setRecording(bool value)
{
    // The flag is written first because updateHotkeyCancellation() reads it. That call also emits
    // stateChanged(), so no emission is needed here.
    editStatus().recording = value;
    updateHotkeyCancellation();
}

void DictationFlow::setTranscribing(bool value)
{
    editStatus().transcribing = value;
    updateHotkeyCancellation();
}

// A new error has not been shown in the overlay yet, so the mark is cleared with it. Code that
// shows the error there has to call setErrorShownInOverlay() afterwards; the other order would
// lose the mark.
void DictationFlow::setLastError(std::optional<QString> text)
{
    editStatus().lastError = std::move(text);
    editStatus().errorShownInOverlay.reset();
    Q_EMIT stateChanged();
}

// Runs the free function of the same name on the bridge. The leading :: is required, since inside
// the class the member's name hides it.
void DictationFlow::clearMicrophoneIssueForDeviceChoice()
{
    ::vesko::clearMicrophoneIssueForDeviceChoice(*m_issueBridge);
    Q_EMIT stateChanged();
}

// Emits nothing, which lets a caller change more before announcing; otherwise editStatus()
// announces it on the next turn.
void DictationFlow::setLastTranscript(std::optional<QString> text)
{
    editStatus().lastTranscript = std::move(text);
}

void DictationFlow::replaceLastTranscript(const QString &text, const std::optional<QByteArray> &richText, bool literal)
{
    setLastTranscript(text);
    if (m_s.cache)
        m_s.cache->update(text, richText, literal);
    Q_EMIT stateChanged();
}

void DictationFlow::setEscapeHandler(std::function<void()> onEscape)
{
    m_escapeHandler = std::move(onEscape);
    updateHotkeyCancellation();
}

void DictationFlow::updateHotkeyCancellation()
{
    // An automatic retry counts as transcribing but must not claim the cancel key. With
    // transcribing and automaticRetryRunning both true and no escape handler the result is false;
    // setting a handler makes it true, and onCancel then calls that handler.
    const bool enabled = m_status.recording || (m_status.transcribing && !m_status.automaticRetryRunning) || bool(m_escapeHandler);
    if (m_s.hotkey)
        m_s.hotkey->setCancellationEnabled(enabled);
    // Emitted even when the result is the same as before, because setRecording() and
    // setTranscribing() rely on it to announce their own change.
    Q_EMIT stateChanged();
}

void DictationFlow::resetPressState()
{
    if (m_s.hotkey)
        m_s.hotkey->resetPressState();
}

bool DictationFlow::soundEnabled() const
{
    // Only a stored bool counts. A missing setting or a value of another type, such as the text
    // "false", leaves sound on.
    const QVariant v = m_s.defaults ? m_s.defaults->value(QStringLiteral("VeskoMac.soundEnabled")) : QVariant();
    return v.typeId() == QMetaType::Bool ? v.toBool() : true;
}

float DictationFlow::soundVolume() const
{
    // Only a stored double is taken, and it is not clamped. A missing value or another type, such
    // as an integer, gives 0.8.
    const QVariant v = m_s.defaults ? m_s.defaults->value(QStringLiteral("VeskoMac.soundVolume")) : QVariant();
    return v.typeId() == QMetaType::Double ? float(v.toDouble()) : 0.8f;
}

void DictationFlow::play(SoundEffect effect, float scale)
{
    // The scale is relative to the user's volume: at 0.8 with a scale of 0.5 the effect plays at
    // 0.4.
    if (m_s.feedback && soundEnabled())
        m_s.feedback->play(effect, soundVolume() * scale);
}

bool DictationFlow::toggleMode() const
{
    return m_s.defaults && hotkey::readRecordingMode(*m_s.defaults) == hotkey::RecordingMode::toggle;
}

QString DictationFlow::recordingModeName() const
{
    // The hotkey manager's own mode wins over the stored one, as it is the mode in force; the
    // setting is read only when there is no manager.
    const bool toggle = m_s.hotkey ? m_s.hotkey->mode() == hotkey::RecordingMode::toggle : toggleMode();
    return toggle ? QStringLiteral("Нажатие") : QStringLiteral("Удержание");
}

bool DictationFlow::keepFinalDictationPeriod() const
{
    if (!m_s.defaults)
        return false;
    // The setting is kept per account. The id is lower-cased so that its spelling does not select
    // another key, and with nobody signed in the key is
    // "VeskoMac.signed-out.keepFinalDictationPeriod".
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    const QString owner = user ? user->toLower() : QStringLiteral("signed-out");
    return m_s.defaults->boolValue(QStringLiteral("VeskoMac.") + owner + QStringLiteral(".keepFinalDictationPeriod"),
                                   false);
}

bool DictationFlow::isDictationCurrent(const Ticket &ticket) const
{
    // Both the session and the account must still match. Without an account service no ticket is
    // current, so the handlers that ask this do nothing.
    return m_session.isCurrent(ticket) && m_s.account && m_s.account->isCurrentAccountRevision(ticket.accountRevision);
}

std::optional<QString> DictationFlow::dictationBusyReason() const
{
    if (m_status.recording || m_status.transcribing)
        return QStringLiteral("Заверши диктовку перед записью разговора");
    return std::nullopt;
}

bool DictationFlow::correctionsMayPublish() const
{
    const bool autoLearn = !m_s.defaults || autoLearnCorrections(*m_s.defaults);
    return autoLearn && !m_status.recording && !m_status.transcribing;
}

// --- notices ---------------------------------------------------------------------------

void DictationFlow::presentStartFailure(const QString &title, const QString &message)
{
    // Expects lastError to be set already: its present text is marked as shown, so that it is not
    // presented a second time elsewhere.
    setErrorShownInOverlay(m_status.lastError);
    play(SoundEffect::error);
    presentOpenMainNotice(title, message);
}

void DictationFlow::presentRefusedStart(const QString &title, const QString &message)
{
    if (m_status.recording || m_status.transcribing)
        return;
    // Unlike presentStartFailure(), this leaves lastError and errorShownInOverlay alone, so a
    // refusal does not replace an earlier error of the flow.
    play(SoundEffect::error);
    presentOpenMainNotice(title, message);
}

void DictationFlow::presentOpenMainNotice(const QString &title, const QString &message)
{
    if (!m_s.overlay)
        return;
    // The overlay keeps the callbacks for as long as the notice is up, which may be longer than
    // the flow lives, so they hold a guarded pointer. They use the overlay unchecked because a
    // notice is built only when there is one.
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

// Shows one of two notices. After a refusal the action can only lead to the system settings;
// otherwise it asks the system for access directly.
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
                // The answer can come long after the notice closed, so the flow is checked again
                // here, apart from the check at the start of the action.
                if (!self)
                    return;
                self->m_hasMicrophonePermission = granted;
                Q_EMIT self->stateChanged();
            });
    };
    m_s.overlay->showNotice(notice);
}

void DictationFlow::presentMicrophoneIssue(const MicrophoneIssuePresenter &issue)
{
    // Its action opens the microphone picker, and nothing while a dictation records or is processed.
    ::vesko::presentMicrophoneIssue(m_issueBridge, m_issueBridge, issue);
}

void DictationFlow::presentProcessingFailure(const QString &message)
{
    presentOpenMainNotice(QStringLiteral("Не удалось обработать"), message);
}

// Reports one phase of a dictation. It gives up silently when the ticket is no longer current,
// when nobody is signed in or when either id is not a UUID. A device-only dictation is not
// reported at all.
void DictationFlow::recordDictationAttempt(const Ticket &ticket, const QString &phase, std::optional<QString> code)
{
    if (!isDictationCurrent(ticket) || !m_s.attempts || !m_s.account)
        return;
    const auto user = m_s.account->currentUserID();
    const auto rec = recordingOf(ticket);
    if (!user || !rec || rec->attemptDeviceOnly)
        return;
    // The attempt keeps its own id when it has one; otherwise the ticket's id stands in. Both ids
    // are parsed and written again in lower case below, so different spellings of one id give the
    // same input.
    const QString key = rec->attemptID.value_or(lowerUuid(ticket.id));
    const auto userUuid = parseUuid(*user);
    const auto keyUuid = parseUuid(key);
    if (!userUuid || !keyUuid)
        return;
    const QString attemptID =
        stableIdentifier(QStringLiteral("vesko-attempt-v1:") + lowerUuid(*userUuid) + u':' + lowerUuid(*keyUuid));
    // The record's own identifier is built from the attempt and the phase, while attemptID is the
    // same for every phase. The phases of one dictation can thus be told apart and still be
    // grouped.
    m_s.attempts->record({lowerUuid(*userUuid), stableIdentifier(attemptID + u':' + phase), attemptID, phase,
                          m_s.clock->wallNow(), QStringLiteral("macos"), std::move(code)});
}

// --- set-up and the hotkey handlers ---------------------------------------------------

void DictationFlow::setupRecordingFlow()
{
    QPointer<DictationFlow> self(this);
    if (m_s.hotkey && m_s.defaults) {
        auto &hk = *m_s.hotkey;
        const auto key = hotkey::readHotkey(*m_s.defaults);
        // The key, the mode and all callbacks are set before startEventTap(), so that a press
        // arriving right after it finds its handlers in place.
        hk.setTarget(key);
        hk.setMode(hotkey::readRecordingMode(*m_s.defaults));
        qCInfo(lcRecording).noquote() << "setupRecordingFlow: mode=" << recordingModeName()
                                      << "keyCode=" << hk.targetKeyCode() << "modifiers=" << hk.targetModifiers();
        hk.onKeyDown = [self] {
            if (self)
                self->handleHotkeyDown();
        };
        // The same key-down handler: the press starts a plain dictation, which edits the
        // selection only when the target capture finds one.
        hk.onVoiceEdit = [self] {
            if (self)
                self->handleHotkeyDown(true);
        };
        hk.onKeyUp = [self] {
            if (self)
                self->handleHotkeyUp();
        };
        hk.onPasteFromCache = [self] {
            if (self)
                self->pasteLastDictation();
        };
        hk.canPasteFromCache = [self] { return self && self->canPasteLastDictation(); };
        hk.onCancel = [self] {
            if (!self)
                return;
            // Between dictations Escape is the open panel's; during one it cancels it.
            const bool dictating = self->m_status.recording || (self->m_status.transcribing && !self->m_status.automaticRetryRunning);
            // The test for a running dictation matches the one in updateHotkeyCancellation(), and
            // the two must change together. With a panel open during an automatic retry, dictating
            // is false and the panel's handler runs; during a recording the same key cancels the
            // dictation.
            if (self->m_escapeHandler && !dictating)
                self->m_escapeHandler();
            else
                self->stopRecording(true, false);
        };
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
    if (m_s.capture && m_s.defaults)
        m_s.capture->setPreferredDevice(m_s.defaults->optionalString(QStringLiteral("VeskoMac.inputDeviceUID")));
    // A change of the dictation privacy setting ends the watch of the last insertion; a set-up
    // run again replaces the subscription.
    QObject::disconnect(m_privacySubscription);
    m_privacySubscription = connect(DictationPrivacyNotifier::shared(), &DictationPrivacyNotifier::dictationPrivacyChanged, this,
                                    &DictationFlow::handleDictationPrivacyChanged);
    const QString recognition = inputs().recognition;
    if ((recognition == u"automatic" || recognition == u"cloud") && m_s.analytics)
        m_s.analytics->checkHealth();
    prepareLocalRecognition();
    // The handle is not kept, so the destructor does not cancel this task. The start-up coroutines
    // therefore check for themselves, after their waits, that the flow still exists.
    launch([this](CancellationToken) { return runFlowStartupTasks(); });
    qCInfo(lcRecording) << "Recording flow initialized";
}

void DictationFlow::handleHotkeyDown(bool editsSelection)
{
    // startRecording() reads the wish from this member, so it is valid only during the call.
    // Clearing it straight after keeps a start made in another way from inheriting it.
    m_pressEditsSelection = editsSelection;
    startRecording(false);
    m_pressEditsSelection = false;
    // After a refused start there is no recording for the release to end, so the hotkey forgets
    // the press at once.
    if (!m_status.recording)
        resetPressState();
}

void DictationFlow::handleHotkeyUp()
{
    const auto ticket = m_session.current();
    if (!ticket)
        return;
    // The ticket is copied now because the task runs a turn later. If another dictation has begun
    // by then, this release must not stop it.
    const Ticket t = *ticket;
    if (m_status.recording)
        m_stopRequested = t;
    launch([this, t](CancellationToken token) { return keyUpTask(t, token); });
}

QCoro::Task<> DictationFlow::keyUpTask(Ticket ticket, CancellationToken)
{
    // The dictation may have been cancelled, replaced or already stopped since the key went up, or
    // the account may have changed. Each case makes the release void.
    if (!isForeground(ticket) || !isDictationCurrent(ticket) || !m_status.recording)
        co_return;
    // The release already ended the press; one the hotkey took since is the next dictation's.
    const auto rec = m_rec;
    // The first half runs without suspending, so the flags change at once. The local rec keeps
    // this dictation's record through the wait, even when a new press puts another into m_rec.
    if (const auto stop = beginProcessing(true))
        co_await finishProcessing(*stop, rec);
}

void DictationFlow::finishCurrentDictation()
{
    // Takes the path of a key release, so it returns before the recording has stopped.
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
    if (!isForeground(ticket) || !isDictationCurrent(ticket) || !m_status.recording)
        co_return;
    // The text is set before processing starts, so the user learns why the recording ended early
    // while the recorded part is still turned into text.
    setLastError(QStringLiteral("Горячая клавиша была прервана. Обрабатываем сохранённую часть."));
    co_await processRecording();
}

void DictationFlow::handleCaptureFailure(QUuid sessionID)
{
    launch([this, sessionID](CancellationToken token) { return captureFailureTask(sessionID, token); });
}

QCoro::Task<> DictationFlow::captureFailureTask(QUuid sessionID, CancellationToken)
{
    if (!m_status.recording)
        co_return;
    // The report carries only a session id, which is compared with the current ticket. A late
    // failure from an earlier dictation therefore cannot stop the one recording now.
    const auto ticket = m_session.current();
    if (!ticket || ticket->id != sessionID || m_session.phase() != Phase::recording)
        co_return;
    setLastError(QStringLiteral("Микрофон перестал передавать звук. Обрабатываю записанную часть."));
    co_await processRecording();
}

void DictationFlow::handleCaptureReadiness(QUuid sessionID, bool ready)
{
    const auto ticket = m_session.current();
    // The phase is checked besides the flag, so a report that arrives once the session has left
    // its recording phase does not bring the recording capsule back.
    if (!ticket || ticket->id != sessionID || !isDictationCurrent(*ticket) || !m_status.recording
        || m_session.phase() != Phase::recording)
        return;
    editStatus().preparingMicrophone = !ready;
    Q_EMIT stateChanged();
    if (!m_s.overlay)
        return;
    if (ready)
        m_s.overlay->showRecording();
    else
        m_s.overlay->showPreparing(m_status.captureUsingFallback ? QStringLiteral("Подключаю микрофон компьютера")
                                                          : QStringLiteral("Переподключаю микрофон"));
}

void DictationFlow::handleInputFallback(QUuid sessionID)
{
    const auto ticket = m_session.current();
    if (!ticket || ticket->id != sessionID || !isDictationCurrent(*ticket) || !m_status.recording)
        return;
    // Set before the overlay is updated, because handleCaptureReadiness() picks its text by this
    // flag: a later wait then speaks of the computer's microphone, not of reconnecting.
    editStatus().captureUsingFallback = true;
    Q_EMIT stateChanged();
    if (!m_s.overlay)
        return;
    m_s.overlay->setInputHint(QStringLiteral("Переключено на микрофон компьютера"));
    // The capsule is chosen by the preparing flag: the fallback device may not deliver sound yet,
    // and showing it as recording would invite speech that is not captured.
    if (m_status.preparingMicrophone)
        m_s.overlay->showPreparing(QStringLiteral("Подключаю микрофон компьютера"));
    else
        m_s.overlay->showRecording();
}

void DictationFlow::handleAudioLevel(float level)
{
    if (m_s.overlay)
        m_s.overlay->updateAudioLevel(level);
}

// --- start-up work ---------------------------------------------------------------------

QCoro::Task<> DictationFlow::runFlowStartupTasks()
{
    // The coroutine is a member and may resume after the flow was destroyed, so the guarded
    // pointer is tested before the next member call.
    QPointer<DictationFlow> self(this);
    co_await recoverInterruptedCaptures();
    if (self)
        co_await registerDevice();
}

QCoro::Task<> DictationFlow::recoverInterruptedCaptures()
{
    QPointer<DictationFlow> self(this);
    const auto user = m_s.account ? m_s.account->currentUserID() : std::nullopt;
    // The user and revision read here stand for the whole recovery. After each wait the revision
    // is compared again, so the work stops on an account change and does not go on with the former
    // owner's data.
    const auto revision = m_s.account ? m_s.account->currentAccountRevision() : std::nullopt;
    if (!user || !revision)
        co_return;
    // The finished dictations leave first: the journal work below waits on a worker thread,
    // and a dictation started meanwhile would stop the settling and leave them offered again.
    co_await settleDeliveredDrafts(*user, *revision);
    if (!self || !m_s.account->isCurrentAccountRevision(*revision))
        co_return;
    if (m_s.journals) {
        auto journals = m_s.journals;
        const QString owner = *user;
        // A journal whose manifest was damaged comes back with the account's choices of now.
        const DictationInputs in = inputs();
        installRecoveryChoices(knownDictationLanguage(in.dictationLanguage), in.recognition);
        // The waiting seals are moved out, so this recovery waits for exactly these, and one added
        // later is left for the next run. The worker gets copies and never touches the flow.
        const QList<QFuture<void>> seals = std::exchange(m_pendingSeals, {});
        auto recover = [journals, owner, seals] {
            for (QFuture<void> seal : seals)
                seal.waitForFinished();
            // An exception is stopped here because the future would carry it to the co_await below
            // and skip the remaining steps, such as the held recordings and the retry.
            try {
                journals->recoverAtLaunch(owner);
            } catch (...) {
            }
        };
        auto recovered = QtConcurrent::run(std::move(recover));
        // Tracked before the wait begins, so that the destructor also waits for this worker if the
        // flow goes while it runs.
        trackJournalWork(recovered);
        co_await recovered;
    }
    if (!self || !m_s.account->isCurrentAccountRevision(*revision))
        co_return;
    // Recordings an earlier run held in memory for want of room: saved now, or watched.
    if (flushHeldRecordings() > 0)
        watchHeldRecordings();
    // A saved dictation whose record was damaged is rebuilt from its recording, not hidden;
    // a journal beyond recovery is said.
    rebuildUnreadableDrafts(*user);
    if (m_s.journals && m_s.journals->unrecoveredJournals() > 0)
        setLastError(QStringLiteral("Запись, прерванная в прошлый раз, повреждена: восстановить её не удалось."));
    // Counting comes after recovery, the flush and the rebuild, each of which may have changed the
    // saved dictations, and the retry is scheduled last for the same reason.
    refreshPendingCloudRetryCount(*user);
    // Short recordings recovery queued for the background retry.
    scheduleAutomaticRetry();
}

QCoro::Task<> DictationFlow::settleDeliveredDrafts(QString owner, QUuid revision)
{
    // A run ended between the note's saving and the draft's resolution: the note is in the
    // history already, so the draft must not be offered (or sent) again.
    QPointer<DictationFlow> self(this);
    if (!m_s.pipeline || !m_s.openStore)
        co_return;
    std::shared_ptr<DraftStore> store;
    std::vector<RetryDraft> drafts;
    try {
        // A store that cannot be opened or read ends only this step; the caller goes on with the
        // journals.
        store = m_s.openStore(owner);
        drafts = store->drafts();
    } catch (...) {
        co_return;
    }
    for (const RetryDraft &draft : drafts) {
        // Checked before every draft, since each one suspends below. Drafts not reached when a
        // dictation starts or the account changes stay as they are.
        if (!self || !m_s.account->isCurrentAccountRevision(revision) || m_status.transcribing || m_status.recording)
            co_return;
        // The handler is inside the loop, so a draft that fails does not keep the following ones
        // from being settled.
        try {
            const bool delivered = co_await m_s.pipeline->settleDelivered(draft, store);
            if (delivered)
                qCInfo(lcRecording).noquote() << "Saved dictation" << draft.requestID << "was delivered before the restart";
        } catch (...) {
        }
    }
}

QCoro::Task<> DictationFlow::registerDevice()
{
    const auto stored = m_s.defaults ? m_s.defaults->optionalString(QStringLiteral("VeskoPushToken")) : std::nullopt;
    const auto token = m_s.account ? m_s.account->memoryToken() : std::nullopt;
    // Needs a registrar with an address and a signed-in token; without them nothing is sent and no
    // error is shown. A missing push token is no obstacle: the device is then registered without
    // one.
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

// Takes the push token from the caller instead of the settings and does not store it. A failure is
// dropped without a log entry, unlike in the overload above.
QCoro::Task<> DictationFlow::registerDevice(QString pushToken)
{
    const auto token = m_s.account ? m_s.account->memoryToken() : std::nullopt;
    if (!m_s.registrar || !token || token->isEmpty() || m_s.registrar->baseURL().isEmpty())
        co_return;
    const QString base = m_s.registrar->baseURL();
    const QUuid device = m_s.registrar->deviceID(m_s.account->currentUserID());
    try {
        co_await m_s.registrar->registerDevice(base, *token, device, pushToken);
    } catch (...) {
    }
}

} // namespace vesko::flow

#include "moc_dictationflow.cpp"
