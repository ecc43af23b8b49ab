// One token answer body of the hosted backend, and the session as the keyring keeps it.
#include "fuzzentry.h"

#include <service/hostedbackend.h>
#include <support/jsoncoding.h>

#include <cstdlib>
#include <limits>

namespace vesko::fuzz {

int hostedSession(const QByteArray &input)
{
    const auto answer = json::tryParse(input);
    if (!answer || !answer->is_object())
        return 0;
    // The far ends of the clock too: "expires_in" is added to it.
    for (const qint64 now : {qint64(1'772'352'000), std::numeric_limits<qint64>::max(), std::numeric_limits<qint64>::min()}) {
        HostedSession session;
        try {
            session = HostedSession::fromJson(*answer, now);
        } catch (const HostedBackendError &) {
            continue;
        }
        // What is stored reads back as the same session.
        const auto stored = json::tryParse(QByteArray::fromStdString(session.toJson().dump()));
        if (!stored)
            std::abort();
        const HostedSession again = HostedSession::fromJson(*stored, now);
        if (again.accessToken != session.accessToken || again.refreshToken != session.refreshToken
            || again.expiresAt != session.expiresAt || again.user.id != session.user.id
            || again.user.identityProviders != session.user.identityProviders)
            std::abort();
    }
    return 0;
}

} // namespace vesko::fuzz
