// Times what a dictation and an edit cost the dictionary: the effective dictionary for the
// pipeline with 200 pairs and 500 words (target under 1 ms), reopening the account's file and
// committing one edit. Prints min and average in microseconds.

#include <dictionary/dictionarymanager.h>

#include <service/apisessionpool.h>
#include <service/fakereachability.h>
#include <service/deviceidentity.h>

#include <support/identifiers.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace vesko;

namespace {

struct NoGuard : RequestGuard {
    void check(const ServiceRequest &) const override {}
};

void report(const char *name, int rounds, const std::function<void()> &work)
{
    for (int i = 0; i < std::max(1, rounds / 10); ++i)
        work(); // warm up
    std::vector<double> us;
    us.reserve(rounds);
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        us.push_back(t.nsecsElapsed() / 1000.0);
    }
    double sum = 0;
    for (double v : us)
        sum += v;
    std::printf("%-34s rounds %6d  min %9.2f us  avg %9.2f us\n", name, rounds, *std::min_element(us.begin(), us.end()), sum / rounds);
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    qputenv("XDG_RUNTIME_DIR", (home.path() + QStringLiteral("/run")).toUtf8());
    QCoreApplication app(argc, argv);

    VirtualClock clock;
    FakeReachability reachability;
    APISessionPool pool{clock, reachability};
    TypedSettings defaults;
    TypedSettings appGroup;
    DeviceIdentity identity{defaults, &appGroup};
    NoGuard guard;
    VeskoAPIClient client(pool.session(150, 180), ServiceEnvironment{&defaults, &identity, &guard, &clock});
    DictionaryManagerOptions options;
    options.clock = &clock;
    DictionaryManager manager(client, defaults, options);

    const QString account = QStringLiteral("7e1d2c3b-4a59-4f68-8e7d-6c5b4a392817");
    DictionaryEnvelope envelope{account, {}, {}};
    for (int i = 0; i < 200; ++i)
        envelope.base.correctionPairs[QStringLiteral("ошибка%1").arg(i)] = QStringLiteral("Правильно%1").arg(i);
    for (int i = 0; i < 500; ++i)
        envelope.base.customWords.push_back(QStringLiteral("Слово%1").arg(i));
    for (int i = 0; i < 100; ++i)
        envelope.pending.push_back(DictionaryOperation{newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка%1").arg(i),
                                                       QStringLiteral("Иначе%1").arg(i)});
    const QString file = DictionaryManager::fileFor(manager.directoryURL(), account, false);
    QDir().mkpath(manager.directoryURL() + QLatin1Char('/') + account);
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(envelope.encode());
    f.close();
    std::printf("dictionary file: %lld bytes, 200 pairs, 500 words, 100 pending\n", static_cast<long long>(QFileInfo(file).size()));

    manager.openAccountStorage(account);
    std::size_t sink = 0;
    report("snapshot for a dictation", 20000, [&] { sink += manager.snapshot(account, false).correctionPairs.size(); });
    report("resolve file contents", 2000, [&] { sink += envelope.resolved().customWords.size(); });
    report("open account (read + decode)", 200, [&] {
        manager.openAccountStorage(std::nullopt);
        manager.openAccountStorage(account);
    });
    int n = 0;
    report("commit one edit (save + mirror)", 200, [&] {
        manager.commit({DictionaryOperation{newLowerUuid(), QStringLiteral("set_pair"), QStringLiteral("ошибка1"),
                                            QStringLiteral("v%1").arg(++n)}});
    });
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
