// The hosted-backend client against the fake backend: sign-in, refresh, deep links, user
// metadata, table reads, storage, the keyring session, and realtime subscriptions with their
// debounce and back-off.

#include "servicetestsupport.h"

#include "clock.h"

#include "typedsettings.h"
#include "virtualclock.h"

#include <coroutinetest.h>
#include <fakehostedbackend.h>
#include <hostedbackendconfig.h>
#include <testenvironment.h>

#include <service/hostedbackend.h>
#include <service/realtimesync.h>

#include <shared/deviceonlypolicy.h>

#include <QTimer>

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <QThread>

using namespace vesko;
using namespace vesko::test;

namespace {

const QString kUser = QStringLiteral("0b8c6c4e-8f43-4f7b-9a62-3f0c2a1d9e10");

class HostedBackendTest : public IsolatedTest {
protected:
    void SetUp() override
    {
        backend.setNow(clock.wallNow().toSecsSinceEpoch());
        backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret"), kUser, {{"first_name", "Анна"}});
    }
    HostedBackendConfig config() const
    {
        return vesko::test::hostedConfigOf(backend);
    }

    /// Runs the event loop with the virtual clock moving on in small steps until `pred` holds.
    bool advanceUntil(const std::function<bool()> &pred, Duration limit, Duration step = std::chrono::milliseconds(100))
    {
        Duration passed{0};
        while (!pred()) {
            if (passed > limit)
                return false;
            QThread::usleep(500);
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (pred())
                return true;
            clock.advance(step);
            passed += step;
        }
        return true;
    }

    VirtualClock clock;
    FakeHostedBackend backend;
    MemorySessionStorage storage;
    HostedBackendClient client{config(), storage, clock};
};

TEST_F(HostedBackendTest, PasswordSignInAndRefresh)
{
    EXPECT_THROW(runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("wrong"))), HostedBackendError);
    const auto session = runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
    EXPECT_EQ(session.user.id, kUser);
    EXPECT_EQ(client.currentUser()->userMetadata["first_name"], "Анна");

    // The token handler: a newer token comes back as it is; the stale one is refreshed.
    EXPECT_EQ(runTask(refreshAccessToken(client, QStringLiteral("older-token"))), session.accessToken);
    EXPECT_EQ(backend.refreshCount(), 0);
    const auto fresh = runTask(refreshAccessToken(client, session.accessToken));
    ASSERT_TRUE(fresh);
    EXPECT_NE(*fresh, session.accessToken);
    EXPECT_EQ(backend.refreshCount(), 1);
    EXPECT_EQ(client.storedSession()->accessToken, *fresh);

    // An expired session is refreshed before it is handed out.
    clock.advance(std::chrono::hours(2));
    backend.setNow(clock.wallNow().toSecsSinceEpoch());
    const auto renewed = runTask(client.currentSession());
    EXPECT_EQ(backend.refreshCount(), 2);
    EXPECT_GT(renewed.expiresAt, clock.wallNow().toSecsSinceEpoch());

    // Through the service client: a 401 is retried with the refreshed session's token.
    FakeHttpServer service;
    ReplyQueue replies{service};
    replies.push("GET", "/v1/devices", FakeResponse::json(401, R"({"error":{"code":"unauthorized","message":"m"}})"));
    replies.push("GET", "/v1/devices", FakeResponse::json(200, R"({"devices":[]})"));
    installTokenRefreshHandler(client);
    ClientRig rig;
    auto api = rig.client();
    const QString before = client.storedSession()->accessToken;
    EXPECT_TRUE(runTask(api.listDevices(service.baseUrl().toString(), before)).empty());
    EXPECT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[1].header("Authorization"), "Bearer " + client.storedSession()->accessToken.toUtf8());
    EXPECT_NE(client.storedSession()->accessToken, before);
    APIRequestAuthorizer::setRefreshHandler({});

    runTask(client.signOut());
    EXPECT_FALSE(client.storedSession());
    EXPECT_EQ(runTask(refreshAccessToken(client, *fresh)), std::nullopt);
}

