// Awaiting a network reply: one awaiter for every client, which resumes on the answer, on a
// failure, at once for a reply that has ended already, and never hangs on a reply that went
// away with its manager (that ends as cancelled).
#include <service/replyfinished.h>

#include <support/cancellation.h>

#include "coroutinetest.h"

#include <fakehttpserver.h>

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace vesko;
using namespace vesko::test;

namespace {

TEST(ReplyFinished, ResumesOnEveryEndAndCancelsWhenTheReplyWent)
{
    FakeHttpServer server;
    server.enqueue("GET", QStringLiteral("/answer"), FakeResponse::text(200, "body"));
    server.enqueue("GET", QStringLiteral("/refused"), FakeResponse::text(503, "busy"));
    server.enqueue("GET", QStringLiteral("/dropped"), FakeResponse::dropped());
    server.enqueue("GET", QStringLiteral("/hang"), FakeResponse::hanging());

    enum class End { answered, failed, cancelled };
    struct Case {
        const char *name;
        const char *path;
        /// What happens to the manager and its reply before the wait; null: nothing.
        std::function<void(std::unique_ptr<QNetworkAccessManager> &, QPointer<QNetworkReply> &)> before;
        /// What happens while the wait runs; null: nothing.
        std::function<void(std::unique_ptr<QNetworkAccessManager> &, QPointer<QNetworkReply> &)> during;
        End end;
    } cases[] = {
        {"an answer", "/answer", nullptr, nullptr, End::answered},
        {"an error status is an answer too", "/refused", nullptr, nullptr, End::answered},
        {"a dropped connection ends the reply with an error", "/dropped", nullptr, nullptr, End::failed},
        {"a reply that has ended already",
         "/answer",
         [](auto &, QPointer<QNetworkReply> &reply) { ASSERT_TRUE(spinUntil([&] { return reply->isFinished(); })); },
         nullptr, End::answered},
        {"an aborted reply ends, and is no cancellation", "/hang", nullptr,
         [](auto &, QPointer<QNetworkReply> &reply) { reply->abort(); }, End::failed},
        {"the manager goes mid-exchange", "/hang", nullptr, [](auto &manager, auto &) { manager.reset(); }, End::cancelled},
        {"the reply is deleted mid-exchange", "/hang", nullptr,
         [](auto &, QPointer<QNetworkReply> &reply) { reply->deleteLater(); }, End::cancelled},
        {"the reply went before the wait", "/hang", [](auto &manager, auto &) { manager.reset(); }, nullptr,
         End::cancelled},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        auto manager = std::make_unique<QNetworkAccessManager>();
        manager->setAutoDeleteReplies(false);
        QNetworkRequest request(server.baseUrl().resolved(QUrl(QString::fromLatin1(c.path))));
        QPointer<QNetworkReply> reply = manager->get(request);
        if (c.before)
            c.before(manager, reply);
        if (c.during) {
            // Once the request is at the server, so that the reply is really under way.
            const int seen = int(server.requests().size());
            QObject::connect(&server, &FakeHttpServer::requestReceived, reply.data(),
                             [&, seen] {
                                 if (int(server.requests().size()) > seen)
                                     c.during(manager, reply);
                             }, Qt::SingleShotConnection);
        }
        try {
            runTask(replyFinished(reply));
            ASSERT_NE(c.end, End::cancelled) << "no cancellation";
            ASSERT_TRUE(reply);
            EXPECT_TRUE(reply->isFinished());
            const bool answered = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
            EXPECT_EQ(answered ? End::answered : End::failed, c.end) << reply->errorString().toStdString();
        } catch (const CancelledError &) {
            EXPECT_EQ(c.end, End::cancelled) << "cancelled";
            EXPECT_FALSE(reply);
        }
        delete reply.data();
    }
}

TEST(ReplyFinished, NoReplyIsACancelledExchange)
{
    EXPECT_THROW(runTask(replyFinished(nullptr)), CancelledError);
}

} // namespace
