#pragma once
// @brief The update driver of the Linux build. Updates arrive through the system's package
// manager, so there is no framework to ask: the driver never finds a version, a check cannot
// be started, and nothing waits to be installed. It still follows the recording activity the
// model hands it, so an install gate built later finds the state it needs.

#include "neighbours/neighbours.h"

namespace vesko::app {

class LinuxUpdateDriver final : public MacUpdater {
    Q_OBJECT
public:
    /// `version`: the running version (the application's when empty).
    explicit LinuxUpdateDriver(QString version = {}, QObject *parent = nullptr);

    std::optional<QString> availableVersion() const override { return std::nullopt; }
    bool readyToInstall() const override { return false; }
    bool waitsForRecording() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    std::optional<QDateTime> lastCheck() const override { return std::nullopt; }
    QString currentVersion() const override { return m_version; }
    /// Nothing to ask: the package manager updates the application.
    void checkForUpdates() override {}
    void followRecordingActivity(bool active) override { m_recordingActive = active; }
    bool recordingActive() const { return m_recordingActive; }

private:
    QString m_version;
    bool m_recordingActive = false;
};

} // namespace vesko::app
