#pragma once
// @brief The one process-wide dictation hotkey.
//
// The manager owns a tap (X11 in the application, a fake in tests), runs the decision core on
// the tap thread under its state lock for every event, and posts the callbacks to the main
// thread in the order the tap thread decided them. It keeps the tap healthy: a 1 s watchdog
// recovers a release that never arrived (hold mode) and rebuilds a tap whose connection broke,
// with a rate limit; resume from suspend (logind's PrepareForSleep) repairs it at once.
//
// The recording flow sets the callbacks on the main thread, then calls startEventTap():
//
//   auto &hotkey = HotkeyManager::shared();
//   hotkey.onKeyDown = [model = QPointer(model)] { if (model) model->handleHotkeyDown(); };
//   hotkey.onKeyUp = ...;
//   hotkey.canPasteFromCache = [model = QPointer(model)] { return model && model->canPasteLastDictation(); };
//   hotkey.setTarget(readHotkey(settings));
//   hotkey.setMode(readRecordingMode(settings));
//   hotkey.startEventTap();
//
// @note canPasteFromCache is asked on the main thread while the tap thread waits for at most
// 200 ms; it must answer at once and never suspend. Ctrl+Shift+V is also the paste of
// terminals: the answer is false while a terminal has the focus.
// @note While a chord hotkey is held down (hold mode), X keeps the keyboard with the tap until
// the key is released: keys typed meanwhile do not reach the focused application.

#include "hotkeydecision.h"
#include "hotkeytap.h"

#include "clockfwd.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace vesko::hotkey {

class HotkeyManager : public QObject, private HotkeyTapSink {
    Q_OBJECT
    Q_PROPERTY(bool isHotkeyActive READ isHotkeyActive NOTIFY isHotkeyActiveChanged)
    Q_PROPERTY(QString secureInputApp READ secureInputAppText NOTIFY secureInputAppChanged)
    Q_PROPERTY(bool isAvailable READ isAvailable NOTIFY availabilityChanged)
    Q_PROPERTY(QString unavailableNotice READ unavailableNotice NOTIFY availabilityChanged)
    Q_PROPERTY(QString sessionNotice READ sessionNotice NOTIFY availabilityChanged)

public:
    explicit HotkeyManager(std::unique_ptr<HotkeyTap> tap, Clock &clock = systemClock(), QObject *parent = nullptr);
    ~HotkeyManager() override;

    /// The process-wide manager with the tap of this session, created on first use (main thread).
    static HotkeyManager &shared();
    /// The portal or X11 tap, or an unavailable tap that says why this session has no global hotkey.
    static std::unique_ptr<HotkeyTap> createPlatformTap();
    /// A Wayland session: the X tap, and the paste-again chord with it, reach XWayland windows
    /// only.
    static bool inWaylandSession();

    // Callbacks: set on the main thread before startEventTap(), called only on the main thread.
    std::function<void()> onKeyDown;
    std::function<void()> onVoiceEdit;
    std::function<void()> onKeyUp;
    std::function<void()> onCancel;
    std::function<void()> onAccidentalStart;
    std::function<void()> onInterrupted;
    std::function<void()> onPasteFromCache;
    /// Whether the paste chord may be taken; absent means yes.
    std::function<bool()> canPasteFromCache;

    std::uint16_t targetKeyCode() const;
    std::uint64_t targetModifiers() const;
    void setTargetKeyCode(std::uint16_t keyCode);
    void setTargetModifiers(std::uint64_t modifiers);
    void setTarget(const Hotkey &hotkey);
    RecordingMode mode() const;
    void setMode(RecordingMode mode);
    bool cancellationEnabled() const;
    void setCancellationEnabled(bool enabled);
    bool isConfiguring() const;
    void setConfiguring(bool configuring);

