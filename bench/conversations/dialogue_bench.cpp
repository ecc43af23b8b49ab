// The dialogue of a two-hour conversation (2,000 turns, 20 marks) on the desktop: opening the
// view to its first frame (target under 300 ms), scrolling it frame after frame (99th
// percentile under 16.7 ms), a merge and a split of a turn in the middle of the window to the
// next frame without a reset of the list (under 16 ms), and the search marks of every turn
// (under 20 ms). Prints min and mean; run it under scripts/test-desktop. The windows draw with
// the scene graph's software renderer, as the application's do (app/renderchoice);
// VESKO_BENCH_GL=1 draws through OpenGL instead. Beside the wall times the main thread's CPU
// time is printed: the software renderer draws on that thread, so it is the frame's own work,
// while on a loaded machine the wall-time tail is mostly the scheduler.

#include "benchreport.h"

#include <controls/controlsmodule.h>
#include <conversations/editing/conversationdialoguemodel.h>
#include <conversations/editing/conversationediting.h>
#include <conversations/engine/conversationsmodel.h>
#include <conversations/player/conversationplayer.h>
#include <conversations/records/conversationhighlight.h>
#include <conversations/records/conversationlibrary.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

using namespace vesko;
using bench::report;

namespace {

const QString kOwner = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
const QString kID = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");

void await(QCoro::Task<> task)
{
    bool done = false;
    [](QCoro::Task<> t, bool &d) -> QCoro::Task<> {
        co_await std::move(t);
        d = true;
    }(std::move(task), done);
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

ConversationRecord twoHours()
{
    ConversationRecord r(kOwner, QStringLiteral("Два часа"), QDateTime(QDate(2026, 3, 1), QTime(9, 0), Qt::UTC));
    r.id = kID;
    r.state = ConversationRecord::State::ready;
    r.duration = 7200;
    r.speakerOrder = {0, 1, 2};
    const QStringList words = QStringLiteral("сделай бэкап базы до выкладки и проверь ёжика в логах сервера сегодня вечером").split(u' ');
    for (int i = 0; i < 2000; ++i) {
        ConversationTurn t;
        t.id = i;
        t.start = i * 3.6;
        t.end = t.start + 3.4;
        t.speakers = {i % 3};
        QStringList text;
        for (int w = 0; w < 8 + i % 9; ++w)
            text.append(words.at((i + w) % words.size()));
        t.text = text.join(u' ');
        t.wordCount = int(text.size());
        t.uid = QStringLiteral("t%1").arg(i);
        r.turns.append(t);
    }
    for (int m = 0; m < 20; ++m)
        r.marks.append(m * 360 + 1);
    return r;
}

template<typename P>
bool spin(P done, int ms = 10000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    return done();
}

const QByteArray kWindow = R"(
import QtQuick
import Vesko.ConversationEditing
import Vesko.Conversations
Window {
    id: win
    width: 760; height: 800
    required property ConversationsEngine engine
    required property ConversationPlayer player
    property alias view: view
    ConversationDialogueView { id: view; anchors.fill: parent; engine: win.engine; recordID: "9f1c2d3e-0000-4000-8000-000000000001"; player: win.player; query: "ёж" }
}
)";

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// Sleeps until the window's next frame is out (so the CPU time holds no polling); false when
/// none came within 10 s.
bool awaitFrame(QQuickWindow &window, const bool &swapped)
{
    if (swapped)
        return true;
    QEventLoop wait;
    QObject::connect(&window, &QQuickWindow::frameSwapped, &wait, &QEventLoop::quit);
    QTimer::singleShot(10000, &wait, &QEventLoop::quit);
    wait.exec();
    return swapped;
}

double percentile(std::vector<double> values, double p)
{
    std::sort(values.begin(), values.end());
    return values.at(std::min(values.size() - 1, size_t(p * double(values.size()))));
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("VESKO_BENCH_GL"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    QTemporaryDir dir;
    auto library = std::make_shared<ConversationLibrary>(dir.path());
    const ConversationRecord record = twoHours();
    await(library->save(record));
    TypedSettings defaults;
    ConversationsModel model(library, defaults);
    model.setAccount(kOwner);
    spin([&] { return !model.isLoadingLibrary(); });
    if (!model.record(kID))
        std::abort();

    std::vector<double> marks;
    for (int run = 0; run < 10; ++run) {
        QElapsedTimer timer;
        timer.start();
        int found = 0;
        for (const ConversationTurn &t : record.turns)
            found += int(highlightedText(t.text, QStringLiteral(" ЁЖ ")).size());
        marks.push_back(double(timer.nsecsElapsed()) / 1e6);
        if (found == 0)
            std::abort();
    }
    report("highlightedText over 2,000 turns", marks, "< 20 ms");

    QQmlEngine engine;
    controls::registerQmlModule(engine);
    registerConversationEditingViews(engine);
    ConversationPlayer player;
    std::vector<double> opens;
    std::vector<double> openCpu;
    std::unique_ptr<QQuickWindow> window;
    std::vector<std::unique_ptr<QQuickWindow>> opened;
    for (int run = 0; run < 3; ++run) {
        if (window)
            opened.push_back(std::move(window));
        QQmlComponent component(&engine);
        component.setData(kWindow, QUrl(QStringLiteral("qrc:/dialogue-bench.qml")));
        // Qt 6.4 crashes creating a component that failed to compile.
        if (!component.isReady()) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        bool drawn = false;
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        window.reset(qobject_cast<QQuickWindow *>(component.createWithInitialProperties(
            {{QStringLiteral("engine"), QVariant::fromValue<QObject *>(&model)}, {QStringLiteral("player"), QVariant::fromValue<QObject *>(&player)}})));
        if (!window) {
            std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
            return 1;
        }
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, &app, [&drawn] { drawn = true; });
        window->show();
        if (!awaitFrame(*window, drawn)) {
            std::fprintf(stderr, "the dialogue was never drawn\n");
            return 1;
        }
        opens.push_back(double(timer.nsecsElapsed()) / 1e6);
        openCpu.push_back(threadCpuMs() - cpuStart);
    }
    std::printf("%-48s %9.3f ms (loading and compiling the views)\n", "  the first open", opens.front());
    opens.erase(opens.begin());
    openCpu.erase(openCpu.begin());
    report("open a 2,000-turn dialogue to its first frame", opens, "< 300 ms");
    report("  its CPU time", openCpu, "");
    // Only the last view stays: the others would follow every edit too.
    opened.clear();
    spin([] { return false; }, 300);

    auto *view = window->property("view").value<QQuickItem *>();
    auto *list = view->property("list").value<QQuickItem *>();
    auto *dialogue = qobject_cast<ConversationDialogueModel *>(view->property("dialogue").value<QObject *>());
    // One change to the frame that shows it: wall time, and the main thread's CPU time.
    std::vector<double> cpu;
    const auto frame = [&](auto change) {
        bool drawn = false;
        const auto once = QObject::connect(window.get(), &QQuickWindow::frameSwapped, &app, [&drawn] { drawn = true; });
        QElapsedTimer timer;
        timer.start();
        const double cpuStart = threadCpuMs();
        change();
        window->update();
        if (!awaitFrame(*window, drawn))
            std::abort();
        cpu.push_back(threadCpuMs() - cpuStart);
        QObject::disconnect(once);
        return double(timer.nsecsElapsed()) / 1e6;
    };

    // 60 px a step, each step timed to the frame that shows it.
    std::vector<double> frames;
    for (int step = 0; step < 600; ++step)
        frames.push_back(frame([&] { list->setProperty("contentY", list->property("contentY").toDouble() + 60); }));
    std::printf("%-48s p50 %9.3f ms   p99 %9.3f ms   target p99 < 16.7 ms (%zu frames)\n", "scroll the dialogue", percentile(frames, 0.5),
                percentile(frames, 0.99), frames.size());
    std::printf("%-48s p50 %9.3f ms   p99 %9.3f ms\n", "  its CPU time", percentile(cpu, 0.5), percentile(cpu, 0.99));
    cpu.clear();

    int resets = 0;
    QObject::connect(dialogue, &QAbstractItemModel::modelReset, [&] { ++resets; });
    std::vector<double> edits;
    for (int run = 0; run < 10; ++run) {
        // A turn in the middle of the window: its row and the rows after it are redrawn.
        int row = -1;
        QMetaObject::invokeMethod(list, "indexAt", Q_RETURN_ARG(int, row), Q_ARG(qreal, 100),
                                  Q_ARG(qreal, list->property("contentY").toDouble() + list->height() / 2));
        int turnID = -1;
        for (; row >= 0 && row < dialogue->rowCount() && turnID < 0; ++row)
            turnID = dialogue->index(row).data(ConversationDialogueModel::TurnIDRole).toInt();
        if (turnID <= 0)
            std::abort();
        edits.push_back(frame([&] {
            if (run % 2 == 0) {
                dialogue->mergeWithPrevious(turnID);
            } else {
                const ConversationTurn shown = *dialogue->turn(turnID);
                model.updateRecord(kID, QStringLiteral("Реплика разделена"),
                                   [&](ConversationRecord &r) { r.splitTurn(*r.turnIndex(shown, true), 2, 2); });
            }
        }));
    }
    report("merge or split to the next frame", edits, "< 16 ms");
    report("  its CPU time", cpu, "");
    std::printf("%-48s %d\n", "  list resets during the edits", resets);
    // The edits' saves run on the library's serial executor: a load queued after them ends
    // after them, so the temporary folder goes whole.
    window.reset();
    spin([] { return false; }, 200);
    await([](std::shared_ptr<ConversationLibrary> lib) -> QCoro::Task<> { (void)co_await lib->loadAll(kOwner); }(library));
    return 0;
}
