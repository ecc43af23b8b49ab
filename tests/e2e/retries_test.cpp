// Saved recordings from the running application: dictations the service refuses with HTTP 500
// and one cut off by SIGKILL (recovered at the next launch) wait on disk, the main window's
// pending-recordings entry counts them; the refused ones, which the service calls retryable,
// are sent again by themselves until a refusal says they will not pass, and each becomes a note
// once the service answers again: one retried from the popover's row, the oldest from the tray
// menu's command, the rest by "Обработать все".
#include "e2esupport.h"
#include "traywatcher.h"

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// The drafts waiting on disk, oldest first as the store orders them (by creation, then by
/// name); empty while one of them has not been read yet. Read now: the watcher's timer may not
/// have run since a draft appeared.
QStringList oldestFirst(DraftWatcher &drafts)
{
    drafts.poll();
    QStringList ids = drafts.pending();
    ids.sort();
    if (!std::all_of(ids.begin(), ids.end(), [&](const QString &id) { return drafts.draft(id).has_value(); }))
        return {};
    std::stable_sort(ids.begin(), ids.end(), [&](const QString &a, const QString &b) {
        return drafts.draft(a)->createdAt < drafts.draft(b)->createdAt;
    });
    return ids;
}

QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

/// How many of the account's notes read `text`.
qsizetype notesReading(const QString &text)
{
    const auto all = storedTranscripts(DictationDesktop::owner());
    return std::count_if(all.begin(), all.end(), [&](const SharedTranscriptSnapshot &t) { return t.cleanText == text; });
}

/// The popover's rows as a screen reader names them ("Диктовка, <time> · <length>"), in order.
QStringList draftRows(qint64 pid)
{
    return accessibleTexts(pid).filter(QRegularExpression(QStringLiteral("^Диктовка, ")));
}

/// No waiting draft is queued for the automatic retry, so only a person's retry takes one.
bool noneQueuedForTheAutomaticRetry(DraftWatcher &drafts)
{
    drafts.poll();
    const QStringList pending = drafts.pending();
    return std::none_of(pending.begin(), pending.end(), [&](const QString &id) {
        const auto d = drafts.draft(id);
        return !d || d->macAutomaticRetryPending.value_or(false);
    });
}

} // namespace

