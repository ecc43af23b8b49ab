#pragma once
// @brief The rules and texts of the notes and the trash: list width, order, day headers, date
// and time texts, the audio-retention line, player times, the trash deadline, its counts and
// countdown, and the meta lines. Pure functions of their arguments (the time is passed in).
//
//   listWidth(600, std::nullopt, 900)               // 472: the stored 600 stays stored
//   noteDayLabel("2026-03-01T07:10:00Z", now, tz)   // "Сегодня, 1 марта"
//   playerTimeText(3600)                             // "60:00"

#include <conversations/records/conversationrecord.h>
#include <shared/transcriptsnapshot.h>

#include <QDateTime>
#include <QString>
#include <QTimeZone>

#include <optional>
#include <vector>

namespace vesko::notes {

// List column.
inline constexpr double minimumListWidth = 240;
/// The widest list a container allows: its width minus 428, at most 640, at least 240.
double listWidthUpperBound(double containerWidth);
/// The shown width: the live drag width, else the stored one, between 240 and the upper bound.
/// The stored value is never rewritten by this clamp.
double listWidth(double stored, std::optional<double> dragging, double containerWidth);
/// The width during a divider drag that began at `startWidth`.
double draggedListWidth(double startWidth, double translation, double containerWidth);
/// The stored width after an accessibility step of ±20 points.
double steppedListWidth(double width, bool increment, double containerWidth);

// Order and texts of notes.
/// Newest first: the greater `createdAt` text, then the greater `id`.
bool noteComesBefore(const SharedTranscriptSnapshot &a, const SharedTranscriptSnapshot &b);
void sortNotes(std::vector<SharedTranscriptSnapshot> &notes);
/// `createdAt` read as ISO 8601 with or without fractional seconds.
std::optional<QDateTime> parseNoteDate(const QString &text);
/// The day header: "Сегодня, 1 марта", "Вчера, 28 февраля", "3 января" (ru_RU, no year); the
/// stored text itself when it does not parse.
QString noteDayLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone);
/// The row's and the detail's date: "14:05" (timeOnly) or "1 марта"; unparseable text as is.
QString noteDateText(const QString &createdAt, bool timeOnly, const QTimeZone &zone);
/// The shown version: the stylization with `versionID`, else `cleanText`, else `rawText`.
QString noteShownText(const SharedTranscriptSnapshot &note, const std::optional<QString> &versionID);
/// The recognised text: `cleanText`, else `rawText`.
QString notePreviewText(const SharedTranscriptSnapshot &note);
/// "3 слова": the runs of non-space characters of `text`.
QString noteWordCountText(const QString &text);

/// Where a note was dictated, as the retention line tells it.
enum class NoteDeviceKind { computer, iPhone, iPad, other };
NoteDeviceKind noteDeviceKind(const std::optional<QString> &source);
/// The line shown instead of the player when the note has no audio on this computer.
QString audioRetentionText(NoteDeviceKind kind, bool saveAudioLocally, qint64 retentionDays);

/// The dictation button of the list header.
struct HeaderAction {
    QString title;
    QString symbol;
    bool finishes = false; // finishes the dictation, else starts one
    bool disabled = false;
};
HeaderAction notesHeaderAction(bool preparingMicrophone, bool recording, bool transcribing, bool automaticRetry);

// Player.
/// "%d:%02d" of whole seconds; negative and non-finite values count as 0.
QString playerTimeText(double seconds);
/// The seek bar's maximum: the file's duration once known, else the recorded milliseconds.
double playerTotalSeconds(double duration, qint64 milliseconds);
/// "1×", "1.25×".
QString playbackSpeedText(float rate);

// Trash.
inline constexpr double trashSeconds = 2'592'000;
inline constexpr double trashWarningSeconds = 259'200;
inline constexpr double trashLastDaySeconds = 86'400;
QDateTime trashDeadline(const SharedTranscriptSnapshot &note, const QDateTime &now);
QDateTime trashDeadline(const ConversationRecord &record, const QDateTime &now);
/// Items whose deadline is strictly before now + 3 days, overdue ones included.
int trashSoonCount(const std::vector<SharedTranscriptSnapshot> &notes, const QList<ConversationRecord> &records,
                   const QDateTime &now);
/// "21 запись можно вернуть" (ru_RU grouping).
QString trashBannerTitle(qint64 total);
/// "Скоро удалится: 1500" (no grouping); empty when `soon` is 0.
QString trashPillText(qint64 soon);
/// "Удалить 3 записи навсегда?"
QString emptyTrashTitle(qint64 total);
/// "Заметки" or "Заметки · 3".
QString trashKindLabel(const QString &kind, qint64 count);
/// "Сегодня · 5 слов"; parts without data are left out.
QString trashNoteMeta(const SharedTranscriptSnapshot &note, const QDateTime &now, const QTimeZone &zone);
/// "Вчера · 42 мин · 3 участника".
QString trashConversationMeta(const ConversationRecord &record, const QDateTime &now, const QTimeZone &zone);

/// The ring of one trashed item.
struct TrashCountdown {
    double remaining = 0; // seconds, 0 once overdue
    qint64 days = 0;      // rounded up
    bool warning = false; // at most three days left: warning colour and bold time-left text
    bool hourglass = false; // at most one day left
    double fraction = 0.04; // of the full circle, at least a sliver
};
TrashCountdown trashCountdown(const QDateTime &deadline, const QDateTime &now);

} // namespace vesko::notes
