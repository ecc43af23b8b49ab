// Sign-in state and account activation: one account request per access token, the generation
// check around it, the refresh fast path, the signed-out clean-up and the order in which the
// per-account services are switched.
#include "apptestsupport.h"

#include <support/clock.h>
#include <support/typedsettings.h>
#include "serviceapiclient.h"

#include "coroutinetest.h"
#include "fakehttpserver.h"
#include "testenvironment.h"
#include "virtualclock.h"

#include <dictionary/dictionarymanager.h>
#include <service/fakereachability.h>
#include <service/requestauthorizer.h>

#include <gtest/gtest.h>

using namespace vesko;
using namespace vesko::app;
using namespace vesko::app::test;
using namespace std::chrono_literals;

namespace {

// Builds a real AppModel and follows an account through sign-in, token refresh, switch and
// sign-out. By default the rig's fake client answers account requests and counts them;
// useService() replaces it with the real client and a local HTTP server. Events sent through the
// hosted fake are queued, so a test raises the resolving flag, sends an event and spins until the
// flag falls, which tells that the event has been handled. The rig's log gathers the calls of
// several services in one list, and the order in which they are switched is read from it.
const QString kActivationUser = QStringLiteral("3f2504e0-4f89-41d3-9a0c-0305e82c3301");
const QString kOtherActivationUser = QStringLiteral("0a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d");

/// `calls` run the groups one after another; the calls inside a group in any order.
void expectGroupsInOrder(const QStringList &calls, const std::vector<QStringList> &groups)
{
    // Start of the current group in the flat list; it moves on by the expected size of each group,
    // so a missing or extra call also shifts the groups after it.
    qsizetype at = 0;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "group " << i << ": " << groups[i].join(u", ").toStdString());
        // mid() stops at the end of the list, so too few calls give a shorter group and a
        // mismatch, not an access out of range.
        QStringList got = calls.mid(at, groups[i].size());
        QStringList want = groups[i];
        // Both sides are sorted copies, which is what makes the order inside a group irrelevant
        // while the groups stay in sequence.
        got.sort();
        want.sort();
        EXPECT_EQ(got, want);
        at += groups[i].size();
    }
    // Without this check, calls made after the last expected group would go unnoticed.
    EXPECT_EQ(at, calls.size()) << "calls after the last group: " << calls.mid(at).join(u", ").toStdString();
}

/// An unsigned token naming `subject`, valid for a day (or for `lifetime` seconds).
QString jwtFor(const QString &subject, const QString &salt = QStringLiteral("a"), qint64 lifetime = 86400)
{
    // Token parts are base64url without padding, the form in which a JWT carries its JSON.
    const auto part = [](const QByteArray &json) { return json.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals); };
    // A negative lifetime gives a token that has already expired: -100 puts its end 100 seconds
    // into the past.
    const qint64 exp = QDateTime::currentSecsSinceEpoch() + lifetime;
    // The salt goes into the payload because two tokens for the same subject made in the same
    // second would otherwise be equal, and the tests tell tokens apart by their text. The last
    // part is fixed text and no real signature.
    return QString::fromLatin1(part(R"({"alg":"none"})") + '.'
                               + part(QStringLiteral(R"({"sub":"%1","exp":%2,"n":"%3"})").arg(subject).arg(exp).arg(salt).toUtf8())
                               + ".sig");
}

QByteArray meReply(const QString &id, const QString &email)
{
    return QStringLiteral(R"({"user":{"id":"%1","locale":"ru","email":"%2","first_name":"Анна"}})").arg(id, email).toUtf8();
}

class ActivationTest : public vesko::test::IsolatedTest {
protected:
    ModelRig rig{env.root() + QStringLiteral("/diag")};
    vesko::test::FakeHttpServer server;
    FakeReachability reachability;
    // Takes the reachability in its constructor, so it has to be declared after it.
    APISessionPool pool{Clock::system(), reachability};

    // The refresh handler is set on the class and would outlive the test. Handlers here refer to
    // local variables of the test body, so it must be removed before another test sends a request.
    void TearDown() override { APIRequestAuthorizer::setRefreshHandler({}); }

