/*
 * Converts the service's records between JSON and C++ structs, and derives a search cursor and a
 * partial preferences update from them. The fromJson() functions fetch fields through required<>
 * and optional<>, handing p on to each call, and nested records are decoded as fields of the outer
 * one. The toJson() functions either go through put() with camelCase names or write snake_case
 * keys directly, so a new field has to follow the style of its neighbours.
 */
#include "servicerecords.h"

#include "wirecoding.h"

#include <support/identifiers.h>

namespace vesko {

using wire::optional;
using wire::put;
using wire::required;

// Values are passed by position, so their order must follow the members of DeviceInfo. The first
// three are all QString, and swapping two of them would still compile.
DeviceInfo DeviceInfo::fromJson(const Json &j, const std::string &p)
{
    return DeviceInfo{required<QString>(j, "id", p),
                      required<QString>(j, "platform", p),
                      required<QString>(j, "deviceName", p),
                      optional<QString>(j, "appVersion", p),
                      optional<QString>(j, "osVersion", p),
                      optional<bool>(j, "keyboardEnabled", p),
                      optional<QString>(j, "lastActiveAt", p)};
}

DevicesResponse DevicesResponse::fromJson(const Json &j, const std::string &p)
{
    return DevicesResponse{required<std::vector<DeviceInfo>>(j, "devices", p)};
}

OrderedJson ProfileUpdatePayload::toJson() const
{
    OrderedJson o = OrderedJson::object();
    put(o, "firstName", firstName);
    put(o, "lastName", lastName);
    put(o, "avatarUrl", avatarUrl);
    return o;
}

OrderedJson SupportTicketPayload::toJson() const
{
    OrderedJson o = OrderedJson::object();
    put(o, "category", category);
    put(o, "message", message);
    put(o, "source", source);
    put(o, "firstName", firstName);
    put(o, "lastName", lastName);
    put(o, "appVersion", appVersion);
    put(o, "osVersion", osVersion);
    put(o, "deviceName", deviceName);
    put(o, "deviceModel", deviceModel);
    // An absent list adds no key at all, while a present but empty one is sent as []. The key is
    // converted here because the array is assigned directly and does not pass through put().
    if (screenshotUrls) {
        OrderedJson urls = OrderedJson::array();
        for (const auto &u : *screenshotUrls)
            urls.push_back(u.toStdString());
        o[json::toSnakeCase("screenshotUrls")] = urls;
    }
    put(o, "diagnosticsUrl", diagnosticsUrl);
    return o;
}

ExportResponse ExportResponse::fromJson(const Json &j, const std::string &p)
{
    return ExportResponse{required<bool>(j, "ok", p), required<QString>(j, "message", p)};
}

CrashReportUploadResponse CrashReportUploadResponse::fromJson(const Json &j, const std::string &p)
{
    return CrashReportUploadResponse{required<QString>(j, "status", p)};
}

// The two counts are neighbours of the same type, so only their order keeps them apart. Both date
// fields stay text; nothing here parses them.
DailySummaryItem DailySummaryItem::fromJson(const Json &j, const std::string &p)
{
    return DailySummaryItem{required<QString>(j, "id", p),          required<QString>(j, "date", p),
                            required<QString>(j, "text", p),        required<qint64>(j, "transcriptCount", p),
                            required<qint64>(j, "totalWords", p),   required<QString>(j, "createdAt", p)};
}

// Both fields are optional, so a reply without a summary still decodes and callers have to test
// for one.
DailySummaryResponse DailySummaryResponse::fromJson(const Json &j, const std::string &p)
{
    return DailySummaryResponse{optional<DailySummaryItem>(j, "summary", p), optional<bool>(j, "isNew", p)};
}

ConversationSummaryResponse::Section ConversationSummaryResponse::Section::fromJson(const Json &j, const std::string &p)
{
    return Section{required<QString>(j, "title", p), required<std::vector<QString>>(j, "points", p)};
}

ConversationSummaryResponse::Name ConversationSummaryResponse::Name::fromJson(const Json &j, const std::string &p)
{
    return Name{required<QString>(j, "speaker", p), required<QString>(j, "name", p), optional<QString>(j, "why", p)};
}

ConversationSummaryResponse::Highlight ConversationSummaryResponse::Highlight::fromJson(const Json &j, const std::string &p)
{
    return Highlight{required<qint64>(j, "turn", p), required<QString>(j, "quote", p)};
}

ConversationSummaryResponse ConversationSummaryResponse::fromJson(const Json &j, const std::string &p)
{
    // Fields are assigned by name here, so this order need not follow the struct. Only decisions
    // and tasks are required; sections and points may both be absent, and callers must cope with
    // either layout.
    ConversationSummaryResponse r;
    r.title = optional<QString>(j, "title", p);
    r.overview = optional<QString>(j, "overview", p);
    r.sections = optional<std::vector<Section>>(j, "sections", p);
    r.points = optional<std::vector<QString>>(j, "points", p);
    r.decisions = required<std::vector<QString>>(j, "decisions", p);
    r.tasks = required<std::vector<QString>>(j, "tasks", p);
    r.names = optional<std::vector<Name>>(j, "names", p);
    r.highlights = optional<std::vector<Highlight>>(j, "highlights", p);
    return r;
}

// "found" is read as text, not as a boolean like the flags in the acknowledgements below.
ConversationAnswerResponse ConversationAnswerResponse::fromJson(const Json &j, const std::string &p)
{
    return ConversationAnswerResponse{required<QString>(j, "found", p), required<QString>(j, "answer", p),
                                      required<std::vector<qint64>>(j, "turns", p)};
}

// The time is optional even when archived is true, so the flag alone tells the state.
ArchiveAcknowledgement ArchiveAcknowledgement::fromJson(const Json &j, const std::string &p)
{
    return ArchiveAcknowledgement{required<QString>(j, "id", p), required<bool>(j, "archived", p), optional<QString>(j, "archivedAt", p)};
}

DeleteAcknowledgement DeleteAcknowledgement::fromJson(const Json &j, const std::string &p)
{
    return DeleteAcknowledgement{required<QString>(j, "id", p), required<bool>(j, "deleted", p)};
}

// The keys are the wire names themselves, written without conversion. An unset recording_timezone
// or source leaves its key out instead of sending null.
OrderedJson SyncLocalItem::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["client_id"] = client_id.toStdString();
    o["text"] = text.toStdString();
    o["language"] = language.toStdString();
    o["word_count"] = word_count;
    o["audio_duration_ms"] = audio_duration_ms;
    o["created_at"] = created_at.toStdString();
    if (recording_timezone)
        o["recording_timezone"] = recording_timezone->toStdString();
    o["provider"] = provider.toStdString();
    if (source)
        o["source"] = source->toStdString();
    return o;
}

