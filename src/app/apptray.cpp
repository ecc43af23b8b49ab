/*
 * Shows the application's state in the system tray and turns menu choices into calls on the model,
 * the update driver or the caller's actions. State flows out through flags(), which the menu view
 * pulls by callback, and choices come back through perform(). The icon and the menu are refreshed
 * separately: update() redraws the icon's mark and tooltip, while the menu view rebuilds itself on
 * signals wired in makeMenu(). Until show() has run there is neither icon nor menu, and their
 * accessors return null.
 */
#include "apptray.h"

#include "typedsettings.h"
#include <shell/traymark.h>
#include <shell/trayview.h>

#include <controls/theme.h>
#include <dictation/hotkey/hotkeydisplay.h>
#include <dictation/hotkey/hotkeymanager.h>

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace vesko::app {

AppTray::AppTray(AppModel &model, Actions actions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
}

// The icon has no parent, so it is deleted here. That happens before the members go, while the
// menu it points to still exists; if show() never ran, the pointer is null and the delete does
// nothing.
AppTray::~AppTray() { delete m_tray; }

void AppTray::show()
{
    // Asked once, before the icon exists: the check makes a tray icon of its own, whose end
    // takes the shared D-Bus menu of a running icon with it.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    m_trayView = makeMenu(nullptr);
    m_tray = new QSystemTrayIcon();
    // QSystemTrayIcon does not take ownership of its menu, so m_trayView has to live as long as
    // the icon.
    m_tray->setContextMenu(m_trayView->menu());
    // Other reasons, such as the request for the context menu, are left to Qt. A double click can
    // be reported as a Trigger as well, so reopen() should tolerate being called twice in a row.
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_actions.reopen();
    });
    connect(&m_model, &AppModel::changed, this, &AppTray::update);
    connect(&m_model, &AppModel::isRecordingChanged, this, &AppTray::update);
    connect(&m_model, &AppModel::isTranscribingChanged, this, &AppTray::update);
    // Linux trays have no template images: the mark follows the colour scheme.
    connect(&controls::Theme::instance(), &controls::Theme::schemeChanged, this, &AppTray::update);
    // The icon needs an image before it is shown, and no signal may have come yet to set one.
    update();
    m_tray->show();
    Q_EMIT ready();
}

std::unique_ptr<shell::TrayView> AppTray::makeMenu(std::unique_ptr<shell::TrayAudioInputs> inputs)
{
    // The view is handed to the caller and may outlive this tray. The guarded pointer then makes
    // the callbacks return default flags and ignore choices instead of touching a destroyed
    // object.
    QPointer<AppTray> weak(this);
    auto view = std::make_unique<shell::TrayView>(
        [weak] { return weak ? weak->flags() : shell::TrayFlags{}; },
        [weak](const shell::TrayItem &item) {
            if (weak)
                weak->perform(item);
        },
        std::move(inputs));
    // Taken as the receiver of the connections below: they end with the view, whoever comes to own
    // it.
    shell::TrayView *raw = view.get();
    connect(&m_model, &AppModel::changed, raw, &shell::TrayView::rebuild);
    connect(&m_model, &AppModel::pendingRetriesChanged, raw, &shell::TrayView::rebuild);
    // An open menu's secure-input line comes and goes with the keyboard grab.
    auto &hotkeys = m_model.services().hotkeys;
    if (hotkey::HotkeyManager *manager = hotkeys ? hotkeys->recorderTarget() : nullptr)
        connect(manager, &hotkey::HotkeyManager::secureInputAppChanged, raw, &shell::TrayView::rebuild);
    return view;
}

