// The sign-in manager's session bookkeeping: account id and generation, the cached user,
// the legacy token, the hosted client's events and sign-out.

#include "accounttestsupport.h"
#include "typedsettings.h"

#include <QRegularExpression>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

// Drives the sign-in manager `auth` and checks what it leaves behind in the settings, in its
// memory token and in the list of account changes. storeSession sets the account that later calls
// are measured against: applyCurrentUser, restoreCurrentUser and readLegacySessionToken take up a
// user or a token when its id matches the stored one. The tests therefore store a session or write
// the account key first, then change one thing and look again. Where the hosted `client` takes
// part, its requests end at `backend`, which counts them.
const QString kAccountKey = QStringLiteral("Vesko.sessionAccountID");
const QString kGenerationKey = QStringLiteral("Vesko.sessionGeneration");
const QString kUserKey = QStringLiteral("Vesko.currentUser");

class SessionTest : public AuthRig {};

TEST_F(SessionTest, StoreSessionNormalisesAndKeepsTheGenerationForTheSameAccount)
{
    // The id goes in upper-cased and must be stored as kAnna spells it, so that one account has
    // one spelling.
    auth.storeSession(QStringLiteral("t1"), kAnna.toUpper());
    EXPECT_EQ(settings.stringValue(kAccountKey), kAnna);
    const QString generation = settings.stringValue(kGenerationKey);
    // Anchored, upper-case hex and no braces: the default QUuid text, lower-case in braces, would
    // not match.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")).match(generation).hasMatch())
        << generation.toStdString();
    EXPECT_EQ(auth.memoryToken(), QStringLiteral("t1"));

    auth.storeSession(QStringLiteral("t2"), kAnna);
    // A new token for the same account replaces t1 in memory but leaves the generation.
    // accountChanges keeps its single entry, the step from no account to kAnna.
    EXPECT_EQ(settings.stringValue(kGenerationKey), generation);
    EXPECT_EQ(auth.memoryToken(), QStringLiteral("t2"));
    EXPECT_EQ(accountChanges, QStringList{kAnna});

    // A missing generation counts as an account change.
    settings.remove(kGenerationKey);
    // The account key still says kAnna, yet a new generation is made and the change is announced a
    // second time.
    auth.storeSession(QStringLiteral("t3"), kAnna);
    EXPECT_NE(settings.stringValue(kGenerationKey), generation);
    EXPECT_EQ(accountChanges, (QStringList{kAnna, kAnna}));
}

TEST_F(SessionTest, AnotherAccountDropsTheUserOfTheFirst)
{
    auth.storeSession(QStringLiteral("t1"), kAnna);
    auth.applyCurrentUser(SessionUser{kAnna, QStringLiteral("anna@example.com"), QStringLiteral("Анна"), {}});
    ASSERT_TRUE(auth.currentUser());
    // The same id in other letters is no change of account, so the user stays both in memory and
    // in the settings.
    auth.storeSession(QStringLiteral("t1b"), kAnna.toUpper());
    EXPECT_TRUE(auth.currentUser());
    EXPECT_TRUE(settings.contains(kUserKey));

    auth.storeSession(QStringLiteral("t2"), kBoris);
    EXPECT_FALSE(auth.currentUser());
    EXPECT_FALSE(settings.contains(kUserKey));
    EXPECT_EQ(settings.stringValue(kAccountKey), kBoris);
}

TEST_F(SessionTest, AnIdThatIsNoUuidClearsTheSession)
{
    auth.storeSession(QStringLiteral("t1"), kAnna);
    // Drops the entry made for t1, so that the list below holds just the step to no account,
    // recorded as "none".
    accountChanges.clear();
    // An id that does not parse is not merely refused: the valid session stored before it goes as
    // well, token included.
    auth.storeSession(QStringLiteral("t2"), QStringLiteral("../../etc"));
    EXPECT_EQ(accountChanges, QStringList{QStringLiteral("none")});
    for (const auto &key : {kAccountKey, kGenerationKey, kUserKey})
        EXPECT_FALSE(settings.contains(key)) << key.toStdString();
    EXPECT_FALSE(auth.memoryToken());
}

