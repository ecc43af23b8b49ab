#pragma once
// @brief The tray icon: its mark follows recording, transcription, an available update and the
// colour scheme; a click brings the windows back, and its menu's items are carried out here
// (window requests go through the model's trayAction).
//
//   AppTray tray(model, {.reopen = ..., .quit = ...});
//   tray.show();

#include "appmodel.h"

#include <QObject>

#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace vesko::shell {
class TrayAudioInputs;
struct TrayFlags;
struct TrayItem;
class TrayView;
}

namespace vesko::app {

class AppTray : public QObject {
    Q_OBJECT
public:
    struct Actions {
        /// A click on the icon.
        std::function<void()> reopen;
        /// The menu's Quit.
        std::function<void()> quit;
    };

    AppTray(AppModel &model, Actions actions, QObject *parent = nullptr);
    ~AppTray() override;

    /// Makes the icon and its menu and shows them.
    void show();
    QSystemTrayIcon *icon() const { return m_tray; }
    QMenu *menu() const;
    shell::TrayView *trayView() const { return m_trayView.get(); }
    /// Whether the desktop had a tray when the icon was made.
    bool available() const { return m_available; }
    void update();
    /// Carries out a menu item the user chose.
    void perform(const shell::TrayItem &item);
    /// The state the menu shows, as the model, the update driver and the hot key give it now.
    shell::TrayFlags flags() const;
    /// A menu over the model: rebuilt on the model's changes and the keyboard grab's, its
    /// choices carried out by perform() while the tray lives.
    std::unique_ptr<shell::TrayView> makeMenu(std::unique_ptr<shell::TrayAudioInputs> inputs);

Q_SIGNALS:
    void ready();

private:
    AppModel &m_model;
    Actions m_actions;
    QSystemTrayIcon *m_tray = nullptr;
    std::unique_ptr<shell::TrayView> m_trayView;
    bool m_available = true;
};

} // namespace vesko::app
