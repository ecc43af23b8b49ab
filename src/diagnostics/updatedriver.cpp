/*
 * Turns the framework's callbacks into published state, notices and gated installs. The
 * constructor starts the framework and copies its values; the getters read these copies, which
 * signals and callbacks later refresh. A found update goes through announceUpdate(), and one that
 * is ready also leaves its install action here, which checkForUpdates() runs or hands to the gate.
 * The busy flag reaches the gate through followRecordingActivity(), and the gate reports back
 * through setWaiting().
 */
#include "updatedriver.h"

#include <support/typedsettings.h>

#include <QPointer>

namespace vesko {
namespace {

const QString kNotifiedPrefix = QStringLiteral("updateNotified-");

} // namespace

UpdateDriver::UpdateDriver(std::unique_ptr<UpdateFramework> framework, TypedSettings &defaults, QString currentVersion,
                       Clock &clock, PostNotice post, QObject *parent)
    : QObject(parent)
    , m_framework(std::move(framework))
    , m_defaults(defaults)
    , m_currentVersion(std::move(currentVersion))
    , m_post(std::move(post))
    , m_gate(clock)
{
    // The gate's callback holds a QPointer, which turns null with the driver, so a copy that
    // outlives it does nothing.
    QPointer<UpdateDriver> weak(this);
    m_gate.onWaitingChange = [weak](bool waiting) {
        if (weak)
            weak->setWaiting(waiting);
    };
    // Signals sent inside start() find no connection yet; reading the values after it picks up
    // their result.
    m_framework->start();
    m_canCheck = m_framework->canCheckForUpdates();
    connect(m_framework.get(), &UpdateFramework::canCheckForUpdatesChanged, this, [this](bool can) {
        m_canCheck = can;
        Q_EMIT changed();
    });
    m_lastCheck = m_framework->lastCheck();
    m_automaticallyChecks = m_framework->automaticallyChecks();
    m_automaticallyDownloads = m_framework->automaticallyDownloads();
    // A change on the framework's side shows here without being written back.
    connect(m_framework.get(), &UpdateFramework::automaticallyChecksChanged, this, [this](bool on) {
        // The setter stores the member before it writes to the framework, so a signal raised by
        // that write matches here and goes no further.
        if (on != m_automaticallyChecks)
            setAutomaticallyChecks(on);
    });
    connect(m_framework.get(), &UpdateFramework::automaticallyDownloadsChanged, this, [this](bool on) {
        if (on != m_automaticallyDownloads)
            setAutomaticallyDownloads(on);
    });
}

// Version 2.4.0 gives "updateNotified-2.4.0-true" when ready and "updateNotified-2.4.0-false" when
// only available, so each kind is remembered apart.
QString UpdateDriver::notifiedKey(const QString &version, bool ready)
{
    return kNotifiedPrefix + version + (ready ? QStringLiteral("-true") : QStringLiteral("-false"));
}

void UpdateDriver::followRecordingActivity(bool busy)
{
    // m_lastBusy starts empty and equals neither value, so the first report reaches the gate even
    // when it is false; repeats stop here.
    if (m_lastBusy == busy)
        return;
    m_lastBusy = busy;
    m_gate.update(busy);
}

void UpdateDriver::checkForUpdates()
{
    if (!m_installNow) {
        m_framework->checkForUpdates();
        return;
    }
    // A repeated request ends here and leaves the action already held by the gate in place.
    if (m_gate.holdsAction())
        return;
    QPointer<UpdateDriver> weak(this);
    const bool held = m_gate.deferInstall([weak] {
        if (weak)
            weak->installHeldUpdate();
    });
    if (!held)
        installHeldUpdate();
}

void UpdateDriver::setAutomaticallyChecks(bool on)
{
    m_automaticallyChecks = on;
    if (m_framework->automaticallyChecks() != on)
        m_framework->setAutomaticallyChecks(on);
    Q_EMIT changed();
}

void UpdateDriver::setAutomaticallyDownloads(bool on)
{
    m_automaticallyDownloads = on;
    if (m_framework->automaticallyDownloads() != on)
        m_framework->setAutomaticallyDownloads(on);
    Q_EMIT changed();
}

void UpdateDriver::willShowUpdate(bool handledByInterface, const QString &displayVersion)
{
    // When the framework's interface handles the update itself, neither the published version nor
    // a notice is set here.
    if (!handledByInterface)
        announceUpdate(displayVersion, false);
}

bool UpdateDriver::willInstallUpdateOnQuit(const QString &displayVersion, std::function<void()> installNow)
{
    m_installNow = std::move(installNow);
    announceUpdate(displayVersion, true);
    return true;
}

bool UpdateDriver::shouldPostponeRelaunch(std::function<void()> continueRelaunch)
{
    return m_gate.deferInstall(std::move(continueRelaunch));
}

void UpdateDriver::didFinishUpdateCycle()
{
    m_lastCheck = m_framework->lastCheck();
    Q_EMIT changed();
}

void UpdateDriver::standardInterfaceWillFinishUpdateFlow()
{
    // A kept install action means the update can still be installed, so the end of the flow must
    // not clear its version and ready flag.
    if (m_installNow)
        return;
    m_availableVersion.reset();
    m_readyToInstall = false;
    Q_EMIT changed();
}

void UpdateDriver::installHeldUpdate()
{
    if (!m_installNow)
        return;
    // The action is taken out and the member cleared before the call, so a second request during
    // the install finds nothing to run. The explicit null is needed because a moved-from
    // std::function has an unspecified value.
    auto install = std::move(m_installNow);
    m_installNow = nullptr;
    install();
}

void UpdateDriver::announceUpdate(const QString &version, bool ready)
{
    m_availableVersion = version;
    m_readyToInstall = ready;
    Q_EMIT changed();
    const QString key = notifiedKey(version, ready);
    // The closing dash keeps versions apart: for 2.4 the prefix is "updateNotified-2.4-", so a key
    // of 2.4.1 does not match and is removed, while both kinds of 2.4 stay.
    const QString own = kNotifiedPrefix + version + u'-';
    for (const QString &stored : m_defaults.keys()) {
        if (stored.startsWith(kNotifiedPrefix) && !stored.startsWith(own))
            m_defaults.remove(stored);
    }
    // Only the notice is limited to once; the state above is published again at each announcement.
    if (m_defaults.boolValue(key))
        return;
    m_defaults.setValue(key, true);
    if (!m_post)
        return;
    if (ready) {
        m_post({QStringLiteral("vesko-update-") + version, QStringLiteral("Vesko %1 готов к установке").arg(version),
                QStringLiteral("В меню Vesko нажми «Обновиться», или обновление установится при следующем выходе."), true});
    } else {
        m_post({QStringLiteral("vesko-update-") + version, QStringLiteral("Доступен Vesko ") + version,
                QStringLiteral("Открой меню Vesko, чтобы обновиться."), true});
    }
}

void UpdateDriver::setWaiting(bool waiting)
{
    m_waits = waiting;
    Q_EMIT changed();
    // Only the start of a wait posts a notice; its end just clears the flag.
    if (waiting && m_post)
        m_post({QStringLiteral("vesko-update-waits"), QStringLiteral("Vesko обновится после записи"),
                QStringLiteral("Приложение перезапустится, когда закончатся диктовка и запись разговора."), false});
}

} // namespace vesko

#include "moc_updatedriver.cpp"
