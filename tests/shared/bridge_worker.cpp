// Helper process of the bridge store tests: makes N read-modify-write updates of the bridge
// document, each adding one to the counter kept in `lastStylizedText`.
//   shared_bridge_worker <updates>
// Exits 0 when every update was stored.
#include "bridgestore.h"
#include "paths.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int updates = argc > 1 ? std::atoi(argv[1]) : 0;
    vesko::TypedSettings defaults; // in memory: the mirror of this process
    vesko::SharedBridgeStore::Options options;
    options.lockTimeout = std::chrono::seconds(30);
    vesko::SharedBridgeStore store(vesko::paths::appGroupContainer(), defaults, options);
    for (int i = 0; i < updates; ++i) {
        const auto result = store.update([](vesko::SharedBridgeState &s) {
            s.lastStylizedText = QString::number(s.lastStylizedText.value_or(QStringLiteral("0")).toLongLong() + 1);
        });
        if (!result) {
            std::fprintf(stderr, "update %d failed\n", i);
            return 1;
        }
    }
    return 0;
}