shell::TrayFlags AppTray::flags() const
{
    shell::TrayFlags f;
    f.isPreparingMicrophone = m_model.isPreparingMicrophone();
    f.captureUsingFallback = m_model.captureUsingFallback();
    f.isRecording = m_model.isRecording();
    f.isTranscribing = m_model.isTranscribing();
    f.isDelivering = m_model.isDelivering();
    f.automaticRetryRunning = m_model.automaticRetryRunning();
    f.isAuthenticated = m_model.isAuthenticated();
    f.hasCompletedOnboarding = m_model.hasCompletedOnboarding();
    f.hasInternet = m_model.hasInternet();
    f.lastTranscript = m_model.lastTranscript();
    f.lastError = m_model.lastError();
    f.pendingCloudRetryCount = m_model.pendingCloudRetryCount();
    const auto hotkey = m_model.hotkey();
    f.hotkeyText = hotkey::hotkeyDisplayString(hotkey.keyCode, hotkey.modifiers);
    auto &services = m_model.services();
    // Fields that belong to a missing service keep the defaults of TrayFlags, so the menu can be
    // built without hot keys or an updater.
    if (services.hotkeys)
        f.secureInputApp = services.hotkeys->secureInputApp();
    if (const auto &updater = services.updater) {
        f.availableVersion = updater->availableVersion();
        f.readyToInstall = updater->readyToInstall();
        f.waitsForRecording = updater->waitsForRecording();
        f.canCheckForUpdates = updater->canCheckForUpdates();
    }
    f.inputDeviceUID = m_model.defaults().optionalString(QString::fromLatin1(kInputDeviceUIDKey));
    return f;
}

QMenu *AppTray::menu() const { return m_trayView ? m_trayView->menu() : nullptr; }

void AppTray::update()
{
    // update() is public and may be called before show() has made the icon.
    if (!m_tray)
        return;
    // The same three values go to the badge and to the tooltip, so the picture and its text
    // describe one state. Which of them wins when several hold is decided in the shell functions.
    const auto version = m_model.services().updater ? m_model.services().updater->availableVersion() : std::nullopt;
    const bool recording = m_model.isRecording();
    const bool transcribing = m_model.isTranscribing();
    m_tray->setIcon(shell::trayIcon(shell::trayBadge(recording, transcribing, version)));
    m_tray->setToolTip(shell::trayAccessibilityLabel(recording, transcribing, version));
}

void AppTray::perform(const shell::TrayItem &item)
{
    using A = AppModel::TrayAction;
    auto &updater = m_model.services().updater;
    // There is no default branch, so a compiler that checks enum switches can point out a newly
    // added command.
    switch (item.command) {
    case shell::TrayCommand::none:
        return;
    case shell::TrayCommand::installUpdate:
    case shell::TrayCommand::checkForUpdates:
        // Installing and checking share one call on the driver. The updater may be there without a
        // driver; the choice then does nothing.
        if (updater && updater->driver())
            updater->driver()->checkForUpdates();
        return;
    case shell::TrayCommand::toggleRecording:
        m_model.setTrayAction(A::ToggleRecording);
        return;
    case shell::TrayCommand::copyLastText:
        m_model.copyLastText();
        return;
    case shell::TrayCommand::retryOldestDraft: {
        QPointer<AppModel> model(&m_model);
        // The model is passed as a parameter, not captured: parameters are copied into the
        // coroutine frame, while captures would die with this temporary lambda at the end of the
        // statement. The returned task is dropped, and the retry runs on by itself.
        [](QPointer<AppModel> model) -> QCoro::Task<> {
            if (model)
                co_await model->retryDraft(std::nullopt, false);
        }(model);
        return;
    }
    case shell::TrayCommand::openHistory:
        m_model.setTrayAction(A::OpenHistory);
        return;
    case shell::TrayCommand::signIn:
    // Signing in has no request of its own; it opens the main window just as openMain does.
    case shell::TrayCommand::openMain:
        m_model.setTrayAction(A::OpenMain);
        return;
    case shell::TrayCommand::openSettings:
        m_model.setTrayAction(A::OpenSettings);
        return;
    case shell::TrayCommand::showHelp:
        m_model.setTrayAction(A::ShowHelp);
        return;
    case shell::TrayCommand::quit:
        m_actions.quit();
        return;
    case shell::TrayCommand::selectInputDevice:
        // The item is read before the signal below, because that signal also rebuilds this tray's
        // own menu through the connection made in makeMenu().
        m_model.selectInputDevice(item.inputDeviceUID);
        // Every view that shows the choice reads it again.
        Q_EMIT m_model.changed();
        return;
    }
}

} // namespace vesko::app

#include "moc_apptray.cpp"
