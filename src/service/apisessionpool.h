#pragma once
// @brief The shared HTTP sessions of the service client, one per pair of time-outs.
//
// Every client takes its session from APISessionPool::shared() by (request, resource)
// time-outs; the same pair always gives the same session, and sessions live until the process
// ends. A session never caches, never waits for connectivity (with the network down a request
// fails at once as not connected), and enforces its time-outs on the injected clock: the
// request time-out is an idle limit (no byte moved for that long), the resource time-out an
// overall limit of one exchange.
//
// Sessions belong to the thread that made the pool (the main thread); requests are performed
// from coroutines on that thread.

#include "networkreachability.h"
#include "servicerequest.h"

#include <support/cancellation.h>
#include <support/networkaccess.h>

#include <QCoroTask>
#include <QNetworkAccessManager>
#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace vesko {
class Clock;

struct ExchangeTiming {
    qint64 taskMs = -1;
    qint64 waitMs = -1;
    qint64 bytesSent = 0;
    bool reused = false;
    QString protocol;
};

/// What one exchange reports while it runs (the cloud upload watches these).
struct ExchangeObserver {
    /// Called on the session's thread whenever body bytes were handed to the network.
    std::function<void(qint64 sent, qint64 total)> uploadProgress;
    /// Called once when the exchange ends, with its timings.
    std::function<void(const ExchangeTiming &)> finished;
};

class APISession : public QObject {
    Q_OBJECT
public:
    APISession(double requestTimeout, double resourceTimeout, Clock &clock, NetworkReachability &reachability,
               QObject *parent = nullptr);

    double requestTimeout() const { return m_requestTimeout; }
    double resourceTimeout() const { return m_resourceTimeout; }

    /// One HTTP exchange. Returns the reply whatever its status; throws TransportError for
    /// transport failures and CancelledError when `token` was cancelled.
    QCoro::Task<ServiceReply> perform(ServiceRequest request, CancellationToken token = {},
                                      std::shared_ptr<ExchangeObserver> observer = nullptr);

    QNetworkAccessManager &manager() { return m_manager; }
    Clock &clock() { return m_clock; }

private:
    double m_requestTimeout;
    double m_resourceTimeout;
    Clock &m_clock;
    NetworkReachability &m_reachability;
    VeskoNetworkAccessManager m_manager;
};

class APISessionPool {
public:
    APISessionPool(Clock &clock, NetworkReachability &reachability);
    ~APISessionPool();

    /// The process-wide pool on the system clock and the system's network monitor.
    static APISessionPool &shared();

    /// The session for this pair, made on first use.
    APISession *session(double requestTimeout, double resourceTimeout);
    std::size_t size() const;
    /// Destroys every session with its network manager (and the manager's thread); the
    /// shared pool does it when the application object goes.
    void closeSessions();

private:
    struct Timeouts {
        double request;
        double resource;
        bool operator<(const Timeouts &o) const
        {
            // +0.0 and -0.0 compare alike, as they must for keys.
            if (request != o.request)
                return request < o.request;
            return resource < o.resource;
        }
    };
    Clock &m_clock;
    NetworkReachability &m_reachability;
    mutable std::mutex m_lock;
    std::map<Timeouts, std::unique_ptr<APISession>> m_sessions;
};

} // namespace vesko
