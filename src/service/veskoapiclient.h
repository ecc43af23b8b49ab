#pragma once
// @brief VeskoAPIClient: the one road to the Vesko service's "/v1/" JSON API.
//
// A client is cheap and holds no base URL and no token: every endpoint method gets both. Each
// request goes makeURL() -> request (60 s, method, headers, body) -> send() -> validate() ->
// decode. send() stamps the client-context and device headers, runs the device-only guard,
// lets the authoriser renew an expiring token, and after HTTP 401 repeats the request once
// with a re-authorised token. Failures arrive as VeskoAPIError (Russian texts), the guard's
// own error, json::DecodeError or CancelledError.
//
//   VeskoAPIClient client(APISessionPool::shared().session(150, 180), environment);
//   auto devices = co_await client.listDevices(baseURL, token);

#include "apisessionpool.h"
#include "deviceidentity.h"
#include "requestauthorizer.h"
#include "requestguard.h"
#include "servicerecords.h"
#include "servicerequest.h"
#include "veskoapierror.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <utility>
#include <vector>

namespace vesko {
class TypedSettings;

/// What every client of the process shares: the settings the device-only guard and the device
/// header read, the device identity, the guard and the clock.
struct ServiceEnvironment {
    TypedSettings *defaults = nullptr;
    DeviceIdentity *identity = nullptr;
    const RequestGuard *guard = nullptr;
    Clock *clock = &systemClock();
};

struct QueryItem {
    QString name;
    std::optional<QString> value;
};

class VeskoAPIClient {
public:
    VeskoAPIClient(APISession *session, ServiceEnvironment environment);

    APISession *session() const { return m_session; }
    bool ownsSession() const { return false; }
    const ServiceEnvironment &environment() const { return m_env; }

    // --- pipeline ---------------------------------------------------------------------------

    /// Trims the base URL, appends `path` (one leading "/" dropped) as path components and sets
    /// the query items in order. Throws VeskoAPIError::invalidBaseURL.
    static QUrl makeURL(const QString &baseURL, const QString &path, const std::vector<QueryItem> &query = {});
    /// A request to `path` below `baseURL`: 60 s, the bearer token when one is given (even an
    /// empty one), "Content-Type: application/json" when `jsonBody` is set.
    static ServiceRequest makeRequest(const QString &baseURL, const QString &path, const QByteArray &method,
                                      const std::optional<QString> &token, const std::vector<QueryItem> &query = {});

    /// One logical request: at most two exchanges. Returns the last reply unjudged.
    QCoro::Task<ServiceReply> send(ServiceRequest request, CancellationToken token = {}) const;
    /// Passes a 2xx reply; otherwise throws VeskoAPIError::api (or invalidResponse).
    void validate(const ServiceReply &reply) const;

    /// The headers the sender stamps: client context, then the cached device id when absent.
    void applyContextHeaders(ServiceRequest &request) const;
    /// Runs the guard; throws its error.
    void checkGuard(const ServiceRequest &request) const;

    /// send() + validate() + decode (defined in veskoapifetch.h).
    template<typename T>
    QCoro::Task<T> fetch(ServiceRequest request, CancellationToken token = {}) const;
    QCoro::Task<ServiceReply> fetchRaw(ServiceRequest request, CancellationToken token = {}) const;

    // --- account, devices, referrals, export -----------------------------------------------

    QCoro::Task<CurrentUserResponse> fetchCurrentUser(QString baseURL, QString token) const;
    /// PATCH "/v1/auth/me" with the names present in `payload`; the user the service keeps.
    QCoro::Task<CurrentUserResponse> updateProfile(QString baseURL, QString token, ProfileUpdatePayload payload) const;
    /// POST "/v1/support-tickets"; the reply's body is not read.
    QCoro::Task<> submitSupportTicket(QString baseURL, QString token, SupportTicketPayload payload) const;
    /// Registers this computer; retries once with the account-scoped id after a
    /// "device_conflict", then binds the push token when the service offers binding version 2.
    QCoro::Task<> registerDevice(QString baseURL, QString token, QUuid deviceId, std::optional<QString> pushToken = std::nullopt) const;
    /// The refusal of a registration that the account-scoped id may answer.
    static bool isDeviceConflict(const VeskoAPIError &error);
    /// The registration reply offers binding the push token ("push_binding_version" 2).
    static bool offersPushBinding(const QByteArray &body);
    QCoro::Task<std::vector<DeviceInfo>> listDevices(QString baseURL, QString token) const;
    /// `deviceId` must be a UUID (InvalidIdentifierError otherwise); it is sent as given.
    QCoro::Task<> deleteDevice(QString baseURL, QString token, QString deviceId) const;
    QCoro::Task<> validateReferralCode(QString baseURL, QString code) const;
    /// The archive snapshot, read with plain keys (no snake_case conversion).
    template<typename Snapshot>
    QCoro::Task<Snapshot> fetchExportSnapshot(QString baseURL, QString token) const;
    QCoro::Task<ExportResponse> requestExportArchive(QString baseURL, QString token, bool confirmUncertainRetry) const;

    // --- transcripts and transcriptions ----------------------------------------------------

