// The statistics page and the tempo sheet on the test desktop over their models and a
// scripted application: loading, ready and empty, wide and narrow, light and dark, and the
// chart geometry under the painted marks. Screenshots go to <build>/screenshots/statistics-*.png.
#include "statisticscharts.h"

#include "clock.h"

#include "statisticstesthost.h"
#include "statisticsviews.h"
#include "statisticsworkspacemodel.h"
#include "tempoworkspacemodel.h"
#include "tempoposter.h"
#include "dailysummarysheet.h"
#include "quicksettle.h"
#include "virtualclock.h"

#include <controls/theme.h>

#include <coroutinetest.h>

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QPointer>
#include <QQuickWindow>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::statistics;
using namespace vesko::test;
using namespace std::chrono_literals;

namespace {

/// Wednesday 10 December 2025, 12:00 in Moscow.
const QDateTime kNow(QDate(2025, 12, 10), QTime(9, 0), Qt::UTC);

/// Waits until the windows are laid out and no popup or sheet is still opening or closing.
void settle() { EXPECT_TRUE(settleWindows()) << "a window never settled: a popup kept moving or a layout kept changing"; }

QString screenshotDir()
{
    // The variable has to name the build folder. Unset it reads as empty, and the path becomes
    // "/screenshots" at the root of the file system. mkpath() also succeeds when the folder
    // already exists.
    const QString dir = qEnvironmentVariable("VESKO_BINARY_DIR") + QStringLiteral("/screenshots");
    QDir().mkpath(dir);
    return dir;
}

// Answers every request with the same weeks and ignores the arguments, so a test decides the reply
// by editing `weeks` before the request is made.
class NewestWeeks final : public SpeechSpeedHistoryService {
public:
    QCoro::Task<SpeechSpeedHistoryResponse> fetchSpeechSpeedHistory(QString, QString, std::optional<QString>) override
    {
        // The reply is a copy taken when the request runs, so later edits to `weeks` do not reach
        // an answer already given. With nothing to await, the task is finished as soon as it is
        // called.
        SpeechSpeedHistoryResponse reply = weeks;
        co_return reply;
    }
    SpeechSpeedHistoryResponse weeks;
};

// The default 9 dictations and 720,000 ms are above the limits of 5 and 180,000 for a persona, so
// a week made with a rate alone has one. Passing 3 and 100,000 takes it away.
SpeechSpeedWeek viewWeek(const QDate &monday, qint64 wpm, qint64 count = 9, qint64 ms = 720000)
{
    SpeechSpeedWeek w;
    w.weekStart = monday.toString(Qt::ISODate);
    w.weekEnd = monday.addDays(6).toString(Qt::ISODate);
    // The data reach to Wednesday. For the week of 8 December that is the 10th, the day the test
    // clock stands on.
    w.throughDate = monday.addDays(2).toString(Qt::ISODate);
    w.audioDurationMs = ms;
    w.transcriptCount = count;
    // Multiplying before dividing keeps the part minutes: 97 × 100,000 / 60,000 gives 161 words,
    // whereas 100,000 / 60,000 first would cut to 1 and give 97.
    w.wordCount = wpm * ms / 60000;
    w.avgWpm = wpm;
    return w;
}

// Holds the models, their scripted sources and the engine for one window per test. A test fills
// the host, calls show() and then drives the page through its model. Model timers run on the
// virtual clock and need clock.advance(); the scene itself runs on the real event loop and needs
// settle() or spinUntil().
class StatisticsViews : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The types have to be registered before show() compiles QML that imports
        // Vesko.Statistics.
        registerStatisticsViews(engine);
        // With reduced motion the bars stand at full height at once, so tests can measure them
        // without stepping through the growth. The test of the confetti turns it off again.
        controls::Theme::instance().setDesktopReduceMotion(true);
        setDark(false);
    }
    // The theme is one instance for the whole process, so whatever a test sets would carry over
    // into the next one.
    void TearDown() override
    {
        controls::Theme::instance().setAppearance(QString());
        controls::Theme::instance().setDesktopReduceMotion(std::nullopt);
    }
    void setDark(bool dark)
    {
        controls::Theme::instance().setAppearance(dark ? QStringLiteral("dark") : QStringLiteral("light"));
        // A change of appearance reaches the items through bindings, so the window has to come to
        // rest before it is measured or drawn.
        settle();
    }
    // Puts one consistent set of figures into the host and the speech store. The weeks are
    // appended, so a second call in the same test would double them.
    void fillFigures()
    {
        host.loadedStats = true;
        host.stats.totalWords = 48210;
        // 23,400 seconds, which is 6 hours and 30 minutes.
        host.stats.totalSavedSeconds = 3900 * 6;
        // Twelve days are past the milestone of 7 and short of 30, so a first look celebrates 7.
        host.stats.serverStreak = 12;
        host.stats.longestStreak = 21;
        host.stats.bestDayWords = 3412;
        host.stats.totalActiveDays = 87;
        host.stats.avgWordsPerSession = 54;
        host.stats.totalAudioSeconds = 5 * 3600 + 12 * 60;
        // Tuesday is present with 0 and the days after Wednesday are absent. The chart treats them
        // differently: a past day without words gets a stub, a day to come gets nothing.
        host.stats.serverDailyWordCounts = std::map<QString, qint64>{
            {QStringLiteral("2025-12-08"), 1240}, {QStringLiteral("2025-12-09"), 0}, {QStringLiteral("2025-12-10"), 860}};
        // The words add up to the total above: 38,000 + 9,000 + 1,210 = 48,210.
        host.stats.serverLanguageStats = std::map<QString, UserStatsResponse::LanguageStat>{
            {QStringLiteral("ru"), {38000, 700}}, {QStringLiteral("en"), {9000, 160}}, {QStringLiteral("und"), {1210, 40}}};
        service.weeks.timezone = QStringLiteral("Europe/Moscow");
        service.weeks.generatedAt = QStringLiteral("2025-12-10T09:00:00Z");
        service.weeks.lifetimeAvgWpm = 96;
        const qint64 rates[] = {88, 92, 101, 97, 110, 104, 99, 112};
        // Starting on Monday 20 October, the eighth week (i = 7) begins 49 days later, on 8
        // December, the current week of the test clock.
        for (int i = 0; i < 8; ++i)
            service.weeks.weeks.push_back(viewWeek(QDate(2025, 10, 20).addDays(7 * i), rates[i]));
        // Index 3 is 21 days after 20 October, the 10 November that is set here. Three dictations
        // and 100 seconds are too little for a persona, which gives the chart one week without one
        // between others.
        service.weeks.weeks[3] = viewWeek(QDate(2025, 11, 10), 97, 3, 100000);
        // Fills the store under the host's own user and generation; both are dereferenced, so the
        // host must have them by now.
        runTask(host.store.refresh(*host.user, *host.generation, QStringLiteral("Europe/Moscow"), std::nullopt, service,
                                   QStringLiteral("http://x"), QStringLiteral("t")));
        // The fields above were written straight into the host. This empty change sends them
        // through update(), as a real change would go.
        host.update([](auto &) {});
        // Later refreshes are answered by the same service. The captured `this` lives in the
        // lambda and not in the coroutine's frame, so this function must not be replaced while a
        // refresh is running.
        host.onSpeechRefresh = [this](std::optional<QString> before) -> QCoro::Task<> {
            co_await host.store.refresh(*host.user, *host.generation, QStringLiteral("Europe/Moscow"), before, service,
                                        QStringLiteral("http://x"), QStringLiteral("t"));
        };
    }
    // Returns a window that is exposed and at rest, or an empty pointer, which callers must check.
    // The caller's window is a local, so it goes before the models it shows, which are members of
    // the fixture.
    std::unique_ptr<QQuickWindow> show(QSize size)
    {
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import QtQuick.Controls
            import Vesko.Controls
            import Vesko.Statistics
            ApplicationWindow {
                id: w
                required property StatisticsWorkspaceModel page
                required property TempoWorkspaceModel tempo
                StatisticsWorkspaceView {
                    objectName: "workspace"; anchors.fill: parent; page: w.page; tempo: w.tempo
                    // The main window's header: the title and the bell.
                    header: Component {
                        Item {
                            implicitHeight: 64
                            Text { x: 28; anchors.verticalCenter: parent.verticalCenter; text: "Статистика"; font: Theme.titleFont; color: Theme.primaryInk }
                            NotificationsButton { anchors.right: parent.right; anchors.rightMargin: 28; anchors.verticalCenter: parent.verticalCenter; page: w.page }
                        }
                    }
                }
            })",
                          QUrl(QStringLiteral("qrc:/statistics-test.qml")));
        EXPECT_TRUE(component.isReady()) << component.errorString().toStdString();
        // Both properties are `required` in the QML, so they have to be given at creation; setting
        // them afterwards would be too late and the creation would fail.
        QObject *object = component.createWithInitialProperties(
            {{QStringLiteral("page"), QVariant::fromValue(&page)}, {QStringLiteral("tempo"), QVariant::fromValue(&tempo)}});
        EXPECT_NE(object, nullptr) << component.errorString().toStdString();
        // The created object belongs to the caller. The cast gives null for a failed creation, and
        // the check below returns before that is used.
        auto window = std::unique_ptr<QQuickWindow>(qobject_cast<QQuickWindow *>(object));
        if (!window)
            return window;
        window->resize(size);
        window->show();
        // A window that is not exposed yet may not have rendered a frame, so neither its layout
        // nor a grab could be relied on.
        EXPECT_TRUE(spinUntil([&] { return window->isExposed(); }));
        // Timers started when the page appears wait for the virtual clock; real time spent in
        // settle() does not move them.
        clock.advance(1s);
        settle();
        return window;
    }
    // The ASSERT lines leave only this helper, not the test that called it, and need it to return
    // void. A name used twice replaces the earlier picture.
    void shoot(QQuickWindow &window, const QString &name)
    {
        settle();
        const QImage image = window.grabWindow();
        ASSERT_FALSE(image.isNull());
        ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/statistics-") + name + QStringLiteral(".png")));
    }
    /// However narrow the window, the time card's subline stays inside the card, off the
    /// divider beside it.
    void expectTimeSublineInside(QQuickWindow &window)
    {
        // The size is kept and tried last, so the window leaves here as it came.
        const QSize back = window.size();
        for (const QSize size : {QSize(640, 1000), QSize(1100, 860), back}) {
            EXPECT_TRUE(resizeWindow(window, size)) << "the window never took its new size";
            settle();
            auto *card = findItem(window.contentItem(), QStringLiteral("timeCard"));
            auto *link = findItem(window.contentItem(), QStringLiteral("timeHintLink"));
            ASSERT_NE(card, nullptr);
            ASSERT_NE(link, nullptr);
            // Card and link have different parents, so their own coordinates cannot be compared.
            // Both are taken to the scene first.
            const QRectF cardRect = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
            const QRectF linkRect = link->mapRectToScene(QRectF(0, 0, link->width(), link->height()));
            // Half a pixel is allowed for rounding in the layout.
            EXPECT_LE(linkRect.right(), cardRect.right() + 0.5) << size.width();
        }
    }
    /// Closes the tempo sheet and waits until it is gone: its loader lets go of it at once but
    /// deletes it later, and until then it still stands under the next sheet.
    void closeTempo(QQuickWindow &window)
    {
        page.setTempoShown(false);
        EXPECT_TRUE(spinUntil([&] {
            // Objects given to deleteLater() go when their DeferredDelete event is delivered,
            // which a nested event loop may hold back. Sending those events here lets the wait
            // end.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return find<QObject>(window, "tempoSheet") == nullptr;
        })) << "the tempo sheet stayed after it was closed";
        settle();
    }
    /// Escape to the window, as the keyboard sends it, and the closing.
    void pressEscape(QQuickWindow &window)
    {
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        // The event goes straight to the window and is handled before the call returns, so the
        // test does not depend on the desktop giving the window keyboard focus.
        QCoreApplication::sendEvent(&window, &escape);
        settle();
    }
    template<typename T>
    T *find(QQuickWindow &window, const char *name)
    {
        // Searches the tree of QObject children at any depth and gives null when the name is
        // absent. Items created by a view need findItem() instead.
        return window.findChild<T *>(QString::fromLatin1(name));
    }

    /// An item under `root` by its name, also among a view's delegates (not QObject children).
    static QQuickItem *findItem(QQuickItem *root, const QString &name)
    {
        // Goes depth first through the visual children and returns the first match. The root
        // itself is not compared, and it must not be null.
        for (QQuickItem *child : root->childItems()) {
            if (child->objectName() == name)
                return child;
            if (QQuickItem *found = findItem(child, name))
                return found;
        }
        return nullptr;
    }
    QQmlEngine engine;
    // Starts on Wednesday noon in Moscow, so Monday and Tuesday are past, Wednesday is today and
    // four days are still to come.
    VirtualClock clock{kNow};
    FakeStatisticsHost host;
    NewestWeeks service;
    FakeNotificationListHost notes;
    // Both models keep pointers to the clock, the host and the notes, so they must be declared
    // after them: members are built in this order and destroyed in reverse. The function asks the
    // theme each time, so a test can change reduced motion later.
    StatisticsWorkspaceModel page{{&host, &clock, [] { return controls::Theme::instance().reduceMotion(); }, &notes}};
    // The last value is the folder for shared posters. It stays empty here; the poster test builds
    // its own models with a temporary one.
    TempoWorkspaceModel tempo{{&host, &clock, {}}};
};

