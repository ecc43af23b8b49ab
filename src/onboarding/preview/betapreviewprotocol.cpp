/*
 * Talks to the preview service over HTTP and turns each reply into a decoded value or an
 * exception. A call builds its request with makeRequest, which refuses an unusable address, then
 * awaits send, which runs one exchange under a timeout and a cancellation token. The POST steps
 * share post, which adds the bearer token and maps failure replies to PreviewError;
 * fetchConfiguration calls send directly and may ask twice. Session tokens are not kept here: the
 * caller passes them in with each step. Errors travel as exceptions until message() turns one into
 * text for the user.
 */
#include "betapreviewprotocol.h"

#include <service/deviceidentity.h>
#include <service/replyfinished.h>
#include <support/async.h>
#include <support/clock.h>

#include <QNetworkRequest>
#include <QPointer>
#include <QUuid>

namespace vesko::preview {

namespace {
const QString previewPrefix = QStringLiteral("/v1/preview");
// Sent both when a session is created and when consent is given again, so the two steps state the
// same version.
const QByteArray consentBody = QByteArrayLiteral("{\"consent_version\":\"2026-10-16\"}");

QString protocolText(const char *literal) { return QString::fromUtf8(literal); }

PreviewError notConfigured() { return PreviewError::message(protocolText("Адрес сервиса не настроен.")); }

// The map hands its fields over in key order, whatever the order at the call: sendStylization
// yields request_id, style, transcription_request_id.
QByteArray compactObject(const std::map<std::string, std::string> &fields)
{
    json::OrderedJson object = json::OrderedJson::object();
    for (const auto &[key, value] : fields)
        object[key] = value;
    return QByteArray::fromStdString(json::writeJson(object));
}
} // namespace

Protocol::Protocol(QString baseURL, Clock &clock, DeviceIDSource deviceID)
    : m_baseURL(std::move(baseURL))
    , m_clock(clock)
    , m_deviceID(std::move(deviceID))
{
    while (m_baseURL.startsWith(u'/'))
        m_baseURL.remove(0, 1);
    while (m_baseURL.endsWith(u'/'))
        m_baseURL.chop(1);
    m_manager.setCache(nullptr);
    // A redirect is not followed, so a 3xx comes back as a plain status, which post and
    // fetchConfiguration treat as a failure. The bearer token is therefore not carried on to
    // another address.
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    m_manager.setAutoDeleteReplies(false);
}

// Throws PreviewError when the address cannot be used, before anything is sent. Inside the
// coroutines that error reaches the caller at its co_await.
ServiceRequest Protocol::makeRequest(const QString &path, const QByteArray &method) const
{
    const QUrl url(m_baseURL + path, QUrl::StrictMode);
    if (m_baseURL.isEmpty() || !url.isValid() || url.scheme().isEmpty())
        throw notConfigured();
    const QString host = url.host();
    if (url.scheme() != u"https" && host != u"localhost" && host != u"127.0.0.1")
        throw notConfigured();
    if (url.scheme() == u"https" && host.isEmpty())
        throw notConfigured();
    ServiceRequest request;
    request.url = url;
    request.method = method;
    request.baseURL = m_baseURL;
    // Seconds, used by the timer in send. A POST may carry audio and wait for its processing, so
    // it gets 150 against 10 for a GET.
    request.timeout = method == "GET" ? 10 : 150;
    VeskoClientContext::current().apply(request);
    // The client context has precedence; the model's own source only fills the gap, and the header
    // stays absent if that source has no value.
    if (!request.hasHeader("X-Vesko-Device-Id") && m_deviceID) {
        if (const auto id = m_deviceID())
            request.setHeader("X-Vesko-Device-Id", id->toUtf8());
    }
    return request;
}

QCoro::Task<ServiceReply> Protocol::send(ServiceRequest request, CancellationToken token)
{
    token.throwIfCancelled();
    QNetworkRequest qrequest(request.url);
    qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (request.method == "GET") {
        qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    }
    for (const auto &h : request.headers)
        qrequest.setRawHeader(h.first, h.second);
    QNetworkReply *raw = request.method == "GET" ? m_manager.get(qrequest)
                                                 : m_manager.sendCustomRequest(qrequest, request.method, request.body);
    // The reply is the manager's child: a protocol that goes away mid-exchange takes it along,
    // and nothing of `this` is touched after the await.
    const QPointer<QNetworkReply> reply(raw);
    // Taken before the await, since the timer must still be cancelled afterwards without reading a
    // member.
    Clock *clock = &m_clock;
    // Timeout and cancellation both end in abort(), which looks the same on the reply; this flag
    // tells them apart.
    auto timedOut = std::make_shared<bool>(false);
    const Clock::TimerId timer = clock->schedule(seconds(request.timeout), raw, [reply, timedOut] {
        *timedOut = true;
        if (reply)
            reply->abort();
    });
    // Queued, so the abort runs in the reply's own thread through its event loop, not inside the
    // call that cancels.
    CancellationRegistration onCancel(token, [reply] {
        if (reply)
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    });
    co_await replyFinished(raw);
    clock->cancel(timer);
    std::unique_ptr<QNetworkReply, void (*)(QNetworkReply *)> owned(reply.data(), [](QNetworkReply *r) { r->deleteLater(); });
    // Checked before the timeout flag: if both happened, the caller sees a cancellation.
    token.throwIfCancelled();
    if (*timedOut)
        throw TransportError(QNetworkReply::TimeoutError);
    // The status is looked at before the network error because Qt also reports an error for
    // replies such as 404. Those must be returned with their body, from which post reads the
    // service's message.
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        if (reply->error() != QNetworkReply::NoError)
            throw TransportError(reply->error());
        ServiceReply reply;
        reply.isHttp = false;
        co_return reply;
    }
    ServiceReply out;
    out.status = status.toInt();
    out.body = reply->readAll();
    co_return out;
}

