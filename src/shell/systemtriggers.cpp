/*
 * Passes logind's wake-up signal and the network's availability to two handlers. The network
 * handler is first called from inside the constructor, so whatever it uses must be ready by then.
 */
#include "systemtriggers.h"

#include <service/networkreachability.h>

#include <QDBusConnection>

#include <utility>

namespace vesko::shell {

SystemTriggers::SystemTriggers(Handlers handlers, NetworkReachability *path, bool watchSystem, QObject *parent)
    : QObject(parent)
    , m_handlers(std::move(handlers))
{
    if (watchSystem) {
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                             this, SLOT(onPrepareForSleep(bool)));
    }
    // A path given by the caller wins over the system's. With neither, the constructor stops below
    // and networkPath is never called.
    if (!path && watchSystem)
        path = &NetworkReachability::system();
    if (!path)
        return;
    connect(path, &NetworkReachability::availabilityChanged, this, [this](NetworkReachability::Availability a) {
        m_handlers.networkPath(a != NetworkReachability::Availability::unavailable);
    });
    // Started offline, coming online is a return from offline.
    m_handlers.networkPath(path->availability() != NetworkReachability::Availability::unavailable);
}

void SystemTriggers::onPrepareForSleep(bool sleeping)
{
    // logind sends the signal twice, with true before the sleep and false after it; only the
    // second is a wake.
    if (!sleeping)
        m_handlers.woke();
}

} // namespace vesko::shell

#include "moc_systemtriggers.cpp"
