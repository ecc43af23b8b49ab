/*
 * Keeps one refresh handler for the process behind a mutex and uses it to swap the bearer token of
 * a request. authorizedRequest() first judges the expiry locally and then relies on
 * reauthorizedRequest(), which asks the handler and checks the subject of what it returns.
 */
#include "requestauthorizer.h"

#include <support/clock.h>
#include <support/jsonwebtoken.h>

#include <memory>
#include <mutex>

namespace vesko {

namespace {
std::mutex &handlerLock()
{
    static std::mutex lock;
    return lock;
}
std::shared_ptr<TokenRefreshHandler> &handlerSlot()
{
    static std::shared_ptr<TokenRefreshHandler> slot;
    return slot;
}
std::shared_ptr<TokenRefreshHandler> currentHandler()
{
    std::lock_guard lock(handlerLock());
    return handlerSlot();
}
} // namespace

void APIRequestAuthorizer::setRefreshHandler(TokenRefreshHandler handler)
{
    // Declared outside the locked block, so the old handler is destroyed after the mutex is
    // released; a destructor that called back into this class would otherwise deadlock.
    std::shared_ptr<TokenRefreshHandler> old;
    {
        std::lock_guard lock(handlerLock());
        old = std::move(handlerSlot());
        handlerSlot() = handler ? std::make_shared<TokenRefreshHandler>(std::move(handler)) : nullptr;
    }
}

std::optional<QString> APIRequestAuthorizer::bearerToken(const ServiceRequest &request)
{
    const auto value = request.header("Authorization");
    if (!value || !value->startsWith("Bearer "))
        return std::nullopt;
    const QString token = QString::fromUtf8(value->mid(7));
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

bool APIRequestAuthorizer::isExpiring(QStringView token, const QDateTime &now, double leeway)
{
    const auto payload = jwtPayload(token);
    // A token without a readable payload or a numeric "exp" counts as not expiring and is sent as
    // it is.
    if (!payload)
        return false;
    auto it = payload->find("exp");
    if (it == payload->end() || !it->is_number())
        return false;
    const double exp = it->get<double>();
    const double nowSeconds = static_cast<double>(now.toMSecsSinceEpoch()) / 1000.0;
    // With exp 1000 and a leeway of 10, this is true from second 990 on, inclusive.
    return nowSeconds >= exp - leeway;
}

QCoro::Task<ServiceRequest> APIRequestAuthorizer::authorizedRequest(ServiceRequest request, const Clock &clock)
{
    const auto token = bearerToken(request);
    if (!token || !isExpiring(*token, clock.wallNow()))
        co_return request;
    // Passes a copy, so the original request is still there to return when no renewal comes back.
    auto renewed = co_await reauthorizedRequest(request);
    if (renewed)
        co_return std::move(*renewed);
    co_return request;
}

QCoro::Task<std::optional<ServiceRequest>> APIRequestAuthorizer::reauthorizedRequest(ServiceRequest request)
{
    const auto token = bearerToken(request);
    if (!token)
        co_return std::nullopt;
    // Without a subject there is nothing to compare a new token with, so the handler is not asked
    // at all.
    const auto oldSubject = jwtSubject(*token);
    if (!oldSubject)
        co_return std::nullopt;
    // The copy keeps the handler alive while it runs; the lock is never held across the call.
    const auto handler = currentHandler();
    if (!handler)
        co_return std::nullopt;
    const std::optional<QString> fresh = co_await (*handler)(*token);
    if (!fresh || *fresh == *token)
        co_return std::nullopt;
    const auto newSubject = jwtSubject(*fresh);
    if (!newSubject || *newSubject != *oldSubject)
        co_return std::nullopt;
    request.setHeader("Authorization", "Bearer " + fresh->toUtf8());
    co_return request;
}

} // namespace vesko