TEST_F(SessionTest, RestoreCurrentUserOnlyForTheStoredAccount)
{
    // Written past applyCurrentUser, with the id in upper case: the match with kAnna further down
    // has to ignore case.
    settings.setJsonValue(kUserKey, nlohmann::json{{"id", kAnna.toUpper().toStdString()}, {"email", "anna@example.com"}, {"locale", "ru"}});
    EXPECT_FALSE(auth.restoreCurrentUser()); // no account stored
    settings.setValue(kAccountKey, kBoris);
    EXPECT_FALSE(auth.restoreCurrentUser());
    settings.setValue(kAccountKey, kAnna);
    const auto user = auth.restoreCurrentUser();
    ASSERT_TRUE(user);
    EXPECT_EQ(user->email, QStringLiteral("anna@example.com"));
    // The account still matches here, so it is the unreadable record alone that makes the restore
    // come back empty.
    settings.setValue(kUserKey, QStringLiteral("not json"));
    EXPECT_FALSE(auth.restoreCurrentUser());
}

TEST_F(SessionTest, ApplyCurrentUserCompletesTheNameFromTheHostedMetadata)
{
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret-1")));
    const QString first = QStringLiteral("  ") + QString(70, u'Я') + QStringLiteral("  ");
    // The first name is 2 + 70 + 2 = 74 characters long and the last name 1 + 64 = 65, both beyond
    // the 60 that are kept.
    const QString last = QStringLiteral(" ") + QString(64, u'Ж');
    runTask(client.updateUser({{"data", {{"first_name", first.toStdString()}, {"last_name", last.toStdString()}}}}));
    auth.storeSession(QStringLiteral("t"), kAnna);
    // Taken after updateUser, whose own PUT thus belongs to the baseline.
    const int before = backend.http().count("PUT", QStringLiteral("/auth/v1/user"));

    auth.applyCurrentUser(SessionUser{kBoris, QStringLiteral("boris@example.com"), QStringLiteral("Борис"), {}});
    EXPECT_FALSE(auth.currentUser());

    // Three spaces count as no name, so both names come from the metadata. The first name is
    // trimmed and then cut to 60 letters. The last name is cut untrimmed: its leading space uses
    // one of the 60 places and 59 letters remain.
    auth.applyCurrentUser(SessionUser{kAnna, QStringLiteral("anna@example.com"), QStringLiteral("   "), {}});
    ASSERT_TRUE(auth.currentUser());
    EXPECT_EQ(auth.currentUser()->firstName, QString(60, u'Я'));
    EXPECT_EQ(auth.currentUser()->lastName, QStringLiteral(" ") + QString(59, u'Ж'));
    EXPECT_EQ(auth.restoreCurrentUser()->firstName, QString(60, u'Я'));
    spinFor(50); // no write in 50 ms
    EXPECT_EQ(backend.http().count("PUT", QStringLiteral("/auth/v1/user")), before) << "no metadata write for a missing name";

    // With a name of its own the record is kept and the name goes to the metadata.
    auth.applyCurrentUser(SessionUser{kAnna, QStringLiteral("anna@example.com"), QStringLiteral("Аня"), QStringLiteral("К")});
    EXPECT_EQ(auth.currentUser()->firstName, QStringLiteral("Аня"));
    // The metadata write ends after applyCurrentUser has returned, so the test waits for the
    // backend to hold the name.
    spinUntil([&] { return backend.userMetadata(kAnna)["first_name"] == "Аня"; });
}

TEST_F(SessionTest, LegacyTokenIsAlwaysRemovedAndTheHostedTokenAdoptedForTheSameAccount)
{
    settings.setValue(QStringLiteral("Vesko.sessionToken"), QStringLiteral("old"));
    auth.readLegacySessionToken();
    EXPECT_FALSE(settings.contains(QStringLiteral("Vesko.sessionToken")));
    EXPECT_FALSE(auth.memoryToken());

    const auto session = runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret-1")));
    // The client now holds a session of kAnna while the stored account is kBoris, so its token
    // must not become the memory token.
    settings.setValue(kAccountKey, kBoris);
    auth.readLegacySessionToken();
    EXPECT_FALSE(auth.memoryToken());
    settings.setValue(kAccountKey, kAnna.toUpper());
    auth.readLegacySessionToken();
    EXPECT_EQ(auth.memoryToken(), session.accessToken);
}