TEST(SavedRecordings, RefusedAndKilledDictationsWaitOnDiskAndEachRetryMakesANote)
{
    TrayWatcher tray;
    ASSERT_TRUE(tray.registered()) << "another tray host holds the watcher's name";
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    DraftWatcher drafts(DictationDesktop::owner());

    // Refused: the upload gets 500 and the recording stays on disk. The service keeps refusing,
    // so no retry takes a draft away before it is counted.
    desktop.service().setUploadStatus(500);
    const auto refuse = [&](int expected) {
        const auto refused = desktop.dictate(field, speechWav(), std::nullopt);
        ASSERT_TRUE(refused.failure.isEmpty()) << refused.failure.toStdString();
        ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == expected; }, 30s))
            << "the refused recording was not kept\n" << desktop.app()->transcript().toStdString();
        ASSERT_TRUE(desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s, refused.firstLine))
            << desktop.app()->transcript().toStdString();
    };
    refuse(1);
    ASSERT_FALSE(HasFatalFailure());
    refuse(2);
    ASSERT_FALSE(HasFatalFailure());
    refuse(3);
    ASSERT_FALSE(HasFatalFailure());

    // Killed in the middle of a recording; the next launch recovers it as the fourth draft.
    const auto killed = desktop.dictateAndKill(field, speechWav());
    ASSERT_TRUE(killed.failure.isEmpty()) << killed.failure.toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == 4; }, 30s))
        << "the killed recording was not recovered; pending: " << drafts.pending().join(u' ').toStdString() << "\n"
        << desktop.app()->transcript().toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // The main window's entry names all four.
    QStringList shown;
    ASSERT_TRUE(waitUntil([&] { return (shown = accessibleTexts(pid)).contains(QStringLiteral("Ожидают обработки: 4")); }, 15s))
        << shown.join(QStringLiteral(" | ")).toStdString();
    QStringList waiting;
    ASSERT_TRUE(waitUntil([&] { return (waiting = oldestFirst(drafts)).size() == 4; }, 10s))
        << "the four drafts were not read: " << drafts.pending().join(u' ').toStdString();
    // The service said each refusal may be sent again: the refused ones wait for the automatic
    // retry, which sends one again by itself while the service still refuses.
    const auto queued = [&] {
        drafts.poll();
        QStringList ids;
        for (const QString &id : drafts.pending())
            if (const auto d = drafts.draft(id); d && d->macAutomaticRetryPending.value_or(false))
                ids.append(id);
        return ids;
    };
    EXPECT_GE(queued().size(), 3) << "a refused draft does not wait for the automatic retry";
    const auto uploadsBefore = desktop.service().uploads().size();
    ASSERT_TRUE(waitUntil([&] { return desktop.service().uploads().size() > uploadsBefore; }, 60s))
        << "no refused draft was sent again by itself\n" << app.transcript().toStdString();
    // A refusal that will not pass ends the automatic retrying: only a person's retry below can
    // take a draft.
    desktop.service().setUploadStatus(400);
    desktop.service().setUploadRefusalCode(QByteArrayLiteral("validation_error"));
    ASSERT_TRUE(waitUntil([&] { return noneQueuedForTheAutomaticRetry(drafts); }, 120s))
        << "a draft stays queued for the automatic retry: " << queued().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
    ASSERT_EQ(drafts.pending().size(), 4);
    desktop.service().setUploadRefusalCode(std::nullopt);
    desktop.service().setUploadStatus(200);

    // The popover lists the four, oldest first; its first row processes that draft alone.
    desktop.service().setTranscript(QStringLiteral("Запись из списка."));
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Ожидают обработки: 4")));
    QStringList rows;
    ASSERT_TRUE(waitUntil([&] { return (rows = draftRows(pid)).size() == 4; }, 10s))
        << "running " << app.isRunning() << ": " << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString() << "\n"
        << app.transcript(30).toStdString();
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Ожидают обработки · 4")); }, 10s))
        << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    // None goes by itself now, and the popover says why they wait.
    EXPECT_TRUE(accessibleTextsContain(
        pid, QStringLiteral("Сами они не обработаются: сбой был не из-за связи и не из-за занятой модели. Обработай их здесь.")))
        << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
    EXPECT_TRUE(app.saveScreenshot(QStringLiteral("e2e-retries-popover")));
    ASSERT_TRUE(pressAccessible(pid, rows.first()));
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(waiting[0]); }, 30s)) << app.transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return notesReading(QStringLiteral("Запись из списка.")) == 1; }, 10s));
    waiting.removeFirst();
    EXPECT_EQ(sorted(drafts.pending()), sorted(waiting)) << "another draft than that one was processed";
    EXPECT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, QStringLiteral("Ожидают обработки: 3")); }, 10s));

    // The tray menu's command processes the oldest of the three.
    desktop.service().setTranscript(QStringLiteral("Запись из меню."));
    ASSERT_TRUE(waitUntil([&] { return tray.menuLabels().contains(QStringLiteral("Обработать сохранённую запись (3)")); }, 10s))
        << tray.menuLabels().join(QStringLiteral(" | ")).toStdString();
    ASSERT_TRUE(tray.choose(QStringLiteral("Обработать сохранённую запись (3)"), &error)) << error.toStdString();
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(waiting[0]); }, 30s)) << app.transcript().toStdString();
    EXPECT_TRUE(waitUntil([&] { return notesReading(QStringLiteral("Запись из меню.")) == 1; }, 10s));
    waiting.removeFirst();
    EXPECT_EQ(sorted(drafts.pending()), sorted(waiting)) << "another draft than that one was processed";

    // "Обработать все" processes the two left, the recovered one (the newest) among them.
    desktop.service().setTranscript(QStringLiteral("Запись из пакета."));
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Ожидают обработки: 2")); }, 10s));
    ASSERT_TRUE(waitUntil([&] { return draftRows(pid).size() == 2; }, 10s));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Обработать все")));
    EXPECT_TRUE(waitUntil([&] { return drafts.pending().isEmpty(); }, 40s)) << app.transcript().toStdString();
    for (const QString &id : waiting)
        EXPECT_TRUE(drafts.isResolved(id)) << id.toStdString();
    EXPECT_TRUE(waitUntil([&] { return notesReading(QStringLiteral("Запись из пакета.")) == 2; }, 10s));
    // Nothing waits any more: the entry leaves the sidebar, and the tray's command its menu.
    EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).filter(QStringLiteral("Ожидают обработки")).isEmpty(); }, 10s));
    EXPECT_TRUE(tray.menuLabels().filter(QStringLiteral("Обработать сохранённую запись")).isEmpty());
}
