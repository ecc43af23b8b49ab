#pragma once
// @brief What every service client of the application shares.
//
// ServiceContext keeps the device identity, the device-only request guard and the session
// pool; client() makes a short-lived VeskoAPIClient over them for the time-outs asked.
//
//   auto context = std::make_shared<ServiceContext>(settings);
//   auto user = co_await context->client().fetchCurrentUser(baseURL, token);

#include <service/apisessionpool.h>
#include <service/deviceidentity.h>
#include <service/deviceonlyguard.h>
#include <service/veskoapiclient.h>

#include <support/clock.h>

#include <memory>

namespace vesko {

class TypedSettings;

class ServiceContext {
public:
    /// `appGroup` may be null: the application's settings then hold the App Group keys.
    explicit ServiceContext(TypedSettings &defaults, TypedSettings *appGroup = nullptr,
                            APISessionPool &pool = APISessionPool::shared(), Clock &clock = Clock::system());

    /// A client over the shared session for this pair of time-outs (seconds).
    VeskoAPIClient client(double requestTimeout = 150, double resourceTimeout = 180);
    DeviceIdentity &identity() { return m_identity; }
    /// What views that make their own clients (the device list) need.
    APISessionPool &pool() { return m_pool; }
    ServiceEnvironment environment() { return ServiceEnvironment{&m_defaults, &m_identity, &m_guard, &m_clock}; }
    TypedSettings &defaults() { return m_defaults; }

private:
    TypedSettings &m_defaults;
    APISessionPool &m_pool;
    Clock &m_clock;
    DeviceIdentity m_identity;
    DeviceOnlyRequestGuard m_guard;
};

} // namespace vesko
