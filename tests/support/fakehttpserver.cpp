/*
 * Runs a small scripted HTTP/1.1 server on the loopback interface. Bytes from a socket gather in
 * its connection's buffer until one whole request can be cut out; the request is then recorded,
 * announced by a signal and answered. The reply comes from the script queued for that method and
 * path, else from the handler, else it is a 404. The mutex covers the request log alone, while
 * scripts and connections are touched without it.
 */
#include "fakehttpserver.h"

#include <QTimer>

namespace vesko::test {

FakeResponse FakeResponse::json(int status, const QByteArray &body)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    return r;
}

FakeResponse FakeResponse::text(int status, const QByteArray &body, const QByteArray &type)
{
    FakeResponse r;
    r.status = status;
    r.body = body;
    r.headers.append(qMakePair(QByteArray("Content-Type"), type));
    return r;
}

FakeResponse FakeResponse::dropped()
{
    FakeResponse r;
    r.drop = true;
    return r;
}

FakeResponse FakeResponse::hanging()
{
    FakeResponse r;
    r.hang = true;
    return r;
}

// Port 0 lets the system pick a free port, so m_port can be read only once listen() has succeeded.
// A failed listen ends the process through qFatal.
FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
    m_port = m_server.serverPort();
}

FakeHttpServer::~FakeHttpServer() { stop(); }

QUrl FakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
quint16 FakeHttpServer::port() const { return m_port; }

// Keys must match the parsed request exactly: the method as sent, and the decoded path without its
// query. A reply added after the last one was already served waits behind it: with A served and
// still queued, adding B gives A once more, then B. replace() takes effect at once.
void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, FakeResponse response)
{
    m_scripts[{method, path}].push_back(std::move(response));
}

void FakeHttpServer::replace(const QByteArray &method, const QString &path, FakeResponse response)
{
    m_scripts[{method, path}] = {std::move(response)};
}

void FakeHttpServer::forget(const QByteArray &method, const QString &path) { m_scripts.erase({method, path}); }

void FakeHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

// Scripts, recorded requests and m_port survive, so restart() can carry on where this left off.
void FakeHttpServer::stop()
{
    m_server.close();
    for (auto &[socket, c] : m_connections) {
        if (c.socket) {
            // Must come before abort(), which emits disconnected: the handler for that signal
            // erases from m_connections and would break this loop's iteration.
            c.socket->disconnect(this);
            c.socket->abort();
            c.socket->deleteLater();
        }
    }
    m_connections.clear();
}

// Listens on the port of the first start, so URLs handed out earlier stay valid. Returns false if
// that port can't be taken again.
bool FakeHttpServer::restart()
{
    if (m_server.isListening())
        return true;
    return m_server.listen(QHostAddress::LocalHost, m_port);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::vector<RecordedRequest> FakeHttpServer::requests(const QByteArray &method, const QString &path) const
{
    std::lock_guard lock(m_mutex);
    std::vector<RecordedRequest> result;
    for (const auto &r : m_requests)
        if (r.method == method && r.path == path)
            result.push_back(r);
    return result;
}

// Takes no lock of its own, since requests() already does.
int FakeHttpServer::count(const QByteArray &method, const QString &path) const
{
    return int(requests(method, path).size());
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeHttpServer::onNewConnection()
{
    // One newConnection signal may stand for several waiting sockets, so the queue is drained.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections[socket] = Connection{socket, {}, false, {}, -1, false, false};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            // Deferred, because this runs inside a signal of the very socket being deleted.
            socket->deleteLater();
        });
    }
}

void FakeHttpServer::onReadyRead(QTcpSocket *socket)
{
    // Answering can close the socket, and a listener of requestReceived can spin the event
    // loop: either erases the connection, so it is looked up again after each of them.
    auto connection = [&]() -> Connection * {
        const auto it = m_connections.find(socket);
        return it == m_connections.end() ? nullptr : &it->second;
    };
    Connection *c = connection();
    // After a reply that ignores the body, nothing more is read from this connection.
    if (!c || c->answered)
        return;
    // Only peeks, so the upgrade handler still finds the whole handshake unread. Entry and signal
    // links go first: from here on this class neither reads from the socket nor deletes it when it
    // disconnects.
    if (m_upgrade && c->buffer.isEmpty() && socket->peek(socket->bytesAvailable()).toLower().contains("\r\nupgrade: websocket")) {
        m_connections.erase(socket);
        socket->disconnect(this);
        m_upgrade(socket);
        return;
    }
    c->buffer += socket->readAll();
    while (tryParse(*c)) {
        // Copied, because the connection may be gone after the signal below. The parse state is
        // reset before that, ready for a further request already in the buffer; `answered` stays
        // set, which ends reading for good.
        const RecordedRequest request = c->request;
        c->headersDone = false;
        c->request = {};
        c->contentLength = -1;
        c->chunked = false;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // Emitted with the lock released, so a listener can call requests(). The reply is chosen
        // afterwards, so a directly connected listener can still change the script for this same
        // request.
        Q_EMIT requestReceived(request.path);
        const FakeResponse response = replyFor(request);
        answer(socket, request, response);
        c = connection();
        if (!c || response.drop || response.hang || c->answered)
            return;
    }
}