// A sign-out takes the session off this computer at once: a refresh whose answer comes after
// it, and a user update answered while the revocation is on its way, store nothing again and
// report no session.
TEST_F(HostedBackendTest, NoAnswerOnItsWayBringsASignedOutSessionBack)
{
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
    std::vector<bool> held;
    QObject::connect(&client, &HostedBackendClient::sessionChanged, &client, [&] { held.push_back(client.storedSession().has_value()); });
    // The refresh's answer comes a moment later; the revocation is answered at once.
    FakeResponse late = FakeResponse::json(200, QByteArray::fromStdString(nlohmann::json{
        {"access_token", backend.accessTokenFor(kUser).toStdString()}, {"refresh_token", "refresh-late"}, {"expires_in", 3600},
        {"user", {{"id", kUser.toStdString()}}}}.dump()));
    late.delay = std::chrono::milliseconds(300);
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), late);
    bool refreshed = false;
    bool refused = false;
    auto refresh = [&]() -> QCoro::Task<> {
        try {
            co_await client.refreshSession();
            refreshed = true;
        } catch (const HostedBackendError &) {
            refused = true;
        }
    };
    bool updated = false;
    const nlohmann::json rename = {{"data", {{"first_name", "Аня"}}}};
    auto update = [&]() -> QCoro::Task<> {
        try {
            co_await client.updateUser(rename);
        } catch (...) {
        }
        updated = true;
    };
    auto refreshing = refresh();
    auto updating = update();
    runTask(client.signOut());
    EXPECT_FALSE(client.storedSession()) << "the session stayed while it was revoked";
    ASSERT_TRUE(spinUntil([&] { return (refreshed || refused) && updated; }));
    EXPECT_TRUE(refused) << "the refresh answered after the sign-out handed out a session";
    EXPECT_FALSE(client.storedSession());
    EXPECT_TRUE(std::find(held.begin(), held.end(), true) == held.end()) << "the session came back";
    const auto revocations = backend.http().requests("POST", QStringLiteral("/auth/v1/logout"));
    ASSERT_EQ(revocations.size(), 1u);
    EXPECT_TRUE(backend.userIdForToken(revocations.front().header("authorization")) == kUser) << "the revocation names no session";
}

