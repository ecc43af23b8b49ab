#pragma once
// @brief The application model as the onboarding window's host, and the permission reading of
// the desktop with the application's notifications.

#include <onboarding/onboardinghost.h>
#include <onboarding/permissionprobe.h>

#include <memory>

namespace vesko::hotkey {
class HotkeyManager;
class HotkeyRecorder;
}

namespace vesko::app {

class AppModel;

class AppOnboardingHost final : public onboarding::OnboardingHost {
    Q_OBJECT
public:
    explicit AppOnboardingHost(AppModel &model, QObject *parent = nullptr);
    ~AppOnboardingHost() override;

    bool hasMicrophonePermission() const override;
    void setHasMicrophonePermission(bool value) override;
    bool hasAccessibilityPermission() const override;
    void setHasAccessibilityPermission(bool value) override;
    bool isRecording() const override;
    bool isTranscribing() const override;
    QString hotkeyDisplayText() const override;
    bool holdToTalk() const override;
    void setupRecordingFlow() override;
    void completeOnboarding() override;
    hotkey::HotkeyRecorder *hotkeyRecorder() override { return m_recorder.get(); }
    QString accountName() const override;
    QString hotkeySessionNotice() const override;
    bool dictatesInEveryWindow() const override;
    QObject *desktopShortcut() override;
    bool sessionKnown() const override;
    QString accountEmail() const override;

private:
    AppModel &m_model;
    std::unique_ptr<hotkey::HotkeyRecorder> m_recorder;
    hotkey::HotkeyManager *m_hotkeys = nullptr;
};

/// The desktop's permission reading (or the model's injected one), with the application's
/// notification server and the hotkey's notice for a session without X11 input.
std::unique_ptr<onboarding::PermissionProbe> makePermissionProbe(AppModel &model);

} // namespace vesko::app
