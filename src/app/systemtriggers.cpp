#include "systemtriggers.h"

#include "appmodel.h"

#include <service/networkreachability.h>

#include <QDBusConnection>

namespace vesko::app {

SystemTriggers::SystemTriggers(AppModel &model, NetworkReachability *path, bool watchSystem)
    : QObject(&model)
    , m_model(model)
{
    if (watchSystem) {
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                             this, SLOT(onPrepareForSleep(bool)));
    }
    if (!path && watchSystem)
        path = &NetworkReachability::system();
    if (!path)
        return;
    connect(path, &NetworkReachability::availabilityChanged, this, [this](NetworkReachability::Availability a) {
        m_model.handleNetworkPath(a != NetworkReachability::Availability::unavailable);
    });
    // Started offline, coming online is a return from offline.
    m_model.handleNetworkPath(path->availability() != NetworkReachability::Availability::unavailable);
}

void SystemTriggers::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        m_model.handleWake();
}

} // namespace vesko::app

#include "moc_systemtriggers.cpp"
