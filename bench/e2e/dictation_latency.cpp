// Key release to text in the field, through the real application on the test desktop: the
// cloud path (the service answers at once) and the local path (a full-size random-weight
// GigaAM model), each split into capture stop, recognition, processing and paste from the
// application's own log lines. Target: everything but recognition under 150 ms.
//
//   scripts/test-desktop build/bench/e2e_dictation_latency [runs]
#include "dictationdesktop.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

using namespace vesko;
using namespace vesko::e2e;

namespace {

// Milestones of one dictation in the application's output.
// The capture reports its first frames and keeps its stopped input once the stream has ended.
const QRegularExpression kCaptureStopped(QStringLiteral("Capture first frames|Preserved stopped input"));
const QRegularExpression kRecognitionStart(QStringLiteral("upload_prepared|decode:start"));
const QRegularExpression kRecognitionDone(QStringLiteral("upload_response|decode:done"));
const QRegularExpression kDeliveryStart(QStringLiteral("Dictation result ready"));

struct Split {
    qint64 total = -1, captureStop = -1, recognition = -1, processing = -1, paste = -1;
};

Split split(AppProcess &app, const DictationDesktop::Dictation &run)
{
    Split s;
    auto at = [&](const QRegularExpression &pattern) -> qint64 {
        const auto line = app.findLine(pattern, run.firstLine);
        return line ? line->atMs : -1;
    };
    const qint64 stopped = at(kCaptureStopped);
    const qint64 recognised = at(kRecognitionDone);
    const qint64 delivering = at(kDeliveryStart);
    s.total = run.textAt - run.releasedAt;
    if (stopped >= 0)
        s.captureStop = std::max<qint64>(0, stopped - run.releasedAt);
    if (recognised >= 0 && stopped >= 0)
        s.recognition = recognised - stopped;
    if (delivering >= 0 && recognised >= 0)
        s.processing = delivering - recognised;
    if (delivering >= 0)
        s.paste = run.textAt - delivering;
    return s;
}

qint64 median(std::vector<qint64> v)
{
    v.erase(std::remove(v.begin(), v.end(), -1), v.end());
    if (v.empty())
        return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void print(const char *path, const std::vector<Split> &runs)
{
    auto column = [&](qint64 Split::*m) {
        std::vector<qint64> v;
        for (const auto &r : runs)
            v.push_back(r.*m);
        return median(v);
    };
    const qint64 total = column(&Split::total), stop = column(&Split::captureStop), rec = column(&Split::recognition),
                 proc = column(&Split::processing), paste = column(&Split::paste);
    std::printf("%-6s runs=%zu  release->text %5lld ms | capture stop %4lld | recognition %5lld | processing %4lld | paste %4lld "
                "| all but recognition %4lld ms (target < 150)\n",
                path, runs.size(), (long long)total, (long long)stop, (long long)rec, (long long)proc, (long long)paste,
                (long long)(rec >= 0 ? total - rec : -1));
    for (size_t i = 0; i < runs.size(); ++i)
        std::printf("       run %zu: total %lld, stop %lld, recognition %lld, processing %lld, paste %lld\n", i + 1,
                    (long long)runs[i].total, (long long)runs[i].captureStop, (long long)runs[i].recognition,
                    (long long)runs[i].processing, (long long)runs[i].paste);
    std::fflush(stdout);
}

/// Runs `count` dictations on a fresh desktop; nothing when the desktop could not be set up.
std::optional<std::vector<Split>> measure(bool local, int count, const QString &wav)
{
    DictationDesktop desktop;
    QString error;
    if (!desktop.signIn(&error)) {
        std::fprintf(stderr, "sign-in: %s\n", qPrintable(error));
        return std::nullopt;
    }
    desktop.completeOnboarding();
    if (local && !installRandomLocalModel(desktop.recognitionRoot(), &error)) {
        std::fprintf(stderr, "model: %s\n", qPrintable(error));
        return std::nullopt;
    }
    if (!desktop.launch(&error) || !desktop.waitUntilReady(&error)) {
        std::fprintf(stderr, "launch: %s\n", qPrintable(error));
        return std::nullopt;
    }
    auto field = desktop.openTextField(&error);
    if (!field) {
        std::fprintf(stderr, "field: %s\n", qPrintable(error));
        return std::nullopt;
    }
    std::vector<Split> runs;
    // The first dictation warms up the connection, the model and the caches; it is not counted.
    for (int i = 0; i <= count; ++i) {
        field->send(QStringLiteral("set "));
        waitUntil([&] { return field->value().isEmpty(); }, 5s);
        std::optional<QString> expected;
        if (!local) {
            const QString reply = QStringLiteral("Замер номер %1").arg(i);
            desktop.service().setTranscript(reply);
            expected = reply + u' '; // the fitting's space after the dictation
        }
        const qsizetype seen = field->lines().size();
        auto run = desktop.dictate(*field, wav, expected, 60s);
        if (local) {
            // The engine's text is whatever the random weights say: wait for the first change.
            run.delivered = waitUntil([&] { return field->lines().size() > seen && !field->value().isEmpty(); }, 60s);
            run.textAt = field->valueChangedAtMs().value_or(0);
        }
        if (!run.delivered) {
            std::fprintf(stderr, "run %d: %s\n", i, qPrintable(run.failure));
            return std::nullopt;
        }
        // Let the clipboard restore and the session release finish before the next one.
        waitUntil([] { return false; }, 1500ms);
        if (i > 0)
            runs.push_back(split(*desktop.app(), run));
    }
    return runs;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("phrase.wav"));
    if (!Speaker::synthesize(QStringLiteral("Проверка связи"), wav)) {
        std::fprintf(stderr, "espeak-ng failed\n");
        return 1;
    }
    std::printf("key release to text in the field, median of %d dictations of %lld ms speech (ms)\n", count,
                (long long)Speaker::durationMs(wav));
    int status = 0;
    for (const bool local : {false, true}) {
        const auto runs = measure(local, count, wav);
        if (!runs) {
            status = 1;
            continue;
        }
        print(local ? "local" : "cloud", *runs);
    }
    return status;
}
