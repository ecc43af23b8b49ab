#pragma once
// @brief The persistent records of one account's transcript store and their value copies.
//
// Three record types live in the store: LocalTranscript (one per dictation, local or from the
// service), LocalStylization (an alternative text, linked by `transcriptId`) and
// LocalDictationUsage (usage still to be reported). Records never leave the store's
// operations; callers get SharedTranscriptSnapshot and LocalDictationUsageSnapshot values.
//
// Identifiers are compared in canonical form: a UUID text is written hyphenated with lower-case
// digits, any other text stays exactly as it is.
//
// Ordering: text fields sort with standardCompare() ("localized standard": letter case ignored,
// runs of digits compared by value, ties broken by code point so that only equal texts compare
// equal). Timestamps sort by timestampKey(), a normal form in which every parseable ISO 8601
// text becomes UTC with milliseconds, so that the sort and the keyset filters of the history
// pages use one and the same order.

#include "sharedsnapshot.h"

#include <QString>
#include <QStringView>

#include <optional>

namespace vesko {

/// A UUID text in lower-case hyphenated form; any other text unchanged.
QString canonicalTranscriptId(const QString &id);

/// The sort form of a stored timestamp: parseable ISO 8601 (with or without fractions, any
/// offset) becomes "yyyy-MM-ddTHH:mm:ss.zzzZ" in UTC; anything else stays as it is.
QString timestampKey(const QString &text);

/// The "localized standard" comparison: <0, 0 or >0. Case-insensitive (simple case folding),
/// ASCII digit runs by numeric value; equal only for identical texts.
int standardCompare(QStringView a, QStringView b);

/// Words separated by Unicode white space.
qint64 countWords(QStringView text);

struct LocalTranscript : TranscriptRecognition {
    qint64 rowId = 0; // 0 until inserted
    QString id;
    QString createdAt;
    QString updatedAt;
    qint64 wordCount = 0;
    qint64 savedTimeSeconds = 0;
    std::optional<QString> source;
    std::optional<QString> recordingTimezone;
    bool pendingUpload = false;
    bool statsReported = false;
    bool pendingDeletion = false;
    bool permanentDeletion = false;
    bool pendingAudioRemoval = false;
    bool deviceOnly = false;
    std::optional<QString> archivedAt;
    bool pendingArchiveChange = false;

    /// A new record from a snapshot; `updatedAt` overrides the snapshot's update time.
    static LocalTranscript fromSnapshot(const SharedTranscriptSnapshot &snapshot,
                                        const std::optional<QString> &updatedAt = std::nullopt);
    /// The snapshot without stylizations.
    SharedTranscriptSnapshot snapshot() const;
    /// Takes the content of a snapshot: its recognition, createdAt, the update time falling
    /// back to createdAt and the counts to 0. The id, source, time zone, device-only
    /// mark, trash time and pending flags stay.
    void takeContent(const SharedTranscriptSnapshot &snapshot);

    bool operator==(const LocalTranscript &) const = default;
    bool isDeleted() const { return status == u"deleted"; }
    bool isVisible() const { return !isDeleted() && !archivedAt; }
};

struct LocalStylization {
    qint64 rowId = 0;
    QString id;
    QString transcriptId;
    QString style;
    QString text;
    QString createdAt;
    std::optional<QString> modelName;
    std::optional<qint64> inferenceMs;

    SharedTranscriptStylization shared() const { return {id, style, text, createdAt}; }
};

struct LocalDictationUsageSnapshot {
    QString id;
    QString createdAt;
    QString language;
    qint64 wordCount = 0;
    qint64 audioDurationMs = 0;
    std::optional<QString> recordingTimezone;

    bool operator==(const LocalDictationUsageSnapshot &) const = default;
};

/// The stored usage record: its value copy plus the row it lives in.
struct LocalDictationUsage : LocalDictationUsageSnapshot {
    qint64 rowId = 0;

    /// The usage record of a transcript: duration 0 when absent or negative.
    static LocalDictationUsage fromTranscript(const LocalTranscript &transcript);
    LocalDictationUsageSnapshot snapshot() const { return *this; }
};

} // namespace vesko
