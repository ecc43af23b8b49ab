#pragma once
// @brief One transcript as shared with the keyboard application and kept in the local caches.
//
// Plain value records with member-wise equality, coded with their field names as keys
// (KeyStyle::plain in local documents). Optional members that are absent are left out; an
// empty `stylizations` list is kept and written as [] (it is not the same as an absent one).

#include "recordcoding.h"

#include <QString>

#include <optional>
#include <vector>

namespace vesko {

struct SharedTranscriptStylization {
    QString id;
    /// "recognition:previous", "mac-writing", "translation:<code>" or a SharedTextStyle text.
    QString style;
    QString text;
    QString createdAt;

    /// The title under which the version is listed; never empty.
    static QString displayTitle(QStringView style);
    QString displayTitle() const { return displayTitle(style); }

    bool operator==(const SharedTranscriptStylization &) const = default;
    static SharedTranscriptStylization decode(const coding::ObjectReader &in);
    void encode(coding::ObjectWriter &out) const;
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
    static SharedTranscriptSnapshot decode(const coding::ObjectReader &in);
    void encode(coding::ObjectWriter &out) const;
};

} // namespace vesko
