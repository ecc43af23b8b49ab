// The statistics area's costs: validating a reply of 5,200 weeks and merging it over a
// snapshot of 5,200 (the store's limit), the statistics page's first frame in a window over
// ready figures, and one tempo poster rendered to PNG. Prints min, median and max.

#include "speechspeedhistory.h"
#include "statisticsviews.h"
#include "statisticsworkspacemodel.h"
#include "tempoposter.h"
#include "tempoworkspacemodel.h"
#include "typedsettings.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace vesko;
using namespace vesko::statistics;

namespace {

SpeechSpeedHistoryResponse history(int count, const QDate &newest)
{
    SpeechSpeedHistoryResponse r;
    r.timezone = QStringLiteral("Europe/Moscow");
    r.generatedAt = QStringLiteral("2025-12-10T09:00:00Z");
    r.lifetimeAvgWpm = 100;
    for (int i = count - 1; i >= 0; --i) {
        SpeechSpeedWeek w;
        const QDate monday = newest.addDays(-7 * i);
        w.weekStart = monday.toString(Qt::ISODate);
        w.weekEnd = monday.addDays(6).toString(Qt::ISODate);
        w.throughDate = w.weekEnd;
        w.audioDurationMs = 600000;
        w.transcriptCount = 7;
        w.wordCount = 1000 + i % 300;
        w.avgWpm = qint64(std::round(double(w.wordCount) * 60000.0 / 600000.0));
        r.weeks.push_back(w);
    }
    return r;
}

void report(const char *name, std::vector<double> ms, const char *target)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-48s min %8.3f ms  median %8.3f ms  max %8.3f ms  (target %s)\n", name, ms.front(), ms[ms.size() / 2], ms.back(), target);
}

std::vector<double> measure(int runs, const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        work();
        ms.push_back(timer.nsecsElapsed() / 1e6);
    }
    return ms;
}

/// Ready figures with a week of counts and a loaded tempo history.
class BenchHost final : public StatisticsHost {
public:
    BenchHost()
    {
        stats.totalWords = 48210;
        stats.totalSavedSeconds = 23400;
        stats.serverStreak = 12;
        stats.serverDailyWordCounts = std::map<QString, qint64>{{QDate::currentDate().toString(Qt::ISODate), 800}};
        stats.serverLanguageStats = std::map<QString, UserStatsResponse::LanguageStat>{{QStringLiteral("ru"), {38000, 700}}};
    }
    std::optional<QString> userID() const override { return QStringLiteral("8c7d3a52-1f7b-4e8e-9a3e-0c4b2a9d1e11"); }
    std::optional<QString> sessionGeneration() const override { return QStringLiteral("g"); }
    std::optional<QUuid> accountRevision() const override { return revision; }
    QUuid historyRevision() const override { return revision; }
    const TranscriptStatistics &statistics() const override { return stats; }
    const std::vector<SharedTranscriptSnapshot> &transcriptHistory() const override { return none; }
    bool isLoadingStats() const override { return false; }
    bool hasLoadedStats() const override { return true; }
    bool statsLoadFailed() const override { return false; }
    bool hasInternet() const override { return false; }
    bool isRecording() const override { return false; }
    bool isTranscribing() const override { return false; }
    bool isApplicationActive() const override { return true; }
    QTimeZone timeZone() const override { return QTimeZone::systemTimeZone(); }
    QCoro::Task<> loadStats() override { co_return; }
    QCoro::Task<> refreshSpeechSpeedHistory(std::optional<QString>) override { co_return; }
    SpeechSpeedHistoryStore &speechHistory() override { return store; }
    TypedSettings &defaults() override { return settings; }
    void setErrorText(const QString &) override {}

    QUuid revision = QUuid::createUuid();
    TranscriptStatistics stats;
    std::vector<SharedTranscriptSnapshot> none;
    TypedSettings settings;
    SpeechSpeedHistoryStore store{settings};
};

/// The page's models over ready figures and a fresh engine with the statistics' views, as
/// each measured run starts.
struct PageRig {
    PageRig() { registerStatisticsViews(engine); }
    QVariantMap models() { return {{QStringLiteral("page"), QVariant::fromValue(&page)}, {QStringLiteral("tempo"), QVariant::fromValue(&tempo)}}; }

    BenchHost host;
    StatisticsWorkspaceModel page{{&host, &systemClock(), [] { return true; }}};
    TempoWorkspaceModel tempo{{&host, &systemClock(), {}}};
    QQmlEngine engine;
};

/// Creates the window of `qml` and shows it; the times from the start to the created window
/// and to its first swapped frame, or -1 when it did not load.
std::pair<double, double> firstFrame(QQmlEngine &engine, const char *qml, const QVariantMap &properties)
{
    QElapsedTimer timer;
    timer.start();
    QQmlComponent component(&engine);
    component.setData(qml, QUrl(QStringLiteral("qrc:/bench.qml")));
    QObject *object = component.createWithInitialProperties(properties);
    auto *window = qobject_cast<QQuickWindow *>(object);
    if (!window) {
        std::printf("the window did not load: %s\n", qPrintable(component.errorString()));
        delete object;
        return {-1, -1};
    }
    const double created = timer.nsecsElapsed() / 1e6;
    bool swapped = false;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { swapped = true; });
    window->show();
    while (!swapped && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    const double shown = timer.nsecsElapsed() / 1e6;
    delete window;
    return {created, shown};
}

