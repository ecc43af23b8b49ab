/*
 * Turns the result of loading the account, and the arrival of a renewed token, into one decision
 * each, through functions that keep no state and leave the acting to their caller.
 */
#include "activationrules.h"

#include <account/hostedauthentication.h>
#include <service/veskoapierror.h>

namespace vesko::account {

AccountLoad accountLoadOutcome(std::exception_ptr error)
{
    if (!error)
        return AccountLoad::loaded;
    try {
        std::rethrow_exception(error);
    } catch (const VeskoAPIError &failure) {
        // The status counts as a refusal only with the kind api: a 500 gives failed, and so does
        // an error of another kind.
        const bool refused = failure.kind() == VeskoAPIError::Kind::api && (failure.statusCode() == 401 || failure.statusCode() == 403);
        return refused ? AccountLoad::refused : AccountLoad::failed;
    } catch (...) {
    }
    return AccountLoad::failed;
}

AfterAccountLoad afterAccountLoad(AccountLoad load, bool hasUser)
{
    // Refusal is tested before hasUser, since a stored user may still be there: refused with a
    // user gives signOut, failed with one gives signIn.
    if (load == AccountLoad::refused)
        return AfterAccountLoad::signOut;
    return hasUser ? AfterAccountLoad::signIn : AfterAccountLoad::markFailed;
}

bool adoptsRefreshedToken(AuthEvent event, const std::optional<HostedSession> &session, const RefreshContext &context)
{
    return event == AuthEvent::tokenRefreshed && session && context.authenticated && context.activated && !context.passwordRecovery
           && !context.resolvingAuthLink && context.userID && context.userID->toLower() == accountKey(*session);
}

} // namespace vesko::account