// One window goes through loading, ready and empty in turn, so the changes between the states are
// tested as well as the states. The steps build on each other and cannot be reordered.
TEST_F(StatisticsViews, LoadingReadyAndEmptyWideAndNarrowLightAndDark)
{
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    EXPECT_EQ(find<WeeklyActivityChart>(*window, "weeklyChart"), nullptr) << "placeholders while loading, no chart";
    EXPECT_NE(find<QQuickItem>(*window, "weeklyPlaceholder"), nullptr);
    shoot(*window, QStringLiteral("loading-wide-light"));
    setDark(true);
    EXPECT_TRUE(resizeWindow(*window, QSize(640, 1000))) << "the window never took its new size";
    settle();
    shoot(*window, QStringLiteral("loading-narrow-dark"));
    expectTimeSublineInside(*window);
    setDark(false);
    EXPECT_TRUE(resizeWindow(*window, QSize(1100, 860))) << "the window never took its new size";
    settle();

    fillFigures();
    host.update([](auto &) {});
    clock.advance(1s);
    settle();
    auto *chart = find<WeeklyActivityChart>(*window, "weeklyChart");
    ASSERT_NE(chart, nullptr);
    EXPECT_TRUE(chart->isVisible());
    // The loader lets go of the placeholder at once and deletes it later.
    const auto *placeholder = find<QQuickItem>(*window, "weeklyPlaceholder");
    EXPECT_TRUE(!placeholder || !placeholder->isVisible()) << "the placeholder goes with the loading";
    EXPECT_EQ(page.barGrowth(), (std::array<double, 7>{1, 1, 1, 1, 1, 1, 1})) << "reduced motion: at once";
    // The bars stand on the plot's floor; Monday's 1240 words of a 1500 scale.
    const QRectF monday = chart->markRect(0);
    EXPECT_NEAR(monday.bottom(), chart->plotRect().bottom(), 0.5);
    // The largest day is 1240, and the scale ends at the next multiple of 500, 1500. Monday's bar
    // therefore fills 1240 / 1500, about 0.83, of the plot.
    EXPECT_NEAR(monday.height() / chart->plotRect().height(), 1240.0 / 1500.0, 0.01);
    // A bar takes 62 % of its day's band, the rest is the gap.
    EXPECT_NEAR(monday.width(), chart->bandRect(0).width() * 0.62, 0.5);
    // Tuesday's zero is drawn as 1.2 % of the plot's height, so that a past day without words can
    // be told from one that has not come.
    EXPECT_NEAR(chart->markRect(1).height() / chart->plotRect().height(), 0.012, 0.002) << "the stub of an empty day";
    EXPECT_TRUE(chart->markRect(3).isEmpty()) << "Thursday has not begun";
    EXPECT_EQ(chart->markValue(1), QStringLiteral("Без диктовок"));
    // Index 2 is Wednesday, as the week starts on Monday.
    EXPECT_EQ(chart->markLabel(2), QStringLiteral("10 декабря"));
    // The streak's first milestone is celebrated for 4 s; the ready and then the empty page are
    // drawn after it, not with a badge left over from figures that are gone.
    clock.advance(4s);
    settle();
    EXPECT_EQ(page.celebration(), std::nullopt);
    shoot(*window, QStringLiteral("ready-wide-light"));

    setDark(true);
    shoot(*window, QStringLiteral("ready-wide-dark"));
    EXPECT_TRUE(resizeWindow(*window, QSize(640, 1000))) << "the window never took its new size";
    settle();
    shoot(*window, QStringLiteral("ready-narrow-dark"));
    setDark(false);
    shoot(*window, QStringLiteral("ready-narrow-light"));
    expectTimeSublineInside(*window);

    // The map of days is set although it is empty: this is an account that has no words yet, not a
    // reply without daily counts.
    host.update([](auto &h) {
        h.stats = {};
        h.stats.serverDailyWordCounts = std::map<QString, qint64>{};
    });
    host.store.reset();
    EXPECT_TRUE(resizeWindow(*window, QSize(1100, 860))) << "the window never took its new size";
    settle();
    shoot(*window, QStringLiteral("empty-wide-light"));
    setDark(true);
    shoot(*window, QStringLiteral("empty-wide-dark"));
    EXPECT_TRUE(resizeWindow(*window, QSize(640, 1000))) << "the window never took its new size";
    settle();
    shoot(*window, QStringLiteral("empty-narrow-dark"));
    setDark(false);
    shoot(*window, QStringLiteral("empty-narrow-light"));
    expectTimeSublineInside(*window);

    // A narrow window keeps the tempo sheet inside it; with no weeks, neither saved nor
    // answered (a reply of none is refused), the sheet says so under the error row.
    for (const QString &key : host.caches.keys())
        host.caches.remove(key);
    // The refresh set up by fillFigures() still answers from this service. Left filled, it would
    // bring the eight weeks back as soon as the sheet opens.
    service.weeks.weeks.clear();
    page.setTempoShown(true);
    settle();
    auto *sheet = find<QObject>(*window, "tempoSheet");
    ASSERT_NE(sheet, nullptr);
    // The sheet leaves at least 24 of the window's 640 free.
    EXPECT_LE(sheet->property("width").toDouble(), 640 - 24);
    EXPECT_EQ(tempo.state(), TempoWorkspaceModel::State::Empty);
    shoot(*window, QStringLiteral("tempo-empty-narrow-light"));
    closeTempo(*window);
    page.setLanguagesShown(true);
    settle();
    shoot(*window, QStringLiteral("languages-empty-light"));
    page.setLanguagesShown(false);
}

