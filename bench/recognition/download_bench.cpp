// Model download throughput against a server on this machine: the resumable transfer into the
// partial file, then the streaming SHA-256 check every model file passes before it is used.
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "gigaamdownload.h"
#include "resumabledownload.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace vesko;

// A server inside this process hands out a 256 MiB body, which is downloaded three times and
// checked against its size and digest after each transfer. One timer runs through both steps, and
// the best and mean rates come from the combined time, not from the transfer alone.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 size = 256LL << 20;
    QByteArray body(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; i += 4096)
        body[i] = char(i * 31);
    // Taken from the same buffer the server sends, so the bytes left uninitialised need no known
    // values. It is done before any timer starts and stays out of the figures.
    const QString digest = QString::fromLatin1(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex());
    test::FakeHttpServer server;
    server.setHandler([&](const test::RecordedRequest &) {
        test::FakeResponse r;
        r.body = body;
        r.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"bench\"")));
        return r;
    });
    QTemporaryDir dir;
    QNetworkAccessManager network;
    std::printf("file %lld MiB, %d runs\n", size >> 20, 3);
    double best = 0, sum = 0;
    for (int run = 0; run < 3; ++run) {
        QElapsedTimer timer;
        timer.start();
        const auto outcome = test::runTask(ResumableDownload::download(network, server.baseUrl().resolved(QUrl(QStringLiteral("/w.bin"))),
                                                                      dir.filePath(QStringLiteral("p/w.resume")), {}),
                                           std::chrono::minutes(5));
        const double transferSec = timer.nsecsElapsed() / 1e9;
        const bool valid = gigaamdownload::isValid(outcome.file, ModelAsset{QStringLiteral("w.bin"), size, digest, {}, {}});
        const double totalSec = timer.nsecsElapsed() / 1e9;
        // The runs share one target path, and a file left there could spare the next run part of
        // its transfer.
        QFile::remove(outcome.file);
        // Decimal megabytes: 256 MiB is 268.4 MB, so a total of 2 s gives 134 MB/s.
        const double mbps = (size / 1e6) / totalSec;
        best = std::max(best, mbps);
        sum += mbps;
        std::printf("run %d: transfer %.3f s, transfer+hash %.3f s, %.0f MB/s, digest %s\n", run + 1, transferSec, totalSec, mbps,
                    valid ? "ok" : "MISMATCH");
    }
    std::printf("download with hashing: best %.0f MB/s, mean %.0f MB/s (target >= 200 MB/s)\n", best, sum / 3);
    return 0;
}