    /// The model talks to the local fake service through the real service client.
    void useService()
    {
        rig.baseURL = server.baseUrl().toString();
        // Keeps the earlier configure step and calls it first; the fake client that step puts in
        // is then replaced by the real one. Call useService() before build(), which is when the
        // services are configured.
        auto previous = rig.configure;
        rig.configure = [this, previous](AppModel::Services &s) {
            previous(s);
            auto context = std::make_shared<ServiceContext>(rig.settings, nullptr, pool);
            s.api = std::make_unique<ServiceAPIClient>(context);
        };
    }
    // Counts what reached the local server, so it tells something just after useService(); with
    // the fake client the count is rig.api->currentUserRequests.
    int meRequests() const { return server.count("GET", QStringLiteral("/v1/auth/me")); }
    HostedSession session(const QString &token, const QString &id = kActivationUser) const { return makeHostedSession(token, id); }
};

TEST_F(ActivationTest, InitialSessionMakesOneAccountRequestForBothCallers)
{
    useService();
    const QString token = jwtFor(kActivationUser);
    server.enqueue("GET", QStringLiteral("/v1/auth/me"), vesko::test::FakeResponse::json(200, meReply(kActivationUser, QStringLiteral("new@example.com"))));
    rig.storeSignedInUser(ModelRig::user(kActivationUser), token);
    // Wraps the function that useService() has just installed, so both steps run when the model is
    // built.
    rig.configure = [previous = rig.configure](AppModel::Services &s) {
        previous(s);
        // Makes the hosted fake send its initial-session event. The launch and that event then
        // both want the account for the same token, and they have to share one request.
        static_cast<FakeHostedAuthentication *>(s.hostedAuth.get())->sendsInitialSession = true;
    };
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession() && model.isAuthenticated(); }));
    // Let anything that is still coming arrive.
    vesko::test::runTask(sleepFor(Clock::system(), 100ms).then([](bool) {}));
    EXPECT_EQ(meRequests(), 1);
    const auto request = server.requests("GET", QStringLiteral("/v1/auth/me")).front();
    EXPECT_EQ(request.header("Authorization"), ("Bearer " + token).toUtf8());
    // The address comes from the reply, which shows that the stored user was replaced and not just
    // kept.
    EXPECT_EQ(rig.auth->currentUser()->email, QStringLiteral("new@example.com"));
    EXPECT_EQ(model.accountActivation().activationToken(), token);
    EXPECT_EQ(rig.hostedAuth->handlerInstalls, 1);
    EXPECT_EQ(rig.hostedAuth->autoRefreshStarts, 1);
    EXPECT_EQ(rig.analytics->sessionAccount, kActivationUser);
    EXPECT_EQ(model.dictionary().activeAccountID(), kActivationUser);
}

TEST_F(ActivationTest, RefusedAccountRequestAfterTheRetrySignsOut)
{
    useService();
    const QString token = jwtFor(kActivationUser);
    int refreshes = 0;
    // Stands in for the token renewal: it counts its calls and returns a token with salt "b",
    // different from the stored one.
    APIRequestAuthorizer::setRefreshHandler([&refreshes](QString) -> QCoro::Task<std::optional<QString>> {
        ++refreshes;
        co_return jwtFor(kActivationUser, QStringLiteral("b"));
    });
    // One refusal for the first request and one for its repeat. The path is 401, one renewal, a
    // second request, 401, and then the sign-out: two requests and one refresh.
    for (int status : {401, 401})
        server.enqueue("GET", QStringLiteral("/v1/auth/me"), vesko::test::FakeResponse::json(status, R"({"error":{"code":"unauthorized"}})"));
    rig.storeSignedInUser(ModelRig::user(kActivationUser), token);
    auto &model = rig.build();
    EXPECT_TRUE(model.isAuthenticated()); // restored at construction
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_EQ(meRequests(), 2);
    EXPECT_EQ(refreshes, 1);
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(rig.auth->currentUser());
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    EXPECT_EQ(rig.auth->authErrorText(), QStringLiteral("Не удалось загрузить аккаунт. Повтори вход."));
    // The token must not stay marked as activated, or a later sign-in with it would be taken for
    // done.
    EXPECT_FALSE(model.accountActivation().activationToken());
}

