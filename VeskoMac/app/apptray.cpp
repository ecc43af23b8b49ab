/*
 * Shows the tray icon, keeps its picture and tooltip in step with the model, and carries out the
 * chosen menu items. Most commands become model calls or actions posted through
 * setMenuBarAction(), while quitting and reopening go to the callbacks given at construction.
 * Until show() has run, menu() returns null and update() does nothing.
 */
#include "apptray.h"

#include "menubarview.h"
#include "traymark.h"

#include <controls/theme.h>

#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>

namespace vesko::app {

AppTray::AppTray(MacAppModel &model, Actions actions, QObject *parent)
    : QObject(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
}

// The icon has no QObject parent, so it is deleted by hand. This happens before the members are
// destroyed, so it goes before the menu it points to, which setContextMenu() does not take over.
AppTray::~AppTray() { delete m_tray; }

void AppTray::show()
{
    // Asked once, before the icon exists: the check makes a tray icon of its own, whose end
    // takes the shared D-Bus menu of a running icon with it.
    m_available = QSystemTrayIcon::isSystemTrayAvailable();
    // The menu's callback holds a weak pointer, so an item chosen after this object is gone does
    // nothing.
    QPointer<AppTray> weak(this);
    m_menuBar = std::make_unique<MenuBarView>(m_model, [weak](const MenuBarItem &item) {
        if (weak)
            weak->perform(item);
    });
    m_tray = new QSystemTrayIcon();
    m_tray->setContextMenu(m_menuBar->menu());
    connect(m_tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick)
            m_actions.reopen();
    });
    connect(&m_model, &MacAppModel::changed, this, &AppTray::update);
    connect(&m_model, &MacAppModel::isRecordingChanged, this, &AppTray::update);
    connect(&m_model, &MacAppModel::isTranscribingChanged, this, &AppTray::update);
    // Linux trays have no template images: the mark follows the colour scheme.
    connect(&controls::Theme::instance(), &controls::Theme::schemeChanged, this, &AppTray::update);
    // Sets the picture before the icon is shown, since a tray icon without one has nothing to
    // display.
    update();
    m_tray->show();
    Q_EMIT ready();
}

QMenu *AppTray::menu() const { return m_menuBar ? m_menuBar->menu() : nullptr; }

void AppTray::update()
{
    if (!m_tray)
        return;
    // Without an updater there is no version, and the badge depends on recording and transcribing
    // alone.
    const auto version = m_model.services().updater ? m_model.services().updater->availableVersion() : std::nullopt;
    const bool recording = m_model.isRecording();
    const bool transcribing = m_model.isTranscribing();
    m_tray->setIcon(trayIcon(trayBadge(recording, transcribing, version)));
    m_tray->setToolTip(trayAccessibilityLabel(recording, transcribing, version));
}

void AppTray::perform(const MenuBarItem &item)
{
    using A = MacAppModel::MenuBarAction;
    auto &updater = m_model.services().updater;
    switch (item.command) {
    case MenuBarCommand::none:
        return;
    case MenuBarCommand::installUpdate:
    case MenuBarCommand::checkForUpdates:
        if (updater)
            updater->checkForUpdates();
        return;
    case MenuBarCommand::toggleRecording:
        m_model.setMenuBarAction(A::ToggleRecording);
        return;
    case MenuBarCommand::copyLastText:
        m_model.copyLastText();
        return;
    case MenuBarCommand::retryOldestDraft: {
        QPointer<MacAppModel> model(&m_model);
        // The pointer is passed as a parameter, not captured: parameters are copied into the
        // coroutine's frame, while captures would die with the temporary lambda at the end of this
        // statement. The returned task is dropped, and the retry runs on by itself.
        [](QPointer<MacAppModel> model) -> QCoro::Task<> {
            if (model)
                co_await model->retryDraft(std::nullopt, false);
        }(model);
        return;
    }
    case MenuBarCommand::openHistory:
        m_model.setMenuBarAction(A::OpenHistory);
        return;
    case MenuBarCommand::signIn:
    case MenuBarCommand::openMain:
        m_model.setMenuBarAction(A::OpenMain);
        return;
    case MenuBarCommand::openSettings:
        m_model.setMenuBarAction(A::OpenSettings);
        return;
    case MenuBarCommand::showHelp:
        m_model.setMenuBarAction(A::ShowHelp);
        return;
    case MenuBarCommand::quit:
        m_actions.quit();
        return;
    // The signal sent after the choice also runs update(), through the connection made in show().
    case MenuBarCommand::selectInputDevice:
        m_model.selectInputDevice(item.inputDeviceUID);
        // Every view that shows the choice reads it again.
        Q_EMIT m_model.changed();
        return;
    }
}

} // namespace vesko::app

#include "moc_apptray.cpp"
