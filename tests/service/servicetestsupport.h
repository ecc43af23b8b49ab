#pragma once
// Helpers of the service client tests: tokens, a client wired to a fake server, a guard fake.

#include <service/deviceidentity.h>
#include "virtualclock.h"
#include <service/fakereachability.h>
#include <service/requestguard.h>
#include <service/veskoapiclient.h>

#include <support/typedsettings.h>

#include <QByteArray>
#include <QDateTime>

#include <fakehttpserver.h>

#include <deque>
#include <map>
#include <memory>
#include <ostream>
#include <stdexcept>

#include <nlohmann/json.hpp>

QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QByteArray &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }
QT_END_NAMESPACE

namespace vesko {
class Clock;
}

namespace vesko::test {

/// An unsigned JWT whose payload is `payload` (the service never sees these).
inline QString makeJwt(const nlohmann::json &payload)
{
    auto seg = [](const QByteArray &bytes) {
        return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    };
    return QString::fromLatin1(seg(R"({"alg":"none","typ":"JWT"})") + '.' + seg(QByteArray::fromStdString(payload.dump())) + ".sig");
}

inline QString tokenFor(const QString &sub, qint64 exp)
{
    return makeJwt({{"sub", sub.toStdString()}, {"exp", exp}});
}

struct GuardRefusal : std::runtime_error {
    GuardRefusal() : std::runtime_error("refused") {}
};

/// Refuses every request whose path starts with one of `prefixes` while `on` is set.
struct FakeGuard : RequestGuard {
    bool on = false;
    QStringList prefixes{QStringLiteral("/v1/transcript"), QStringLiteral("/v1/dictionary"), QStringLiteral("/v1/conversations"),
                         QStringLiteral("/v1/export"), QStringLiteral("/v1/diagnostics"), QStringLiteral("/v1/summaries/daily")};
    mutable int checks = 0;
    void check(const ServiceRequest &request) const override
    {
        ++checks;
        if (!on)
            return;
        for (const auto &p : prefixes) {
            if (request.url.path().startsWith(p))
                throw GuardRefusal();
        }
    }
};

/// Replies that are used once each, in order, per method and path (404 when none is left).
class ReplyQueue {
public:
    explicit ReplyQueue(FakeHttpServer &server)
    {
        server.setHandler([this](const RecordedRequest &r) {
            auto &q = m_queues[{r.method, r.path}];
            if (q.empty())
                return FakeResponse::json(404, R"({"error":{"code":"not_found","message":"no route"}})");
            FakeResponse response = q.front();
            q.pop_front();
            return response;
        });
    }
    void push(const QByteArray &method, const QString &path, FakeResponse response)
    {
        m_queues[{method, path}].push_back(std::move(response));
    }

private:
    std::map<std::pair<QByteArray, QString>, std::deque<FakeResponse>> m_queues;
};

/// Everything a client needs, on a virtual clock and a fake network monitor.
struct ClientRig {
    VirtualClock clock;
    FakeReachability reachability;
    APISessionPool pool{clock, reachability};
    TypedSettings defaults;
    TypedSettings appGroup;
    DeviceIdentity identity{defaults, &appGroup};
    FakeGuard guard;

    ServiceEnvironment environment() { return ServiceEnvironment{&defaults, &identity, &guard, &clock}; }
    VeskoAPIClient client(double request = 150, double resource = 180)
    {
        return VeskoAPIClient(pool.session(request, resource), environment());
    }
};

} // namespace vesko::test
