#pragma once
// @brief Realtime row changes over the hosted backend's WebSocket "/realtime/v1/websocket".
//
// Messages are JSON objects {"topic", "event", "payload", "ref"}: a channel joins with
// "phx_join" (its postgres-change subscriptions in payload.config.postgres_changes and the
// access token), the server answers "phx_reply" with status "ok" or "error", changes arrive
// as "postgres_changes" with payload.data.type "INSERT"/"UPDATE"; "heartbeat" on topic
// "phoenix" keeps the socket alive every 25 s; a heartbeat still unanswered when the next one
// is due means the connection died silently, and it ends as if it had dropped. When the socket drops, every channel becomes `closed` and every waiting request
// fails; the client does not re-join by itself. The connection may end inside any of the
// socket's signals: the socket is deleted later, and walks that emit go over copies.

#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <nlohmann/json.hpp>

#include <functional>
#include <map>
#include <memory>
#include <vector>

class QWebSocket;

namespace vesko {

class RealtimeClient;

class RealtimeChannel : public QObject {
    Q_OBJECT
public:
    enum class Status { unsubscribed, subscribing, subscribed, unsubscribing, closed };
    Q_ENUM(Status)

    QString name() const { return m_name; }
    QString topic() const { return QStringLiteral("realtime:") + m_name; }
    Status status() const { return m_status; }

    /// Registers a change stream ("INSERT" or "UPDATE") before subscribing.
    void onPostgresChange(const QString &event, const QString &schema, const QString &table, const QString &filter);
    /// Completes when the join is acknowledged; throws std::runtime_error otherwise.
    QCoro::Task<> subscribe();

Q_SIGNALS:
    void statusChanged(vesko::RealtimeChannel::Status status);
    void change(const QString &event, const QString &table, const nlohmann::json &record);

private:
    friend class RealtimeClient;
    RealtimeChannel(RealtimeClient *client, QString name);
    void setStatus(Status status);

    QPointer<RealtimeClient> m_client;
    QString m_name;
    Status m_status = Status::unsubscribed;
    nlohmann::json m_changes = nlohmann::json::array();
    QString m_joinRef;
};

class RealtimeClient : public QObject {
    Q_OBJECT
public:
    RealtimeClient(QUrl url, QString apiKey, std::function<QString()> accessToken, Clock &clock, QObject *parent = nullptr);
    ~RealtimeClient() override;

    RealtimeChannel *channel(const QString &name);
    QCoro::Task<> removeChannel(RealtimeChannel *channel);
    std::size_t channelCount() const { return m_channels.size(); }

    /// One text frame as the socket delivers it. A frame of any shape is read or dropped;
    /// none ends the connection or the process.
    void onMessage(const QString &text);

private:
    friend class RealtimeChannel;
    QCoro::Task<> ensureConnected();
    QCoro::Task<nlohmann::json> request(const QString &topic, const QString &event, nlohmann::json payload);
    void handleFrame(const QString &text);
    void onDisconnected();
    void heartbeat();
    void endDeadConnection();
    void letGoOfSocket();
    void completePending();
    std::vector<QPointer<RealtimeChannel>> channelsNow() const;
    bool owns(const RealtimeChannel *channel) const;

    QUrl m_url;
    QString m_apiKey;
    std::function<QString()> m_accessToken;
    Clock &m_clock;
    std::unique_ptr<QWebSocket> m_socket;
    bool m_connected = false;
    int m_nextRef = 1;
    struct Pending;
    std::map<QString, std::shared_ptr<Pending>> m_pending;
    std::vector<std::unique_ptr<RealtimeChannel>> m_channels;
    std::unique_ptr<ClockTimer> m_heartbeat;
    QString m_heartbeatRef; ///< the heartbeat waiting for its answer
};

} // namespace vesko
