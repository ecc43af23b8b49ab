#include "fakehttpserver.h"

#include <QTimer>

#include <algorithm>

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

// Status and body go unused here, because answer() tests the drop flag first and aborts the
// socket.
FakeResponse FakeResponse::dropped()
{
    FakeResponse r;
    r.drop = true;
    return r;
}

// Unlike a dropped reply, the connection stays open with nothing written, so the client has to run
// into its own timeout.
FakeResponse FakeResponse::hanging()
{
    FakeResponse r;
    r.hang = true;
    return r;
}

FakeHttpServer::FakeHttpServer(QObject *parent)
    : QObject(parent)
{
    listenOn(0);
}

FakeHttpServer::FakeHttpServer(quint16 preferredPort, QObject *parent)
    : QObject(parent)
{
    listenOn(preferredPort);
}

void FakeHttpServer::listenOn(quint16 preferredPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FakeHttpServer::onNewConnection);
    // Port 0 skips the first attempt; a preferred port that is taken falls through to one the
    // system picks. Only a failure of that second listen ends the process.
    if (!(preferredPort != 0 && m_server.listen(QHostAddress::LocalHost, preferredPort)) && !m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FakeHttpServer cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
    // Kept separately because a closed QTcpServer no longer reports its port, and baseUrl() and
    // restart() need it after stop().
    m_port = m_server.serverPort();
}

FakeHttpServer::~FakeHttpServer() { stop(); }

QUrl FakeHttpServer::baseUrl() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
quint16 FakeHttpServer::port() const { return m_port; }

// Replies for one method and path are served in order and the last one stays: after enqueuing a
// 500 and a 200, the first request gets the 500 and later ones get the 200.
void FakeHttpServer::enqueue(const QByteArray &method, const QString &path, FakeResponse response)
{
    m_scripts[{method, path}].push_back(std::move(response));
}

// Leaves a one-entry queue, which replyFor() never pops, so this reply repeats until the script
// changes.
void FakeHttpServer::replace(const QByteArray &method, const QString &path, FakeResponse response)
{
    m_scripts[{method, path}] = {std::move(response)};
}

void FakeHttpServer::forget(const QByteArray &method, const QString &path) { m_scripts.erase({method, path}); }

void FakeHttpServer::setHandler(Handler handler) { m_handler = std::move(handler); }

void FakeHttpServer::stop()
{
    m_server.close();
    for (auto &[socket, c] : m_connections) {
        if (c.socket) {
            // abort() emits disconnected at once, and the slot for it erases from m_connections.
            // Without detaching first, that would invalidate the iterator of this loop.
            c.socket->disconnect(this);
            c.socket->abort();
            c.socket->deleteLater();
        }
    }
    m_connections.clear();
}

// The newConnection signal stays connected across stop(), so listening again is enough. Returns
// false when another process has taken the port meanwhile.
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

int FakeHttpServer::count(const QByteArray &method, const QString &path) const
{
    // Takes no lock itself, since requests() already holds m_mutex while it copies.
    return int(requests(method, path).size());
}

void FakeHttpServer::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void FakeHttpServer::onNewConnection()
{
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_connections[socket] = Connection{socket, HttpRequestReader(m_bodyLimit), false};
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            m_connections.erase(socket);
            // Runs inside a signal of this very socket, so deletion has to wait for the event
            // loop.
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
    // Only peeks, so the handshake is still unread when the upgrade callback gets the socket. The
    // entry and the slots are removed first: from then on this class neither reads from the socket
    // nor closes it in stop().
    if (m_upgrade && c->reader.isIdle() && socket->peek(socket->bytesAvailable()).toLower().contains("\r\nupgrade: websocket")) {
        m_connections.erase(socket);
        socket->disconnect(this);
        m_upgrade(socket);
        return;
    }
    c->reader.append(socket->readAll());
    for (;;) {
        const HttpRequestReader::Step step = c->reader.next();
        if (step == HttpRequestReader::Step::needMore)
            return;
        if (step == HttpRequestReader::Step::refused) {
            // abort() erases the connection, and the reader with it, so the loop must not touch c
            // again.
            socket->abort();
            return;
        }
        if (step == HttpRequestReader::Step::headers) {
            // Peek at the script: a reply that never reads the body answers now.
            const auto script = m_scripts.find({c->reader.request().method, c->reader.request().path});
            if (script != m_scripts.end() && !script->second.empty() && script->second.front().ignoreBody) {
                c->reader.skipBody();
                c->answered = true;
            }
            continue;
        }
        const RecordedRequest request = c->reader.take();
        if (m_keepsRequests) {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(request);
        }
        // The lock is already released here, which lets a listener call requests() or count() from
        // its slot.
        Q_EMIT requestReceived(request.path);
        const FakeResponse response = replyFor(request);
        answer(socket, request, response);
        c = connection();
        if (!c || response.drop || response.hang || c->answered)
            return;
    }
}

