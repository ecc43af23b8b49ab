#pragma once
// @brief VeskoAPIClient: the one road to the Vesko service's "/v1/" JSON API.
//
// A client is cheap and holds no base URL and no token: every endpoint method gets both. Each
// request goes makeURL() -> request (60 s, method, headers, body) -> send() -> validate() ->
// decode. send() stamps the client-context and device headers, runs the device-only guard,
// lets the authoriser renew an expiring token, and after HTTP 401 repeats the request once
// with a re-authorised token. Failures arrive as VeskoAPIError (Russian texts), the guard's
// own error, json::DecodeError or CancelledError.
//
//   VeskoAPIClient client(APISessionPool::shared().session(150, 180), environment);
//   auto devices = co_await client.listDevices(baseURL, token);

#include "apisessionpool.h"
#include "deviceidentity.h"
#include "requestauthorizer.h"
#include "requestguard.h"
#include "servicerequest.h"
#include "veskoapierror.h"
#include "wirecoding.h"

#include <support/cancellation.h>
#include <support/clock.h>
#include <support/typedsettings.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>
#include <vector>

namespace vesko {

/// What every client of the process shares: the settings the device-only guard and the device
/// header read, the device identity, the guard and the clock.
struct ServiceEnvironment {
    TypedSettings *defaults = nullptr;
    DeviceIdentity *identity = nullptr;
    const RequestGuard *guard = nullptr;
    Clock *clock = &Clock::system();
};

struct QueryItem {
    QString name;
    std::optional<QString> value;
};

class VeskoAPIClient {
public:
    VeskoAPIClient(APISession *session, ServiceEnvironment environment);

    APISession *session() const { return m_session; }
    bool ownsSession() const { return false; }
    const ServiceEnvironment &environment() const { return m_env; }

    // --- pipeline ---------------------------------------------------------------------------

    /// Trims the base URL, appends `path` (one leading "/" dropped) as path components and sets
    /// the query items in order. Throws VeskoAPIError::invalidBaseURL.
    static QUrl makeURL(const QString &baseURL, const QString &path, const std::vector<QueryItem> &query = {});
    /// A request to `path` below `baseURL`: 60 s, the bearer token when one is given (even an
    /// empty one), "Content-Type: application/json" when `jsonBody` is set.
    static ServiceRequest makeRequest(const QString &baseURL, const QString &path, const QByteArray &method,
                                      const std::optional<QString> &token, const std::vector<QueryItem> &query = {});

    /// One logical request: at most two exchanges. Returns the last reply unjudged.
    QCoro::Task<ServiceReply> send(ServiceRequest request, CancellationToken token = {}) const;
    /// Passes a 2xx reply; otherwise throws VeskoAPIError::api (or invalidResponse).
    void validate(const ServiceReply &reply) const;

    /// The headers the sender stamps: client context, then the cached device id when absent.
    void applyContextHeaders(ServiceRequest &request) const;
    /// Runs the guard; throws its error.
    void checkGuard(const ServiceRequest &request) const;

    /// send() + validate() + decode.
    template<typename T>
    QCoro::Task<T> fetch(ServiceRequest request, CancellationToken token = {}) const
    {
        const ServiceReply reply = co_await send(std::move(request), token);
        validate(reply);
        co_return wire::decode<T>(reply.body);
    }
    QCoro::Task<ServiceReply> fetchRaw(ServiceRequest request, CancellationToken token = {}) const;

private:
    QCoro::Task<ServiceReply> exchange(const ServiceRequest &request, CancellationToken token) const;

    APISession *m_session;
    ServiceEnvironment m_env;
};

} // namespace vesko
