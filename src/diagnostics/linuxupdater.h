#pragma once
// @brief The updater of this platform: none. Vesko comes from the system's package manager,
// so nothing is checked, found or installed here; the settings' "Обновления" section names the
// package manager and keeps its check button disabled.

#include <diagnostics/appupdater.h>

namespace vesko {

class LinuxUpdater final : public Updater {
    Q_OBJECT
public:
    /// `version`: the running version (the application's when empty).
    explicit LinuxUpdater(QString version = {}, QObject *parent = nullptr);

    std::optional<QString> availableVersion() const override { return std::nullopt; }
    bool readyToInstall() const override { return false; }
    bool waitsForRecording() const override { return false; }
    bool canCheckForUpdates() const override { return false; }
    std::optional<QDateTime> lastCheck() const override { return std::nullopt; }
    QString currentVersion() const override { return m_version; }

private:
    QString m_version;
};

} // namespace vesko