TEST_F(StatisticsViews, AFailedLoadLeavesTheWeekChartWithoutBars)
{
    // The statistics reply failed; the notes on this computer are counted, the week is not.
    host.loadFailed = true;
    // The total comes from local notes and says nothing about single days, so it must not turn
    // into bars. Everything is set before show(), so the first frame already has the failure.
    host.stats.totalWords = 1840;
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    ASSERT_TRUE(page.figuresUnknown());
    EXPECT_TRUE(page.weekUnknown());
    auto *chart = find<WeeklyActivityChart>(*window, "weeklyChart");
    ASSERT_NE(chart, nullptr) << "a failed load ends the placeholder";
    for (int day = 0; day < 7; ++day) {
        EXPECT_TRUE(chart->markRect(day).isEmpty()) << "a bar for day " << day << " of an unknown week";
        EXPECT_EQ(chart->targetValue(day), 0);
        // The words differ from "Без диктовок", which states that a day is known to be empty.
        EXPECT_EQ(chart->markValue(day), QStringLiteral("Нет данных сервиса")) << day;
    }
    // A dash and not 0, for the same reason.
    EXPECT_EQ(page.weekWordsText(page.weekTotalValue()), QStringLiteral("—"));
    shoot(*window, QStringLiteral("failed-wide-light"));
    setDark(true);
    shoot(*window, QStringLiteral("failed-wide-dark"));
    setDark(false);

    // The retry brings the figures: the bars come back.
    fillFigures();
    // The same chart pointer is used below, so the retry is expected to fill the existing chart,
    // not to replace it with a new one.
    host.update([](auto &h) { h.loadFailed = false; });
    clock.advance(1s);
    settle();
    EXPECT_FALSE(page.weekUnknown());
    EXPECT_FALSE(chart->markRect(0).isEmpty());
    EXPECT_FALSE(chart->markRect(1).isEmpty()) << "a known empty day has its stub";
    EXPECT_EQ(chart->markValue(1), QStringLiteral("Без диктовок"));
}

