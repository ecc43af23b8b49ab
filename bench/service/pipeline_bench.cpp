// Requests per second through the service pipeline against a local fake server, and the
// client's own cost per request (headers, guard, token check, URL building, validation and
// decoding) measured apart from the network.

#include <fakehttpserver.h>

#include <service/deviceidentity.h>
#include <service/deviceonlyguard.h>
#include <service/veskoapiclient.h>
#include <service/wirecoding.h>

#include <support/clock.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSysInfo>
#include <QThread>

#include <cstdio>
#include <exception>
#include <optional>

using namespace vesko;

namespace {

// Drives a coroutine to its end from plain code and returns its result or rethrows its exception.
// T cannot be void, as the value is held in a std::optional.
template<typename T>
T run(QCoro::Task<T> task)
{
    std::optional<T> value;
    std::exception_ptr error;
    bool done = false;
    // The lambda captures nothing: the task moves into the coroutine's own frame, and the
    // references point at locals of run, which does not return before done is set.
    auto wrapper = [](QCoro::Task<T> t, std::optional<T> &v, std::exception_ptr &e, bool &d) -> QCoro::Task<> {
        try {
            v.emplace(co_await std::move(t));
        } catch (...) {
            e = std::current_exception();
        }
        // Reached after success and failure alike; otherwise the loop below would never end.
        d = true;
    };
    auto w = wrapper(std::move(task), value, error, done);
    // Network replies arrive through the event loop, so it has to keep turning here. The 5 caps
    // one pass in milliseconds and is no wait: with nothing pending the call returns and the loop
    // spins.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Checked before the value is read, since a failed task leaves it empty.
    if (error)
        std::rethrow_exception(error);
    return std::move(*value);
}

QString token()
{
    // JWT segments use the URL alphabet without padding, hence both flags. The last segment is
    // plain text, not a computed signature.
    auto seg = [](const QByteArray &b) { return b.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
    return QString::fromLatin1(seg(R"({"alg":"none"})") + '.' + seg(R"({"sub":"0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10","exp":4102444800})") + ".s");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? atoi(argv[1]) : 2000;

    vesko::test::FakeHttpServer server;
    server.setHandler([](const vesko::test::RecordedRequest &) {
        return vesko::test::FakeResponse::json(200, R"({"devices":[{"id":"d1","platform":"macos","device_name":"Ноутбук"}]})");
    });
    // The client is given the addresses of these objects, so they are declared before it and
    // destroyed after it.
    TypedSettings defaults;
    TypedSettings group;
    DeviceIdentity identity(defaults, &group);
    identity.resolve();
    DeviceOnlyRequestGuard guard(defaults);
    APISessionPool pool(Clock::system(), NetworkReachability::system());
    VeskoAPIClient client(pool.session(150, 180), ServiceEnvironment{&defaults, &identity, &guard, &Clock::system()});
    const QString base = server.baseUrl().toString();
    const QString bearer = token();

    std::printf("service pipeline benchmark: %d requests, %s, %d cores\n", n, qPrintable(QSysInfo::prettyProductName()),
                QThread::idealThreadCount());

    // Warm up the connection and the caches.
    for (int i = 0; i < 50; ++i)
        run(client.listDevices(base, bearer));

    // 1. Whole requests through the pipeline.
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < n; ++i)
        run(client.listDevices(base, bearer));
    const double pipelineMs = timer.nsecsElapsed() / 1e6;

    // 2. The same exchanges on the bare session (no headers, guard, token check or decoding).
    const ServiceRequest bare = VeskoAPIClient::makeRequest(base, QStringLiteral("/v1/devices"), "GET", bearer);
    // The request was built once before the clock restarts, so the bare time excludes building it,
    // though it includes asking the pool for a session each time.
    timer.restart();
    for (int i = 0; i < n; ++i)
        run(pool.session(150, 180)->perform(bare));
    const double bareMs = timer.nsecsElapsed() / 1e6;

    // 3. The client's own work without any network.
    ServiceReply reply;
    reply.status = 200;
    // The same body as the server's answer, so this loop decodes what the pipeline loop decodes.
    reply.body = R"({"devices":[{"id":"d1","platform":"macos","device_name":"Ноутбук"}]})";
    timer.restart();
    for (int i = 0; i < n; ++i) {
        // Built anew each time, because the headers change it and the authorizer takes it by move.
        ServiceRequest r = VeskoAPIClient::makeRequest(base, QStringLiteral("/v1/devices"), "GET", bearer);
        client.applyContextHeaders(r);
        client.checkGuard(r);
        r = run(APIRequestAuthorizer::authorizedRequest(std::move(r)));
        client.validate(reply);
        auto decoded = wire::decode<DevicesResponse>(reply.body);
        (void)decoded;
    }
    const double ownMs = timer.nsecsElapsed() / 1e6;

    // 2000 requests in 1000 ms print as 2000.0 requests/s and 0.500 ms per request.
    std::printf("  pipeline:        %8.1f requests/s  (%.3f ms per request)\n", n / (pipelineMs / 1000), pipelineMs / n);
    std::printf("  bare session:    %8.1f requests/s  (%.3f ms per request)\n", n / (bareMs / 1000), bareMs / n);
    // A difference of two loops timed one after the other, so noise on the machine can shift it,
    // even below zero. The next figure is timed directly and need not equal it.
    std::printf("  client overhead: %.3f ms per request (pipeline minus bare)\n", (pipelineMs - bareMs) / n);
    std::printf("  client work:     %.3f ms per request without network (target < 1 ms)\n", ownMs / n);
    // The target is only printed; missing it does not change the exit code.
    return 0;
}
