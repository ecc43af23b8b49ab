// A dictation through the cloud: hold right Ctrl, speak, release; the text the service
// returned for that upload is pasted into the focused field, the clipboard is given back,
// the transcript is kept in the account's history and the draft of the recording resolved.
// The main window lists it under "Заметки"; Delete moves it to the trash, which gives it back,
// and the detail's actions delete it again, undone from the notice; the account's trash follows
// each move. The account's archive is then saved from the settings, with the service's snapshot.
// Around it: a crash report left from an earlier run goes up at launch, and the dictation's
// analytics leave when the application quits.
#include "e2esupport.h"

#include "paths.h"

#include <QProcess>

using namespace vesko;
using namespace vesko::e2e;

TEST(CloudDictation, TheUploadsTextLandsInTheFocusedFieldAndIsKept)
{
    ReadyDesktop ready;
    QString error;
    // A crash of an earlier run, as the diagnostics store it.
    const QString reports = paths::appGroupContainer() + QStringLiteral("/Diagnostics/Reports");
    const QString report = reports + QStringLiteral("/diagnostic_1717000000_0_3f9a0c7e.json");
    const auto leaveReport = [&](DictationDesktop &) {
        QDir().mkpath(reports);
        QFile file(report);
        if (file.open(QIODevice::WriteOnly))
            file.write(R"({"timeStampBegin":"2026-01-01","crashDiagnostics":[{"callStackTree":{"callStacks":[]},)"
                       R"("diagnosticMetaData":{"appVersion":"0.1.0","terminationReason":"Namespace SIGNAL, Code 0xb private"}}]})");
    };
    ASSERT_TRUE(ready.open(error, leaveReport)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    TextFieldWindow &field = *ready.field;
    DraftWatcher drafts(DictationDesktop::owner());

    const QString before = QStringLiteral("Текст пользователя в буфере");
    ASSERT_TRUE(field.copyToClipboard(before));
    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text, QStringLiteral("проверка связи как слышно меня"));

    // Delivery fits the text to the field: an empty one-line field gets the text as said, no
    // space after it.
    const QString pasted = text;
    const auto run = desktop.dictate(field, speechWav(), pasted);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_EQ(field.value(), pasted);

    // One upload, of this dictation's recording.
    const auto uploads = desktop.service().uploads();
    ASSERT_EQ(uploads.size(), 1u);
    const QString requestId = FakeVeskoService::formField(uploads.front(), QStringLiteral("client_request_id")).value_or(QString());
    ASSERT_FALSE(requestId.isEmpty());
    EXPECT_EQ(FakeVeskoService::formField(uploads.front(), QStringLiteral("language")), QStringLiteral("ru"));
    EXPECT_GT(FakeVeskoService::formField(uploads.front(), QStringLiteral("duration_ms")).value_or(QString()).toLongLong(), 1000)
        << "the recording is shorter than the phrase";
    EXPECT_TRUE(uploads.front().header("authorization").startsWith("Bearer "));

    // The user's clipboard comes back once the paste is done.
    EXPECT_TRUE(waitUntil([&] { return clipboardText() == before; }, 10s)) << clipboardText().toStdString();

    // The history keeps the transcript, and the draft of the recording is resolved.
    EXPECT_TRUE(waitUntil([&] { return storedTranscriptWithText(DictationDesktop::owner(), text).has_value(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 10s)) << drafts.pending().join(u' ').toStdString();
    const auto draft = drafts.draft(requestId);
    ASSERT_TRUE(draft) << "the recording never had a draft";
    ASSERT_TRUE(draft->lastAttempt());
    EXPECT_TRUE(draft->lastAttempt()->isCloud()) << "no model is installed: the cloud recognises";
    // The report of the earlier run went up once, reduced, and was marked as sent.
    test::FakeHttpServer &http = desktop.service().http();
    const auto crashes = [&] { return http.requests("POST", QStringLiteral("/v1/diagnostics/crash-reports")); };
    ASSERT_TRUE(waitUntil([&] { return crashes().size() == 1 && QFile::exists(report + QStringLiteral(".uploaded")); }, 10s));
    const auto crash = nlohmann::json::parse(crashes().front().body.toStdString());
    EXPECT_EQ(crash["kind"], "crash");
    EXPECT_EQ(crash["payload"]["crashDiagnostics"][0]["diagnosticMetaData"]["terminationReason"], "Namespace SIGNAL, Code 0xb");

    // The dictation is the newest note under "Заметки" of the main window, and the trash is empty.
    const qint64 pid = desktop.app()->processId();
    QStringList shown;
    const auto shows = [&](const std::function<bool(const QStringList &)> &condition, std::chrono::milliseconds timeout) {
        return waitUntil(
            [&] {
                shown = accessibleTexts(pid);
                return condition(shown);
            },
            timeout);
    };
    const auto showsText = [](const QString &wanted) { return [wanted](const QStringList &t) { return t.contains(wanted); }; };
    // The trash row reads its count after its name.
    const auto trashCount = [](const QStringList &t) {
        const qsizetype at = t.indexOf(QStringLiteral("Корзина"));
        bool number = false;
        const int count = at >= 0 ? t.value(at + 1).toInt(&number) : 0;
        return number ? count : 0;
    };
    const auto dump = [&] { return shown.join(QStringLiteral(" | ")).toStdString(); };
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Заметки")));
    EXPECT_TRUE(shows(showsText(text), 15s)) << "the notes show: " << dump();
    EXPECT_EQ(trashCount(shown), 0) << dump();

    // Delete on the selected note moves it to the trash once its undo window has passed, and the
    // trash gives it back.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(pressAccessible(pid, text)) << "the note's row cannot be selected";
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());
    keys.tap(Keyboard::deleteKey);
    EXPECT_TRUE(shows(showsText(QStringLiteral("Перенесено в корзину")), 10s)) << dump();
    EXPECT_TRUE(shows([&](const QStringList &t) { return trashCount(t) == 1; }, 20s)) << dump();
    EXPECT_TRUE(shows([&](const QStringList &t) { return !t.contains(text); }, 5s)) << "the deleted note is still listed: " << dump();
    // The account's trash follows: the service acknowledged the move with its time.
    const std::optional<QString> transcript = desktop.service().transcriptId(requestId);
    ASSERT_TRUE(transcript);
    const auto trashed = [&] { return desktop.service().trashState(*transcript); };
    EXPECT_TRUE(waitUntil([&] { return trashed() && trashed()->has_value(); }, 15s)) << "the trash was not synced";
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Корзина")));
    ASSERT_TRUE(shows(showsText(QStringLiteral("Восстановить")), 15s)) << dump();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Восстановить")));
    EXPECT_TRUE(shows(showsText(QStringLiteral("Заметка восстановлена")), 10s)) << dump();
    EXPECT_TRUE(shows([&](const QStringList &t) { return trashCount(t) == 0; }, 10s)) << dump();
    EXPECT_TRUE(waitUntil([&] { return trashed() && !trashed()->has_value(); }, 15s)) << "the restore was not synced";
    for (const auto &change : desktop.service().trashChanges())
        EXPECT_EQ(change.path, QStringLiteral("/v1/transcripts/sync/") + transcript->toLower() + QStringLiteral("/archive"));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Заметки")));
    EXPECT_TRUE(shows(showsText(text), 15s)) << "the restored note is not listed: " << dump();

    // The detail's actions delete it as a screen reader's user would, and the notice's
    // "Отменить" takes it back before its window ends: it never reaches the trash.
    // The detail's button shows once the notes page has come in after the tab switch.
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Действия с заметкой")); }, 10s)) << dump();
    ASSERT_TRUE(shows(showsText(QStringLiteral("Удалить заметку")), 10s)) << "the actions did not open: " << dump();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Удалить заметку")));
    EXPECT_TRUE(shows(showsText(QStringLiteral("Перенесено в корзину")), 10s)) << dump();
    EXPECT_TRUE(shows([&](const QStringList &t) { return !t.contains(text); }, 5s)) << "the deleted note is still listed: " << dump();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Отменить"))) << dump();
    EXPECT_TRUE(shows(showsText(text), 10s)) << "the note did not come back: " << dump();
    EXPECT_FALSE(shows([&](const QStringList &t) { return trashCount(t) > 0; }, 6s)) << "the undone note reached the trash: " << dump();

    // The account's archive, saved where the dialog suggests: the service's snapshot is part of
    // it, and the note with it.
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Настройки"))) << dump();
    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Экспорт и данные")); }, 10s)) << dump();
    EXPECT_TRUE(waitUntil([&] { return !desktop.service().exportSnapshotRequests().empty(); }, 15s))
        << "the archive did not ask for the account's snapshot";
    // With the service's snapshot in the selection the action saves the whole archive.
    // The button takes no press while the archive still refreshes: it is pressed again until
    // the dialog shows.
    const auto dialogShows = [&] { return accessibleExtents(pid, QStringLiteral("Фильтр")).has_value(); };
    ASSERT_TRUE(waitUntil([&] {
        return dialogShows() || (pressAccessible(pid, QStringLiteral("Сохранить архив…")) && waitUntil(dialogShows, 3s));
    }, 30s)) << (shown = accessibleTexts(pid), dump());
    // Qt's own dialog speaks Russian, and its button saves.
    ASSERT_TRUE(waitUntil([&] { return clickDialogButton(pid, QStringLiteral("Сохранить"), QStringLiteral("Фильтр")); }, 30s))
        << "no save dialog: " << (shown = accessibleTexts(pid), dump());
    const QDir home(desktop.root() + QStringLiteral("/home"));
    const auto unzipped = [&](const QString &entry) {
        const QStringList zips = home.entryList({QStringLiteral("vesko-export-*.zip")}, QDir::Files);
        if (zips.isEmpty())
            return QByteArray();
        QProcess unzip;
        unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), home.filePath(zips.front()), entry});
        unzip.waitForFinished(10000);
        return unzip.exitCode() == 0 ? unzip.readAllStandardOutput() : QByteArray();
    };
    QByteArray manifest;
    ASSERT_TRUE(waitUntil([&] { return !(manifest = unzipped(QStringLiteral("manifest.json"))).isEmpty(); }, 30s))
        << "no whole archive in " << home.path().toStdString();
    const auto manifestJson = nlohmann::json::parse(manifest.toStdString(), nullptr, false);
    ASSERT_TRUE(manifestJson.is_object()) << manifest.toStdString();
    EXPECT_EQ(manifestJson.value("accountSnapshotIncluded", false), true) << manifest.toStdString();
    EXPECT_EQ(manifestJson.value("notes", 0), 1) << manifest.toStdString();
    EXPECT_TRUE(QString::fromUtf8(unzipped(QStringLiteral("notes.json"))).contains(text));

    // Quitting sends the dictation's analytics.
    const auto analytics = [&] { return http.requests("POST", QStringLiteral("/v1/analytics/events")); };
    // A loaded machine may take a while to wind down: no kill before the batch is out.
    desktop.app()->stop(20s);
    ASSERT_TRUE(waitUntil([&] { return !analytics().empty(); }, 10s)) << "nothing was sent when the application quit";
    QStringList events;
    for (const auto &batch : analytics()) {
        EXPECT_TRUE(batch.header("authorization").startsWith("Bearer "));
        const auto body = nlohmann::json::parse(batch.body.toStdString(), nullptr, false);
        ASSERT_TRUE(body.is_object() && body.contains("events")) << batch.body.toStdString();
        for (const auto &event : body["events"])
            events.append(QString::fromStdString(event.value("event", std::string())));
    }
    EXPECT_TRUE(events.contains(QStringLiteral("dictation_started"))) << events.join(u' ').toStdString();
    EXPECT_TRUE(events.contains(QStringLiteral("dictation_completed"))) << events.join(u' ').toStdString();
    EXPECT_EQ(crashes().size(), 1u) << "the report was sent twice";

    // What the fake does not answer (the dictionary, for one) is shown, not failed: it is not
    // on the road of a dictation.
    if (const QStringList unknown = desktop.service().unknownRequests(); !unknown.isEmpty())
        std::fprintf(stderr, "unanswered: %s\n", qPrintable(unknown.join(QStringLiteral(", "))));
}
