// Composing a 500-entry history from a page of 520 (some trashed, one latest entry with newer
// alternative texts) and publishing it as a new list. Prints min and mean.

#include "history/composehistory.h"

#include <support/clock.h>
#include <support/typedsettings.h>
#include "history/transcriptmanager.h"

#include "iso8601.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesko;

// Times the same composition twice, first as a bare composeHistory call with a fresh revision,
// then through the manager with its signal and observer. The gap between the two rows is the
// manager's share.
int main()
{
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    std::vector<SharedTranscriptSnapshot> page;
    for (int i = 0; i < 520; ++i) {
        SharedTranscriptSnapshot s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Roughly sorted with local disorder, as merged pages arrive.
        s.createdAt = iso8601::formatFractional(base.addSecs(-qint64(i) * 60 + (i % 7) * 45));
        s.language = "ru";
        s.mode = "cloud";
        s.status = "ready";
        s.rawText = s.cleanText = QStringLiteral("Запись номер %1, в которой есть несколько слов текста").arg(i);
        // Hits i = 0, 26, ..., 494, which is 20 of the 520 entries; the 500 others stay out of the
        // trash.
        if (i % 26 == 0)
            s.archivedAt = iso8601::formatFractional(base);
        if (i % 10 == 0)
            s.stylizations = std::vector<SharedTranscriptStylization>{{"s", "formal", "Текст", s.createdAt}};
        page.push_back(std::move(s));
    }
    // A copy of an entry the page also holds, with the same id, so composing meets that entry
    // twice. Entry 3 is neither trashed nor has alternative texts of its own: 3 is no multiple of
    // 26 or 10. The text added below is dated 5 s after `base`, the entry itself 45 s before it
    // (-180 + 135).
    SharedTranscriptSnapshot latest = page[3];
    latest.stylizations = std::vector<SharedTranscriptStylization>{{"n", "formal", "Новый", iso8601::formatFractional(base.addSecs(5))}};

    std::vector<SharedTranscriptSnapshot> published;
    QUuid revision;
    std::vector<double> ms;
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        // `published` still holds the last run's list from the second run on, so releasing that
        // list is part of the time.
        published = composeHistory(page, latest);
        revision = QUuid::createUuid();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    // Needs at least one value, since the minimum is dereferenced and the sum divided by the
    // count.
    const auto report = [](const char *what, std::size_t n, const std::vector<double> &values) {
        double sum = 0;
        for (double v : values)
            sum += v;
        std::printf("%-40s %zu entries   min %6.3f ms   mean %6.3f ms   target < 5 ms\n", what, n,
                    *std::min_element(values.begin(), values.end()), sum / double(values.size()));
    };
    report("compose", published.size(), ms);

    // Through the manager: compose, new revision, and an observer that reads the list.
    int argc = 1;
    // A writable array, as QCoreApplication takes `char **`. It also keeps a reference to `argc`,
    // so these locals must live as long as `app`.
    char name[] = "compose_bench";
    char *argv[] = {name};
    QCoreApplication app(argc, argv);
    TypedSettings settings;
    TranscriptManagerOptions options;
    options.api = std::make_shared<ApiTranscriptHistoryService>(
        VeskoAPIClient(nullptr, ServiceEnvironment{&settings, nullptr, nullptr, &Clock::system()}));
    options.defaults = &settings;
    options.automaticallySyncLocalUsage = false;
    TranscriptManager manager(options);
    // Set once ahead of the timed loop, so that the publishes work with the same latest entry as
    // the bare composition.
    manager.setLatestTranscript(latest);
    std::size_t seen = 0;
    // A functor connected without a context object runs directly inside the emit, so reading the
    // list counts towards the publish that emits the signal. `seen` becomes the entry count in the
    // report.
    QObject::connect(&manager, &TranscriptManager::historyChanged, [&] { seen = manager.transcriptHistory().size(); });
    // The vector is used again; without this the first case's 200 times would be mixed into the
    // second row.
    ms.clear();
    for (int run = 0; run < 200; ++run) {
        QElapsedTimer timer;
        timer.start();
        manager.publishHistoryPage(page);
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    report("compose and publish (TranscriptManager)", seen, ms);
    return 0;
}
