/*
 * Computes widths, sort order and Russian display texts for notes and trashed items, keeping no
 * state between calls. Stored dates go through parseServerDate and are then moved to the caller's
 * zone before a day or time is read, and the label functions fall back to the stored text when
 * parsing fails. Both trashDeadline overloads feed trashSoonCount, and trashCountdown takes any
 * deadline and turns it into ring values. Every function that depends on the current time gets it
 * as an argument, so one screen stays consistent when the caller passes the same `now` to each
 * call.
 */
#include "notetexts.h"

#include <controls/notedevicelabel.h>
#include <conversations/records/conversationtexts.h>
#include <shared/formatting.h>
#include "settingrules.h"

#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace vesko::notes {

namespace {

const QString kDot = QStringLiteral(" \u00b7 ");

QString dayAndMonth(const QDate &date)
{
    // "d MMMM" gives the genitive month name in ru_RU ("1 марта").
    return russianLocale().toString(date, QStringLiteral("d MMMM"));
}

} // namespace

double listWidthUpperBound(double containerWidth)
{
    // The outer max wins in narrow containers, so the bound never drops below the minimum: 900
    // gives 472, 1200 gives 640, and 600 gives 172, raised to 240.
    return std::max(minimumListWidth, std::min(containerWidth - 428, 640.0));
}

double listWidth(double stored, std::optional<double> dragging, double containerWidth)
{
    // The minimum is applied before the upper bound. That order is harmless because the bound
    // itself is at least 240, so the result cannot fall below the minimum.
    const double wanted = std::max(dragging.value_or(stored), minimumListWidth);
    return std::min(wanted, listWidthUpperBound(containerWidth));
}

double draggedListWidth(double startWidth, double translation, double containerWidth)
{
    // `translation` is the total movement since the drag began, not the change since the last
    // event, so it is added to the fixed start width. In a 900 container, 400 + 100 is held at 472
    // and 300 - 100 at 240.
    return std::min(std::max(startWidth + translation, minimumListWidth), listWidthUpperBound(containerWidth));
}

double steppedListWidth(double width, bool increment, double containerWidth)
{
    // A step that would cross a limit lands on it: in a 900 container 460 grows to 472, not 480,
    // and 250 shrinks to 240.
    return increment ? std::min(listWidthUpperBound(containerWidth), width + 20) : std::max(minimumListWidth, width - 20);
}

bool noteComesBefore(const SharedTranscriptSnapshot &a, const SharedTranscriptSnapshot &b)
{
    // The dates are compared as text, without parsing, so this order follows real time as long as
    // the timestamps share one format and zone.
    const int byDate = QString::compare(a.createdAt, b.createdAt);
    if (byDate != 0)
        return byDate > 0;
    // The id breaks ties so that notes with equal dates keep a fixed order. Equal ids return
    // false, as the standard sort algorithms require of a comparator.
    return QString::compare(a.id, b.id) > 0;
}

void sortNotes(std::vector<SharedTranscriptSnapshot> &notes)
{
    // The history mostly arrives in order already.
    if (std::is_sorted(notes.begin(), notes.end(), noteComesBefore))
        return;
    std::stable_sort(notes.begin(), notes.end(), noteComesBefore);
}

std::optional<QDateTime> parseNoteDate(const QString &text)
{
    return parseServerDate(text);
}

QString noteDayLabel(const QString &createdAt, const QDateTime &now, const QTimeZone &zone)
{
    const auto date = parseNoteDate(createdAt);
    if (!date)
        return createdAt;
    // Both instants are converted to the same zone before their days are compared. With a zone of
    // UTC+3, a note from 28 February 22:30 UTC belongs to 1 March. A day later than today gets no
    // prefix.
    const QDate day = date->toTimeZone(zone).date();
    const QDate today = now.toTimeZone(zone).date();
    QString prefix;
    if (day == today)
        prefix = QStringLiteral("Сегодня, ");
    else if (day == today.addDays(-1))
        prefix = QStringLiteral("Вчера, ");
    return prefix + dayAndMonth(day);
}

QString noteDateText(const QString &createdAt, bool timeOnly, const QTimeZone &zone)
{
    const auto date = parseNoteDate(createdAt);
    if (!date)
        return createdAt;
    const QDateTime local = date->toTimeZone(zone);
    // The window is Russian whatever the system locale, as the list is.
    if (timeOnly)
        return russianLocale().toString(local.time(), QStringLiteral("HH:mm"));
    return dayAndMonth(local.date());
}

