#pragma once
// @brief The guest preview's values: its stored snapshot, the guest session and results as
// the service sends them, and the records only ever read from service answers.
//
// Coding: explicit keys; service records keep the service's snake_case keys, the snapshot
// its own lowerCamelCase field names. Optionals are written only when present; absent or
// null reads as absent. A missing required key or a value of the wrong type fails the whole
// record with json::DecodeError. Only the configuration goes through snake-to-camel key
// conversion (every key, nested ones too).
//
//   auto snapshot = preview::decodeSnapshot(bytes);   // throws json::DecodeError
//   QByteArray stored = preview::encodeSnapshot(snapshot);

#include <shared/servicereplies.h>
#include <support/jsoncoding.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <exception>
#include <map>
#include <optional>
#include <stdexcept>

namespace vesko {

/// A transcription or stylization result as the service returns it.
struct BetaPreviewResult {
    QString requestID;   // "request_id"
    QString text;        // "text"
    QString language;    // "language"
    qint64 durationMS = 0; // "duration_ms"
    QString createdAt;   // "created_at", kept as the service wrote it
    bool operator==(const BetaPreviewResult &) const = default;

    static BetaPreviewResult decode(const json::Json &object);
    json::OrderedJson encode() const;
};

namespace preview {

enum class Stage { welcome, record, result, account };
enum class PreviewOutput { raw, clean };

QString stageText(Stage stage);
std::optional<Stage> stageFromText(QStringView text);
QString outputText(PreviewOutput output);
std::optional<PreviewOutput> outputFromText(QStringView text);

/// The anonymous guest session.
struct Session {
    QString accessToken;                  // "access_token"
    QString refreshToken;                 // "refresh_token"
    std::optional<double> tokenExpiresAt; // "token_expires_at", seconds since 1970
    QString expiresAt;                    // "expires_at", RFC 3339 with or without fraction
    bool operator==(const Session &) const = default;

    static Session decode(const json::Json &object);
    json::OrderedJson encode() const;
};

/// Everything of one preview that outlives the process.
struct Snapshot {
    Stage stage = Stage::welcome;
    std::optional<Session> session;
    std::optional<BetaPreviewResult> result;
    std::optional<BetaPreviewResult> brief;
    std::optional<QString> pendingID;
    std::optional<QString> briefID;
    std::optional<QString> audioName;
    bool audioPrepared = false;
    std::optional<PreviewOutput> pendingOutput;
    QDateTime createdAt;
    std::optional<QString> owner;
    QString saveID;
    std::optional<bool> saveUsesBrief;
    std::optional<bool> usesBrief;
    QString baseURL;
    std::optional<std::map<QString, BetaPreviewResult>> styleResults;
    std::optional<std::map<QString, QString>> styleIDs;
    std::optional<BetaPreviewResult> styledSelection;
    std::optional<QString> saveText;
    std::optional<QString> consentVersion;
    bool operator==(const Snapshot &) const = default;

    /// Stage welcome, created now, a new lower-case saveID, everything else empty.
    static Snapshot fresh(const QDateTime &now);
};

/// The snapshot as one JSON object; `createdAt` in seconds since 2001.
QByteArray encodeSnapshot(const Snapshot &snapshot);
/// Throws json::DecodeError for text that is not a snapshot.
Snapshot decodeSnapshot(const QByteArray &bytes);

/// The one recording name the preview accepts: "<lower-case UUID>.wav" whose UUID is
/// `pendingID`. Anything else (a path, another name) is not a kept recording.
bool isKeptRecordingName(const QString &audioName, const std::optional<QString> &pendingID);

struct Consent {
    QString consentVersion; // "consent_version"
    static Consent decode(const json::Json &object);
};

/// The error envelope of a preview answer outside 200 to 299.
struct Failure {
    struct Detail {
        QString message;
        std::optional<QString> code;
    };
    Detail error;
    static Failure decode(const json::Json &object);
};

struct Configuration {
    struct Features {
        std::optional<bool> previewEnabled;
    };
    std::optional<Features> features;
    std::optional<ServerSTTConfiguration::Transcription> transcription;

    /// Every key of the document converted with json::fromSnakeCase first.
    static Configuration decode(const json::Json &document);
    bool previewEnabled() const { return features && features->previewEnabled.value_or(false); }
    /// The service is ready for a guest: the default provider (or "groq") is there, verified,
    /// and offers its default model.
    bool allowsGuestTranscription() const;
};

/// Whether the preview can be used, as the views show it.
struct Availability {
    enum class Kind { unavailable, checking, available };
    Kind kind = Kind::checking;
    QString message; // for unavailable only
    bool operator==(const Availability &) const = default;
    static Availability unavailable(QString text) { return {Kind::unavailable, std::move(text)}; }
};

/// The preview's own failures; what() is the text shown.
class PreviewError : public std::runtime_error {
public:
    enum class Kind { message, retryExhausted };
    static PreviewError message(const QString &text) { return PreviewError(Kind::message, text); }
    static PreviewError retryExhausted() { return PreviewError(Kind::retryExhausted, {}); }
    Kind kind() const { return m_kind; }
    QString errorDescription() const;

private:
    PreviewError(Kind kind, QString text);
    Kind m_kind;
    QString m_text;
};

inline constexpr const char *currentConsentVersion = "2026-10-16";

} // namespace preview
} // namespace vesko
