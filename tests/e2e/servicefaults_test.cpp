// The running application through its services going away, with both services reached through
// fault relays. The services stop for 30 s while the application idles: it lives on, joins its
// realtime channels again once they are back, and catches up with a transcript made on another
// device meanwhile through the history's change pages; so too when they go away under a change
// page. A dictation whose upload is cut by the services going away is kept and becomes text,
// once, after they are back, and so does one made while the network was gone from the start.
// Refusals (500, 502, 503, with and without "Retry-After"), a 30 s stall, a reply cut in the
// middle and a realtime frame cut in the middle each keep the recording until it becomes text.
#include "e2esupport.h"

#include <QElapsedTimer>

#include <algorithm>

using namespace vesko;
using namespace vesko::e2e;

namespace {

/// The change pages asked for from `from` on (requests of the history sync after it).
qsizetype changePagesSince(FakeVeskoService &service, std::size_t from)
{
    const auto requests = service.historySyncRequests();
    qsizetype n = 0;
    for (std::size_t i = from; i < requests.size(); ++i)
        n += requests[i].path == u"/v1/transcripts/sync/changes" ? 1 : 0;
    return n;
}

/// The history sync's requests from `from` on, as "<path>?<query>" lines, for a failure's message.
std::string syncRequestsSince(FakeVeskoService &service, std::size_t from)
{
    const auto requests = service.historySyncRequests();
    QStringList lines;
    for (std::size_t i = from; i < requests.size(); ++i)
        lines << requests[i].path + u'?' + requests[i].query.toString();
    return QStringLiteral("history sync requests: ").append(lines.join(QStringLiteral(", "))).toStdString();
}

class ServiceFaults : public RelayedDesktopCase {
protected:
    ServiceFaults() { ready.changeFeed = true; }
};

} // namespace

