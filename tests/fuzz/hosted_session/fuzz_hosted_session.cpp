// One token answer body of the hosted backend, and the session as the keyring keeps it; the
// same body as the "/auth/v1/user" answer, and as an access token whose claims are read.
#include "fuzzentry.h"

#include <service/hostedbackend.h>
#include <service/requestauthorizer.h>
#include <support/jsoncoding.h>
#include <support/jsonwebtoken.h>

#include <QDateTime>

#include <cstdlib>
#include <limits>

namespace vesko::fuzz {

int hostedSession(const QByteArray &input)
{
    // The access token's claims: whose it is and how fresh, its signature unchecked.
    const QString token = QString::fromUtf8(input);
    if (const auto payload = jwtPayload(token); payload && !payload->is_object())
        std::abort();
    (void)jwtSubject(token);
    (void)APIRequestAuthorizer::isExpiring(token, QDateTime::fromSecsSinceEpoch(1'772'352'000, Qt::UTC));
    const auto answer = json::tryParse(input);
    if (!answer || !answer->is_object())
        return 0;
    (void)HostedUser::fromJson(*answer);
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
