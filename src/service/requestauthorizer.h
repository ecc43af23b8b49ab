#pragma once
// @brief Renews the bearer token of a request before it goes out, and once after HTTP 401.
//
// The application registers one process-wide TokenRefreshHandler at start. Just before a
// request is sent, authorizedRequest() reads the token back out of "Authorization: Bearer
// <token>", and when its "exp" claim lies at most 10 s ahead asks the handler for a fresh one.
// After a 401, reauthorizedRequest() asks unconditionally. A new token is used only when it
// differs from the old one and names the same account ("sub", compared in lower case).
// Nothing here throws: every failure leaves the request as it came.

#include "servicerequest.h"

#include <support/clockfwd.h>

#include <QCoroTask>
#include <QDateTime>
#include <QString>

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>

namespace vesko {

/// Takes the stale token exactly as it stood in the request; gives a fresh token or nothing.
using TokenRefreshHandler = std::function<QCoro::Task<std::optional<QString>>(QString)>;

class APIRequestAuthorizer {
public:
    static constexpr double expiryLeeway = 10;

    /// Replaces the registered handler (an empty function clears it).
    static void setRefreshHandler(TokenRefreshHandler handler);

    static QCoro::Task<ServiceRequest> authorizedRequest(ServiceRequest request, const Clock &clock = systemClock());
    static QCoro::Task<std::optional<ServiceRequest>> reauthorizedRequest(ServiceRequest request);

    /// The token of "Authorization: Bearer <token>" (case-sensitive prefix), or nothing.
    static std::optional<QString> bearerToken(const ServiceRequest &request);
    static bool isExpiring(QStringView token, const QDateTime &now, double leeway = expiryLeeway);
};

} // namespace vesko