/// Opens the page in the shown window and waits for the frame that shows it; milliseconds.
/// Not inlined, so that a profiler can count this alone
/// (valgrind --tool=callgrind --toggle-collect='*openStatisticsTab*').
[[gnu::noinline]] double openStatisticsTab(QQuickWindow &window, const int &swaps)
{
    const int before = swaps;
    QElapsedTimer timer;
    timer.start();
    window.setProperty("tab", true);
    while (swaps == before && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    // The application's windows draw with Qt Quick's software renderer.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    // "--only merge|bare|page|poster" runs one part (for a profiler), "--runs N" sets the page's runs.
    const char *only = nullptr;
    int pageRuns = 8;
    for (int i = 1; i + 1 < argc; ++i) {
        if (!std::strcmp(argv[i], "--only"))
            only = argv[++i];
        else if (!std::strcmp(argv[i], "--runs"))
            pageRuns = std::max(1, std::atoi(argv[++i]));
    }
    const auto runs = [&](const char *part) { return !only || !std::strcmp(only, part); };

    if (runs("merge")) {
        const auto base = history(5200, QDate(2025, 12, 8));
        const auto reply = history(5200, QDate(2025, 12, 8).addDays(-7 * 2600));
        bool valid = true;
        report("validate and merge 5,200 weeks over 5,200", measure(30, [&] {
                   valid = valid && reply.isValid();
                   const auto merged = SpeechSpeedHistoryStore::merged(&base.weeks, reply);
                   valid = valid && merged.weeks.size() == 5200;
               }),
               "5 ms");
        if (!valid)
            std::printf("  (the reply did not validate)\n");
    }
    if (runs("page") || runs("bare")) {
        // A bare window of the same size first: what the window and its first frame cost
        // whatever is in them, so the page's own share reads as the difference.
        std::vector<double> bare, created, frames, tabbed;
        for (int run = 0; run < pageRuns && runs("bare"); ++run) {
            QQmlEngine engine;
            const auto times = firstFrame(engine, R"(
                import QtQuick
                import QtQuick.Controls
                ApplicationWindow { width: 1100; height: 860 })",
                                          {});
            if (times.first < 0)
                return 1;
            bare.push_back(times.second);
        }
        for (int run = 0; run < pageRuns && runs("page"); ++run) {
            PageRig rig;
            const auto times = firstFrame(rig.engine, R"(
                import QtQuick
                import QtQuick.Controls
                import Vesko.Statistics
                ApplicationWindow {
                    id: w
                    required property StatisticsWorkspaceModel page
                    required property TempoWorkspaceModel tempo
                    width: 1100; height: 860
                    StatisticsWorkspaceView { anchors.fill: parent; page: w.page; tempo: w.tempo }
                })",
                                          rig.models());
            if (times.first < 0)
                return 1;
            created.push_back(times.first);
            frames.push_back(times.second);
        }
        // As the main window opens its tab: the window is on screen, its imports loaded, and
        // the page comes into it.
        for (int run = 0; run < pageRuns && runs("page"); ++run) {
            PageRig rig;
            QQmlComponent component(&rig.engine);
            component.setData(R"(
                import QtQuick
                import QtQuick.Controls
                import Vesko.Statistics
                ApplicationWindow {
                    id: w
                    required property StatisticsWorkspaceModel page
                    required property TempoWorkspaceModel tempo
                    property bool tab: false
                    width: 1100; height: 860
                    Loader { anchors.fill: parent; active: w.tab; sourceComponent: StatisticsWorkspaceView { page: w.page; tempo: w.tempo } }
                })",
                              QUrl(QStringLiteral("qrc:/bench-tab.qml")));
            std::unique_ptr<QQuickWindow> window(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(rig.models())));
            if (!window) {
                std::printf("the window did not load: %s\n", qPrintable(component.errorString()));
                return 1;
            }
            int swaps = 0;
            QObject::connect(window.get(), &QQuickWindow::frameSwapped, window.get(), [&] { ++swaps; });
            window->show();
            QElapsedTimer timer;
            timer.start();
            while (swaps == 0 && timer.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Let the window settle, so that the frame measured is the page's.
            for (int i = 0; i < 20; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            tabbed.push_back(openStatisticsTab(*window, swaps));
        }
        if (!bare.empty())
            report("bare window: create to first frame", bare, "-");
        if (!frames.empty()) {
            report("statistics page in a new window: create", created, "-");
            report("statistics page in a new window: first frame", frames, "-");
            report("statistics page: opened in a shown window", tabbed, "100 ms");
        }
    }
    if (runs("poster")) {
        const auto week = history(1, QDate(2025, 12, 8)).weeks.front();
        report("one tempo poster, 1080 x 1920 PNG", measure(10, [&] {
                   QByteArray png;
                   QBuffer buffer(&png);
                   buffer.open(QIODevice::WriteOnly);
                   renderTempoPoster(week, false).save(&buffer, "PNG");
               }),
               "200 ms");
    }
    return 0;
}
