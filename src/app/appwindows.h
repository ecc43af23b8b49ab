#pragma once
// @brief The application's windows: the setup window (sign-in, then onboarding), the main window
// and the help window, made from QML on first show and reused while held. Closing the main
// window only hides it (or, with "VeskoMac.showInDock", minimises it so it stays in the
// taskbar) and its frame is kept across runs; every other window goes when closed.
//
// Which window the person should see is the delegate's decision; this class only shows them.
//
//   AppWindows windows(model, windowModel);
//   windows.showLogin();

#include "appmodel.h"

#include <QObject>
#include <QHash>
#include <QPointer>
#include <QQuickWindow>
#include <QVariantMap>

#include <functional>
#include <memory>

class QQmlEngine;
class QTimer;
class QWindow;

namespace vesko::app {

class WindowToolbar;
class MainWindowModel;

/// A question asked outside the windows, in the kit's confirmation sheet.
struct Confirmation {
    QString title;
    QString message;
    QString action;
    QString cancel;
    QString symbol;
};

class AppWindows : public QObject {
    Q_OBJECT
public:
    /// Regular while a window shows or the person keeps Vesko in the taskbar, else tray only.
    enum class ActivationPolicy { Regular, Accessory };
    static constexpr const char *kMainWindowAutosaveName = "VeskoMainWindow";

    AppWindows(AppModel &model, MainWindowModel &windowModel, QObject *parent = nullptr);
    ~AppWindows() override;

    QQuickWindow *loginWindow() const { return m_loginWindow; }
    QQuickWindow *onboardingWindow() const { return m_onboardingWindow; }
    QQuickWindow *mainWindow() const { return m_mainWindow; }
    QQuickWindow *helpWindow() const { return m_helpWindow; }

    void showLogin();
    /// Turns a showing login window into the onboarding window, or shows one.
    void showOnboarding();
    void showMain();
    void showHelpWindow();
    /// Shows `question` in a window of its own, over the others, and returns at once; `answer`
    /// runs once, with true when the person chose the action, false for any other way out.
    void ask(const Confirmation &question, std::function<void(bool)> answer);
    /// The questions on screen, oldest first.
    QList<QQuickWindow *> confirmations() const;
    void closeMain();
    void dropLogin() { drop(m_loginWindow); }
    void dropOnboarding() { drop(m_onboardingWindow); }
    void present(QQuickWindow *window);
    /// Raises every window on screen; false when none is.
    bool raiseVisible();

    /// True when the close is allowed (every window but the main one).
    bool windowShouldClose(QWindow *window);
    void forgetClosedWindow(QWindow *window);
    ActivationPolicy updateActivationPolicy();
    ActivationPolicy activationPolicy() const { return m_policy; }
    void restoreWindowFrame(QQuickWindow *window, const QString &autosaveName);

Q_SIGNALS:
    /// VeskoMainWindowHidden: the main window went out of sight.
    void mainWindowHidden();
    /// After the close has hidden the main window.
    void mainWindowClosed();
    void windowVisibilityChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QQuickWindow *createWindow(const QString &file, const QVariantMap &properties);
    void drop(QPointer<QQuickWindow> &window);
    void saveWindowFrame();
    /// Once the window manager has framed a window just shown, moves (and shrinks) it so that
    /// its title bar and borders lie on the screen too.
    void placeFrameOnScreen(QWindow *window);

    AppModel &m_model;
    MainWindowModel &m_windowModel;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<WindowToolbar> m_toolbar;
    QPointer<QQuickWindow> m_loginWindow;
    QPointer<QQuickWindow> m_onboardingWindow;
    QPointer<QQuickWindow> m_mainWindow;
    QPointer<QQuickWindow> m_helpWindow;
    QList<QPointer<QQuickWindow>> m_confirmations;
    ActivationPolicy m_policy = ActivationPolicy::Accessory;
    QString m_frameAutosaveName;
    QTimer *m_frameSaveTimer = nullptr;
    /// Windows shown whose frame has not been placed yet, with the exposes seen meanwhile.
    QHash<QWindow *, int> m_unplaced;
};

} // namespace vesko::app
