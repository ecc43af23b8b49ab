// The connection's transport against the fake Vesko service on 127.0.0.1: the conversation
// write with its body and refusals, the change feed's invalid cursor, the directory answers and
// the credentials checked before anything is sent.
#include "conversationsyncconnection.h"
#include "conversationsyncstate.h"
#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "fakereachability.h"
#include "virtualclock.h"

#include <conversations/records/conversationerror.h>
#include <service/apisessionpool.h>
#include <support/typedsettings.h>

#include <gtest/gtest.h>

using namespace vesko;
using vesko::test::FakeHttpServer;
using vesko::test::FakeResponse;

namespace vesko::syncconnectiontest {

const QString kAccount = QStringLiteral("0b8e3f0a-1111-4222-8333-444455556666");
const QString kConversation = QStringLiteral("9f1c2d3e-0000-4000-8000-000000000001");

// The callbacks given to the transport capture this and read the fields when they are called. A
// case therefore sets next or credentials after SetUp() and the following operation uses the new
// values without a new transport.
class SyncConnection : public ::testing::Test {
public:
    FakeHttpServer server;
    /// The next answer to every request; set per case.
    FakeResponse next = FakeResponse::json(404, R"({"error":{}})");
    VirtualClock clock;
    FakeReachability reachability;
    // Declared after clock and reachability because members are built in declaration order and the
    // pool is constructed from both. On destruction it goes first, while they still exist.
    APISessionPool pool{clock, reachability};
    TypedSettings defaults;
    vesko::ConversationSyncCredentials credentials;
    ConversationSyncTransport transport;

    void SetUp() override
    {
        // Returns a copy of next as it stands when the request arrives, whatever the method or
        // path. The answer has to be set before the operation runs.
        server.setHandler([this](const vesko::test::RecordedRequest &) { return next; });
        credentials.baseURL = server.baseUrl().toString();
        credentials.accessToken = QStringLiteral("token-1");
        // Upper case on purpose, while the operations below pass the lower-case kAccount. Any case
        // that expects a request to go out thus also needs the two to match regardless of letter
        // case.
        credentials.accountID = kAccount.toUpper();
        transport = ConversationSyncConnection::makeTransport([this] { return credentials; },
                                                              [this] { return VeskoAPIClient(pool.session(60, 120), ServiceEnvironment{&defaults}); });
    }

    /// What an operation gave: "ok", a refusal's name, "api <status>", or an error's text.
    template<typename T>
    QString outcome(QCoro::Task<T> task)
    {
        // Runs the operation to its end and drops its value, so the refusal tables can compare
        // plain strings. A case that needs the value calls runTask itself.
        try {
            vesko::test::runTask(std::move(task));
            return QStringLiteral("ok");
        } catch (const ConversationSyncError &e) {
            // There is no default branch: a kind without a case here leaves the switch and comes
            // out as "?" at the end, which matches no expected text.
            switch (e.kind()) {
            case ConversationSyncError::Kind::invalidCursor:
                return QStringLiteral("invalidCursor");
            case ConversationSyncError::Kind::deleted:
                return QStringLiteral("deleted");
            case ConversationSyncError::Kind::rejected:
                return QStringLiteral("rejected");
            case ConversationSyncError::Kind::held:
                return QStringLiteral("held");
            }
        } catch (const VeskoAPIError &e) {
            return QStringLiteral("api %1").arg(e.statusCode());
        } catch (const ConversationError &e) {
            return e.message();
        } catch (const CancelledError &) {
            return QStringLiteral("cancelled");
        } catch (const std::exception &e) {
            // Kept as the last handler. Handlers are tried in order, so placed earlier it would
            // take any type above that derives from std::exception and return its what() text in
            // place of the short name.
            return QString::fromUtf8(e.what());
        }
        return QStringLiteral("?");
    }

