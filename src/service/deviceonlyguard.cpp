/*
 * Converts a service request, headers included, to a Qt network request and runs the shared
 * device-only policy check on it.
 */
#include "deviceonlyguard.h"

#include <shared/deviceonlypolicy.h>

#include <QNetworkRequest>

namespace vesko {

void DeviceOnlyRequestGuard::check(const ServiceRequest &request) const
{
    QNetworkRequest converted(request.url);
    for (const auto &h : request.headers)
        converted.setRawHeader(h.first, h.second);
    assertCloudRequestAllowed(converted, request.baseURL, m_defaults);
}

} // namespace vesko