TEST_F(ActivationTest, ServerErrorWithAStoredUserStillActivates)
{
    useService();
    // A server error says nothing about the account, unlike the refusal in the test before, so the
    // stored user is enough to stay signed in.
    server.enqueue("GET", QStringLiteral("/v1/auth/me"), vesko::test::FakeResponse::json(500, R"({"error":{}})"));
    rig.storeSignedInUser(ModelRig::user(kActivationUser), jwtFor(kActivationUser));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(rig.auth->currentUser()->id, kActivationUser);
}

TEST_F(ActivationTest, OfflineStartWithAStoredUserEndsSignedIn)
{
    // The fake client has no account to give, so the launch's request fails. The stored user
    // carries the activation, and the automatic retry and the live sync are still started, once
    // each.
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_EQ(rig.api->currentUserRequests, 1);
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(rig.flow->retryScheduleCount, 1);
    EXPECT_EQ(rig.transcripts->startRealtimeCount, 1);
}

TEST_F(ActivationTest, FirstSignInOfflineStaysSignedOutAndTheSameTokenTriesAgain)
{
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_EQ(rig.api->currentUserRequests, 0); // no session held: nothing to load
    const auto s = session(QStringLiteral("t1"));
    // The same session is used twice. The first load fails with no stored user to fall back on, so
    // the model stays signed out and shows the error.
    vesko::test::runTask(model.accountActivation().activateSession(s));
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_EQ(rig.auth->authErrorText(), QStringLiteral("Не удалось загрузить аккаунт. Повтори вход."));
    // An empty activation token after the failure is what lets the second call with t1 send a
    // request instead of returning as already done.
    EXPECT_FALSE(model.accountActivation().activationToken());
    rig.api->currentUser = ModelRig::user(kActivationUser);
    vesko::test::runTask(model.accountActivation().activateSession(s));
    EXPECT_EQ(rig.api->currentUserRequests, 2);
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(rig.auth->currentUser()->email, QStringLiteral("anna@example.com"));
}

// Tokens that always look expired (a clock ahead of the backend's): each account request
// renews the token first, and the renewal sends a token-refreshed event. After a reply that
// does not decode, that event must not start the next load at once: it waits, longer after
// each failure, while the user's own sign-in still loads at once.
TEST_F(ActivationTest, AFailedLoadIsNotRepeatedAtOnceByTheRefreshItsRequestCaused)
{
    useService();
    // The waiting time between loads runs on this clock, which stands still until the test
    // advances it.
    VirtualClock clock;
    rig.clock = &clock;
    int refreshes = 0;
    APIRequestAuthorizer::setRefreshHandler([this, &refreshes](QString) -> QCoro::Task<std::optional<QString>> {
        // The renewed token has expired as well, so the next request will renew again; the counter
        // makes each one different.
        const QString fresh = jwtFor(kActivationUser, QStringLiteral("r%1").arg(++refreshes), -100);
        // Sent before the token is returned, that is, while the account request which asked for
        // the renewal is still under way.
        rig.hostedAuth->send(AuthEvent::tokenRefreshed, session(fresh));
        co_return fresh;
    });
    // Captured by reference, so the server starts to give good replies as soon as the test sets it
    // further down.
    bool decodes = false;
    server.setHandler([&decodes](const vesko::test::RecordedRequest &) {
        return decodes ? vesko::test::FakeResponse::json(200, meReply(kActivationUser, QStringLiteral("anna@example.com")))
                       : vesko::test::FakeResponse::json(200, "not an account");
    });
    // Just the account id is stored and no user, so a failed load cannot fall back on a stored one
    // and the model stays signed out.
    rig.settings.setValue(QStringLiteral("Vesko.sessionAccountID"), kActivationUser);
    rig.hostedToken = jwtFor(kActivationUser, QStringLiteral("a"), -100);
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    // Sleeps on the system clock to let events and replies come in. The model's own clock does not
    // move meanwhile, so the waiting time cannot run out here.
    const auto settle = [] { vesko::test::runTask(sleepFor(Clock::system(), 500ms).then([](bool) {})); };
    settle();
    const int first = meRequests();
    EXPECT_GE(first, 1);
    EXPECT_LE(first, 2); // the launch's load, and at most the one its refresh started meanwhile
    settle();
    EXPECT_EQ(meRequests(), first);
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_EQ(rig.auth->authErrorText(), QStringLiteral("Не удалось загрузить аккаунт. Повтори вход."));

    // Once the wait is over, the next refresh loads again (once: its own refresh waits again).
    clock.advance(5min);
    rig.hostedAuth->send(AuthEvent::tokenRefreshed, session(jwtFor(kActivationUser, QStringLiteral("later"), -100)));
    settle();
    // Exactly one more: the load renews its token, that sends a refresh event too, and the new
    // failure makes this event wait.
    EXPECT_EQ(meRequests(), first + 1);

    // Signing in again loads at once, wait or no wait; a good reply ends the waiting.
    decodes = true;
    // This token is valid for a day, so no renewal takes place. The direct call stands for the
    // user's own sign-in, which does not look at the wait, and brings the count to first + 2.
    vesko::test::runTask(model.accountActivation().activateSession(session(jwtFor(kActivationUser, QStringLiteral("signin")))));
    EXPECT_EQ(meRequests(), first + 2);
    EXPECT_TRUE(model.isAuthenticated());
}