TEST_F(SessionTest, AuthStateEvents)
{
    HostedSession s;
    s.accessToken = QStringLiteral("a");
    s.refreshToken = QStringLiteral("r");
    s.user.id = kAnna;

    // A true result means that the session passed in may be activated; an initial event without a
    // session gives false.
    EXPECT_TRUE(auth.handleAuthStateChange(AuthEvent::initialSession, s));
    EXPECT_TRUE(auth.handleAuthStateChange(AuthEvent::tokenRefreshed, s));
    EXPECT_FALSE(auth.handleAuthStateChange(AuthEvent::initialSession, std::nullopt));

    auth.storeSession(QStringLiteral("a"), kAnna);
    // A deleted-user event leaves the stored account alone; the signed-out event after it is what
    // clears it.
    EXPECT_FALSE(auth.handleAuthStateChange(AuthEvent::userDeleted, std::nullopt));
    EXPECT_TRUE(settings.contains(kAccountKey));
    EXPECT_FALSE(auth.handleAuthStateChange(AuthEvent::signedOut, std::nullopt));
    EXPECT_FALSE(settings.contains(kAccountKey));

    int entered = 0;
    auth.onRecoveryModeEntered = [&] { ++entered; };
    // The recovery event is handled inside the manager: it records whose session it is, calls the
    // callback once and returns false.
    EXPECT_FALSE(auth.handleAuthStateChange(AuthEvent::passwordRecovery, s));
    EXPECT_TRUE(auth.isPasswordRecoveryMode());
    EXPECT_TRUE(auth.isRecoverySessionReady());
    EXPECT_EQ(auth.recoveryUserID(), parseUuid(kAnna));
    EXPECT_EQ(entered, 1);
    EXPECT_FALSE(auth.handleAuthStateChange(AuthEvent::signedIn, s)) << "nothing is activated during recovery";
}

TEST_F(SessionTest, SignOutDeletesTheLocalSessionEvenWhenTheRevokeFails)
{
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret-1")));
    auth.storeSession(client.storedSession()->accessToken, kAnna);
    auth.setAuthPassword(QStringLiteral("typed"));
    auth.setAuthErrorText(QStringLiteral("old"));
    // The revocation gets no reply. signOut must still finish without throwing and clear the
    // stored session, the tokens, the typed password and the old error.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/logout"), FakeResponse::dropped());

    runTask(auth.signOut());
    EXPECT_FALSE(storage.retrieve(QStringLiteral("session")));
    EXPECT_FALSE(client.storedSession());
    EXPECT_FALSE(auth.memoryToken());
    EXPECT_FALSE(settings.contains(kAccountKey));
    EXPECT_FALSE(settings.contains(kGenerationKey));
    EXPECT_TRUE(auth.authPassword().isEmpty());
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_GE(backend.http().count("POST", QStringLiteral("/auth/v1/logout")), 1);
}

TEST_F(SessionTest, HostedEventsFollowTheClientsSession)
{
    HostedAuthEvents events(client);
    std::vector<AuthEvent> seen;
    // Connected before start(), so that the initial event is caught too; it comes even though
    // nobody is signed in yet.
    QObject::connect(&events, &HostedAuthEvents::authStateChanged, [&](AuthEvent e, std::optional<HostedSession>) { seen.push_back(e); });
    events.start();
    runTask(client.signInWithPassword(QStringLiteral("anna@example.com"), QStringLiteral("secret-1")));
    runTask(client.refreshSession());
    runTask(client.updateUser({{"data", {{"x", 1}}}}));
    runTask(client.signOut());
    EXPECT_EQ(seen, (std::vector<AuthEvent>{AuthEvent::initialSession, AuthEvent::signedIn, AuthEvent::tokenRefreshed,
                                             AuthEvent::userUpdated, AuthEvent::signedOut}));
}

} // namespace