TEST_F(HostedBackendTest, DeepLinksNeedAPendingFlowAndNeverSwitchAccounts)
{
    AuthCallbackCredential link;
    link.kind = AuthCallbackCredential::Kind::code;
    link.code = backend.issueAuthCode(kUser, QStringLiteral("x"));
    link.state = QStringLiteral("whatever");
    try {
        runTask(client.completeAuthLink(link));
        FAIL();
    } catch (const AuthLinkFailure &e) {
        EXPECT_EQ(e.kind(), AuthLinkFailure::Kind::invalidLink);
    }
    EXPECT_FALSE(client.storedSession());

    // Sign-up starts a flow; the confirmation link carries the code and the state.
    EXPECT_FALSE(runTask(client.signUp(QStringLiteral("new@example.com"), QStringLiteral("pw"), {{"first_name", "Ян"}})));
    EXPECT_TRUE(client.hasPendingFlow());
    const QUrl redirect(backend.lastRedirect());
    EXPECT_EQ(redirect.toString(QUrl::RemoveQuery), QStringLiteral("vesko://auth/callback"));
    const QString state = QUrlQuery(redirect).queryItemValue(QStringLiteral("state"));
    ASSERT_FALSE(state.isEmpty());

    AuthCallbackCredential wrongState = link;
    wrongState.code = backend.issueAuthCode(kUser, backend.lastCodeChallenge());
    EXPECT_THROW(runTask(client.completeAuthLink(wrongState)), AuthLinkFailure);

    AuthCallbackCredential good;
    good.kind = AuthCallbackCredential::Kind::code;
    good.code = backend.issueAuthCode(kUser, backend.lastCodeChallenge());
    good.state = state;
    const auto session = runTask(client.completeAuthLink(good));
    EXPECT_EQ(session.user.id, kUser);
    EXPECT_FALSE(client.hasPendingFlow());

    // A later link for another account does not replace the signed-in one.
    runTask(client.sendPasswordRecovery(QStringLiteral("other@example.com")));
    const QString otherState = QUrlQuery(QUrl(backend.lastRedirect())).queryItemValue(QStringLiteral("state"));
    EXPECT_TRUE(backend.lastRedirect().startsWith(QStringLiteral("vesko://auth/recovery")));
    const QString other = QStringLiteral("11111111-2222-4333-8444-555555555555");
    backend.addUser(QStringLiteral("other@example.com"), QStringLiteral("pw"), other);
    AuthCallbackCredential foreign;
    foreign.kind = AuthCallbackCredential::Kind::code;
    foreign.code = backend.issueAuthCode(other, backend.lastCodeChallenge());
    foreign.state = otherState;
    try {
        runTask(client.completeAuthLink(foreign));
        FAIL();
    } catch (const AuthLinkFailure &e) {
        EXPECT_EQ(e.kind(), AuthLinkFailure::Kind::otherAccount);
        // The user is told what an unusable link tells.
        EXPECT_EQ(e.description(), AuthLinkFailure::description(AuthLinkFailure::Kind::invalidLink));
        EXPECT_EQ(QString::fromUtf8(e.what()), e.description());
    }
    EXPECT_EQ(client.storedSession()->user.id, kUser);

    // A recovery hash the backend answers without a session is an invalid link.
    AuthCallbackCredential hash;
    hash.kind = AuthCallbackCredential::Kind::recoveryHash;
    hash.tokenHash = QStringLiteral("h");
    hash.state = otherState;
    EXPECT_THROW(runTask(client.completeAuthLink(hash)), HostedBackendError);
}

// A pending flow that does not read as one this client wrote refuses the link and stays
// stored as it was.
TEST_F(HostedBackendTest, AStoredFlowThatDoesNotReadRefusesTheLinkAndStays)
{
    const QByteArray cases[] = {
        "not json",
        "[]",
        R"({"kind":"signup","state":"s1"})",
        R"({"kind":"signup","verifier":"","state":"s1"})",
        R"({"kind":"signup","verifier":7,"state":"s1"})",
        R"({"kind":"signup","verifier":"v","state":""})",
    };
    for (const QByteArray &stored : cases) {
        SCOPED_TRACE(stored.toStdString());
        storage.store(QStringLiteral("pending-flow"), stored);
        AuthCallbackCredential link;
        link.kind = AuthCallbackCredential::Kind::code;
        link.code = backend.issueAuthCode(kUser, QStringLiteral("x"));
        link.state = QStringLiteral("s1");
        try {
            runTask(client.completeAuthLink(link));
            ADD_FAILURE() << "the link was taken";
        } catch (const AuthLinkFailure &e) {
            EXPECT_EQ(e.kind(), AuthLinkFailure::Kind::invalidLink);
        }
        EXPECT_EQ(storage.retrieve(QStringLiteral("pending-flow")), stored);
        EXPECT_FALSE(client.storedSession());
    }

    // What the client writes reads back as the same flow.
    const PendingAuthFlow flow{QStringLiteral("recovery"), QStringLiteral("verifier"), QStringLiteral("state")};
    EXPECT_EQ(PendingAuthFlow::decode(flow.encode()), flow);
}

