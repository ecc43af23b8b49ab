/*
 * Keeps one snapshot for the current scope and decides which answers may replace it. Each refresh
 * first switches the scope, which shows a cached entry if there is a fresh one, then joins the
 * running request or starts its own under a new id. That id is the key to the shared state: a
 * request whose id is no longer stored changes nothing when it returns.
 */
#include "referralsstore.h"

#include <service/veskoapierror.h>
#include <support/cancellation.h>
#include <support/clock.h>
#include <support/jsoncoding.h>
#include <support/sha256.h>
#include <support/typedsettings.h>

#include <QCoroSignal>
#include <QPointer>

namespace vesko::engagement {
namespace {

constexpr qint64 kCacheLifetimeSeconds = 86'400;
constexpr qint64 kRefreshPauseMs = 60'000;

QString describeByDefault(std::exception_ptr error)
{
    const QString text = userFacingDescription(error);
    return text.isEmpty() ? QStringLiteral("Не удалось загрузить друзей и бонусы. Попробуй ещё раз.") : text;
}

bool isCancellation(std::exception_ptr error)
{
    // Rethrowing is the way to learn the type behind an exception_ptr.
    try {
        std::rethrow_exception(error);
    } catch (const CancelledError &) {
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

ReferralsStore::ReferralsStore(TypedSettings *defaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , describe(describeByDefault)
    , m_defaults(defaults)
    , m_clock(clock)
{
}

QString ReferralsStore::cacheKey(const QString &scope)
{
    return QStringLiteral("Vesko.referrals.v1.") + sha256Hex(scope.toUtf8()).toLower();
}

void ReferralsStore::setOwner(const std::optional<QString> &owner, const QString &context)
{
    QString scope;
    if (owner) {
        scope = context + QLatin1Char('|') + owner->toLower();
        // refresh calls this every time, so an unchanged scope must leave the running request and
        // the snapshot alone.
        if (scope == m_scope)
            return;
    } else if (m_scope.isEmpty()) {
        return;
    }
    // Read before the reset, because isRefreshing is derived from the request id.
    const bool wasRefreshing = isRefreshing();
    m_requestID.reset();
    m_scope = scope;
    m_ownerID = owner ? std::optional(owner->toLower()) : std::nullopt;
    m_snapshot.reset();
    m_error.reset();
    // Without this, the last success of the old scope would hold back the first request of the new
    // one for up to a minute.
    m_refreshedAt.reset();
    loadCache();
    Q_EMIT changed();
    if (wasRefreshing)
        Q_EMIT requestEnded();
}

void ReferralsStore::loadCache()
{
    if (m_scope.isEmpty() || !m_defaults)
        return;
    const auto entry = m_defaults->jsonValue(cacheKey(m_scope));
    if (!entry)
        return;
    try {
        const QDateTime savedAt = json::decodeReferenceSeconds(json::required<json::Json>(*entry, "savedAt"), "savedAt");
        ReferralSnapshot cached = ReferralSnapshot::fromCacheJson(json::required<json::Json>(*entry, "snapshot"));
        if (!savedAt.isValid())
            return;
        // An entry from the future (a clock set back) is as stale as one older than a day.
        const qint64 ageMs = savedAt.msecsTo(m_clock.wallNow());
        // An entry exactly 86,400,000 ms old is still shown; one millisecond more drops it.
        if (ageMs < 0 || ageMs > kCacheLifetimeSeconds * 1000)
            return;
        // The refresh time stays unset, so showing a cached snapshot does not delay the next
        // request.
        m_snapshot = std::move(cached);
    } catch (const json::DecodeError &) {
        // An unreadable entry is as good as none.
    }
}

void ReferralsStore::saveCache(const ReferralSnapshot &snapshot, const QString &scope)
{
    if (!m_defaults)
        return;
    json::Json entry = json::Json::object();
    entry["savedAt"] = json::toReferenceSeconds(m_clock.wallNow());
    entry["snapshot"] = snapshot.toCacheJson();
    m_defaults->setJsonValue(cacheKey(scope), entry);
}

void ReferralsStore::endRequest(const QUuid &id)
{
    // An empty id differs from every request's id, so a dropped request stops here too and
    // requestEnded is not emitted twice for it.
    if (m_requestID != id)
        return; // a newer request or a scope change owns the state
    m_requestID.reset();
    Q_EMIT changed();
    Q_EMIT requestEnded();
}

QCoro::Task<> ReferralsStore::refresh(std::optional<QString> owner, QString context, bool force, Fetch fetch)
{
    setOwner(owner, context);
    if (m_scope.isEmpty())
        co_return;
    // A joining caller's own fetch is never called, not even with force set.
    if (isRefreshing()) {
        co_await qCoro(this, &ReferralsStore::requestEnded);
        co_return;
    }
    if (!force && m_refreshedAt && m_refreshedAt->msecsTo(m_clock.wallNow()) < kRefreshPauseMs)
        co_return;
    const QUuid id = QUuid::createUuid();
    const QString scope = m_scope;
    m_requestID = id;
    Q_EMIT changed();

    // The store may be destroyed while the request runs, so no member is touched after the await
    // until this pointer has been checked.
    QPointer<ReferralsStore> self(this);
    std::optional<ReferralSnapshot> fetched;
    std::exception_ptr failure;
    try {
        fetched = co_await fetch();
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const bool current = m_requestID == id && m_scope == scope;
    if (current && fetched) {
        m_snapshot = std::move(*fetched);
        m_error.reset();
        m_refreshedAt = m_clock.wallNow();
        saveCache(*m_snapshot, scope);
    } else if (current && failure && !isCancellation(failure)) {
        // The earlier snapshot stays next to the error, and the refresh time is left as it was: a
        // failure does not start the pause.
        m_error = describe(failure);
    }
    endRequest(id);
}

} // namespace vesko::engagement

#include "moc_referralsstore.cpp"
