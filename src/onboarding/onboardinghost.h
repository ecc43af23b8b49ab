#pragma once
// @brief OnboardingHost: what the onboarding window needs of the application model, so that
// the onboarding area does not depend on the application core (the core implements it).

#include <QObject>
#include <QString>

namespace vesko::hotkey {
class HotkeyRecorder;
}

namespace vesko::onboarding {

class OnboardingHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool hasMicrophonePermission() const = 0;
    virtual void setHasMicrophonePermission(bool value) = 0;
    virtual bool hasAccessibilityPermission() const = 0;
    virtual void setHasAccessibilityPermission(bool value) = 0;
    virtual bool isRecording() const = 0;
    virtual bool isTranscribing() const = 0;
    /// The dictation hotkey as the user reads it ("Правый Ctrl").
    virtual QString hotkeyDisplayText() const = 0;
    /// Hold to talk; false: press once to start and once to stop.
    virtual bool holdToTalk() const = 0;
    /// Arms the global hotkey and the recording flow, so the practice runs the real road.
    virtual void setupRecordingFlow() = 0;
    /// Marks onboarding complete and stores it; the application then leaves the window.
    virtual void completeOnboarding() = 0;
    /// The recorder of the hotkey row; null where no hotkey manager exists.
    virtual hotkey::HotkeyRecorder *hotkeyRecorder() { return nullptr; }
    /// The signed-in account's first name and e-mail, for the artwork's card; empty: none.
    virtual QString accountName() const { return {}; }
    virtual QString accountEmail() const { return {}; }
    /// What the hotkey cannot reach in this session (native windows of a Wayland session);
    /// empty where it reaches every window. Changes come with hotkeyChanged.
    virtual QString hotkeySessionNotice() const { return {}; }
    /// Whether a dictation starts in every window: by the hotkey, or where it cannot reach, by
    /// the desktop's own shortcut (GNOME's, once added). Changes come with hotkeyChanged.
    virtual bool dictatesInEveryWindow() const { return hotkeySessionNotice().isEmpty(); }
    /// The offer of the desktop's own dictation shortcut (GNOME), or null.
    virtual QObject *desktopShortcut() { return nullptr; }
    /// Whether the session has answered what the hotkey reaches (a Wayland desktop's shortcut
    /// portal, GNOME's shortcut settings): until then the notice and the offer may still
    /// change. Changes come with hotkeyChanged.
    virtual bool sessionKnown() const { return true; }

Q_SIGNALS:
    void microphonePermissionChanged();
    void accessibilityPermissionChanged();
    void isRecordingChanged();
    void isTranscribingChanged();
    /// The hotkey or the recording mode changed.
    void hotkeyChanged();
    /// Another account signed in, or its name or e-mail changed.
    void accountChanged();
};

} // namespace vesko::onboarding
