#pragma once
// What the dictionary benchmarks share: a private home, the dictionary manager over a service
// client that never leaves the process, an account file written from generated entries, and
// one line per measured step (min and average in microseconds).

#include <dictionary/dictionarymanager.h>

#include "clockfwd.h"

#include "typedsettings.h"
#include "virtualclock.h"

#include <service/apisessionpool.h>
#include <service/deviceidentity.h>
#include <service/fakereachability.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <numeric>
#include <vector>

namespace vesko::bench {

inline void report(const char *name, int rounds, const std::function<void()> &work)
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
    const double sum = std::accumulate(us.begin(), us.end(), 0.0);
    std::printf("%-34s rounds %6d  min %9.2f us  avg %9.2f us\n", name, rounds, *std::min_element(us.begin(), us.end()), sum / rounds);
}

/// `pairs` correction pairs "ошибкаN" → `correction` with N, and `words` custom words, `word` with N.
inline DictionaryEnvelope generatedEnvelope(const QString &account, int pairs, const QString &correction, int words,
                                            const QString &word)
{
    DictionaryEnvelope envelope{account, {}, {}};
    for (int i = 0; i < pairs; ++i)
        envelope.base.correctionPairs[QStringLiteral("ошибка%1").arg(i)] = correction.arg(i);
    for (int i = 0; i < words; ++i)
        envelope.base.customWords.push_back(word.arg(i));
    return envelope;
}

// A private home, the application, and the dictionary manager on a virtual clock.
class DictionaryBench {
public:
    const QString account = QStringLiteral("7e1d2c3b-4a59-4f68-8e7d-6c5b4a392817");

    DictionaryBench(int &argc, char **argv)
        : m_app(argc, argv)
    {
    }

    DictionaryManager &manager() { return m_manager; }
    VirtualClock &clock() { return m_clock; }

    /// Writes `envelope` as the account's file, not yet opened; returns its path.
    QString write(const DictionaryEnvelope &envelope)
    {
        const QString file = DictionaryManager::fileFor(m_manager.directoryURL(), account, false);
        QDir().mkpath(m_manager.directoryURL() + QLatin1Char('/') + account);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(envelope.encode()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            std::exit(1);
        }
        return file;
    }

private:
    struct NoGuard : RequestGuard {
        void check(const ServiceRequest &) const override {}
    };
    // Set before the application exists.
    struct Home {
        QTemporaryDir dir;
        Home()
        {
            qputenv("XDG_DATA_HOME", dir.path().toUtf8());
            qputenv("XDG_CONFIG_HOME", (dir.path() + QStringLiteral("/config")).toUtf8());
            qputenv("XDG_RUNTIME_DIR", (dir.path() + QStringLiteral("/run")).toUtf8());
        }
    };
    static DictionaryManagerOptions options(VirtualClock &clock)
    {
        DictionaryManagerOptions o;
        o.clock = &clock;
        return o;
    }

    Home m_home;
    QCoreApplication m_app;
    VirtualClock m_clock;
    FakeReachability m_reachability;
    APISessionPool m_pool{m_clock, m_reachability};
    TypedSettings m_defaults;
    TypedSettings m_appGroup;
    DeviceIdentity m_identity{m_defaults, &m_appGroup};
    NoGuard m_guard;
    VeskoAPIClient m_client{m_pool.session(150, 180), ServiceEnvironment{&m_defaults, &m_identity, &m_guard, &m_clock}};
    DictionaryManager m_manager{m_client, m_defaults, options(m_clock)};
};

} // namespace vesko::bench
