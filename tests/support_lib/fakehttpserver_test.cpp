/*
 * Runs the fake HTTP server against a real QNetworkAccessManager, with each request written as a
 * coroutine that runTask drives to its result. Replies are scripted by method and path, and the
 * server keeps the requests it received for later checks. The second test takes the server down
 * and up again to imitate a service that cannot be reached.
 */
#include "coroutinetest.h"
#include "fakehttpserver.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <gtest/gtest.h>

using namespace vesko::test;

TEST(FakeServer, ScriptedRepliesRepeatTheLastAndRecordRequests)
{
    FakeHttpServer server;
    server.enqueue("POST", QStringLiteral("/v1/x"), FakeResponse::json(503, "{}"));
    server.enqueue("POST", QStringLiteral("/v1/x"), FakeResponse::json(200, R"({"ok":true})"));
    QNetworkAccessManager nam;
    auto post = [&]() -> QCoro::Task<std::pair<int, QByteArray>> {
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QStringLiteral("/v1/x?b=2&a=1"))));
        request.setRawHeader("X-Test", "yes");
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        // The manager leaves deletion of the reply to its caller, so the unique_ptr takes it over;
        // status and body are copied out before it goes.
        std::unique_ptr<QNetworkReply> reply(co_await nam.post(request, QByteArray("{\"n\":1}")));
        co_return std::make_pair(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll());
    };
    EXPECT_EQ(runTask(post()).first, 503);
    EXPECT_EQ(runTask(post()).first, 200);
    // The third request finds no new script entry and gets the second reply again.
    EXPECT_EQ(runTask(post()).second, QByteArray(R"({"ok":true})"));
    const auto requests = server.requests("POST", QStringLiteral("/v1/x"));
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("x-test"), "yes");
    EXPECT_EQ(requests[0].body, "{\"n\":1}");
    // The script was matched by path alone, while the raw target keeps the query in the order it
    // was sent.
    EXPECT_EQ(requests[0].rawTarget, "/v1/x?b=2&a=1");
    EXPECT_EQ(requests[0].query.queryItemValue(QStringLiteral("a")), QStringLiteral("1"));
    EXPECT_TRUE(server.baseUrl().host() == QStringLiteral("127.0.0.1"));
}

TEST(FakeServer, UnscriptedPathsGet404AndStopMakesTheServiceUnreachable)
{
    FakeHttpServer server;
    QNetworkAccessManager nam;
    auto get = [&](QString path) -> QCoro::Task<int> {
        std::unique_ptr<QNetworkReply> reply(co_await nam.get(QNetworkRequest(server.baseUrl().resolved(QUrl(path)))));
        // A refused connection has no HTTP status, and the missing attribute would read as 0, so
        // -1 marks this case clearly.
        co_return reply->error() == QNetworkReply::ConnectionRefusedError
            ? -1
            : reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    };
    EXPECT_EQ(runTask(get(QStringLiteral("/nothing"))), 404);
    server.stop();
    EXPECT_EQ(runTask(get(QStringLiteral("/nothing"))), -1);
    ASSERT_TRUE(server.restart());
    EXPECT_EQ(runTask(get(QStringLiteral("/nothing"))), 404);
}
