#pragma once
// @brief A scriptable HTTP/1.1 server on 127.0.0.1: the tests' fakes of the services, and the
// local stand-in of the service, answer through it.
//
// It listens on a free loopback port, records every request, and answers from scripted
// replies: per method and path a queue of replies (the last one repeats), else the handler,
// else 404. A reply can be delayed, can leave the request body unread (a server that never
// reads what is uploaded), or can drop the connection without answering.
//
//   FakeHttpServer server;
//   server.enqueue("POST", "/v1/transcriptions", FakeResponse::json(503, R"({"error":{}})"));
//   server.enqueue("POST", "/v1/transcriptions", FakeResponse::json(200, R"({"text":"привет"})"));
//   ... client.baseUrl = server.baseUrl() ...
//   EXPECT_EQ(server.requests().size(), 2);

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace vesko::test {

struct RecordedRequest {
    QByteArray method;
    QString path;       // decoded path without the query
    QByteArray rawTarget; // the request target exactly as sent
    QUrlQuery query;
    QMap<QByteArray, QByteArray> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const { return headers.value(name.toLower()); }
};

struct FakeResponse {
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;
    std::chrono::milliseconds delay{0};
    /// Answer without reading the body (the client's upload then makes no progress).
    bool ignoreBody = false;
    /// Close the connection instead of answering.
    bool drop = false;
    /// Never answer; keep the connection open.
    bool hang = false;
    /// Send the headers (with the full Content-Length) and only this many body bytes, then
    /// drop the connection or, with `hangAfterPartial`, keep it open without sending more.
    qsizetype sendOnly = -1;
    bool hangAfterPartial = false;
    /// Send no Content-Length (and "Connection: close"): the close alone ends the body, so a
    /// client sees a drop as a clean end.
    bool withoutLength = false;

    static FakeResponse json(int status, const QByteArray &body);
    static FakeResponse text(int status, const QByteArray &body, const QByteArray &type = "text/plain");
    static FakeResponse dropped();
    static FakeResponse hanging();
};

/// Reads HTTP/1.1 requests off the bytes of one connection: the headers, then a body of
/// Content-Length bytes or of chunks. Headers or a body past the limits, or a chunk size that
/// is not one, refuse the connection.
class HttpRequestReader {
public:
    enum class Step {
        needMore, ///< the bytes so far end inside a request
        headers,  ///< a request's headers are read: its body comes next (or skipBody())
        request,  ///< a whole request is read: take() it
        refused,  ///< the bytes are not a request within the limits: nothing more is read
    };
    static constexpr qsizetype kHeaderLimit = 64 * 1024;
    static constexpr qint64 kChunkLimit = qint64(1) << 40;

    explicit HttpRequestReader(qint64 bodyLimit = -1) : m_bodyLimit(bodyLimit) {}
    void append(const QByteArray &bytes) { m_buffer += bytes; }
    Step next();
    /// After Step::headers: the request ends with its headers, its body left unread.
    void skipBody() { m_contentLength = 0, m_chunked = false; }
    const RecordedRequest &request() const { return m_request; }
    /// Nothing of a request read yet.
    bool isIdle() const { return m_buffer.isEmpty() && !m_headersDone; }
    RecordedRequest take();

private:
    QByteArray m_buffer;
    RecordedRequest m_request;
    qint64 m_bodyLimit = -1;
    qint64 m_contentLength = -1;
    bool m_headersDone = false;
    bool m_chunked = false;
    bool m_refused = false;
};

class FakeHttpServer : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<FakeResponse(const RecordedRequest &)>;

    explicit FakeHttpServer(QObject *parent = nullptr);
    /// Listens on `preferredPort` of 127.0.0.1 when it is free, else on any free port.
    explicit FakeHttpServer(quint16 preferredPort, QObject *parent = nullptr);
    ~FakeHttpServer() override;

    /// "http://127.0.0.1:<port>"
    QUrl baseUrl() const;
    quint16 port() const;

    void enqueue(const QByteArray &method, const QString &path, FakeResponse response);
    /// Forgets what is scripted for the pair and scripts `response` alone.
    void replace(const QByteArray &method, const QString &path, FakeResponse response);
    /// Forgets what is scripted for the pair: the handler answers again.
    void forget(const QByteArray &method, const QString &path);
    void setHandler(Handler handler);
    /// Hands a connection whose first request asks for a WebSocket upgrade, unread, to
    /// `upgrade` (QWebSocketServer::handleConnection), so one port serves both, as the
    /// hosted backend's does.
    void setUpgradeHandler(std::function<void(QTcpSocket *)> upgrade) { m_upgrade = std::move(upgrade); }
    /// Whether requests() keeps what arrives (on by default; a long-running server keeps none).
    void setKeepsRequests(bool keeps) { m_keepsRequests = keeps; }
    /// Bodies longer than this many bytes refuse their connection; -1: no limit.
    void setBodyLimit(qint64 bytes) { m_bodyLimit = bytes; }
    /// Stops listening and closes every connection (the service went away).
    void stop();
    /// Listens again on the same port.
    bool restart();

    std::vector<RecordedRequest> requests() const;
    std::vector<RecordedRequest> requests(const QByteArray &method, const QString &path) const;
    int count(const QByteArray &method, const QString &path) const;
    void clearRequests();
    /// Replies written so far, whole or in part (a delayed one once its delay is over); drops
    /// and hangs are none.
    int repliesSent() const { return m_repliesSent; }

Q_SIGNALS:
    void requestReceived(const QString &path);

private:
    struct Connection {
        QPointer<QTcpSocket> socket;
        HttpRequestReader reader;
        bool answered = false;
    };
    void listenOn(quint16 preferredPort);
    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void answer(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response);
    FakeResponse replyFor(const RecordedRequest &request);

    QTcpServer m_server;
    quint16 m_port = 0;
    std::map<QTcpSocket *, Connection> m_connections;
    std::map<std::pair<QByteArray, QString>, std::deque<FakeResponse>> m_scripts;
    Handler m_handler;
    std::function<void(QTcpSocket *)> m_upgrade;
    mutable std::mutex m_mutex;
    std::vector<RecordedRequest> m_requests;
    std::atomic<int> m_repliesSent{0};
    qint64 m_bodyLimit = -1;
    bool m_keepsRequests = true;
};

} // namespace vesko::test