TEST_F(StatisticsViews, AMilestoneBurstsOverTheStreakCardAndIsDrawnOnlyWhileItPlays)
{
    // SetUp() asked for reduced motion, which has to be lifted before the window exists for the
    // bars to grow and the confetti to play.
    controls::Theme::instance().setDesktopReduceMotion(false);
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    auto *confetti = find<QQuickItem>(*window, "celebrationConfetti");
    ASSERT_NE(confetti, nullptr);
    EXPECT_FALSE(confetti->isVisible()) << "nothing drawn before a burst";
    // A first look at a streak of 12: the bars grow 50 ms apart, then 7 days are celebrated.
    fillFigures();
    // Eight steps of 50 ms move the virtual clock by 400 ms, enough for seven bars that start 50
    // ms apart.
    for (int i = 0; i < 8; ++i)
        clock.advance(50ms);
    ASSERT_TRUE(spinUntil([&] { return page.confettiTrigger() == 1; }));
    // The streak is 12, and the highest milestone it has reached is 7.
    EXPECT_EQ(page.celebration(), 7);
    ASSERT_TRUE(spinUntil([&] { return confetti->isVisible(); }));
    // 340 x 260, centred over the streak card, 40 to the left and 50 up.
    auto *card = find<QQuickItem>(*window, "streakCard");
    ASSERT_NE(card, nullptr);
    // The centres are compared in scene coordinates, because the confetti and the card have
    // different parents.
    const QPointF burst = confetti->mapToScene(QPointF(confetti->width() / 2, confetti->height() / 2));
    const QPointF centre = card->mapToScene(QPointF(card->width() / 2, card->height() / 2));
    EXPECT_EQ(confetti->size(), QSizeF(340, 260));
    EXPECT_NEAR(burst.x() - centre.x(), -40, 0.5);
    EXPECT_NEAR(burst.y() - centre.y(), -50, 0.5);
    settle();
    shoot(*window, QStringLiteral("celebration-light"));
    // The burst ends by itself within 1.7 s and is then no longer drawn.
    EXPECT_TRUE(spinUntil([&] { return !confetti->isVisible(); }));
    // The confetti has ended in real time while the virtual clock stood still. The badge is timed
    // by the model, so it needs its own 4 seconds here.
    clock.advance(4s);
    EXPECT_EQ(page.celebration(), std::nullopt);
}