QString noteShownText(const SharedTranscriptSnapshot &note, const std::optional<QString> &versionID)
{
    // An id that matches no stylization falls through to the recognised text. A matching version
    // is returned even when its text is empty.
    if (versionID && note.stylizations) {
        for (const auto &version : *note.stylizations)
            if (version.id == *versionID)
                return version.text;
    }
    return notePreviewText(note);
}

QString notePreviewText(const SharedTranscriptSnapshot &note)
{
    return note.cleanText.isEmpty() ? note.rawText : note.cleanText;
}

QString noteWordCountText(const QString &text)
{
    // Skipping empty parts keeps leading and trailing spaces from counting as words, so "  раз
    // два " gives 2 and blank text gives 0.
    return wordsCountText(text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts).size());
}

NoteDeviceKind noteDeviceKind(const std::optional<QString> &source)
{
    // The kit's device name decides, so the row, the detail and this line never disagree.
    const QString symbol = controls::NoteDeviceLabel::displayName(source).symbol;
    if (symbol == QLatin1String("laptopcomputer"))
        return NoteDeviceKind::computer;
    if (symbol == QLatin1String("iphone"))
        return NoteDeviceKind::iPhone;
    if (symbol == QLatin1String("ipad"))
        return NoteDeviceKind::iPad;
    return NoteDeviceKind::other;
}

QString audioRetentionText(NoteDeviceKind kind, bool saveAudioLocally, qint64 retentionDays)
{
    // Only the computer case reads the save setting and the retention days. There is no default
    // label, so `other` and any value outside the enum end at the general sentence below the
    // switch.
    switch (kind) {
    case NoteDeviceKind::computer: {
        if (!saveAudioLocally)
            return QStringLiteral("Аудио не сохраняется — это можно включить в настройках");
        const qint64 days = qint64(retentionDaysOrWeek(retentionDays));
        return QStringLiteral("Аудио хранится ") + daysCountText(days) + QStringLiteral(" и только на компьютере, где ты диктовал");
    }
    case NoteDeviceKind::iPhone:
        return QStringLiteral("Аудио хранится только на iPhone, где ты диктовал");
    case NoteDeviceKind::iPad:
        return QStringLiteral("Аудио хранится только на iPad, где ты диктовал");
    case NoteDeviceKind::other:
        break;
    }
    return QStringLiteral("Аудио хранится только на устройстве, где ты диктовал");
}

HeaderAction notesHeaderAction(bool preparingMicrophone, bool recording, bool transcribing, bool automaticRetry)
{
    HeaderAction action;
    // Preparing is tested first, so its cancel title wins even if a recording is running.
    // `finishes` then still follows `recording`, which selects the stop symbol for that state.
    if (preparingMicrophone) {
        action.title = QStringLiteral("Отменить подключение");
        action.finishes = recording;
    } else if (recording) {
        action.title = QStringLiteral("Завершить диктовку");
        action.finishes = true;
    } else {
        action.title = QStringLiteral("Новая диктовка");
    }
    action.symbol = action.finishes ? QStringLiteral("stop.fill") : QStringLiteral("plus");
    // Transcription blocks the button except during an automatic retry, whichever title was chosen
    // above.
    action.disabled = transcribing && !automaticRetry;
    return action;
}

QString playerTimeText(double seconds)
{
    qint64 s = 0;
    // NaN, infinity and negative values leave `s` at 0. The cap keeps the value within the range
    // of qint64, since converting a larger double would be undefined. The fraction is cut off, not
    // rounded: 59.9 gives "0:59".
    if (std::isfinite(seconds) && seconds > 0)
        s = qint64(std::min(seconds, 9.0e15));
    return QString::asprintf("%lld:%02lld", s / 60, s % 60);
}

double playerTotalSeconds(double duration, qint64 milliseconds)
{
    // A duration of 0 or NaN fails the comparison and selects the recorded length, so 1500 ms
    // gives 1.5. The floor of 0.1 keeps the maximum positive when both are 0.
    const double seconds = duration > 0 ? duration : double(milliseconds) / 1000.0;
    return std::max(seconds, 0.1);
}

QString playbackSpeedText(float rate)
{
    // %g drops trailing zeros and a bare decimal point, so 1.0 prints as "1" and 1.5 as "1.5".
    return QString::asprintf("%g", double(rate)) + QStringLiteral("×");
}