TEST_F(ActivationTest, TokenRefreshAdoptsTheTokenWithoutARequest)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    ASSERT_EQ(rig.api->currentUserRequests, 1);
    // Raised by hand: the launch has already lowered it, and its next fall shows that the refresh
    // event has been handled.
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::tokenRefreshed, session(QStringLiteral("t2")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    // The account is known and just its token changed, so t2 is put in place in the activation,
    // the sign-in manager and the analytics with the count still at 1.
    EXPECT_EQ(rig.api->currentUserRequests, 1);
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(model.accountActivation().activationToken(), QStringLiteral("t2"));
    EXPECT_EQ(rig.auth->memoryToken(), QStringLiteral("t2"));
    EXPECT_EQ(rig.analytics->sessionToken, QStringLiteral("t2"));
    // The next request with that token returns at once.
    vesko::test::runTask(model.accountActivation().activateSession(session(QStringLiteral("t2"))));
    EXPECT_EQ(rig.api->currentUserRequests, 1);
}

TEST_F(ActivationTest, TokenRefreshBeforeAnyActivationActivatesFully)
{
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    // Set after the launch, which had no session to load, so the one request counted below belongs
    // to the event.
    rig.api->currentUser = ModelRig::user(kActivationUser);
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::tokenRefreshed, session(QStringLiteral("t9")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    // Adopting a token without a request needs an account that is already active. There is none
    // here, so the refresh event is treated like a sign-in.
    EXPECT_EQ(rig.api->currentUserRequests, 1);
    EXPECT_TRUE(model.isAuthenticated());
}

TEST_F(ActivationTest, SignOutDuringTheRequestDropsTheReply)
{
    VirtualClock clock;
    rig.clock = &clock;
    rig.configure = [&clock](AppModel::Services &s) {
        auto *api = static_cast<FakeAPIClient *>(s.api.get());
        api->clock = &clock;
        // Holds the reply back for 2 s of virtual time, which leaves the request open while the
        // test signs out.
        api->currentUserDelay = 2s;
        api->currentUser = ModelRig::user(kActivationUser);
    };
    auto &model = rig.build();
    bool done = false;
    // A wrapper that raises `done` after the activation, so the test can wait for its end without
    // blocking on the task.
    auto activate = [&]() -> QCoro::Task<> {
        co_await model.accountActivation().activateSession(makeHostedSession(QStringLiteral("t1"), kActivationUser));
        done = true;
    };
    // The coroutine runs at once up to its first real wait, so the request has been made by the
    // time the next check looks.
    auto task = activate();
    ASSERT_EQ(rig.api->currentUserRequests, 1);
    rig.auth->clearSession(); // the signed-out event's part in the sign-in manager
    // Lets the held reply arrive. The session it was asked for is gone by then, so the user in it
    // may reach neither memory nor the settings.
    clock.advance(2s);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return done; }));
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(rig.auth->currentUser());
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.currentUser")));
}