// T needs a static decode() taking parsed JSON. Parameters are taken by value because the
// coroutine suspends, and references to a caller's temporaries could dangle by then.
template<typename T>
QCoro::Task<T> Protocol::post(QString path, QByteArray body, QByteArray contentType, std::optional<QString> accessToken,
                              CancellationToken token)
{
    ServiceRequest request = makeRequest(previewPrefix + path, "POST");
    request.setHeader("Content-Type", contentType);
    if (accessToken)
        request.setHeader("Authorization", "Bearer " + accessToken->toUtf8());
    request.body = std::move(body);
    const ServiceReply reply = co_await send(std::move(request), token);
    if (!reply.isHttp)
        throw PreviewError::message(protocolText("Сервис не ответил."));
    if (reply.status < 200 || reply.status > 299) {
        // A failure body that does not decode, such as a proxy's HTML page, leaves this empty and
        // gives the general "unavailable" text.
        std::optional<Failure> failure;
        try {
            failure = Failure::decode(json::parse(reply.body));
        } catch (const json::DecodeError &) {
        }
        if (!failure)
            throw PreviewError::message(protocolText("Проба Vesko временно недоступна. Попробуй позже."));
        // Kept as its own error so that callers can tell it from a failure that only carries text.
        if (failure->error.code == QStringLiteral("preview_retry_exhausted"))
            throw PreviewError::retryExhausted();
        throw PreviewError::message(failure->error.message);
    }
    // A malformed body in a 2xx reply is not caught here; the decoding error goes on to the
    // caller.
    co_return T::decode(json::parse(reply.body));
}

QCoro::Task<Configuration> Protocol::fetchConfiguration(CancellationToken token)
{
    // At most two requests with one delay between them. Only a configuration that has the preview
    // enabled but does not yet allow guest transcription is asked for again; other failures throw
    // at once.
    for (int attempt = 0;; ++attempt) {
        ServiceRequest request = makeRequest(QStringLiteral("/v1/config"), "GET");
        Clock &clock = m_clock;
        const ServiceReply reply = co_await send(std::move(request), token);
        if (!reply.isHttp || reply.status != 200)
            throw PreviewError::message(protocolText("Не удалось проверить доступность Vesko. Повтори попытку — запись и текст сохранены."));
        const Configuration config = Configuration::decode(json::parse(reply.body));
        if (!config.previewEnabled())
            throw PreviewError::message(protocolText("Гостевая проба пока недоступна. Повтори позже или продолжи с аккаунтом."));
        if (config.allowsGuestTranscription())
            co_return config;
        if (attempt >= 1)
            throw PreviewError::message(
                protocolText("Не удалось связаться с сервисом распознавания. Попробуй ещё раз — проба остаётся доступной без регистрации."));
        co_await sleepOrThrow(clock, seconds(readinessRetryDelay), token);
    }
}

