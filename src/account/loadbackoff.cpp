/*
 * Remembers one account only, with its failure count and the time its wait ends; another account's
 * failure replaces the record.
 */
#include "loadbackoff.h"

#include "backoff.h"

namespace vesko::account {

void AccountLoadBackoff::failed(const QString &account, Duration now)
{
    if (!m_last || m_last->account != account)
        m_last = Failure{account};
    // Counted before the wait is computed, so the first failure passes 1.
    ++m_last->count;
    m_last->until = now + exponentialBackoff(m_last->count, Duration(std::chrono::seconds(5)), Duration(std::chrono::seconds(300)));
}

bool AccountLoadBackoff::waits(const QString &account, Duration now) const
{
    return m_last && m_last->account == account && now < m_last->until;
}

} // namespace vesko::account
