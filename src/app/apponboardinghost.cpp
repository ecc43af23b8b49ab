/*
 * Answers the onboarding window's questions about permissions, recording, the hot key and the
 * account from the application model and its services. Getters read the source on each call, so no
 * state is copied here; the constructor forwards change signals to the matching OnboardingHost
 * signals, which tell listeners when to read again. The hot key part depends on a manager that the
 * services may not offer, and the members that need it have an answer for that case. The free
 * function at the end builds the permission reading separately and shares only the model with the
 * class.
 */
#include "apponboardinghost.h"

#include "appmodel.h"
#include "neighbours/neighbours.h"
#include "neighbours/usernotices.h"

#include <audio/audiocapture.h>
#include <dictation/hotkey/desktopshortcutoffer.h>
#include <dictation/hotkey/hotkeydisplay.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <dictation/hotkey/hotkeyrecorder.h>

namespace vesko::app {

AppOnboardingHost::AppOnboardingHost(AppModel &model, QObject *parent)
    : OnboardingHost(parent)
    , m_model(model)
{
    // Both the hotkeys service and its recorder target may be null. In either case m_recorder and
    // m_hotkeys stay null together, which is why the accessors below test m_hotkeys alone.
    if (hotkey::HotkeyManager *manager = model.services().hotkeys ? model.services().hotkeys->recorderTarget() : nullptr) {
        m_recorder = std::make_unique<hotkey::HotkeyRecorder>(model.defaults(), *manager, model.clock());
        // A newly recorded key, a change of availability and a change of the desktop's offer all
        // arrive as one hotkeyChanged, so a listener has to read the key text, the notice and the
        // session state again together.
        connect(m_recorder.get(), &hotkey::HotkeyRecorder::hotkeyChanged, this, &OnboardingHost::hotkeyChanged);
        connect(manager, &hotkey::HotkeyManager::availabilityChanged, this, &OnboardingHost::hotkeyChanged);
        // GNOME's settings are read now, so the set-up stage knows the offer before it shows.
        connect(&hotkey::DesktopShortcutOffer::of(*manager), &hotkey::DesktopShortcutOffer::changed, this,
                &OnboardingHost::hotkeyChanged);
        // Borrowed, not owned: the manager has to outlive this host, because later reads go
        // straight through the pointer.
        m_hotkeys = manager;
    }
    connect(&model, &AppModel::hasMicrophonePermissionChanged, this, &OnboardingHost::microphonePermissionChanged);
    connect(&model, &AppModel::hasAccessibilityPermissionChanged, this, &OnboardingHost::accessibilityPermissionChanged);
    connect(&model, &AppModel::isRecordingChanged, this, &OnboardingHost::isRecordingChanged);
    connect(&model, &AppModel::isTranscribingChanged, this, &OnboardingHost::isTranscribingChanged);
    if (model.services().auth)
        connect(model.services().auth.get(), &account::AuthManagerInterface::changed, this, &OnboardingHost::accountChanged);
}

// Defined here, where HotkeyRecorder is a complete type; the header only forward-declares it, and
// unique_ptr cannot delete an incomplete type.
AppOnboardingHost::~AppOnboardingHost() = default;

bool AppOnboardingHost::hasMicrophonePermission() const { return m_model.hasMicrophonePermission(); }
void AppOnboardingHost::setHasMicrophonePermission(bool value) { m_model.setHasMicrophonePermission(value); }
bool AppOnboardingHost::hasAccessibilityPermission() const { return m_model.hasAccessibilityPermission(); }
void AppOnboardingHost::setHasAccessibilityPermission(bool value) { m_model.setHasAccessibilityPermission(value); }
bool AppOnboardingHost::isRecording() const { return m_model.isRecording(); }
bool AppOnboardingHost::isTranscribing() const { return m_model.isTranscribing(); }

QString AppOnboardingHost::hotkeyDisplayText() const
{
    const auto key = m_model.hotkey();
    return hotkey::hotkeyDisplayString(key.keyCode, key.modifiers);
}

QString AppOnboardingHost::hotkeySessionNotice() const { return m_hotkeys ? m_hotkeys->sessionNotice() : QString(); }

bool AppOnboardingHost::dictatesInEveryWindow() const { return !m_hotkeys || m_hotkeys->dictatesInEveryWindow(); }

QObject *AppOnboardingHost::desktopShortcut() { return m_hotkeys ? &hotkey::DesktopShortcutOffer::of(*m_hotkeys) : nullptr; }

bool AppOnboardingHost::sessionKnown() const
{
    // Two separate readings have to be in: the manager's limitation and the desktop's offer.
    // Without a manager there is nothing to wait for, so the answer is true at once.
    return !m_hotkeys || (m_hotkeys->limitationKnown() && hotkey::DesktopShortcutOffer::of(*m_hotkeys).known());
}

QString AppOnboardingHost::accountName() const
{
    // A missing account service and a signed-out user both end as no user and give an empty
    // string. A first name of only spaces is trimmed to the same empty result.
    const auto user = m_model.services().auth ? m_model.services().auth->currentUser() : std::nullopt;
    return user ? user->firstName.trimmed() : QString();
}

QString AppOnboardingHost::accountEmail() const
{
    const auto user = m_model.services().auth ? m_model.services().auth->currentUser() : std::nullopt;
    return user ? user->email.trimmed() : QString();
}

bool AppOnboardingHost::holdToTalk() const { return m_model.recordingMode() == hotkey::HotkeyService::RecordingMode::HoldToTalk; }

void AppOnboardingHost::setupRecordingFlow() { m_model.services().flow->setupRecordingFlow(); }

void AppOnboardingHost::completeOnboarding()
{
    // The setter stores "VeskoMac.hasCompletedOnboarding" as well.
    m_model.setHasCompletedOnboarding(true);
}

std::unique_ptr<onboarding::PermissionProbe> makePermissionProbe(AppModel &model)
{
    // An injected factory replaces the whole reading, the notification check and the hot key
    // notice included.
    if (model.services().permissionProbe)
        return model.services().permissionProbe();
    // Held weakly so that the probe does not keep the notification service alive.
    std::weak_ptr<UserNotifications> notices = model.services().userNotifications;
    auto notifications = [notices]() -> QCoro::Task<bool> {
        // Locked into a local before the first co_await: the coroutine frame then keeps the
        // service alive until its answer arrives.
        std::shared_ptr<UserNotifications> center = notices.lock();
        if (!center)
            co_return false;
        co_return co_await center->authorizationStatus() == UserNotifications::Authorization::Authorized;
    };
    QString notice;
    // Read once, while the probe is being made; without a manager the notice stays empty.
    if (hotkey::HotkeyManager *manager = model.services().hotkeys ? model.services().hotkeys->recorderTarget() : nullptr)
        notice = manager->unavailableNotice();
    return onboarding::PermissionProbe::desktop(&AudioCapture::hasInputSource, notifications, notice);
}

} // namespace vesko::app

#include "moc_apponboardinghost.cpp"
