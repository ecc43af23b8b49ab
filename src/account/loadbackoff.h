#pragma once
// @brief The wait after a failed load of an account before an authentication event may load it
// again: every load renews an expiring token, and the renewal's own event would otherwise start
// the next load at once, again and again. 5 s after the first failure, doubling up to 300 s; a
// success, or a failure of another account, starts afresh. Explicit sign-ins do not ask.
//
//   AccountLoadBackoff backoff;
//   backoff.failed(key, clock.uptimeNow());      // the load found no user
//   if (!backoff.waits(key, clock.uptimeNow())) load(key);

#include "clockfwd.h"

#include <QString>

#include <optional>

namespace vesko::account {

class AccountLoadBackoff {
public:
    void failed(const QString &account, Duration now);
    void succeeded() { m_last.reset(); }
    bool waits(const QString &account, Duration now) const;

private:
    struct Failure {
        QString account;
        int count = 0;
        Duration until{0};
    };
    std::optional<Failure> m_last; // the account whose load failed last
};

} // namespace vesko::account
