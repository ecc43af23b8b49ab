/*
 * Loads a meeting site's icon in a coroutine and keeps it in memory and in a cache folder. icon()
 * tries what is already held, then asks fetch() for one candidate address after another, and
 * store() keeps and announces the first answer that decodes. fetch() shares a Reading with the
 * signal handlers of readCapped(), which fill it while fetch() is suspended. Cancellation is
 * reported apart from failure, because only failure may put a host into m_missing.
 */
#include "favicons.h"

#include <conversations/capture/callapps.h>
#include <service/replyfinished.h>
#include <support/async.h>
#include <support/cancellation.h>
#include <support/networkaccess.h>
#include <support/paths.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vesko {

QUrl FaviconTransport::siteAddress(const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    // StrictMode makes a malformed host invalidate the address instead of being repaired; icon()
    // then skips that candidate.
    url.setHost(host, QUrl::StrictMode);
    url.setPath(path);
    return url;
}

Favicons::Favicons(FaviconTransport transport, QString folder, QObject *parent)
    : QObject(parent)
    , m_transport(std::move(transport))
    , m_folder(folder.isEmpty() ? paths::cacheDir() + QStringLiteral("/Favicons") : std::move(folder))
{
    // icon() calls the address function without testing it, so an empty one is replaced here.
    if (!m_transport.address)
        m_transport.address = &FaviconTransport::siteAddress;
}

Favicons::~Favicons() = default;

Favicons &Favicons::shared()
{
    // Never released, but its network manager goes with the application object: a manager
    // left to the static destructors would still run its thread while Qt's own statics go.
    static Favicons *instance = [] {
        auto *network = new VeskoNetworkAccessManager(QCoreApplication::instance());
        auto *favicons = new Favicons(FaviconTransport{network, &FaviconTransport::siteAddress});
        // fetch() tests this pointer first, so a load started after the application object is gone
        // gives nothing instead of touching a deleted manager.
        QObject::connect(network, &QObject::destroyed, [favicons] { favicons->m_transport.network = nullptr; });
        return favicons;
    }();
    return *instance;
}

std::optional<QImage> Favicons::cached(const QString &host) const
{
    const auto it = m_memory.constFind(host);
    if (it == m_memory.cend())
        return std::nullopt;
    return *it;
}

// Upper-case letters, colons and slashes fail, so a host that passes stays a single file name in
// cacheFile(). Callers must lower-case the host themselves.
bool Favicons::hasHostCharacters(const QString &host)
{
    if (host.isEmpty())
        return false;
    for (const QChar c : host) {
        const char16_t u = c.unicode();
        if (!((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'.' || u == u'-'))
            return false;
    }
    return true;
}

bool Favicons::isFetchable(const QString &host)
{
    return hasHostCharacters(host) && CallSite::name(host).has_value();
}

std::optional<QImage> Favicons::decode(const QByteArray &bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxBodyBytes)
        return std::nullopt;
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return std::nullopt;
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    // Declared sizes are checked before any pixel is allocated; a GIF's logical screen, larger
    // than the frame it announces, stays within the allocation limit.
    reader.setAllocationLimit(int(qint64(maxIconSide) * maxIconSide * 4 / (1024 * 1024)) + 1);
    if (const QSize size = reader.size(); size.isValid() && (size.width() > maxIconSide || size.height() > maxIconSide))
        return std::nullopt;
    QImage image = reader.read();
    // Checked again after decoding, since size() is invalid for a format that does not tell its
    // size in advance and the first test then lets it through.
    if (image.isNull() || image.width() > maxIconSide || image.height() > maxIconSide)
        return std::nullopt;
    return image;
}

QString Favicons::cacheFile(const QString &host) const { return m_folder + QLatin1Char('/') + host + QStringLiteral(".icon"); }

std::optional<QImage> Favicons::readCache(const QString &host) const
{
    const auto bytes = paths::readFileNoFollow(cacheFile(host), maxBodyBytes);
    if (!bytes)
        return std::nullopt;
    return decode(*bytes);
}

void Favicons::store(const QString &host, const QByteArray &bytes, const QImage &image)
{
    // A folder or file that cannot be written leaves the icon in memory all the same.
    if (paths::ensurePrivateDir(m_folder))
        paths::writeFileAtomically(cacheFile(host), bytes);
    // The icon enters memory before the signal, so a slot of loaded() already finds it through
    // cached().
    m_memory.insert(host, image);
    Q_EMIT loaded(host);
}