TEST_F(ActivationTest, SignInAsAnotherAccountSwitchesServicesStageByStage)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    VeskoNotificationItem summary;
    summary.id = QStringLiteral("summary-of-the-first-account");
    // Belongs to the first account; the check at the end shows that the switch took it away.
    model.setPendingSummaryNotification(summary);
    // Puts the change of the signed-in flag into the same log as the service calls, so its place
    // among them can be checked. Connected after the launch, it records nothing but the switch.
    QObject::connect(&model.accountOwner(), &account::AccountOwner::signedInChanged, &model,
                     [&] { rig.log->add(model.isAuthenticated() ? QStringLiteral("signed in") : QStringLiteral("signed out")); });
    const int start = rig.log->calls().size();
    rig.auth->setResolvingInitialSession(true);
    // The account's id arrives in upper case, while the expected calls all carry the lower-case
    // form.
    rig.api->currentUser = ModelRig::user(kOtherActivationUser.toUpper());
    rig.hostedAuth->send(AuthEvent::signedIn, session(QStringLiteral("t-other"), kOtherActivationUser));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    // The services move twice: first when the other account's session is stored, before anything
    // is known about it, and again when its account has loaded. The analytics differ between the
    // two: cleared the first time, given the new session the second. "signed out" comes before the
    // stores move and "signed in" after, so the flag is down while they change.
    const QStringList calls = rig.log->calls().mid(start);
    const QString other = kOtherActivationUser;
    // Each group is one stage of an owner change (or one step of the activation); the
    // followers of a stage in no order.
    expectGroupsInOrder(calls, {
        {QStringLiteral("auth.storeSession(%1)").arg(other)},
        // the account change fired by storing the other account's session: the first
        // account's work stops, its profile goes, the flag falls, the stores move and their
        // readers follow
        {QStringLiteral("flow.resetRecordingState")},
        {QStringLiteral("profile.resetForAccountChange")},
        {QStringLiteral("signed out")},
        {QStringLiteral("transcripts.activateAccount(%1)").arg(other), QStringLiteral("conversations.setAccount(%1)").arg(other),
         QStringLiteral("analytics.clearSession"), QStringLiteral("recordings.setCurrentUserID(%1)").arg(other),
         QStringLiteral("achievements.switchAccount(%1)").arg(other), QStringLiteral("notifications.setOwner(%1)").arg(other)},
        {QStringLiteral("flow.refreshPendingCloudRetryCount(%1)").arg(other)},
        // the account being loaded
        {QStringLiteral("profile.loadCachedAvatar")},
        {QStringLiteral("auth.applyCurrentUser")},
        // the loaded account: the stores, their readers, the flag, then what needs it
        {QStringLiteral("transcripts.activateAccount(%1)").arg(other), QStringLiteral("conversations.setAccount(%1)").arg(other),
         QStringLiteral("analytics.updateSession(%1)").arg(other), QStringLiteral("recordings.setCurrentUserID(%1)").arg(other),
         QStringLiteral("achievements.switchAccount(%1)").arg(other), QStringLiteral("notifications.setOwner(%1)").arg(other)},
        {QStringLiteral("flow.refreshPendingCloudRetryCount(%1)").arg(other)},
        {QStringLiteral("signed in")},
        {QStringLiteral("transcripts.startRealtimeSync"), QStringLiteral("flow.scheduleAutomaticRetry"),
         QStringLiteral("profile.applyAccountProfile")},
        {QStringLiteral("auth.resetAuthFlow")},
    });
    EXPECT_TRUE(model.isAuthenticated());
    EXPECT_EQ(model.currentOwnerID(), other);
    EXPECT_EQ(model.accountOwner().ownerID(), other);
    EXPECT_EQ(model.dictionary().activeAccountID(), other);
    EXPECT_EQ(model.features().ownerIDText(), other);
    EXPECT_FALSE(model.pendingSummaryNotification());
}