TEST_F(StatisticsViews, TheTimeSavedPopoverIsMadeWhenAskedFor)
{
    fillFigures();
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    EXPECT_EQ(find<QObject>(*window, "timeHintPopover"), nullptr) << "no popover before it is asked for";
    page.setTimeHintShown(true);
    settle();
    // A QPointer turns null if the popover is deleted while the test holds it; a plain pointer
    // would dangle.
    QPointer<QObject> popover = find<QObject>(*window, "timeHintPopover");
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->property("visible").toBool());
    shoot(*window, QStringLiteral("time-saved-light"));
    setDark(true);
    shoot(*window, QStringLiteral("time-saved-dark"));
    // Escape closes it, and the page's flag follows.
    pressEscape(*window);
    // The view closed itself, so the flag must be written back to the model. If it stayed true,
    // setting it to true again would be no change and the popover could not be reopened.
    EXPECT_FALSE(page.timeHintShown());
}

TEST_F(StatisticsViews, TempoSheetWithItsChart)
{
    fillFigures();
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    page.setTempoShown(true);
    settle();
    auto *chart = find<TempoHistoryChart>(*window, "tempoChart");
    ASSERT_NE(chart, nullptr);
    // Eight weeks are loaded and six are drawn, oldest first, so the newest is point 5.
    ASSERT_EQ(chart->pointCount(), 6);
    // The selected (newest) week's point is the larger one; the week without a persona breaks no line.
    EXPECT_GT(chart->pointRect(5).width(), chart->pointRect(4).width());
    const QRectF a = chart->pointRect(0), b = chart->pointRect(1);
    // The pick takes a horizontal position and goes to the nearest point. Halfway between points 0
    // and 1 both are equally near, and the older one wins.
    chart->pick((a.center().x() + b.center().x()) / 2);
    EXPECT_EQ(tempo.selection(), tempo.visibleWeeks()[0].weekStart) << "midway picks the older";
    chart->pick(b.center().x());
    EXPECT_EQ(tempo.selection(), tempo.visibleWeeks()[1].weekStart);
    settle();
    shoot(*window, QStringLiteral("tempo-light"));
    setDark(true);
    shoot(*window, QStringLiteral("tempo-dark"));
    // The sheet has to be gone before the languages open, or it would still be in the window
    // behind them and in the pictures.
    closeTempo(*window);
    page.setLanguagesShown(true);
    settle();
    shoot(*window, QStringLiteral("languages-dark"));
    setDark(false);
    shoot(*window, QStringLiteral("languages-light"));
    // Escape closes the sheet as "Закрыть" does.
    pressEscape(*window);
    EXPECT_FALSE(page.languagesShown());
}

