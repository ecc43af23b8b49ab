#pragma once
// @brief The network access manager every request of Vesko goes through: each request names
// the application and its version and asks for Russian, instead of Qt's "Mozilla/5.0" and the
// system's languages. A request that sets either header itself keeps its own.
//
//   VeskoNetworkAccessManager network;
//   network.get(QNetworkRequest(url));   // User-Agent: Vesko/0.1.0 (Linux)
#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkRequest>

namespace vesko {

class VeskoNetworkAccessManager : public QNetworkAccessManager {
    Q_OBJECT
public:
    using QNetworkAccessManager::QNetworkAccessManager;

    /// "Vesko/<version> (Linux)", with the build number when there is one:
    /// "Vesko/<version> (<build>; Linux)"; "Vesko (Linux)" without a version.
    static QByteArray userAgent();
    /// The language of Vesko's interface.
    static QByteArray acceptLanguage();
    /// Sets both on `request` where it has none of its own (for a connection that is not made
    /// through the manager: the realtime socket's handshake).
    static void nameRequest(QNetworkRequest &request);

protected:
    QNetworkReply *createRequest(Operation operation, const QNetworkRequest &request, QIODevice *outgoingData) override;
};

} // namespace vesko