// Storing another account's session moved every store but the conversations, which kept the
// first account's until the other account loaded: with that load failing they stayed.
TEST_F(ActivationTest, AnotherAccountWhoseLoadFailsHasTheConversationsOfNoOtherAccount)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    const int start = rig.log->calls().size();
    rig.auth->setResolvingInitialSession(true);
    // With the request failing, just the first of the two moves takes place: the one that comes
    // from storing the session.
    rig.api->currentUser = std::nullopt; // the account request fails
    rig.hostedAuth->send(AuthEvent::signedIn, session(QStringLiteral("t-other"), kOtherActivationUser));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    const QStringList calls = rig.log->calls().mid(start);
    EXPECT_FALSE(model.isAuthenticated());
    // The dictionary already belongs to the other account although nobody is signed in.
    EXPECT_EQ(model.dictionary().activeAccountID(), kOtherActivationUser);
    // Finds the latest call with the prefix, since a service may be switched more than once and
    // its last owner is what counts. Without a match the text is empty, and the comparison fails.
    const auto last = [&](const QString &prefix) {
        for (auto it = calls.crbegin(); it != calls.crend(); ++it) {
            if (it->startsWith(prefix))
                return *it;
        }
        return QString();
    };
    for (const QString &service : {QStringLiteral("transcripts.activateAccount"), QStringLiteral("conversations.setAccount"),
                                  QStringLiteral("recordings.setCurrentUserID")})
        EXPECT_EQ(last(service).toStdString(), QStringLiteral("%1(%2)").arg(service, kOtherActivationUser).toStdString());
}

TEST_F(ActivationTest, SignedOutEventResetsTheModel)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    const int start = rig.log->calls().size();
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::signedOut, std::nullopt);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    const QStringList calls = rig.log->calls().mid(start);
    // The stored session goes before the services are told, so none of them can read the old
    // account from it.
    EXPECT_EQ(calls.first(), QStringLiteral("auth.clear"));
    // Needed beside the order checks: a call that is absent has index -1, which would pass as
    // earlier than the avatar's. An absent avatar or store call fails those checks by itself.
    EXPECT_TRUE(calls.contains(QStringLiteral("transcripts.stopRealtimeSync")));
    // The clean-up's order: the live sync stops, then the avatar goes, then the stores move to
    // no one (the engagement owners among them).
    const auto at = [&](const char *call) { return calls.lastIndexOf(QString::fromLatin1(call)); };
    EXPECT_LT(at("transcripts.stopRealtimeSync"), at("profile.clearCachedAvatar"));
    for (const char *store : {"conversations.setAccount(none)", "achievements.switchAccount(none)", "notifications.setOwner(none)"}) {
        SCOPED_TRACE(store);
        EXPECT_LT(at("profile.clearCachedAvatar"), at(store));
    }
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(model.accountActivation().activationToken());
    EXPECT_FALSE(model.dictionary().activeAccountID());
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.sessionAccountID")));
}

TEST_F(ActivationTest, SignedOutWhileALinkResolvesKeepsTheStoredSessionButResetsTheModel)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    // While a link is being resolved, the sign-in manager keeps its stored account through a
    // signed-out event. The model is reset all the same, so the two differ here on purpose.
    rig.auth->setLinkResolving(true);
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::signedOut, std::nullopt);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_TRUE(rig.settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    EXPECT_FALSE(model.isAuthenticated());
}

TEST_F(ActivationTest, PasswordRecoveryRefusesActivationAndStillEndsTheResolution)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    rig.configure = [previous = rig.configure](AppModel::Services &s) {
        previous(s);
        // Set while the services are configured, so the launch already finds recovery mode on. It
        // loads no account but still has to lower the resolving flag, or the wait below would time
        // out.
        s.auth->setPasswordRecoveryMode(true);
    };
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_EQ(rig.api->currentUserRequests, 0);
    // A direct call is turned away as well, and the refused token must not be remembered as
    // activated.
    vesko::test::runTask(model.accountActivation().activateSession(session(QStringLiteral("t5"))));
    EXPECT_EQ(rig.api->currentUserRequests, 0);
    EXPECT_FALSE(model.accountActivation().activationToken());

    // A recovery event with a session enters recovery mode and resets the model.
    rig.auth->setPasswordRecoveryMode(false);
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::passwordRecovery, session(QStringLiteral("t6")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_TRUE(rig.auth->isPasswordRecoveryMode());
    EXPECT_EQ(rig.auth->recoveryUserID, kActivationUser);
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_GE(rig.flow->resetCount, 1);
    // The recovery event does bring a session, yet that session is never used to load the account.
    EXPECT_EQ(rig.api->currentUserRequests, 0);
}

