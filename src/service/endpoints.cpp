// The endpoint methods of VeskoAPIClient: each builds its request, sends it through the
// pipeline, validates and decodes the reply.

#include "timelimit.h"
#include "veskoapifetch.h"

#include <support/async.h>
#include <support/checkednumbers.h>
#include <support/clock.h>
#include <support/graphemes.h>
#include <support/identifiers.h>

#include <QCoreApplication>
#include <QTimeZone>

namespace vesko {

namespace {
QByteArray compact(const OrderedJson &value) { return QByteArray::fromStdString(json::writeJson(value)); }
QByteArray compact(const Json &value) { return QByteArray::fromStdString(json::writeJson(value)); }

void setJsonBody(ServiceRequest &request, QByteArray body)
{
    request.setHeader("Content-Type", "application/json");
    request.body = std::move(body);
}

template<typename Item>
void setListBody(ServiceRequest &request, const char *member, const std::vector<Item> &items)
{
    setJsonBody(request, QByteArray::fromStdString(listBodyText(member, items)));
}

OrderedJson stringObject(std::initializer_list<std::pair<const char *, QString>> members)
{
    // Starting from object() makes an empty list serialise as {} and not as null. The members keep
    // the order of the call.
    OrderedJson o = OrderedJson::object();
    for (const auto &[k, v] : members)
        o[k] = v.toStdString();
    return o;
}

// Called before an id is joined into a URL path, so text such as "a/b" throws and cannot alter the
// path. The id comes back unchanged, so a caller that wants lower case converts it itself. The
// error message quotes at most 64 graphemes of the input.
QString requirePathUuid(const QString &id)
{
    if (!parseUuid(id))
        throw InvalidIdentifierError(QStringLiteral("not a UUID: ") + graphemePrefix(id, 64).toString());
    return id;
}

// A page request's query: the limit, then the cursor when there is one.
std::vector<QueryItem> pageQuery(qint64 limit, const std::optional<QString> &cursor)
{
    // The limit is always present: a limit of 50 without a cursor gives just limit=50, and with
    // the cursor "abc" it gives limit=50 and cursor=abc. A cursor that is set but empty still goes
    // out.
    std::vector<QueryItem> query{{QStringLiteral("limit"), QString::number(limit)}};
    if (cursor)
        query.push_back({QStringLiteral("cursor"), *cursor});
    return query;
}

// The calls that the service counts in the device's time zone, given as the only query item.
ServiceRequest timeZoneRequest(const QString &baseURL, const QString &path, const QByteArray &method, const QString &token)
{
    return VeskoAPIClient::makeRequest(baseURL, path, method, token, {{QStringLiteral("timezone"), VeskoAPIClient::currentTimeZoneId()}});
}

// Both offline calls: the items under "items", in order.
template<typename Item>
ServiceRequest offlineItemsRequest(const QString &baseURL, const QString &path, const QString &token, const std::vector<Item> &items)
{
    ServiceRequest request = timeZoneRequest(baseURL, path, "POST", token);
    setListBody(request, "items", items);
    return request;
}

QString appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("unknown") : v;
}
} // namespace

QString VeskoAPIClient::currentTimeZoneId() { return QString::fromUtf8(QTimeZone::systemTimeZoneId()); }

// --- account, devices, referrals, export ----------------------------------------------------

QCoro::Task<CurrentUserResponse> VeskoAPIClient::fetchCurrentUser(QString baseURL, QString token) const
{
    co_return co_await fetch<CurrentUserResponse>(makeRequest(baseURL, QStringLiteral("/v1/auth/me"), "GET", token));
}

// All three conditions must hold, so a 409 with another backend code is not taken for a device
// conflict and registerDevice() passes it on.
bool VeskoAPIClient::isDeviceConflict(const VeskoAPIError &error)
{
    return error.kind() == VeskoAPIError::Kind::api && error.statusCode() == 409 && error.backendCode() == u"device_conflict";
}

// Decides whether registerDevice() sends the push token. A body that is empty, not JSON or not an
// object counts as no offer, as does a missing version.
bool VeskoAPIClient::offersPushBinding(const QByteArray &body)
{
    const auto parsed = json::tryParse(body).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
    if (parsed.is_discarded() || !parsed.is_object())
        return false;
    const auto it = parsed.find("push_binding_version");
    // Exactly 2 is accepted: 1 and 3 both give false.
    return it != parsed.end() && numbers::exactInteger<qint64>(*it) == 2;
}

