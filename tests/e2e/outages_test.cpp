// Outages the application meets on its own: a connection whose packets are silently dropped
// is noticed and its realtime channels join again once packets pass; a sign-in while the
// sign-in service is unreachable says so in Russian and succeeds once it is back; and the
// saved dictations of an outage, processed together with a click of "Обработать все", wait
// while the service is away and all become text, once each, after it is back; a session
// refresh whose answer is cut in the middle leaves the session alive.
#include "e2esupport.h"

using namespace vesko;
using namespace vesko::e2e;

namespace {

using Outages = RelayedDesktopCase;

} // namespace

TEST_F(Outages, ASilentlyDeadConnectionIsNoticedAndItsChannelsJoinAgain)
{
    ASSERT_TRUE(open());
    AppProcess &app = *desktop.app();
    ASSERT_TRUE(waitUntil([&] { return realtimeJoinsOf(backend, QStringLiteral("transcripts")) >= 1 && realtimeJoinsOf(backend, QStringLiteral("conversations")) >= 1; }, 30s))
        << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();

    // Packets stop passing, both ways, while every connection stays open.
    const qsizetype transcriptJoins = realtimeJoinsOf(backend, QStringLiteral("transcripts"));
    const qsizetype conversationJoins = realtimeJoinsOf(backend, QStringLiteral("conversations"));
    const qsizetype from = app.lineCount();
    desktop.backendRelay()->hold(true);
    // Two heartbeats apart at most: the one unanswered ends the connection.
    ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Realtime heartbeat unanswered")), 90s, from)) << app.transcript().toStdString();
    ASSERT_TRUE(app.isRunning());
    desktop.backendRelay()->hold(false);
    EXPECT_TRUE(waitUntil(
        [&] {
            return realtimeJoinsOf(backend, QStringLiteral("transcripts")) > transcriptJoins
                   && realtimeJoinsOf(backend, QStringLiteral("conversations")) > conversationJoins;
        },
        120s))
        << backend.joinedTopics().join(u' ').toStdString() << "\n" << app.transcript().toStdString();
    EXPECT_TRUE(app.isRunning());
}

TEST_F(Outages, ASignInWhileTheServiceIsUnreachableSaysSoAndSucceedsOnceItIsBack)
{
    desktop.leaveSignInToTheApplication();
    desktop.routeThroughRelays();
    QString error;
    ASSERT_TRUE(desktop.launchSignedOut(&error)) << error.toStdString();
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    ASSERT_TRUE(waitUntil([&] { return pressAccessible(pid, QStringLiteral("Уже есть аккаунт? Войти")); }, 20s)) << shownBy(pid).toStdString();
    ASSERT_TRUE(typeSignInCredentials(pid)) << shownBy(pid).toStdString();

    // Nothing listens where the sign-in service was, and what was open ends.
    ASSERT_TRUE(desktop.backendRelay()->refuse(true));
    desktop.backendRelay()->resetAll();
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << shownBy(pid).toStdString();
    const QString network = QStringLiteral("Проблема с сетью. Проверь подключение");
    EXPECT_TRUE(waitUntil([&] { return shownBy(pid).contains(network); }, 30s)) << shownBy(pid).toStdString() << "\n"
                                                                                 << app.transcript().toStdString();
    ASSERT_TRUE(app.isRunning());

    // Back: the same press signs in, with what was typed still in place.
    ASSERT_TRUE(desktop.backendRelay()->refuse(false));
    ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Войти"))) << shownBy(pid).toStdString();
    EXPECT_TRUE(waitUntil(
        [&] {
            const QStringList texts = accessibleTexts(pid);
            return texts.contains(QStringLiteral("Попробовать диктовку")) || texts.contains(QStringLiteral("Включить специальные возможности"));
        },
        40s))
        << "not signed in once the service was back\n" << shownBy(pid).toStdString() << "\n" << app.transcript().toStdString();
    EXPECT_TRUE(app.isRunning());
}

