// The main window of the running application over a full account: 1,000 notes and 200
// conversations (ten minutes each, one of two hours) on disk. Each launch shows the main window
// once: its first show, from the request to its first frame as the application reports it
// (target: under 300 ms). Then the window is closed to the tray and shown again from its menu
// until the newest note is readable over AT-SPI, and the two-hour conversation is opened with a
// click on its row (found before the clock starts) until its detail is readable (target: under
// 300 ms). The AT-SPI figures include a walk of the accessibility tree per poll, so they are
// upper bounds.
//
//   scripts/test-desktop build/bench/e2e_workspaces_bench [runs]
#include "benchrecords.h"

#include "clock.h"

#include "dictationdesktop.h"
#include "traywatcher.h"

#include "coroutinetest.h"

#include <conversations/records/conversationlibrary.h>
#include <store/transcriptdatabase.h>

#include "iso8601.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace vesko;
using namespace vesko::e2e;

namespace {

const QRegularExpression kFirstFrame(QStringLiteral("Main window first frame ms=\\s*(\\d+)"));
const QString kLongTitle = QStringLiteral("Двухчасовая стратегическая сессия");
// A voice named only in the two-hour conversation: its detail shows the voice's share.
const QString kLongSpeaker = QStringLiteral("Ангелина");

void seedAccount()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    std::vector<SharedTranscriptSnapshot> notes;
    for (int i = 0; i < 1000; ++i) {
        SharedTranscriptSnapshot s;
        s.id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        s.createdAt = iso8601::formatFractional(now.addSecs(-qint64(i) * 300));
        s.language = QStringLiteral("ru");
        s.mode = QStringLiteral("cloud");
        s.status = QStringLiteral("ready");
        s.rawText = s.cleanText = QStringLiteral("Заметка номер %1: несколько предложений продиктованного текста").arg(i);
        s.source = QStringLiteral("macos_app");
        s.wordCount = 8;
        s.deviceOnly = true;
        notes.push_back(std::move(s));
    }
    auto database = TranscriptDatabase::open(DictationDesktop::owner());
    test::runTask(database->seedIfEmpty(std::move(notes)));

    ConversationLibrary library;
    for (int n = 1; n <= 200; ++n) {
        // The long one second in the list, so the tab does not open it by itself.
        ConversationRecord record = bench::benchRecord(n, n == 2 ? 7200 : 600);
        record.ownerID = DictationDesktop::owner();
        record.created = now.addSecs(-3600 * n);
        record.updatedAt = record.created;
        if (n == 2) {
            record.title = kLongTitle;
            record.speakerNames = {{0, kLongSpeaker}, {1, QStringLiteral("Борис")}};
        }
        test::runTask(library.save(record));
    }
}

struct Stats {
    std::vector<double> values;
    void print(const char *name) const
    {
        if (values.empty()) {
            std::printf("%-36s no samples\n", name);
            return;
        }
        auto sorted = values;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double v : sorted)
            sum += v;
        std::printf("%-36s min %7.1f  median %7.1f  mean %7.1f  max %7.1f ms  (%zu runs)\n", name, sorted.front(),
                    sorted[sorted.size() / 2], sum / double(sorted.size()), sorted.back(), sorted.size());
        // In launch order: the first launch after seeding differs from the later ones.
        std::printf("%-36s", "  by launch");
        for (double v : values)
            std::printf(" %.0f", v);
        std::printf("\n");
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;

    TrayWatcher tray;
    if (!tray.registered()) {
        std::fprintf(stderr, "another tray host holds the watcher's name\n");
        return 1;
    }
    DictationDesktop desktop;
    QString error;
    if (!desktop.signIn(&error)) {
        std::fprintf(stderr, "sign-in: %s\n", qPrintable(error));
        return 1;
    }
    desktop.completeOnboarding();
    seedAccount();
    const QString newest = QStringLiteral("Заметка номер 0: несколько предложений продиктованного текста");
    Stats firstFrame, reshown, conversation;
    for (int run = 0; run < runs; ++run) {
        // Each launch builds the main window once over the loaded account: its first show.
        if (!desktop.launch(&error) || !desktop.waitUntilReady(&error)) {
            std::fprintf(stderr, "launch: %s\n", qPrintable(error));
            return 1;
        }
        AppProcess *app = desktop.app();
        const qint64 pid = app->processId();
        const auto shows = [&](const QString &text) { return accessibleTexts(pid).join(u'\n').contains(text); };
        if (const auto line = app->waitForLine(kFirstFrame, 30s))
            firstFrame.values.push_back(kFirstFrame.match(line->text).captured(1).toDouble());
        if (!waitUntil([&] { return shows(newest); }, 30s) || !waitUntil([&] { return !tray.items().isEmpty(); }, 15s)) {
            std::fprintf(stderr, "the notes did not show\n%s\n", qPrintable(app->transcript(40)));
            return 1;
        }

        // Closed to the tray and shown again from its menu.
        if (!app->closeWindow() || !waitUntil([&] { return !app->hasWindow(); }, 10s)) {
            std::fprintf(stderr, "the window did not close\n");
            return 1;
        }
        if (!tray.choose(QStringLiteral("Заметки"), &error)) {
            std::fprintf(stderr, "tray: %s\n", qPrintable(error));
            return 1;
        }
        QElapsedTimer sinceChoice;
        sinceChoice.start();
        if (waitUntil([&] { return app->hasWindow() && shows(newest); }, 15s))
            reshown.values.push_back(double(sinceChoice.elapsed()));

        // The two-hour conversation, from the click on its row to its readable detail.
        if (!waitUntil([&] { return clickAccessible(pid, QStringLiteral("Разговоры")); }, 10s)
            || !waitUntil([&] { return accessibleExtents(pid, kLongTitle).has_value(); }, 15s)) {
            std::fprintf(stderr, "the conversations did not show\n");
            return 1;
        }
        // The detail's speakers begin with the name ("Ангелина, 25 процентов разговора"); the
        // list's row names it among the participants.
        const auto namesLongSpeaker = [&] {
            const QStringList texts = accessibleTexts(pid);
            return std::any_of(texts.begin(), texts.end(), [](const QString &t) { return t.startsWith(kLongSpeaker); });
        };
        // The workspace reopens the conversation of the last run: another one first.
        if (namesLongSpeaker()
            && (!clickAccessible(pid, QStringLiteral("Разговор 1")) || !waitUntil([&] { return !namesLongSpeaker(); }, 15s))) {
            std::fprintf(stderr, "the two-hour conversation stayed open\n");
            desktop.quit();
            continue;
        }
        // The row is found before the clock starts: the search walks the whole tree, and it is
        // the harness's time, not the application's.
        const std::optional<QRect> row = accessibleExtents(pid, kLongTitle);
        Pointer pointer;
        if (!row || !pointer.isAvailable()) {
            std::fprintf(stderr, "the two-hour conversation's row is not on screen\n");
            desktop.quit();
            continue;
        }
        QElapsedTimer sinceClick;
        sinceClick.start();
        pointer.click(row->center());
        if (waitUntil(namesLongSpeaker, 15s))
            conversation.values.push_back(double(sinceClick.elapsed()));
        else
            std::fprintf(stderr, "the two-hour conversation did not open\n");
        desktop.quit();
    }
    std::printf("1,000 notes, 200 conversations; a two-hour conversation of %d turns\n",
                int(bench::benchRecord(2, 7200).turns.size()));
    firstFrame.print("first show, request to first frame");
    reshown.print("shown from the tray, note readable");
    conversation.print("two-hour conversation readable");
    return 0;
}