// Named, not anonymous: a coroutine frame holds a Reading.
namespace faviconreading {

// Shared by the reply's handlers and fetch(). Once refused is set it stays set, and whatever
// arrives later is ignored.
struct Reading {
    QByteArray body;
    bool refused = false;
};

/// Reads `reply` as it arrives and refuses it (aborting on the next turn, not from inside its
/// own signal) once it has more than the cap, announces more, or is redirected to another
/// scheme than `scheme`.
std::shared_ptr<Reading> readCapped(QNetworkReply *reply, const QString &scheme)
{
    auto reading = std::make_shared<Reading>();
    // At most this much waits unread between two turns.
    reply->setReadBufferSize(64 * 1024);
    const auto refuse = [reply, reading] {
        reading->refused = true;
        reading->body.clear();
        QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
    };
    // Under the user-verified policy a redirect waits for redirectAllowed(), so each hop is
    // compared with the first address's scheme before it is followed.
    QObject::connect(reply, &QNetworkReply::redirected, reply, [reply, scheme, refuse](const QUrl &to) {
        if (to.scheme() == scheme)
            Q_EMIT reply->redirectAllowed();
        else
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        // An answer without a length header passes here; the count in readyRead then enforces the
        // cap.
        if (length.isValid() && length.toLongLong() > Favicons::maxBodyBytes)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, reading, refuse] {
        if (reading->refused)
            return;
        reading->body.append(reply->readAll());
        if (reading->body.size() > Favicons::maxBodyBytes)
            refuse();
    });
    return reading;
}

} // namespace faviconreading

using faviconreading::Reading;
using faviconreading::readCapped;

// Host and token are taken by value because the coroutine outlives the caller's arguments once it
// suspends. A host that is not fetchable gives nothing but is not recorded as missing.
QCoro::Task<std::optional<QImage>> Favicons::icon(QString host, CancellationToken token)
{
    if (const auto known = cached(host))
        co_return known;
    if (m_missing.contains(host) || !isFetchable(host))
        co_return std::nullopt;
    if (auto image = readCache(host)) {
        m_memory.insert(host, *image);
        Q_EMIT loaded(host);
        co_return image;
    }
    // The object may be destroyed while a download is awaited; after each co_await this pointer is
    // tested before any member is used.
    const QPointer<Favicons> self(this);
    const QString candidates[] = {QStringLiteral("/favicon.ico"), QStringLiteral("/apple-touch-icon.png")};
    for (const QString &path : candidates) {
        if (token.isCancelled())
            co_return std::nullopt;
        const QUrl url = m_transport.address(host, path);
        if (!url.isValid() || url.isEmpty())
            continue;
        bool cancelled = false;
        const std::optional<QByteArray> body = co_await fetch(url, token, &cancelled);
        if (!self || cancelled)
            co_return std::nullopt;
        if (!body)
            continue;
        const auto image = decode(*body);
        // A page served with status 200 in place of an icon ends up here, and the next candidate
        // is tried.
        if (!image)
            continue;
        store(host, *body, *image);
        co_return image;
    }
    // Reached only when no candidate gave an image; the cancelled paths have all returned before.
    m_missing.insert(host);
    co_return std::nullopt;
}

// Failure and cancellation both return nothing, so `cancelled` tells them apart. It points into
// the frame of icon(), which stays alive while it awaits this call.
QCoro::Task<std::optional<QByteArray>> Favicons::fetch(QUrl url, CancellationToken token, bool *cancelled)
{
    if (!m_transport.network)
        co_return std::nullopt;
    QNetworkRequest request(url);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    const QPointer<QNetworkReply> reply(m_transport.network->get(request));
    QNetworkReply *raw = reply.data();
    // The handlers are connected before the first suspension, so no signal of the reply is missed.
    const std::shared_ptr<Reading> reading = readCapped(raw, url.scheme());
    const CancellationRegistration onCancel(token, [reply] {
        if (reply)
            reply->abort();
    });
    try {
        co_await replyFinished(raw);
    } catch (const CancelledError &) {
        *cancelled = true;
        co_return std::nullopt;
    }
    // An abort can also end the wait normally, with an error on the reply. Testing the token here
    // keeps that from counting as a failed download.
    if (token.isCancelled()) {
        *cancelled = true;
        reply->deleteLater();
        co_return std::nullopt;
    }
    if (!reading->refused)
        reading->body.append(reply->readAll());
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const bool ok = !reading->refused && reply->error() == QNetworkReply::NoError && status == 200 && reading->body.size() <= maxBodyBytes;
    reply->deleteLater();
    if (!ok)
        co_return std::nullopt;
    co_return reading->body;
}

} // namespace vesko

#include "moc_favicons.cpp"
