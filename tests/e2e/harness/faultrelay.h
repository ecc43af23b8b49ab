#pragma once
// @brief A TCP relay on 127.0.0.1 between the application and a fake service that breaks the
// connections it carries on command, as a network or a server going away would.
//
// It can reset every open connection, refuse new ones (nothing listens on its port), hold
// them (connections are accepted, nothing passes either way until released), cut the
// server's next reply to a request part-way, and end a WebSocket's frame stream in the
// middle of a frame. Everything runs on the test's event loop.
//
//   FaultRelay relay(service.http().port());
//   env.insert("VeskoAPIBaseURL", relay.url().toString());
//   relay.hold(true);  ...  relay.hold(false);

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

namespace vesko::e2e {

class FaultRelay : public QObject {
    Q_OBJECT
public:
    explicit FaultRelay(quint16 targetPort, QObject *parent = nullptr);
    ~FaultRelay() override;

    /// "http://127.0.0.1:<port>"
    QUrl url() const;
    quint16 port() const { return m_port; }

    /// Ends every open connection with a TCP reset on both sides.
    void resetAll();
    /// While refusing, nothing listens on the port (a connect is refused); then it listens
    /// again on the same port.
    bool refuse(bool refusing);
    /// While holding, connections are accepted but nothing passes either way (a stalled
    /// network); released, what waited goes on.
    void hold(bool holding);
    bool isHolding() const { return m_holding; }
    /// The server's next answer on a connection whose last request contains `requestMarker`
    /// passes only its first `passBytes` bytes; then both sides are closed.
    void cutNextReply(const QByteArray &requestMarker, qsizetype passBytes);
    /// The next data a server sends on an upgraded WebSocket connection passes only up to the
    /// middle of its frame; then both sides are closed.
    void cutNextFrame();
    /// A cut armed above has happened.
    bool cutDone() const { return m_cuts > 0; }
    int cuts() const { return m_cuts; }

    int connectionsAccepted() const { return m_accepted; }
    int openConnections() const;

private:
    struct Link {
        QPointer<QTcpSocket> client;
        QPointer<QTcpSocket> server;
        QByteArray toServer;
        QByteArray toClient;
        QByteArray lastRequest; ///< what the application sent since the server last answered
        bool webSocket = false;
        bool upgraded = false;
        bool serverConnected = false;
    };
    struct ReplyCut {
        QByteArray marker;
        qsizetype passBytes = 0;
    };

    void onNewConnection();
    void fromClient(Link *link);
    void fromServer(Link *link);
    void flush(Link *link);
    void close(Link *link, bool reset);
    static void resetSocket(QTcpSocket *socket);
    Link *find(QTcpSocket *socket);

    quint16 m_targetPort;
    QTcpServer m_server;
    quint16 m_port = 0;
    std::vector<std::unique_ptr<Link>> m_links;
    bool m_holding = false;
    std::optional<ReplyCut> m_replyCut;
    bool m_frameCut = false;
    int m_cuts = 0;
    int m_accepted = 0;
};

} // namespace vesko::e2e
