// Site icons against the fake HTTP server on 127.0.0.1: the two candidates in order, what an
// answer must be to count, the disk cache and its modes, the remembered misses, the hosts never
// asked, redirects that change the scheme and a cancelled load.
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"

#include <conversations/views/favicons.h>
#include <conversations/views/workspacehelpers.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QNetworkAccessManager>

#include <QTcpServer>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vesko;
using vesko::test::FakeHttpServer;
using vesko::test::FakeResponse;
using vesko::test::runTask;

namespace {

// Encodes a plain one-colour image in memory. The format name selects Qt's image writer, so the
// same helper yields both PNG and ICO bytes.
QByteArray faviconBytes(const char *format, QSize size = QSize(16, 16))
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(QColor(61, 138, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

/// A PNG that still decodes, padded after its end to exactly `size` bytes.
QByteArray faviconPngOfSize(qsizetype size)
{
    // The requested size must be at least that of the encoded image, as nothing is ever cut off.
    // The padding follows the PNG's end marker, so only the length differs between the accepted
    // and the refused case.
    QByteArray bytes = faviconBytes("PNG");
    bytes.append(QByteArray(size - bytes.size(), '\0'));
    return bytes;
}

int faviconMode(const QString &path)
{
    // The mask drops the file type bits and leaves the permissions. A missing file gives -1, which
    // equals no mode, so the comparison fails instead of passing by accident.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

FakeResponse servedImage(const QByteArray &bytes, const QByteArray &type = "image/png")
{
    return FakeResponse::text(200, bytes, type);
}

class FaviconsTest : public vesko::test::IsolatedTest {
protected:
    // The server and the network manager are declared before the icons: make() uses both while the
    // members are being initialised, and they must also outlive the object it builds.
    FakeHttpServer server;
    QNetworkAccessManager network;
    std::unique_ptr<Favicons> icons = make();

    /// The site's path asked on the fake server under "/<host>".
    std::unique_ptr<Favicons> make()
    {
        const QUrl base = server.baseUrl();
        // Sends every host to the one local server and keeps its name in the path: host zoom.us
        // with /favicon.ico becomes /zoom.us/favicon.ico. The base address is captured by value.
        return std::make_unique<Favicons>(FaviconTransport{&network, [base](const QString &host, const QString &path) {
                                                 QUrl url = base;
                                                 url.setPath(QLatin1Char('/') + host + path);
                                                 return url;
                                             }});
    }
    std::optional<QImage> load(const QString &host, CancellationToken token = {})
    {
        // Runs the coroutine to its end, so tests can check requests and files straight after the
        // call.
        return runTask(icons->icon(host, token));
    }
    // Counts all requests since the test began, so expected values are running totals across
    // loads.
    int asked() const { return int(server.requests().size()); }
};

} // namespace

TEST_F(FaviconsTest, TheSecondCandidateIsCachedOnDiskWhenTheFirstIsMissing)
{
    const QByteArray png = faviconBytes("PNG");
    server.enqueue("GET", QStringLiteral("/meet.google.com/favicon.ico"), FakeResponse::text(404, "no"));
    server.enqueue("GET", QStringLiteral("/meet.google.com/apple-touch-icon.png"), servedImage(png));
    const auto icon = load(QStringLiteral("meet.google.com"));
    ASSERT_TRUE(icon.has_value());
    EXPECT_EQ(icon->size(), QSize(16, 16));
    ASSERT_EQ(asked(), 2);
    EXPECT_EQ(server.requests()[0].path, QStringLiteral("/meet.google.com/favicon.ico")) << "the ICO is asked first";

    const QString file = icons->cacheFile(QStringLiteral("meet.google.com"));
    EXPECT_EQ(file, env.root() + QStringLiteral("/cache/Vesko/Favicons/meet.google.com.icon"));
    QFile stored(file);
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    // The comparison shows that the image is not re-encoded on its way to the cache.
    EXPECT_EQ(stored.readAll(), png) << "the bytes exactly as served";
    EXPECT_EQ(faviconMode(file), 0600);
    EXPECT_EQ(faviconMode(icons->folder()), 0700);

    EXPECT_TRUE(load(QStringLiteral("meet.google.com")).has_value());
    EXPECT_EQ(asked(), 2) << "memory answers the second time";
    // A new object starts with empty memory but uses the same cache folder, so an unchanged
    // request count can only come from the file.
    icons = make(); // a new process run
    EXPECT_TRUE(load(QStringLiteral("meet.google.com")).has_value());
    EXPECT_EQ(asked(), 2) << "the disk answers after a restart";
}

TEST_F(FaviconsTest, OnlyASmallImageWithStatus200Counts)
{
    struct Case {
        const char *name;
        FakeResponse first;
        bool taken;
    };
    // Each refused case fails for one reason. The 512,000-byte file and the status 203 answer both
    // carry a PNG that decodes, so only the size or the status can rule them out.
    const Case cases[] = {
        {"ico", servedImage(faviconBytes("ICO"), "image/x-icon"), true},
        {"511,999 bytes", servedImage(faviconPngOfSize(511999)), true},
        {"512,000 bytes", servedImage(faviconPngOfSize(512000)), false},
        {"an HTML page", FakeResponse::text(200, "<!doctype html><html><body>Hi</body></html>", "text/html"), false},
        {"an image with status 203", FakeResponse::text(203, faviconBytes("PNG"), "image/png"), false},
        {"an empty body", FakeResponse::text(200, {}, "image/png"), false},
        {"a dropped connection", FakeResponse::dropped(), false},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh subdomain each time, fetched from itself.
        const QString host = QStringLiteral("s%1.zoom.us").arg(n++);
        server.enqueue("GET", QLatin1Char('/') + host + QStringLiteral("/favicon.ico"), c.first);
        // The second candidate always fails, so the result depends on the first answer alone.
        server.enqueue("GET", QLatin1Char('/') + host + QStringLiteral("/apple-touch-icon.png"), FakeResponse::text(404, ""));
        EXPECT_EQ(load(host).has_value(), c.taken);
        EXPECT_EQ(QFileInfo::exists(icons->cacheFile(host)), c.taken);
        // Either the icon is stored on disk or the host is remembered as a miss, never both.
        EXPECT_EQ(icons->isMissing(host), !c.taken);
    }
}

TEST_F(FaviconsTest, AMissIsRememberedAndABrokenCacheFileIsFetchedAgain)
{
    // A server error counts towards a miss just as a 404 does.
    server.enqueue("GET", QStringLiteral("/telemost.yandex.ru/favicon.ico"), FakeResponse::text(500, ""));
    server.enqueue("GET", QStringLiteral("/telemost.yandex.ru/apple-touch-icon.png"), FakeResponse::text(404, ""));
    EXPECT_FALSE(load(QStringLiteral("telemost.yandex.ru")).has_value());
    EXPECT_EQ(asked(), 2);
    EXPECT_FALSE(load(QStringLiteral("telemost.yandex.ru")).has_value());
    EXPECT_EQ(asked(), 2) << "a miss costs no second round in this run";

    // A new run with a cache file that no longer decodes: the network again, and the file
    // is replaced by what came.
    icons = make();
    // Nothing has been stored so far in this test, so the folder may not exist yet and opening the
    // file for writing would fail.
    QDir().mkpath(icons->folder());
    QFile broken(icons->cacheFile(QStringLiteral("telemost.yandex.ru")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("not an image");
    broken.close();
    const QByteArray png = faviconBytes("PNG");
    server.replace("GET", QStringLiteral("/telemost.yandex.ru/favicon.ico"), servedImage(png));
    EXPECT_TRUE(load(QStringLiteral("telemost.yandex.ru")).has_value());
    // Two requests from the first run plus one now: the first candidate succeeds, so the second is
    // not asked again.
    EXPECT_EQ(asked(), 3);
    QFile stored(icons->cacheFile(QStringLiteral("telemost.yandex.ru")));
    ASSERT_TRUE(stored.open(QIODevice::ReadOnly));
    EXPECT_EQ(stored.readAll(), png);
}

TEST_F(FaviconsTest, HostsThatAreNoKnownSiteAreNeverAsked)
{
    // Covers capitals, a space, an underscore, an empty name, an unrelated domain and path
    // characters. The name notzoom.us ends in a known site's name without a dot before it, so a
    // bare suffix comparison would wrongly accept it.
    for (const QString &host : {QStringLiteral("Meet.google.com"), QStringLiteral("meet google.com"), QStringLiteral("meet_x.google.com"),
                                QString(), QStringLiteral("example.com"), QStringLiteral("notzoom.us"), QStringLiteral("../zoom.us"),
                                QStringLiteral("zoom.us/x")}) {
        SCOPED_TRACE(host.toStdString());
        EXPECT_FALSE(load(host).has_value());
        EXPECT_FALSE(icons->isMissing(host)) << "refused, not remembered";
    }
    EXPECT_EQ(asked(), 0);
    // The counterpart to the refusals: a real subdomain of a known site passes, so the check does
    // not simply reject everything.
    EXPECT_TRUE(Favicons::isFetchable(QStringLiteral("us02web.zoom.us")));
}

TEST_F(FaviconsTest, ARedirectKeepsTheSchemeItWasAskedWith)
{
    // Anything that connects here was let through.
    QTcpServer elsewhere;
    // It has to be listening, or an attempt to follow the redirect would fail unseen. Speaking no
    // TLS does not matter, since the TCP connection alone raises the count.
    ASSERT_TRUE(elsewhere.listen(QHostAddress::LocalHost));
    int connections = 0;
    QObject::connect(&elsewhere, &QTcpServer::newConnection, &elsewhere, [&] { ++connections; });
    const QByteArray png = faviconBytes("PNG");
    FakeResponse toOther = FakeResponse::text(301, "");
    const QUrl other(QStringLiteral("https://127.0.0.1:%1/icon.png").arg(elsewhere.serverPort()));
    toOther.headers.append({"Location", other.toEncoded()});
    server.enqueue("GET", QStringLiteral("/zoom.us/favicon.ico"), toOther);
    FakeResponse toSame = FakeResponse::text(302, "");
    // Redirect targets do not go through the host mapping, so this path has no host in front. The
    // load goes from the refused first candidate to the second, and from there to the moved image.
    toSame.headers.append({"Location", server.baseUrl().toEncoded() + "/moved.png"});
    server.enqueue("GET", QStringLiteral("/zoom.us/apple-touch-icon.png"), toSame);
    server.enqueue("GET", QStringLiteral("/moved.png"), servedImage(png));

    EXPECT_TRUE(load(QStringLiteral("zoom.us")).has_value()) << "the redirect on the same scheme is followed";
    EXPECT_EQ(server.count("GET", QStringLiteral("/moved.png")), 1);
    EXPECT_EQ(connections, 0) << "the one that changes the scheme is not";
}

TEST_F(FaviconsTest, ACancelledLoadIsNoMiss)
{
    server.enqueue("GET", QStringLiteral("/meet.google.com/favicon.ico"), FakeResponse::hanging());
    CancellationSource source;
    // Cancels only once the request has reached the server, so the load is interrupted in flight
    // and not before it starts. The hanging answer ensures that nothing else ends it.
    QObject::connect(&server, &FakeHttpServer::requestReceived, &server, [&] { source.cancel(); });
    EXPECT_FALSE(load(QStringLiteral("meet.google.com"), source.token()).has_value());
    EXPECT_EQ(asked(), 1) << "the load ends with its first request";
    // A cancelled load says nothing about the site; remembering it as a miss would block the retry
    // below.
    EXPECT_FALSE(icons->isMissing(QStringLiteral("meet.google.com")));

    server.replace("GET", QStringLiteral("/meet.google.com/favicon.ico"), servedImage(faviconBytes("PNG")));
    EXPECT_TRUE(load(QStringLiteral("meet.google.com")).has_value()) << "a later call tries again";
    EXPECT_EQ(asked(), 2);
}

TEST_F(FaviconsTest, TheSourceBadgeShowsASitesIconOnceItIsHeldAndNeverForAFile)
{
    const ConversationSource site{QStringLiteral("Google Meet"), QStringLiteral("chromium"), QStringLiteral("meet.google.com")};
    const ConversationSource file{QStringLiteral("планёрка.m4a"), QStringLiteral("vesko.file"), std::nullopt};
    EXPECT_EQ(conversationSourceIcon(site, icons.get()), QString()) << "the globe until the icon is there";
    // A missing icon store is accepted and gives the same empty result as an icon not loaded yet.
    EXPECT_EQ(conversationSourceIcon(site, nullptr), QString());
    server.enqueue("GET", QStringLiteral("/meet.google.com/favicon.ico"), servedImage(faviconBytes("PNG")));
    ASSERT_TRUE(load(QStringLiteral("meet.google.com")).has_value());
    // The address carries only the host, under the image provider name favicon.
    EXPECT_EQ(conversationSourceIcon(site, icons.get()), QStringLiteral("image://favicon/meet.google.com"));
    // A file source has no host, so it gets no site icon even while the store holds one for
    // another source.
    EXPECT_EQ(conversationSourceIcon(file, icons.get()), QString());
}