TEST_F(ActivationTest, SignInThroughTheSignInScreensActivatesOnceWithItsEvent)
{
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    rig.api->currentUser = ModelRig::user(kActivationUser);
    // Keeps the first request open for 50 ms, long enough for the event with the same token to
    // arrive while it runs.
    rig.api->currentUserDelay = 50ms;
    rig.auth->signIn(ModelRig::user(kActivationUser), QStringLiteral("t7"));
    rig.hostedAuth->send(AuthEvent::signedIn, session(QStringLiteral("t7")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated(); }));
    // A third caller with t7, after the activation is complete; it has to return without a
    // request, which keeps the count at 1.
    vesko::test::runTask(model.accountActivation().activateSession(session(QStringLiteral("t7"))));
    EXPECT_EQ(rig.api->currentUserRequests, 1);
}

TEST_F(ActivationTest, SignOutRequestStopsSyncSignsOutAndResets)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated(); }));
    // The user's own way out, in contrast to the signed-out event: it stops the live sync and
    // calls the sign-in manager's signOut itself.
    vesko::test::runTask(model.accountActivation().signOut());
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_GE(rig.transcripts->stopRealtimeCount, 1);
    EXPECT_TRUE(rig.log->calls().contains(QStringLiteral("auth.signOut")));
    EXPECT_FALSE(rig.auth->currentUser());
}

TEST_F(ActivationTest, SigningOutTakesTheAccountsCachedTextsAlongAndLeavesTheOthers)
{
    TypedSettings caches(TypedSettings::cachesPath());
    const QString upper = kActivationUser.toUpper();
    // The cached value names its owner inside the JSON. For the former keys, which have no account
    // in their name, that is the one sign of whose history they hold.
    const auto history = [](const QString &owner) {
        return QStringLiteral(R"({"userID":"%1","items":[{"text":"Продиктованный текст"}]})").arg(owner).toUtf8();
    };
    // The account's own caches, in the spellings they were written in, and the former keys
    // without an account.
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kActivationUser, history(kActivationUser));
    caches.setValue(QStringLiteral("Vesko.transcriptAnalyticsCache.") + kActivationUser, history(kActivationUser));
    // The id stands in the middle of this key, in upper case, with a time zone behind it. Looking
    // for keys that end in the lower-case id would miss it.
    caches.setValue(QStringLiteral("Vesko.speechSpeedHistory.") + upper + QStringLiteral(".Europe/Moscow"), QByteArray("{}"));
    caches.setValue(QStringLiteral("Vesko.transcriptCache"), history(upper));
    // Another account's stay, and so does a former key that holds another account's history.
    caches.setValue(QStringLiteral("Vesko.transcriptCache.") + kOtherActivationUser, history(kOtherActivationUser));
    // Same kind of key as the former one above, but the value names the other account, so it has
    // to stay.
    caches.setValue(QStringLiteral("Vesko.transcriptAnalyticsCache"), history(kOtherActivationUser));
    rig.configure = [previous = rig.configure, &caches](AppModel::Services &s) {
        previous(s);
        // Hands the model this cache store, so the sign-out clears the entries written above.
        s.caches = &caches;
    };
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated(); }));
    vesko::test::runTask(model.accountActivation().signOut());
    ASSERT_FALSE(model.isAuthenticated());

    // Opened anew, so that the file is checked and not what `caches` still holds in memory. Of the
    // six keys written, the two of the other account remain.
    QStringList kept = TypedSettings(TypedSettings::cachesPath()).keys(); // as written to disk
    kept.sort();
    EXPECT_EQ(kept, (QStringList{QStringLiteral("Vesko.transcriptAnalyticsCache"),
                                 QStringLiteral("Vesko.transcriptCache.") + kOtherActivationUser}));
    const TypedSettings reread(TypedSettings::cachesPath());
    // Also looks into the values that stayed: the signed-out account's id may not be found in them
    // in either spelling.
    for (const QString &key : reread.keys())
        EXPECT_FALSE(QString::fromUtf8(reread.dataValue(key)).contains(kActivationUser, Qt::CaseInsensitive)) << key.toStdString();
}

