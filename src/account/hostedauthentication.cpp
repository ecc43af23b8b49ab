/*
 * Gives one key per account by parsing the user id, whatever its letter case.
 */
#include "hostedauthentication.h"

#include <support/identifiers.h>

namespace vesko::account {

QString accountKey(const HostedSession &session)
{
    const auto uuid = parseUuid(session.user.id);
    return uuid ? lowerUuid(*uuid) : QString();
}

} // namespace vesko::account

#include "moc_hostedauthentication.cpp"