// Describes a dictation by its size, language and times only; unlike SyncLocalItem it carries no
// text, provider or source.
OrderedJson ReportOfflineItem::toJson() const
{
    OrderedJson o = OrderedJson::object();
    o["client_id"] = client_id.toStdString();
    o["word_count"] = word_count;
    o["language"] = language.toStdString();
    o["audio_duration_ms"] = audio_duration_ms;
    o["created_at"] = created_at.toStdString();
    if (recording_timezone)
        o["recording_timezone"] = recording_timezone->toStdString();
    return o;
}

std::optional<QString> TranscriptSearchPage::makeCursor(const SharedTranscriptSnapshot &item)
{
    // An id that is not a UUID yields no cursor, so callers need another way to go on from such an
    // item.
    const auto uuid = parseUuid(item.id);
    if (!uuid)
        return std::nullopt;
    OrderedJson o;
    // The timestamp is copied as text, without parsing, so no precision is lost on the way into
    // the cursor.
    o["created"] = item.createdAt.toStdString();
    // Written in lower case, so that the same id gives the same cursor whichever case it was
    // stored in.
    o["id"] = lowerUuid(*uuid).toStdString();
    const QByteArray bytes = QByteArray::fromStdString(o.dump());
    QByteArray b64 = bytes.toBase64();
    // Switches to the URL-safe alphabet and drops the padding, as '+', '/' and '=' have meanings
    // of their own in a URL. The JSON {"a":1} would become "eyJhIjoxfQ" instead of "eyJhIjoxfQ==".
    b64.replace('+', '-').replace('/', '_').replace("=", "");
    return QStringLiteral("h8:") + QString::fromLatin1(b64);
}

UserDictionary UserDictionary::fromJson(const Json &j, const std::string &p)
{
    return UserDictionary{required<std::map<QString, QString>>(j, "correctionPairs", p),
                          required<std::vector<QString>>(j, "customWords", p), optional<QString>(j, "updatedAt", p)};
}

OrderedJson UserDictionary::toJson() const
{
    OrderedJson o = OrderedJson::object();
    // Starting from object() makes an empty map go out as {}; a default-constructed value would be
    // null. The keys added below are the user's own words, so they are copied unchanged and never
    // treated as field names.
    OrderedJson pairs = OrderedJson::object();
    for (const auto &[k, v] : correctionPairs)
        pairs[k.toStdString()] = v.toStdString();
    o["correction_pairs"] = pairs;
    // For the same reason an empty word list is sent as [] and not as null.
    OrderedJson words = OrderedJson::array();
    for (const auto &w : customWords)
        words.push_back(w.toStdString());
    o["custom_words"] = words;
    put(o, "updatedAt", updatedAt);
    return o;
}

// The dictionary may be missing here, whereas the reply to dictionary operations below requires
// one together with the acknowledged ids.
UserDictionaryResponse UserDictionaryResponse::fromJson(const Json &j, const std::string &p)
{
    return UserDictionaryResponse{optional<UserDictionary>(j, "dictionary", p)};
}

