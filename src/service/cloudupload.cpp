/*
 * Carries one recording from a file or memory to the transcription service and decodes the answer.
 * Preparation reads, hashes and encodes the audio on a pool thread; the request built from it is
 * then authorized, sent and, if need be, sent again. Failures travel outward as exceptions whose
 * type tells what became of the recording: not sent, definitively refused, refused with a wait, or
 * failed with the outcome open. A coroutine may resume after the uploader is gone, so m_alive is
 * checked after such waits before members are used.
 */
#include "cloudupload.h"

#include "retryafter.h"
#include "timelimit.h"
#include "wirecoding.h"

#include <support/async.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/identifiers.h>
#include <support/sha256.h>
#include <support/wavformat.h>

#include <QFile>
#include <QFutureWatcher>
#include <QLocale>
#include <QPointer>
#include <QtConcurrent>

#include <stdexcept>

namespace vesko {

namespace {
const QString kProcessingTooLong = QStringLiteral("Обработка записи заняла слишком много времени. Повтори попытку.");
const QString kNoBodyProgress = QStringLiteral("Не удалось подключиться к серверу Vesko. Запись сохранена для повтора.");

qint64 ms(Duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

bool isRetryStatus(int status) { return status == 502 || status == 503 || status == 504; }

// Too many requests: like the retry statuses it may name its wait, and it passes by itself.
constexpr int kTooManyRequests = 429;

// The longest "Retry-After" the upload waits out itself; after a longer one the recording
// waits as a saved dictation instead.
constexpr std::chrono::seconds kLongestAnnouncedWait{30};

enum class ConnectionFailure { offline, connectionTimeout };
// Thrown by the watchdog and turned into a VeskoAPIError in performUploadAttempt(). Its own type
// keeps it apart from the session's TransportError.
struct ConnectionFailureError : std::exception {
    ConnectionFailure failure;
    explicit ConnectionFailureError(ConnectionFailure f) : failure(f) {}
};

// A line break would end a header line early, and a quote would end the quoted name or file name.
// Field values stand in the part's body, so quotes are allowed there; context_bias, a JSON array,
// needs them.
void checkHeaderSafe(const QString &text, bool allowQuote, const char *what)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || (!allowQuote && c == u'"'))
            throw std::invalid_argument(std::string("multipart ") + what + " holds a line break or quote");
    }
}
} // namespace

// --- the recording helpers' defaults ---------------------------------------------------------

bool UploadAudioPreparer::isCanonicalWAV(const QByteArray &b) const { return wav::isCanonical(b); }

// No conversion by default, so a file that is not canonical WAV fails preparation with
// VoiceAnonymizerPrivacyError and is not sent.
std::optional<QByteArray> UploadAudioPreparer::convertToWAV(const QString &) const { return std::nullopt; }

UploadAudio UploadAudioPreparer::uploadAudio(const QByteArray &wav, bool) const
{
    return UploadAudio{wav, QStringLiteral("recording.wav"), QStringLiteral("audio/wav")};
}

QString UploadAudioPreparer::providerLanguage(const QString &language, const std::optional<QString> &) const { return language.toLower(); }

// --- errors ----------------------------------------------------------------------------------

CloudUploadNotSent::CloudUploadNotSent(std::exception_ptr underlying, QString description)
    : m_underlying(std::move(underlying))
    , m_description(std::move(description))
    , m_what(m_description.toStdString())
{
}

// Applies only with attemptsLeft 1, the first send of a round. The repeat runs with 0, after a
// send whose outcome may be open, and its refusal stays an ordinary error. Status and code must
// match as a pair: 400 with validation_error counts, 400 with forbidden does not.
std::optional<CloudUploadRejected> CloudUploadRejected::classify(const VeskoAPIError &error, int attemptsLeft)
{
    if (attemptsLeft != 1 || error.kind() != VeskoAPIError::Kind::api || !error.backendCode())
        return std::nullopt;
    const QString &code = *error.backendCode();
    const int status = error.statusCode();
    const bool definitive = (status == 400 && (code == u"validation_error" || code == u"unsupported_transcription_provider"
                                               || code == u"unsupported_transcription_model"))
                            || (status == 401 && code == u"unauthorized") || (status == 403 && code == u"forbidden")
                            || (status == 429 && code == u"transcription_busy");
    if (!definitive)
        return std::nullopt;
    return CloudUploadRejected(error);
}

