/*
 * Converts the service's JSON replies to plain structs and back, and writes the device
 * registration. Each struct takes its fields from an ObjectReader and hands them to an
 * ObjectWriter under the same key strings. A field read as required is written with put, an
 * optional one with putOptional. The calls share no changing state and need no order; one constant
 * table ties provider enum values to their identifiers.
 */
#include "servicereplies.h"

#include "identifiers.h"

#include <array>

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

// --- session -------------------------------------------------------------------------------

SessionResponse::User SessionResponse::User::decode(const ObjectReader &in)
{
    // A user needs only an id and a locale. The other four fields are optional, so code that shows
    // a name or picture has to cope with their absence.
    User u;
    u.id = in.required<QString>("id");
    u.locale = in.required<QString>("locale");
    u.email = in.optional<QString>("email");
    u.firstName = in.optional<QString>("firstName");
    u.lastName = in.optional<QString>("lastName");
    u.avatarUrl = in.optional<QString>("avatarUrl");
    return u;
}

void SessionResponse::User::encode(ObjectWriter &out) const
{
    // Each key must be spelled as in decode(), and a field that moves between required and
    // optional has to move in both places, or a value written here may no longer read back.
    out.put("id", id);
    out.put("locale", locale);
    out.putOptional("email", email);
    out.putOptional("firstName", firstName);
    out.putOptional("lastName", lastName);
    out.putOptional("avatarUrl", avatarUrl);
}

SessionResponse SessionResponse::decode(const ObjectReader &in)
{
    // Values reach the members by position, so this order has to follow the struct: token first,
    // then user.
    return {in.required<QString>("sessionToken"), in.required<User>("user")};
}

void SessionResponse::encode(ObjectWriter &out) const
{
    out.put("sessionToken", sessionToken);
    out.put("user", user);
}

CurrentUserResponse CurrentUserResponse::decode(const ObjectReader &in)
{
    // Uses the same User type as the session reply, so a change to its required fields affects
    // both.
    return {in.required<SessionResponse::User>("user")};
}

void CurrentUserResponse::encode(ObjectWriter &out) const
{
    out.put("user", user);
}

// --- statistics ----------------------------------------------------------------------------

UserStatsResponse::LanguageStat UserStatsResponse::LanguageStat::decode(const ObjectReader &in)
{
    // Both values are qint64 and are assigned by position. Swapping them here, or reordering the
    // struct, would still compile and exchange words with count.
    return {in.required<qint64>("words"), in.required<qint64>("count")};
}

void UserStatsResponse::LanguageStat::encode(ObjectWriter &out) const
{
    out.put("words", words);
    out.put("count", count);
}

UserStatsResponse UserStatsResponse::decode(const ObjectReader &in)
{
    UserStatsResponse r;
    // The nine total, today and week fields are all required, so a reply has to bring every one of
    // them.
    r.totalWords = in.required<qint64>("totalWords");
    r.totalSavedSeconds = in.required<qint64>("totalSavedSeconds");
    r.totalTranscripts = in.required<qint64>("totalTranscripts");
    r.todayWords = in.required<qint64>("todayWords");
    r.todaySavedSeconds = in.required<qint64>("todaySavedSeconds");
    r.todayTranscripts = in.required<qint64>("todayTranscripts");
    // Dates stay text as received; nothing here parses or checks them. The same holds for
    // weekStart and bestDayDate.
    r.todayDate = in.required<QString>("todayDate");
    r.weekWords = in.required<qint64>("weekWords");
    r.weekStart = in.required<QString>("weekStart");
    // The fields from here on are optional. An absent streak and a streak of 0 are different
    // answers, and a caller that falls back to 0 loses the difference.
    r.currentStreak = in.optional<qint64>("currentStreak");
    r.longestStreak = in.optional<qint64>("longestStreak");
    r.totalActiveDays = in.optional<qint64>("totalActiveDays");
    r.bestDayWords = in.optional<qint64>("bestDayWords");
    r.bestDayDate = in.optional<QString>("bestDayDate");
    r.totalAudioSeconds = in.optional<qint64>("totalAudioSeconds");
    r.avgWpm = in.optional<qint64>("avgWpm");
    r.recentAvgWpm = in.optional<qint64>("recentAvgWpm");
    r.recentSpeechSamples = in.optional<qint64>("recentSpeechSamples");
    r.avgWordsPerSession = in.optional<qint64>("avgWordsPerSession");
    // Each map is optional as a whole, but an entry of languageStats that is present needs both
    // words and count. std::map keeps its keys in ascending order, whatever their order in the
    // JSON.
    r.languageStats = in.optional<std::map<QString, LanguageStat>>("languageStats");
    r.dailyWordCounts = in.optional<std::map<QString, qint64>>("dailyWordCounts");
    return r;
}