QCoro::Task<Session> Protocol::createSession(CancellationToken token)
{
    co_return co_await post<Session>(QStringLiteral("/session"), consentBody, "application/json", std::nullopt, token);
}

QCoro::Task<Session> Protocol::refreshSession(QString refreshToken, CancellationToken token)
{
    QByteArray body = compactObject({{"refresh_token", refreshToken.toStdString()}});
    co_return co_await post<Session>(QStringLiteral("/session/refresh"), std::move(body), "application/json", std::nullopt, token);
}

QCoro::Task<QString> Protocol::sendConsent(QString accessToken, CancellationToken token)
{
    std::optional<QString> bearer(std::move(accessToken));
    const Consent consent = co_await post<Consent>(QStringLiteral("/session/consent"), consentBody, "application/json", bearer, token);
    // The version decoded from the reply, not the one that was sent.
    co_return consent.consentVersion;
}

// The boundary must be the one multipartBody was given, or the service cannot split the body.
QCoro::Task<BetaPreviewResult> Protocol::sendTranscription(QByteArray body, QString boundary, QString accessToken,
                                                           CancellationToken token)
{
    std::optional<QString> bearer(std::move(accessToken));
    const QByteArray type = "multipart/form-data; boundary=" + boundary.toUtf8();
    co_return co_await post<BetaPreviewResult>(QStringLiteral("/transcriptions"), std::move(body), type, bearer, token);
}

QCoro::Task<BetaPreviewResult> Protocol::sendStylization(QString briefID, QString transcriptionRequestID, QString accessToken,
                                                         CancellationToken token)
{
    QByteArray body = compactObject({{"request_id", briefID.toStdString()},
                                     {"transcription_request_id", transcriptionRequestID.toStdString()},
                                     {"style", "brief"}});
    std::optional<QString> bearer(std::move(accessToken));
    co_return co_await post<BetaPreviewResult>(QStringLiteral("/stylizations"), std::move(body), "application/json", bearer, token);
}

QString Protocol::newBoundary()
{
    // 6 + 36 = 42 characters, within the 70 that multipart allows; the random part makes a match
    // inside the audio bytes very unlikely.
    return QStringLiteral("Vesko-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QByteArray Protocol::multipartBody(const QString &requestID, const QString &language, const QString &boundary,
                                   PreviewOutput output, const QByteArray &audio)
{
    const QByteArray b = boundary.toUtf8();
    QByteArray body;
    body.reserve(audio.size() + 512);
    const std::pair<const char *, QByteArray> fields[] = {
        {"request_id", requestID.toUtf8()},
        {"language", language.toUtf8()},
        {"output", output == PreviewOutput::clean ? QByteArrayLiteral("clean") : QByteArrayLiteral("raw")},
    };
    for (const auto &[name, value] : fields) {
        body += "--" + b + "\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
    }
    body += "--" + b + "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"preview.wav\"\r\nContent-Type: audio/wav\r\n\r\n";
    body += audio;
    // The line break before the closing delimiter belongs to the delimiter, so the audio part ends
    // exactly at its last byte.
    body += "\r\n--" + b + "--\r\n";
    return body;
}

// A null pointer or an error of another type falls through to the general text at the end.
QString Protocol::message(std::exception_ptr error)
{
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const TransportError &transport) {
        switch (transport.code()) {
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::TemporaryNetworkFailureError:
            return protocolText("Нет соединения с интернетом. Подключись и повтори. Запись и готовый текст останутся на устройстве до "
                        "окончания пробной сессии.");
        case QNetworkReply::TimeoutError:
            return protocolText("Обработка занимает больше времени. Повтори попытку, записывать заново не нужно.");
        default:
            return protocolText("Не удалось связаться с Vesko. Проверь соединение и повтори попытку.");
        }
    } catch (const PreviewError &preview) {
        return preview.errorDescription();
    } catch (...) {
    }
    return protocolText("Не удалось обработать запись. Повтори попытку.");
}

} // namespace vesko::preview