TEST_F(StatisticsViews, PosterIs1080By1920AndWrittenUnderTheWeeksName)
{
    QTemporaryDir folder;
    const SpeechSpeedWeek withPersona = viewWeek(QDate(2025, 12, 8), 112);
    const QImage image = renderTempoPoster(withPersona, false);
    EXPECT_EQ(image.size(), QSize(1080, 1920));
    ASSERT_TRUE(image.save(screenshotDir() + QStringLiteral("/statistics-poster-light.png")));
    renderTempoPoster(withPersona, true).save(screenshotDir() + QStringLiteral("/statistics-poster-dark.png"));
    // Three dictations and 100 seconds earn no persona. The poster must still be drawn, and at the
    // same size.
    SpeechSpeedWeek noPersona = viewWeek(QDate(2025, 12, 1), 97, 3, 100000);
    const QImage bare = renderTempoPoster(noPersona, false);
    EXPECT_EQ(bare.size(), QSize(1080, 1920));
    bare.save(screenshotDir() + QStringLiteral("/statistics-poster-without-persona.png"));

    const auto first = writeTempoPoster(withPersona, false, folder.path());
    ASSERT_TRUE(first.path);
    EXPECT_EQ(QFileInfo(*first.path).fileName(), QStringLiteral("Vesko-2025-12-08.png"));
    // Reading the file back shows that a whole image was written, not just that a file of that
    // name exists.
    EXPECT_EQ(QImage(*first.path).size(), QSize(1080, 1920));
    const auto second = writeTempoPoster(withPersona, true, folder.path());
    EXPECT_EQ(second.path, first.path) << "the same week replaces its file";
    // The dark poster took the name of the light one, so there is still a single file: the name
    // depends on the week and not on the appearance.
    EXPECT_EQ(QDir(folder.path()).entryList(QDir::Files).size(), 1);

    // A folder that cannot be written, and a week whose day is not strict, fail visibly.
    const auto unwritable = writeTempoPoster(withPersona, false, folder.path() + QStringLiteral("/missing/deeper"));
    // The writer does not create missing folders; it reports the failure instead.
    EXPECT_EQ(unwritable.failure, PosterFailure::write);
    EXPECT_EQ(posterFailureText(PosterFailure::write), QStringLiteral("Не удалось сохранить карточку"));
    SpeechSpeedWeek odd = withPersona;
    odd.weekStart = QStringLiteral("/-2025-3-3");
    // The start of the week becomes part of the file name, and this one contains a slash, which
    // would be read as a folder. It is refused as a render failure, before any file is written.
    EXPECT_EQ(writeTempoPoster(odd, false, folder.path()).failure, PosterFailure::render);

    // The tempo sheet shares the file, or reports through the application's error text.
    fillFigures();
    TempoWorkspaceModel sharing({&host, &clock, folder.path()});
    // appear() comes first, so that the model has its weeks and a selected one to share. The link
    // below shows that this is the newest, 8 December.
    sharing.appear();
    sharing.prepareShare(false);
    EXPECT_TRUE(sharing.sharingRequested());
    EXPECT_EQ(sharing.shareURL(), QUrl::fromLocalFile(folder.filePath(QStringLiteral("Vesko-2025-12-08.png"))));
    TempoWorkspaceModel failing({&host, &clock, folder.path() + QStringLiteral("/missing/deeper")});
    failing.appear();
    failing.prepareShare(false);
    EXPECT_FALSE(failing.sharingRequested());
    // The list holds one entry, so the successful share before it reported nothing.
    EXPECT_EQ(host.errors, QStringList{QStringLiteral("Не удалось сохранить карточку")});
}

