#pragma once
// @brief The application delegate: it decides which window the person sees (login, onboarding
// or main window), carries out the window requests posted through the model's trayAction,
// and composes the windows, the tray icon, the hand-off from a second launch and the one quit
// path.
//
// The tray's Quit, SIGTERM/SIGINT and the end of the session all go through requestQuit(),
// which asks for confirmation while a conversation records or processes or a dictation runs,
// unless the session is ending.
//
//   AppDelegate delegate(model);
//   delegate.start();   // subscriptions, tray, first routing

#include "appwindows.h"
#include <account/launchhandoff.h>
#include "appmodel.h"
#include <shell/quitconfirmation.h>

#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

class QMenu;
class QSystemTrayIcon;

namespace vesko::hotkey {
class DesktopShortcutPresses;
class KeyboardRepeatWatch;
}

namespace vesko::shell {
class NotificationCenter;
struct TrayItem;
}

namespace vesko::app {

using account::LaunchHandoff;

class AppTray;
class MainWindowModel;

struct AppDelegateOptions {
    /// Shows the quit's confirmation and answers, now or later, with true for its first
    /// button; without one the windows ask.
    shell::QuitConfirmation::Ask askToQuit;
    /// Ends the process once cleanup has run.
    std::function<void()> exitApplication;
    /// Asks before an authentication link is opened while signed in (message, informative
    /// text) and answers, now or later, with true when the user chose to open it; without one
    /// the windows ask.
    std::function<void(const QString &, const QString &, LaunchHandoff::Answer)> confirmLink;
    bool createTray = true;
    /// Started by the login entry: the first routing leaves the main window closed, so only the
    /// tray icon shows until the person opens the window.
    bool startsInTray = false;
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using Options = AppDelegateOptions;
    using QuitSource = shell::QuitConfirmation::Source;
    using TerminationReply = shell::QuitConfirmation::Reply;
    using ActivationPolicy = AppWindows::ActivationPolicy;

    static constexpr const char *kNoTrayTitle = "Vesko работает в фоне";
    static constexpr const char *kNoTrayBody =
        "На этом рабочем столе нет области значков. Чтобы открыть Vesko снова, запустите его ещё раз из меню приложений.";

    explicit AppDelegate(AppModel &model, Options options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    AppModel &model() { return m_model; }

    /// Subscriptions, the tray icon and the first routing, once the event loop is about to run.
    void start();
    /// The application came to the front: refreshes what may have changed meanwhile.
    void applicationActivated();
    /// The application lost the focus: what waits to be sent goes now.
    void applicationDeactivated();

    // Routing.
    void routeWindows();
    QCoro::Task<> performInitialRouting();
    void showLoginWindow();
    void showOnboardingWindow();
    void enterMainApp();
    void showMainWindow();
    void closeMainWindow();
    /// The help command: the settings' help section when signed in, else the help window.
    void showHelp();
    void handleTrayAction(AppModel::TrayAction action);
    QCoro::Task<> toggleRecordingFromMenu();
    /// `vesko --dictation` (the desktop's own shortcut): the tray item's toggle, started now.
    void toggleDictationFromCommand();
    /// `vesko --dictation`, run by the desktop's shortcut `ageMs` ago: held (its key repeats),
    /// a dictation while it is held; pressed, a toggle (the person's mode).
    void pressDictationShortcut(qint64 ageMs);
    bool recordingFlowStarted() const { return m_recordingFlowStarted; }

    // The running instance is asked again (a second launch, the desktop entry, the tray icon).
    void handleActivation(const QStringList &urls) { m_handoff.handleActivation(urls); }
    void openURLs(const QList<QUrl> &urls) { m_handoff.openURLs(urls); }
    /// Raises the windows on screen, or shows the main window when none is.
    void reopen();
    /// Adds the selected text of another application to the dictionary (the desktop's
    /// equivalent of the Services entry); the error text, or nothing on success.
    std::optional<QString> addSelectionToDictionary(const std::optional<QString> &selection);

    // Windows.
    AppWindows &windows() { return *m_windows; }
    QQuickWindow *loginWindow() const { return m_windows->loginWindow(); }
    QQuickWindow *onboardingWindow() const { return m_windows->onboardingWindow(); }
    QQuickWindow *mainWindow() const { return m_windows->mainWindow(); }
    QQuickWindow *helpWindow() const { return m_windows->helpWindow(); }
    ActivationPolicy activationPolicy() const { return m_windows->activationPolicy(); }
    /// What the main window shows; made with the delegate.
    MainWindowModel &mainWindowModel() { return *m_windowModel; }
    /// Once a run, where the desktop has no tray: a notice that says how to open Vesko again.
    void tellWhereVeskoWentWithoutATray();

    // Termination.
    TerminationReply requestQuit(QuitSource source) { return m_quit.requestQuit(source); }
    shell::QuitConfirmation &quitConfirmation() { return m_quit; }
    /// A settings file that could not be read started afresh: said in the main window and
    /// as a desktop notification.
    void tellResetSettings();

    // Notifications.
    void routeNotificationResponse(const QVariantMap &userInfo);
    shell::NotificationCenter *notifications() const { return m_notifications.get(); }

    // Tray.
    /// The tray icon exists only once shown; its menu's items can be carried out before.
    AppTray *appTray() const { return m_tray.get(); }
    QSystemTrayIcon *tray() const;
    QMenu *trayMenu() const;

Q_SIGNALS:
    /// VeskoMainWindowHidden: the main window went out of sight.
    void mainWindowHidden();
    void trayReady();

private:
    void routeLater();
    void askToQuit(shell::TerminationKind kind, std::function<void(bool)> answer);
    void askToOpenLink(const QString &message, const QString &informative, LaunchHandoff::Answer answer);

    AppModel &m_model;
    Options m_options;
    shell::QuitConfirmation m_quit;
    LaunchHandoff m_handoff;
    std::unique_ptr<MainWindowModel> m_windowModel;
    // Destroyed in this order's reverse: the windows first, then the tray.
    std::unique_ptr<shell::NotificationCenter> m_notifications;
    std::unique_ptr<AppTray> m_tray;
    std::unique_ptr<AppWindows> m_windows;
    std::unique_ptr<hotkey::DesktopShortcutPresses> m_shortcutPresses;
    std::unique_ptr<hotkey::KeyboardRepeatWatch> m_keyboardRepeat; ///< GNOME's repeat pace for them
    bool m_recordingFlowStarted = false;
    /// The first routing has run (the main application, or the sign-in or set-up window).
    bool m_routed = false;
    /// A shortcut's press came while Vesko was still starting: its dictation starts once the
    /// recording flow is set up.
    bool m_dictationWhenReady = false;
    bool m_holdsMainWindow = false;
    bool m_toldWithoutTray = false;
};

} // namespace vesko::app
