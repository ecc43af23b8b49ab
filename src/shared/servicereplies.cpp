/*
 * Turns service replies into records and back, and builds the device registration body. A field
 * list names a record's keys once, and the VESKO_CODED_BY_FIELDS lines tie it to the record's
 * decode and encode, so reading and writing cannot drift apart. Decoded transcripts then leave as
 * SharedTranscriptSnapshot values through snapshotOf(), which both transcript types share. The
 * registration body stands apart, with a handwritten encode and no decode.
 */
#include "servicereplies.h"

#include "identifiers.h"
#include "recordcoding.h"

#include <array>

namespace vesko {

using coding::ObjectReader;
using coding::ObjectWriter;

namespace {

// Each record's members in wire order, read and written from the same list.
constexpr auto userFields = [](auto &u, auto &&field) {
    // Only id and locale are required; a user lacking one of them fails the reply that carries it.
    // The same keys serve the locally kept user, so renaming one here would also change what is
    // found in stored copies.
    field("id", u.id);
    field("locale", u.locale);
    field("email", u.email);
    field("firstName", u.firstName);
    field("lastName", u.lastName);
    field("avatarUrl", u.avatarUrl);
};

constexpr auto sessionFields = [](auto &r, auto &&field) {
    field("sessionToken", r.sessionToken);
    field("user", r.user);
};

constexpr auto currentUserFields = [](auto &r, auto &&field) { field("user", r.user); };

constexpr auto languageStatFields = [](auto &r, auto &&field) {
    field("words", r.words);
    field("count", r.count);
};

constexpr auto statsFields = [](auto &r, auto &&field) {
    field("totalWords", r.totalWords);
    field("totalSavedSeconds", r.totalSavedSeconds);
    field("totalTranscripts", r.totalTranscripts);
    field("todayWords", r.todayWords);
    field("todaySavedSeconds", r.todaySavedSeconds);
    field("todayTranscripts", r.todayTranscripts);
    field("todayDate", r.todayDate);
    field("weekWords", r.weekWords);
    field("weekStart", r.weekStart);
    // From here on the members are optional; the nine above are plain values, so a reply lacking
    // one of them fails as a whole.
    field("currentStreak", r.currentStreak);
    field("longestStreak", r.longestStreak);
    field("totalActiveDays", r.totalActiveDays);
    field("bestDayWords", r.bestDayWords);
    field("bestDayDate", r.bestDayDate);
    field("totalAudioSeconds", r.totalAudioSeconds);
    field("avgWpm", r.avgWpm);
    field("recentAvgWpm", r.recentAvgWpm);
    field("recentSpeechSamples", r.recentSpeechSamples);
    field("avgWordsPerSession", r.avgWordsPerSession);
    field("languageStats", r.languageStats);
    field("dailyWordCounts", r.dailyWordCounts);
};

constexpr auto wordAnalyticsFields = [](auto &r, auto &&field) {
    field("todayWords", r.todayWords);
    field("lifetimeWords", r.lifetimeWords);
    field("todaySavedSeconds", r.todaySavedSeconds);
    field("lifetimeSavedSeconds", r.lifetimeSavedSeconds);
};

// A listed transcript and a freshly transcribed one: the latter lacks the update and trash times.
constexpr auto transcriptFields = [](auto &t, auto &&field) {
    field("id", t.id);
    field("status", t.status);
    field("language", t.language);
    field("mode", t.mode);
    field("provider", t.provider);
    field("model", t.model);
    field("postprocessModel", t.postprocessModel);
    field("latencyMs", t.latencyMs);
    field("rawText", t.rawText);
    field("cleanText", t.cleanText);
    field("createdAt", t.createdAt);
    // Decided at compile time per record type: TranscriptListItem has the member,
    // TranscriptEnvelope::Transcript does not, and an ordinary if would not compile for it. If the
    // member were renamed, this line would drop out silently.
    if constexpr (requires { t.updatedAt; })
        field("updatedAt", t.updatedAt);
    field("wordCount", t.wordCount);
    field("audioDurationMs", t.audioDurationMs);
    field("savedTimeSeconds", t.savedTimeSeconds);
    field("source", t.source);
    if constexpr (requires { t.archivedAt; })
        field("archivedAt", t.archivedAt);
};

constexpr auto listFields = [](auto &r, auto &&field) {
    field("items", r.items);
    field("nextCursor", r.nextCursor);
    field("authoritative", r.authoritative);
    field("syncCheckpoint", r.syncCheckpoint);
    field("protocolVersion", r.protocolVersion);
};

constexpr auto deltaFields = [](auto &r, auto &&field) {
    field("authoritative", r.authoritative);
    field("protocolVersion", r.protocolVersion);
    field("items", r.items);
    field("syncToken", r.syncToken);
    field("hasMore", r.hasMore);
    field("nextCursor", r.nextCursor);
};

constexpr auto envelopeFields = [](auto &r, auto &&field) { field("transcript", r.transcript); };

constexpr auto acknowledgementFields = [](auto &a, auto &&field) {
    field("clientId", a.clientId);
    field("statsRecorded", a.statsRecorded);
    field("textStored", a.textStored);
    field("transcriptId", a.transcriptId);
};

constexpr auto offlineFields = [](auto &r, auto &&field) { field("acknowledgements", r.acknowledgements); };

constexpr auto providerFields = [](auto &p, auto &&field) {
    field("id", p.id);
    field("title", p.title);
    field("defaultModel", p.defaultModel);
    field("models", p.models);
};

constexpr auto transcriptionFields = [](auto &t, auto &&field) {
    // The five members here are optional, so an empty transcription object still decodes, while a
    // missing one does not, as the outer record requires it.
    field("contractVersion", t.contractVersion);
    field("defaultProvider", t.defaultProvider);
    field("availabilityVerified", t.availabilityVerified);
    field("supportedLanguages", t.supportedLanguages);
    field("providers", t.providers);
};

constexpr auto sttConfigurationFields = [](auto &r, auto &&field) { field("transcription", r.transcription); };

// Fills the snapshot members that a service transcript carries.
template<typename T>
SharedTranscriptSnapshot snapshotOf(const T &t)
{
    SharedTranscriptSnapshot s;
    // Copies the shared base part in one assignment, so a member added to TranscriptContent
    // travels along without a change here.
    static_cast<TranscriptContent &>(s) = t;
    // Must follow the base assignment, which would otherwise overwrite the normalised id with the
    // one received. An id for which canonicalUuid() gives nothing is kept as it came.
    s.id = canonicalUuid(t.id).value_or(t.id);
    // A fresh transcription has neither time, so both members keep the defaults of a new snapshot.
    if constexpr (requires { t.updatedAt; })
        s.updatedAt = t.updatedAt;
    if constexpr (requires { t.archivedAt; })
        s.archivedAt = t.archivedAt;
    return s;
}

} // namespace

// A record declared with VESKO_CODED_RECORD needs an entry here; without one its decode and encode
// would be declared but not defined.
VESKO_CODED_BY_FIELDS(SessionResponse::User, userFields)
VESKO_CODED_BY_FIELDS(SessionResponse, sessionFields)
VESKO_CODED_BY_FIELDS(CurrentUserResponse, currentUserFields)
VESKO_CODED_BY_FIELDS(UserStatsResponse::LanguageStat, languageStatFields)
VESKO_CODED_BY_FIELDS(UserStatsResponse, statsFields)
VESKO_CODED_BY_FIELDS(WordAnalyticsResponse, wordAnalyticsFields)
VESKO_CODED_BY_FIELDS(TranscriptListItem, transcriptFields)
VESKO_CODED_BY_FIELDS(TranscriptListResponse, listFields)
VESKO_CODED_BY_FIELDS(DeltaSyncResponse, deltaFields)
VESKO_CODED_BY_FIELDS(TranscriptEnvelope::Transcript, transcriptFields)
VESKO_CODED_BY_FIELDS(TranscriptEnvelope, envelopeFields)
VESKO_CODED_BY_FIELDS(OfflineTranscriptAcknowledgement, acknowledgementFields)
VESKO_CODED_BY_FIELDS(OfflineTranscriptResponse, offlineFields)
VESKO_CODED_BY_FIELDS(STTProviderCapability, providerFields)
VESKO_CODED_BY_FIELDS(ServerSTTConfiguration::Transcription, transcriptionFields)
VESKO_CODED_BY_FIELDS(ServerSTTConfiguration, sttConfigurationFields)

SharedTranscriptSnapshot TranscriptListItem::sharedSnapshot() const { return snapshotOf(*this); }

std::vector<SharedTranscriptSnapshot> sharedSnapshots(const std::vector<TranscriptListItem> &items)
{
    std::vector<SharedTranscriptSnapshot> out;
    out.reserve(items.size());
    for (const auto &item : items)
        out.push_back(item.sharedSnapshot());
    return out;
}

SharedTranscriptSnapshot TranscriptEnvelope::Transcript::sharedSnapshot(const std::optional<QString> &replacement) const
{
    SharedTranscriptSnapshot s = snapshotOf(*this);
    // A given but empty text also replaces the old one; only an absent argument keeps it. The
    // analytics then read rawText, since they fall back to it when cleanText is empty.
    if (replacement)
        s.cleanText = *replacement;
    return s;
}

// --- providers, registration ---------------------------------------------------------------

namespace {
// Indexed by the enumerator's value, so the order must match DeveloperTranscriptionProvider:
// mistral is 10 and finds the eleventh entry. Inserting a provider in one place only would shift
// the names after it.
constexpr std::array<const char *, 12> providerIdentifiers = {
    "openai", "groq", "fireworks", "deepgram", "elevenlabs", "gladia",
    "assemblyai", "speechmatics", "soniox", "cartesia", "mistral", "revai",
};
}

QString developerTranscriptionProviderIdentifier(DeveloperTranscriptionProvider provider)
{
    // at() throws std::out_of_range for a value outside 0..11 instead of reading past the array.
    return QLatin1String(providerIdentifiers.at(std::size_t(provider)));
}

void DeviceRegistrationPayload::encode(ObjectWriter &out) const
{
    // Keys are given as field names; with KeyStyle::service they go out in snake_case, deviceId as
    // device_id.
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
