/*
 * Sends a text to the stylization endpoint and repeats the request after transient failures until
 * a shared deadline runs out. stylize() checks policy, token, URL and request ID before it builds
 * the body, then loops: the session performs the request, and readStylizationReply() turns the
 * reply into text, an exception, or an empty optional that means "send it again". The attempts
 * share one body, so the service sees the same request ID on a repeat. The device-only policy is
 * checked again in the loop, because the settings can change during a pause.
 */
#include "cloudstylization.h"

#include <service/retryafter.h>
#include <service/veskoapierror.h>
#include <shared/deviceonlypolicy.h>

#include <support/async.h>
#include <support/clock.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/logging.h>
#include <support/typedsettings.h>

#include <QHostAddress>

#include <nlohmann/json.hpp>

namespace vesko {

namespace {

bool isLoopbackHost(const QString &host)
{
    if (host.compare(u"localhost", Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// Failures of the connection itself, where a repeat may succeed. stylize() rethrows a transport
// error with another code at once.
bool isRetryable(const TransportError &error)
{
    using Code = TransportError::Code;
    return error.code == Code::timedOut || error.code == Code::connectionLost || error.code == Code::cannotConnect;
}

// Throws when the policy keeps dictation on the device. Null settings hold no policy to consult,
// so the call goes on.
void refuseDeviceOnly(const TypedSettings *defaults)
{
    if (defaults && isDeviceOnlyRecognitionEnabled(std::nullopt, *defaults))
        throw DictationPrivacyError::cloudActionUnavailable();
}

} // namespace

// m_what is built by diagnosticCode(), which reads m_case and m_status. Members are initialised in
// declaration order, so both must stay declared before m_what. Storing the string lets what()
// return a pointer that lives as long as the error.
StylizationError::StylizationError(Case c, int status)
    : m_case(c)
    , m_status(status)
    , m_what(diagnosticCode().toStdString())
{
}

QString StylizationError::errorDescription() const
{
    switch (m_case) {
    case Case::invalidResponse:
        return QStringLiteral("Сервис стилизации: HTTP %1").arg(m_status);
    case Case::unauthorized:
        return QStringLiteral("Войди в Vesko заново.");
    case Case::emptyResult:
        return QStringLiteral("Пустой ответ сервера.");
    case Case::processing:
        return QStringLiteral("Запрос ещё обрабатывается. Попробуй ещё раз.");
    case Case::unavailable:
        return QStringLiteral("Сервис стилизации временно недоступен. Попробуй ещё раз.");
    }
    return {};
}

// Replaces the bare number of errorDescription() for a refusal by status: 503 reads as the
// "temporarily unavailable" sentence, 429 as too many requests, and 404 as a general failure to
// process the text.
QString StylizationError::description() const
{
    if (m_case != Case::invalidResponse)
        return errorDescription();
    if (m_status >= 500)
        return unavailable().errorDescription();
    if (m_status == 429)
        return QStringLiteral("Слишком много запросов к сервису стилизации. Попробуй чуть позже.");
    return QStringLiteral("Сервис стилизации не смог обработать текст. Попробуй ещё раз.");
}

QString StylizationError::diagnosticCode() const
{
    switch (m_case) {
    case Case::invalidResponse:
        return QStringLiteral("cloud_http_%1").arg(m_status);
    case Case::unauthorized:
        return QStringLiteral("cloud_unauthorized");
    case Case::emptyResult:
        return QStringLiteral("cloud_empty_result");
    case Case::processing:
        return QStringLiteral("cloud_processing");
    case Case::unavailable:
        return QStringLiteral("cloud_unavailable");
    }
    return {};
}

// A stored name that matches no provider is treated like a missing one and falls through to the
// default instead of failing the request.
StylizationProvider configuredStylizationProvider(const TypedSettings &defaults)
{
    const auto raw = defaults.optionalString(QString::fromLatin1(stylizationProviderKey));
    if (raw) {
        if (const auto provider = coding::enumFromRaw<StylizationProvider>(*raw))
            return *provider;
    }
    return StylizationProvider::openai;
}

// The order of checks matters. The body is read before the status is judged, because the
// processing code counts whatever status carries it. With `mayRetry` a 503 gives an empty
// optional; without it the same reply throws invalidResponse(503).
std::optional<QString> readStylizationReply(const ServiceReply &reply, bool mayRetry)
{
    if (!reply.isHttp)
        throw StylizationError::unavailable();
    if (reply.status == 401)
        throw StylizationError::unauthorized();
    std::optional<nlohmann::json> object;
    std::optional<QString> errorCode;
    {
        // A body that does not parse becomes a discarded value, so one test covers both broken
        // JSON and JSON that is not an object. A gateway's HTML page ends here and is then judged
        // by its status.
        nlohmann::json parsed = json::tryParse(reply.body).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
        if (!parsed.is_discarded() && parsed.is_object()) {
            const auto error = parsed.find("error");
            if (error != parsed.end() && error->is_object()) {
                const auto code = error->find("code");
                if (code != error->end() && code->is_string())
                    errorCode = QString::fromStdString(code->get<std::string>());
            }
            // Moved only after the error code has been copied out, since the iterators above point
            // into `parsed`.
            object = std::move(parsed);
        }
    }
    const bool stillProcessing = errorCode == u"stylization_processing";
    if ((stillProcessing || reply.status == 502 || reply.status == 503 || reply.status == 504) && mayRetry)
        return std::nullopt;
    if (stillProcessing)
        throw StylizationError::processing();
    // Success is exactly 200; another 2xx status is reported as an invalid response too.
    if (reply.status != 200)
        throw StylizationError::invalidResponse(reply.status);
    if (object) {
        const auto textValue = object->find("text");
        if (textValue != object->end() && textValue->is_string()) {
            QString result = QString::fromStdString(textValue->get<std::string>());
            if (!result.isEmpty())
                return result;
        }
    }
    // Reached by a 200 whose body is no object, or whose "text" is absent, not a string, or empty.
    throw StylizationError::emptyResult();
}

CloudStylization::CloudStylization(VeskoAPIClient client)
    : m_client(std::move(client))
{
}

std::optional<QUrl> CloudStylization::endpointURL(const QString &baseURL)
{
    QString trimmed = baseURL;
    while (trimmed.startsWith(u'/'))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(u'/'))
        trimmed.chop(1);
    const QUrl url(trimmed + QStringLiteral("/v1/stylization"), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    // The scheme compares exactly as written (QUrl lower-cases it).
    const QString writtenScheme = trimmed.section(u':', 0, 0);
    if (writtenScheme != url.scheme())
        return std::nullopt;
    if (url.scheme() == u"https")
        return url;
    // Plain HTTP would carry the bearer token and the text in the clear: only a local server.
    if (url.scheme() == u"http" && isLoopbackHost(url.host()))
        return url;
    return std::nullopt;
}

QCoro::Task<QString> CloudStylization::stylize(QString text, SharedTextStyle style, std::optional<QString> customPrompt,
                                               QString baseURL, QString accessToken, QString requestID,
                                               std::optional<StylizationProvider> provider,
                                               CancellationToken token) const
{
    // The client is read again after every wait, so this object must outlive the returned task.
    // The arguments are taken by value and live in the coroutine itself.
    const ServiceEnvironment &env = m_client.environment();
    Clock &clock = env.clock ? *env.clock : Clock::system();

    refuseDeviceOnly(env.defaults);
    if (accessToken.isEmpty())
        throw StylizationError::unauthorized();
    const auto url = endpointURL(baseURL);
    if (!url)
        throw StylizationError::unavailable();
    if (!parseUuid(requestID))
        throw StylizationError::unavailable();

    // The first rule that applies wins: the four fixed styles, then the caller's provider, then
    // the setting, then openai. A formal text goes to anthropic even when the caller names groq.
    StylizationProvider chosen = StylizationProvider::openai;
    if (style == SharedTextStyle::formal || style == SharedTextStyle::emoji || style == SharedTextStyle::brief
        || style == SharedTextStyle::yoda)
        chosen = StylizationProvider::anthropic;
    else if (provider)
        chosen = *provider;
    else if (env.defaults)
        chosen = configuredStylizationProvider(*env.defaults);

    nlohmann::ordered_json body = nlohmann::ordered_json::object();
    body["request_id"] = requestID.toStdString();
    body["text"] = text.toStdString();
    body["style"] = coding::enumRaw(style).toStdString();
    body["provider"] = coding::enumRaw(chosen).toStdString();
    // A prompt given with another style is left out of the body.
    if (style == SharedTextStyle::custom && customPrompt)
        body["custom_prompt"] = customPrompt->toStdString();

    ServiceRequest request;
    request.url = *url;
    request.timeout = 60;
    request.method = "POST";
    request.setHeader("Authorization", "Bearer " + accessToken.toUtf8());
    request.setHeader("Content-Type", "application/json");
    request.body = QByteArray::fromStdString(body.dump());
    m_client.applyContextHeaders(request);

    // Fixed once before the first attempt, so attempts and pauses draw on the same 75 s.
    const Duration deadline = clock.continuousNow() + seconds(deadlineSeconds);
    int retries = 0;
    for (;;) {
        token.throwIfCancelled();
        const double left = toSeconds(deadline - clock.continuousNow());
        if (left <= 0)
            throw StylizationError::unavailable();
        // The first attempt gets 70 s, as 75 are left; one that starts 30 s in gets the remaining
        // 45.
        request.timeout = std::min(left, attemptTimeoutSeconds);
        refuseDeviceOnly(env.defaults);
        m_client.checkGuard(request);

        ServiceReply reply;
        // C++ allows no co_await inside a catch handler, so the handler sets this flag and the
        // pause happens after it.
        bool retryAfterTransport = false;
        try {
            reply = co_await m_client.session()->perform(request, token);
        } catch (const TransportError &error) {
            // Cancelling can surface as a transport error; this reports it as a cancellation and
            // prevents a retry.
            token.throwIfCancelled();
            if (retries >= maximumRetries || !isRetryable(error))
                throw;
            retryAfterTransport = true;
        }
        if (retryAfterTransport) {
            const Duration pause = seconds(retryPauseSeconds);
            co_await sleepOrThrow(clock, pause, token);
            ++retries;
            continue;
        }

        // After three retries `mayRetry` is false, so the reader returns text or throws, and the
        // loop cannot go round a fifth time.
        if (const auto result = readStylizationReply(reply, retries < maximumRetries))
            co_return *result;
        Duration pause = seconds(retryPauseSeconds);
        if (const auto announced = retryAfterOf(reply, clock.wallNow())) {
            // The service named its own wait: a retry before it would be refused again, and
            // one after the deadline would come too late.
            if (clock.continuousNow() + *announced >= deadline)
                throw StylizationError::unavailable();
            // The announced wait can only lengthen the pause: 1 s still waits 2 s, and 10 s waits
            // 10 s.
            pause = std::max<Duration>(pause, *announced);
        }
        co_await sleepOrThrow(clock, pause, token);
        ++retries;
    }
}

} // namespace vesko