TEST_F(StatisticsViews, TheBellItsPopoverAndASummaryOpenedFromIt)
{
    fillFigures();
    notes.setRows({
        {QStringLiteral("s-1"), QStringLiteral("<b>Итоги</b> дня"), QStringLiteral("Сегодня ты продиктовал 1 240 слов и записал три заметки."),
         QStringLiteral("text.document"), QStringLiteral("Сегодня, 09:05"), false, true},
        {QStringLiteral("a-1"), QStringLiteral("Новое достижение"), QStringLiteral("Семь дней подряд с Vesko."), QStringLiteral("trophy.fill"),
         QStringLiteral("Вчера, 21:40"), false, false},
        {QStringLiteral("u-1"), QStringLiteral("Вышло обновление"), QStringLiteral("Vesko 2.4: быстрее распознаёт длинные диктовки."),
         QStringLiteral("arrow.down.circle"), QStringLiteral("3 дек., 10:12"), true, false},
    });
    auto window = show(QSize(1100, 860));
    ASSERT_TRUE(window);
    auto *dot = find<QQuickItem>(*window, "unreadDot");
    ASSERT_NE(dot, nullptr);
    EXPECT_TRUE(dot->isVisible());
    page.setNotificationsShown(true);
    settle();
    auto *popover = find<QObject>(*window, "notificationsPopover");
    ASSERT_NE(popover, nullptr);
    EXPECT_TRUE(popover->property("visible").toBool());
    auto *list = find<QQuickItem>(*window, "notificationsList");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->height(), 354);
    // Markup in a title is shown as written.
    auto *title = findItem(list, QStringLiteral("notificationTitle"));
    ASSERT_NE(title, nullptr);
    // A QML Text guesses the format by default and would show <b> as bold type. Titles come from
    // messages, so they are shown letter by letter.
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("<b>Итоги</b> дня"));
    EXPECT_EQ(title->property("textFormat").toInt(), 0) << "Text.PlainText";
    EXPECT_TRUE(find<QQuickItem>(*window, "unreadPill")->isVisible());
    shoot(*window, QStringLiteral("notifications-light"));
    setDark(true);
    shoot(*window, QStringLiteral("notifications-dark"));

    notes.markAllRead();
    settle();
    // Reading everything clears all three signs together: the dot on the bell, the pill and the
    // button that marks them read.
    EXPECT_FALSE(dot->isVisible());
    EXPECT_FALSE(find<QQuickItem>(*window, "unreadPill")->isVisible());
    EXPECT_FALSE(find<QQuickItem>(*window, "markAllRead")->isVisible());
    shoot(*window, QStringLiteral("notifications-read-dark"));
    notes.setRows({});
    settle();
    EXPECT_TRUE(find<QQuickItem>(*window, "notificationsEmpty")->isVisible());
    EXPECT_FALSE(list->isVisible());
    shoot(*window, QStringLiteral("notifications-empty-dark"));
    setDark(false);
    shoot(*window, QStringLiteral("notifications-empty-light"));

    // A daily summary tapped in the list: the popover goes, the sheet comes.
    notes.setRows({{QStringLiteral("s-1"), QStringLiteral("Итоги дня"), QStringLiteral("Сегодня три заметки"), QStringLiteral("text.document"),
                    QStringLiteral("Сегодня, 09:05"), false, true}});
    settle();
    // Does what a tap on the first row does, without depending on where the row lies.
    page.notifications()->activate(0);
    settle();
    EXPECT_FALSE(popover->property("visible").toBool());
    // The sheet waits for the virtual clock after the popover has closed, so it does not come
    // until the clock is moved.
    clock.advance(250ms);
    settle();
    ASSERT_NE(page.summary(), nullptr);
    auto *copy = find<QQuickItem>(*window, "copySummary");
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->isVisible());
    shoot(*window, QStringLiteral("summary-from-bell-light"));
    page.closeSummary();
    settle();
    // Closing drops the summary's model too, so anything found in the sheet must not be used after
    // this.
    EXPECT_EQ(page.summary(), nullptr);
}

