// Times the dictionary page's list per keystroke: 500 words and 200 pairs of other words
// (700 entries) filtered by a growing and shrinking search text and sorted by the collator
// (target under 5 ms). Prints min and average in microseconds.

#include <dictionary/dictionarymanager.h>
#include <dictionary/dictionarypagerequests.h>
#include <dictionary/workspace/dictionaryworkspacemodel.h>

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
        envelope.base.correctionPairs[QStringLiteral("ошибка%1").arg(i)] = QStringLiteral("Правка%1").arg(i);
    for (int i = 0; i < 500; ++i)
        envelope.base.customWords.push_back(QStringLiteral("Термин%1").arg(i));
    const QString file = DictionaryManager::fileFor(manager.directoryURL(), account, false);
    QDir().mkpath(manager.directoryURL() + QLatin1Char('/') + account);
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    f.write(envelope.encode());
    f.close();
    manager.openAccountStorage(account);

    DictionaryPageRequests requests;
    dictionary::DictionaryWorkspaceModel page(manager, requests, clock);
    page.pageShown();
    std::printf("entries: %d\n", page.count());
    const QStringList keystrokes{QStringLiteral("т"), QStringLiteral("те"), QStringLiteral("тер"), QStringLiteral("терм"),
                                 QStringLiteral("термин1"), QStringLiteral("термин"), QStringLiteral("ер"), QString(),
                                 QStringLiteral("ка"), QStringLiteral("2")};
    std::size_t sink = 0;
    int k = 0;
    report("filter and sort per keystroke", 500, [&] {
        requests.setQuery(keystrokes[k++ % keystrokes.size()]);
        sink += std::size_t(page.count());
    });
    std::printf("(checksum %zu)\n", sink);
    return 0;
}