// Sends up to three requests: the registration, a second one under the account-scoped id if the
// first meets a device conflict, and one more with the push token if the accepted reply offers
// push binding. One payload is changed step by step and encoded again before each send.
QCoro::Task<> VeskoAPIClient::registerDevice(QString baseURL, QString token, QUuid deviceId, std::optional<QString> pushToken) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/devices/register"), "POST", token);
    request.setHeader("Content-Type", "application/json");
    DeviceIdentity *identity = m_env.identity;

    DeviceRegistrationPayload payload;
    payload.deviceId = upperUuid(deviceId);
    payload.platform = QStringLiteral("macos");
    payload.deviceName = identity ? identity->computerName() : QStringLiteral("Mac");
    payload.deviceModel = identity ? identity->hardwareModel() : QString();
    payload.osVersion = identity ? identity->osVersionString() : QString();
    payload.appVersion = appVersion();
    payload.keyboardEnabled = false;
    payload.timezone = currentTimeZoneId();

    // The account-scoped id to fall back to on a device conflict.
    std::optional<std::pair<QString, QUuid>> alternative;
    // The fallback exists only while the caller registers the installation id of a signed-in user.
    // If deviceId is already the scoped one, a conflict has nothing to fall back to and is thrown.
    if (identity) {
        if (const auto account = identity->currentUserID(); account && identity->installationID() == deviceId)
            alternative = std::make_pair(*account, identity->accountScopedID(deviceId, *account));
    }

    // Captures by reference and replaces just the body, so it must run after each payload change;
    // the headers set above stay in force.
    auto encode = [&] { request.body = QByteArray::fromStdString(coding::encodeText(payload, coding::KeyStyle::service)); };
    encode();
    ServiceReply reply;
    try {
        reply = co_await fetchRaw(request);
    } catch (const VeskoAPIError &error) {
        if (!isDeviceConflict(error) || !alternative)
            throw;
        // co_await is not allowed inside a catch handler, so status 0 carries the decision to
        // retry out of it. The test above guarantees that alternative is set when this line is
        // reached.
        reply.status = 0;
    }
    if (reply.status == 0) {
        payload.deviceId = upperUuid(alternative->second);
        encode();
        reply = co_await fetchRaw(request);
        // Marked only after the service accepted the scoped id; if the second request throws, the
        // flag stays as it was. markScopedIdentity() is for the main thread, so this coroutine
        // must resume there.
        identity->markScopedIdentity(alternative->first);
    }
    // The reply is the one from the registration that succeeded, so after a retry the second reply
    // decides. A missing or empty push token ends the work here with the device registered.
    if (!pushToken || pushToken->isEmpty() || !offersPushBinding(reply.body))
        co_return;
    // The payload still holds the accepted device id, so this request repeats the full
    // registration with the token added. An error here reaches the caller although the device is
    // already registered.
    payload.pushToken = *pushToken;
    payload.pushTokenType = QStringLiteral("apns");
    encode();
    co_await fetchRaw(request);
}

QCoro::Task<std::vector<DeviceInfo>> VeskoAPIClient::listDevices(QString baseURL, QString token) const
{
    auto response = co_await fetch<DevicesResponse>(makeRequest(baseURL, QStringLiteral("/v1/devices"), "GET", token));
    co_return std::move(response.devices);
}

QCoro::Task<> VeskoAPIClient::deleteDevice(QString baseURL, QString token, QString deviceId) const
{
    co_await fetchRaw(makeRequest(baseURL, QStringLiteral("/v1/devices/") + requirePathUuid(deviceId), "DELETE", token));
}

QCoro::Task<> VeskoAPIClient::validateReferralCode(QString baseURL, QString code) const
{
    // No token is passed, so the check needs no signed-in user. The code is trimmed and
    // upper-cased, so " ab12 " is sent as "AB12".
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/referrals/validate"), "POST", std::nullopt);
    request.timeout = 15;
    setJsonBody(request, compact(stringObject({{"code", code.trimmed().toUpper()}})));
    co_await fetchRaw(std::move(request));
}

QCoro::Task<ExportResponse> VeskoAPIClient::requestExportArchive(QString baseURL, QString token, bool confirmUncertainRetry) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/export/archive"), "POST", token);
    OrderedJson body;
    body["confirm_uncertain_retry"] = confirmUncertainRetry;
    setJsonBody(request, compact(body));
    co_return co_await fetch<ExportResponse>(std::move(request));
}