// Every refusal of the backend is its status with the body's code and message, whatever the
// body holds; a 2xx body that is no JSON is refused as such.
TEST_F(HostedBackendTest, AnswersAreReadIntoTheirStatusCodeAndMessage)
{
    struct Case {
        int status;
        QByteArray body;
        const char *code;
        const char *message;
    };
    const Case cases[] = {
        {400, R"({"error_code":"invalid_credentials","msg":"Invalid login credentials"})", "invalid_credentials", "Invalid login credentials"},
        {400, R"({"error":"invalid_grant","error_description":"x","message":"Refresh Token Not Found"})", "invalid_grant", "Refresh Token Not Found"},
        {422, R"({"error_code":7,"error":"weak_password","msg":["a"]})", "weak_password", ""},
        {502, "<html>upstream</html>", "", ""},
        {404, "", "", ""},
        {503, "[1,2]", "", ""},
        {200, "<html>", "invalid_json", "the answer is not JSON"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.body.toStdString());
        try {
            (void)hostedAnswer(c.status, c.body);
            ADD_FAILURE() << "taken as an answer";
        } catch (const HostedBackendError &e) {
            EXPECT_EQ(e.status(), c.status);
            EXPECT_EQ(e.code(), QString::fromUtf8(c.code));
            EXPECT_EQ(e.message(), QString::fromUtf8(c.message));
        }
    }
    EXPECT_EQ(hostedAnswer(204, QByteArray()), nlohmann::json::object());
    EXPECT_EQ(hostedAnswer(200, R"([{"id":1}])"), nlohmann::json::parse(R"([{"id":1}])"));
}