    /// Creates the tap if none exists; retries on a timer while it cannot be created.
    void startEventTap();
    bool isTapRunning() const;
    /// Toggle mode: a dictation was started (or not) by something else than the hotkey.
    void setRecordingActive(bool active);
    /// Forgets the current press; the key-up of a key still held stays swallowed.
    void resetPressState();
    /// The application's own paste keys may arrive for `span` from now: a key of theirs while
    /// the hotkey is held does not drop the dictation as a shortcut would.
    void expectOwnKeys(Duration span);
    /// The machine resumed: repair the tap at once, unthrottled.
    void handleWake();

    bool isHotkeyActive() const { return m_isHotkeyActive; }
    std::optional<QString> secureInputApp() const { return m_secureInputApp; }
    QString secureInputAppText() const { return m_secureInputApp.value_or(QString()); }
    bool isAvailable() const { return !m_unavailability; }
    std::optional<HotkeyUnavailability> unavailability() const { return m_unavailability; }
    /// The text shown where the hotkey cannot work in this session; empty otherwise.
    QString unavailableNotice() const;
    /// What a working hotkey cannot reach here (native windows of a Wayland session), with
    /// what would reach them; empty where it reaches every window.
    std::optional<HotkeyLimitation> limitation() const { return m_limitation; }
    /// False while the session is still being asked what the hotkey reaches (a Wayland
    /// desktop's shortcut portal); limitation() and the notices may change once it answers.
    bool limitationKnown() const { return m_limitationKnown; }
    QString sessionNotice() const;
    /// The desktop's own shortcut that starts and stops dictation (GNOME), as displayed; none
    /// when not set up.
    void setDesktopShortcut(std::optional<QString> display);
    const std::optional<QString> &desktopShortcut() const { return m_desktopShortcut; }
    /// Whether a dictation starts in every window of this session: by the hotkey, or where it
    /// cannot reach, by the desktop's own shortcut.
    bool dictatesInEveryWindow() const;

    HotkeyTap &tap() { return *m_tap; }
    /// How long the tap thread waits for the main thread's paste answer (200 ms).
    void setPasteAnswerTimeout(std::chrono::milliseconds timeout) { m_pasteAnswerTimeout = timeout; }
    /// A copy of the guarded state, for tests and diagnostics.
    HotkeyState stateSnapshot() const;

Q_SIGNALS:
    void isHotkeyActiveChanged(bool active);
    void secureInputAppChanged();
    void availabilityChanged();

private Q_SLOTS:
    void onPrepareForSleep(bool starting);

private:
    bool handleTapEvent(const KeyEvent &event) override;
    void handleTapLost() override;
    void handleTapLimitationChanged() override;
    /// Takes the tap's unavailability, announcing a change; true when it changed.
    bool adoptUnavailability();
    bool shouldPasteFromCache(std::uint16_t keyCode);
    bool isPasteChordKey(std::uint16_t keyCode);
    void post(const Post &post);
    void deliver(const Post &post);
    void setHotkeyActive(bool active);
    void pushConfiguration();
    void recoverTap();
    void scheduleRetry();
    void retryTick();
    void startWatchdog();
    void watchdogTick();
    void refreshSecureInputApp();
    void publishSecureInputApp(std::optional<QString> owner);
    void stopEventTap();
    void rebuildTap(std::uint64_t generation);

    std::unique_ptr<HotkeyTap> m_tap;
    Clock &m_clock;
    mutable std::recursive_mutex m_lock;
    HotkeyState m_state;          // guarded by m_lock
    bool m_tapRunning = false;    // guarded by m_lock
    std::uint64_t m_generation = 0; // guarded by m_lock; grows with each started tap
    bool m_isHotkeyActive = false;
    std::optional<QString> m_secureInputApp;
    bool m_secureInputProbing = false;
    std::optional<HotkeyUnavailability> m_unavailability;
    std::optional<HotkeyLimitation> m_limitation;
    bool m_limitationKnown = true;
    std::optional<QString> m_desktopShortcut;
    ClockTimer *m_watchdog = nullptr;
    ClockTimer *m_retry = nullptr;
    bool m_wakeObserver = false;
    bool m_startRequested = false;
    int m_failedTapStarts = 0;
    std::chrono::milliseconds m_pasteAnswerTimeout{200};
};

} // namespace vesko::hotkey
