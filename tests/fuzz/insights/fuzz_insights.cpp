// The product-insight outbox's "queue.json": decoded as the ledger cycle decodes it (a decoded
// ledger must survive its own encoding unchanged), and, for an odd first byte, read from disk
// through the outbox, which moves a damaged file aside and goes on with an empty ledger.
#include "fuzzentry.h"

#include <diagnostics/veskoinsights.h>
#include <support/jsoncoding.h>

#include <QDir>
#include <QFile>

#include <cstdlib>

namespace vesko::fuzz {

int insights(const QByteArray &input)
{
    if (input.isEmpty())
        return 0;
    const QByteArray file = input.mid(1);
    try {
        const VeskoInsights::Ledger ledger = VeskoInsights::decodeLedger(file);
        if (!(VeskoInsights::decodeLedger(VeskoInsights::encodeLedger(ledger)) == ledger))
            std::abort();
    } catch (const json::DecodeError &) {
    }
    if (quint8(input[0]) % 2 == 0)
        return 0;
    static VeskoInsights *outbox = [] {
        VeskoInsights::Options options;
        options.root = scratchPath(QStringLiteral("VeskoProductInsights"));
        options.log = [](const QString &) {};
        return new VeskoInsights(options);
    }();
    const QString owner = QStringLiteral("5b1f2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");
    const QString folder = outbox->ledgerFolder(owner);
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    QFile out(folder + QStringLiteral("/queue.json"));
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size())
        return 0;
    out.close();
    (void)outbox->readLedger(owner);
    return 0;
}

} // namespace vesko::fuzz
