#pragma once
// @brief The update driver over a self-updating framework: updates found by scheduled checks
// become a gentle reminder (a notice once per version and kind, the published version), the
// install and the relaunch after it wait in the install gate while the application is busy.
//
// Linux has no such framework (the package manager updates the application):
// LinuxUpdateFramework reports that it cannot check, so the driver never finds anything.

#include "updateinstallgate.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {

class TypedSettings;

/// What the driver uses of the framework; the framework calls the driver back (UpdateDriver's
/// framework callbacks) on the main thread.
class UpdateFramework : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Starts the updater and its scheduled checks.
    virtual void start() = 0;
    /// The framework's own interactive check, with its own window.
    virtual void checkForUpdates() = 0;
    virtual bool canCheckForUpdates() const = 0;
    virtual bool automaticallyChecks() const = 0;
    virtual void setAutomaticallyChecks(bool on) = 0;
    virtual bool automaticallyDownloads() const = 0;
    virtual void setAutomaticallyDownloads(bool on) = 0;
    virtual std::optional<QDateTime> lastCheck() const = 0;

Q_SIGNALS:
    void canCheckForUpdatesChanged(bool can);
    void automaticallyChecksChanged(bool on);
    void automaticallyDownloadsChanged(bool on);
};

/// No self-updating framework: nothing can be checked, nothing is ever found.
class LinuxUpdateFramework final : public UpdateFramework {
    Q_OBJECT
public:
    using UpdateFramework::UpdateFramework;
    void start() override {}
    void checkForUpdates() override {}
    bool canCheckForUpdates() const override { return false; }
    bool automaticallyChecks() const override { return false; }
    void setAutomaticallyChecks(bool) override {}
    bool automaticallyDownloads() const override { return false; }
    void setAutomaticallyDownloads(bool) override {}
    std::optional<QDateTime> lastCheck() const override { return std::nullopt; }
};

class UpdateDriver : public QObject {
    Q_OBJECT
public:
    struct Notice {
        QString identifier;
        QString title;
        QString body;
        bool isUpdateTap = false; ///< carries "type" = "app_update"
    };
    /// Posts a local notice at once, without sound; failures are the poster's to ignore.
    using PostNotice = std::function<void(const Notice &)>;

    UpdateDriver(std::unique_ptr<UpdateFramework> framework, TypedSettings &defaults, QString currentVersion, Clock &clock,
               PostNotice post, QObject *parent = nullptr);

    std::optional<QString> availableVersion() const { return m_availableVersion; }
    bool readyToInstall() const { return m_readyToInstall; }
    bool canCheckForUpdates() const { return m_canCheck; }
    std::optional<QDateTime> lastCheck() const { return m_lastCheck; }
    bool waitsForRecording() const { return m_waits; }
    bool automaticallyChecks() const { return m_automaticallyChecks; }
    bool automaticallyDownloads() const { return m_automaticallyDownloads; }
    const QString &currentVersion() const { return m_currentVersion; }
    UpdateInstallGate &installGate() { return m_gate; }
    UpdateFramework &framework() { return *m_framework; }

    /// Every change of the application's busy flag.
    void followRecordingActivity(bool busy);
    /// The menu's update item and the settings' button: installs a ready update (held while
    /// busy), else starts the framework's own check.
    void checkForUpdates();
    /// The settings' switches; written to the framework only when it differs.
    void setAutomaticallyChecks(bool on);
    void setAutomaticallyDownloads(bool on);

    // Framework callbacks.
    static bool supportsGentleScheduledUpdateReminders() { return true; }
    static bool shouldShowScheduledUpdateImmediately() { return false; }
    void willShowUpdate(bool handledByInterface, const QString &displayVersion);
    /// Keeps the immediate-install action; true: the driver reminds the user.
    bool willInstallUpdateOnQuit(const QString &displayVersion, std::function<void()> installNow);
    /// True: the gate holds the relaunch and continues it later.
    bool shouldPostponeRelaunch(std::function<void()> continueRelaunch);
    void didFinishUpdateCycle();
    void standardInterfaceWillFinishUpdateFlow();

    static QString notifiedKey(const QString &version, bool ready);

Q_SIGNALS:
    void changed();

private:
    void installHeldUpdate();
    void announceUpdate(const QString &version, bool ready);
    void setWaiting(bool waiting);

    std::unique_ptr<UpdateFramework> m_framework;
    TypedSettings &m_defaults;
    QString m_currentVersion;
    PostNotice m_post;
    UpdateInstallGate m_gate;
    std::optional<QString> m_availableVersion;
    bool m_readyToInstall = false;
    bool m_canCheck = false;
    std::optional<QDateTime> m_lastCheck;
    bool m_waits = false;
    bool m_automaticallyChecks = false;
    bool m_automaticallyDownloads = false;
    std::function<void()> m_installNow;
    std::optional<bool> m_lastBusy;
};

} // namespace vesko
