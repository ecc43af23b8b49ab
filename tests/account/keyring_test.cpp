// A restart gets the signed-in session back from the keyring, without a network call.
// Needs the test desktop's keyring daemon; skipped where no keyring answers.

#include "accounttestsupport.h"
#include "typedsettings.h"
#include "virtualclock.h"

#include <QCoreApplication>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

// Signs in with one set of objects, destroys them, then builds a second set over the same keyring
// service and settings file and expects the session to come back. The fake backend, the virtual
// clock and the settings path live in the fixture, so they outlast both sets. Keyring writes
// finish in the background, so finishWrites has to come before a restart and before reading back
// what a sign-out removed.
class KeyringTest : public IsolatedTest {
protected:
    HostedBackendConfig config() const
    {
        return vesko::test::hostedConfigOf(backend);
    }
    void TearDown() override
    {
        // A new storage object over the same service name still reaches the test's entries, whose
        // own storage objects are gone by now. The test framework runs this after a skip or a
        // failed assertion too, so no entry is left on the desktop.
        SecretSessionStorage keyring(service);
        keyring.remove(QStringLiteral("session"));
        keyring.remove(QStringLiteral("pending-flow"));
        SecretSessionStorage::finishWrites(std::chrono::seconds(30));
    }

    // The process id gives each running test process its own entries, so two runs at the same time
    // do not overwrite each other's session.
    QString service = QStringLiteral("com.orvantelisoft.vesko.tests.account.") + QString::number(QCoreApplication::applicationPid());
    VirtualClock clock;
    FakeHostedBackend backend;
    QString settingsPath = env.configHome() + QStringLiteral("/Vesko/settings.json");
};

TEST_F(KeyringTest, ARestartRestoresTheSessionWithoutTheNetwork)
{
    backend.setNow(clock.wallNow().toSecsSinceEpoch());
    backend.addUser(QStringLiteral("anna@example.com"), QStringLiteral("secret-1"), kAnna);
    QString token;
    {
        SecretSessionStorage keyring(service);
        // A throwaway entry is written and removed first, so usesKeyring is asked after real
        // traffic had up to 30 s to finish.
        keyring.store(QStringLiteral("probe"), "1");
        keyring.remove(QStringLiteral("probe"));
        if (!SecretSessionStorage::finishWrites(std::chrono::seconds(30)) || !keyring.usesKeyring())
            GTEST_SKIP() << "no keyring answers here";
        HostedBackendClient client(config(), keyring, clock);
        TypedSettings settings(settingsPath);
        AuthManager auth({client, keyring}, settings, clock, nullptr);
        AuthManager *manager = &auth;
        auth.onSessionReady = [manager](HostedSession s) -> QCoro::Task<> {
            manager->storeSession(s.accessToken, s.user.id);
            manager->applyCurrentUser(SessionUser{s.user.id, QStringLiteral("anna@example.com"), QStringLiteral("Анна"), {}});
            co_return;
        };
        auth.setAuthEmail(QStringLiteral("anna@example.com"));
        auth.setAuthPassword(QStringLiteral("secret-1"));
        runTask(auth.signIn());
        ASSERT_TRUE(auth.memoryToken());
        token = *auth.memoryToken();
        // The token belongs in the keyring, so the settings file must not hold it even while the
        // manager is alive.
        EXPECT_FALSE(TestEnvironment::readFile(settingsPath).contains(token.toUtf8()));
    }
    // Counted after the sign-in, so the comparison at the end measures the restart alone.
    const auto requests = backend.http().requests().size();
    // A restart reads what reached the keyring, not what was still on its way.
    ASSERT_TRUE(SecretSessionStorage::finishWrites(std::chrono::seconds(30)));

    SecretSessionStorage keyring(service);
    HostedBackendClient client(config(), keyring, clock);
    TypedSettings settings(settingsPath);
    AuthManager auth({client, keyring}, settings, clock, nullptr);
    auth.setCurrentUser(auth.restoreCurrentUser());
    auth.readLegacySessionToken();
    ASSERT_TRUE(auth.currentUser());
    EXPECT_EQ(auth.currentUser()->id, kAnna);
    EXPECT_EQ(auth.memoryToken(), token);
    // Collecting the sessions in a list also shows a hook that runs twice, which a single variable
    // would hide.
    std::vector<HostedSession> ready;
    auth.onSessionReady = [&ready](HostedSession s) -> QCoro::Task<> {
        ready.push_back(s);
        co_return;
    };
    runTask(auth.resolveInitialSession());
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].accessToken, token);
    EXPECT_FALSE(auth.isResolvingInitialSession());
    EXPECT_EQ(backend.http().requests().size(), requests);

    // Signing out removes it from the keyring too.
    runTask(auth.signOut());
    ASSERT_TRUE(SecretSessionStorage::finishWrites(std::chrono::seconds(30)));
    EXPECT_FALSE(keyring.retrieve(QStringLiteral("session")));
}

} // namespace
