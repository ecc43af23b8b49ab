// Transcript store figures on 100,000 rows: the first history page, a full-text search that
// scans the whole history, and one merge page of 200 items. Prints min and mean per case.

#include "store/transcriptdatabase.h"

#include "iso8601.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

using namespace vesko;

namespace {

// Ends normally whether the task succeeds or throws, and leaves the outcome in the caller's slots.
// The references point to locals of wait(), which stay alive because wait() does not return before
// `done` is set.
template<typename T>
QCoro::Task<> capture(QCoro::Task<T> task, std::optional<T> &out, std::exception_ptr &error, bool &done)
{
    try {
        out.emplace(co_await std::move(task));
    } catch (...) {
        error = std::current_exception();
    }
    // Set last, so that whoever sees `done` also finds the value or the error in place.
    done = true;
}

QCoro::Task<> captureVoid(QCoro::Task<> task, std::exception_ptr &error, bool &done)
{
    try {
        co_await std::move(task);
    } catch (...) {
        error = std::current_exception();
    }
    done = true;
}

// Handles events until a coroutine resumed by one of them sets the flag. For a task that finished
// at once the loop body does not run.
void spin(const bool &done)
{
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

// Turns a task into a blocking call that returns its value or throws its exception in the caller.
template<typename T>
T wait(QCoro::Task<T> task)
{
    std::optional<T> out;
    std::exception_ptr error;
    bool done = false;
    auto runner = capture<T>(std::move(task), out, error, done);
    spin(done);
    // Must come before `out` is read: after a failure it is empty.
    if (error)
        std::rethrow_exception(error);
    return std::move(*out);
}

// Task<> picks this overload because a non-template function wins over an equally good template,
// which would need a std::optional<void> here.
void wait(QCoro::Task<> task)
{
    std::exception_ptr error;
    bool done = false;
    auto runner = captureVoid(std::move(task), error, done);
    spin(done);
    if (error)
        std::rethrow_exception(error);
}

// Puts the row number in the first eight hex digits: 90000 becomes
// 00015f90-0000-4000-8000-000000000000. The same number gives the same id, which is how later
// merges address existing rows, and the zero padding makes text order follow number order.
QString idOf(int n) { return QStringLiteral("%1-0000-4000-8000-000000000000").arg(n, 8, 16, QLatin1Char('0')); }

// Higher numbers are older, by 37 s each: row 90000 lies 3,330,000 s, about 38.5 days, before
// `base`.
SharedTranscriptSnapshot item(int n, const QDateTime &base, const QString &text)
{
    SharedTranscriptSnapshot s;
    s.id = idOf(n);
    s.createdAt = iso8601::formatFractional(base.addSecs(-qint64(n) * 37));
    s.language = QStringLiteral("ru");
    s.mode = QStringLiteral("cloud");
    s.rawText = text;
    s.cleanText = text;
    s.status = QStringLiteral("ready");
    s.wordCount = 12;
    return s;
}

// `body` runs once more than `runs`, which matters for a body that changes the store. `runs` must
// be at least 1 for the minimum and the mean.
template<typename F>
void measure(const char *name, int runs, double target, F body)
{
    body(); // warm up
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        body();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    double sum = 0;
    for (double v : ms)
        sum += v;
    std::printf("%-34s min %8.2f ms   mean %8.2f ms   target < %.0f ms\n", name, *std::min_element(ms.begin(), ms.end()),
                sum / double(ms.size()), target);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Declared before `db`, so it is destroyed after it; its destructor deletes the folder with
    // the database files.
    QTemporaryDir dir;
    const int rows = 100000;
    std::printf("transcript store: %d rows, %d hardware threads\n", rows, QThread::idealThreadCount());

    auto db = TranscriptDatabase::open(QStringLiteral("0b7e6a1c-2d3f-4a5b-8c9d-0e1f2a3b4c5d"), dir.path());
    const QDateTime base(QDate(2026, 3, 1), QTime(8, 0), Qt::UTC);
    const QString text = QStringLiteral("Сегодня мы обсудили планы на неделю и договорились встретиться в четверг утром");
    QElapsedTimer fill;
    fill.start();
    // 50 pages. The inner loop does not check `rows`, so `rows` has to stay a multiple of 2,000.
    for (int start = 0; start < rows; start += 2000) {
        std::vector<SharedTranscriptSnapshot> batch;
        for (int n = start; n < start + 2000; ++n)
            batch.push_back(item(n, base, text + QStringLiteral(" %1").arg(n)));
        wait(db->mergeRemoteItems(std::move(batch)));
    }
    std::printf("%-34s %8.0f ms\n", "fill (merge in pages of 2,000)", double(fill.elapsed()));

    measure("first history page (50)", 50, 10, [&] { wait(db->transcripts(0, 50)); });
    // The cursor is the date and id of row 90000. The date repeats the 37 s step of item(), so the
    // two must change together.
    measure("page by cursor deep in history", 50, 10, [&] {
        wait(db->transcriptsPage(iso8601::formatFractional(base.addSecs(-qint64(90000) * 37)), idOf(90000), 50));
    });
    // The last row is the only match: the search reads all 1,000 pages of 100.
    wait(db->mergeRemoteItems({item(rows - 1, base, QStringLiteral("единственный ЗАКАЗ пиццы"))}));
    // The row says ЗАКАЗ and the query заказ, so a match depends on ignoring case in Cyrillic. One
    // match is fewer than the 40 asked for, so a full page cannot end the search early.
    measure("full-text search (whole history)", 10, 150, [&] {
        const auto page = wait(db->searchTranscripts(QStringLiteral("заказ"), std::nullopt, 40));
        if (page.items.size() != 1)
            std::printf("unexpected search result\n");
    });
    // Lives outside the body, so each run merges different data; with the warm-up it reaches 21.
    int round = 0;
    measure("merge page of 200 (100 new, 100 updates)", 20, 20, [&] {
        std::vector<SharedTranscriptSnapshot> page;
        ++round;
        // Round 1 updates rows 1, 8, ..., 694, round 2 rows 2, 9, ..., 695. Round 8 comes back to
        // row 8, but the round number in the text still makes it a real change.
        for (int n = 0; n < 100; ++n)
            page.push_back(item(n * 7 + round, base, text + QStringLiteral(" обновлено %1").arg(round)));
        // New ids that no other round uses: 100100 to 100199 in round 1, 102100 to 102199 in round
        // 21.
        for (int n = 0; n < 100; ++n)
            page.push_back(item(rows + round * 100 + n, base.addDays(1), text));
        wait(db->mergeRemoteItems(std::move(page)));
    });
    // The 21 merge rounds have added 2,100 rows, so this counts over 102,100.
    measure("visible count", 20, 10, [&] { wait(db->visibleTranscriptCount()); });
    return 0;
}