const char *VoiceAnonymizerPrivacyError::what() const noexcept
{
    static const std::string text = description().toStdString();
    return text.c_str();
}

QString VoiceAnonymizerPrivacyError::description()
{
    return QStringLiteral("Не удалось подготовить запись. Она не отправлена в облако. Повтори попытку или используй распознавание на устройстве.");
}

// --- uploader --------------------------------------------------------------------------------

CloudUploader::CloudUploader(const VeskoAPIClient &client, std::shared_ptr<const UploadAudioPreparer> preparer,
                             NetworkReachability &reachability)
    : m_client(client)
    , m_preparer(preparer ? std::move(preparer) : std::make_shared<UploadAudioPreparer>())
    , m_reachability(reachability)
{
}

void CloudUploader::log(const QString &line) const
{
    if (m_log)
        m_log(line);
    else
        DiagnosticLogger::shared().log(DiagnosticLogger::Level::Info, QStringLiteral("FlowLatency"), line);
}

// Gives the hints as one JSON array, or nothing when no entry is left. Entries are composed first,
// so an accent that can merge with its letter does not count separately toward the 64; then each
// run of white space becomes one space, so `blue`, a line break and `whale` give `blue whale`.
// Longer entries are skipped, not cut.
std::optional<QString> CloudUploader::contextBiasValue(const std::vector<QString> &contextBias)
{
    json::OrderedJson list = json::OrderedJson::array();
    for (const QString &entry : contextBias) {
        const QString composed = entry.normalized(QString::NormalizationForm_C);
        const QString joined = composed.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).join(u' ');
        if (joined.isEmpty() || joined.size() > 64)
            continue;
        list.push_back(joined.toStdString());
        // Counts kept entries, so skipped ones do not use up a place among the 100.
        if (list.size() == 100)
            break;
    }
    if (list.empty())
        return std::nullopt;
    return QString::fromStdString(list.dump());
}