    // One fixed write for the cases that care only about the answer. The pair holds whether the
    // service accepted the write and the update time it gave, which is empty when there is none to
    // read.
    QCoro::Task<std::pair<bool, std::optional<QDateTime>>> upload(bool archived = false)
    {
        // The 250 ms show whether fractions of a second survive into the body. The update time is
        // 60 seconds on: 10:00:00.250 becomes 10:01:00.250.
        const QDateTime created(QDate(2025, 3, 1), QTime(10, 0, 0, 250), Qt::UTC);
        return transport.upload(kAccount, kConversation, created, created.addSecs(60), QStringLiteral("cGF5bG9hZA=="), archived);
    }
};

TEST_F(SyncConnection, TheConversationWrite)
{
    // The answer says .500 where the request said .250, so the check on answer.second passes only
    // if the time comes from the service and is not an echo of what was sent.
    next = FakeResponse::json(200, R"({"accepted":true,"updated_at":"2025-03-01T10:01:00.500Z"})");
    const auto answer = vesko::test::runTask(upload());
    EXPECT_TRUE(answer.first);
    EXPECT_EQ(answer.second, QDateTime(QDate(2025, 3, 1), QTime(10, 1, 0, 500), Qt::UTC));
    // ASSERT stops the case before front() would be called on an empty list. It also pins the
    // write to a single request.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto request = server.requests().front();
    EXPECT_EQ(request.header("authorization"), "Bearer token-1");
    EXPECT_EQ(request.header("content-type"), "application/json");
    const json::Json body = json::Json::parse(request.body.toStdString());
    EXPECT_EQ(body["created_at"], "2025-03-01T10:00:00.250Z");
    EXPECT_EQ(body["updated_at"], "2025-03-01T10:01:00.250Z");
    EXPECT_EQ(body["payload"], "cGF5bG9hZA==");
    EXPECT_FALSE(body.contains("archived")) << "never false, only absent";

    // A refusal inside a 200 answer is an ordinary result and not an exception: runTask still
    // returns the pair. The unreadable date gives an empty time and does not fail the whole
    // answer.
    next = FakeResponse::json(200, R"({"accepted":false,"updated_at":"not a date"})");
    const auto refused = vesko::test::runTask(upload(true));
    EXPECT_FALSE(refused.first);
    EXPECT_FALSE(refused.second);
    // The server keeps the requests of the whole case, so back() is the second write, while
    // front() is still the first one, without the archived key.
    EXPECT_EQ(json::Json::parse(server.requests().back().body.toStdString())["archived"], true);
}

TEST_F(SyncConnection, UploadRefusalsTable)
{
    // The statuses do not follow their hundreds. 500 is held but 503 stays an API error, and among
    // the 4xx, 400 and 413 are rejected, 409 is deleted, 403 and 404 are held, while 401, 408 and
    // 429 keep their number. A range check in the mapping would break some row.
    const std::pair<int, const char *> cases[] = {
        {400, "rejected"}, {413, "rejected"}, {409, "deleted"},  {403, "held"},   {404, "held"},
        {500, "held"},     {429, "api 429"},  {503, "api 503"}, {408, "api 408"}, {401, "api 401"},
    };
    for (const auto &[status, expected] : cases) {
        // Adds the status to a failure message; without it each row would report the same line.
        SCOPED_TRACE(status);
        next = FakeResponse::json(status, R"({"error":{"code":"x","message":"нет"}})");
        EXPECT_EQ(outcome(upload()), QString::fromLatin1(expected));
    }
}

TEST_F(SyncConnection, ChangeFeedAndSnapshot)
{
    // The same 400 has two meanings. From the change feed, which was given a token, it is an
    // invalid cursor; from a snapshot asked for without a cursor it remains a plain API error.
    next = FakeResponse::json(400, R"({"error":{}})");
    EXPECT_EQ(outcome(transport.changes(kAccount, QStringLiteral("tok"))), QStringLiteral("invalidCursor"));
    next = FakeResponse::json(400, R"({"error":{}})");
    EXPECT_EQ(outcome(transport.snapshot(kAccount, std::nullopt)), QStringLiteral("api 400"));

    // Each item tests one rule: an exact "directory" kind, the same word with a capital letter,
    // and an item without a kind whose creation date has no time. That last date is dropped alone;
    // the item and its other fields stay.
    next = FakeResponse::json(200, R"({"items":[{"kind":"directory","deleted":false},{"kind":"Directory","id":"a","deleted":false},
                     {"id":"b","created_at":"2025-03-01","updated_at":"2025-03-01T10:00:00Z","payload":"p","deleted":true}],
                     "sync_checkpoint":"cp"})");
    const ConversationSyncPage page = vesko::test::runTask(transport.snapshot(kAccount, QStringLiteral("c1")));
    // Must be an ASSERT, since the checks below index up to items[2].
    ASSERT_EQ(page.items.size(), 3);
    EXPECT_TRUE(page.items[0].isDirectory);
    EXPECT_FALSE(page.items[1].isDirectory) << "the kind is compared exactly";
    EXPECT_FALSE(page.items[2].created) << "a date without a time is absent";
    EXPECT_EQ(page.items[2].updated, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC));
    EXPECT_TRUE(page.items[2].deleted);
    // The answer has neither next_cursor nor has_more, so a snapshot page reads them as no next
    // page and nothing more. Its token comes from sync_checkpoint.
    EXPECT_FALSE(page.next);
    EXPECT_EQ(page.token, QStringLiteral("cp"));
    EXPECT_FALSE(page.hasMore);
    // The snapshot without a cursor was recorded earlier in this case, so back() is needed to
    // reach this one. The limit of 50 is the connection's own: the test passes only the account
    // and the cursor.
    const auto sent = server.requests("GET", QStringLiteral("/v1/conversations/sync/snapshot")).back();
    EXPECT_EQ(sent.query.queryItemValue(QStringLiteral("cursor")), QStringLiteral("c1"));
    EXPECT_EQ(sent.query.queryItemValue(QStringLiteral("limit")), QStringLiteral("50"));

    next = FakeResponse::json(200, R"({"items":[]})");
    // Only "not ok" is checked, because the text of a decoding error is not part of the contract.
    // The items list is valid, so the missing checkpoint has to be the cause.
    EXPECT_NE(outcome(transport.snapshot(kAccount, std::nullopt)), QStringLiteral("ok")) << "no checkpoint: undecodable";
    // sync_token is present here, so the page must fail for has_more alone. The change feed does
    // not read its absence as false, unlike the snapshot above.
    next = FakeResponse::json(200, R"({"items":[],"sync_token":"t2","next_cursor":"ignored"})");
    EXPECT_NE(outcome(transport.changes(kAccount, QStringLiteral("t1"))), QStringLiteral("ok")) << "no has_more: undecodable";
}

