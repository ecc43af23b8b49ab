#pragma once
// @brief The cloud transcription upload: one finished dictation sent to POST
// "/v1/transcriptions?include_usage=1" as multipart/form-data, with its own transport.
//
// uploadWithTimeLimit() is the form the cloud transcriber calls: everything (audio
// preparation, device lookup, delivery) is bounded by 180 s. Each attempt runs under a
// connectivity watchdog: 0.5 s without a network ends it as offline; 12 s without a body byte
// sent ends it and it is retried once after 0.9 s, as are 502/503/504 and transport failures;
// a refusal's "Retry-After" of up to 30 s lengthens that wait (and makes a 429 retried too), a
// longer one ends the upload and goes with its error to the saved dictation's retry.
// A refusal on the first attempt (400 validation or unsupported provider/model, 401
// "unauthorized" after one re-authorisation, 403 "forbidden", 429 "transcription_busy")
// arrives as CloudUploadRejected; audio that could not be prepared, or attempts that were all
// refused before a connection opened, as CloudUploadNotSent.
// Any other failure leaves open whether the service got the audio. Timings go to the
// "FlowLatency" diagnostic log.

#include "veskoapiclient.h"

#include <shared/servicereplies.h>

#include <QByteArray>
#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vesko {

struct RecordedClip {
    QString filePath;
    qint64 durationMs = 0;
    QString fileName;
    QString mimeType;
};

struct UploadAudio {
    QByteArray data;
    QString fileName;
    QString mimeType;
};

/// The recording pipeline's audio helpers the upload relies on. Called on a worker thread.
class UploadAudioPreparer {
public:
    virtual ~UploadAudioPreparer() = default;
    /// 44-byte canonical header, 16 kHz mono 16-bit PCM.
    virtual bool isCanonicalWAV(const QByteArray &bytes) const;
    /// The file as canonical WAV, or nothing.
    virtual std::optional<QByteArray> convertToWAV(const QString &path) const;
    /// The form to send (FLAC when allowed, WAV, AAC); throws when encoding fails.
    virtual UploadAudio uploadAudio(const QByteArray &wav, bool flacAllowed) const;
    /// The "language" field for this language and provider wire id.
    virtual QString providerLanguage(const QString &language, const std::optional<QString> &provider) const;
};

/// The recording never reached the service (the underlying error says why: the audio's
/// preparation, or the transport's refusal of the connection).
class CloudUploadNotSent : public std::exception {
public:
    explicit CloudUploadNotSent(std::exception_ptr underlying, QString description);
    std::exception_ptr underlyingError() const { return m_underlying; }
    QString description() const { return m_description; }
    const char *what() const noexcept override { return m_what.c_str(); }

private:
    std::exception_ptr m_underlying;
    QString m_description;
    std::string m_what;
};

/// The service answered the first attempt and refused it.
class CloudUploadRejected : public std::exception {
public:
    explicit CloudUploadRejected(VeskoAPIError error, std::optional<std::chrono::seconds> announcedWait = std::nullopt)
        : m_error(std::move(error))
        , m_announcedWait(announcedWait)
    {
    }
    const VeskoAPIError &underlyingError() const { return m_error; }
    /// The wait the refusal named in "Retry-After" before another attempt, if it named one.
    std::optional<std::chrono::seconds> announcedWait() const { return m_announcedWait; }
    QString description() const { return m_error.description(); }
    const char *what() const noexcept override { return m_error.what(); }
    /// A rejection when `attemptsLeft` is 1 and (status, code) is one of the definitive pairs.
    static std::optional<CloudUploadRejected> classify(const VeskoAPIError &error, int attemptsLeft);

private:
    VeskoAPIError m_error;
    std::optional<std::chrono::seconds> m_announcedWait;
};

/// Thrown by the recording helpers when a recording cannot be converted for the cloud.
class VoiceAnonymizerPrivacyError : public std::exception {
public:
    const char *what() const noexcept override;
    static QString description();
};

struct UploadParameters {
    QString baseURL;
    QString token;
    RecordedClip clip;
    QString language;
    std::optional<DeveloperTranscriptionProvider> provider;
    std::optional<QString> model;
    std::optional<QByteArray> audioData;
    std::vector<QString> contextBias;
    std::optional<QString> deviceId;
    QString requestId;
};

class CloudUploader {
public:
    static constexpr double uploadLimitSeconds = 180;
    CloudUploader(const CloudUploader &) = delete;
    CloudUploader &operator=(const CloudUploader &) = delete;

    CloudUploader(const VeskoAPIClient &client, std::shared_ptr<const UploadAudioPreparer> preparer,
                  NetworkReachability &reachability);

    /// Receives every "FlowLatency" line (tests); the diagnostic logger by default.
    void setLog(std::function<void(const QString &)> log) { m_log = std::move(log); }

    QCoro::Task<TranscriptEnvelope> uploadWithTimeLimit(UploadParameters parameters, CancellationToken token = {}) const;
    QCoro::Task<TranscriptEnvelope> uploadTranscription(UploadParameters parameters, CancellationToken token = {}) const;

    struct PreparedAudio {
        UploadAudio audio;
        QString fingerprint;
        qint64 readHashMs = 0;
        qint64 privacyMs = 0;
        qint64 encodeMs = 0;
    };
    QCoro::Task<PreparedAudio> prepareUploadAudio(RecordedClip clip, std::optional<QByteArray> audio, bool flacAllowed,
                                                  CancellationToken token) const;

    /// The form body in its field order. Throws std::invalid_argument when a name, file name or
    /// content type holds CR, LF or a quote, or a value holds CR or LF.
    static QByteArray makeMultipartBody(const QString &boundary, const RecordedClip &clip, const QByteArray &audio,
                                        const QString &language, const QString &deviceId, const std::optional<QString> &provider,
                                        const std::optional<QString> &model, const QString &requestId, const QString &fingerprint,
                                        const std::vector<QString> &contextBias, const QString &locale, const QString &timeZone);
    /// The "context_bias" value, or nothing when no entry survives.
    static std::optional<QString> contextBiasValue(const std::vector<QString> &contextBias);

    QCoro::Task<ServiceReply> sendUploadBeforeDeadline(ServiceRequest request, QDateTime deadline, CancellationToken token) const;
    QCoro::Task<ServiceReply> sendUpload(ServiceRequest request, CancellationToken token) const;
    QCoro::Task<ServiceReply> performUploadAttempt(ServiceRequest request, int attemptsLeft, CancellationToken token) const;

private:
    void log(const QString &line) const;

    const VeskoAPIClient &m_client;
    std::shared_ptr<const UploadAudioPreparer> m_preparer;
    NetworkReachability &m_reachability;
    std::function<void(const QString &)> m_log;
    /// Gone with the uploader: an exchange that ends after it (at quit) logs nothing.
    std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
};

} // namespace vesko