HttpRequestReader::Step HttpRequestReader::next()
{
    if (m_refused)
        return Step::refused;
    const auto refuse = [this] {
        m_refused = true;
        m_buffer.clear();
        return Step::refused;
    };
    if (!m_headersDone) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0)
            return m_buffer.size() > kHeaderLimit ? refuse() : Step::needMore;
        if (end > kHeaderLimit)
            return refuse();
        // Lines are split at the bare newline; trimming each one later removes the carriage
        // return.
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        m_buffer.remove(0, end + 4);
        m_request = {};
        const QList<QByteArray> start = lines.value(0).trimmed().split(' ');
        m_request.method = start.value(0);
        m_request.rawTarget = start.value(1);
        // The target is only a path, so a host is put in front to make it a full URL. "/a%20b?x=1"
        // gives the path "/a b" and the query x=1, while rawTarget keeps the encoded form.
        const QUrl url = QUrl::fromEncoded("http://127.0.0.1" + m_request.rawTarget);
        m_request.path = url.path();
        m_request.query = QUrlQuery(url);
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0)
                continue;
            m_request.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        }
        bool known = true;
        // An absent header reads as -1, which later counts as an empty body; a value that is not a
        // number refuses the connection.
        m_contentLength = m_request.headers.value("content-length", "-1").toLongLong(&known);
        if (!known)
            return refuse();
        m_chunked = m_request.headers.value("transfer-encoding").toLower().contains("chunked");
        // Refuses on the announced length, before the body is buffered. A negative limit means no
        // limit.
        if (m_bodyLimit >= 0 && m_contentLength > m_bodyLimit)
            return refuse();
        m_headersDone = true;
        return Step::headers;
    }
    // Decoding restarts at the front of the buffer on each call and removes nothing until the
    // final chunk is there, so needMore can be returned at any point without saving progress. For
    // "4\r\nWiki\r\n0\r\n\r\n" the data starts at 3, the next size line at 9, and all 14 bytes are
    // removed at the end.
    if (m_chunked) {
        QByteArray body;
        qsizetype pos = 0;
        for (;;) {
            const qsizetype lineEnd = m_buffer.indexOf("\r\n", pos);
            if (lineEnd < 0)
                return m_buffer.size() - pos > kHeaderLimit ? refuse() : Step::needMore;
            bool ok = false;
            // Sizes are hexadecimal and anything after a semicolon is dropped: "1A;x=1" is 26
            // bytes.
            const qint64 size = m_buffer.mid(pos, lineEnd - pos).split(';').value(0).trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > kChunkLimit || (m_bodyLimit >= 0 && body.size() + size > m_bodyLimit))
                return refuse();
            if (size == 0) {
                if (m_buffer.size() < lineEnd + 4)
                    return Step::needMore;
                m_buffer.remove(0, lineEnd + 4);
                m_request.body = body;
                m_headersDone = false;
                return Step::request;
            }
            // The two extra bytes are the line break that closes the chunk's data.
            if (m_buffer.size() - (lineEnd + 2) < size + 2)
                return Step::needMore;
            body += m_buffer.mid(lineEnd + 2, size);
            pos = lineEnd + 2 + size + 2;
        }
    }
    const qint64 length = std::max<qint64>(m_contentLength, 0);
    if (m_buffer.size() < length)
        return Step::needMore;
    m_request.body = m_buffer.left(length);
    // Bytes past the body stay buffered as the start of the next request on this connection.
    m_buffer.remove(0, length);
    m_headersDone = false;
    return Step::request;
}

// Call it once next() has returned Step::request; it hands the request over and resets the
// reader's per-request fields.
RecordedRequest HttpRequestReader::take()
{
    RecordedRequest request = std::move(m_request);
    m_request = {};
    m_contentLength = -1;
    m_chunked = false;
    return request;
}

FakeResponse FakeHttpServer::replyFor(const RecordedRequest &request)
{
    auto script = m_scripts.find({request.method, request.path});
    if (script != m_scripts.end() && !script->second.empty()) {
        // Copied, because pop_front() destroys the queued element.
        FakeResponse response = script->second.front();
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
    // A delayed reply may fire after the client has gone; the guarded pointer is null by then and
    // the send does nothing.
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
        // Content-Length, unless left out, still names the whole body: with 10 bytes and sendOnly
        // 4, the client is promised 10, gets 4, and then sees the connection close or, with
        // hangAfterPartial, stall.
        if (response.sendOnly >= 0) {
            out += "\r\n" + response.body.left(response.sendOnly);
            guard->write(out);
            guard->flush();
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
    // With this object as the timer's context, a pending reply is discarded when the server is
    // destroyed.
    if (response.delay.count() > 0)
        QTimer::singleShot(response.delay, this, send);
    else
        send();
}

} // namespace vesko::test

#include "moc_fakehttpserver.cpp"