// Returns true once a complete request is in c.request and its bytes have left the buffer. On
// false the state is kept and the next readyRead tries again; headersDone stops the headers from
// being parsed twice.
bool FakeHttpServer::tryParse(Connection &c)
{
    if (!c.headersDone) {
        const qsizetype end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        c.buffer.remove(0, end + 4);
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        c.request.method = start.value(0);
        c.request.rawTarget = start.value(1);
        // The host is added only to make the target a full URL. path() decodes, so "/a%20b?x=1"
        // gives the path "/a b", while rawTarget keeps what was sent.
        const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + c.request.rawTarget);
        c.request.path = url.path();
        c.request.query = QUrlQuery(url);
        for (int i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            // Names are stored in lower case, so lookups must use lower case too.
            const QByteArray name = line.left(colon).trimmed().toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            c.request.headers.insert(name, value);
        }
        c.contentLength = c.request.headers.value("content-length", "-1").toLongLong();
        c.chunked = c.request.headers.value("transfer-encoding").toLower().contains("chunked");
        c.headersDone = true;
        // Peek at the script: a reply that never reads the body answers now.
        const auto key = std::make_pair(c.request.method, c.request.path);
        auto script = m_scripts.find(key);
        if (script != m_scripts.end() && !script->second.empty() && script->second.front().ignoreBody) {
            c.contentLength = 0;
            c.chunked = false;
            c.answered = true;
            return true;
        }
    }
    // The buffer stays untouched until the final chunk is there, so each attempt starts again from
    // the first chunk. For "5\r\nhello\r\n0\r\n\r\n", lineEnd is 1, the data starts at 3 and pos
    // moves to 10; the zero chunk then has lineEnd 11 and needs 15 bytes in all.
    if (c.chunked) {
        QByteArray body;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype lineEnd = c.buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            const qsizetype size = c.buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok)
                return false;
            if (size == 0) {
                if (c.buffer.size() < lineEnd + 4)
                    return false;
                c.buffer.remove(0, lineEnd + 4);
                c.request.body = body;
                return true;
            }
            if (c.buffer.size() < lineEnd + 2 + size + 2)
                return false;
            body += c.buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }
    // Without a Content-Length the value is -1, taken here as an empty body.
    const qsizetype length = std::max<qint64>(c.contentLength, 0);
    if (c.buffer.size() < length)
        return false;
    c.request.body = c.buffer.left(length);
    c.buffer.remove(0, length);
    return true;
}

FakeResponse FakeHttpServer::replyFor(const RecordedRequest &request)
{
    auto script = m_scripts.find({request.method, request.path});
    if (script != m_scripts.end() && !script->second.empty()) {
        FakeResponse response = script->second.front();
        // The last reply stays queued and repeats: with 500 and then 200 queued, the first request
        // gets 500 and every later one 200.
        if (script->second.size() > 1)
            script->second.pop_front();
        return response;
    }
    if (m_handler)
        return m_handler(request);
    return FakeResponse::json(404, R"({"error":{"code":"not_found","message":"no route"}})");
}

void FakeHttpServer::answer(QTcpSocket *socket, const RecordedRequest &request, const FakeResponse &response)
{
    // A delayed reply may fire after the socket is deleted, and after the caller's response is
    // gone; hence the guarded pointer and the copy of the response in the lambda.
    QPointer<QTcpSocket> guard(socket);
    auto send = [this, guard, response] {
        if (!guard)
            return;
        if (response.drop) {
            guard->abort();
            return;
        }
        if (response.hang)
            return;
        QByteArray out = "HTTP/1.1 " + QByteArray::number(response.status) + " Status\r\n";
        bool hasType = false;
        for (const auto &[name, value] : response.headers) {
            out += name + ": " + value + "\r\n";
            hasType = hasType || name.toLower() == "content-type";
        }
        if (!hasType)
            out += "Content-Type: application/octet-stream\r\n";
        if (response.withoutLength)
            out += "Connection: close\r\n";
        else
            out += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
        if (response.ignoreBody)
            out += "Connection: close\r\n";
        // The headers still announce the full size: a body "abcdef" with sendOnly 2 sends
        // Content-Length 6 but only "ab", so the client sees a truncated reply, or a stalled one
        // if the connection is held open.
        if (response.sendOnly >= 0) {
            out += "\r\n" + response.body.left(response.sendOnly);
            guard->write(out);
            guard->flush();
            // Dropped and hanging replies return earlier and are not counted.
            ++m_repliesSent;
            if (!response.hangAfterPartial)
                guard->disconnectFromHost();
            return;
        }
        out += "\r\n" + response.body;
        guard->write(out);
        guard->flush();
        ++m_repliesSent;
        if (response.ignoreBody)
            guard->disconnectFromHost();
    };
    // Without a delay the reply goes out inside this call, which can close the socket and erase
    // its connection before the caller continues. The timer is bound to this server, so a pending
    // reply dies with it.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, this, send);
    else
        send();
}

} // namespace vesko::test

#include "moc_fakehttpserver.cpp"