// --- transcripts and transcriptions ---------------------------------------------------------

QCoro::Task<OfflineTranscriptResponse> VeskoAPIClient::uploadOfflineTranscripts(QString baseURL, QString token,
                                                                               std::vector<SyncLocalItem> items) const
{
    auto request = offlineItemsRequest(baseURL, QStringLiteral("/v1/transcripts/offline/upload"), token, items);
    co_return co_await fetch<OfflineTranscriptResponse>(std::move(request));
}

QCoro::Task<CloudUploadStatus> VeskoAPIClient::fetchUploadStatus(QString baseURL, QString token, QString requestId) const
{
    // A malformed id is reported as invalidResponse() and not as InvalidIdentifierError, and no
    // request goes out.
    if (!parseUuid(requestId))
        throw VeskoAPIError::invalidResponse();
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/transcriptions/requests/") + requestId.toLower(), "GET", token);
    request.timeout = 10;
    co_return co_await fetchUploadStatusWithinLimit(std::move(request));
}

QCoro::Task<CloudUploadStatus> VeskoAPIClient::fetchUploadStatusWithinLimit(ServiceRequest request) const
{
    Clock &clock = *m_env.clock;
    // The lambda is a coroutine that reads its captures from the closure, so the closure must
    // outlive the task; the named local keeps one in this frame while the result is awaited. The
    // cancellation token goes on to fetch(), so that a poll past the limit can be cancelled.
    std::function<QCoro::Task<CloudUploadStatus>(CancellationToken)> poll = [this, request](CancellationToken token) -> QCoro::Task<CloudUploadStatus> {
        co_return co_await fetch<CloudUploadStatus>(request, token);
    };
    const Duration limit = std::chrono::seconds(15);
    const QString message = QStringLiteral("Не удалось проверить сохранение записи. Повтори попытку.");
    co_return co_await withinTimeLimit<CloudUploadStatus>(clock, limit, message, poll);
}

void VeskoAPIClient::checkHealth(const QString &baseURL) const
{
    QUrl url(baseURL, QUrl::StrictMode);
    // A base URL that is invalid, relative or without a host ends the call quietly, since this
    // method has no way to report an error.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty())
        return;
    QString path = url.path(QUrl::FullyEncoded);
    // Keeps a path prefix of the base URL: "/api" and "/api/" both lead to "/api/v1/health", and
    // an empty path leads to "/v1/health".
    if (!path.endsWith(u'/'))
        path += u'/';
    url.setPath(path + QStringLiteral("v1/health"), QUrl::StrictMode);
    ServiceRequest request;
    request.url = url;
    request.method = "HEAD";
    request.timeout = 5;
    // This request goes to the session directly, without makeRequest() or fetch(), so the context
    // headers are added by hand.
    applyContextHeaders(request);
    // Fire and forget: the outcome is ignored.
    auto warm = [](APISession *session, ServiceRequest r) -> QCoro::Task<> {
        // Nobody awaits the task, so an exception has no one to reach and is dropped here.
        try {
            co_await session->perform(std::move(r));
        } catch (...) {
        }
    };
    // The session and request are passed as parameters and not captured, because coroutine
    // parameters are copied into the frame and outlive this call, while the lambda object is
    // destroyed on return. The session itself must stay alive until the request ends.
    warm(m_session, std::move(request));
}

QCoro::Task<TranscriptPage> VeskoAPIClient::fetchTranscriptSnapshot(QString baseURL, QString token, qint64 limit,
                                                                    std::optional<QString> cursor) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/transcripts/sync/snapshot"), "GET", token, pageQuery(limit, cursor));
    const auto response = co_await fetch<TranscriptListResponse>(std::move(request));
    TranscriptPage page;
    page.items = sharedSnapshots(response.items);
    page.nextCursor = response.nextCursor;
    page.authoritative = response.authoritative.value_or(false);
    page.syncCheckpoint = response.syncCheckpoint;
    page.protocolVersion = response.protocolVersion;
    co_return page;
}

