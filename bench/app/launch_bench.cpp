// Starts vesko repeatedly with VESKO_LAUNCH_REPORT=1, each time on empty settings, under a tray
// host when trayer is installed, and tabulates what the application reports: the time from
// process start to a ready tray, from main() to a ready tray, and the resident memory two
// seconds later at idle. Then the time a second launch takes to hand a link to the first and
// exit. Targets: launch under 400 ms, idle memory under 120 MB (no recognition model loaded).
//   app_launch_bench [runs] [program...]   other programs (another build's vesko) start in turn
//                                          with this build's, run by run, so load falls on all alike.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <numeric>
#include <vector>

namespace {

struct Figures {
    std::vector<double> launch, main, rss;
};

void print(const char *name, const char *unit, std::vector<double> v)
{
    if (v.empty()) {
        std::printf("%-22s no samples\n", name);
        return;
    }
    std::sort(v.begin(), v.end());
    const double avg = std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
    std::printf("%-22s min %8.1f  median %8.1f  avg %8.1f  max %8.1f %s\n", name, v.front(), v[v.size() / 2], avg, v.back(), unit);
}

QProcessEnvironment isolated(const QTemporaryDir &dir)
{
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path() + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), dir.path() + QStringLiteral("/cache"));
    return env;
}

/// Starts `vesko` once and adds what it reports to `f` (nothing for a warm-up run).
void launchOnce(const QString &vesko, bool warmUp, Figures &f)
{
    static const QRegularExpression launch(QStringLiteral("launch_to_tray_ms=([0-9.]+) main_to_tray_ms=([0-9.]+)"));
    static const QRegularExpression rss(QStringLiteral("idle_rss_kb=([0-9]+)"));
    {
        QTemporaryDir dir;
        QProcess p;
        auto env = isolated(dir);
        env.insert(QStringLiteral("VESKO_LAUNCH_REPORT"), QStringLiteral("1"));
        p.setProcessEnvironment(env);
        p.start(vesko, {});
        if (!p.waitForFinished(20000)) {
            p.kill();
            p.waitForFinished();
            std::printf("a run did not finish\n");
            return;
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput());
        if (warmUp)
            return; // page cache, font cache
        if (const auto m = launch.match(out); m.hasMatch()) {
            f.launch.push_back(m.captured(1).toDouble());
            f.main.push_back(m.captured(2).toDouble());
        }
        if (const auto m = rss.match(out); m.hasMatch())
            f.rss.push_back(m.captured(1).toDouble() / 1024.0);
    }
}

/// Prints `f`, then times `runs` second launches of `vesko` that hand a link to the first.
void report(const QString &vesko, int runs, const Figures &f)
{
    print("process start -> tray", "ms", f.launch);
    print("main() -> tray", "ms", f.main);
    print("idle resident memory", "MB", f.rss);

    // A second launch that forwards a link to the running one.
    std::vector<double> forward;
    {
        QTemporaryDir dir;
        QProcess first;
        first.setProcessEnvironment(isolated(dir));
        first.start(vesko, {});
        first.waitForStarted();
        QThread::msleep(1500);
        for (int i = 0; i < runs; ++i) {
            QProcess second;
            second.setProcessEnvironment(isolated(dir));
            QElapsedTimer t;
            t.start();
            second.start(vesko, {QStringLiteral("vesko://auth/callback?code=bench")});
            second.waitForFinished(20000);
            forward.push_back(t.nsecsElapsed() / 1e6);
        }
        first.terminate();
        first.waitForFinished(10000);
    }
    print("second launch forward", "ms", forward);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList programs{QStringLiteral(VESKO_EXECUTABLE)};
    for (int i = 2; i < argc; ++i)
        programs << QString::fromLocal8Bit(argv[i]);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 10;

    QProcess trayer;
    if (!QStandardPaths::findExecutable(QStringLiteral("trayer")).isEmpty()) {
        trayer.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                                                QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
        trayer.waitForStarted(3000);
        QThread::msleep(300);
    }
    std::printf("vesko launch benchmark: %d runs, tray host %s, %d cores\n", runs,
                trayer.state() == QProcess::Running ? "trayer" : "none", QThread::idealThreadCount());

    std::vector<Figures> figures(std::size_t(programs.size()));
    for (int i = 0; i <= runs; ++i)
        for (qsizetype k = 0; k < programs.size(); ++k)
            launchOnce(programs[k], i == 0, figures[std::size_t(k)]);
    for (qsizetype k = 0; k < programs.size(); ++k) {
        if (programs.size() > 1)
            std::printf("%s\n", qPrintable(programs[k]));
        report(programs[k], runs, figures[std::size_t(k)]);
    }
    if (trayer.state() == QProcess::Running) {
        trayer.terminate();
        trayer.waitForFinished(3000);
    }
    return 0;
}