// Lays out the form with the text fields first and the file last. Options that are absent are left
// out rather than sent empty. The fingerprint belongs to the WAV before encoding, so it need not
// match the bytes in `audio`.
QByteArray CloudUploader::makeMultipartBody(const QString &boundary, const RecordedClip &clip, const QByteArray &audio,
                                            const QString &language, const QString &deviceId, const std::optional<QString> &provider,
                                            const std::optional<QString> &model, const QString &requestId, const QString &fingerprint,
                                            const std::vector<QString> &contextBias, const QString &locale, const QString &timeZone)
{
    std::vector<std::pair<QString, QString>> fields = {
        {QStringLiteral("client_request_id"), requestId.toLower()},
        {QStringLiteral("audio_fingerprint"), fingerprint},
        {QStringLiteral("language"), language},
        {QStringLiteral("source"), QStringLiteral("macos_app")},
        {QStringLiteral("duration_ms"), QString::number(clip.durationMs)},
        {QStringLiteral("device_id"), deviceId},
        {QStringLiteral("device_locale"), locale},
        {QStringLiteral("timezone"), timeZone},
        {QStringLiteral("mode_preference"), QStringLiteral("cloud_only")},
    };
    if (provider)
        fields.emplace_back(QStringLiteral("transcription_provider"), *provider);
    if (model && !model->isEmpty())
        fields.emplace_back(QStringLiteral("transcription_model"), *model);
    if (const auto bias = contextBiasValue(contextBias))
        fields.emplace_back(QStringLiteral("context_bias"), *bias);

    // These checks throw std::invalid_argument before anything is sent. The audio is not searched
    // for the boundary; uploadTranscription() makes the boundary from a fresh UUID, so a clash is
    // not to be expected.
    checkHeaderSafe(boundary, false, "boundary");
    checkHeaderSafe(clip.fileName, false, "file name");
    checkHeaderSafe(clip.mimeType, false, "content type");
    QByteArray body;
    const QByteArray dashBoundary = "--" + boundary.toUtf8();
    for (const auto &[name, value] : fields) {
        checkHeaderSafe(name, false, "field name");
        checkHeaderSafe(value, true, "field value");
        body += dashBoundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    body += dashBoundary + "\r\n";
    body += "Content-Disposition: form-data; name=\"file\"; filename=\"" + clip.fileName.toUtf8() + "\"\r\n";
    body += "Content-Type: " + clip.mimeType.toUtf8() + "\r\n\r\n";
    body += audio;
    // The line break before the closing boundary belongs to the delimiter, not to the audio; the
    // two dashes after it end the whole body.
    body += "\r\n" + dashBoundary + "--\r\n";
    return body;
}

QCoro::Task<CloudUploader::PreparedAudio> CloudUploader::prepareUploadAudio(RecordedClip clip, std::optional<QByteArray> audio,
                                                                           bool flacAllowed, CancellationToken token) const
{
    token.throwIfCancelled();
    Clock &clock = *m_client.environment().clock;
    // The pool task may still run when a cancelled coroutine is gone, so it gets copies and shared
    // pointers and does not capture `this`. The clock is captured by reference and must outlive
    // the task.
    auto preparer = m_preparer;
    struct Outcome {
        PreparedAudio prepared;
        std::exception_ptr error;
        Duration hashed{0};
        Duration encoded{0};
    };
    auto outcome = std::make_shared<Outcome>();
    auto cancelled = std::make_shared<std::atomic<bool>>(false);
    const Duration started = clock.uptimeNow();
    // Hashing and encoding run off the caller's thread.
    QFuture<void> future = QtConcurrent::run([preparer, clip, audio, flacAllowed, outcome, cancelled, &clock, started] {
        try {
            QByteArray wav;
            if (audio) {
                wav = *audio;
            } else {
                QFile file(clip.filePath);
                QByteArray bytes;
                if (file.open(QIODevice::ReadOnly))
                    bytes = file.readAll();
                if (!bytes.isEmpty() && preparer->isCanonicalWAV(bytes)) {
                    wav = bytes;
                } else {
                    auto converted = preparer->convertToWAV(clip.filePath);
                    if (!converted)
                        throw VoiceAnonymizerPrivacyError();
                    wav = *converted;
                }
            }
            // Hashed before encoding, so a recording keeps its fingerprint whatever format it is
            // sent in. `hashed` counts from `started` and thus includes the wait for a pool thread
            // and the reading.
            outcome->prepared.fingerprint = sha256Hex(wav);
            outcome->hashed = clock.uptimeNow() - started;
            // The one point where the task itself looks for cancellation: it can spare the
            // encoding, but an encoding already begun is not interrupted from here.
            if (*cancelled)
                throw CancelledError();
            const Duration encodeStart = clock.uptimeNow();
            outcome->prepared.audio = preparer->uploadAudio(wav, flacAllowed);
            outcome->encoded = clock.uptimeNow() - encodeStart;
        } catch (...) {
            // The exception crosses to the waiting coroutine through `outcome` and is rethrown
            // there with its type kept.
            outcome->error = std::current_exception();
        }
    });
    auto finished = std::make_shared<AsyncEvent>();
    auto watcher = std::make_unique<QFutureWatcher<void>>();
    // Connected before setFuture(), so a task that has already finished is still reported.
    QObject::connect(watcher.get(), &QFutureWatcherBase::finished, watcher.get(), [finished] { finished->set(); });
    watcher->setFuture(future);
    {
        CancellationRegistration registration(token, [finished, cancelled] {
            *cancelled = true;
            finished->set();
        });
        co_await finished->wait();
    }
    // Must come before any look at `outcome`: after a cancellation the task may still be writing
    // to it.
    if (!future.isFinished() || token.isCancelled())
        throw CancelledError();
    if (outcome->error)
        std::rethrow_exception(outcome->error);
    outcome->prepared.readHashMs = ms(outcome->hashed);
    outcome->prepared.encodeMs = ms(outcome->encoded);
    co_return outcome->prepared;
}

QCoro::Task<TranscriptEnvelope> CloudUploader::uploadWithTimeLimit(UploadParameters parameters, CancellationToken token) const
{
    Clock &clock = *m_client.environment().clock;
    // A coroutine lambda keeps its captures in the lambda object, not in its own frame. Holding it
    // in a local of this coroutine keeps them alive until the wait below ends.
    std::function<QCoro::Task<TranscriptEnvelope>(CancellationToken)> upload = [this, parameters](CancellationToken t) -> QCoro::Task<TranscriptEnvelope> {
        co_return co_await uploadTranscription(parameters, t);
    };
    // This limit spans preparation, sending and decoding; the deadline inside
    // uploadTranscription() has the same length but governs only the sending.
    const Duration limit = seconds(uploadLimitSeconds);
    co_return co_await withinTimeLimit<TranscriptEnvelope>(clock, limit, kProcessingTooLong, upload, token);
}

QCoro::Task<TranscriptEnvelope> CloudUploader::uploadTranscription(UploadParameters p, CancellationToken token) const
{
    if (!parseUuid(p.requestId))
        throw VeskoAPIError::invalidResponse();
    const ServiceEnvironment &env = m_client.environment();
    Clock &clock = *env.clock;
    const QDateTime deadline = clock.wallNow().addMSecs(qint64(uploadLimitSeconds * 1000));

    ServiceRequest request = VeskoAPIClient::makeRequest(p.baseURL, QStringLiteral("/v1/transcriptions"), "POST", p.token,
                                                         {{QStringLiteral("include_usage"), QStringLiteral("1")}});
    const QString boundary = QStringLiteral("Boundary-") + upperUuid(QUuid::createUuid());
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary.toUtf8());
    const Duration started = clock.uptimeNow();
    const QString shortId = p.requestId.left(8);

    // An id given by the caller wins, then the resolved identity; with neither, device_id goes out
    // empty.
    QString deviceId;
    if (p.deviceId)
        deviceId = *p.deviceId;
    else if (env.identity)
        deviceId = upperUuid(env.identity->resolve().id);

    const bool flacAllowed = !p.provider || *p.provider == DeveloperTranscriptionProvider::openAI
                             || *p.provider == DeveloperTranscriptionProvider::groq || *p.provider == DeveloperTranscriptionProvider::mistral;
    // At quit the upload may end after the uploader: nothing of it is touched then.
    const std::weak_ptr<const bool> alive = m_alive;
    PreparedAudio prepared;
    try {
        prepared = co_await prepareUploadAudio(p.clip, p.audioData, flacAllowed, token);
        if (alive.expired())
            throw CancelledError();
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &e) {
        if (token.isCancelled())
            throw CancelledError();
        const auto *privacy = dynamic_cast<const VoiceAnonymizerPrivacyError *>(&e);
        // Nothing of the recording has been uploaded at this point, so the failure is marked as
        // not sent, with the original kept inside.
        throw CloudUploadNotSent(std::current_exception(), privacy ? VoiceAnonymizerPrivacyError::description() : QString::fromUtf8(e.what()));
    }
    RecordedClip clip = p.clip;
    // The encoder may have changed the format, so the file part must carry its name and type, not
    // the clip's.
    clip.fileName = prepared.audio.fileName;
    clip.mimeType = prepared.audio.mimeType;
    token.throwIfCancelled();

    const std::optional<QString> providerWire =
        p.provider ? std::optional<QString>(developerTranscriptionProviderIdentifier(*p.provider)) : std::nullopt;
    // Built once: each repeat sends the same body, with the same request id and fingerprint.
    request.body = makeMultipartBody(boundary, clip, prepared.audio.data, m_preparer->providerLanguage(p.language, providerWire), deviceId,
                                     providerWire, p.model, p.requestId, prepared.fingerprint, p.contextBias, QLocale::system().name(),
                                     VeskoAPIClient::currentTimeZoneId());
    request.setHeader("X-Request-Id", p.requestId.toUtf8());

    log(QStringLiteral("upload_prepared request=%1 localMs=%2 readHashMs=%3 privacyMs=%4 encodeMs=%5 bodyBytes=%6 format=%7")
            .arg(shortId)
            .arg(ms(clock.uptimeNow() - started))
            .arg(prepared.readHashMs)
            .arg(prepared.privacyMs)
            .arg(prepared.encodeMs)
            .arg(request.body.size())
            .arg(prepared.audio.mimeType));
    const Duration httpStart = clock.uptimeNow();
    auto httpMs = [&] { return ms(clock.uptimeNow() - httpStart); };

    ServiceReply reply;
    try {
        reply = co_await sendUploadBeforeDeadline(request, deadline, token);
    } catch (...) {
        // Once the uploader is gone even log() is out of bounds, as it reads m_log, so this check
        // comes first.
        if (alive.expired())
            throw CancelledError();
        log(QStringLiteral("upload_failed request=%1 httpMs=%2").arg(shortId).arg(httpMs()));
        throw;
    }
    if (alive.expired())
        throw CancelledError();
    log(QStringLiteral("upload_response request=%1 httpMs=%2 status=%3").arg(shortId).arg(httpMs()).arg(reply.isHttp ? reply.status : 0));
    try {
        m_client.validate(reply);
        co_return wire::decode<TranscriptEnvelope>(reply.body);
    } catch (...) {
        log(QStringLiteral("upload_failed request=%1 httpMs=%2").arg(shortId).arg(httpMs()));
        throw;
    }
}

