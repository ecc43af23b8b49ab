/*
 * Sends one finished recording to the service and ends with either a transcript or an exception
 * that tells the caller whether the request was refused, never reached the service or is still
 * open. transcribe() first runs the local checks and the upload; a returned envelope settles the
 * matter there. A failed upload is kept and sorted, and only a failure that proves nothing about
 * the service's side leads to the status lookup. Both calls carry the same requestID, which is how
 * the lookup finds the upload. The cached device id is the only state that changes between calls.
 */
#include "cloudtranscriber.h"

#include "applicationconfiguration.h"
#include "typedsettings.h"

#include <recognition/localrecognitionengine.h>
#include <service/retryafter.h>
#include <shared/deviceonlypolicy.h>

#include <QTemporaryDir>

namespace vesko {

// Only uncertain and unreached promise the user that the recording is kept for a retry, so throw
// them only where that holds.
QString CloudResultError::description() const
{
    switch (m_case) {
    case Case::uncertain: return QStringLiteral("Не удалось подтвердить результат. Запись сохранена для повтора в разделе «Заметки».");
    case Case::empty: return QStringLiteral("В записи не удалось распознать речь.");
    case Case::deleted: return QStringLiteral("Эта запись уже удалена из истории.");
    case Case::unreached:
        return QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора в разделе «Заметки».");
    }
    return {};
}

// Returns string literals, so the pointer stays valid after the exception is gone and nothing here
// can throw.
const char *CloudResultError::what() const noexcept
{
    switch (m_case) {
    case Case::uncertain: return "CloudResultError.uncertain";
    case Case::empty: return "CloudResultError.empty";
    case Case::deleted: return "CloudResultError.deleted";
    case Case::unreached: return "CloudResultError.unreached";
    }
    return "CloudResultError";
}

// The pointers in dependencies are not owned: client and uploader must be set and outlive every
// running transcribe(), while a null privacyDefaults or an empty deviceID just skips its step.
CloudTranscriber::CloudTranscriber(QString displayName, QString baseURL, Dependencies dependencies)
    : m_displayName(std::move(displayName))
    , m_baseURL(std::move(baseURL))
    , m_deps(std::move(dependencies))
{
}

QString CloudTranscriber::configuredBaseURL() { return ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey).trimmed(); }

// Case is ignored: "RU" gives "ru", "de" gives "auto", and "UK" gives "uk" only when a provider
// other than "mistral" is named.
QString CloudTranscriber::providerLanguage(const QString &language, const std::optional<QString> &provider)
{
    const QString lower = language.toLower();
    static const QStringList known{QStringLiteral("auto"), QStringLiteral("ru"), QStringLiteral("en"), QStringLiteral("uk")};
    if (!known.contains(lower))
        return QStringLiteral("auto");
    if (lower == u"uk" && (!provider || *provider == u"mistral"))
        return QStringLiteral("auto");
    return lower;
}

QString CloudTranscriber::chosenText(const TranscriptEnvelope::Transcript &t) { return t.cleanText.isEmpty() ? t.rawText : t.cleanText; }

