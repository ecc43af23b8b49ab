/*
 * Shares one WebSocket among channels and turns its frames into replies and row-change signals.
 * subscribe() opens the socket through ensureConnected(), sends the join through request() and
 * sleeps until handleFrame() finds the answer's reference in m_pending. Joins, leaves and
 * heartbeats draw their references from the same counter, so an answer cannot be taken for
 * another's. Change streams have to be registered before subscribe(), because the join message
 * carries them. Client, channel and socket can go away while a coroutine sleeps, so the coroutines
 * check them again on waking.
 */
#include "realtimeclient.h"

#include <support/async.h>
#include <support/boundary.h>
#include <support/clock.h>
#include <support/jsoncoding.h>
#include <support/logging.h>
#include <support/networkaccess.h>

#include <QNetworkRequest>
#include <QUrlQuery>
#include <QWebSocket>

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcRealtime, "Realtime")

struct RealtimeClient::Pending {
    // Set by a reply, the time-out, a dropped connection or the client's end. Only the first fills
    // `reply`, so a waiter that wakes without one knows the request failed.
    AsyncEvent done;
    std::optional<nlohmann::json> reply;
};

RealtimeChannel::RealtimeChannel(RealtimeClient *client, QString name)
    : m_client(client)
    , m_name(std::move(name))
{
}

void RealtimeChannel::setStatus(Status status)
{
    m_status = status;
    Q_EMIT statusChanged(status);
}

void RealtimeChannel::onPostgresChange(const QString &event, const QString &schema, const QString &table, const QString &filter)
{
    // Only collected here; nothing is sent until the next join, which takes the whole array.
    m_changes.push_back(
        {{"event", event.toStdString()}, {"schema", schema.toStdString()}, {"table", table.toStdString()}, {"filter", filter.toStdString()}});
}

QCoro::Task<> RealtimeChannel::subscribe()
{
    // The channel can be deleted during either wait below, so `self` is tested before any member
    // is touched again.
    QPointer<RealtimeChannel> self(this);
    QPointer<RealtimeClient> client = m_client;
    if (!client)
        throw std::runtime_error("realtime client is gone");
    setStatus(Status::subscribing);
    try {
        co_await client->ensureConnected();
    } catch (...) {
        // Only a join still under way is closed here. A drop or a removal has already set and
        // announced its own status, which must not be overwritten.
        if (self && m_status == Status::subscribing)
            setStatus(Status::closed);
        throw;
    }
    // A channel removed while the socket opened is no longer `subscribing`, so no join goes out
    // for it.
    if (!self || !client || m_status != Status::subscribing)
        throw std::runtime_error("channel removed");
    // The token is asked for at each join, not kept from construction, so a later join can carry a
    // renewed one.
    nlohmann::json payload{{"config", {{"postgres_changes", m_changes}}}, {"access_token", client->m_accessToken().toStdString()}};
    nlohmann::json reply;
    try {
        reply = co_await client->request(topic(), QStringLiteral("phx_join"), payload);
    } catch (...) {
        if (self && m_status == Status::subscribing)
            setStatus(Status::closed);
        throw;
    }
    if (!self || m_status != Status::subscribing)
        throw std::runtime_error("channel removed");
    // A reply without a status counts as a refusal, as with the empty object handleFrame() puts in
    // for a malformed payload.
    if (const auto status = reply.find("status"); status == reply.end() || *status != "ok") {
        setStatus(Status::closed);
        throw std::runtime_error("join refused");
    }
    setStatus(Status::subscribed);
}

