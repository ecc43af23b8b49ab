#pragma once
// @brief Cloud recognition of one finished dictation through the service's transcription
// upload, with a status lookup when the upload's outcome was left open.
//
// Order: the device-only policy, the 1,000-byte minimum, the credentials, the device id (once
// per instance), the upload bounded by 180 s, then the text rule (cleanText unless empty,
// else rawText; blank: CloudResultError::empty). A failure that leaves open whether the
// service got the audio (time limit, transport) asks "/v1/transcriptions/<id>" what became of
// the request before giving up. A refusal that asks for another attempt (its "Retry-After",
// or a status answer "retryable") arrives as an AnnouncedRefusal, so the saved dictation is
// retried by itself.
#include "cloudresulterror.h"
#include "pipelineservices.h"

#include <service/cloudupload.h>
#include <service/veskoapiclient.h>

#include <functional>
#include <optional>

namespace vesko {

class TypedSettings;

class CloudTranscriber : public CloudTranscribing {
public:
    struct Dependencies {
        const VeskoAPIClient *client = nullptr;
        const CloudUploader *uploader = nullptr;
        TypedSettings *privacyDefaults = nullptr;
        /// The account-scoped device id as upper-case UUID text (main thread).
        std::function<QString()> deviceID;
    };
    CloudTranscriber(QString displayName, QString baseURL, Dependencies dependencies);

    const QString &displayName() const { return m_displayName; }
    const QString &baseURL() const { return m_baseURL; }

    QCoro::Task<TranscriptEnvelope> transcribe(QByteArray audio, QString language, std::optional<QString> accessToken, QString requestID,
                                               std::vector<QString> contextBias, CancellationToken token = {}) override;

    /// "VeskoAPIBaseURL" of the application's configuration, trimmed; empty when missing.
    static QString configuredBaseURL();
    /// The upload's language field: "auto" outside auto/ru/en/uk, and for "uk" without a
    /// provider or with "mistral".
    static QString providerLanguage(const QString &language, const std::optional<QString> &provider);
    /// The chosen text of a result.
    static QString chosenText(const TranscriptEnvelope::Transcript &transcript);

private:
    QString m_displayName;
    QString m_baseURL;
    Dependencies m_deps;
    std::optional<QString> m_cachedDeviceID;
};

} // namespace vesko
