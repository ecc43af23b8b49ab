// The rules of an account's activation: what a load's end leads to, when a renewed token is
// taken over without a load, and which session events a sign-out makes stale.
#include <account/activationrules.h>

#include <service/veskoapierror.h>

#include <gtest/gtest.h>

#include <stdexcept>

namespace activation_rules_test {

using namespace vesko::account;
using vesko::HostedSession;
using vesko::VeskoAPIError;

// Checks the activation decisions as plain functions, with no service or event loop. A load's
// error goes through accountLoadOutcome(), and its result together with the presence of a stored
// user goes into afterAccountLoad(). adoptsRefreshedToken() is judged from an event, its session
// and a RefreshContext. SignOutLedger is the one piece with state: a stamp taken on arrival is
// compared later with the sign-outs begun since, so the order of calls in its test matters.
const QString kAnnaID = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kBorisID = QStringLiteral("6ba7b810-9dad-11d1-80b4-00c04fd430c8");

// The id is taken as given, without a check or a change of case, which lets a row pass in
// something that is no UUID.
HostedSession sessionOf(const QString &userID)
{
    HostedSession session;
    session.accessToken = QStringLiteral("token");
    session.user.id = userID;
    return session;
}

TEST(AccountActivationRules, OnlyARefusalOfTheServiceSignsOut)
{
    const struct {
        const char *name;
        // A null pointer stands for a load that ended without an error.
        std::exception_ptr error;
        AccountLoad load;
        // The same outcome is judged twice, with and without a stored user. Without one even a
        // completed load ends in markFailed, while a refusal signs out in both columns.
        AfterAccountLoad withUser;
        AfterAccountLoad withoutUser;
    } cases[] = {
        {"loaded", nullptr, AccountLoad::loaded, AfterAccountLoad::signIn, AfterAccountLoad::markFailed},
        {"401", std::make_exception_ptr(VeskoAPIError::api(401, std::nullopt, QStringLiteral("no"))), AccountLoad::refused,
         AfterAccountLoad::signOut, AfterAccountLoad::signOut},
        {"403", std::make_exception_ptr(VeskoAPIError::api(403, QStringLiteral("banned"), QStringLiteral("no"))), AccountLoad::refused,
         AfterAccountLoad::signOut, AfterAccountLoad::signOut},
        // The stored user carries the session through anything that is not a refusal.
        {"404", std::make_exception_ptr(VeskoAPIError::api(404, std::nullopt, QStringLiteral("no"))), AccountLoad::failed,
         AfterAccountLoad::signIn, AfterAccountLoad::markFailed},
        {"500", std::make_exception_ptr(VeskoAPIError::api(500, std::nullopt, QStringLiteral("no"))), AccountLoad::failed,
         AfterAccountLoad::signIn, AfterAccountLoad::markFailed},
        {"network", std::make_exception_ptr(VeskoAPIError::network(QStringLiteral("reset"))), AccountLoad::failed,
         AfterAccountLoad::signIn, AfterAccountLoad::markFailed},
        {"offline", std::make_exception_ptr(VeskoAPIError::offline()), AccountLoad::failed, AfterAccountLoad::signIn,
         AfterAccountLoad::markFailed},
        {"unreadable answer", std::make_exception_ptr(VeskoAPIError::invalidResponse()), AccountLoad::failed,
         AfterAccountLoad::signIn, AfterAccountLoad::markFailed},
        {"other exception", std::make_exception_ptr(std::runtime_error("boom")), AccountLoad::failed, AfterAccountLoad::signIn,
         AfterAccountLoad::markFailed},
    };
    for (const auto &c : cases) {
        const AccountLoad load = accountLoadOutcome(c.error);
        EXPECT_EQ(load, c.load) << c.name;
        EXPECT_EQ(afterAccountLoad(load, true), c.withUser) << c.name;
        EXPECT_EQ(afterAccountLoad(load, false), c.withoutUser) << c.name;
    }
}

TEST(AccountActivationRules, ARenewedTokenOfTheSignedInAccountIsTakenOverWithoutALoad)
{
    // The fields are, in order: authenticated, activated once, password recovery, auth link
    // resolving, stored user id. The two middle flags must be false for a takeover, the first two
    // true.
    const RefreshContext signedIn{true, true, false, false, kAnnaID};
    const struct {
        const char *name;
        AuthEvent event;
        std::optional<HostedSession> session;
        RefreshContext context;
        // Apart from the last row, every refused row differs from the first in one input, so a
        // failure points to one condition. In the last row both ids are "anna": they match as text
        // and are still refused, because they are no UUID.
        bool adopts;
    } cases[] = {
        {"renewal of the account", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), signedIn, true},
        {"stored id in another case", AuthEvent::tokenRefreshed, sessionOf(kAnnaID.toLower()), signedIn, true},
        {"another account", AuthEvent::tokenRefreshed, sessionOf(kBorisID), signedIn, false},
        {"no session", AuthEvent::tokenRefreshed, std::nullopt, signedIn, false},
        {"a sign-in, not a renewal", AuthEvent::signedIn, sessionOf(kAnnaID), signedIn, false},
        {"user updated", AuthEvent::userUpdated, sessionOf(kAnnaID), signedIn, false},
        {"not authenticated", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), {false, true, false, false, kAnnaID}, false},
        {"never activated", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), {true, false, false, false, kAnnaID}, false},
        {"password recovery", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), {true, true, true, false, kAnnaID}, false},
        {"auth link resolving", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), {true, true, false, true, kAnnaID}, false},
        {"no stored user", AuthEvent::tokenRefreshed, sessionOf(kAnnaID), {true, true, false, false, std::nullopt}, false},
        {"session of no uuid", AuthEvent::tokenRefreshed, sessionOf(QStringLiteral("anna")), {true, true, false, false, QStringLiteral("anna")},
         false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(adoptsRefreshedToken(c.event, c.session, c.context), c.adopts) << c.name;
}

