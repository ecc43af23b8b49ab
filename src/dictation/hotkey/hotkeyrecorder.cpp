/*
 * Listens for the user's next key press or chord and stores it as the dictation hotkey. Starting
 * puts the manager into configuring mode and installs a filter on the application object; key
 * events then pass through eventFilter, translate and handleMonitoredEvent, which saves, rejects,
 * cancels or waits for a modifier's release. Saving writes the settings, hands the chord to the
 * manager and shows a confirmation for 1.6 s. A start has to be matched by a stop, because
 * stopping is what takes the manager out of configuring mode.
 */
#include "hotkeyrecorder.h"

#include "hotkeydisplay.h"
#include "hotkeymanager.h"
#include "x11keys.h"

#include "clock.h"
#include "typedsettings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>

namespace vesko::hotkey {

namespace {
constexpr std::uint16_t kTabKeyCode = 48;
constexpr std::uint16_t kCapsLockKeyCode = 57;
} // namespace

RecorderAvailability recorderAvailability(bool isRecording, bool isTranscribing, bool automaticRetryRunning)
{
    RecorderAvailability result;
    // A transcription blocks the change unless it is an automatic retry: (false, true, true) gives
    // enabled, (false, true, false) gives disabled. A running recording blocks it in either case.
    result.enabled = !isRecording && !(isTranscribing && !automaticRetryRunning);
    if (isRecording || isTranscribing)
        result.tooltip = QStringLiteral("Сочетание можно изменить после завершения записи");
    return result;
}

HotkeyRecorder::HotkeyRecorder(TypedSettings &settings, HotkeyManager &manager, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_settings(settings)
    , m_manager(manager)
    , m_savedReset(std::make_unique<ClockTimer>(clock))
{
    m_savedReset->setSingleShot(true);
    connect(m_savedReset.get(), &ClockTimer::timeout, this, [this] { setSaved(false); });
    // The cast yields null without an application object or under a plain QGuiApplication, so
    // nothing sounds there.
    beep = [] {
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::beep();
    };
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state != Qt::ApplicationActive)
                stopRecording();
        });
}

HotkeyRecorder::~HotkeyRecorder()
{
    // The row going away ends listening.
    stopRecording();
}

QString HotkeyRecorder::detail() const
{
    if (m_isRecording)
        return QStringLiteral("Нажми сочетание. Esc — отмена.");
    if (m_saved)
        return QStringLiteral("Новое сочетание сохранено.");
    return {};
}

Hotkey HotkeyRecorder::hotkey() const { return readHotkey(m_settings); }

QString HotkeyRecorder::displayText() const
{
    const Hotkey h = hotkey();
    return hotkeyDisplayString(h.keyCode, h.modifiers);
}

void HotkeyRecorder::startRecording()
{
    // Ends a session still running, so a second start begins without its pending modifier.
    stopRecording();
    setRejection({});
    setSaved(false);
    m_savedReset->stop();
    m_isRecording = true;
    m_manager.setConfiguring(true);
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        m_monitorInstalled = true;
    }
    Q_EMIT isRecordingChanged();
    Q_EMIT detailChanged();
}

