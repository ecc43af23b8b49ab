#pragma once
// @brief The invitation snapshot of the signed-in account for the interface: shown at once
// from a day-old cache per account and service address, refreshed through a request the
// application injects, at most once a minute unless forced, one request at a time, and every
// late answer of another account, address or request dropped.
//
//   ReferralsStore store(&caches);
//   co_await store.refresh(userID, baseURL, /*force*/ false, fetch);
//   store.snapshot(); store.error(); store.isRefreshing();
//
// The scope is the context, "|" and the owner in lower case; its cache entry lives under
// "Vesko.referrals.v1." + the SHA-256 of the scope in hex: {"savedAt": seconds since 2001,
// "snapshot": the cache form}.
//
// @note Main thread only.

#include "referralrecords.h"

#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QUuid>

#include <exception>
#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::engagement {

class ReferralsStore : public QObject {
    Q_OBJECT
public:
    using Fetch = std::function<QCoro::Task<ReferralSnapshot>()>;
    /// The user's text of a failed request (the service client's Russian messages).
    using Describe = std::function<QString(std::exception_ptr)>;

    /// Without `defaults` nothing is read or written.
    explicit ReferralsStore(TypedSettings *defaults, Clock &clock = systemClock(), QObject *parent = nullptr);

    static QString cacheKey(const QString &scope);

    const std::optional<ReferralSnapshot> &snapshot() const { return m_snapshot; }
    const std::optional<QString> &error() const { return m_error; }
    bool isRefreshing() const { return m_requestID.has_value(); }
    /// The lower-cased owner; the prompt cards compare it with their account.
    const std::optional<QString> &ownerID() const { return m_ownerID; }
    /// The scope text, empty without an owner.
    const QString &scope() const { return m_scope; }

    /// Switches to the scope of `owner` and `context`: the running request is dropped and the
    /// new scope's cache, when at most a day old, shown. No owner empties the store.
    void setOwner(const std::optional<QString> &owner, const QString &context);
    /// Joins a running request, or asks `fetch` unless unforced within 60 s of the last
    /// success; returns when that request has ended.
    QCoro::Task<> refresh(std::optional<QString> owner, QString context, bool force, Fetch fetch);

    Describe describe;

Q_SIGNALS:
    /// The snapshot, the error or the refreshing flag changed.
    void changed();
    /// The running request ended or was dropped.
    void requestEnded();

private:
    void loadCache();
    void saveCache(const ReferralSnapshot &snapshot, const QString &scope);
    void endRequest(const QUuid &id);

    TypedSettings *m_defaults;
    Clock &m_clock;
    std::optional<ReferralSnapshot> m_snapshot;
    std::optional<QString> m_error;
    std::optional<QString> m_ownerID;
    QString m_scope;
    std::optional<QUuid> m_requestID;
    std::optional<QDateTime> m_refreshedAt;
};

} // namespace vesko::engagement