TEST_F(HostedBackendTest, UserNameTablesAndPrivateStorage)
{
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
    runTask(syncUserName(client, kUser.toUpper(), QStringLiteral("  ") + QString(70, u'Я'), QStringLiteral(" Иванова ")));
    EXPECT_EQ(backend.userMetadata(kUser)["first_name"], QString(60, u'Я').toStdString());
    EXPECT_EQ(backend.userMetadata(kUser)["last_name"], "Иванова");
    const int before = int(backend.http().requests().size());
    runTask(syncUserName(client, kUser, QString(60, u'Я'), std::nullopt)); // unchanged: nothing sent
    runTask(syncUserName(client, kUser, QStringLiteral("   "), QStringLiteral("X")));
    runTask(syncUserName(client, QStringLiteral("11111111-2222-4333-8444-555555555555"), QStringLiteral("Пётр"), std::nullopt));
    EXPECT_EQ(int(backend.http().requests().size()), before);

    backend.setTable(QStringLiteral("achievement_definitions"),
                     nlohmann::json::array({{{"id", "b"}, {"active", true}, {"sort", 2}}, {{"id", "a"}, {"active", true}, {"sort", 1}},
                                            {{"id", "c"}, {"active", false}, {"sort", 0}}, {{"id", "d"}, {"active", true}, {"sort", nullptr}}}));
    const auto rows = runTask(client.selectWhereEquals(QStringLiteral("achievement_definitions"), QStringLiteral("active"), true, QStringLiteral("sort")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["id"], "a");
    EXPECT_EQ(rows[2]["id"], "d");
    EXPECT_THROW(runTask(client.selectWhereEquals(QStringLiteral("t;drop"), QStringLiteral("a"), true, QStringLiteral("b"))), std::invalid_argument);

    const QString first = runTask(uploadProblemDiagnostics(client, kUser, "log text"));
    const QString second = runTask(uploadProblemDiagnostics(client, kUser, "log text"));
    EXPECT_NE(first, second);
    EXPECT_TRUE(first.startsWith(kUser + QStringLiteral("/macos_")) && first.endsWith(QStringLiteral(".txt")));
    EXPECT_FALSE(first.contains(QStringLiteral("http")));
    const auto &object = backend.objects().at(QStringLiteral("support-diagnostics/") + first);
    EXPECT_EQ(object.bytes, "log text");
    EXPECT_EQ(object.contentType, "text/plain");
    EXPECT_EQ(object.upsert, "false");
    EXPECT_THROW(runTask(client.upload(QStringLiteral("avatars"), QStringLiteral("../x"), "b", QStringLiteral("t"), QStringLiteral("1"), false)),
                 std::invalid_argument);
}

TEST_F(HostedBackendTest, DeletionReauthenticationThroughAProviderIsUnavailable)
{
    try {
        runTask(reauthenticateForDeletion(QStringLiteral("google"), std::nullopt, std::nullopt));
        FAIL();
    } catch (const VeskoAPIError &e) {
        EXPECT_EQ(e.description(), QStringLiteral("Повтори вход через провайдера."));
    }
}

TEST_F(HostedBackendTest, KeyringStoresTheSessionWhenOneAnswers)
{
    SecretSessionStorage keyring(QStringLiteral("com.orvantelisoft.vesko.tests.") + QString::number(QCoreApplication::applicationPid()));
    keyring.store(QStringLiteral("session"), "{\"a\":1}");
    EXPECT_EQ(keyring.retrieve(QStringLiteral("session")), QByteArray("{\"a\":1}"));
    keyring.remove(QStringLiteral("session"));
    EXPECT_FALSE(keyring.retrieve(QStringLiteral("session")));
    // Without a keyring (no session bus in plain runs) the values stay in memory only.
    if (!SecretSessionStorage::finishWrites(std::chrono::seconds(30)) || !keyring.usesKeyring())
        GTEST_SKIP() << "no keyring here; memory fallback exercised";
}

TEST(HostedSessionAnswer, ExpiriesOfAnyNumberAreReadWithoutWrapping)
{
    constexpr qint64 now = 1'772'352'000;
    constexpr qint64 top = std::numeric_limits<qint64>::max();
    const std::pair<const char *, qint64> cases[] = {
        {R"("expires_at": 1772355600)", 1'772'355'600},
        {R"("expires_in": 3600)", now + 3600},
        {R"("expires_in": 3600.0)", now + 3600},
        {R"("expires_in": 9223372036854775807)", top},          // saturates: no refresh on every call
        {R"("expires_in": -9223372036854775808)", now + std::numeric_limits<qint64>::min()},
        {R"("expires_at": 1e300, "expires_in": 60)", now + 60}, // no whole second: the lifetime counts
        {R"("expires_at": 18446744073709551615)", 0},
        {R"("expires_in": 1.5)", 0},
        {R"("expires_in": "3600")", 0},
    };
    for (const auto &[members, expected] : cases) {
        const auto answer = nlohmann::json::parse(std::string(R"({"access_token": "a", "refresh_token": "r", )") + members + "}");
        EXPECT_EQ(HostedSession::fromJson(answer, now).expiresAt, expected) << members;
    }
}

class RealtimeTest : public HostedBackendTest {
protected:
    void SetUp() override
    {
        HostedBackendTest::SetUp();
        runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret")));
    }
    TypedSettings defaults;
    RealtimeSync sync{{QStringLiteral("transcripts")}, QStringLiteral("user_id"), QStringLiteral("vesko-transcripts"), client.realtime(),
                      defaults, clock};
    int calls = 0;
    RealtimeSync::Handler handler()
    {
        return [this]() -> QCoro::Task<> {
            ++calls;
            co_return;
        };
    }
};

TEST_F(HostedBackendTest, ARealtimeClientThatGoesAwayWhileItsSocketOpensLeavesNothingBehind)
{
    auto realtime = std::make_unique<RealtimeClient>(backend.realtimeUrl(), backend.anonKey(), [] { return QStringLiteral("token"); },
                                                     clock);
    RealtimeChannel *channel = realtime->channel(QStringLiteral("vesko-transcripts-test"));
    QCoro::Task<> subscribing = channel->subscribe();
    // Its end aborts the socket, which wakes the subscription after the client is gone.
    realtime.reset();
    bool done = false;
    QTimer::singleShot(200, [&done] { done = true; });
    spinUntil([&] { return done; });
    EXPECT_TRUE(subscribing.isReady());
}

TEST_F(RealtimeTest, ABurstOfInsertsGivesOneDebouncedCatchUp)
{
    sync.start(kUser, handler());
    ASSERT_TRUE(spinUntil([&] { return sync.isConnected(); }));
    EXPECT_TRUE(sync.channel()->name().startsWith(QStringLiteral("vesko-transcripts-") + kUser + u'-'));
    EXPECT_EQ(calls, 0); // the first subscription calls nothing
    int received = 0;
    QObject::connect(sync.channel(), &RealtimeChannel::change, [&received] { ++received; });
    auto burst = [&](int n) {
        for (int i = 0; i < n; ++i)
            backend.insertRow(QStringLiteral("transcripts"), {{"user_id", kUser.toStdString()}, {"id", i}});
        backend.insertRow(QStringLiteral("transcripts"), {{"user_id", "someone-else"}});
        const int expected = received + n;
        ASSERT_TRUE(spinUntil([&] { return received == expected; }));
    };
    burst(5);
    clock.advance(std::chrono::seconds(1));
    burst(5); // restarts the wait
    clock.advance(std::chrono::milliseconds(1400));
    EXPECT_EQ(calls, 0);
    clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(calls, 1);
    clock.advance(std::chrono::seconds(5));
    EXPECT_EQ(calls, 1);

    // A second start for the same user only swaps the handler.
    const int joins = backend.joinCount();
    sync.start(kUser, handler());
    EXPECT_EQ(backend.joinCount(), joins);
    sync.stop();
    EXPECT_FALSE(sync.isConnected());
    backend.insertRow(QStringLiteral("transcripts"), {{"user_id", kUser.toStdString()}});
    advanceUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_EQ(calls, 1);
}

TEST_F(RealtimeTest, DroppedSocketBacksOffThenCatchesUp)
{
    sync.start(kUser, handler());
    ASSERT_TRUE(spinUntil([&] { return sync.isConnected(); }));
    const int joins = backend.joinCount();
    backend.dropRealtime(true);
    ASSERT_TRUE(spinUntil([&] { return !sync.isConnected(); }));
    const int sockets = backend.connectionCount();
    // The first attempt comes 2 s after the drop and is refused.
    EXPECT_FALSE(advanceUntil([&] { return backend.connectionCount() > sockets; }, std::chrono::milliseconds(1800)));
    ASSERT_TRUE(advanceUntil([&] { return backend.connectionCount() > sockets; }, std::chrono::milliseconds(500)));
    backend.acceptRealtime();
    // The next one 5 s later joins again, and the handler is called once, 1.5 s after that.
    EXPECT_FALSE(advanceUntil([&] { return sync.isConnected(); }, std::chrono::milliseconds(4500)));
    ASSERT_TRUE(advanceUntil([&] { return sync.isConnected(); }, std::chrono::milliseconds(1000)));
    EXPECT_EQ(backend.connectionCount(), sockets + 2);
    EXPECT_EQ(calls, 0);
    ASSERT_TRUE(advanceUntil([&] { return calls == 1; }, std::chrono::seconds(2)));
    EXPECT_GT(backend.joinCount(), joins);
    advanceUntil([] { return false; }, std::chrono::seconds(3));
    EXPECT_EQ(calls, 1);
}

// The connection stays open but the server stops answering (packets dropped on the way): the
// heartbeat that goes unanswered until the next one is due ends it, and the subscription comes
// back through the back-off once the server answers again.
TEST_F(RealtimeTest, AnUnansweredHeartbeatEndsASilentConnectionAndItComesBack)
{
    sync.start(kUser, handler());
    ASSERT_TRUE(spinUntil([&] { return sync.isConnected(); }));
    const int joins = backend.joinCount();
    const int sockets = backend.connectionCount();
    backend.silenceRealtime(true);
    // The first heartbeat goes out at 25 s; until the next one is due nothing is decided.
    EXPECT_FALSE(advanceUntil([&] { return !sync.isConnected(); }, std::chrono::seconds(49)));
    ASSERT_TRUE(advanceUntil([&] { return !sync.isConnected(); }, std::chrono::seconds(2)));
    backend.silenceRealtime(false);
    ASSERT_TRUE(advanceUntil([&] { return sync.isConnected(); }, std::chrono::seconds(5)));
    EXPECT_GT(backend.connectionCount(), sockets);
    EXPECT_EQ(backend.joinCount(), joins + 1);
    ASSERT_TRUE(advanceUntil([&] { return calls == 1; }, std::chrono::seconds(3)));

    // A server that answers keeps the connection for as long as it lives.
    EXPECT_FALSE(advanceUntil([&] { return !sync.isConnected(); }, std::chrono::seconds(120)));
    EXPECT_EQ(backend.joinCount(), joins + 1);
}

// Two subscriptions share the client's socket, as the transcript history and the conversation
// sync do; the server ends the connection while both are live, or while their joins wait for
// an answer. Each subscription comes back on its own after the back-off and catches up once.
TEST_F(RealtimeTest, TheConnectionEndingUnderTwoSubscriptionsBringsBothBack)
{
    struct Case {
        const char *name;
        FakeHostedBackend::SocketEnd end;
        bool joinsWaiting;
    };
    const Case cases[] = {
        {"close frame while live", FakeHostedBackend::SocketEnd::closeFrame, false},
        {"dropped while live", FakeHostedBackend::SocketEnd::drop, false},
        {"close frame while joining", FakeHostedBackend::SocketEnd::closeFrame, true},
        {"dropped while joining", FakeHostedBackend::SocketEnd::drop, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RealtimeSync conversations{{QStringLiteral("conversation_sync_events")}, QStringLiteral("account_id"), QStringLiteral("conversations"),
                                   client.realtime(), defaults, clock};
        int conversationCalls = 0;
        calls = 0;
        backend.holdJoins(c.joinsWaiting);
        const int joinsBefore = backend.joinCount();
        sync.start(kUser, handler());
        conversations.start(kUser, [&conversationCalls]() -> QCoro::Task<> {
            ++conversationCalls;
            co_return;
        });
        if (c.joinsWaiting)
            ASSERT_TRUE(spinUntil([&] { return backend.joinCount() == joinsBefore + 2; }));
        else
            ASSERT_TRUE(spinUntil([&] { return sync.isConnected() && conversations.isConnected(); }));

        backend.dropRealtime(false, c.end);
        ASSERT_TRUE(spinUntil([&] { return !sync.isConnected() && !conversations.isConnected() && !sync.channel() && !conversations.channel(); }));
        backend.holdJoins(false);
        // Both come back 2 s later with new channels, and each calls its owner once to catch up.
        ASSERT_TRUE(advanceUntil([&] { return sync.isConnected() && conversations.isConnected(); }, std::chrono::seconds(5)));
        EXPECT_EQ(backend.joinCount(), joinsBefore + 4);
        ASSERT_TRUE(advanceUntil([&] { return calls == 1 && conversationCalls == 1; }, std::chrono::seconds(3)));
        advanceUntil([] { return false; }, std::chrono::seconds(3));
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(conversationCalls, 1);
        EXPECT_EQ(client.realtime().channelCount(), 2u);
        sync.stop();
        conversations.stop();
        spinUntil([&] { return client.realtime().channelCount() == 0; });
    }
}

TEST_F(RealtimeTest, BackOffDelaysAndDeviceOnly)
{
    EXPECT_EQ(RealtimeSync::reconnectDelay(0), std::chrono::seconds(2));
    EXPECT_EQ(RealtimeSync::reconnectDelay(1), std::chrono::seconds(5));
    EXPECT_EQ(RealtimeSync::reconnectDelay(2), std::chrono::seconds(15));
    EXPECT_EQ(RealtimeSync::reconnectDelay(3), std::chrono::seconds(30));
    EXPECT_EQ(RealtimeSync::reconnectDelay(4), std::chrono::seconds(60));
    EXPECT_EQ(RealtimeSync::reconnectDelay(9), std::chrono::seconds(60));

    defaults.setValue(recognitionPreferenceKey(kUser), QStringLiteral("onDevice"));
    sync.start(kUser, handler());
    EXPECT_FALSE(sync.channel());
    QCoreApplication::processEvents();
    EXPECT_EQ(backend.joinCount(), 0);
}

} // namespace