void UserStatsResponse::encode(ObjectWriter &out) const
{
    out.put("totalWords", totalWords);
    out.put("totalSavedSeconds", totalSavedSeconds);
    out.put("totalTranscripts", totalTranscripts);
    out.put("todayWords", todayWords);
    out.put("todaySavedSeconds", todaySavedSeconds);
    out.put("todayTranscripts", todayTranscripts);
    out.put("todayDate", todayDate);
    out.put("weekWords", weekWords);
    out.put("weekStart", weekStart);
    out.putOptional("currentStreak", currentStreak);
    out.putOptional("longestStreak", longestStreak);
    out.putOptional("totalActiveDays", totalActiveDays);
    out.putOptional("bestDayWords", bestDayWords);
    out.putOptional("bestDayDate", bestDayDate);
    out.putOptional("totalAudioSeconds", totalAudioSeconds);
    out.putOptional("avgWpm", avgWpm);
    out.putOptional("recentAvgWpm", recentAvgWpm);
    out.putOptional("recentSpeechSamples", recentSpeechSamples);
    out.putOptional("avgWordsPerSession", avgWordsPerSession);
    out.putOptional("languageStats", languageStats);
    out.putOptional("dailyWordCounts", dailyWordCounts);
}

WordAnalyticsResponse WordAnalyticsResponse::decode(const ObjectReader &in)
{
    // Four qint64 values filled by position: words for today and lifetime, then saved seconds for
    // today and lifetime. The compiler cannot notice a swap, so the struct's member order must not
    // change alone.
    return {in.required<qint64>("todayWords"), in.required<qint64>("lifetimeWords"),
            in.required<qint64>("todaySavedSeconds"), in.required<qint64>("lifetimeSavedSeconds")};
}

void WordAnalyticsResponse::encode(ObjectWriter &out) const
{
    out.put("todayWords", todayWords);
    out.put("lifetimeWords", lifetimeWords);
    out.put("todaySavedSeconds", todaySavedSeconds);
    out.put("lifetimeSavedSeconds", lifetimeSavedSeconds);
}

// --- transcripts ---------------------------------------------------------------------------

TranscriptListItem TranscriptListItem::decode(const ObjectReader &in)
{
    // Seven fields are required: id, status, language, mode, both texts and createdAt. The other
    // ten describe processing and later changes and may be absent.
    TranscriptListItem t;
    t.id = in.required<QString>("id");
    t.status = in.required<QString>("status");
    t.language = in.required<QString>("language");
    t.mode = in.required<QString>("mode");
    t.provider = in.optional<QString>("provider");
    t.model = in.optional<QString>("model");
    t.postprocessModel = in.optional<QString>("postprocessModel");
    t.latencyMs = in.optional<qint64>("latencyMs");
    t.rawText = in.required<QString>("rawText");
    t.cleanText = in.required<QString>("cleanText");
    // This and the other two timestamps remain text, so comparing by time is left to the caller.
    t.createdAt = in.required<QString>("createdAt");
    t.updatedAt = in.optional<QString>("updatedAt");
    t.wordCount = in.optional<qint64>("wordCount");
    t.audioDurationMs = in.optional<qint64>("audioDurationMs");
    t.savedTimeSeconds = in.optional<qint64>("savedTimeSeconds");
    t.source = in.optional<QString>("source");
    t.archivedAt = in.optional<QString>("archivedAt");
    return t;
}

