#pragma once
// @brief The guest preview's exchanges with the Vesko service.
//
// Its own network access manager (no redirect followed, no cache), the five client-context
// headers and the cached device id; nothing of the signed-in client (no re-authorisation,
// no session pool). Every URL is the base URL text plus a path, accepted only for "https" or
// for the hosts "localhost" and "127.0.0.1".
//
//   GET  /v1/config                       10 s; ready after at most 2 requests 3.2 s apart
//   POST /v1/preview/session              create (consent version in the body)
//   POST /v1/preview/session/refresh      {"refresh_token": ...}
//   POST /v1/preview/session/consent      Bearer
//   POST /v1/preview/transcriptions       Bearer, multipart (request_id, language, output, file)
//   POST /v1/preview/stylizations         Bearer, {"request_id", "transcription_request_id", "style"}
// POSTs time out after 150 s. Failures are PreviewError, TransportError, json::DecodeError or
// CancelledError; message() turns any of them into the text shown.

#include "betapreviewrecords.h"

#include <service/servicerequest.h>
#include <support/cancellation.h>
#include <support/networkaccess.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <functional>
#include <optional>

namespace vesko {
class Clock;
}

namespace vesko::preview {

/// A request that did not get an HTTP answer.
class TransportError : public std::exception {
public:
    explicit TransportError(QNetworkReply::NetworkError code)
        : m_code(code)
    {
    }
    QNetworkReply::NetworkError code() const { return m_code; }
    const char *what() const noexcept override { return "transport error"; }

private:
    QNetworkReply::NetworkError m_code;
};

class Protocol {
public:
    /// The cached device id for "X-Vesko-Device-Id", or nothing to leave it out.
    using DeviceIDSource = std::function<std::optional<QString>()>;

    /// `baseURL` without its leading and trailing "/".
    Protocol(QString baseURL, Clock &clock, DeviceIDSource deviceID = {});

    const QString &baseURL() const { return m_baseURL; }

    /// Succeeds only when the service offers guest transcription.
    QCoro::Task<Configuration> fetchConfiguration(CancellationToken token = {});
    QCoro::Task<Session> createSession(CancellationToken token = {});
    QCoro::Task<Session> refreshSession(QString refreshToken, CancellationToken token = {});
    /// The consent version the service confirmed.
    QCoro::Task<QString> sendConsent(QString accessToken, CancellationToken token = {});
    QCoro::Task<BetaPreviewResult> sendTranscription(QByteArray body, QString boundary, QString accessToken,
                                                     CancellationToken token = {});
    QCoro::Task<BetaPreviewResult> sendStylization(QString briefID, QString transcriptionRequestID, QString accessToken,
                                                   CancellationToken token = {});

    /// "Vesko-" and a new upper-case UUID.
    static QString newBoundary();
    /// The upload body: text parts request_id, language, output, then the file as
    /// "preview.wav", "audio/wav", then the closing delimiter and one line break.
    static QByteArray multipartBody(const QString &requestID, const QString &language, const QString &boundary,
                                    PreviewOutput output, const QByteArray &audio);
    /// The Russian text for any failure of the preview.
    static QString message(std::exception_ptr error);

    /// The request for `path` (after the base URL); throws "Адрес сервиса не настроен." for
    /// a base URL that is not allowed.
    ServiceRequest makeRequest(const QString &path, const QByteArray &method) const;
    /// Seconds to wait between the two readiness requests.
    static constexpr double readinessRetryDelay = 3.2;

private:
    QCoro::Task<ServiceReply> send(ServiceRequest request, CancellationToken token);
    template<typename T>
    QCoro::Task<T> post(QString path, QByteArray body, QByteArray contentType, std::optional<QString> accessToken,
                        CancellationToken token);

    QString m_baseURL;
    Clock &m_clock;
    DeviceIDSource m_deviceID;
    VeskoNetworkAccessManager m_manager;
};

} // namespace vesko::preview
