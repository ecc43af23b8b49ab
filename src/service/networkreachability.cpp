/*
 * Asks Qt's QNetworkInformation for the current state on each query and passes its change signal
 * on with a freshly mapped value. One monitor, built by the first call of system(), serves the
 * whole process. Nothing is cached between calls, so a query and a signal use the same mapping.
 */
#include "networkreachability.h"

#include <QCoreApplication>
#include <QNetworkInformation>

namespace vesko {

namespace {
class SystemReachability : public NetworkReachability {
public:
    SystemReachability()
    {
        if (QNetworkInformation::loadDefaultBackend() || QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability)) {
            m_info = QNetworkInformation::instance();
            if (m_info) {
                connect(m_info, &QNetworkInformation::reachabilityChanged, this,
                        [this] { Q_EMIT availabilityChanged(availability()); });
            }
        }
    }
    Availability availability() const override
    {
        if (!m_info || !m_info->supports(QNetworkInformation::Feature::Reachability))
            return Availability::available;
        switch (m_info->reachability()) {
        // A machine that reaches only its own site or local network still counts as available.
        case QNetworkInformation::Reachability::Online:
        case QNetworkInformation::Reachability::Site:
        case QNetworkInformation::Reachability::Local:
            return Availability::available;
        case QNetworkInformation::Reachability::Disconnected:
            return Availability::unavailable;
        case QNetworkInformation::Reachability::Unknown:
            break;
        }
        return Availability::unknown;
    }

private:
    QNetworkInformation *m_info = nullptr;
};
} // namespace

NetworkReachability &NetworkReachability::system()
{
    static SystemReachability *instance = [] {
        auto *r = new SystemReachability();
        // The first caller may be on another thread; the change handler runs in the thread this
        // object lives in, so it is moved to the application's.
        if (QCoreApplication::instance())
            r->moveToThread(QCoreApplication::instance()->thread());
        return r;
    }();
    return *instance;
}

} // namespace vesko

#include "moc_networkreachability.cpp"
