#pragma once
// @brief The JSON records of the service's "/v1/" API that the client reads and writes.
//
// Read records have `static T fromJson(const json::Json &, const std::string &path)` and go
// through the service key strategy (wirecoding.h, which their .cpp includes): "next_cursor"
// and "nextCursor" fill `nextCursor`. Written records have `toJson()` giving snake_case keys;
// an optional member without a value is left out, never written as null. Time stamps stay
// text. Map keys (the dictionary's correction pairs) are user text and are never rewritten.

#include <shared/servicereplies.h>
#include <shared/transcriptsnapshot.h>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <set>
#include <vector>

namespace vesko {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// --- account and devices -------------------------------------------------------------------

struct DeviceInfo {
    QString id;
    QString platform;
    QString deviceName;
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    std::optional<bool> keyboardEnabled;
    std::optional<QString> lastActiveAt;
    static DeviceInfo fromJson(const Json &j, const std::string &path);
};

struct DevicesResponse {
    std::vector<DeviceInfo> devices;
    static DevicesResponse fromJson(const Json &j, const std::string &path);
};

/// Body of PATCH "/v1/auth/me".
struct ProfileUpdatePayload {
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> avatarUrl;
    OrderedJson toJson() const;
};

/// Body of POST "/v1/support-tickets".
struct SupportTicketPayload {
    QString category;
    QString message;
    QString source = QStringLiteral("macos_app");
    std::optional<QString> firstName;
    std::optional<QString> lastName;
    std::optional<QString> appVersion;
    std::optional<QString> osVersion;
    std::optional<QString> deviceName;
    std::optional<QString> deviceModel;
    std::optional<std::vector<QString>> screenshotUrls;
    std::optional<QString> diagnosticsUrl;
    OrderedJson toJson() const;
};

struct ExportResponse {
    bool ok = false;
    QString message;
    static ExportResponse fromJson(const Json &j, const std::string &path);
};

struct CrashReportUploadResponse {
    QString status;
    static CrashReportUploadResponse fromJson(const Json &j, const std::string &path);
};

// --- summaries -----------------------------------------------------------------------------

struct DailySummaryItem {
    QString id;
    QString date;
    QString text;
    qint64 transcriptCount = 0;
    qint64 totalWords = 0;
    QString createdAt;
    static DailySummaryItem fromJson(const Json &j, const std::string &path);
};

struct DailySummaryResponse {
    std::optional<DailySummaryItem> summary;
    std::optional<bool> isNew;
    static DailySummaryResponse fromJson(const Json &j, const std::string &path);
};

struct ConversationSummaryResponse {
    struct Section {
        QString title;
        std::vector<QString> points;
        static Section fromJson(const Json &j, const std::string &path);
    };
    struct Name {
        QString speaker;
        QString name;
        std::optional<QString> why;
        static Name fromJson(const Json &j, const std::string &path);
    };
    struct Highlight {
        qint64 turn = 0;
        QString quote;
        static Highlight fromJson(const Json &j, const std::string &path);
    };
    std::optional<QString> title;
    std::optional<QString> overview;
    std::optional<std::vector<Section>> sections;
    std::optional<std::vector<QString>> points;
    std::vector<QString> decisions;
    std::vector<QString> tasks;
    std::optional<std::vector<Name>> names;
    std::optional<std::vector<Highlight>> highlights;
    static ConversationSummaryResponse fromJson(const Json &j, const std::string &path);
};

struct ConversationAnswerResponse {
    QString found;
    QString answer;
    std::vector<qint64> turns;
    static ConversationAnswerResponse fromJson(const Json &j, const std::string &path);
};

// --- transcript sync -----------------------------------------------------------------------

/// One page of the full snapshot, items in their shared form; not authoritative unless said.
struct TranscriptPage {
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<QString> nextCursor;
    bool authoritative = false;
    std::optional<QString> syncCheckpoint;
    std::optional<qint64> protocolVersion;
};

/// One page of changes since a sync token, items in their shared form.
struct TranscriptChangePage {
    std::optional<bool> authoritative;
    std::optional<qint64> protocolVersion;
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<QString> syncToken;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
};

struct ArchiveAcknowledgement {
    QString id;
    bool archived = false;
    std::optional<QString> archivedAt;
    static ArchiveAcknowledgement fromJson(const Json &j, const std::string &path);
};

struct DeleteAcknowledgement {
    QString id;
    bool deleted = false;
    static DeleteAcknowledgement fromJson(const Json &j, const std::string &path);
};

/// One offline transcript of POST "/v1/transcripts/offline/upload"; keys as named.
struct SyncLocalItem {
    QString client_id;
    QString text;
    QString language;
    qint64 word_count = 0;
    qint64 audio_duration_ms = 0;
    QString created_at;
    std::optional<QString> recording_timezone;
    QString provider;
    std::optional<QString> source;
    OrderedJson toJson() const;
};

/// One item of POST "/v1/transcripts/offline/report"; keys as named.
struct ReportOfflineItem {
    QString client_id;
    qint64 word_count = 0;
    QString language;
    qint64 audio_duration_ms = 0;
    QString created_at;
    std::optional<QString> recording_timezone;
    OrderedJson toJson() const;
};

/// One page of the history search: `next` is the item after which the following page starts.
/// The history page cursor: "h8:" + base64url (no "=") of {"created": ..., "id": <lower uuid>}.
struct TranscriptSearchPage {
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<SharedTranscriptSnapshot> next;
    static std::optional<QString> makeCursor(const SharedTranscriptSnapshot &item);
    bool operator==(const TranscriptSearchPage &) const = default;
};

// --- dictionary ----------------------------------------------------------------------------

struct UserDictionary {
    std::map<QString, QString> correctionPairs;
    std::vector<QString> customWords;
    std::optional<QString> updatedAt;
    static UserDictionary fromJson(const Json &j, const std::string &path);
    OrderedJson toJson() const;
};

struct UserDictionaryResponse {
    std::optional<UserDictionary> dictionary;
    static UserDictionaryResponse fromJson(const Json &j, const std::string &path);
};

struct DictionaryOperationsResponse {
    UserDictionary dictionary;
    std::vector<QString> acknowledgedIds;
    static DictionaryOperationsResponse fromJson(const Json &j, const std::string &path);
};

struct DictionaryOperation {
    QString id;
    QString kind;
    QString key;
    std::optional<QString> value;
    OrderedJson toJson() const;
};

// --- conversation sync ---------------------------------------------------------------------

struct ConversationSyncItem {
    std::optional<QString> kind;
    std::optional<QString> id;
    std::optional<QString> createdAt;
    std::optional<QString> updatedAt;
    std::optional<QString> payload;
    bool deleted = false;
    static ConversationSyncItem fromJson(const Json &j, const std::string &path);
};

struct ConversationSnapshotPage {
    std::vector<ConversationSyncItem> items;
    std::optional<QString> nextCursor;
    QString syncCheckpoint;
    static ConversationSnapshotPage fromJson(const Json &j, const std::string &path);
};

struct ConversationChangesPage {
    std::vector<ConversationSyncItem> items;
    QString syncToken;
    bool hasMore = false;
    static ConversationChangesPage fromJson(const Json &j, const std::string &path);
};

struct ConversationDirectoryDocument {
    QString updatedAt;
    QString payload;
    static ConversationDirectoryDocument fromJson(const Json &j, const std::string &path);
};

struct ConversationWriteResult {
    bool accepted = false;
    QString updatedAt;
    static ConversationWriteResult fromJson(const Json &j, const std::string &path);
};

// --- configuration and notification preferences --------------------------------------------

struct Config {
    struct Community {
        std::optional<QString> telegramUrl;
        static Community fromJson(const Json &j, const std::string &path);
    };
    std::optional<Community> community;
    static Config fromJson(const Json &j, const std::string &path);
};

struct NotificationPreferences {
    bool dailySummaryEnabled = false;
    qint64 dailySummaryHour = 0;
    bool pushEnabled = false;
    QString timezone;
    QString summaryLanguage;
    static NotificationPreferences fromJson(const Json &j, const std::string &path);
    /// The five wire keys and their values.
    Json dictionary() const;
    /// The update body: the entries of `changedKeys` (wire keys) plus "timezone".
    Json changes(const std::set<QString> &changedKeys) const;
};

struct NotificationPreferencesResponse {
    std::optional<NotificationPreferences> preferences;
    static NotificationPreferencesResponse fromJson(const Json &j, const std::string &path);
};

// --- cloud transcription -------------------------------------------------------------------

/// Reply of GET "/v1/transcriptions/requests/<id>".
struct CloudUploadStatus {
    QString state;
    std::optional<TranscriptEnvelope::Transcript> transcript;
    static CloudUploadStatus fromJson(const Json &j, const std::string &path);
};

} // namespace vesko