TEST_F(SyncConnection, DirectoryAnswers)
{
    const QString path = QStringLiteral("/v1/conversations/directory");
    // For the directory a 404 is an empty optional and no error, whereas the same status on a
    // conversation write gives "held".
    next = FakeResponse::json(404, R"({"error":{}})");
    EXPECT_FALSE(vesko::test::runTask(transport.directory(kAccount)));
    next = FakeResponse::json(200, R"({"updated_at":"2025-03-01","payload":"p"})");
    EXPECT_FALSE(vesko::test::runTask(transport.directory(kAccount))) << "a date without a time is no directory";
    next = FakeResponse::json(200, R"({"updated_at":"2025-03-01T10:00:00.000Z","payload":"p"})");
    const auto document = vesko::test::runTask(transport.directory(kAccount));
    ASSERT_TRUE(document);
    EXPECT_EQ(document->second, QStringLiteral("p"));

    // The result follows accepted alone: the unreadable updated_at does not turn an accepted write
    // into a failure.
    next = FakeResponse::json(200, R"({"accepted":true,"updated_at":"x"})");
    EXPECT_TRUE(vesko::test::runTask(transport.uploadDirectory(kAccount, QDateTime(QDate(2025, 3, 1), QTime(10, 0), Qt::UTC), QStringLiteral("p"))));
    // The time was built without milliseconds and is still written with three digits, the same
    // form the conversation write uses.
    EXPECT_EQ(json::Json::parse(server.requests().back().body.toStdString())["updated_at"], "2025-03-01T10:00:00.000Z");
}

