// What reaches the local stand-in of the service: the bytes of one connection, read as HTTP
// requests in two pieces and answered as the service's and the sign-in ports answer them, and
// (after a NUL byte) the account file it reads at its start.
#include "fuzzentry.h"

#include <fakehttpserver.h>
#include <standinservice.h>

#include <QDir>

#include <cstdlib>

namespace vesko::fuzz {

int standin(const QByteArray &input)
{
    const auto [connection, accountFile] = splitAtNul(input);
    static standin::StandinService service(scratchPath(QStringLiteral("standin-requests")), 0, 0);
    static const bool opened = service.open();
    if (!opened)
        std::abort();
    test::HttpRequestReader reader(8 * 1024 * 1024);
    const qsizetype half = connection.size() / 2;
    for (const QByteArray &piece : {connection.left(half), connection.mid(half)}) {
        reader.append(piece);
        for (;;) {
            const auto step = reader.next();
            if (step == test::HttpRequestReader::Step::needMore || step == test::HttpRequestReader::Step::refused)
                break;
            if (step == test::HttpRequestReader::Step::headers)
                continue;
            const test::RecordedRequest request = reader.take();
            for (const test::FakeResponse &answer : {service.answerService(request), service.answerBackend(request)})
                if (answer.status < 200 || answer.status > 599)
                    std::abort();
        }
    }

    const QString folder = scratchPath(QStringLiteral("standin-account"));
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    writeScratch(QStringLiteral("standin-account/account.json"), accountFile);
    standin::StandinService restarted(folder, 0, 0);
    // Whatever the file held, the stand-in starts with an account.
    if (!restarted.open() || restarted.accountId().isEmpty())
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
