/*
 * Runs HTTP exchanges as coroutines over Qt's network manager and keeps the sessions that do so in
 * a map keyed by their time-outs. Two timers and the token can end an exchange early; each marks
 * the shared state and aborts the reply, so the coroutine resumes in one place and decides there
 * what to throw. The pool hands out plain pointers and stays the owner of the sessions.
 */
#include "apisessionpool.h"

#include "replyfinished.h"
#include "veskoapierror.h"

#include <support/async.h>
#include <support/clock.h>

#include <QCoreApplication>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>

namespace vesko {

APISession::APISession(double requestTimeout, double resourceTimeout, Clock &clock, NetworkReachability &reachability,
                       QObject *parent)
    : QObject(parent)
    , m_requestTimeout(requestTimeout)
    , m_resourceTimeout(resourceTimeout)
    , m_clock(clock)
    , m_reachability(reachability)
    , m_manager(this)
{
    // No URL cache: a repeated GET always reaches the server.
    m_manager.setCache(nullptr);
    m_manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // perform() reads the status and body after the reply has finished and frees it itself, so the
    // manager must not.
    m_manager.setAutoDeleteReplies(false);
}

namespace {
TransportError::Code transportCode(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::TimeoutError:
        return TransportError::Code::timedOut;
    case QNetworkReply::RemoteHostClosedError:
        return TransportError::Code::connectionLost;
    case QNetworkReply::HostNotFoundError:
        return TransportError::Code::cannotFindHost;
    case QNetworkReply::ConnectionRefusedError:
        return TransportError::Code::cannotConnect;
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return TransportError::Code::notConnected;
    default:
        return TransportError::Code::other;
    }
}
} // namespace

QCoro::Task<ServiceReply> APISession::perform(ServiceRequest request, CancellationToken token,
                                              std::shared_ptr<ExchangeObserver> observer)
{
    token.throwIfCancelled();
    if (m_reachability.availability() == NetworkReachability::Availability::unavailable)
        throw TransportError(TransportError::Code::notConnected);

    QNetworkRequest qrequest(request.url);
    qrequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    qrequest.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    qrequest.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Zero turns Qt's own transfer time-out off; the timers on m_clock below take its place.
    qrequest.setTransferTimeout(0);
    for (const auto &h : request.headers)
        qrequest.setRawHeader(h.first, h.second);

    const Duration started = m_clock.uptimeNow();
    QNetworkReply *raw = nullptr;
    if (request.method == "GET" && request.body.isEmpty())
        raw = m_manager.get(qrequest);
    else if (request.method == "HEAD")
        raw = m_manager.head(qrequest);
    else
        raw = m_manager.sendCustomRequest(qrequest, request.method, request.body);
    // The reply is a child of the manager: a session that goes away mid-exchange takes it along,
    // so both are held by guards and nothing of either is touched once they are gone.
    const QPointer<APISession> self(this);
    QPointer<QNetworkReply> guard(raw);
    // Runs on every way out, by return or by throw. It uses deleteLater() because the coroutine
    // may have resumed inside the reply's own finished signal.
    const auto release = qScopeGuard([guard] {
        if (guard)
            guard->deleteLater();
    });

    // Shared by the timers, the signal handlers and the coroutine. `cancelled` is atomic because a
    // token may be cancelled from another thread; the rest is used on the session's thread. A
    // negative firstByte means nothing has arrived yet.
    struct State {
        std::atomic<bool> cancelled{false};
        bool timedOut = false;
        Clock::TimerId idleTimer = 0;
        Clock::TimerId totalTimer = 0;
        qint64 bytesSent = 0;
        Duration firstByte{-1};
    };
    auto state = std::make_shared<State>();

    const Duration idle = seconds(request.timeout > 0 ? request.timeout : m_requestTimeout);
    const Duration total = seconds(m_resourceTimeout);
    auto expire = [state, guard] {
        if (!guard || guard->isFinished())
            return;
        // Set before abort(), which can emit finished() before it returns; the coroutine must then
        // find the reason already noted.
        state->timedOut = true;
        guard->abort();
    };
    // Replaces the idle timer with a fresh one: under a limit of 30 s, progress at second 20 moves
    // the expiry to second 50. The total timer is not moved.
    auto rearmIdle = [this, state, raw, idle, expire] {
        if (state->idleTimer)
            m_clock.cancel(state->idleTimer);
        state->idleTimer = m_clock.schedule(idle, raw, expire);
    };
    rearmIdle();
    if (m_resourceTimeout > 0)
        state->totalTimer = m_clock.schedule(total, raw, expire);

    QObject::connect(raw, &QNetworkReply::downloadProgress, raw, [this, state, rearmIdle, started](qint64, qint64) {
        if (state->firstByte.count() < 0)
            state->firstByte = m_clock.uptimeNow() - started;
        rearmIdle();
    });
    QObject::connect(raw, &QNetworkReply::metaDataChanged, raw, rearmIdle);
    // Only a growing count shows that bytes moved: progress of 4096, 4096, 8192 restarts the idle
    // timer twice, while the observer hears of it three times.
    QObject::connect(raw, &QNetworkReply::uploadProgress, raw, [state, rearmIdle, observer](qint64 sent, qint64 totalBytes) {
        if (sent > state->bytesSent) {
            state->bytesSent = sent;
            rearmIdle();
        }
        if (observer && observer->uploadProgress)
            observer->uploadProgress(sent, totalBytes);
    });

    {
        // The flag is set at once, but the abort is queued to the reply's thread, so the
        // cancelling thread does not abort the reply itself. The surrounding block ends the
        // registration once the exchange is over.
        CancellationRegistration registration(token, [state, guard] {
            state->cancelled = true;
            QMetaObject::invokeMethod(
                guard.data(), [guard] { if (guard) guard->abort(); }, Qt::QueuedConnection);
        });
        // A reply freed unfinished (its session went away) ends the exchange as cancelled.
        co_await replyFinished(raw);
    }
    // Comes first after the wait: m_clock, the other members and `raw` may be used only while the
    // session exists.
    if (!self)
        throw CancelledError();
    if (state->idleTimer)
        m_clock.cancel(state->idleTimer);
    if (state->totalTimer)
        m_clock.cancel(state->totalTimer);

    // Reported before the checks below, so a cancelled or timed-out exchange gives its timings
    // too. waitMs keeps its -1 when nothing arrived.
    if (observer && observer->finished) {
        ExchangeTiming timing;
        timing.taskMs = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.uptimeNow() - started).count();
        if (state->firstByte.count() >= 0)
            timing.waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(state->firstByte).count();
        timing.bytesSent = state->bytesSent;
        timing.protocol = QStringLiteral("http/1.1");
        observer->finished(timing);
    }

    if (state->cancelled || token.isCancelled())
        throw CancelledError();
    // Checked before the status is read: a reply aborted after its headers may already carry a 200
    // and would pass for complete with part of its body.
    if (state->timedOut)
        throw TransportError(TransportError::Code::timedOut);

    const QVariant statusAttribute = raw->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusAttribute.isValid()) {
        TransportError::Code code = transportCode(raw->error());
        if (m_reachability.availability() == NetworkReachability::Availability::unavailable)
            code = TransportError::Code::notConnected;
        throw TransportError(code, raw->errorString());
    }
    ServiceReply out;
    out.status = statusAttribute.toInt();
    out.body = raw->readAll();
    for (const auto &pair : raw->rawHeaderPairs())
        out.headers.append(pair);
    co_return out;
}