TEST_F(SyncConnection, CredentialsAreCheckedBeforeSending)
{
    struct Case {
        std::optional<QString> token;
        std::optional<QString> account;
        QString expected;
    };
    // The first two rows have the right account but no usable token and ask for a sign-in. The
    // last two have a token but no account, or another one than the operation names, and end as a
    // cancellation.
    const Case cases[] = {
        {std::nullopt, kAccount, ConversationSyncConnection::signInMessage()},
        {QString(), kAccount, ConversationSyncConnection::signInMessage()},
        {QStringLiteral("t"), std::nullopt, QStringLiteral("cancelled")},
        {QStringLiteral("t"), QStringLiteral("7c1d2e3f-aaaa-4bbb-8ccc-ddddeeeeffff"), QStringLiteral("cancelled")},
    };
    for (const auto &c : cases) {
        credentials.accessToken = c.token;
        credentials.accountID = c.account;
        EXPECT_EQ(outcome(upload()), c.expected);
        EXPECT_EQ(outcome(transport.remove(kAccount, kConversation)), c.expected);
    }
    // Checked once after the loop, so it covers all eight calls: four rows, each with an upload
    // and a remove.
    EXPECT_TRUE(server.requests().empty());
    // Good credentials again, so the next refusal can come only from the malformed conversation
    // id.
    credentials.accessToken = QStringLiteral("t");
    credentials.accountID = kAccount;
    EXPECT_EQ(outcome(transport.upload(kAccount, QStringLiteral("../etc"), {}, {}, QString(), false)),
              QStringLiteral("Некорректный идентификатор разговора"));
    EXPECT_TRUE(server.requests().empty());
}

} // namespace vesko::syncconnectiontest

// --- the connection's events over a conversations model -------------------------------------------

#include "enginefixture.h"
#include "fakehostedbackend.h"
#include "hostedbackendconfig.h"

#include <service/hostedbackend.h>
#include <service/realtimesync.h>
#include <service/sessionstorage.h>
#include <shared/deviceonlypolicy.h>

namespace vesko::syncconnectiontest {

/// The connection over the conversations model with a fake engine, its realtime subscription
/// over the fake hosted backend, all on the virtual clock.
class SyncConnectionEvents : public vesko::test::Engine {
public:
    vesko::test::FakeHostedBackend backend;
    MemorySessionStorage storage;
    std::unique_ptr<HostedBackendClient> client;
    // Not an owner: the object belongs to connection once connect() has run, and the pointer must
    // not be used after connection is reset.
    RealtimeSync *realtime = nullptr;
    FakeReachability reachability;
    APISessionPool pool{clock, reachability};
    std::unique_ptr<ConversationSyncConnection> connection;

    HostedBackendConfig config() const
    {
        return vesko::test::hostedConfigOf(backend);
    }

    // Kept out of SetUp() so that a case can sign the engine in first and clear its recorded calls
    // before the connection exists.
    void connect()
    {
        // The backend starts from the virtual clock's time, in whole seconds, before the sign-in,
        // so both sides agree on the present.
        backend.setNow(clock.wallNow().toSecsSinceEpoch());
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret"), vesko::test::kEngineOwner);
        client = std::make_unique<HostedBackendClient>(config(), storage, clock);
        vesko::test::runTask(client->signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
        auto subscription = std::make_unique<RealtimeSync>(QStringList{QStringLiteral("conversation_sync_events")}, QStringLiteral("account_id"),
                                                           QStringLiteral("conversations"), client->realtime(), defaults, clock);
        // Taken before the std::move below, which leaves subscription empty.
        realtime = subscription.get();
        // Captured by value in the callback, so unlike in the first fixture these credentials stay
        // the same for the life of the connection.
        vesko::ConversationSyncCredentials credentials{QStringLiteral("http://127.0.0.1:9"), QStringLiteral("t"), vesko::test::kEngineOwner};
        connection = std::make_unique<ConversationSyncConnection>(
            *model, std::make_shared<ConversationSyncTransportSlot>(), [credentials] { return credentials; },
            [this] { return VeskoAPIClient(pool.session(60, 120), ServiceEnvironment{&defaults}); }, std::move(subscription), defaults,
            &clock);
    }
    void TearDown() override
    {
        // The connection owns the subscription built on client->realtime() and refers to the
        // engine's model, so it goes first, then the client, and the base fixture's parts last.
        connection.reset();
        client.reset();
        vesko::test::Engine::TearDown();
    }
    /// Moves the virtual clock on in small steps, serving the sockets in between.
    void wait(double seconds)
    {
        // One step is 100 virtual milliseconds: wait(0.2) makes 2 steps and wait(3) makes 30.
        // lround keeps a product just under a whole number from losing a step. Below 0.05 seconds
        // no step is made and only the last processEvents runs.
        for (int step = 0; step < int(std::lround(seconds * 10)); ++step) {
            // Sockets work in real time while the timers wait for the virtual clock, so each step
            // first gives the sockets a few short turns. Jumping the whole period at once would
            // let timers fire before data already on its way was read.
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            clock.advance(std::chrono::milliseconds(100));
        }
        QCoreApplication::processEvents();
    }
    void setPrivate(bool on)
    {
        defaults.setValue(recognitionPreferenceKey(vesko::test::kEngineOwner), on ? QStringLiteral("local") : QStringLiteral("cloud"));
        // Posted after the setting is written, so whoever the notice wakes finds the new value.
        DictationPrivacyNotifier::shared()->post();
        wait(0.2);
    }
};

TEST_F(SyncConnectionEvents, AnEngineThereFirstGetsAPassHalfASecondLater)
{
    signIn();
    // Drops what signing in recorded. The exact list below then shows that connecting asks for
    // this one pass and nothing else.
    sync().calls.clear();
    connect();
    EXPECT_EQ(sync().calls, QStringList{QStringLiteral("schedule(0.5)")});
}

TEST_F(SyncConnectionEvents, ARowOfTheAccountAsksForOnePass)
{
    signIn();
    connect();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return realtime->isConnected(); }));
    int received = 0;
    // Counts rows on the channel itself, so the case knows they have arrived before it moves the
    // virtual clock. Without it, a late row could be mistaken for a pass that never came.
    QObject::connect(realtime->channel(), &RealtimeChannel::change, [&received] { ++received; });
    const int before = sync().passes;
    backend.insertRow(QStringLiteral("conversation_sync_events"), {{"account_id", vesko::test::kEngineOwner.toStdString()}});
    backend.insertRow(QStringLiteral("conversation_sync_events"), {{"account_id", vesko::test::kEngineOther.toStdString()}});
    backend.insertRow(QStringLiteral("conversation_sync_events"), {{"account_id", vesko::test::kEngineOwner.toStdString()}});
    ASSERT_TRUE(vesko::test::spinUntil([&] { return received == 2; })) << "the account's two rows arrive, the other's not";
    wait(3);
    EXPECT_EQ(sync().passes, before + 1) << "a burst of the account's rows is one pass";
}