void HotkeyRecorder::stopRecording()
{
    // Lets callers stop at any time: while idle, nothing is emitted and the manager's press state
    // stays untouched.
    if (!m_isRecording && !m_monitorInstalled)
        return;
    if (m_monitorInstalled && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    m_monitorInstalled = false;
    m_isRecording = false;
    setRejection({});
    m_pendingModifierKeyCode.reset();
    m_manager.setConfiguring(false);
    m_manager.resetPressState();
    Q_EMIT isRecordingChanged();
    Q_EMIT detailChanged();
}

void HotkeyRecorder::save(std::uint16_t keyCode, std::uint64_t flags)
{
    // A modifier used as the hotkey is stored with its own flag in place of whatever else was
    // held; other keys keep the flags of the event.
    const std::uint64_t modifiers = modifierFlags(keyCode).value_or(flags);
    writeHotkey(m_settings, {keyCode, modifiers});
    // Key and modifiers at once: a portal told of the key alone binds the chord in between.
    m_manager.setTarget({keyCode, modifiers});
    // Must precede setSaved(true): detail() tests m_isRecording first and would still show the
    // prompt.
    stopRecording();
    Q_EMIT hotkeyChanged();
    setSaved(true);
    m_savedReset->start(std::chrono::milliseconds(1600));
}

void HotkeyRecorder::resetToDefault() { save(kDefaultKeyCode, kDefaultModifiers); }

// True lets the event travel on to the application, false consumes it; eventFilter inverts this
// for Qt.
bool HotkeyRecorder::handleMonitoredEvent(const RecorderKeyEvent &event)
{
    if (!m_isRecording)
        return true;
    if (event.type == RecorderKeyEvent::keyDown) {
        if (event.keyCode == kEscKeyCode) {
            stopRecording();
            return false;
        }
        // The application switcher keeps working: Ctrl+Tab as on the original keyboard, and
        // Alt+Tab, the switcher of Linux desktops.
        if (event.keyCode == kTabKeyCode && (event.flags & (kCtrl | kAlt))) {
            stopRecording();
            return true;
        }
        if (const auto message = hotkeyRejectionMessage(event.keyCode, event.flags)) {
            // Listening goes on after a rejection, so another chord can be tried. setRejection is
            // silent when the text repeats, while rejectionAnnounced fires on each attempt.
            setRejection(*message);
            Q_EMIT rejectionAnnounced(*message);
            if (beep)
                beep();
            return false;
        }
        save(event.keyCode, event.flags);
        return false;
    }
    const auto flag = modifierFlags(event.keyCode);
    if (!flag)
        return false; // Caps Lock and the like
    // A modifier is saved on release, since its press may be the start of a chord. With Ctrl down
    // and then Shift down, Shift is pending: releasing Ctrl first does nothing, releasing Shift
    // saves Shift alone.
    if (event.flags & *flag)
        m_pendingModifierKeyCode = event.keyCode;
    else if (m_pendingModifierKeyCode == event.keyCode)
        save(event.keyCode, *flag);
    return false;
}

std::optional<RecorderKeyEvent> HotkeyRecorder::translate(const QKeyEvent &event)
{
    const quint32 scanCode = event.nativeScanCode();
    // The range check comes before the narrowing to eight bits, where 256 would wrap to 0.
    if (scanCode == 0 || scanCode > 255)
        return std::nullopt;
    const auto keyCode = x11::storedKeyCode(std::uint8_t(scanCode));
    if (!keyCode)
        return std::nullopt;
    // X reports the modifier state from before the event.
    std::uint64_t flags = x11::storedFlags(std::uint16_t(event.nativeModifiers()));
    const auto flag = modifierFlags(*keyCode);
    if (flag || *keyCode == kCapsLockKeyCode) {
        if (flag) {
            // Pressing Ctrl alone arrives without the Ctrl bit and its release still carries it,
            // so the bit is set or cleared here to give the state after the event.
            if (event.type() == QEvent::KeyPress)
                flags |= *flag;
            else
                flags &= ~*flag;
        }
        return RecorderKeyEvent{RecorderKeyEvent::flagsChanged, *keyCode, flags};
    }
    if (event.type() != QEvent::KeyPress)
        return std::nullopt;
    return RecorderKeyEvent{RecorderKeyEvent::keyDown, *keyCode, flags};
}

bool HotkeyRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (!m_isRecording || (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease))
        return QObject::eventFilter(watched, event);
    // The application object sees each key event once per receiver on its way; handle it
    // only where it is first offered, the focus window.
    if (!watched->isWindowType())
        return false;
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    // Repeats of a held key are swallowed, so holding a rejected key beeps once.
    if (keyEvent->isAutoRepeat())
        return true;
    const auto translated = translate(*keyEvent);
    if (!translated)
        return true; // a key the stored space cannot name is never a hotkey
    return !handleMonitoredEvent(*translated);
}

void HotkeyRecorder::setRejection(const QString &text)
{
    if (m_rejection == text)
        return;
    m_rejection = text;
    Q_EMIT rejectionChanged();
}

void HotkeyRecorder::setSaved(bool saved)
{
    if (m_saved == saved)
        return;
    m_saved = saved;
    Q_EMIT savedChanged();
    // detail() depends on m_saved too, so its text has to be announced along with the flag.
    Q_EMIT detailChanged();
}

} // namespace vesko::hotkey

#include "moc_hotkeyrecorder.cpp"