void TranscriptListItem::encode(ObjectWriter &out) const
{
    out.put("id", id);
    out.put("status", status);
    out.put("language", language);
    out.put("mode", mode);
    out.putOptional("provider", provider);
    out.putOptional("model", model);
    out.putOptional("postprocessModel", postprocessModel);
    out.putOptional("latencyMs", latencyMs);
    out.put("rawText", rawText);
    out.put("cleanText", cleanText);
    out.put("createdAt", createdAt);
    out.putOptional("updatedAt", updatedAt);
    out.putOptional("wordCount", wordCount);
    out.putOptional("audioDurationMs", audioDurationMs);
    out.putOptional("savedTimeSeconds", savedTimeSeconds);
    out.putOptional("source", source);
    out.putOptional("archivedAt", archivedAt);
}

TranscriptListResponse TranscriptListResponse::decode(const ObjectReader &in)
{
    TranscriptListResponse r;
    // Only the items are required; a page without a cursor or sync fields still decodes.
    r.items = in.required<std::vector<TranscriptListItem>>("items");
    r.nextCursor = in.optional<QString>("nextCursor");
    r.authoritative = in.optional<bool>("authoritative");
    r.syncCheckpoint = in.optional<QString>("syncCheckpoint");
    r.protocolVersion = in.optional<qint64>("protocolVersion");
    return r;
}

void TranscriptListResponse::encode(ObjectWriter &out) const
{
    out.put("items", items);
    out.putOptional("nextCursor", nextCursor);
    out.putOptional("authoritative", authoritative);
    out.putOptional("syncCheckpoint", syncCheckpoint);
    out.putOptional("protocolVersion", protocolVersion);
}

DeltaSyncResponse DeltaSyncResponse::decode(const ObjectReader &in)
{
    // Carries the same item type as the list reply, but has syncToken and hasMore where the list
    // has syncCheckpoint. Code that handles both must not treat these fields as interchangeable.
    DeltaSyncResponse r;
    r.authoritative = in.optional<bool>("authoritative");
    r.protocolVersion = in.optional<qint64>("protocolVersion");
    r.items = in.required<std::vector<TranscriptListItem>>("items");
    r.syncToken = in.optional<QString>("syncToken");
    r.hasMore = in.optional<bool>("hasMore");
    r.nextCursor = in.optional<QString>("nextCursor");
    return r;
}

void DeltaSyncResponse::encode(ObjectWriter &out) const
{
    out.putOptional("authoritative", authoritative);
    out.putOptional("protocolVersion", protocolVersion);
    out.put("items", items);
    out.putOptional("syncToken", syncToken);
    out.putOptional("hasMore", hasMore);
    out.putOptional("nextCursor", nextCursor);
}

TranscriptEnvelope::Transcript TranscriptEnvelope::Transcript::decode(const ObjectReader &in)
{
    // Has the fields of TranscriptListItem except updatedAt and archivedAt, with the same split
    // into required and optional. The types are separate, so a change to a common field has to be
    // made in both.
    Transcript t;
    t.id = in.required<QString>("id");
    t.status = in.required<QString>("status");
    t.language = in.required<QString>("language");
    t.mode = in.required<QString>("mode");
    t.provider = in.optional<QString>("provider");
    t.model = in.optional<QString>("model");
    t.postprocessModel = in.optional<QString>("postprocessModel");
    t.latencyMs = in.optional<qint64>("latencyMs");
    t.rawText = in.required<QString>("rawText");
    t.cleanText = in.required<QString>("cleanText");
    t.createdAt = in.required<QString>("createdAt");
    t.wordCount = in.optional<qint64>("wordCount");
    t.audioDurationMs = in.optional<qint64>("audioDurationMs");
    t.savedTimeSeconds = in.optional<qint64>("savedTimeSeconds");
    t.source = in.optional<QString>("source");
    return t;
}

