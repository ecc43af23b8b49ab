/*
 * Builds a request from a base address, a path and query items, sends it, and sorts the outcome
 * into a reply or a thrown error. fetchRaw() chains send() and validate(). Inside send(), headers,
 * guard and authorization come first, then one exchange, or two after a 401. Transport failures
 * are translated in exchange() and HTTP refusals in validate(), so code that calls send() alone
 * must still judge the status itself.
 */
#include "veskoapiclient.h"

#include "logging.h"
#include "wirecoding.h"

VESKO_LOGGING_CATEGORY(lcServiceReply, "Service")

namespace vesko {

// The session and the pointers inside the environment are borrowed and never deleted here. They,
// and the client itself, must outlive every request still in flight, because the coroutines read
// them after resuming.
VeskoAPIClient::VeskoAPIClient(APISession *session, ServiceEnvironment environment)
    : m_session(session)
    , m_env(environment)
{
}

QUrl VeskoAPIClient::makeURL(const QString &baseURL, const QString &path, const std::vector<QueryItem> &query)
{
    const QString trimmed = baseURL.trimmed();
    if (trimmed.isEmpty())
        throw VeskoAPIError::invalidBaseURL();
    QUrl url(trimmed, QUrl::StrictMode);
    // An address without a scheme, such as "example.com/api", parses as a bare path and is refused
    // here. A query or fragment in the base would otherwise end up behind the appended path.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment())
        throw VeskoAPIError::invalidBaseURL();

    QString relative = path;
    if (relative.startsWith(u'/'))
        relative.remove(0, 1);
    QString basePath = url.path(QUrl::FullyEncoded);
    if (!basePath.endsWith(u'/'))
        basePath += u'/';
    // Only "/" is spared, so a "?" in the path becomes "%3F" and cannot start a query. Pass the
    // path unencoded, since "%" turns into "%25". Base path "/api" with "/v1/a b" gives
    // "/api/v1/a%20b".
    const QByteArray encoded = QUrl::toPercentEncoding(relative, "/");
    url.setPath(basePath + QString::fromLatin1(encoded), QUrl::StrictMode);

    if (!query.empty()) {
        QString q;
        for (const auto &item : query) {
            if (!q.isEmpty())
                q += u'&';
            q += QString::fromLatin1(QUrl::toPercentEncoding(item.name));
            // An item without a value adds just its name, while an empty value adds "name=".
            if (item.value)
                q += u'=' + QString::fromLatin1(QUrl::toPercentEncoding(*item.value));
        }
        url.setQuery(q, QUrl::StrictMode);
    }
    if (!url.isValid())
        throw VeskoAPIError::invalidBaseURL();
    return url;
}

ServiceRequest VeskoAPIClient::makeRequest(const QString &baseURL, const QString &path, const QByteArray &method,
                                           const std::optional<QString> &token, const std::vector<QueryItem> &query)
{
    ServiceRequest request;
    request.url = makeURL(baseURL, path, query);
    request.baseURL = baseURL.trimmed();
    request.method = method;
    request.timeout = 60;
    if (token)
        request.setHeader("Authorization", "Bearer " + token->toUtf8());
    return request;
}

void VeskoAPIClient::applyContextHeaders(ServiceRequest &request) const
{
    VeskoClientContext::current().apply(request);
    if (!request.hasHeader("X-Vesko-Device-Id") && m_env.identity) {
        if (const auto id = m_env.identity->cachedResolvedDeviceID())
            request.setHeader("X-Vesko-Device-Id", id->toUtf8());
    }
}

void VeskoAPIClient::checkGuard(const ServiceRequest &request) const
{
    if (m_env.guard)
        m_env.guard->check(request);
}

QCoro::Task<ServiceReply> VeskoAPIClient::exchange(const ServiceRequest &request, CancellationToken token) const
{
    try {
        co_return co_await m_session->perform(request, token);
    } catch (const TransportError &error) {
        // The co_await sits inside the try block so that a failure during the exchange is caught
        // here. Other exceptions pass through unchanged.
        throw mapURLError(error);
    }
}

QCoro::Task<ServiceReply> VeskoAPIClient::send(ServiceRequest request, CancellationToken token) const
{
    applyContextHeaders(request);
    // The guard sees the request with its context headers, and a refusal throws before the
    // authorizer or the session is reached.
    checkGuard(request);
    ServiceRequest authorized = co_await APIRequestAuthorizer::authorizedRequest(std::move(request), *m_env.clock);
    ServiceReply reply = co_await exchange(authorized, token);
    if (!reply.isHttp || reply.status != 401)
        co_return reply;
    auto renewed = co_await APIRequestAuthorizer::reauthorizedRequest(authorized);
    // Without a renewed request the first 401 reply goes back to the caller, where validate()
    // turns it into an error.
    if (!renewed)
        co_return reply;
    // Renewal is not given the token, so a cancellation that arrived meanwhile is noticed here,
    // before the second exchange.
    token.throwIfCancelled();
    co_return co_await exchange(*renewed, token);
}

void VeskoAPIClient::validate(const ServiceReply &reply) const
{
    if (!reply.isHttp)
        throw VeskoAPIError::invalidResponse();
    if (reply.status >= 200 && reply.status <= 299)
        return;
    std::optional<QString> code;
    std::optional<QString> message;
    if (!reply.body.isEmpty()) {
        try {
            const auto body = json::parse(reply.body);
            const auto error = wire::required<json::Json>(body, "error");
            if (!error.is_object())
                throw json::DecodeError("error", "expected an object");
            // Code and message count only as a pair. If either is missing or null, both are
            // dropped and the status alone picks the text: a 429 whose error object has only a
            // code is treated like a 429 with an empty body.
            auto c = wire::required<QString>(error, "code");
            auto m = wire::required<QString>(error, "message");
            code = std::move(c);
            message = std::move(m);
        } catch (const json::DecodeError &) {
            code.reset();
            message.reset();
        }
    }
    // The service's own words stay in the log; people read the sentence errorMessage() chooses.
    qCInfo(lcServiceReply).noquote() << "Service refused:" << reply.status << code.value_or(QStringLiteral("-"))
                                     << message.value_or(QString());
    throw VeskoAPIError::api(reply.status, code, errorMessage(reply.status, code, message));
}

QCoro::Task<ServiceReply> VeskoAPIClient::fetchRaw(ServiceRequest request, CancellationToken token) const
{
    const ServiceReply reply = co_await send(std::move(request), token);
    validate(reply);
    co_return reply;
}

} // namespace vesko