TEST_F(Outages, SavedDictationsOfAnOutageWaitWhileItLastsAndProcessAllMakesEachTextOnce)
{
    ASSERT_TRUE(open());
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();
    DraftWatcher drafts(DictationDesktop::owner());

    // Two dictations while the service cannot be reached: both are kept.
    ASSERT_TRUE(desktop.serviceRelay()->refuse(true));
    desktop.serviceRelay()->resetAll();
    service.setTranscript(QStringLiteral("Сказано без связи."));
    for (int i = 1; i <= 2; ++i) {
        SCOPED_TRACE(i);
        const auto run = desktop.dictate(*ready.field, speechWav(), std::nullopt);
        ASSERT_TRUE(run.failure.isEmpty()) << run.failure.toStdString();
        ASSERT_TRUE(waitUntil([&] { return drafts.pending().size() == i; }, 40s)) << app.transcript().toStdString();
        ASSERT_TRUE(app.waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 30s, run.firstLine))
            << app.transcript().toStdString();
    }
    const QStringList waiting = drafts.pending();
    const QString entry = QStringLiteral("Ожидают обработки: 2");
    ASSERT_TRUE(waitUntil([&] { return accessibleTextsContain(pid, entry); }, 20s)) << shownBy(pid).toStdString();

    // "Обработать все", clicked with the pointer while the service is still away: the
    // recordings stay, every one of them.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, entry); }, 10s)) << shownBy(pid).toStdString();
    // The batch tries the oldest, fails, and says why; the rest stay. A click that lands
    // while the automatic retry transcribes is let go by design, so it is clicked again then.
    const QRegularExpression failed(QStringLiteral("\\[LiveDictation\\] error: "));
    bool tried = false;
    for (int click = 0; click < 4 && !tried; ++click) {
        const qsizetype from = app.lineCount();
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Обработать все")); }, 10s)) << shownBy(pid).toStdString();
        tried = app.waitForLine(failed, 20s, from).has_value();
    }
    ASSERT_TRUE(tried) << app.transcript(60).toStdString();
    EXPECT_TRUE(waitUntil([&] { return shownBy(pid).contains(entry); }, 30s)) << shownBy(pid).toStdString();
    EXPECT_EQ(drafts.pending(), waiting);
    ASSERT_TRUE(app.isRunning());

    // Back: the same click makes each of them text, once.
    ASSERT_TRUE(desktop.serviceRelay()->refuse(false));
    const QString bulk = QStringLiteral("Обработать все");
    // The automatic retry may come first; either way every one becomes text.
    if (!accessibleExtents(pid, bulk))
        waitUntil([&] { return drafts.pending().isEmpty() || clickAccessible(pid, entry); }, 10s);
    ASSERT_TRUE(waitUntil([&] { return drafts.pending().isEmpty() || clickAccessible(pid, bulk); }, 20s)) << shownBy(pid).toStdString();
    EXPECT_TRUE(waitUntil([&] { return drafts.pending().isEmpty(); }, 120s))
        << "still waiting: " << drafts.pending().join(u' ').toStdString() << "\n" << app.transcript(60).toStdString();
    for (const QString &id : waiting)
        EXPECT_TRUE(drafts.isResolved(id)) << id.toStdString();
    const auto notes = storedTranscripts(DictationDesktop::owner());
    QSet<QString> ids;
    for (const auto &note : notes)
        ids.insert(note.id.toLower());
    EXPECT_EQ(ids.size(), qsizetype(notes.size()));
    EXPECT_EQ(notes.size(), std::size_t(2));
    EXPECT_TRUE(app.isRunning());
}

// The answer to a session refresh is cut in the middle: the service renewed the session but
// the application never heard it. The session lives on: a later refresh succeeds, the
// application stays signed in, and a dictation still becomes text.
TEST_F(Outages, ASessionRefreshCutMidwayKeepsTheSession)
{
    // Short-lived tokens: the session is refreshed every few seconds.
    ready.tokenLifetime = 70;
    ASSERT_TRUE(open());
    AppProcess &app = *desktop.app();
    const qint64 pid = app.processId();

    desktop.backendRelay()->cutNextReply("grant_type=refresh_token", 24);
    ASSERT_TRUE(waitUntil([&] { return desktop.backendRelay()->cutDone(); }, 60s)) << app.transcript().toStdString();
    const int refreshes = backend.refreshCount();
    EXPECT_TRUE(waitUntil([&] { return backend.refreshCount() > refreshes; }, 60s))
        << "no refresh succeeded after the cut one\n" << app.transcript().toStdString();
    ASSERT_TRUE(app.isRunning());
    EXPECT_TRUE(accessibleTextsContain(pid, QStringLiteral("Заметки"))) << shownBy(pid).toStdString();

    const QString text = QStringLiteral("Сессия пережила обрыв");
    service.setTranscript(text);
    ASSERT_TRUE(ready.field->bringToFront(5s));
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    EXPECT_TRUE(run.delivered) << run.failure.toStdString() << "\n" << app.transcript(60).toStdString();
}