DictionaryOperationsResponse DictionaryOperationsResponse::fromJson(const Json &j, const std::string &p)
{
    return DictionaryOperationsResponse{required<UserDictionary>(j, "dictionary", p),
                                        required<std::vector<QString>>(j, "acknowledgedIds", p)};
}

OrderedJson DictionaryOperation::toJson() const
{
    OrderedJson o = OrderedJson::object();
    put(o, "id", id);
    put(o, "kind", kind);
    put(o, "key", key);
    put(o, "value", value);
    return o;
}

// Only the deleted flag is required, so an entry may arrive without id, kind or payload; callers
// must test these before using them.
ConversationSyncItem ConversationSyncItem::fromJson(const Json &j, const std::string &p)
{
    return ConversationSyncItem{optional<QString>(j, "kind", p),      optional<QString>(j, "id", p),
                                optional<QString>(j, "createdAt", p), optional<QString>(j, "updatedAt", p),
                                optional<QString>(j, "payload", p),   required<bool>(j, "deleted", p)};
}

// The cursor may be absent, but the checkpoint is required on each page, the last one included.
ConversationSnapshotPage ConversationSnapshotPage::fromJson(const Json &j, const std::string &p)
{
    return ConversationSnapshotPage{required<std::vector<ConversationSyncItem>>(j, "items", p), optional<QString>(j, "nextCursor", p),
                                    required<QString>(j, "syncCheckpoint", p)};
}

// Here a flag tells whether more pages follow, and the token is required either way.
ConversationChangesPage ConversationChangesPage::fromJson(const Json &j, const std::string &p)
{
    return ConversationChangesPage{required<std::vector<ConversationSyncItem>>(j, "items", p), required<QString>(j, "syncToken", p),
                                   required<bool>(j, "hasMore", p)};
}

// The payload stays an undecoded string; its content is not looked at here.
ConversationDirectoryDocument ConversationDirectoryDocument::fromJson(const Json &j, const std::string &p)
{
    return ConversationDirectoryDocument{required<QString>(j, "updatedAt", p), required<QString>(j, "payload", p)};
}

// updatedAt is required for a refused write too, not just for an accepted one.
ConversationWriteResult ConversationWriteResult::fromJson(const Json &j, const std::string &p)
{
    return ConversationWriteResult{required<bool>(j, "accepted", p), required<QString>(j, "updatedAt", p)};
}

Config::Community Config::Community::fromJson(const Json &j, const std::string &p)
{
    return Community{optional<QString>(j, "telegramUrl", p)};
}

// Both levels are optional, so a missing community and a community without a link both decode.
Config Config::fromJson(const Json &j, const std::string &p) { return Config{optional<Community>(j, "community", p)}; }

NotificationPreferences NotificationPreferences::fromJson(const Json &j, const std::string &p)
{
    return NotificationPreferences{required<bool>(j, "dailySummaryEnabled", p), required<qint64>(j, "dailySummaryHour", p),
                                   required<bool>(j, "pushEnabled", p), required<QString>(j, "timezone", p),
                                   required<QString>(j, "summaryLanguage", p)};
}

Json NotificationPreferences::dictionary() const
{
    // Each inner pair starts with a string, which makes nlohmann::json build an object from the
    // nested braces and not an array. These snake_case keys are also the ones that changes()
    // compares with.
    return Json{{"daily_summary_enabled", dailySummaryEnabled},
                {"daily_summary_hour", dailySummaryHour},
                {"push_enabled", pushEnabled},
                {"timezone", timezone.toStdString()},
                {"summary_language", summaryLanguage.toStdString()}};
}

Json NotificationPreferences::changes(const std::set<QString> &changedKeys) const
{
    const Json all = dictionary();
    Json out = Json::object();
    for (auto it = all.begin(); it != all.end(); ++it) {
        // The time zone goes along with every update. With changedKeys {"push_enabled"} the result
        // holds push_enabled and timezone; an empty set gives timezone alone. Keys must be in wire
        // form: "pushEnabled" matches nothing and is silently ignored.
        if (it.key() == "timezone" || changedKeys.count(QString::fromStdString(it.key())))
            out[it.key()] = it.value();
    }
    return out;
}

NotificationPreferencesResponse NotificationPreferencesResponse::fromJson(const Json &j, const std::string &p)
{
    return NotificationPreferencesResponse{optional<NotificationPreferences>(j, "preferences", p)};
}

// The state is kept as text, so a value unknown to this code still decodes. The transcript is
// optional, and callers must check for it whatever the state says.
CloudUploadStatus CloudUploadStatus::fromJson(const Json &j, const std::string &p)
{
    return CloudUploadStatus{required<QString>(j, "state", p), optional<TranscriptEnvelope::Transcript>(j, "transcript", p)};
}

} // namespace vesko