QCoro::Task<TranscriptChangePage> VeskoAPIClient::fetchTranscriptChanges(QString baseURL, QString token, qint64 limit,
                                                                         QString cursor) const
{
    // The cursor is a plain string here, so it is sent even when empty, whereas a snapshot request
    // can leave it out.
    auto request = makeRequest(baseURL, QStringLiteral("/v1/transcripts/sync/changes"), "GET", token, pageQuery(limit, cursor));
    const auto response = co_await fetch<DeltaSyncResponse>(std::move(request));
    TranscriptChangePage page;
    page.authoritative = response.authoritative;
    page.protocolVersion = response.protocolVersion;
    page.items = sharedSnapshots(response.items);
    page.syncToken = response.syncToken;
    page.hasMore = response.hasMore;
    page.nextCursor = response.nextCursor;
    co_return page;
}

QCoro::Task<std::optional<QString>> VeskoAPIClient::setTranscriptArchived(QString baseURL, QString token, QString transcriptId,
                                                                          bool archived) const
{
    requirePathUuid(transcriptId);
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/transcripts/sync/") + transcriptId.toLower() + QStringLiteral("/archive"),
                                         "PUT", token);
    OrderedJson body;
    body["archived"] = archived;
    setJsonBody(request, compact(body));
    const auto ack = co_await fetch<ArchiveAcknowledgement>(std::move(request));
    // A successful status is not enough: the reply must name the same transcript, repeat the
    // requested state and carry an archive time exactly when archived. With archived true, a reply
    // without archivedAt is refused; with archived false, so is one that has it. Ids are compared
    // without case because the path uses the lower-case form.
    const bool confirmed = ack.id.compare(transcriptId, Qt::CaseInsensitive) == 0 && ack.archived == archived
                           && ack.archivedAt.has_value() == archived;
    if (!confirmed)
        throw VeskoAPIError::network(QStringLiteral("Сервер не подтвердил корзину."));
    co_return ack.archivedAt;
}

QCoro::Task<> VeskoAPIClient::deleteSyncedTranscript(QString baseURL, QString token, QString transcriptId) const
{
    requirePathUuid(transcriptId);
    const auto ack = co_await fetch<DeleteAcknowledgement>(
        makeRequest(baseURL, QStringLiteral("/v1/transcripts/sync/") + transcriptId.toLower(), "DELETE", token));
    // The reply must confirm both the deletion and the id; otherwise the caller gets an error and
    // must not assume that the transcript is gone.
    if (!ack.deleted || ack.id.compare(transcriptId, Qt::CaseInsensitive) != 0)
        throw VeskoAPIError::network(QStringLiteral("Сервер не подтвердил удаление записи."));
}

QCoro::Task<WordAnalyticsResponse> VeskoAPIClient::fetchWordAnalytics(QString baseURL, QString token) const
{
    auto request = timeZoneRequest(baseURL, QStringLiteral("/v1/analytics/words"), "GET", token);
    co_return co_await fetch<WordAnalyticsResponse>(std::move(request));
}

QCoro::Task<UserStatsResponse> VeskoAPIClient::fetchTranscriptStats(QString baseURL, QString token) const
{
    auto request = timeZoneRequest(baseURL, QStringLiteral("/v1/transcripts/stats"), "GET", token);
    co_return co_await fetch<UserStatsResponse>(std::move(request));
}

QCoro::Task<OfflineTranscriptResponse> VeskoAPIClient::reportOfflineUsage(QString baseURL, QString token,
                                                                         std::vector<ReportOfflineItem> items) const
{
    auto request = offlineItemsRequest(baseURL, QStringLiteral("/v1/transcripts/offline/report"), token, items);
    co_return co_await fetch<OfflineTranscriptResponse>(std::move(request));
}

// --- configuration, preferences, summaries, account -----------------------------------------

QCoro::Task<std::optional<QString>> VeskoAPIClient::fetchCommunityLink(QString baseURL) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/config"), "GET", std::nullopt);
    request.timeout = 10;
    const auto config = co_await fetch<Config>(std::move(request));
    if (!config.community)
        co_return std::nullopt;
    co_return config.community->telegramUrl;
}

QCoro::Task<std::optional<NotificationPreferences>> VeskoAPIClient::fetchNotificationPreferences(QString baseURL, QString token) const
{
    auto r = co_await fetch<NotificationPreferencesResponse>(makeRequest(baseURL, QStringLiteral("/v1/notification-preferences"), "GET", token));
    co_return std::move(r.preferences);
}