TEST(AccountActivationRules, SessionEventsFromBeforeOrDuringASignOutAreDropped)
{
    // Each event is stamped when it arrives and judged when the queue reaches it.
    SignOutLedger ledger;
    // Kept for the whole test: the same stamp is judged before, during and after sign-outs, and
    // its verdict changes although the stamp does not.
    const auto beforeAny = ledger.stamp();
    EXPECT_FALSE(ledger.drops(true, beforeAny)) << "no sign-out yet";

    ledger.begin();
    const auto during = ledger.stamp();
    EXPECT_TRUE(ledger.drops(true, beforeAny)) << "handled while the sign-out runs";
    EXPECT_TRUE(ledger.drops(true, during));
    EXPECT_FALSE(ledger.drops(false, during)) << "an event without a session signs nobody in";
    ledger.end();

    // Taken once the sign-out has ended, so it counts as fresh until another one begins.
    const auto after = ledger.stamp();
    const struct {
        const char *name;
        SignOutLedger::Stamp arrival;
        bool carriesSession;
        bool dropped;
    } cases[] = {
        {"arrived before the sign-out", beforeAny, true, true},
        {"arrived while it ran", during, true, true},
        {"arrived after it", after, true, false},
        {"sign-out event from before", beforeAny, false, false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ledger.drops(c.carriesSession, c.arrival), c.dropped) << c.name;

    // A second sign-out begun while the first still runs: what arrived during either is stale.
    ledger.begin();
    // One sign-out is running at this point; the next stamp is taken with two running.
    const auto duringSecond = ledger.stamp();
    ledger.begin();
    const auto duringBoth = ledger.stamp();
    ledger.end();
    // One of the two sign-outs has ended and the other still runs, so sessions are still dropped.
    // The ledger therefore has to count nested begins, not hold a single flag.
    EXPECT_TRUE(ledger.drops(true, duringSecond));
    ledger.end();
    EXPECT_TRUE(ledger.drops(true, duringSecond));
    EXPECT_TRUE(ledger.drops(true, duringBoth));
    // The table above kept this stamp, but two sign-outs have begun since, which makes it stale. A
    // new stamp, taken with nothing running, passes.
    EXPECT_TRUE(ledger.drops(true, after));
    EXPECT_FALSE(ledger.drops(true, ledger.stamp()));
}

} // namespace activation_rules_test