QCoro::Task<ServiceReply> CloudUploader::sendUploadBeforeDeadline(ServiceRequest request, QDateTime deadline, CancellationToken token) const
{
    Clock &clock = *m_client.environment().clock;
    // Preparation has already used part of the time: 60 s to the deadline less 7 s of hashing and
    // encoding would leave 53 s for the sends and pauses together. With nothing left, no request
    // starts.
    const qint64 leftMs = clock.wallNow().msecsTo(deadline);
    if (leftMs <= 0)
        throw VeskoAPIError::network(kProcessingTooLong);
    std::function<QCoro::Task<ServiceReply>(CancellationToken)> deliver = [this, request](CancellationToken t) -> QCoro::Task<ServiceReply> {
        co_return co_await sendUpload(request, t);
    };
    const Duration left = std::chrono::milliseconds(leftMs);
    co_return co_await withinTimeLimit<ServiceReply>(clock, left, kProcessingTooLong, deliver, token);
}

// One round of sending, and a second if the first is refused with 401 and the authorization can be
// renewed. A round may repeat once, but the 401 rejection caught here comes only from a first
// send, so there are at most three sends: the refused one, the renewed one and its repeat.
QCoro::Task<ServiceReply> CloudUploader::sendUpload(ServiceRequest request, CancellationToken token) const
{
    const std::weak_ptr<const bool> alive = m_alive;
    ServiceRequest authorized = co_await APIRequestAuthorizer::authorizedRequest(std::move(request), *m_client.environment().clock);
    if (alive.expired())
        throw CancelledError();
    std::optional<CloudUploadRejected> rejection;
    try {
        co_return co_await performUploadAttempt(authorized, 1, token);
    } catch (const CloudUploadRejected &r) {
        if (r.underlyingError().statusCode() != 401)
            throw;
        // Kept for use after the handler, because C++ does not allow co_await inside a catch
        // block.
        rejection = r;
    }
    auto renewed = co_await APIRequestAuthorizer::reauthorizedRequest(authorized);
    if (alive.expired())
        throw CancelledError();
    if (!renewed)
        throw *rejection;
    token.throwIfCancelled();
    co_return co_await performUploadAttempt(*renewed, 1, token);
}

