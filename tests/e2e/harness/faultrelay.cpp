/*
 * Passes bytes between clients on a local port and a server on another, so a test can reset,
 * refuse, hold or cut short their connections. Each accepted client is paired with its own socket
 * to the target, and the pair lives in m_links until close() removes it. Incoming bytes are queued
 * per direction in the link, and flush() sends them on once nothing holds them back. The cuts are
 * armed beforehand and spent in fromServer() on the first data that matches.
 */
#include "faultrelay.h"

#include <QHostAddress>

#include <sys/socket.h>

#include <algorithm>
#include <utility>

namespace vesko::e2e {

FaultRelay::FaultRelay(quint16 targetPort, QObject *parent)
    : QObject(parent)
    , m_targetPort(targetPort)
{
    connect(&m_server, &QTcpServer::newConnection, this, &FaultRelay::onNewConnection);
    if (!m_server.listen(QHostAddress::LocalHost, 0))
        qFatal("FaultRelay cannot listen on 127.0.0.1: %s", qPrintable(m_server.errorString()));
    // Port 0 let the system pick a free port; keeping the number lets refuse(false) listen on the
    // same one after the server was closed.
    m_port = m_server.serverPort();
}

FaultRelay::~FaultRelay()
{
    m_server.close();
    // Taking the list out first keeps close(), which erases from m_links, from changing the
    // container being walked. The links themselves live until the loop ends.
    for (auto &link : std::exchange(m_links, {}))
        close(link.get(), false);
}

QUrl FaultRelay::url() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }

int FaultRelay::openConnections() const { return int(m_links.size()); }

// Finds the link by either of its ends. Null means the link is already closed, which is why the
// socket handlers look it up again each time instead of keeping a Link pointer.
FaultRelay::Link *FaultRelay::find(QTcpSocket *socket)
{
    for (const auto &link : m_links)
        if (link->client == socket || link->server == socket)
            return link.get();
    return nullptr;
}

void FaultRelay::resetSocket(QTcpSocket *socket)
{
    if (!socket)
        return;
    // A zero linger makes the close send a reset instead of an orderly end.
    if (const qintptr fd = socket->socketDescriptor(); fd >= 0) {
        const linger zero{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &zero, sizeof zero);
    }
    socket->abort();
}

// Ends both sockets and destroys the link, so a caller must not touch the pointer afterwards.
void FaultRelay::close(Link *link, bool reset)
{
    // The link's sockets say nothing more to this relay before they are ended, so no handler
    // runs while the links are walked.
    for (QTcpSocket *socket : {link->client.data(), link->server.data()}) {
        if (!socket)
            continue;
        socket->disconnect(this);
        if (reset)
            resetSocket(socket);
        else
            socket->abort();
        // Deferred, because close() can run inside a signal handler of this very socket.
        socket->deleteLater();
    }
    std::erase_if(m_links, [link](const auto &l) { return l.get() == link; });
}

void FaultRelay::resetAll()
{
    // Works on a copy of the pointers, since each close() erases an element of m_links.
    std::vector<Link *> links;
    for (const auto &link : m_links)
        links.push_back(link.get());
    for (Link *link : links)
        close(link, true);
}

// Affects new connections only: links already open stay up. Calling it with false while still
// listening changes nothing and returns true.
bool FaultRelay::refuse(bool refusing)
{
    if (refusing) {
        m_server.close();
        return true;
    }
    return m_server.isListening() || m_server.listen(QHostAddress::LocalHost, m_port);
}

void FaultRelay::hold(bool holding)
{
    m_holding = holding;
    if (holding)
        return;
    std::vector<Link *> links;
    for (const auto &link : m_links)
        links.push_back(link.get());
    // A link may leave the list while others are flushed, so each pointer is checked against
    // m_links before it is used.
    for (Link *link : links)
        if (std::any_of(m_links.begin(), m_links.end(), [link](const auto &l) { return l.get() == link; }))
            flush(link);
}

// Arms a single cut; a second call before it is spent replaces the first.
void FaultRelay::cutNextReply(const QByteArray &requestMarker, qsizetype passBytes) { m_replyCut = ReplyCut{requestMarker, passBytes}; }

void FaultRelay::cutNextFrame() { m_frameCut = true; }

