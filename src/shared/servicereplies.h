#pragma once
// @brief The records in which the service's replies arrive, and the device registration body.
//
// Decode them with KeyStyle::service (incoming snake_case keys are matched after conversion to
// the camelCase field names; a reply already using the field name matches too) and encode
// request bodies with KeyStyle::service (snake_case keys). SessionResponse::User is also kept
// locally under "Vesko.currentUser" with KeyStyle::plain (keys are the field names).
// A required key that is missing, null or of another JSON type fails the whole reply; optional
// keys that are missing or null are absent; nothing is defaulted.
//
//     auto stats = coding::decodeBytes<UserStatsResponse>(body, coding::KeyStyle::service);
//     auto body = coding::encodeText(payload, coding::KeyStyle::service);

#include "recordcodingfwd.h"
#include "transcriptsnapshot.h"

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace vesko {

struct SessionResponse {
    struct User {
        QString id;
        QString locale;
        std::optional<QString> email;
        std::optional<QString> firstName;
        std::optional<QString> lastName;
        std::optional<QString> avatarUrl;
        VESKO_CODED_RECORD(User)
    };
    QString sessionToken;
    User user;
    VESKO_CODED_RECORD(SessionResponse)
};

/// Reply of "/v1/auth/me".
struct CurrentUserResponse {
    SessionResponse::User user;
    VESKO_CODED_RECORD(CurrentUserResponse)
};

/// Reply of "/v1/transcripts/stats".
struct UserStatsResponse {
    struct LanguageStat {
        qint64 words = 0;
        qint64 count = 0;
        VESKO_CODED_RECORD(LanguageStat)
    };
    qint64 totalWords = 0;
    qint64 totalSavedSeconds = 0;
    qint64 totalTranscripts = 0;
    qint64 todayWords = 0;
    qint64 todaySavedSeconds = 0;
    qint64 todayTranscripts = 0;
    QString todayDate;
    qint64 weekWords = 0;
    QString weekStart;
    std::optional<qint64> currentStreak;
    std::optional<qint64> longestStreak;
    std::optional<qint64> totalActiveDays;
    std::optional<qint64> bestDayWords;
    std::optional<QString> bestDayDate;
    std::optional<qint64> totalAudioSeconds;
    std::optional<qint64> avgWpm;
    std::optional<qint64> recentAvgWpm;
    std::optional<qint64> recentSpeechSamples;
    std::optional<qint64> avgWordsPerSession;
    /// Keyed by language code (map keys are never converted).
    std::optional<std::map<QString, LanguageStat>> languageStats;
    /// Keyed by day.
    std::optional<std::map<QString, qint64>> dailyWordCounts;
    VESKO_CODED_RECORD(UserStatsResponse)
};

/// Reply of "/v1/analytics/words".
struct WordAnalyticsResponse {
    qint64 todayWords = 0;
    qint64 lifetimeWords = 0;
    qint64 todaySavedSeconds = 0;
    qint64 lifetimeSavedSeconds = 0;
    VESKO_CODED_RECORD(WordAnalyticsResponse)
};

/// One transcript of the sync pages.
struct TranscriptListItem : TranscriptContent {
    std::optional<QString> updatedAt;
    /// Set while the transcript is in the trash.
    std::optional<QString> archivedAt;

    /// The shared form: a UUID id in lower case (any other id unchanged), every member of the
    /// same name copied; the time zone, device-only mark and stylizations absent.
    SharedTranscriptSnapshot sharedSnapshot() const;
    VESKO_CODED_RECORD(TranscriptListItem)
};

/// The shared forms of a page's items, in page order.
std::vector<SharedTranscriptSnapshot> sharedSnapshots(const std::vector<TranscriptListItem> &items);

/// A page of "/v1/transcripts/sync/snapshot".
struct TranscriptListResponse {
    std::vector<TranscriptListItem> items;
    std::optional<QString> nextCursor;
    std::optional<bool> authoritative;
    std::optional<QString> syncCheckpoint;
    std::optional<qint64> protocolVersion;
    VESKO_CODED_RECORD(TranscriptListResponse)
};

/// A page of "/v1/transcripts/sync/changes".
struct DeltaSyncResponse {
    std::optional<bool> authoritative;
    std::optional<qint64> protocolVersion;
    std::vector<TranscriptListItem> items;
    std::optional<QString> syncToken;
    std::optional<bool> hasMore;
    std::optional<QString> nextCursor;
    VESKO_CODED_RECORD(DeltaSyncResponse)
};

/// Reply of the cloud transcription upload.
struct TranscriptEnvelope {
    struct Transcript : TranscriptContent {
        /// The shared form: a UUID id in lower case, `cleanText` replaced when given; the
        /// update time, time zone, device-only mark, stylizations and trash time absent.
        SharedTranscriptSnapshot sharedSnapshot(const std::optional<QString> &cleanText = std::nullopt) const;
        VESKO_CODED_RECORD(Transcript)
    };
    Transcript transcript;
    VESKO_CODED_RECORD(TranscriptEnvelope)
};

/// The service's answer for one uploaded offline item.
struct OfflineTranscriptAcknowledgement {
    QString clientId;
    bool statsRecorded = false;
    bool textStored = false;
    std::optional<QString> transcriptId;
    VESKO_CODED_RECORD(OfflineTranscriptAcknowledgement)
};

/// Reply of "/v1/transcripts/offline/upload" and "/v1/transcripts/offline/report".
struct OfflineTranscriptResponse {
    std::vector<OfflineTranscriptAcknowledgement> acknowledgements;
    VESKO_CODED_RECORD(OfflineTranscriptResponse)
};

/// One transcription provider on offer.
struct STTProviderCapability {
    QString id;
    QString title;
    QString defaultModel;
    std::vector<QString> models;
    VESKO_CODED_RECORD(STTProviderCapability)
};

/// The transcription part of the service configuration.
struct ServerSTTConfiguration {
    struct Transcription {
        std::optional<qint64> contractVersion;
        std::optional<QString> defaultProvider;
        std::optional<bool> availabilityVerified;
        std::optional<std::vector<QString>> supportedLanguages;
        std::optional<std::vector<STTProviderCapability>> providers;
        VESKO_CODED_RECORD(Transcription)
    };
    Transcription transcription;
    VESKO_CODED_RECORD(ServerSTTConfiguration)
};

/// Providers that a developer override can pick; identifier() is what goes on the wire.
enum class DeveloperTranscriptionProvider {
    openAI, groq, fireworks, deepgram, elevenlabs, gladia, assemblyai, speechmatics, soniox, cartesia, mistral, revai
};
/// "openai", "groq", ...
QString developerTranscriptionProviderIdentifier(DeveloperTranscriptionProvider provider);

/// Body of "/v1/devices/register"; encoded only.
struct DeviceRegistrationPayload {
    QString deviceId;
    QString platform;
    QString deviceName;
    std::optional<QString> deviceModel;
    QString osVersion;
    QString appVersion;
    std::optional<bool> keyboardEnabled;
    std::optional<qint64> activeInputModesCount;
    std::optional<QString> pushToken;
    std::optional<QString> pushTokenType;
    std::optional<QString> timezone;
    bool operator==(const DeviceRegistrationPayload &) const = default;
    void encode(coding::ObjectWriter &out) const;
};

/// The topic of a support ticket, coded as its raw text.
enum class SupportTicketCategory { bug, billing, privacy, feature, other };

#undef VESKO_RECORD

} // namespace vesko

template<>
struct vesko::coding::EnumNames<vesko::SupportTicketCategory> {
    static constexpr std::array<std::u16string_view, 5> names = {u"bug", u"billing", u"privacy", u"feature", u"other"};
};
