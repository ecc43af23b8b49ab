// Key release to text in the field of each program of the programs' e2e table (installed from
// Debian), through the real application on the test desktop, the service answering at once:
// p50 and p90 per program, split as the dictation bench splits it. The field is read back as
// the table reads it (AT-SPI, the file a terminal writes; a browser's on the bus, not from its
// title), as fast as it can be read; the read's own cost is printed, since it bounds how late
// the arrival is seen.
// Target: p50 <= 450 ms in each program.
//
//   scripts/test-desktop build/bench/e2e_programs_latency [runs] [program...]
//
// VESKO_BENCH_TIMELINE=<file> writes each counted run's log lines there, stamped in ms after
// the key release, to see where a program's time goes.
#include "dictationdesktop.h"
#include "dictationsplit.h"
#include "programtable.h"

#include <QApplication>
#include <QFile>
#include <QTextStream>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdio>

using namespace vesko;
using namespace vesko::e2e;
using namespace vesko::e2e::programsroad;

namespace {

qint64 percentile(std::vector<qint64> v, double p)
{
    std::erase(v, -1);
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

struct Measured {
    std::vector<latency::Split> runs;
    qint64 readCost = 0; ///< median of one read-back, ms
};

void writeTimeline(const AppProcess &app, const QString &program, const DictationDesktop::Dictation &run)
{
    const QString path = qEnvironmentVariable("VESKO_BENCH_TIMELINE");
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream out(&file);
    out << "== " << program << " text at " << (run.textAt - run.releasedAt) << " ms\n";
    const auto &lines = app.lines();
    for (size_t i = size_t(run.firstLine); i < lines.size(); ++i)
        out << QString::number(lines[i].atMs - run.releasedAt).rightJustified(6) << ' ' << lines[i].text << '\n';
}

/// One dictation into the emptied field; nothing when the text did not arrive.
std::optional<latency::Split> dictateOnce(DictationDesktop &desktop, RunningProgram &running, const QString &wav,
                                          std::vector<qint64> &readCosts)
{
    // A screen shows no space at the end of the prompt's line.
    const QString expected = running.program().reading == Reading::prompt ? QStringLiteral("Ёжик всё ещё здесь")
                                                                            : QStringLiteral("Ёжик всё ещё здесь ");
    desktop.service().setTranscript(kSaid, kSaid.toLower());
    if (!running.toFront() || !running.clear() || !offerClipboard(kUserClipboard)) {
        std::fprintf(stderr, "%s: the field could not be readied\n", qPrintable(running.program().name));
        return std::nullopt;
    }
    auto run = desktop.dictateInto([&] { return running.toFront(); }, wav);
    if (!run.failure.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(running.program().name), qPrintable(run.failure));
        return std::nullopt;
    }
    // The fake service and the user's clipboard live in this process: until the result is there
    // the event loop turns freely, rather than in the reads below, so that they answer at once.
    // Nothing can reach the field before it.
    desktop.app()->waitForLine(latency::kDeliveryStart, 20s, run.firstLine);
    const qint64 deadline = monotonicMs() + 20000;
    while (monotonicMs() < deadline) {
        const qint64 from = monotonicMs();
        const bool there = running.read() == expected;
        const qint64 to = monotonicMs();
        readCosts.push_back(to - from);
        if (there) {
            run.textAt = to;
            run.delivered = true;
            break;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    }
    if (!run.delivered) {
        std::fprintf(stderr, "%s: the field holds \"%s\"\n%s\n", qPrintable(running.program().name),
                     qPrintable(running.read().value_or(QStringLiteral("<none>"))), qPrintable(desktop.app()->transcript(40)));
        return std::nullopt;
    }
    // The session's release and the clipboard's restore finish before the next one.
    desktop.app()->waitForLine(QRegularExpression(QStringLiteral("Dictation session released")), 20s, run.firstLine);
    waitUntil([] { return false; }, 1500ms);
    writeTimeline(*desktop.app(), running.program().name, run);
    return latency::split(*desktop.app(), run);
}

std::optional<Measured> measure(DictationDesktop &desktop, Program program, int count, const QString &wav)
{
    // A browser that shows its page on the bus is read there: the window's title, which the
    // table reads, follows the field late (Chromium's by 0.2 s).
    if (program.reading == Reading::title && program.outcome == Outcome::inserted)
        program.reading = Reading::accessibility;
    RunningProgram running(program, desktop.app()->processId());
    if (const QString error = running.start(); !error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return std::nullopt;
    }
    Measured measured;
    std::vector<qint64> readCosts;
    // The first dictation into a program warms its accessibility tree and the caches; not counted.
    for (int i = 0; i <= count; ++i) {
        const auto one = dictateOnce(desktop, running, wav, readCosts);
        if (!one)
            return std::nullopt;
        if (i > 0)
            measured.runs.push_back(*one);
    }
    measured.readCost = latency::median(readCosts);
    return measured;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 10;
    QStringList names;
    for (int i = 2; i < argc; ++i)
        names << QString::fromLocal8Bit(argv[i]);
    if (names.isEmpty())
        names = kProgramNames;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    if (!Speaker::synthesize(QStringLiteral("Ёжик всё ещё здесь"), wav)) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
    DictationDesktop desktop;
    QString error;
    if (!desktop.signIn(&error)) {
        std::fprintf(stderr, "sign-in: %s\n", qPrintable(error));
        return 1;
    }
    desktop.completeOnboarding();
    if (!desktop.launch(&error) || !desktop.waitUntilReady(&error)) {
        std::fprintf(stderr, "launch: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("key release to text in each program's field, the service answering at once, %d dictations each of "
                "%lld ms speech (ms; target p50 <= 450)\n",
                count, (long long)Speaker::durationMs(wav));
    int status = 0;
    for (const QString &name : names) {
        const auto program = programNamed(name);
        if (!program || QStandardPaths::findExecutable(program->command.first()).isEmpty()) {
            std::printf("%-20s not installed or not in the table\n", qPrintable(name));
            continue;
        }
        if (program->outcome == Outcome::refused) {
            std::printf("%-20s no text by design: its tree is empty, nothing is pasted there\n", qPrintable(name));
            continue;
        }
        const auto measured = measure(desktop, *program, count, wav);
        if (!measured) {
            status = 1;
            continue;
        }
        std::vector<qint64> totals;
        for (const latency::Split &r : measured->runs)
            totals.push_back(r.total);
        const qint64 p50 = percentile(totals, 0.5), p90 = percentile(totals, 0.9);
        std::printf("%-20s p50 %4lld ms  p90 %4lld ms  (one read-back %lld ms)  %s\n", qPrintable(name), (long long)p50,
                    (long long)p90, (long long)measured->readCost, p50 >= 0 && p50 <= 450 ? "ok" : "OVER TARGET");
        latency::print(qPrintable(name.left(6)), measured->runs);
    }
    return status;
}
