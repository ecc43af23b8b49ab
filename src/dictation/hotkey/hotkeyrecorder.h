#pragma once
// @brief The model behind the settings row that records a new dictation hotkey.
//
// While it listens, the recorder watches the key events of this application (an event filter
// on the application object), suspends the hotkey manager, refuses keys that would break
// typing or that are already taken, and stores an accepted hotkey in the settings and in the
// manager. A modifier pressed and released on its own becomes a modifier-only hotkey.
//
//   HotkeyRecorder recorder(settings, HotkeyManager::shared());
//   recorder.startRecording();              // "Изменить"
//   // ... the user presses Ctrl+Alt+D: saved, displayText() == "Ctrl+Alt+D"
//
// @note Main thread only. Listening stops when the application loses the focus, so the manager
// is never left suspended while another application has the keyboard.

#include "hotkeykeys.h"

#include "clockfwd.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QKeyEvent;

namespace vesko {
class TypedSettings;
}

namespace vesko::hotkey {

class HotkeyManager;

/// A key event as the recorder sees it, in the stored key space.
struct RecorderKeyEvent {
    enum Type { keyDown, flagsChanged };
    Type type = keyDown;
    std::uint16_t keyCode = 0;
    /// The complete flag word; for flags-changed the state after the change.
    std::uint64_t flags = 0;
};

/// Whether the row's controls are enabled, and their tooltip, from the dictation state.
struct RecorderAvailability {
    bool enabled = true;
    QString tooltip;
};
RecorderAvailability recorderAvailability(bool isRecording, bool isTranscribing, bool automaticRetryRunning);

class HotkeyRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(QString rejection READ rejection NOTIFY rejectionChanged)
    Q_PROPERTY(bool saved READ saved NOTIFY savedChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY detailChanged)
    Q_PROPERTY(QString displayText READ displayText NOTIFY hotkeyChanged)
    Q_PROPERTY(bool isDefault READ isDefault NOTIFY hotkeyChanged)

public:
    HotkeyRecorder(TypedSettings &settings, HotkeyManager &manager, Clock &clock = systemClock(), QObject *parent = nullptr);
    ~HotkeyRecorder() override;

    bool isRecording() const { return m_isRecording; }
    QString rejection() const { return m_rejection; }
    bool saved() const { return m_saved; }
    /// "Нажми сочетание. Esc — отмена." while listening, "Новое сочетание сохранено." after a save.
    QString detail() const;
    Hotkey hotkey() const;
    QString displayText() const;
    bool isDefault() const { return hotkey() == kDefaultHotkey; }

    Q_INVOKABLE void startRecording();
    Q_INVOKABLE void stopRecording();
    Q_INVOKABLE void resetToDefault();
    void save(std::uint16_t keyCode, std::uint64_t flags);

    /// Handles one event while listening; returns true when the event goes on to the
    /// application, false when it is swallowed.
    bool handleMonitoredEvent(const RecorderKeyEvent &event);
    /// Translates a Qt key event of the xcb platform (native scan code = X key code).
    static std::optional<RecorderKeyEvent> translate(const QKeyEvent &event);

    /// Sounds when a key is refused (the system bell by default).
    std::function<void()> beep;

Q_SIGNALS:
    void isRecordingChanged();
    void rejectionChanged();
    void savedChanged();
    void detailChanged();
    /// The hotkey changed; every view showing it reads it again.
    void hotkeyChanged();
    /// A refusal for assistive technologies, to be announced with high priority.
    void rejectionAnnounced(const QString &message);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setRejection(const QString &text);
    void setSaved(bool saved);

    TypedSettings &m_settings;
    HotkeyManager &m_manager;
    std::unique_ptr<ClockTimer> m_savedReset;
    bool m_isRecording = false;
    bool m_monitorInstalled = false;
    std::optional<std::uint16_t> m_pendingModifierKeyCode;
    QString m_rejection;
    bool m_saved = false;
};

} // namespace vesko::hotkey