TEST_F(StatisticsViews, DailySummarySheetShowsBlocksAndCopies)
{
    QStringList copies;
    // The copy function is replaced by a list, which leaves the real clipboard alone and lets the
    // test see what was copied. The list is declared first because the model refers to it.
    DailySummarySheetModel summary({&clock, [&](const QString &text) { copies.append(text); }});
    summary.setSummary(QStringLiteral("2025-12-03"),
                       QStringLiteral("- **Работа**: закрыл три задачи по релизу.\n• Спорт: пробежка 5 км;\nВечер:\n1) созвон с командой\n"
                                      "Важная мысль: отдых — тоже работа\n<b>Хороший</b> день."),
                       1024, 3);
    // The sheet stands alone in its own window here, without the page, so the model has to be
    // passed in as a required property.
    QQmlComponent component(&engine);
    component.setData(R"(
        import QtQuick
        import QtQuick.Controls
        import Vesko.Statistics
        ApplicationWindow {
            id: w
            required property DailySummarySheetModel summary
            DailySummaryDetailView { summary: w.summary; visible: true }
        })",
                      QUrl(QStringLiteral("qrc:/summary-test.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    auto window = std::unique_ptr<QQuickWindow>(
        qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("summary"), QVariant::fromValue(&summary)}})));
    ASSERT_TRUE(window);
    window->resize(QSize(760, 760));
    window->show();
    ASSERT_TRUE(spinUntil([&] { return window->isExposed(); }));
    settle();
    shoot(*window, QStringLiteral("summary-light"));
    summary.copy();
    settle();
    // One press gives one copy; the model must not copy again when the confirmation changes.
    EXPECT_EQ(copies.size(), 1);
    EXPECT_TRUE(copies.front().contains(QStringLiteral("<b>Хороший</b>"))) << "the raw text, as written";
    shoot(*window, QStringLiteral("summary-copied-light"));
    // The confirmation goes after 1.5 s: the dark sheet is drawn at rest, with "Скопировать".
    clock.advance(1500ms);
    // The label returns to "Скопировать" through a binding, so the window needs to settle before
    // the picture is taken.
    settle();
    EXPECT_FALSE(summary.copied());
    setDark(true);
    shoot(*window, QStringLiteral("summary-dark"));
}

} // namespace