TEST_F(ActivationTest, SessionEventsQueuedBeforeASignOutDoNotSignTheAccountInAgain)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    // The launch's load is already in this count, so an equal count at the end means that neither
    // queued event loaded the account again.
    const int requests = rig.api->currentUserRequests;
    // The sign-in's own event and a refresh, still queued when the user signs out.
    rig.hostedAuth->send(AuthEvent::signedIn, session(QStringLiteral("t1")));
    rig.hostedAuth->send(AuthEvent::tokenRefreshed, session(QStringLiteral("t2")));
    vesko::test::runTask(model.accountActivation().signOut());
    rig.auth->setResolvingInitialSession(true);
    // An event without a session, used as a marker. The queue works in order, so once it has
    // lowered the flag, the two events sent before the sign-out have been dealt with.
    rig.hostedAuth->send(AuthEvent::userUpdated, std::nullopt);
    ASSERT_TRUE(vesko::test::spinUntil([&] { return !rig.auth->isResolvingInitialSession(); }));
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(model.accountActivation().activationToken());
    EXPECT_FALSE(rig.auth->currentUser());
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    EXPECT_EQ(rig.api->currentUserRequests, requests);

    // A session that arrives after the sign-out is a new sign-in and is loaded.
    rig.api->currentUser = ModelRig::user(kActivationUser);
    // Sent after the sign-out has finished, so it is not stale. Dropping sessions for good after a
    // sign-out would break this sign-in.
    rig.hostedAuth->send(AuthEvent::signedIn, session(QStringLiteral("t3")));
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated(); }));
    EXPECT_EQ(model.accountActivation().activationToken(), QStringLiteral("t3"));
}

// The backend's answer to the revocation and a session event of the client (the reply to the
// sign-in's name sync stores the session with the user's new data) are read in one pass of the
// event loop: the event arrives while the sign-out runs, and the queue takes it only once the
// sign-out has ended. It is as stale as one queued before, and nothing of the account comes back.
TEST_F(ActivationTest, ASessionEventThatArrivesDuringASignOutDoesNotSignTheAccountInAgain)
{
    rig.storeSignedInUser(ModelRig::user(kActivationUser), QStringLiteral("t1"));
    auto &model = rig.build();
    ASSERT_TRUE(vesko::test::spinUntil([&] { return model.isAuthenticated() && !rig.auth->isResolvingInitialSession(); }));
    const int requests = rig.api->currentUserRequests;
    // Shared with the fake, whose signOut waits on it; this lets the test stop the sign-out
    // halfway and decide when it goes on.
    auto revocation = std::make_shared<AsyncEvent>();
    rig.auth->signOutRevocation = revocation;
    bool signedOut = false;
    auto signOut = [&]() -> QCoro::Task<> {
        co_await model.accountActivation().signOut();
        signedOut = true;
    };
    // Runs until the wait for the revocation, so the sign-out is under way but not finished when
    // the next check looks.
    auto task = signOut();
    ASSERT_FALSE(signedOut) << "the sign-out did not wait for the revocation";
    // Taken in the middle of the sign-out, so the log check at the end covers just what happens
    // from the release on.
    const int start = rig.log->calls().size();
    revocation->set();
    // Sent right after the release, before the event loop has run again, so both are pending
    // together. The event still carries the session t1, which was valid until a moment ago.
    rig.hostedAuth->send(AuthEvent::userUpdated, session(QStringLiteral("t1")));
    rig.auth->setResolvingInitialSession(true);
    rig.hostedAuth->send(AuthEvent::userUpdated, std::nullopt); // handled once the one before it is
    // Both conditions are needed: the sign-out's end alone does not show that the late event has
    // been taken from the queue.
    ASSERT_TRUE(vesko::test::spinUntil([&] { return signedOut && !rig.auth->isResolvingInitialSession(); }));
    EXPECT_FALSE(model.isAuthenticated());
    EXPECT_FALSE(model.accountActivation().activationToken());
    EXPECT_FALSE(rig.auth->currentUser());
    EXPECT_FALSE(rig.settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    EXPECT_EQ(rig.api->currentUserRequests, requests);
    // The recordings' owner (which makes the account's folder) is not set to the account again.
    EXPECT_FALSE(rig.log->calls().mid(start).contains(QStringLiteral("recordings.setCurrentUserID(%1)").arg(kActivationUser)))
        << rig.log->calls().mid(start).join(u'\n').toStdString();
}

} // namespace