QCoro::Task<std::optional<NotificationPreferences>> VeskoAPIClient::updateNotificationPreferences(QString baseURL, QString token,
                                                                                                  Json changes) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/notification-preferences"), "PUT", token);
    setJsonBody(request, compact(changes));
    auto r = co_await fetch<NotificationPreferencesResponse>(std::move(request));
    co_return std::move(r.preferences);
}

QCoro::Task<DailySummaryResponse> VeskoAPIClient::requestDailySummary(QString baseURL, QString token, QString date, QString timeZone) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/summaries/daily"), "POST", token);
    request.timeout = 150;
    // The caller names the zone and it goes in the body, unlike timeZoneRequest(), which puts the
    // system zone in the query.
    setJsonBody(request, compact(stringObject({{"date", date}, {"timezone", timeZone}})));
    co_return co_await fetch<DailySummaryResponse>(std::move(request));
}

QCoro::Task<ConversationSummaryResponse> VeskoAPIClient::requestConversationSummary(QString baseURL, QString token, QString transcript,
                                                                                    QString language) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/summaries/conversation"), "POST", token);
    request.timeout = 300;
    setJsonBody(request, compact(stringObject({{"transcript", transcript}, {"language", language}})));
    co_return co_await fetch<ConversationSummaryResponse>(std::move(request));
}

QCoro::Task<ConversationAnswerResponse> VeskoAPIClient::askAboutConversation(QString baseURL, QString token, QString transcript,
                                                                             QString question, QString language) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/summaries/conversation/ask"), "POST", token);
    request.timeout = 300;
    // The transcript travels with each question, since neither a conversation id nor an earlier
    // answer is sent.
    setJsonBody(request, compact(stringObject({{"transcript", transcript}, {"question", question}, {"language", language}})));
    co_return co_await fetch<ConversationAnswerResponse>(std::move(request));
}

QCoro::Task<CurrentUserResponse> VeskoAPIClient::updateProfile(QString baseURL, QString token, ProfileUpdatePayload payload) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/auth/me"), "PATCH", token);
    setJsonBody(request, compact(payload.toJson()));
    co_return co_await fetch<CurrentUserResponse>(std::move(request));
}

QCoro::Task<> VeskoAPIClient::submitSupportTicket(QString baseURL, QString token, SupportTicketPayload payload) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/support-tickets"), "POST", token);
    setJsonBody(request, compact(payload.toJson()));
    co_await fetchRaw(std::move(request));
}

QCoro::Task<bool> VeskoAPIClient::deleteAccount(QString baseURL, QString token, std::optional<QString> password,
                                                std::optional<QString> reauthToken) const
{
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/auth/me"), "DELETE", token);
    // A re-authentication token takes precedence, and a password given with it is not sent. With
    // neither, the body holds an empty password, so the request has exactly one of the two keys in
    // each case.
    if (reauthToken)
        setJsonBody(request, compact(stringObject({{"reauth_token", *reauthToken}})));
    else
        setJsonBody(request, compact(stringObject({{"password", password.value_or(QString())}})));
    const ServiceReply reply = co_await fetchRaw(std::move(request));
    // Only 204 gives true; another status that fetchRaw() lets through gives false, without an
    // exception.
    co_return reply.status == 204;
}

QCoro::Task<QString> VeskoAPIClient::uploadCrashReport(QString baseURL, QString token, QUuid reportId, QString kind, QByteArray payload) const
{
    // The payload is parsed before anything is sent, and a failure is thrown as the same kind of
    // error as a service reply with status 400. uploadCrashReportStatus() therefore returns 400
    // for it, which is not among the statuses that stop the upload pass.
    const auto parsed = json::tryParse(payload).value_or(nlohmann::json(nlohmann::json::value_t::discarded));
    if (parsed.is_discarded() || !parsed.is_object())
        throw VeskoAPIError::api(400, QStringLiteral("invalid_crash_report"), QStringLiteral("Некорректный отчёт о падении."));
    ServiceRequest request = makeRequest(baseURL, QStringLiteral("/v1/diagnostics/crash-reports"), "POST", token);
    request.timeout = 30;
    // The parsed payload is nested as an object, not as a quoted string, so its fields stay
    // readable as JSON.
    Json body{{"report_id", lowerUuid(reportId).toStdString()}, {"kind", kind.toStdString()}, {"payload", parsed}};
    json::WriteOptions sorted;
    // Sorted keys make the body depend only on the content, so sending a report again produces the
    // same bytes.
    sorted.sortedKeys = true;
    setJsonBody(request, QByteArray::fromStdString(json::writeJson(body, sorted)));
    const auto reply = co_await fetch<CrashReportUploadResponse>(std::move(request));
    // This is the status text from the reply body, not the HTTP status.
    co_return reply.status;
}