TEST_F(ServiceFaults, TheAppLivesThroughTheServicesGoingAwayAndCatchesUpOnceTheyAreBack)
{
    // Short-lived tokens: the session is refreshed every few seconds, through the outages too.
    ready.tokenLifetime = 70;
    ASSERT_TRUE(open());
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    // Signed in: both realtime channels are joined and the history has synced once, so it
    // holds a position in the service's change history.
    ASSERT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) >= 1 && realtimeJoinsOf(backend, QStringLiteral("conversations")) >= 1; }, 30s))
        << "joined: " << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
    ASSERT_TRUE(waitUntil([&] { return changePagesSince(service, 0) >= 1; }, 30s)) << app.transcript().toStdString();

    // Idle: the services go away for 30 s. Meanwhile a transcript is made on another device.
    {
        const qsizetype transcriptJoins = realtimeJoinsOf(backend, QStringLiteral("transcripts"));
        const qsizetype conversationJoins = realtimeJoinsOf(backend, QStringLiteral("conversations"));
        desktop.stopServices();
        const QString elsewhere = QStringLiteral("Записано на другом устройстве, пока связи не было.");
        service.addRemoteTranscript(elsewhere);
        ASSERT_TRUE(livesFor(app, 30s)) << "vesko ended while the services were away\n" << app.transcript().toStdString();
        const std::size_t syncsBefore = service.historySyncRequests().size();
        ASSERT_TRUE(desktop.restartServices());

        // Both channels are joined again (the back-off of the failed attempts stays under a
        // minute), and the history fetches the change pages since its position.
        EXPECT_TRUE(waitUntil(
            [&] {
                return realtimeJoinsOf(backend, QStringLiteral("transcripts")) > transcriptJoins
                       && realtimeJoinsOf(backend, QStringLiteral("conversations")) > conversationJoins;
            },
            120s))
            << "joined: " << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return changePagesSince(service, syncsBefore) >= 1; }, 30s)) << app.transcript().toStdString();
        // The other device's transcript is in the notes list.
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u'\n').contains(elsewhere); }, 30s))
            << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_EQ(storedReading(elsewhere), 1);
        // The session's refresh failed while the backend was away and goes on now.
        const int refreshes = backend.refreshCount();
        EXPECT_TRUE(waitUntil([&] { return backend.refreshCount() > refreshes; }, 40s)) << app.transcript().toStdString();
        ASSERT_TRUE(app.isRunning());
    }

    // The services go away while the history fetches a change page: the page never arrives,
    // and the change it held is fetched once they are back.
    {
        const QString path = QStringLiteral("/v1/transcripts/sync/changes");
        service.http().replace("GET", path, test::FakeResponse::hanging());
        const int pagesAsked = service.http().count("GET", path);
        const QString elsewhere = QStringLiteral("Страница истории оборвалась.");
        service.addRemoteTranscript(elsewhere);
        // The change announced over realtime starts a sync, whose page hangs.
        backend.insertRow(QStringLiteral("transcripts"), {{"user_id", DictationDesktop::userId.toStdString()}});
        ASSERT_TRUE(waitUntil([&] { return service.http().count("GET", path) > pagesAsked; }, 30s)) << app.transcript().toStdString();
        const qsizetype joins = realtimeJoinsOf(backend, QStringLiteral("transcripts"));
        const std::size_t syncsBefore = service.historySyncRequests().size();
        desktop.stopServices();
        service.http().forget("GET", path);
        ASSERT_TRUE(livesFor(app, 5s)) << app.transcript().toStdString();
        ASSERT_TRUE(desktop.restartServices());
        EXPECT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) > joins; }, 90s))
            << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).join(u'\n').contains(elsewhere); }, 30s))
            << syncRequestsSince(service, syncsBefore) << "\n" << shownBy(pid).toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_EQ(storedReading(elsewhere), 1);
    }

    // A dictation whose upload the service received, but whose answer never came: the services
    // went away while it was on its way. The recording is kept and, once they are back, becomes
    // the text of that one transcript.
    {
        DraftWatcher drafts(DictationDesktop::owner());
        const QString text = QStringLiteral("Ответ потерялся по дороге.");
        service.setTranscript(text, QStringLiteral("ответ потерялся по дороге"));
        service.setUploadDelay(60s);
        QString requestId;
        // The connection ends with this block: later uploads must not write to requestId.
        QObject uploads;
        QObject::connect(&service, &FakeVeskoService::uploadReceived, &uploads, [&](const QString &id) {
            if (requestId.isEmpty())
                requestId = id;
        });
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        // The service holds its answer for a minute; it goes away before it.
        ASSERT_TRUE(waitUntil([&] { return !requestId.isEmpty(); }, 30s)) << app.transcript().toStdString();
        desktop.stopServices();
        ASSERT_TRUE(waitUntil([&] { return drafts.pending().contains(requestId); }, 30s))
            << "the recording was not kept; pending: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        ASSERT_TRUE(livesFor(app, 5s)) << app.transcript().toStdString();
        service.setUploadDelay(0ms);
        ASSERT_TRUE(desktop.restartServices());
        EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 90s))
            << "pending: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return storedReading(text) >= 1; }, 15s)) << app.transcript().toStdString();
        // One transcript: the retry's answer and the history sync both name the service's one.
        livesFor(app, 3s);
        EXPECT_EQ(storedReading(text), 1);
        EXPECT_FALSE(drafts.pending().contains(requestId));
        EXPECT_TRUE(app.isRunning()) << app.transcript().toStdString();
    }

    // The network is gone while the application starts again: it comes up signed in on what
    // it kept, keeps the dictation made meanwhile, and once the network is back joins its
    // realtime channels and turns the kept recording into text.
    {
        desktop.quit();
        QString error;
        desktop.serviceRelay()->refuse(true);
        desktop.backendRelay()->refuse(true);
        const qsizetype joins = realtimeJoinsOf(backend, QStringLiteral("transcripts"));
        ASSERT_TRUE(desktop.launchSignedOut(&error) && desktop.waitUntilReady(&error)) << error.toStdString();
        AppProcess &again = *desktop.app();
        ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(again.processId(), QStringLiteral("Заметки")); }, 15s))
            << accessibleTexts(again.processId()).join(QStringLiteral(" | ")).toStdString();
        ready.field = desktop.openTextField(&error);
        ASSERT_TRUE(ready.field) << error.toStdString();
        DraftWatcher drafts(DictationDesktop::owner());
        const QString text = QStringLiteral("Сеть появилась позже.");
        service.setTranscript(text);
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == 1; }, 30s)) << again.transcript().toStdString();
        const QString requestId = drafts.pending().first();

        ASSERT_TRUE(desktop.serviceRelay()->refuse(false));
        ASSERT_TRUE(desktop.backendRelay()->refuse(false));
        EXPECT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) > joins; }, 120s))
            << backend.joinedTopics().join(u' ').toStdString() << "\n" << again.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return drafts.isResolved(requestId); }, 90s))
            << "pending: " << drafts.pending().join(u' ').toStdString() << "\n" << again.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return storedReading(text) == 1; }, 15s)) << again.transcript().toStdString();
        EXPECT_TRUE(again.isRunning());
    }
}

