// The notes list over a history of 10,000 notes: a history change (a new note on top, one
// deleted, one edited) rebuilt into the list (copied, sorted) and applied as row operations,
// never a reset; and what the list's rows cost in memory. The manager publishes at most 500
// notes a page, so the 10,000 go to the list the way the workspace hands them over; a second
// line runs the whole road through the manager and the workspace at the manager's 500.
// Prints min, median and max.

#include "notesbench.h"
#include "notetexts.h"

#include <history/composehistory.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesko;


int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    notes::bench::BenchWorkspace bench(QTimeZone::utc());
    TranscriptManager &manager = bench.manager;
    notes::NotesWorkspaceModel &workspace = bench.workspace;
    int resets = 0;
    QObject::connect(workspace.notes(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    auto report = [](const char *what, std::vector<double> v) {
        std::sort(v.begin(), v.end());
        std::printf("%-52s min %.2f ms  median %.2f ms  max %.2f ms\n", what, v.front(), v[v.size() / 2], v.back());
    };

    std::vector<SharedTranscriptSnapshot> large;
    for (int i = 0; i < 10'000; ++i)
        large.push_back(notes::bench::note(i, base));
    notes::NotesListModel list;
    int listResets = 0;
    QObject::connect(&list, &QAbstractItemModel::modelReset, [&] { ++listResets; });
    const long emptyKB = notes::bench::residentKB();
    {
        auto rows = large;
        notes::sortNotes(rows);
        list.setNotes(std::move(rows), base, QTimeZone::utc());
    }
    const long fullKB = notes::bench::residentKB();
    std::vector<double> applied;
    for (int run = 0; run < 60; ++run) {
        large.insert(large.begin(), notes::bench::note(-run - 1, base.addSecs(3600)));
        large.erase(large.begin() + 5000);
        large[200].cleanText += QStringLiteral(" правка");
        QElapsedTimer timer;
        timer.start();
        auto rows = large;
        notes::sortNotes(rows);
        list.setNotes(std::move(rows), base, QTimeZone::utc());
        applied.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::printf("notes_list_bench: %d notes, %zu runs\n", list.rowCount(), applied.size());
    report("history change, 10,000 notes rebuilt and applied", applied);
    std::printf("%-52s %d\n", "resets", listResets);
    std::printf("%-52s %.1f MB\n", "resident memory of 10,000 listed notes", double(fullKB - emptyKB) / 1024.0);

    std::vector<SharedTranscriptSnapshot> history;
    for (int i = 0; i < 500; ++i)
        history.push_back(notes::bench::note(i, base));
    manager.publishHistoryPage(history);

    std::vector<double> total, compose;
    for (int run = 0; run < 60; ++run) {
        // A new note on top, an old one deleted, one text edited.
        history.insert(history.begin(), notes::bench::note(-run - 1, base.addSecs(3600)));
        history.erase(history.begin() + 250);
        history[200].cleanText += QStringLiteral(" правка");
        QElapsedTimer timer;
        timer.start();
        const auto composed = composeHistory(history, std::nullopt);
        compose.push_back(double(timer.nsecsElapsed()) / 1e6);
        timer.restart();
        manager.publishHistoryPage(history);
        total.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    std::vector<double> rebuild;
    for (std::size_t i = 0; i < total.size(); ++i)
        rebuild.push_back(std::max(0.0, total[i] - compose[i]));
    std::printf("through the manager and the workspace: %d notes\n", workspace.notes()->rowCount());
    report("history change, workspace rebuilt and applied", rebuild);
    report("  (the manager's own composition, excluded)", compose);
    std::printf("%-52s %d\n", "resets", resets);
    return resets == 0 && listResets == 0 ? 0 : 1;
}
