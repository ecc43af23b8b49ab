#pragma once
// @brief One transcript as shared with the keyboard application and kept in the local caches.
//
// Plain value records with member-wise equality, coded with their field names as keys
// (KeyStyle::plain in local documents). Optional members that are absent are left out; an
// empty `stylizations` list is kept and written as [] (it is not the same as an absent one).
//
// Every form of a transcript (this snapshot, the service's items, the store's record) holds
// TranscriptRecognition, and all but the store's record hold TranscriptContent, so that a
// conversion copies them as one. The bases carry no coding: each record lists its own keys in
// its own order.

#include "recordcodingfwd.h"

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

/// What recognition made of one dictation.
struct TranscriptRecognition {
    QString language;
    QString mode;
    std::optional<QString> provider;
    std::optional<QString> model;
    std::optional<QString> postprocessModel;
    std::optional<qint64> latencyMs;
    QString rawText;
    QString cleanText;
    QString status;
    std::optional<qint64> audioDurationMs;

    bool operator==(const TranscriptRecognition &) const = default;
};

/// The members that the snapshot and the service's transcripts carry alike.
struct TranscriptContent : TranscriptRecognition {
    QString id;
    QString createdAt;
    std::optional<qint64> wordCount;
    std::optional<qint64> savedTimeSeconds;
    std::optional<QString> source;

    bool operator==(const TranscriptContent &) const = default;
};

struct SharedTranscriptSnapshot : TranscriptContent {
    std::optional<QString> updatedAt;
    std::optional<QString> recordingTimezone;
    std::optional<bool> deviceOnly;
    std::optional<std::vector<SharedTranscriptStylization>> stylizations;
    std::optional<QString> archivedAt;

    bool operator==(const SharedTranscriptSnapshot &) const = default;
    static SharedTranscriptSnapshot decode(const coding::ObjectReader &in);
    void encode(coding::ObjectWriter &out) const;
};

} // namespace vesko