TEST_F(SyncConnectionEvents, TheSubscriptionFollowsTheEnginesAccount)
{
    signIn();
    connect();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return realtime->isConnected(); }));
    // The next check follows with no event loop turn, so the disconnection has to happen within
    // setAccount() itself.
    model->setAccount(std::nullopt);
    EXPECT_FALSE(realtime->isConnected()) << "signed out: no account's rows to hear";
    signIn();
    EXPECT_TRUE(vesko::test::spinUntil([&] { return realtime->isConnected(); })) << "signed in again: subscribed again";
}

TEST_F(SyncConnectionEvents, PrivateModeStopsTheEngineAndTheSubscriptionAndLeavingItSnapshots)
{
    signIn();
    connect();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return realtime->isConnected(); }));
    sync().calls.clear();
    setPrivate(true);
    EXPECT_EQ(sync().calls, QStringList{QStringLiteral("cancel")});
    EXPECT_FALSE(realtime->isConnected());
    EXPECT_TRUE(model->isPrivateMode());
    // Taken after the switch, so passes made earlier do not count. Nothing signals a pass that
    // does not happen, hence the three virtual seconds before the comparison.
    const int passes = sync().passes;
    backend.insertRow(QStringLiteral("conversation_sync_events"), {{"account_id", vesko::test::kEngineOwner.toStdString()}});
    wait(3);
    EXPECT_EQ(sync().passes, passes) << "no realtime pass while private";

    sync().calls.clear();
    setPrivate(false);
    EXPECT_EQ(sync().calls, QStringList{QStringLiteral("resetToken")}) << "the next pass reads a full snapshot";
    EXPECT_TRUE(vesko::test::spinUntil([&] { return realtime->isConnected(); }));
}

TEST_F(SyncConnectionEvents, EachActivationAsksForOnePass)
{
    signIn();
    connect();
    const int before = sync().passes;
    // Each activation has its own wait and check, so its pass is counted before the next
    // activation is made.
    connection->appDidBecomeActive();
    wait(0.1);
    EXPECT_EQ(sync().passes, before + 1);
    connection->appDidBecomeActive();
    wait(0.1);
    EXPECT_EQ(sync().passes, before + 2);
}

} // namespace vesko::syncconnectiontest