void FaultRelay::onNewConnection()
{
    while (QTcpSocket *client = m_server.nextPendingConnection()) {
        ++m_accepted;
        auto link = std::make_unique<Link>();
        Link *l = link.get();
        l->client = client;
        l->server = new QTcpSocket(this);
        m_links.push_back(std::move(link));
        connect(client, &QTcpSocket::readyRead, this, [this, client] {
            if (Link *found = find(client))
                fromClient(found);
        });
        connect(client, &QTcpSocket::disconnected, this, [this, client] {
            if (Link *found = find(client)) {
                // What the application sent last still reaches the server before its end.
                if (found->server && found->serverConnected && !m_holding) {
                    found->server->write(std::exchange(found->toServer, {}));
                    found->server->flush();
                }
                close(found, false);
            }
        });
        QTcpSocket *server = l->server;
        connect(server, &QTcpSocket::connected, this, [this, server] {
            if (Link *found = find(server)) {
                // Until this point the client's bytes wait in toServer, because flush() skips a
                // server that is not connected yet.
                found->serverConnected = true;
                flush(found);
            }
        });
        connect(server, &QTcpSocket::readyRead, this, [this, server] {
            if (Link *found = find(server))
                fromServer(found);
        });
        connect(server, &QTcpSocket::disconnected, this, [this, server] {
            if (Link *found = find(server)) {
                if (found->client && !m_holding) {
                    found->client->write(std::exchange(found->toClient, {}));
                    found->client->flush();
                }
                close(found, false);
            }
        });
        connect(server, &QTcpSocket::errorOccurred, this, [this, server](QAbstractSocket::SocketError) {
            if (Link *found = find(server); found && !found->serverConnected)
                close(found, true); // the service is not there: the application sees a reset
        });
        server->connectToHost(QHostAddress::LocalHost, m_targetPort);
        // Data that arrived before the handlers were connected.
        if (client->bytesAvailable() > 0)
            fromClient(l);
    }
}

void FaultRelay::fromClient(Link *link)
{
    const QByteArray data = link->client->readAll();
    // Collected until the server next sends something, so a marker split over two reads is still
    // found.
    link->lastRequest += data;
    if (!link->upgraded && link->lastRequest.toLower().contains("upgrade: websocket"))
        link->webSocket = true;
    link->toServer += data;
    flush(link);
}

void FaultRelay::fromServer(Link *link)
{
    QByteArray data = link->server->readAll();
    if (link->webSocket && !link->upgraded && data.startsWith("HTTP/1.1 101")) {
        // The handshake's answer passes whole; frames follow after its blank line.
        link->upgraded = true;
        const qsizetype end = data.indexOf("\r\n\r\n");
        link->toClient += data.left(end + 4);
        // Bytes that came in the same read as the handshake are treated as frame data below, so an
        // armed frame cut can already apply to them.
        data = data.mid(end + 4);
        if (data.isEmpty()) {
            link->lastRequest.clear();
            flush(link);
            return;
        }
    }
    const bool cutReply = !link->upgraded && m_replyCut && link->lastRequest.contains(m_replyCut->marker);
    const bool cutFrame = link->upgraded && m_frameCut && data.size() >= 2;
    link->lastRequest.clear();
    if (cutReply || cutFrame) {
        // At least one byte of this read is always withheld: with passBytes 500 and 200 bytes
        // read, 199 pass. A frame read of 7 bytes passes 3, and the minimum of 2 bytes above makes
        // sure that at least one passes.
        const qsizetype pass = cutReply ? std::min(m_replyCut->passBytes, data.size() - 1) : data.size() / 2;
        if (cutReply)
            m_replyCut.reset();
        else
            m_frameCut = false;
        ++m_cuts;
        link->toClient += data.left(pass);
        if (link->client) {
            link->client->write(std::exchange(link->toClient, {}));
            link->client->flush();
        }
        // An orderly end right after the part: the application reads the part, then the end.
        close(link, false);
        return;
    }
    link->toClient += data;
    flush(link);
}

// Does nothing while holding, so the queues grow until hold(false) calls this for each link.
// Exchanging a queue with an empty one sends its bytes exactly once.
void FaultRelay::flush(Link *link)
{
    if (m_holding)
        return;
    if (link->server && link->serverConnected && !link->toServer.isEmpty())
        link->server->write(std::exchange(link->toServer, {}));
    if (link->client && !link->toClient.isEmpty())
        link->client->write(std::exchange(link->toClient, {}));
}

} // namespace vesko::e2e

#include "moc_faultrelay.cpp"