// Adapts uploadCrashReport() to the form CrashReportSending describes: a number when the service
// answered, an exception when it did not. Success becomes 200 whatever the accepted status was,
// and an API error such as 429 becomes its status code.
QCoro::Task<int> VeskoAPIClient::uploadCrashReportStatus(QString baseURL, QString token, QUuid reportId, QString kind, QByteArray payload) const
{
    try {
        co_await uploadCrashReport(baseURL, token, reportId, kind, payload);
        co_return 200;
    } catch (const VeskoAPIError &error) {
        // Errors of other kinds are thrown on, because returning a number would claim an HTTP
        // answer.
        if (error.kind() == VeskoAPIError::Kind::api)
            co_return error.statusCode();
        throw;
    }
}

// --- conversations and dictionary -----------------------------------------------------------

QCoro::Task<ConversationSnapshotPage> VeskoAPIClient::fetchConversationSnapshot(QString baseURL, QString token,
                                                                                std::optional<QString> cursor) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/conversations/sync/snapshot"), "GET", token, pageQuery(50, cursor));
    request.timeout = 30;
    co_return co_await fetch<ConversationSnapshotPage>(std::move(request));
}

QCoro::Task<ConversationChangesPage> VeskoAPIClient::fetchConversationChanges(QString baseURL, QString token, QString syncToken) const
{
    // The sync token goes out under the query name "cursor". The limit is 100 here, against 50 for
    // the snapshot.
    auto request = makeRequest(baseURL, QStringLiteral("/v1/conversations/sync/changes"), "GET", token,
                               {{QStringLiteral("cursor"), syncToken}, {QStringLiteral("limit"), QStringLiteral("100")}});
    request.timeout = 30;
    co_return co_await fetch<ConversationChangesPage>(std::move(request));
}

QCoro::Task<> VeskoAPIClient::deleteConversation(QString baseURL, QString token, QString conversationId) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/conversations/") + requirePathUuid(conversationId).toLower(), "DELETE", token);
    request.timeout = 30;
    co_await fetchRaw(std::move(request));
}

QCoro::Task<std::optional<ConversationDirectoryDocument>> VeskoAPIClient::fetchConversationDirectory(QString baseURL, QString token) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/conversations/directory"), "GET", token);
    request.timeout = 30;
    // send() is used with a separate validate() so that 404 can be told apart: it means that no
    // directory is stored and gives an empty result. The 404 test must stay ahead of validate(),
    // which would otherwise judge that reply as a failure.
    const ServiceReply reply = co_await send(std::move(request));
    if (reply.isHttp && reply.status == 404)
        co_return std::nullopt;
    validate(reply);
    co_return wire::decode<ConversationDirectoryDocument>(reply.body);
}

QCoro::Task<ConversationWriteResult> VeskoAPIClient::saveConversationDirectory(QString baseURL, QString token, QString updatedAt,
                                                                               QString payload) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/conversations/directory"), "PUT", token);
    // The payload is a string member, so JSON inside it is escaped: {"a":1} is sent as
    // "{\"a\":1}".
    setJsonBody(request, compact(stringObject({{"updated_at", updatedAt}, {"payload", payload}})));
    request.timeout = 30;
    co_return co_await fetch<ConversationWriteResult>(std::move(request));
}

QCoro::Task<std::optional<UserDictionary>> VeskoAPIClient::fetchDictionary(QString baseURL, QString token) const
{
    auto r = co_await fetch<UserDictionaryResponse>(makeRequest(baseURL, QStringLiteral("/v1/dictionary"), "GET", token));
    co_return std::move(r.dictionary);
}

QCoro::Task<DictionaryOperationsResponse> VeskoAPIClient::sendDictionaryChanges(QString baseURL, QString token,
                                                                               std::vector<DictionaryOperation> operations) const
{
    auto request = makeRequest(baseURL, QStringLiteral("/v1/dictionary/changes"), "PATCH", token);
    // The changes go under "operations" in a single request, so one reply answers them together.
    setListBody(request, "operations", operations);
    co_return co_await fetch<DictionaryOperationsResponse>(std::move(request));
}

} // namespace vesko
