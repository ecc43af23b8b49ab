#pragma once
// A model hub on 127.0.0.1 for download tests: serves files by path with an ETag and byte
// ranges, and misbehaves on request (drops, ends early or hangs after some bytes, answers with an error)
// before serving normally. advanceUntil() moves a virtual clock while real sockets deliver;
// advanceTimersUntil() moves it only from timer to timer, for waits on the clock alone;
// randomBytes() and sha256() make the files and their digests.

#include "coroutinetest.h"
#include "fakehttpserver.h"

#include "clock.h"
#include "virtualclock.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QString>

#include <chrono>
#include <deque>
#include <map>

namespace vesko::test {

// Serves files by path with ETag and byte ranges, as a model hub does.
class RangeServer {
public:
    FakeHttpServer server;
    std::map<QString, QByteArray> files;
    /// Per path, a queue of ways to misbehave before serving normally.
    std::map<QString, std::deque<FakeResponse>> faults;

    RangeServer()
    {
        server.setHandler([this](const RecordedRequest &request) { return answer(request); });
    }

    FakeResponse answer(const RecordedRequest &request)
    {
        auto found = files.find(request.path);
        if (found == files.end())
            return FakeResponse::text(404, "not found");
        const QByteArray &body = found->second;
        FakeResponse response;
        response.headers.append(qMakePair(QByteArray("ETag"), QByteArray("\"v1\"")));
        qint64 from = 0;
        const QByteArray range = request.header("range");
        if (range.startsWith("bytes=") && request.header("if-range") == "\"v1\"") {
            from = range.mid(6, range.indexOf('-') - 6).toLongLong();
            response.status = 206;
            response.headers.append(qMakePair(QByteArray("Content-Range"),
                                              "bytes " + QByteArray::number(from) + "-" + QByteArray::number(body.size() - 1) + "/"
                                                  + QByteArray::number(body.size())));
        }
        response.body = body.mid(from);
        auto &queue = faults[request.path];
        if (!queue.empty()) {
            FakeResponse fault = queue.front();
            queue.pop_front();
            if (fault.status != 200 && fault.sendOnly < 0)
                return fault;
            if (!fault.body.isEmpty())
                response.body = fault.body.mid(from);
            response.sendOnly = fault.sendOnly;
            response.hangAfterPartial = fault.hangAfterPartial;
            response.withoutLength = fault.withoutLength;
        }
        return response;
    }
};

/// `size` bytes that are the same for the same seed.
inline QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

/// The lower-case hexadecimal SHA-256 of `bytes`.
inline QString sha256(const QByteArray &bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

inline FakeResponse dropAfter(qsizetype bytes)
{
    FakeResponse r;
    r.sendOnly = bytes;
    return r;
}

/// Sends `bytes` of the body without a Content-Length and closes: the client sees the
/// transfer end cleanly, short of the file.
inline FakeResponse endAfter(qsizetype bytes)
{
    FakeResponse r = dropAfter(bytes);
    r.withoutLength = true;
    return r;
}

inline FakeResponse hangAfter(qsizetype bytes)
{
    FakeResponse r;
    r.sendOnly = bytes;
    r.hangAfterPartial = true;
    return r;
}

// Moves virtual time in steps of one second, letting real sockets deliver between steps.
template<typename P>
inline bool advanceUntil(VirtualClock &clock, P done, int maxSeconds)
{
    for (int i = 0; i < maxSeconds; ++i) {
        spinUntil(done, std::chrono::milliseconds(20));
        if (done())
            return true;
        clock.advance(std::chrono::seconds(1));
    }
    return done();
}

// For code that waits on the clock alone (a hung transfer's watchdog, a retry's wait): moves
// virtual time from one pending timer to the next, letting posted work run after each, until
// `done` holds. With no timer pending, real events run and time stands. Returns `done()`.
template<typename P>
inline bool advanceTimersUntil(VirtualClock &clock, P done, Duration limit = std::chrono::minutes(10),
                               std::chrono::milliseconds watchdog = std::chrono::seconds(10))
{
    const Duration end = clock.uptimeNow() + limit;
    QElapsedTimer idle;
    idle.start();
    while (!done()) {
        const Duration next = clock.nextDeadline();
        if (next >= Duration(0) && next <= end) {
            clock.advance(std::max(Duration(0), next - clock.uptimeNow()));
            idle.restart();
        } else if (idle.elapsed() > watchdog.count()) {
            return false;
        } else {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
    return true;
}

} // namespace vesko::test
