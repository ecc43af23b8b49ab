// The rules and texts of the notes and the trash, as tables.
#include "notedetailmodel.h"
#include "notetexts.h"
#include "noteslistmodel.h"

#include <shared/formatting.h>

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <random>

using namespace vesko;
using namespace vesko::notes;

namespace {

// The first day of March in a year that is not a leap year, so "yesterday" is 28 February and
// crosses a month.
const QDateTime kNow(QDate(2026, 3, 1), QTime(8, 0), QTimeZone::utc());

// Raw and clean text are equal, so a test that cares which of them is shown has to change one.
SharedTranscriptSnapshot note(const QString &id, const QString &createdAt, const QString &text = QStringLiteral("текст"))
{
    SharedTranscriptSnapshot s;
    s.id = id;
    s.createdAt = createdAt;
    s.rawText = text;
    s.cleanText = text;
    return s;
}

// The width shown is the dragged one if there is a drag, else the stored one, held between 240 and
// a bound that depends on the container. A container of 900 allows 472, so a stored 600 shows as
// 472. One of 600 leaves no room above the minimum, so 280 shows as 240. In 2000 a stored 900
// stops at 640.
TEST(NoteTexts, ListWidthIsClampedWithoutRewritingTheStoredValue)
{
    struct Case {
        double stored;
        std::optional<double> dragging;
        double container;
        double shown;
    };
    const Case cases[] = {
        {280, std::nullopt, 900, 280}, {600, std::nullopt, 900, 472}, {280, std::nullopt, 600, 240},
        {200, std::nullopt, 1400, 240}, {900, std::nullopt, 2000, 640}, {280, 300.0, 900, 300},
    };
    for (const auto &c : cases)
        EXPECT_EQ(listWidth(c.stored, c.dragging, c.container), c.shown) << c.stored << " in " << c.container;
    EXPECT_EQ(listWidthUpperBound(900), 472);
    EXPECT_EQ(listWidthUpperBound(600), 240);
    // 280 - 100 = 180 is raised to 240, and 280 + 400 = 680 is cut to 472.
    EXPECT_EQ(draggedListWidth(280, -100, 900), 240);
    EXPECT_EQ(draggedListWidth(280, 400, 900), 472);
    // One step is 20, as 300 to 320 shows. Up from 472 is held by the bound, and 250 - 20 = 230 is
    // raised to 240.
    EXPECT_EQ(steppedListWidth(472, true, 900), 472);
    EXPECT_EQ(steppedListWidth(250, false, 900), 240);
    EXPECT_EQ(steppedListWidth(300, true, 900), 320);
}

TEST(NoteTexts, NewestFirstThenTheGreaterID)
{
    // Three notes share 07:00, so their ids decide: both "b" come before "a". The two "b" tie
    // completely and differ only in text, which shows whether the sort is stable.
    std::vector<SharedTranscriptSnapshot> notes{
        note("a", "2026-03-01T07:00:00Z"), note("c", "2026-02-28T07:00:00Z"), note("b", "2026-03-01T07:00:00Z"),
        note("z", "2026-03-01T07:30:00Z"), note("b", "2026-03-01T07:00:00Z", "второй"),
    };
    sortNotes(notes);
    QStringList order;
    // The "2" tells the second "b" from the first in the joined order.
    for (const auto &n : notes)
        order << n.id + (n.rawText == QStringLiteral("второй") ? QStringLiteral("2") : QString());
    // Equal notes keep their order.
    EXPECT_EQ(order.join(','), QStringLiteral("z,b,b2,a,c"));
}

TEST(NoteTexts, DayLabelsInRussian)
{
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char *createdAt;
        const char *label;
    };
    // The first two rows and the third lie on either side of midnight, one of them with fractions
    // of a second. The same date a year earlier is neither today nor given a year. A text that is
    // no date is returned as it stands.
    const Case cases[] = {
        {"2026-03-01T07:10:00Z", "Сегодня, 1 марта"},
        {"2026-03-01T00:00:00.250Z", "Сегодня, 1 марта"},
        {"2026-02-28T23:59:59Z", "Вчера, 28 февраля"},
        {"2026-01-03T10:00:00Z", "3 января"},
        {"2025-03-01T10:00:00Z", "1 марта"},
        {"вчера утром", "вчера утром"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(noteDayLabel(QString::fromUtf8(c.createdAt), kNow, utc), QString::fromUtf8(c.label)) << c.createdAt;
    // The day follows the time zone: 23:30 UTC is already tomorrow in Moscow.
    const QTimeZone moscow("Europe/Moscow");
    // 22:30 UTC is 01:30 on 1 March in Moscow, the day `kNow` falls on there too.
    EXPECT_EQ(noteDayLabel("2026-02-28T22:30:00Z", kNow, moscow), QStringLiteral("Сегодня, 1 марта"));
    EXPECT_EQ(noteDateText("не дата", true, utc), QStringLiteral("не дата"));
    EXPECT_FALSE(noteDateText("2026-03-01T07:10:00Z", true, utc).isEmpty());
}

TEST(NoteTexts, DetailDateIsRussianWhateverTheSystemLocale)
{
    // A default-constructed locale is a copy of the current default, kept so that it can be put
    // back at the end.
    const QLocale before;
    const QTimeZone utc = QTimeZone::utc();
    struct Case {
        const char *createdAt;
        bool timeOnly;
        const char *text;
    };
    // The time is cut to the minute, not rounded: 19:05:59 reads 19:05.
    const Case cases[] = {
        {"2026-12-17T04:29:00Z", false, "17 декабря"},
        {"2026-12-17T04:29:00Z", true, "04:29"},
        {"2026-03-01T19:05:59Z", false, "1 марта"},
        {"2026-03-01T19:05:59Z", true, "19:05"},
        {"2026-05-09T00:00:00Z", false, "9 мая"},
    };
    for (const QLocale &system : {QLocale(QLocale::English), QLocale(QLocale::German), QLocale(QLocale::Russian)}) {
        QLocale::setDefault(system);
        for (const auto &c : cases)
            EXPECT_EQ(noteDateText(QString::fromUtf8(c.createdAt), c.timeOnly, utc), QString::fromUtf8(c.text))
                << c.createdAt << " under " << system.name().toStdString();
    }
    // The default locale belongs to the whole process; without this, later tests would run under
    // Russian, the last one set in the loop.
    QLocale::setDefault(before);
}

TEST(NoteTexts, ShownTextCopyAndWordCount)
{
    auto n = note("a", "2026-03-01T07:00:00Z", "чистый текст");
    // Now differs from the clean text, so each check below shows which of the two was taken.
    n.rawText = QStringLiteral("сырой");
    n.stylizations = std::vector<SharedTranscriptStylization>{{"v1", "formal", "первая", ""}, {"v2", "formal", "вторая версия", ""}};
    EXPECT_EQ(noteShownText(n, QStringLiteral("v2")), QStringLiteral("вторая версия"));
    // An id that matches no version falls back to the clean text, just as having no selection
    // does; once the clean text is empty, the raw text is next.
    EXPECT_EQ(noteShownText(n, QStringLiteral("нет")), QStringLiteral("чистый текст"));
    EXPECT_EQ(noteShownText(n, std::nullopt), QStringLiteral("чистый текст"));
    n.cleanText.clear();
    EXPECT_EQ(noteShownText(n, std::nullopt), QStringLiteral("сырой"));
    EXPECT_EQ(notePreviewText(n), QStringLiteral("сырой"));
    // Any run of whitespace separates words, and spaces at the ends add none. The two long rows
    // hold 11 and 21 words: 21 takes the singular form, but 11 does not.
    const std::pair<const char *, const char *> words[] = {
        {"", "0 слов"}, {"раз\n\tдва", "2 слова"}, {"  один  ", "1 слово"},
        {"a b c d e f g h i j k", "11 слов"}, {"a b c d e f g h i j k l m n o p q r s t u", "21 слово"},
    };
    for (const auto &[text, expected] : words)
        EXPECT_EQ(noteWordCountText(QString::fromUtf8(text)), QString::fromUtf8(expected)) << text;
}

TEST(NoteTexts, WideHeaderFallsBackToTheTimeAlone)
{
    // The full row: date and time, 8, device, 8, badge (at most 180), 8 + 12 + 8, the rest.
    struct Case {
        // The badge brings its own gap of 8 only when it has a width: the row needs 346 without
        // one and 346 + 8 + 180 = 534 with a badge of 180 or more.
        double available, dateTime, device, badge, trailing;
        bool showsDate;
    } cases[] = {
        {400, 100, 60, 0, 150, true},   // 100 + 8 + 60 + 28 + 150 = 346
        {346, 100, 60, 0, 150, true},   // exactly fits
        {345, 100, 60, 0, 150, false},  // a point short: the time alone
        {542, 100, 60, 180, 150, true}, // with the badge: 346 + 8 + 180 = 534 ≤ 542
        {534, 100, 60, 400, 150, true}, // a long badge counts as its 180
        {533, 100, 60, 400, 150, false},
        {0, 100, 60, 0, 150, false},
    };
    const NoteDetailModel detail;
    for (const Case &c : cases)
        EXPECT_EQ(detail.wideHeaderShowsDate(c.available, c.dateTime, c.device, c.badge, c.trailing), c.showsDate)
            << c.available << " " << c.badge;
}

TEST(NoteTexts, RetentionLineByDeviceKind)
{
    struct Case {
        std::optional<QString> source;
        bool save;
        qint64 days;
        const char *text;
    };
    // Only the Mac sources follow the two settings. Of the day counts here 1, 3 and 14 are shown
    // as given, while 0 and 5 become 7. Phone and tablet lines ignore the settings, so the
    // keyboard row promises storage even with saving off. "IPAD" shows that case does not matter,
    // and an unknown or absent source gets the general wording.
    const Case cases[] = {
        {QStringLiteral("macos_app"), true, 14, "Аудио хранится 14 дней и только на компьютере, где ты диктовал"},
        {QStringLiteral("macos_app"), true, 0, "Аудио хранится 7 дней и только на компьютере, где ты диктовал"},
        {QStringLiteral("mac"), true, 5, "Аудио хранится 7 дней и только на компьютере, где ты диктовал"},
        {QStringLiteral("macos"), true, 1, "Аудио хранится 1 день и только на компьютере, где ты диктовал"},
        {QStringLiteral("macos"), true, 3, "Аудио хранится 3 дня и только на компьютере, где ты диктовал"},
        {QStringLiteral("macos"), false, 30, "Аудио не сохраняется — это можно включить в настройках"},
        {QStringLiteral("ios_keyboard"), false, 7, "Аудио хранится только на iPhone, где ты диктовал"},
        {QStringLiteral("IPAD"), true, 7, "Аудио хранится только на iPad, где ты диктовал"},
        {QStringLiteral("web_app"), true, 7, "Аудио хранится только на устройстве, где ты диктовал"},
        {std::nullopt, true, 7, "Аудио хранится только на устройстве, где ты диктовал"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(audioRetentionText(noteDeviceKind(c.source), c.save, c.days), QString::fromUtf8(c.text))
            << c.source.value_or("-").toStdString() << " " << c.days;
}

// The first two flags choose the action: neither gives a new dictation, both give cancelling the
// connection, and the second alone gives finishing. The third disables the action unless the
// fourth is set as well.
TEST(NoteTexts, HeaderActionFollowsTheDictation)
{
    auto a = notesHeaderAction(false, false, false, false);
    EXPECT_EQ(a.title, QStringLiteral("Новая диктовка"));
    EXPECT_EQ(a.symbol, QStringLiteral("plus"));
    EXPECT_FALSE(a.finishes);
    a = notesHeaderAction(true, true, false, false);
    EXPECT_EQ(a.title, QStringLiteral("Отменить подключение"));
    EXPECT_EQ(a.symbol, QStringLiteral("stop.fill"));
    EXPECT_TRUE(a.finishes);
    a = notesHeaderAction(false, true, false, false);
    EXPECT_EQ(a.title, QStringLiteral("Завершить диктовку"));
    EXPECT_TRUE(notesHeaderAction(false, false, true, false).disabled);
    EXPECT_FALSE(notesHeaderAction(false, false, true, true).disabled);
}

TEST(NoteTexts, PlayerTimes)
{
    // Seconds are cut, not rounded, so 59.9 reads 0:59. Minutes do not roll over into hours: 3600
    // reads 60:00. Negative values and NaN read 0:00.
    const std::pair<double, const char *> times[] = {
        {59.9, "0:59"}, {61.5, "1:01"}, {3600, "60:00"}, {-2, "0:00"}, {83.4, "1:23"}, {0.1, "0:00"},
        {std::numeric_limits<double>::quiet_NaN(), "0:00"},
    };
    for (const auto &[seconds, text] : times)
        EXPECT_EQ(playerTimeText(seconds), QString::fromUtf8(text)) << seconds;
    // The first argument is in seconds, the second in milliseconds. A known first value wins (12.5
    // over 83.4), zero falls back to the second, and with both at zero the total is 0.1 rather
    // than 0.
    EXPECT_DOUBLE_EQ(playerTotalSeconds(0, 83'400), 83.4);
    EXPECT_DOUBLE_EQ(playerTotalSeconds(0, 0), 0.1);
    EXPECT_DOUBLE_EQ(playerTotalSeconds(12.5, 83'400), 12.5);
    EXPECT_EQ(playbackSpeedText(1.25f), QStringLiteral("1.25×"));
    EXPECT_EQ(playbackSpeedText(1.0f), QStringLiteral("1×"));
}

TEST(TrashTexts, PluralsAndBanner)
{
    // The last digit picks the form unless the last two are 11 to 14: 21 and 1021 take the
    // singular, 22 the form for two to four, and 11, 14 and 111 the plural. The banner groups
    // thousands with a no-break space, hence the escape in the last row.
    const std::pair<qint64, const char *> totals[] = {
        {1, "1 запись можно вернуть"}, {2, "2 записи можно вернуть"}, {5, "5 записей можно вернуть"},
        {11, "11 записей можно вернуть"}, {14, "14 записей можно вернуть"}, {21, "21 запись можно вернуть"},
        {22, "22 записи можно вернуть"}, {25, "25 записей можно вернуть"}, {111, "111 записей можно вернуть"},
        {0, "0 записей можно вернуть"}, {1021, "1\u00a0021 запись можно вернуть"},
    };
    for (const auto &[n, text] : totals)
        EXPECT_EQ(trashBannerTitle(n), QString::fromUtf8(text)) << n;
    // With nothing due soon the text is empty. Unlike the banner, the pill does not group
    // thousands: 1500 stays in one piece.
    EXPECT_EQ(trashPillText(0), QString());
    EXPECT_EQ(trashPillText(1), QStringLiteral("Скоро удалится: 1"));
    EXPECT_EQ(trashPillText(1500), QStringLiteral("Скоро удалится: 1500"));
    EXPECT_EQ(emptyTrashTitle(1), QStringLiteral("Удалить 1 запись навсегда?"));
    EXPECT_EQ(emptyTrashTitle(3), QStringLiteral("Удалить 3 записи навсегда?"));
    EXPECT_EQ(emptyTrashTitle(11), QStringLiteral("Удалить 11 записей навсегда?"));
    // A zero count is left out together with its separator.
    EXPECT_EQ(trashKindLabel(QStringLiteral("Заметки"), 0), QStringLiteral("Заметки"));
    EXPECT_EQ(trashKindLabel(QStringLiteral("Разговоры"), 1200), QStringLiteral("Разговоры · 1200"));
}

TEST(TrashTexts, CountdownsAndSoonCount)
{
    const double day = 86'400;
    struct Case {
        double left;
        qint64 days;
        bool warning;
        bool hourglass;
        bool soon;
        const char *text;
    };
    // Days are rounded up: three days and a second give 4, and 36 hours give 2. The warning starts
    // at exactly three days, while `soon` needs less than that, which is why the rows at 3 * day
    // and one second below differ. The hourglass appears with one day left, and a deadline already
    // past counts as 0 days.
    const Case cases[] = {
        {30 * day, 30, false, false, false, "Удалится через 30 дн."},
        {3 * day + 1, 4, false, false, false, "Удалится через 4 дн."},
        {3 * day, 3, true, false, false, "Удалится через 3 дн."},
        {3 * day - 1, 3, true, false, true, "Удалится через 3 дн."},
        {36 * 3600, 2, true, false, true, "Удалится через 2 дн."},
        {day, 1, true, true, true, "Удалится сегодня"},
        {-5 * day, 0, true, true, true, "Удалится сегодня"},
    };
    for (const auto &c : cases) {
        auto n = note("a", "2026-03-01T07:00:00Z");
        // Works back from the time left to the moment of archiving, so that adding the retention
        // period gives `kNow` plus `left` again. For 30 days left, the note was archived at `kNow`
        // itself.
        const QDateTime archived = kNow.addMSecs(qint64((c.left - trashSeconds) * 1000));
        n.archivedAt = archived.toString(Qt::ISODateWithMs);
        const QDateTime deadline = trashDeadline(n, kNow);
        EXPECT_EQ(deadline, kNow.addMSecs(qint64(c.left * 1000))) << c.left;
        const auto ring = trashCountdown(deadline, kNow);
        EXPECT_EQ(ring.days, c.days) << c.left;
        EXPECT_EQ(ring.warning, c.warning) << c.left;
        EXPECT_EQ(ring.hourglass, c.hourglass) << c.left;
        // The ring keeps a visible remainder even in the overdue row, where the plain share would
        // be negative.
        EXPECT_GE(ring.fraction, 0.04);
        EXPECT_LE(ring.fraction, 1.0);
        EXPECT_EQ(trashSoonCount({n}, {}, kNow), c.soon ? 1 : 0) << c.left;
        EXPECT_EQ(trashCountdownText(deadline, kNow), QString::fromUtf8(c.text)) << c.left;
    }
    // Without a readable trash date: the full 30 days, never soon.
    auto unknown = note("b", "x");
    unknown.archivedAt = QStringLiteral("когда-то");
    EXPECT_EQ(trashDeadline(unknown, kNow), kNow.addSecs(2'592'000));
    EXPECT_EQ(trashSoonCount({unknown}, {}, kNow), 0);
    ConversationRecord record(QStringLiteral("owner"), QStringLiteral("Созвон"), kNow);
    // Archived 29 days ago, so one of the 30 days is left, which counts as soon.
    record.archivedAt = kNow.addSecs(-29 * 86'400);
    EXPECT_EQ(trashSoonCount({}, {record}, kNow), 1);
    // A conversation with no trash date gets the full period, like the note whose date could not
    // be read.
    record.archivedAt.reset();
    EXPECT_EQ(trashDeadline(record, kNow), kNow.addSecs(2'592'000));
}

TEST(TrashTexts, Metas)
{
    const QTimeZone utc = QTimeZone::utc();
    auto n = note("a", "2026-03-01T07:00:00Z");
    n.wordCount = 5;
    EXPECT_EQ(trashNoteMeta(n, kNow, utc), QStringLiteral("Сегодня · 5 слов"));
    // No form here is the ending of another, so comparing the end of the line is enough to tell
    // them apart.
    const std::pair<qint64, const char *> words[] = {{1, "слово"}, {3, "слова"}, {11, "слов"}, {21, "слово"}, {100, "слов"}};
    for (const auto &[count, form] : words) {
        n.wordCount = count;
        EXPECT_TRUE(trashNoteMeta(n, kNow, utc).endsWith(QString::fromUtf8(form))) << count;
    }
    n.createdAt = QStringLiteral("2026-02-10T07:00:00Z");
    // A count of zero drops its part and the separator, leaving the date alone.
    n.wordCount = 0;
    EXPECT_EQ(trashNoteMeta(n, kNow, utc), QStringLiteral("10 февраля"));
    // An unreadable date is left out here, not shown as it stands the way the day label does, so
    // with no word count nothing remains.
    n.createdAt = QStringLiteral("непонятно");
    n.wordCount.reset();
    EXPECT_EQ(trashNoteMeta(n, kNow, utc), QString());

    ConversationRecord record(QStringLiteral("owner"), QStringLiteral("Созвон"), kNow.addDays(-1));
    record.duration = 42 * 60;
    EXPECT_EQ(trashConversationMeta(record, kNow, utc), QStringLiteral("Вчера · 42 мин"));
    // Minutes are rounded to the nearest: 29 seconds make 0 and the part is dropped, 30 seconds
    // make 1.
    record.duration = 29;
    EXPECT_EQ(trashConversationMeta(record, kNow, utc), QStringLiteral("Вчера"));
    record.duration = 30;
    EXPECT_EQ(trashConversationMeta(record, kNow, utc), QStringLiteral("Вчера · 1 мин"));
}

// --- the list model ---------------------------------------------------------------------

struct ListCase {
    std::vector<SharedTranscriptSnapshot> notes;
};

// Keeps the rows in the order given: the model shows what it is handed, so the caller decides the
// order.
std::vector<SharedTranscriptSnapshot> days(std::initializer_list<std::pair<const char *, const char *>> rows)
{
    std::vector<SharedTranscriptSnapshot> out;
    for (const auto &[id, createdAt] : rows)
        out.push_back(note(QString::fromUtf8(id), QString::fromUtf8(createdAt)));
    return out;
}

// Writes the rows as ids, with "^" after each one that carries a day header, so order and headers
// are compared in one string.
QStringList ids(const NotesListModel &model)
{
    QStringList out;
    for (int row = 0; row < model.rowCount(); ++row)
        out << model.index(row).data(NotesListModel::noteIDRole).toString()
                + (model.index(row).data(NotesListModel::showsDayHeaderRole).toBool() ? QStringLiteral("^") : QString());
    return out;
}

TEST(NotesList, ChangesArriveAsRowOperationsNeverAsAReset)
{
    NotesListModel model;
    // Checks the model's signals and indexes at every change and aborts on the first
    // inconsistency, so a wrong row operation fails even where no expectation looks.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // The spies are attached before the first list, so their counts run through the whole test
    // unless cleared.
    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    QSignalSpy inserts(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removals(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy moves(&model, &QAbstractItemModel::rowsMoved);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    const QTimeZone utc = QTimeZone::utc();

    model.setNotes(days({{"c", "2026-03-01T07:00:00Z"}, {"b", "2026-02-28T07:00:00Z"}, {"a", "2026-02-28T06:00:00Z"}}), kNow, utc);
    // "b" and "a" share 28 February, so only the first of them has a header.
    EXPECT_EQ(ids(model).join(','), QStringLiteral("c^,b^,a"));
    EXPECT_EQ(model.index(0).data(NotesListModel::dayLabelRole).toString(), QStringLiteral("Сегодня, 1 марта"));

    // A new note on top, one removed in the middle.
    changes.clear();
    model.setNotes(days({{"d", "2026-03-01T07:30:00Z"}, {"c", "2026-03-01T07:00:00Z"}, {"a", "2026-02-28T06:00:00Z"}}), kNow, utc);
    EXPECT_EQ(ids(model).join(','), QStringLiteral("d^,c,a^"));
    EXPECT_EQ(inserts.size(), 2); // the first list, then d
    EXPECT_EQ(removals.size(), 1);
    EXPECT_GE(changes.size(), 1); // c lost its header, a gained one

    // A changed creation time moves a row.
    model.setNotes(days({{"a", "2026-03-01T08:00:00Z"}, {"d", "2026-03-01T07:30:00Z"}, {"c", "2026-03-01T07:00:00Z"}}), kNow, utc);
    EXPECT_EQ(ids(model).join(','), QStringLiteral("a^,d,c"));
    // "a" goes from the last row to the first as a single move. Now on 1 March, it also takes the
    // header from "d".
    EXPECT_EQ(moves.size(), 1);

    // A changed text updates its row only.
    changes.clear();
    auto edited = days({{"a", "2026-03-01T08:00:00Z"}, {"d", "2026-03-01T07:30:00Z"}, {"c", "2026-03-01T07:00:00Z"}});
    edited[1].cleanText = QStringLiteral("новый");
    model.setNotes(edited, kNow, utc);
    // Asserted, not just expected, because the next line reads the first signal. Its first
    // argument is the top left index of the change, which gives the row.
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes[0][0].toModelIndex().row(), 1);
    EXPECT_EQ(model.index(1).data(NotesListModel::previewRole).toString(), QStringLiteral("новый"));

    // Unparseable dates are their own headers; equal texts share one.
    model.setNotes(days({{"x", "потом"}, {"y", "потом"}, {"z", "раньше"}}), kNow, utc);
    EXPECT_EQ(ids(model).join(','), QStringLiteral("x^,y,z^"));
    model.setNotes({}, kNow, utc);
    EXPECT_EQ(model.rowCount(), 0);
    // Covers every step above, including the change to entirely different ids and to an empty
    // list.
    EXPECT_EQ(resets.size(), 0);
}

TEST(NotesList, ShuffledListsEndInOrder)
{
    // One model serves all rounds, so each new list is worked out against the one before it, with
    // some ids shared, some gone and some new.
    NotesListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    // A fixed seed, so a failing round comes back when the same build is run again.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<SharedTranscriptSnapshot> notes;
        // About two ids in three are kept, each with a new day from 1 to 28, so shared notes
        // change content as well as place.
        for (int i = 0; i < 30; ++i)
            if (random() % 3)
                notes.push_back(note(QString::number(i), QStringLiteral("2026-02-%1T07:00:00Z").arg(1 + random() % 28, 2, 10, QLatin1Char('0'))));
        // The order handed over is not by date, and the model has to take it exactly as it is.
        std::shuffle(notes.begin(), notes.end(), random);
        model.setNotes(notes, kNow, QTimeZone::utc());
        // Has to hold before the loop below, which indexes the model's notes by the size of the
        // given list.
        ASSERT_EQ(model.rowCount(), int(notes.size()));
        for (std::size_t i = 0; i < notes.size(); ++i)
            ASSERT_EQ(model.notes()[i], notes[i]) << round << " " << i;
    }
}

} // namespace