void TranscriptEnvelope::Transcript::encode(ObjectWriter &out) const
{
    out.put("id", id);
    out.put("status", status);
    out.put("language", language);
    out.put("mode", mode);
    out.putOptional("provider", provider);
    out.putOptional("model", model);
    out.putOptional("postprocessModel", postprocessModel);
    out.putOptional("latencyMs", latencyMs);
    out.put("rawText", rawText);
    out.put("cleanText", cleanText);
    out.put("createdAt", createdAt);
    out.putOptional("wordCount", wordCount);
    out.putOptional("audioDurationMs", audioDurationMs);
    out.putOptional("savedTimeSeconds", savedTimeSeconds);
    out.putOptional("source", source);
}

// Copies the transcript into the shared form; only the id's spelling and, on request, the clean
// text can differ. rawText and wordCount stay as received even when a replacement is given.
SharedTranscriptSnapshot TranscriptEnvelope::Transcript::sharedSnapshot(const std::optional<QString> &replacement) const
{
    SharedTranscriptSnapshot s;
    // An id that canonicalUuid() gives no value for is kept unchanged, so the snapshot still
    // carries the transcript's id.
    s.id = canonicalUuid(id).value_or(id);
    s.createdAt = createdAt;
    s.language = language;
    s.mode = mode;
    s.provider = provider;
    s.model = model;
    s.postprocessModel = postprocessModel;
    s.latencyMs = latencyMs;
    s.rawText = rawText;
    // Only the presence of a replacement counts: an empty string that is set still wins, and
    // cleanText is used just for std::nullopt.
    s.cleanText = replacement.value_or(cleanText);
    s.status = status;
    s.wordCount = wordCount;
    s.audioDurationMs = audioDurationMs;
    s.savedTimeSeconds = savedTimeSeconds;
    s.source = source;
    return s;
}

TranscriptEnvelope TranscriptEnvelope::decode(const ObjectReader &in)
{
    // The transcript sits one level down, under its own key, so it cannot be decoded from the
    // reply's outer object directly.
    return {in.required<Transcript>("transcript")};
}

void TranscriptEnvelope::encode(ObjectWriter &out) const
{
    out.put("transcript", transcript);
}

// --- offline uploads -----------------------------------------------------------------------

OfflineTranscriptAcknowledgement OfflineTranscriptAcknowledgement::decode(const ObjectReader &in)
{
    OfflineTranscriptAcknowledgement a;
    a.clientId = in.required<QString>("clientId");
    // Statistics and text are acknowledged by separate flags, so one can be true while the other
    // is false. Callers have to test the flag they depend on; transcriptId may be absent in any
    // case.
    a.statsRecorded = in.required<bool>("statsRecorded");
    a.textStored = in.required<bool>("textStored");
    a.transcriptId = in.optional<QString>("transcriptId");
    return a;
}

void OfflineTranscriptAcknowledgement::encode(ObjectWriter &out) const
{
    out.put("clientId", clientId);
    out.put("statsRecorded", statsRecorded);
    out.put("textStored", textStored);
    out.putOptional("transcriptId", transcriptId);
}

OfflineTranscriptResponse OfflineTranscriptResponse::decode(const ObjectReader &in)
{
    return {in.required<std::vector<OfflineTranscriptAcknowledgement>>("acknowledgements")};
}

void OfflineTranscriptResponse::encode(ObjectWriter &out) const
{
    out.put("acknowledgements", acknowledgements);
}

// --- transcription configuration ----------------------------------------------------------

STTProviderCapability STTProviderCapability::decode(const ObjectReader &in)
{
    // Filled by position, with id, title and defaultModel all QString, so an exchange would
    // compile. Nothing here checks that defaultModel occurs in models.
    return {in.required<QString>("id"), in.required<QString>("title"), in.required<QString>("defaultModel"),
            in.required<std::vector<QString>>("models")};
}

