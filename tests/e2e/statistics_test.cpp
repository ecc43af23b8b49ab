// The statistics of the running application: the "Статистика" tab shows the figures the
// service gives for the account, its bell opens the (empty) notifications, and a dictation made
// while it is open refreshes the figures. The page is saved to
// <build>/screenshots/e2e-statistics-*.png for a look.
#include "e2esupport.h"

using namespace vesko;
using namespace vesko::e2e;

TEST(StatisticsTab, ShowsTheServicesFiguresAndADictationRefreshesThem)
{
    ReadyDesktop ready;
    QString error;
    ASSERT_TRUE(ready.open(error, [](DictationDesktop &desktop) { desktop.service().setStatistics(48210, 12); }))
        << error.toStdString();
    DictationDesktop &desktop = *ready.desktop;
    AppProcess *app = desktop.app();
    const qint64 pid = app->processId();
    QStringList shown;
    const auto shows = [&](const QString &wanted, std::chrono::milliseconds timeout) {
        return waitUntil(
            [&] {
                shown = accessibleTexts(pid);
                return shown.contains(wanted);
            },
            timeout);
    };
    const auto dump = [&] { return shown.join(QStringLiteral(" | ")).toStdString(); };
    const auto statsRequests = [&] { return desktop.service().http().requests("GET", QStringLiteral("/v1/transcripts/stats")).size(); };

    // The page loads while the application is active.
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Статистика")); }, 10s)) << dump();
    EXPECT_TRUE(shows(QStringLiteral("48\u00A0210"), 20s))
        << "the words of the service: " << dump() << "\nrequests of the figures: " << statsRequests();
    EXPECT_TRUE(shows(QStringLiteral("12"), 5s)) << "the streak of the service: " << dump();
    // The reply has only its required fields: the lifetime figures it left out are no zeros.
    EXPECT_TRUE(shows(QStringLiteral("Лучшая серия"), 5s)) << dump();
    EXPECT_TRUE(shown.contains(QStringLiteral("—"))) << dump();
    EXPECT_FALSE(shown.contains(QStringLiteral("0 дн."))) << "a streak the service did not send: " << dump();
    EXPECT_TRUE(shows(QStringLiteral("Уведомления"), 5s)) << "the bell of the header: " << dump();
    EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-statistics-before")); }, 5s));
    // The bell opens the account's notifications: none yet.
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Уведомления")); }, 10s)) << dump();
    EXPECT_TRUE(shows(QStringLiteral("Пока нет уведомлений"), 10s)) << dump();
    EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-statistics-notifications")); }, 5s));
    ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Закрыть уведомления")); }, 10s)) << dump();

    // A dictation of five words: the service's figures grow, and the page shows them.
    const auto requestsBefore = statsRequests();
    const QString text = QStringLiteral("Проверка связи, как слышно меня?");
    desktop.service().setTranscript(text, QStringLiteral("проверка связи как слышно меня"));
    const auto run = desktop.dictate(*ready.field, speechWav(), text);
    ASSERT_TRUE(run.delivered) << run.failure.toStdString();
    EXPECT_TRUE(shows(QStringLiteral("48\u00A0215"), 30s)) << "the words after the dictation: " << dump();
    EXPECT_GT(statsRequests(), requestsBefore);
    ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
    EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-statistics-after")); }, 5s));

    if (const QStringList unknown = desktop.service().unknownRequests(); !unknown.isEmpty())
        std::fprintf(stderr, "unanswered: %s\n", qPrintable(unknown.join(QStringLiteral(", "))));
}

// A failed reply: the words counted from the notes at hand show, what nobody counted (the
// streak) says "—" rather than a zero that looks real, a line says the figures did not load,
// and its "Повторить" asks again and brings the service's figures.
TEST(StatisticsTab, AFailedReplyShowsWhatIsKnownAndNoFalseZeroAndItsRetryBringsTheFigures)
{
    for (const QString &scheme : {QStringLiteral("light"), QStringLiteral("dark")}) {
        SCOPED_TRACE(scheme.toStdString());
        ReadyDesktop ready;
        QString error;
        ASSERT_TRUE(ready.open(error, [&](DictationDesktop &desktop) {
            desktop.setAppearance(scheme);
            desktop.service().failStatistics(503);
            desktop.service().setStatistics(48210, 12);
            desktop.service().addRemoteTranscript(QStringLiteral("Заметка с другого устройства про отпуск"), QStringLiteral("ready"));
            desktop.service().addRemoteTranscript(QStringLiteral("Ещё одна заметка"), QStringLiteral("ready"));
        })) << error.toStdString();
        DictationDesktop &desktop = *ready.desktop;
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        const auto statsRequests = [&] { return desktop.service().http().requests("GET", QStringLiteral("/v1/transcripts/stats")).size(); };
        const QString unknown = QStringLiteral("Статистика не загрузилась. Показано только то, что известно на этом компьютере.");
        ASSERT_TRUE(activateWindowOf(pid, QStringLiteral("Vesko")));
        ASSERT_TRUE(waitUntil([&] { return clickAccessible(pid, QStringLiteral("Статистика")); }, 10s)) << shownBy(pid).toStdString();
        // The page asked and was refused; it then shows what it has, without skeletons.
        ASSERT_TRUE(app->waitForLine(QRegularExpression(QStringLiteral("loadStats failed")), 30s)) << app->transcript().toStdString();
        // The nine words of the two notes on this computer, counted without the service; the
        // streak is not known here, and says so.
        const auto figures = [&] {
            const QStringList texts = accessibleTexts(pid);
            return texts.contains(QStringLiteral("Продиктовано")) && texts.contains(QStringLiteral("9")) && texts.contains(unknown)
                && texts.contains(QStringLiteral("—"));
        };
        EXPECT_TRUE(waitUntil(figures, 20s)) << "not the figures at hand after the failed reply: " << shownBy(pid).toStdString();
        EXPECT_FALSE(accessibleTexts(pid).contains(QStringLiteral("0 мин"))) << shownBy(pid).toStdString();
        EXPECT_GE(statsRequests(), 1u);
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-statistics-failed-") + scheme); }, 5s));
        // The retry asks at once, and the service's figures replace the unknown ones.
        desktop.service().failStatistics(0);
        const auto asked = statsRequests();
        ASSERT_TRUE(pressAccessible(pid, QStringLiteral("Повторить"))) << shownBy(pid).toStdString();
        EXPECT_TRUE(waitUntil([&] { return statsRequests() > asked; }, 10s)) << "the retry did not ask the service";
        EXPECT_TRUE(waitUntil([&] { return accessibleTexts(pid).contains(QStringLiteral("48\u00A0210")); }, 20s)) << shownBy(pid).toStdString();
        EXPECT_TRUE(waitUntil([&] { return !accessibleTexts(pid).contains(unknown); }, 10s)) << shownBy(pid).toStdString();
        EXPECT_TRUE(waitUntil([&] { return app->saveScreenshot(QStringLiteral("e2e-statistics-retried-") + scheme); }, 5s));
        EXPECT_TRUE(app->isRunning()) << app->transcript().toStdString();
    }
}
