#pragma once
// The shared transcript value records as the store hands them out.
//
// Field for field the records of the shared models; this header stands in for them until the
// shared models library is part of the build, and is then replaced by an include of it.

#include <QString>

#include <exception>
#include <optional>
#include <vector>

namespace vesko {

struct SharedTranscriptStylization {
    QString id;
    QString style;
    QString text;
    QString createdAt;

    bool operator==(const SharedTranscriptStylization &) const = default;
};

struct SharedTranscriptSnapshot {
    QString id;
    QString createdAt;
    std::optional<QString> updatedAt;
    QString language;
    QString mode;
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> postprocessModel;
    std::optional<qint64> latencyMs;
    QString rawText;
    QString cleanText;
    QString status;
    std::optional<qint64> wordCount;
    std::optional<qint64> audioDurationMs;
    std::optional<qint64> savedTimeSeconds;
    std::optional<QString> source;
    std::optional<QString> recordingTimezone;
    std::optional<bool> deviceOnly;
    std::optional<std::vector<SharedTranscriptStylization>> stylizations;
    std::optional<QString> archivedAt;

    bool operator==(const SharedTranscriptSnapshot &) const = default;
};

/// One page of the history search: `next` is the item after which the following page starts.
struct TranscriptSearchPage {
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<SharedTranscriptSnapshot> next;
};

/// Refusal of the device-only policy: a confidential dictation may not be processed or changed
/// by the cloud path.
class DictationPrivacyError : public std::exception {
public:
    static DictationPrivacyError cloudActionUnavailable() { return {}; }
    QString description() const
    {
        return QStringLiteral("Для конфиденциальной записи облачная обработка недоступна. Исходный текст остаётся на устройстве.");
    }
    const char *what() const noexcept override { return "cloudActionUnavailable"; }
};

} // namespace vesko
