// The notes workspace's view on the test desktop over the workspace and the manager, with the
// 500 notes the manager publishes at most: scrolling the list (the cost of each frame, from the
// scroll step to the swapped frame; target: the 99th percentile under 16.7 ms), an arrow-key
// move of the selection to its frame (under 16 ms), and what the listed notes cost the view in
// memory over an empty list after every row was drawn once (under 40 MB). Run under
// scripts/test-desktop. The window draws with the scene graph's software renderer, as the
// application's do (app/renderchoice), so a frame repaints only what changed; VESKO_BENCH_GL=1
// draws through OpenGL instead (then with vblank_mode=0, or every swap waits for a vertical
// blank). Beside each frame's wall time the thread's CPU time is printed: on a loaded machine
// the wall-time tail is mostly the scheduler, the CPU time is the frame's own work.

#include "notesbench.h"
#include "notesviews.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <malloc.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

using namespace vesko;

namespace {

const QByteArray kScene = R"(
import QtQuick
import Vesko.Notes
Window {
    id: window
    required property NotesWorkspaceModel workspace
    NotesWorkspaceView { anchors.fill: parent; workspace: window.workspace }
}
)";

template<typename P>
bool spin(P done, int ms = 5000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

QQuickItem *findList(QQuickItem *item)
{
    for (QQuickItem *child : item->childItems()) {
        if (qstrcmp(child->metaObject()->className(), "QQuickListView") == 0)
            return child;
        if (QQuickItem *found = findList(child))
            return found;
    }
    return nullptr;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) { return v[std::min(v.size() - 1, std::size_t(q * double(v.size())))]; };
    std::printf("%-44s median %.2f ms  p99 %.2f ms  max %.2f ms  (%zu frames)\n", what, at(0.5), at(0.99), v.back(), v.size());
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("VESKO_BENCH_GL"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    const QDateTime base = QDateTime::currentDateTimeUtc();
    notes::bench::BenchWorkspace bench;
    TranscriptManager &manager = bench.manager;
    notes::NotesWorkspaceModel &workspace = bench.workspace;

    QQmlEngine engine;
    notes::registerNotesViews(engine);
    QQmlComponent component(&engine);
    component.setData(kScene, QUrl(QStringLiteral("qrc:/notes-view-bench.qml")));
    std::unique_ptr<QQuickWindow> window(
        qobject_cast<QQuickWindow *>(component.createWithInitialProperties({{QStringLiteral("workspace"), QVariant::fromValue(&workspace)}})));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    bool swapped = false;
    QObject::connect(window.get(), &QQuickWindow::frameSwapped, [&] { swapped = true; });
    window->resize(1100, 720);
    window->show();
    if (!spin([&] { return window->isExposed() && swapped; })) {
        std::fprintf(stderr, "the window was never drawn\n");
        return 1;
    }
    QQuickItem *list = findList(window->contentItem());
    if (!list)
        return 1;
    // The scroll and move below assume no animation of their own.
    // The software renderer draws on this thread, so its CPU time covers the whole frame.
    std::vector<double> cpu;
    const auto frame = [&](auto change) {
        swapped = false;
        QElapsedTimer t;
        t.start();
        const double cpuStart = threadCpuMs();
        change();
        window->update();
        // Sleeps until the frame is out, so the CPU time holds no polling.
        QEventLoop wait;
        QObject::connect(window.get(), &QQuickWindow::frameSwapped, &wait, &QEventLoop::quit);
        QTimer::singleShot(5000, &wait, &QEventLoop::quit);
        if (!swapped)
            wait.exec();
        cpu.push_back(threadCpuMs() - cpuStart);
        return double(t.nsecsElapsed()) / 1e6;
    };
    spin([] { return false; }, 300);
    engine.collectGarbage();
    malloc_trim(0);
    const long emptyKB = notes::bench::residentKB();

    std::vector<SharedTranscriptSnapshot> history;
    for (int i = 0; i < 500; ++i)
        history.push_back(notes::bench::note(i, base));
    manager.publishHistoryPage(history);
    spin([] { return false; }, 300);
    const long firstKB = notes::bench::residentKB();
    std::printf("notes_view_bench: %d notes listed\n", workspace.notes()->rowCount());

    // Down the whole list and back up, 40 px a frame (2,400 px a second at 60 frames).
    std::vector<double> scroll;
    const double end = list->property("contentHeight").toDouble() - list->height();
    for (int pass = 0; pass < 2; ++pass) {
        list->setProperty("contentY", 0.0);
        spin([] { return false; }, 50);
        for (double y = 0; y < end; y += 40)
            scroll.push_back(frame([&] { list->setProperty("contentY", y); }));
        // What stays: the rows scrolled past are garbage once the collector has run.
        engine.collectGarbage();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        malloc_trim(0);
        std::printf("%-44s %.1f MB\n", pass == 0 ? "view memory over an empty list, scrolled once" : "  and twice",
                    double(notes::bench::residentKB() - emptyKB) / 1024.0);
    }
    report("scroll frame, step to swapped frame", scroll);
    report("  its CPU time", cpu);
    std::printf("%-44s %.1f MB\n", "  after the first screen of rows", double(firstKB - emptyKB) / 1024.0);

    list->setProperty("contentY", 0.0);
    workspace.selectNote(history.front().id);
    list->forceActiveFocus();
    spin([] { return false; }, 100);
    std::vector<double> arrows;
    cpu.clear();
    for (int i = 0; i < 120; ++i) {
        const int key = (i / 60) % 2 == 0 ? Qt::Key_Down : Qt::Key_Up;
        arrows.push_back(frame([&] {
            QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &press);
            QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
            QCoreApplication::sendEvent(window.get(), &release);
        }));
    }
    report("arrow-key move, key to swapped frame", arrows);
    report("  its CPU time", cpu);
    return 0;
}