    QCoro::Task<OfflineTranscriptResponse> uploadOfflineTranscripts(QString baseURL, QString token, std::vector<SyncLocalItem> items) const;
    /// Builds the status request of a cloud transcription (id must be a UUID, sent in lower
    /// case; VeskoAPIError::invalidResponse otherwise) and runs it within 15 s.
    QCoro::Task<CloudUploadStatus> fetchUploadStatus(QString baseURL, QString token, QString requestId) const;
    QCoro::Task<CloudUploadStatus> fetchUploadStatusWithinLimit(ServiceRequest request) const;
    /// Warms the connection: HEAD "/v1/health" without a token; returns at once.
    void checkHealth(const QString &baseURL) const;

    QCoro::Task<TranscriptPage> fetchTranscriptSnapshot(QString baseURL, QString token, qint64 limit, std::optional<QString> cursor) const;
    QCoro::Task<TranscriptChangePage> fetchTranscriptChanges(QString baseURL, QString token, qint64 limit, QString cursor) const;
    QCoro::Task<std::optional<QString>> setTranscriptArchived(QString baseURL, QString token, QString transcriptId, bool archived) const;
    QCoro::Task<> deleteSyncedTranscript(QString baseURL, QString token, QString transcriptId) const;
    QCoro::Task<WordAnalyticsResponse> fetchWordAnalytics(QString baseURL, QString token) const;
    QCoro::Task<UserStatsResponse> fetchTranscriptStats(QString baseURL, QString token) const;
    QCoro::Task<OfflineTranscriptResponse> reportOfflineUsage(QString baseURL, QString token, std::vector<ReportOfflineItem> items) const;

    /// GET "/v1/transcripts/speech-speed"; the reply must pass its own isConsistent().
    template<typename History>
    QCoro::Task<History> fetchSpeechSpeedHistory(QString baseURL, QString token, std::optional<QString> before) const;
    /// GET "/v1/referrals/me"; the reply must pass its own isConsistent().
    template<typename Snapshot>
    QCoro::Task<Snapshot> fetchReferrals(QString baseURL, QString token) const;

    // --- configuration, preferences, summaries, account ------------------------------------

    QCoro::Task<std::optional<QString>> fetchCommunityLink(QString baseURL) const;
    QCoro::Task<std::optional<NotificationPreferences>> fetchNotificationPreferences(QString baseURL, QString token) const;
    /// Sends `changes` exactly as given (see NotificationPreferences::changes()).
    QCoro::Task<std::optional<NotificationPreferences>> updateNotificationPreferences(QString baseURL, QString token, Json changes) const;
    QCoro::Task<DailySummaryResponse> requestDailySummary(QString baseURL, QString token, QString date, QString timeZone) const;
    QCoro::Task<ConversationSummaryResponse> requestConversationSummary(QString baseURL, QString token, QString transcript, QString language) const;
    QCoro::Task<ConversationAnswerResponse> askAboutConversation(QString baseURL, QString token, QString transcript, QString question,
                                                                 QString language) const;
    /// True when the service answered 204 (the account is gone), false for another 2xx.
    QCoro::Task<bool> deleteAccount(QString baseURL, QString token, std::optional<QString> password, std::optional<QString> reauthToken) const;

    /// POST "/v1/diagnostics/crash-reports" (sorted keys); returns the reply's status text.
    QCoro::Task<QString> uploadCrashReport(QString baseURL, QString token, QUuid reportId, QString kind, QByteArray payload) const;
    /// The outcome as an HTTP status: 200 on success, the status of a refusal; other errors thrown.
    QCoro::Task<int> uploadCrashReportStatus(QString baseURL, QString token, QUuid reportId, QString kind, QByteArray payload) const;

    // --- conversations and dictionary ------------------------------------------------------

    QCoro::Task<ConversationSnapshotPage> fetchConversationSnapshot(QString baseURL, QString token, std::optional<QString> cursor) const;
    QCoro::Task<ConversationChangesPage> fetchConversationChanges(QString baseURL, QString token, QString syncToken) const;
    /// `conversationId` must be a UUID (InvalidIdentifierError otherwise); sent in lower case.
    QCoro::Task<> deleteConversation(QString baseURL, QString token, QString conversationId) const;
    /// Nothing when the account has no directory yet (HTTP 404).
    QCoro::Task<std::optional<ConversationDirectoryDocument>> fetchConversationDirectory(QString baseURL, QString token) const;
    QCoro::Task<ConversationWriteResult> saveConversationDirectory(QString baseURL, QString token, QString updatedAt, QString payload) const;
    QCoro::Task<std::optional<UserDictionary>> fetchDictionary(QString baseURL, QString token) const;
    QCoro::Task<DictionaryOperationsResponse> sendDictionaryChanges(QString baseURL, QString token, std::vector<DictionaryOperation> operations) const;

    /// The identifier of the current time zone, read when a request is built.
    static QString currentTimeZoneId();

private:
    QCoro::Task<ServiceReply> exchange(const ServiceRequest &request, CancellationToken token) const;

    APISession *m_session;
    ServiceEnvironment m_env;
};

} // namespace vesko