QDateTime trashDeadline(const SharedTranscriptSnapshot &note, const QDateTime &now)
{
    // Without a readable archive date the term is counted from `now`, so the deadline moves along
    // with each call and the full 30 days always seem to be left.
    const auto archived = parseServerDate(note.archivedAt);
    return (archived ? *archived : now).addMSecs(qint64(trashSeconds * 1000));
}

QDateTime trashDeadline(const ConversationRecord &record, const QDateTime &now)
{
    // An invalid QDateTime is treated like a missing one, since adding time to it would give no
    // usable deadline.
    const QDateTime archived = record.archivedAt && record.archivedAt->isValid() ? *record.archivedAt : now;
    return archived.addMSecs(qint64(trashSeconds * 1000));
}

int trashSoonCount(const std::vector<SharedTranscriptSnapshot> &notes, const QList<ConversationRecord> &records,
                   const QDateTime &now)
{
    // The limit and the fallback inside trashDeadline use the same `now`, so an item without an
    // archive date is due 30 days on and is not counted here.
    const QDateTime limit = now.addMSecs(qint64(trashWarningSeconds * 1000));
    int count = 0;
    for (const auto &note : notes)
        count += trashDeadline(note, now) < limit ? 1 : 0;
    for (const auto &record : records)
        count += trashDeadline(record, now) < limit ? 1 : 0;
    return count;
}

namespace {
QString entriesText(qint64 n)
{
    // The three word forms are passed in the order one, few, many, as in 1 запись, 3 записи, 5
    // записей.
    return groupedRussianNumber(n) + QLatin1Char(' ')
        + russianPlural(n, QStringLiteral("запись"), QStringLiteral("записи"), QStringLiteral("записей"));
}
} // namespace

QString trashBannerTitle(qint64 total)
{
    return entriesText(total) + QStringLiteral(" можно вернуть");
}

QString trashPillText(qint64 soon)
{
    return soon < 1 ? QString() : QStringLiteral("Скоро удалится: ") + QString::number(soon);
}

QString emptyTrashTitle(qint64 total)
{
    return QStringLiteral("Удалить ") + entriesText(total) + QStringLiteral(" навсегда?");
}

QString trashKindLabel(const QString &kind, qint64 count)
{
    return count < 1 ? kind : kind + kDot + QString::number(count);
}

QString trashNoteMeta(const SharedTranscriptSnapshot &note, const QDateTime &now, const QTimeZone &zone)
{
    // Parts are collected first and joined at the end, so a missing date or word count leaves no
    // stray separator. With neither, the result is empty.
    QStringList parts;
    if (const auto created = parseServerDate(note.createdAt))
        parts << conversationDayText(*created, now, zone);
    if (note.wordCount && *note.wordCount >= 1)
        parts << wordsCountText(*note.wordCount);
    return parts.join(kDot);
}

QString trashConversationMeta(const ConversationRecord &record, const QDateTime &now, const QTimeZone &zone)
{
    QStringList parts;
    parts << conversationDayText(record.created, now, zone);
    // Recordings under 30 seconds and non-finite durations show no length, and a single speaker is
    // not mentioned either. The day is always present.
    if (std::isfinite(record.duration) && record.duration >= 30)
        parts << conversationDurationText(record.duration);
    const qint64 speakers = record.speakingSpeakers().size();
    if (speakers >= 2)
        parts << groupedRussianNumber(speakers) + QLatin1Char(' ')
                + russianPlural(speakers, QStringLiteral("участник"), QStringLiteral("участника"), QStringLiteral("участников"));
    return parts.join(kDot);
}

TrashCountdown trashCountdown(const QDateTime &deadline, const QDateTime &now)
{
    TrashCountdown ring;
    // An overdue item is held at 0, which gives 0 days, both flags set and the smallest ring. With
    // 216,000 seconds left, 2.5 days round up to 3, the warning is on, the hourglass is off and
    // the fraction is about 0.083.
    ring.remaining = std::max(0.0, double(now.msecsTo(deadline)) / 1000.0);
    ring.days = qint64(std::ceil(ring.remaining / trashLastDaySeconds));
    ring.warning = ring.remaining <= trashWarningSeconds;
    ring.hourglass = ring.remaining <= trashLastDaySeconds;
    // The lower limit takes over below 103,680 seconds (1.2 days); the upper one applies to a
    // deadline more than 30 days ahead.
    ring.fraction = std::clamp(ring.remaining / trashSeconds, 0.04, 1.0);
    return ring;
}

} // namespace vesko::notes