// Sends once and repeats itself at most attemptsLeft times. The try block gathers the outcome into
// `failure`, `neverConnected`, `announcedWait` and `giveUp`; the code after it decides whether to
// throw or to pause and repeat.
QCoro::Task<ServiceReply> CloudUploader::performUploadAttempt(ServiceRequest request, int attemptsLeft, CancellationToken token) const
{
    // The context headers go onto a copy, so a repeat starts from `request` and gets them anew.
    ServiceRequest attempt = request;
    m_client.applyContextHeaders(attempt);
    m_client.checkGuard(attempt);
    token.throwIfCancelled();
    Clock &clock = *m_client.environment().clock;

    // The connection's watch: network availability and whether any body byte left.
    struct Connection {
        bool bodyStarted = false;
        std::optional<Duration> offlineSince;
    };
    auto connection = std::make_shared<Connection>();
    // Receiver of the availability signal: when it is destroyed the handler is disconnected, which
    // matters because the handler holds the clock by reference.
    QObject context;
    auto onAvailability = [connection, &clock](NetworkReachability::Availability a) {
        if (a == NetworkReachability::Availability::unavailable) {
            if (!connection->offlineSince)
                connection->offlineSince = clock.uptimeNow();
        } else {
            connection->offlineSince.reset();
        }
    };
    // The signal tells of changes, so an outage already under way has to be asked for.
    onAvailability(m_reachability.availability());
    QObject::connect(&m_reachability, &NetworkReachability::availabilityChanged, &context, onAvailability);

    auto observer = std::make_shared<ExchangeObserver>();
    observer->uploadProgress = [connection](qint64 sent, qint64) {
        if (sent > 0)
            connection->bodyStarted = true;
    };
    if (const auto rid = attempt.header("X-Request-Id"); rid && parseUuid(QString::fromUtf8(*rid))) {
        const QString shortId = upperUuid(*parseUuid(QString::fromUtf8(*rid))).left(8);
        observer->finished = [this, alive = std::weak_ptr<const bool>(m_alive), shortId](const ExchangeTiming &t) {
            if (alive.expired())
                return;
            log(QStringLiteral("upload_network request=%1 transaction=0 taskMs=%2 dnsMs=-1 connectMs=-1 tlsMs=-1 setupMs=-1 uploadMs=-1 "
                               "waitMs=%3 downloadMs=-1 bytesSent=%4 cellular=false reused=%5 proxy=false protocol=%6")
                    .arg(shortId)
                    .arg(t.taskMs)
                    .arg(t.waitMs)
                    .arg(t.bytesSent)
                    .arg(t.reused ? QStringLiteral("true") : QStringLiteral("false"))
                    .arg(t.protocol));
        };
    }

    APISession *session = m_client.session();
    const Duration started = clock.uptimeNow();
    std::function<QCoro::Task<ServiceReply>(CancellationToken)> run = [session, attempt, observer](CancellationToken t) -> QCoro::Task<ServiceReply> {
        co_return co_await session->perform(attempt, t, observer);
    };
    // Gives no value and ends only by throwing. It looks about every 100 ms: an outage that starts
    // 250 ms into the attempt is 450 ms old at the 700 ms look and 550 ms old at 800 ms, where it
    // throws.
    std::function<QCoro::Task<ServiceReply>(CancellationToken)> watchdog = [connection, &clock, started](CancellationToken t) -> QCoro::Task<ServiceReply> {
        for (;;) {
            const bool elapsed = co_await sleepFor(clock, std::chrono::milliseconds(100), t);
            if (!elapsed)
                throw CancelledError();
            const Duration now = clock.uptimeNow();
            if (connection->offlineSince && now - *connection->offlineSince >= std::chrono::milliseconds(500))
                throw ConnectionFailureError(ConnectionFailure::offline);
            // Once a body byte has moved, the 12 s limit no longer applies, and a slow upload is
            // left to the session's time-outs and the deadline.
            if (!connection->bodyStarted && now - started >= std::chrono::seconds(12))
                throw ConnectionFailureError(ConnectionFailure::connectionTimeout);
        }
    };

    std::optional<VeskoAPIError> failure;
    std::exception_ptr neverConnected;
    std::optional<std::chrono::seconds> announcedWait;
    bool giveUp = false;
    try {
        auto result = co_await race<ServiceReply>(run, watchdog, token);
        const ServiceReply &reply = result.value;
        bool retryHere = reply.isHttp && isRetryStatus(reply.status) && attemptsLeft >= 1;
        if (reply.isHttp && (isRetryStatus(reply.status) || reply.status == kTooManyRequests))
            announcedWait = retryAfterOf(reply, clock.wallNow());
        // A 429 that names its wait is waited out here as a 503 is.
        if (announcedWait && reply.status == kTooManyRequests && attemptsLeft >= 1)
            retryHere = true;
        // A wait of exactly 30 s is still sat out here. One of 120 s is not: the refusal leaves as
        // CloudUploadRejected if its code is definitive, else as AnnouncedRefusal, and either
        // carries the wait.
        if (announcedWait && *announcedWait > kLongestAnnouncedWait) {
            // Not retried here: the refusal is judged as the last attempt's would be.
            log(QStringLiteral("upload_retry_after %1").arg(announcedWait->count()));
            retryHere = false;
            giveUp = true;
        }
        if (retryHere) {
            failure = VeskoAPIError::api(reply.status, std::nullopt, QString());
        } else {
            try {
                m_client.validate(reply);
                co_return reply;
            } catch (const VeskoAPIError &error) {
                if (auto rejected = CloudUploadRejected::classify(error, attemptsLeft))
                    throw CloudUploadRejected(rejected->underlyingError(), announcedWait);
                failure = error;
            }
        }
    } catch (const ConnectionFailureError &f) {
        if (f.failure == ConnectionFailure::connectionTimeout) {
            log(QStringLiteral("upload_connection no_body_progress"));
            failure = VeskoAPIError::network(kNoBodyProgress);
        } else {
            log(QStringLiteral("upload_connection offline"));
            failure = VeskoAPIError::offline();
        }
    } catch (const TransportError &e) {
        failure = mapURLError(e);
        // Refused or unresolved before any connection: nothing of the recording left.
        if (e.code == TransportError::Code::cannotConnect || e.code == TransportError::Code::cannotFindHost
            || e.code == TransportError::Code::notConnected)
            neverConnected = std::current_exception();
    }

    // `failure` is set on every path that reaches this line; other exceptions, cancellation among
    // them, have left already. A 429 is repeated only when it named its wait.
    const bool retryable = failure->kind() == VeskoAPIError::Kind::network
                           || (failure->kind() == VeskoAPIError::Kind::api
                               && (isRetryStatus(failure->statusCode()) || (failure->statusCode() == kTooManyRequests && announcedWait)));
    if ((!retryable || attemptsLeft < 1 || giveUp) && announcedWait)
        throw AnnouncedRefusal(*failure, *announcedWait); // the saved dictation's retry keeps the wait
    if (!retryable || attemptsLeft < 1 || giveUp) {
        // Tells only that this send did not connect; the level above decides what that means for
        // the sends before it.
        if (neverConnected)
            throw CloudUploadNotSent(neverConnected, failure->description());
        throw *failure;
    }
    Duration pause = std::chrono::milliseconds(900);
    // The announced wait can lengthen the pause but not shorten it: 12 s gives 12 s, 0 s gives 900
    // ms.
    if (announcedWait)
        pause = std::max<Duration>(pause, *announcedWait);
    const std::weak_ptr<const bool> alive = m_alive;
    const bool elapsed = co_await sleepFor(clock, pause, token);
    if (!elapsed || alive.expired())
        throw CancelledError();
    // This send did not connect, so if the repeat does not either, nothing was sent at all and
    // CloudUploadNotSent may pass through.
    if (neverConnected)
        co_return co_await performUploadAttempt(request, attemptsLeft - 1, token);
    // This attempt may have reached the service: a later one that never connected does not
    // make the whole upload one that sent nothing.
    try {
        co_return co_await performUploadAttempt(request, attemptsLeft - 1, token);
    } catch (const CloudUploadNotSent &notSent) {
        std::rethrow_exception(notSent.underlyingError());
    }
}

} // namespace vesko
