#pragma once
// @brief The update driver as the model, the menu and the settings reach it, and its Linux
// form: no self-updating framework, so it never checks or finds anything (the package manager
// updates the application), while the install gate still follows the recording activity.

#include "neighbours/neighbours.h"

#include <diagnostics/updatedriver.h>

#include <memory>

namespace vesko {
class TypedSettings;
}

namespace vesko::app {

class UserNotifications;

class UpdateDriverView final : public Updater {
    Q_OBJECT
public:
    explicit UpdateDriverView(std::unique_ptr<::vesko::UpdateDriver> driver, QObject *parent = nullptr);

    std::optional<QString> availableVersion() const override { return m_driver->availableVersion(); }
    bool readyToInstall() const override { return m_driver->readyToInstall(); }
    bool waitsForRecording() const override { return m_driver->waitsForRecording(); }
    bool canCheckForUpdates() const override { return m_driver->canCheckForUpdates(); }
    std::optional<QDateTime> lastCheck() const override { return m_driver->lastCheck(); }
    QString currentVersion() const override { return m_driver->currentVersion(); }
    void checkForUpdates() override { m_driver->checkForUpdates(); }
    void followRecordingActivity(bool active) override { m_driver->followRecordingActivity(active); }
    ::vesko::UpdateDriver &driver() { return *m_driver; }

private:
    std::unique_ptr<::vesko::UpdateDriver> m_driver;
};

/// The driver over the Linux framework; its notices go through `notices` (none: not posted).
/// `version`: the running version (the application's when empty).
std::unique_ptr<UpdateDriverView> makeLinuxUpdateDriver(TypedSettings &defaults, std::shared_ptr<UserNotifications> notices,
                                                        QString version = {}, Clock &clock = Clock::system());

} // namespace vesko::app
