#pragma once
// @brief Favicons: the icons of the meeting sites a call came from, fetched once from the
// site itself and then kept in memory and on disk.
//
// A lookup goes memory first, then the hosts that already failed in this process, then two
// cheap checks (the host's characters, a known meeting site or one of its subdomains), and only
// then the disk cache ("<cache>/Vesko/Favicons/<host>.icon", folder 0700, files 0600) and the
// network: "/favicon.ico", then "/apple-touch-icon.png", each a GET limited to 8 s whose answer
// counts only with status 200, a body under 512,000 bytes (enforced while it arrives) that
// decodes as an image. A redirect is followed only while it keeps the first address's scheme,
// so a site asked over https is never left for plain http. A host whose two candidates both
// failed is remembered for the rest of the process; a cancelled load is not a failure.
//
//   const auto icon = co_await Favicons::shared().icon(QStringLiteral("meet.google.com"), token);
//
// Main thread only: the memory, the misses and the cache files are touched there alone.

#include <support/cancellation.h>

#include <QCoroTask>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace vesko {

/// Where the icons come from: the network manager and the address of a path on a host. The
/// product asks "https://" + host + path; tests point the address at 127.0.0.1.
struct FaviconTransport {
    QNetworkAccessManager *network = nullptr;
    std::function<QUrl(const QString &host, const QString &path)> address;

    static QUrl siteAddress(const QString &host, const QString &path);
};

class Favicons : public QObject {
    Q_OBJECT
public:
    static constexpr qsizetype maxBodyBytes = 511999;
    static constexpr int timeoutMs = 8000;
    /// A site icon is small: larger pictures are refused before they are decoded.
    static constexpr int maxIconSide = 2048;

    /// `folder` empty: "<cache>/Vesko/Favicons".
    Favicons(FaviconTransport transport, QString folder = {}, QObject *parent = nullptr);
    ~Favicons() override;

    /// The process-wide instance over its own network manager; made on first use.
    static Favicons &shared();

    /// The icon of `host`, or nothing; never throws. Cancelling `token` ends the load at once
    /// with nothing and without remembering the host as missing.
    QCoro::Task<std::optional<QImage>> icon(QString host, CancellationToken token = {});
    /// What memory holds for `host`, without any lookup.
    std::optional<QImage> cached(const QString &host) const;
    /// Every download of `host` failed in this process.
    bool isMissing(const QString &host) const { return m_missing.contains(host); }

    /// Lower-case Latin letters, digits, dots and hyphens, at least one.
    static bool hasHostCharacters(const QString &host);
    /// The host's characters pass and it is a known meeting site or one of its subdomains.
    static bool isFetchable(const QString &host);
    /// A body the network or the cache gave: an image when it is small enough and decodes.
    static std::optional<QImage> decode(const QByteArray &bytes);
    /// The icon the disk cache holds for `host`, read without following links.
    std::optional<QImage> readCache(const QString &host) const;
    QString cacheFile(const QString &host) const;
    QString folder() const { return m_folder; }

Q_SIGNALS:
    /// An icon came into memory.
    void loaded(const QString &host);

private:
    QCoro::Task<std::optional<QByteArray>> fetch(QUrl url, CancellationToken token, bool *cancelled);
    void store(const QString &host, const QByteArray &bytes, const QImage &image);

    FaviconTransport m_transport;
    QString m_folder;
    QHash<QString, QImage> m_memory;
    QSet<QString> m_missing;
};

} // namespace vesko
