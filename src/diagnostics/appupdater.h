#pragma once
// @brief The update driver as the application model uses it.

#include <QDateTime>
#include <QObject>
#include <QString>

#include <optional>

namespace vesko {

/// What an update framework is driven with; Linux has none (Vesko comes from the package
/// manager), so its updater has no driver.
class UpdateDriver {
public:
    virtual ~UpdateDriver() = default;
    /// A check the user asked for; the driver shows its own outcome.
    virtual void checkForUpdates() = 0;
    /// Whether a dictation or a conversation records or processes; updates wait while true.
    /// Called with every change (repeats removed by the caller).
    virtual void followRecordingActivity(bool active) = 0;
};

/// The updates as the application shows them (diagnostics and updates area).
class Updater : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// A newer version that was found, if any.
    virtual std::optional<QString> availableVersion() const = 0;
    /// The found version is downloaded and may be installed now.
    virtual bool readyToInstall() const = 0;
    /// The install waits for the dictation or conversation at work to end.
    virtual bool waitsForRecording() const = 0;
    /// Whether a check the user asks for can start now.
    virtual bool canCheckForUpdates() const = 0;
    /// When the last check ended, if one ever did.
    virtual std::optional<QDateTime> lastCheck() const = 0;
    /// The running version ("1.4.0").
    virtual QString currentVersion() const = 0;
    /// The update framework's driver; none where the package manager brings updates.
    virtual UpdateDriver *driver() { return nullptr; }
Q_SIGNALS:
    void changed();
};

} // namespace vesko