QCoro::Task<TranscriptEnvelope> CloudTranscriber::transcribe(QByteArray audio, QString language, std::optional<QString> accessToken,
                                                             QString requestID, std::vector<QString> contextBias, CancellationToken token)
{
    if (m_deps.privacyDefaults && isDeviceOnlyRecognitionEnabled(std::nullopt, *m_deps.privacyDefaults))
        throw DictationPrivacyError::cloudActionUnavailable();
    // Exactly 1,000 bytes is still refused; 1,001 goes on.
    if (audio.size() <= 1000)
        throw TranscriberError(TranscriberError::Code::audioTooShort);
    if (m_baseURL.isEmpty() || !accessToken || accessToken->isEmpty())
        throw TranscriberError(TranscriberError::Code::transcriptionFailed, QStringLiteral("Не авторизован"));
    if (!m_cachedDeviceID && m_deps.deviceID)
        m_cachedDeviceID = m_deps.deviceID();

    UploadParameters parameters;
    parameters.baseURL = m_baseURL;
    parameters.token = *accessToken;
    // Multiplying before dividing keeps fractions of a second: 1,644 bytes leave 1,600, which
    // gives 50 ms, where dividing first would give 0.
    const qint64 bytes = std::max<qint64>(0, audio.size() - 44);
    parameters.clip = RecordedClip{QDir::tempPath() + QStringLiteral("/upload.wav"), bytes * 1000 / 32000, QStringLiteral("recording.wav"),
                                   QStringLiteral("audio/wav")};
    parameters.language = language;
    parameters.audioData = audio;
    parameters.contextBias = contextBias;
    parameters.deviceId = m_cachedDeviceID;
    parameters.requestId = requestID;

    // C++ forbids co_await inside a catch handler, so the error is stored here and sorted after
    // the block, where the status lookup can still be awaited.
    std::exception_ptr uploadError;
    std::optional<TranscriptEnvelope> envelope;
    try {
        // The guard runs again inside the upload; a refusal here is an upload error like any other.
        QNetworkRequest check(VeskoAPIClient::makeURL(m_baseURL, QStringLiteral("/v1/transcriptions")));
        // This request is built only for the guard to inspect; it is not sent from here.
        check.setRawHeader("Authorization", "Bearer " + accessToken->toUtf8());
        if (m_deps.privacyDefaults)
            assertCloudRequestAllowed(check, m_baseURL, *m_deps.privacyDefaults);
        envelope = co_await m_deps.uploader->uploadWithTimeLimit(parameters, token);
    } catch (...) {
        uploadError = std::current_exception();
    }
    // Tested before the token, so a cancellation that arrives after the upload succeeded does not
    // discard the text.
    if (envelope) {
        if (chosenText(envelope->transcript).trimmed().isEmpty())
            throw CloudResultError(CloudResultError::Case::empty);
        co_return *envelope;
    }
    // Once cancelled, any upload error counts as the cancellation and the service is not asked.
    if (token.isCancelled())
        throw CancelledError();
    // Handlers that throw make the error final; the empty catch-all at the end lets everything
    // else, such as a time limit, fall through to the lookup.
    try {
        std::rethrow_exception(uploadError);
    } catch (const CancelledError &) {
        throw;
    } catch (const CloudUploadNotSent &notSent) {
        // Refused before a connection opened: the service has nothing to be asked about.
        try {
            // An underlying error other than TransportError leaves transcribe() unchanged, because
            // the sibling handlers below do not see it.
            std::rethrow_exception(notSent.underlyingError());
        } catch (const TransportError &) {
            throw CloudResultError(CloudResultError::Case::unreached);
        }
    } catch (const CloudUploadRejected &rejected) {
        if (const auto wait = rejected.announcedWait())
            throw AnnouncedRefusal(rejected.underlyingError(), *wait);
        throw rejected.underlyingError();
    } catch (const DictationPrivacyError &) {
        throw;
    } catch (...) {
    }

    // The outcome is open: ask the service.
    std::optional<CloudUploadStatus> status;
    // A failed lookup is not reported itself; status stays empty and the result is uncertain.
    try {
        status = co_await m_deps.client->fetchUploadStatus(m_baseURL, *accessToken, requestID);
    } catch (...) {
    }
    if (!status)
        throw CloudResultError(CloudResultError::Case::uncertain);
    if (status->state == u"complete") {
        // Complete without a transcript is uncertain, not empty, since empty would claim that no
        // speech was found.
        if (!status->transcript)
            throw CloudResultError(CloudResultError::Case::uncertain);
        if (chosenText(*status->transcript).trimmed().isEmpty())
            throw CloudResultError(CloudResultError::Case::empty);
        co_return TranscriptEnvelope{*status->transcript};
    }
    if (status->state == u"retryable") {
        // The service says the request may be sent again: the upload's own error, as a refusal
        // that asks for another attempt, so the saved dictation is retried by itself.
        try {
            // An AnnouncedRefusal keeps its own wait, a VeskoAPIError gets a wait of zero seconds,
            // and any other type passes through as it is.
            std::rethrow_exception(uploadError);
        } catch (const AnnouncedRefusal &) {
            throw;
        } catch (const VeskoAPIError &error) {
            throw AnnouncedRefusal(error, std::chrono::seconds(0));
        }
    }
    if (status->state == u"empty")
        throw CloudResultError(CloudResultError::Case::empty);
    if (status->state == u"deleted")
        throw CloudResultError(CloudResultError::Case::deleted);
    // Any state not handled above ends here, so an unfamiliar answer keeps the outcome open.
    throw CloudResultError(CloudResultError::Case::uncertain);
}

} // namespace vesko
