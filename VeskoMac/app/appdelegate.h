#pragma once
// @brief The application delegate: it owns the windows and the tray icon, routes the user to the
// login, onboarding or main window, carries out the window requests posted through the model's
// menuBarAction, and runs the one quit path.
//
// Windows are QML windows made on first show and reused while the delegate holds them. Closing
// the main window only hides it (or, with "VeskoMac.showInDock", minimises it so it stays in the
// taskbar); the tray's Quit, SIGTERM/SIGINT and the end of the session all go through
// requestQuit(), which asks for confirmation while a conversation records or processes or a
// dictation runs, unless the session is ending.
//
//   AppDelegate delegate(model);
//   delegate.applicationDidFinishLaunching();   // subscriptions, tray, first routing

#include "macappmodel.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QQuickWindow>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QQmlEngine;
class QSystemTrayIcon;
class QTimer;
class QWindow;

namespace vesko::app {

class MacNotificationCenter;
class MacWindowToolbar;
class MainWindowModel;
class MenuBarView;
struct MenuBarItem;

/// The work that makes a quit ask first.
enum class TerminationKind { ConversationRecording, ConversationProcessing, Dictation };

struct AppDelegateOptions {
    /// Shows the confirmation and answers the button chosen (1000 for the first).
    std::function<int(TerminationKind)> askToQuit;
    /// Ends the process once cleanup has run.
    std::function<void()> exitApplication;
    /// Asks before an authentication link is opened while signed in (message, informative
    /// text); true when the user chose to open it.
    std::function<bool(const QString &, const QString &)> confirmLink;
    bool createTray = true;
    /// Started by the login entry: the first routing leaves the main window closed, so only the
    /// tray icon shows until the person opens the window.
    bool startsInTray = false;
};

class AppDelegate : public QObject {
    Q_OBJECT
public:
    using TerminationKind = vesko::app::TerminationKind;
    using Options = AppDelegateOptions;
    enum class QuitSource { User, Signal, SessionEnd };
    enum class TerminationReply { Now, Cancel, Later };
    enum class ActivationPolicy { Regular, Accessory };

    /// The confirmation texts: message, informative text, first and second button.
    struct TerminationAlert {
        QString message, informative, confirm, cancel;
    };
    static TerminationAlert alertFor(TerminationKind kind);
    static constexpr const char *kConversationStopMessage =
        "Запись остановлена при выходе из Vesko. Сохранённое аудио можно обработать повторно";
    static constexpr const char *kMainWindowAutosaveName = "VeskoMainWindow";
    static constexpr const char *kNoTrayTitle = "Vesko работает в фоне";
    static constexpr const char *kNoTrayBody =
        "На этом рабочем столе нет области значков. Чтобы открыть Vesko снова, запустите его ещё раз из меню приложений.";

    explicit AppDelegate(MacAppModel &model, Options options = {}, QObject *parent = nullptr);
    ~AppDelegate() override;

    MacAppModel &model() { return m_model; }

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void applicationWillResignActive();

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
    void handleMenuBarAction(MacAppModel::MenuBarAction action);
    QCoro::Task<> toggleRecordingFromMenu();
    bool recordingFlowStarted() const { return m_recordingFlowStarted; }

    // The running instance is asked again (a second launch, the desktop entry, the tray icon).
    void handleActivation(const QStringList &urls);
    void openURLs(const QList<QUrl> &urls);
    /// Whether the user agrees to open an authentication link while signed in.
    bool confirmAuthLink(const QUrl &link);
    /// The texts of that question: message and informative text.
    static std::pair<QString, QString> authLinkQuestion(bool recovery, const QString &email);
    /// Adds the selected text of another application to the dictionary (the desktop's
    /// equivalent of the Services entry); the error text, or nothing on success.
    std::optional<QString> addSelectionToDictionary(const std::optional<QString> &selection);
    void applicationShouldHandleReopen();

    // Windows.
    QQuickWindow *loginWindow() const { return m_loginWindow; }
    QQuickWindow *onboardingWindow() const { return m_onboardingWindow; }
    QQuickWindow *mainWindow() const { return m_mainWindow; }
    QQuickWindow *helpWindow() const { return m_helpWindow; }
    /// What the main window shows; made with the delegate.
    MainWindowModel &mainWindowModel() { return *m_windowModel; }
    /// Once a run, where the desktop has no tray: a notice that says how to open Vesko again.
    void tellWhereVeskoWentWithoutATray();
    /// True when the close is allowed (every window but the main one).
    bool windowShouldClose(QWindow *window);
    void forgetClosedWindow(QWindow *window);
    ActivationPolicy updateActivationPolicy();
    ActivationPolicy activationPolicy() const { return m_policy; }
    void restoreWindowFrame(QQuickWindow *window, const QString &autosaveName);

    // Termination.
    TerminationReply requestQuit(QuitSource source);
    std::optional<TerminationKind> workInProgress() const;
    void terminationCleanup();
    int cleanupRuns() const { return m_cleanupRuns; }

    // Notifications.
    void routeNotificationResponse(const QVariantMap &userInfo);
    MacNotificationCenter *notifications() const { return m_notifications.get(); }

    // Tray.
    QSystemTrayIcon *tray() const { return m_tray; }
    QMenu *trayMenu() const;
    MenuBarView *menuBar() const { return m_menuBar.get(); }
    void updateTray();
    /// Carries out a tray item the user chose.
    void performMenuBarItem(const MenuBarItem &item);

Q_SIGNALS:
    /// VeskoMainWindowHidden: the main window went out of sight.
    void mainWindowHidden();
    void trayReady();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow *createWindow(const QString &file, const QVariantMap &properties);
    void dropWindow(QPointer<QQuickWindow> &window);
    void presentWindow(QQuickWindow *window);
    void routeLater();
    void terminate();
    void saveWindowFrame();
    void createTray();

    MacAppModel &m_model;
    Options m_options;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<MainWindowModel> m_windowModel;
    std::unique_ptr<MacWindowToolbar> m_toolbar;
    QPointer<QQuickWindow> m_loginWindow;
    QPointer<QQuickWindow> m_onboardingWindow;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_helpWindow;
    bool m_recordingFlowStarted = false;
    bool m_holdsMainWindow = false;
    bool m_toldWithoutTray = false;
    bool m_trayAvailable = true;
    ActivationPolicy m_policy = ActivationPolicy::Accessory;
    QString m_frameAutosaveName;
    QTimer *m_frameSaveTimer = nullptr;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<MenuBarView> m_menuBar;
    std::unique_ptr<MacNotificationCenter> m_notifications;
    bool m_quitPending = false;
    bool m_terminated = false;
    int m_cleanupRuns = 0;
};

} // namespace vesko::app