APISessionPool::APISessionPool(Clock &clock, NetworkReachability &reachability)
    : m_clock(clock)
    , m_reachability(reachability)
{
}

APISessionPool::~APISessionPool() = default;

APISessionPool &APISessionPool::shared()
{
    static APISessionPool *pool = [] {
        auto *made = new APISessionPool(Clock::system(), NetworkReachability::system());
        // Each session's network manager runs a thread of its own. Left to the process's end it
        // still served the replies in flight at SIGTERM while Qt's statics went. The sessions
        // go with the application object, after everything that used them.
        qAddPostRoutine([] { APISessionPool::shared().closeSessions(); });
        return made;
    }();
    return *pool;
}

void APISessionPool::closeSessions()
{
    // Swapped out under the lock but destroyed outside it: the mutex is not recursive, and code
    // woken by a dying session may ask the pool again. Pointers handed out by session() are
    // invalid afterwards.
    std::map<Timeouts, std::unique_ptr<APISession>> closing;
    {
        std::lock_guard lock(m_lock);
        closing.swap(m_sessions);
    }
    closing.clear();
}

APISession *APISessionPool::session(double requestTimeout, double resourceTimeout)
{
    std::lock_guard lock(m_lock);
    // Adding 0.0 turns -0.0 into +0.0. The pairs (30, 300) and (30, 600) get separate sessions.
    const Timeouts key{requestTimeout + 0.0, resourceTimeout + 0.0};
    auto it = m_sessions.find(key);
    if (it != m_sessions.end())
        return it->second.get();
    auto session = std::make_unique<APISession>(requestTimeout, resourceTimeout, m_clock, m_reachability);
    // moveToThread() has to be called from the session's present thread, which is this one, and
    // happens before the session enters the map. Without an application object the session stays
    // where it was made.
    if (QCoreApplication::instance() && session->thread() != QCoreApplication::instance()->thread())
        session->moveToThread(QCoreApplication::instance()->thread());
    APISession *result = session.get();
    m_sessions.emplace(key, std::move(session));
    return result;
}

std::size_t APISessionPool::size() const
{
    std::lock_guard lock(m_lock);
    return m_sessions.size();
}

} // namespace vesko

#include "moc_apisessionpool.cpp"
