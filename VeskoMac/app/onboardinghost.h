#pragma once
// @brief The application model as the onboarding window's host, and the permission reading of
// the desktop with the application's notifications.

#include <onboarding/onboardinghost.h>
#include <onboarding/permissionprobe.h>

#include <memory>

namespace vesko::hotkey {
class HotkeyRecorder;
}

namespace vesko::app {

class MacAppModel;

class MacOnboardingHost final : public onboarding::OnboardingHost {
    Q_OBJECT
public:
    explicit MacOnboardingHost(MacAppModel &model, QObject *parent = nullptr);
    ~MacOnboardingHost() override;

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

private:
    MacAppModel &m_model;
    std::unique_ptr<hotkey::HotkeyRecorder> m_recorder;
};

/// The desktop's permission reading (or the model's injected one), with the application's
/// notification server and the hotkey's notice for a session without X11 input.
std::unique_ptr<onboarding::PermissionProbe> makePermissionProbe(MacAppModel &model);

} // namespace vesko::app
