/*
 * Judges whether the network may carry downloads and signals when that verdict flips. The
 * constructor takes a first reading, then both QNetworkInformation signals feed one comparison
 * with the last verdict.
 */
#include "downloadconnection.h"

#include <QNetworkInformation>

namespace vesko {

namespace {
QNetworkInformation *information()
{
    // The backend is loaded once per process; a failed load is not tried again.
    static const bool loaded = QNetworkInformation::loadDefaultBackend();
    return loaded ? QNetworkInformation::instance() : nullptr;
}

bool usable(QNetworkInformation *info)
{
    if (!info)
        return true;
    const auto reachability = info->reachability();
    const bool online = reachability == QNetworkInformation::Reachability::Online
        || reachability == QNetworkInformation::Reachability::Unknown;
    return online && !info->isMetered();
}
} // namespace

SystemNetworkPathMonitor::SystemNetworkPathMonitor(QObject *parent)
    : NetworkPathMonitor(parent)
{
    QNetworkInformation *info = information();
    m_last = usable(info);
    if (!info)
        return;
    auto update = [this, info] {
        const bool now = usable(info);
        // A change from Online to Unknown, for example, leaves an unmetered path usable and emits
        // nothing.
        if (now != m_last) {
            m_last = now;
            Q_EMIT usabilityChanged(now);
        }
    };
    connect(info, &QNetworkInformation::reachabilityChanged, this, update);
    connect(info, &QNetworkInformation::isMeteredChanged, this, update);
}

bool SystemNetworkPathMonitor::isUsable() const { return usable(information()); }

} // namespace vesko

#include "moc_downloadconnection.cpp"