namespace {

/// The popover's rows of waiting recordings as a screen reader names them, in order.
QStringList waitingRows(qint64 pid) { return accessibleTexts(pid).filter(QRegularExpression(QStringLiteral("^Диктовка, "))); }

} // namespace

// Refusals, a stall, a reply cut in the middle and a realtime frame cut in the middle: the
// application lives through each, keeps every recording it could not turn into text, and each
// becomes text once the service answers again, without a second copy.
TEST_F(ServiceFaults, RefusalsStallsAndCutsKeepEveryRecordingAndEachBecomesText)
{
    ASSERT_TRUE(open());
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    FaultRelay &relay = *desktop.serviceRelay();
    DraftWatcher drafts(DictationDesktop::owner());

    // The service refuses the upload: the recording waits on disk and the notice gives the
    // reason; an announced "Retry-After" changes nothing of that.
    struct Refusal {
        int status;
        std::optional<int> retryAfter;
        QString reason;
    };
    const QString serverError = QStringLiteral("На сервере произошла ошибка. Попробуй ещё раз.");
    const QString unavailable = QStringLiteral("Сервер расшифровки временно недоступен. Попробуй ещё раз.");
    const Refusal refusals[] = {
        {500, std::nullopt, serverError}, {500, 30, serverError},   {502, std::nullopt, unavailable},
        {502, 5, unavailable},            {503, std::nullopt, unavailable}, {503, 120, unavailable},
    };
    qsizetype waiting = 0;
    for (const Refusal &refusal : refusals) {
        SCOPED_TRACE(refusal.status);
        SCOPED_TRACE(refusal.retryAfter.value_or(-1));
        service.setUploadStatus(refusal.status, refusal.retryAfter);
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        ++waiting;
        ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == waiting; }, 30s))
            << "the refused recording was not kept\n" << app.transcript().toStdString();
        QStringList shown;
        EXPECT_TRUE(waitUntil([&] { return (shown = accessibleTexts(pid)).contains(QStringLiteral("Подробнее")); }, 10s))
            << shown.join(QStringLiteral(" | ")).toStdString();
        if (pressAccessible(pid, QStringLiteral("Подробнее"))) {
            EXPECT_TRUE(waitUntil([&] { return (shown = accessibleTexts(pid)).contains(refusal.reason); }, 10s))
                << shown.join(QStringLiteral(" | ")).toStdString();
        }
        ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s, run.firstLine))
            << app.transcript().toStdString();
    }

    // The service answers again: each waiting recording, processed from the popover's rows,
    // becomes a note.
    const QString text = QStringLiteral("Сервер снова отвечает.");
    service.setTranscript(text);
    service.setUploadStatus(200);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    const QStringList refused = drafts.pending();
    const QRegularExpression entry(QStringLiteral("^Ожидают обработки: \\d+$"));
    while (!drafts.pending().isEmpty()) {
        const qsizetype before = drafts.pending().size();
        // The popover opens from the sidebar's entry; pressed while open, the entry may close it,
        // so it is pressed again until the rows show.
        QStringList rows;
        QElapsedTimer sincePress;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (drafts.pending().size() < before || !(rows = waitingRows(pid)).isEmpty())
                    return true;
                if (!sincePress.isValid() || sincePress.elapsed() > 2000) {
                    const QStringList entries = accessibleTexts(pid).filter(entry);
                    if (!entries.isEmpty() && pressAccessible(pid, entries.first(), 1s))
                        sincePress.start();
                }
                return false;
            },
            20s))
            << accessibleTexts(pid).join(QStringLiteral(" | ")).toStdString();
        if (!rows.isEmpty()) {
            EXPECT_TRUE(pressAccessible(pid, rows.first()));
        }
        // The popover keeps the rows it loaded when it opened: one whose recording the
        // automatic retry made text meanwhile has nothing left to do when pressed. Then the
        // popover is opened again, which loads the rows afresh, and its first row pressed.
        QElapsedTimer sinceTry;
        sinceTry.start();
        bool reopened = false;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (drafts.pending().size() < before)
                    return true;
                if (!reopened && sinceTry.elapsed() > 5000) {
                    if (const QStringList entries = accessibleTexts(pid).filter(entry); !entries.isEmpty() && pressAccessible(pid, entries.first(), 1s)) {
                        reopened = true;
                        sinceTry.start();
                    }
                } else if (reopened && sinceTry.elapsed() > 1500) {
                    if (const QStringList now = waitingRows(pid); !now.isEmpty())
                        pressAccessible(pid, now.first(), 1s);
                    reopened = false;
                    sinceTry.start();
                }
                return false;
            },
            45s))
            << app.transcript().toStdString();
    }
    for (const QString &id : refused)
        EXPECT_TRUE(drafts.isResolved(id)) << id.toStdString();
    EXPECT_TRUE(waitUntil([&] { return storedReading(text) == waiting; }, 15s)) << storedReading(text);

    // The network stalls for 30 s under an upload, then the reply arrives late; and a reply is
    // cut off in the middle. Either way the dictation becomes one note.
    struct Break {
        const char *name;
        QString text;
        std::function<void()> arm;
        std::function<void()> whileDown;
    };
    const Break breaks[] = {
        {"stalled for 30 s", QStringLiteral("Долгое ожидание кончилось."), [&] { relay.hold(true); },
         [&] {
             EXPECT_TRUE(livesFor(app, 30s)) << app.transcript().toStdString();
             relay.hold(false);
         }},
        {"reply cut in the middle", QStringLiteral("Ответ пришёл не целиком."),
         [&] { relay.cutNextReply("POST /v1/transcriptions", 60); }, [&] { EXPECT_TRUE(waitUntil([&] { return relay.cutDone(); }, 30s)); }},
    };
    for (const Break &fault : breaks) {
        SCOPED_TRACE(fault.name);
        service.setTranscript(fault.text);
        fault.arm();
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        fault.whileDown();
        ASSERT_TRUE(waitUntil([&] { return storedReading(fault.text) >= 1 && drafts.pending().isEmpty(); }, 90s))
            << "pending: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        livesFor(app, 2s);
        EXPECT_EQ(storedReading(fault.text), 1);
        ASSERT_TRUE(app.isRunning()) << app.transcript().toStdString();
    }

    // A realtime frame cut in the middle ends the connection: the channel is joined again and
    // the change that frame announced is fetched all the same.
    {
        ASSERT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) >= 1; }, 30s));
        const qsizetype joins = realtimeJoinsOf(backend, QStringLiteral("transcripts"));
        const QString elsewhere = QStringLiteral("Изменение пришло оборванным кадром.");
        service.addRemoteTranscript(elsewhere);
        desktop.backendRelay()->cutNextFrame();
        backend.insertRow(QStringLiteral("transcripts"), {{"user_id", DictationDesktop::userId.toStdString()}});
        EXPECT_TRUE(waitUntil([&] { return desktop.backendRelay()->cutDone(); }, 10s));
        EXPECT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) > joins; }, 60s))
            << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
        EXPECT_TRUE(waitUntil([&] { return storedReading(elsewhere) == 1; }, 30s)) << app.transcript().toStdString();
        EXPECT_TRUE(app.isRunning()) << app.transcript().toStdString();
    }
}
