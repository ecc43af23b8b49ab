// Dictations ended by SIGKILL just after the key went down, on the test desktop: the journal
// then holds a third of a second or so, the start sound and nothing said. At the next launch
// such a short recording goes to recognition by itself, as its stop would have sent it, and
// the service hearing no words in it, it ends without a word: no row under "Ожидают
// обработки", no note, no notice. A longer one, killed while the phrase was spoken, waits for
// the user as before and is not sent by itself.
#include "e2esupport.h"

#include "capturejournal.h"

#include <iostream>

using namespace vesko;
using namespace vesko::e2e;

namespace {

QString journalFolder() { return CaptureJournal::journalDirectory(DictationDesktop::owner(), std::nullopt); }

QStringList journalIds()
{
    QStringList ids;
    for (const QString &name : QDir(journalFolder()).entryList({QStringLiteral("*.json")}, QDir::Files))
        ids << name.chopped(5).toLower();
    return ids;
}

/// Milliseconds of audio the journal of `requestId` holds on disk.
qint64 journalMs(const QString &requestId)
{
    const qint64 size = QFileInfo(journalFolder() + u'/' + requestId + QStringLiteral(".wav")).size();
    return size > 44 ? (size - 44) / 32 : 0;
}

/// Whether an upload of `requestId` reached the service, and how many times.
qsizetype uploadsOf(FakeVeskoService &service, const QString &requestId)
{
    const auto uploads = service.uploads();
    return std::count_if(uploads.begin(), uploads.end(), [&](const test::RecordedRequest &r) {
        return FakeVeskoService::formField(r, QStringLiteral("client_request_id")).value_or(QString()).toLower() == requestId;
    });
}

} // namespace

TEST(ShortKills, AShortRecordingCutOffByAKillGoesToRecognitionByItselfAndWithoutWordsLeavesNothing)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error)) << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    FakeVeskoService &service = desktop.service();
    // What a recogniser makes of the start sound and a breath: no words.
    service.setTranscript(QString(), QString());
    DraftWatcher drafts(DictationDesktop::owner());
    LiveSpeakerMonitor monitor;
    ASSERT_TRUE(monitor.started());
    Keyboard keys;
    ASSERT_TRUE(keys.isAvailable());

    // Holds the key (the phrase played when `speak`) and kills the application once its
    // journal holds `heldMs` of audio; the journal's request id.
    const auto killOnceJournalHolds = [&](qint64 heldMs, bool speak) -> QString {
        AppProcess &app = *desktop.app();
        if (!waitUntil([&] { return ready.field->bringToFront(3s); }, 40s))
            return {};
        const QStringList before = journalIds();
        QProcess player;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("PULSE_SERVER"), pulseServer());
        player.setProcessEnvironment(environment);
        keys.press(Keyboard::rightControl);
        if (speak)
            player.start(QStringLiteral("paplay"),
                         {QStringLiteral("--latency-msec=150"), QStringLiteral("--device=") + QLatin1String(Speaker::sinkName), speechWav()});
        QString id;
        const bool held = waitUntil(
            [&] {
                if (id.isEmpty()) {
                    QStringList added = journalIds();
                    added.removeIf([&](const QString &j) { return before.contains(j); });
                    if (!added.isEmpty())
                        id = added.first();
                }
                return !id.isEmpty() && journalMs(id) >= heldMs;
            },
            20s);
        app.kill();
        keys.release(Keyboard::rightControl);
        player.kill();
        player.waitForFinished(3000);
        if (!held)
            return {};
        std::cout << "killed with " << journalMs(id) << " ms in journal " << id.toStdString() << std::endl;
        return id;
    };

    const QString shortId = killOnceJournalHolds(400, false);
    ASSERT_FALSE(shortId.isEmpty()) << "no journal grew to 0.4 s\n" << desktop.app()->transcript(60).toStdString();
    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    const QString longId = killOnceJournalHolds(3500, true);
    ASSERT_FALSE(longId.isEmpty()) << "no journal grew to 3.5 s\n" << desktop.app()->transcript(60).toStdString();

    ASSERT_TRUE(desktop.launch(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    // The long one waits for the user; the short one is sent by itself and, holding no words,
    // leaves nothing behind.
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().contains(longId); }, 30s))
        << "the long recording was not recovered: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript(60).toStdString();
    EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(shortId); }, 60s))
        << "the short recording still waits: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript(60).toStdString();
    EXPECT_EQ(uploadsOf(service, shortId), 1);
    EXPECT_EQ(uploadsOf(service, longId), 0) << "the recording left for the user was sent by itself";
    EXPECT_TRUE(drafts.pending().contains(longId));
    EXPECT_TRUE(storedTranscripts(DictationDesktop::owner()).empty());
    EXPECT_TRUE(journalIds().isEmpty()) << journalIds().join(u' ').toStdString();

    // The main window counts the one waiting, and nothing told of a recording without words.
    QStringList shown;
    EXPECT_TRUE(waitUntil([&] { return (shown = accessibleTexts(pid)).contains(QStringLiteral("Ожидают обработки: 1")); }, 20s))
        << shown.join(QStringLiteral(" | ")).toStdString();
    EXPECT_FALSE(shown.contains(QStringLiteral("Речь не распознана"))) << shown.join(QStringLiteral(" | ")).toStdString();
    app.saveScreenshot(QStringLiteral("e2e-short-kills-waiting"));
}