RealtimeClient::RealtimeClient(QUrl url, QString apiKey, std::function<QString()> accessToken, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_url(std::move(url))
    , m_apiKey(std::move(apiKey))
    , m_accessToken(std::move(accessToken))
    , m_clock(clock)
    , m_heartbeat(std::make_unique<ClockTimer>(clock))
{
    connect(m_heartbeat.get(), &ClockTimer::timeout, this, &RealtimeClient::heartbeat);
}

RealtimeClient::~RealtimeClient()
{
    // Waiting requests wake up, see the client gone and fail.
    completePending();
    if (m_socket) {
        // Cut first, so the abort cannot call onDisconnected() on a client that is being
        // destroyed.
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void RealtimeClient::completePending()
{
    // A waiter that wakes takes its own entry out: the map is swapped out before it is walked.
    const auto pending = std::exchange(m_pending, {});
    for (const auto &[ref, request] : pending)
        request->done.set();
}

std::vector<QPointer<RealtimeChannel>> RealtimeClient::channelsNow() const
{
    // Handlers of a channel's signals may remove channels (a closed channel is replaced by a
    // new one), so every walk that emits goes over this copy.
    std::vector<QPointer<RealtimeChannel>> channels;
    channels.reserve(m_channels.size());
    for (const auto &channel : m_channels)
        channels.emplace_back(channel.get());
    return channels;
}

bool RealtimeClient::owns(const RealtimeChannel *channel) const
{
    // Compares addresses without touching the channel. A copy whose channel was deleted reads as
    // null and gives false, and so does a removed channel still waiting for its deletion.
    return channel && std::any_of(m_channels.begin(), m_channels.end(), [channel](const auto &c) { return c.get() == channel; });
}

void RealtimeClient::letGoOfSocket()
{
    m_connected = false;
    m_heartbeat->stop();
    // A reference left over from the old connection would make the first beat of the next one look
    // unanswered and end it.
    m_heartbeatRef.clear();
    if (!m_socket)
        return;
    // This may run inside one of the socket's own signals: it is deleted once they returned.
    m_socket->disconnect(this);
    m_socket.release()->deleteLater();
}

RealtimeChannel *RealtimeClient::channel(const QString &name)
{
    // Each call adds a new channel, even for a name already in use. The client owns it; the
    // caller's pointer holds until removeChannel() or the client's end.
    m_channels.push_back(std::unique_ptr<RealtimeChannel>(new RealtimeChannel(this, name)));
    return m_channels.back().get();
}

QCoro::Task<> RealtimeClient::removeChannel(RealtimeChannel *channel)
{
    auto it = std::find_if(m_channels.begin(), m_channels.end(), [channel](const auto &c) { return c.get() == channel; });
    if (it == m_channels.end())
        co_return;
    std::unique_ptr<RealtimeChannel> owned = std::move(*it);
    // Taken out of the list before its status signal, so handlers no longer find it there. A
    // pointer not in the list was ignored above.
    m_channels.erase(it);
    if (m_connected && m_socket && owned->status() == RealtimeChannel::Status::subscribed) {
        // The leave has a reference but no entry in m_pending: nobody waits for its answer, and
        // handleFrame() drops it.
        nlohmann::json leave{{"topic", owned->topic().toStdString()}, {"event", "phx_leave"}, {"payload", nlohmann::json::object()},
                             {"ref", std::to_string(m_nextRef++)}};
        m_socket->sendTextMessage(QString::fromStdString(leave.dump()));
    }
    owned->setStatus(RealtimeChannel::Status::unsubscribed);
    // Deleted later because the removal may come from a handler of this channel's own signal.
    owned.release()->deleteLater();
}

QCoro::Task<> RealtimeClient::ensureConnected()
{
    if (m_connected)
        co_return;
    // A caller arriving while the socket is still opening finds it set and waits for the same
    // attempt instead of starting another.
    if (!m_socket) {
        m_socket = std::make_unique<QWebSocket>();
        connect(m_socket.get(), &QWebSocket::textMessageReceived, this, &RealtimeClient::onMessage);
        connect(m_socket.get(), &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
        QUrl url = m_url;
        QUrlQuery q(url);
        q.addQueryItem(QStringLiteral("apikey"), m_apiKey);
        q.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
        url.setQuery(q);
        QNetworkRequest handshake(url);
        VeskoNetworkAccessManager::nameRequest(handshake);
        m_socket->open(handshake);
    }
    auto opened = std::make_shared<AsyncEvent>();
    auto ok = std::make_shared<bool>(false);
    // Lives as long as this coroutine; its end cuts the three connections below, so a later drop
    // does not reach this attempt's handlers.
    QObject context;
    connect(m_socket.get(), &QWebSocket::connected, &context, [opened, ok] { *ok = true; opened->set(); });
    connect(m_socket.get(), &QWebSocket::disconnected, &context, [opened] { opened->set(); });
    connect(m_socket.get(), qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), &context, [opened] { opened->set(); });
    const auto timer = m_clock.schedule(std::chrono::seconds(10), &context, [opened] { opened->set(); });
    // The client may go away while the socket opens (its end aborts the socket).
    QPointer<RealtimeClient> self(this);
    const QPointer<QWebSocket> socket = m_socket.get();
    // The socket may already be open while m_connected is still false, when another waiter has not
    // resumed yet. Its `connected` signal is past, and waiting for it would last until the
    // time-out.
    if (m_socket->state() == QAbstractSocket::ConnectedState)
        *ok = true;
    else
        co_await opened->wait();
    if (!self)
        throw std::runtime_error("realtime client is gone");
    // Only after the check of `self`, since the clock is reached through a member.
    m_clock.cancel(timer);
    // The socket may have opened and closed again, or been replaced, before this resumed.
    if (!socket || m_socket.get() != socket || m_socket->state() != QAbstractSocket::ConnectedState)
        *ok = false;
    if (!*ok) {
        if (socket && m_socket.get() == socket) {
            // Let go before the abort, so the abort's signal does not run onDisconnected(); this
            // failure is reported by the exception. The pointer stays valid because deletion waits
            // for the event loop. If another waiter has already discarded the socket, this step is
            // skipped.
            QWebSocket *failed = m_socket.get();
            letGoOfSocket();
            failed->abort();
        }
        throw std::runtime_error("realtime socket did not open");
    }
    m_connected = true;
    m_heartbeatRef.clear();
    m_heartbeat->start(std::chrono::seconds(25));
}

QCoro::Task<nlohmann::json> RealtimeClient::request(const QString &topic, const QString &event, nlohmann::json payload)
{
    if (!m_socket || !m_connected)
        throw std::runtime_error("realtime socket closed");
    const QString ref = QString::number(m_nextRef++);
    auto pending = std::make_shared<Pending>();
    // Entered before sending, so the reply finds it. On a new client the first request has ref
    // "1", and a "phx_reply" with ref "1" wakes it.
    m_pending[ref] = pending;
    nlohmann::json message{{"topic", topic.toStdString()}, {"event", event.toStdString()}, {"payload", payload}, {"ref", ref.toStdString()}};
    m_socket->sendTextMessage(QString::fromStdString(message.dump()));
    QObject context;
    const auto timer = m_clock.schedule(std::chrono::seconds(10), &context, [pending] { pending->done.set(); });
    QPointer<RealtimeClient> self(this);
    co_await pending->done.wait();
    if (!self)
        throw std::runtime_error("realtime client is gone");
    m_clock.cancel(timer);
    // After a time-out the entry is still there and is removed here, so a late reply finds
    // nothing. After a reply or a drop it is already gone.
    if (const auto it = m_pending.find(ref); it != m_pending.end() && it->second == pending)
        m_pending.erase(it);
    if (!pending->reply)
        throw std::runtime_error("no reply from the realtime server");
    co_return *pending->reply;
}

namespace {

// Frames come from the network: a member of another type reads as absent.
std::string stringMember(const nlohmann::json &object, const char *key)
{
    const auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

const nlohmann::json &objectMember(const nlohmann::json &object, const char *key)
{
    // Static, so the returned reference stays valid after the call; otherwise it points into
    // `object`, which has to outlive it.
    static const nlohmann::json empty = nlohmann::json::object();
    const auto it = object.find(key);
    return it != object.end() && it->is_object() ? *it : empty;
}

} // namespace

void RealtimeClient::onMessage(const QString &text)
{
    boundary::dropUnreadable(lcRealtime, "realtime frame", [&] { handleFrame(text); });
}

void RealtimeClient::handleFrame(const QString &text)
{
    const auto message = json::tryParse(text.toStdString());
    if (!message || !message->is_object())
        return;
    const std::string event = stringMember(*message, "event");
    const QString topic = QString::fromStdString(stringMember(*message, "topic"));
    if (event == "phx_reply") {
        const auto ref = message->find("ref");
        if (ref == message->end() || !ref->is_string())
            return;
        const QString key = QString::fromStdString(ref->get<std::string>());
        // Heartbeats are not in m_pending, so their answer is matched here before the lookup.
        if (!m_heartbeatRef.isEmpty() && key == m_heartbeatRef) {
            m_heartbeatRef.clear();
            return;
        }
        auto it = m_pending.find(key);
        if (it == m_pending.end())
            return;
        // The first answer completes the request; a repeated one finds nothing.
        const auto request = it->second;
        m_pending.erase(it);
        // A payload that is not an object becomes an empty one, which still counts as a reply: the
        // waiter wakes now instead of after ten seconds.
        request->reply = objectMember(*message, "payload");
        request->done.set();
        return;
    }
    for (const auto &channel : channelsNow()) {
        // Ownership is tested on each round because a handler called for an earlier channel may
        // have removed this one. Channels sharing a topic each get the change.
        if (!owns(channel) || channel->topic() != topic)
            continue;
        if (event == "postgres_changes") {
            const auto &data = objectMember(objectMember(*message, "payload"), "data");
            Q_EMIT channel->change(QString::fromStdString(stringMember(data, "type")),
                                   QString::fromStdString(stringMember(data, "table")), objectMember(data, "record"));
        } else if ((event == "phx_close" || event == "phx_error") && channel->status() != RealtimeChannel::Status::closed) {
            channel->setStatus(RealtimeChannel::Status::closed);
        }
    }
}

void RealtimeClient::onDisconnected()
{
    // Runs inside the socket's signals (stateChanged of a close or an abort); the channels'
    // handlers below may remove channels or open a new socket.
    letGoOfSocket();
    // Waiting requests end without a reply. A subscribe() that resumes may close its channel
    // itself, and the status test below then keeps `closed` from being announced twice.
    completePending();
    for (const auto &channel : channelsNow()) {
        if (!owns(channel))
            continue;
        const auto status = channel->status();
        if (status != RealtimeChannel::Status::unsubscribed && status != RealtimeChannel::Status::closed)
            channel->setStatus(RealtimeChannel::Status::closed);
    }
}

void RealtimeClient::heartbeat()
{
    if (!m_connected || !m_socket)
        return;
    // With the socket opened at 0 s, the first beat goes out at 25 s; if its reference is still
    // set at 50 s, the connection is ended.
    if (!m_heartbeatRef.isEmpty()) {
        endDeadConnection();
        return;
    }
    m_heartbeatRef = QString::number(m_nextRef++);
    nlohmann::json beat{{"topic", "phoenix"}, {"event", "heartbeat"}, {"payload", nlohmann::json::object()}, {"ref", m_heartbeatRef.toStdString()}};
    m_socket->sendTextMessage(QString::fromStdString(beat.dump()));
}

void RealtimeClient::endDeadConnection()
{
    // A socket whose peer stopped answering may stay "connected" for as long as the system's
    // TCP time-outs last: it is aborted and everything waiting on it ends as on a drop.
    qCWarning(lcRealtime, "Realtime heartbeat unanswered; ending the connection");
    // With the signal cut, the abort does not call onDisconnected() itself, and the direct call
    // below runs the clean-up once.
    m_socket->disconnect(this);
    m_socket->abort();
    onDisconnected();
}

} // namespace vesko

#include "moc_realtimeclient.cpp"