void STTProviderCapability::encode(ObjectWriter &out) const
{
    out.put("id", id);
    out.put("title", title);
    out.put("defaultModel", defaultModel);
    out.put("models", models);
}

ServerSTTConfiguration::Transcription ServerSTTConfiguration::Transcription::decode(const ObjectReader &in)
{
    // All five fields are optional, so an object with none of them still decodes, although the
    // outer reply requires the object itself. Callers need their own answer for a missing provider
    // list or default.
    Transcription t;
    t.contractVersion = in.optional<qint64>("contractVersion");
    t.defaultProvider = in.optional<QString>("defaultProvider");
    t.availabilityVerified = in.optional<bool>("availabilityVerified");
    t.supportedLanguages = in.optional<std::vector<QString>>("supportedLanguages");
    t.providers = in.optional<std::vector<STTProviderCapability>>("providers");
    return t;
}

void ServerSTTConfiguration::Transcription::encode(ObjectWriter &out) const
{
    out.putOptional("contractVersion", contractVersion);
    out.putOptional("defaultProvider", defaultProvider);
    out.putOptional("availabilityVerified", availabilityVerified);
    out.putOptional("supportedLanguages", supportedLanguages);
    out.putOptional("providers", providers);
}

ServerSTTConfiguration ServerSTTConfiguration::decode(const ObjectReader &in)
{
    return {in.required<Transcription>("transcription")};
}

void ServerSTTConfiguration::encode(ObjectWriter &out) const
{
    out.put("transcription", transcription);
}

// --- providers, registration ---------------------------------------------------------------

namespace {
// The position of each entry is the numeric value of its DeveloperTranscriptionProvider, so the
// order must follow the enum: value 3 gives "deepgram". When adding a provider, raise the size
// too; too many entries fail to compile, but too few leave null pointers at the end.
constexpr std::array<const char *, 12> providerIdentifiers = {
    "openai", "groq", "fireworks", "deepgram", "elevenlabs", "gladia",
    "assemblyai", "speechmatics", "soniox", "cartesia", "mistral", "revai",
};
}

QString developerTranscriptionProviderIdentifier(DeveloperTranscriptionProvider provider)
{
    // at() checks the index, so an enum value beyond the table throws std::out_of_range instead of
    // reading past its end.
    return QLatin1String(providerIdentifiers.at(std::size_t(provider)));
}

std::optional<DeveloperTranscriptionProvider> developerTranscriptionProvider(QStringView text)
{
    for (std::size_t i = 0; i < providerIdentifiers.size(); ++i) {
        // The match is exact and case-sensitive: "groq" gives the provider at index 1, while
        // "Groq" or an empty text gives std::nullopt.
        if (text == QLatin1String(providerIdentifiers[i]))
            return DeveloperTranscriptionProvider(i);
    }
    return std::nullopt;
}

std::vector<DeveloperTranscriptionProvider> allDeveloperTranscriptionProviders()
{
    // Takes its length from the table, so a new entry appears here without a change. The result
    // follows the table's order.
    std::vector<DeveloperTranscriptionProvider> out;
    for (std::size_t i = 0; i < providerIdentifiers.size(); ++i)
        out.push_back(DeveloperTranscriptionProvider(i));
    return out;
}

void DeviceRegistrationPayload::encode(ObjectWriter &out) const
{
    // This type is only written here, with no matching decode(). Six fields are optional: the
    // device model, the two keyboard and input mode fields, the push token with its type, and the
    // time zone. The token and its type are written independently, so the caller has to set both
    // or neither.
    out.put("deviceId", deviceId);
    out.put("platform", platform);
    out.put("deviceName", deviceName);
    out.putOptional("deviceModel", deviceModel);
    out.put("osVersion", osVersion);
    out.put("appVersion", appVersion);
    out.putOptional("keyboardEnabled", keyboardEnabled);
    out.putOptional("activeInputModesCount", activeInputModesCount);
    out.putOptional("pushToken", pushToken);
    out.putOptional("pushTokenType", pushTokenType);
    out.putOptional("timezone", timezone);
}

} // namespace vesko
