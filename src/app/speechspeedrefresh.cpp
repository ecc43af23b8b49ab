// Reloading the signed-in account's speech-speed history and referral snapshot. The stores
// keep their own caches and request guards; the model only checks that an account is signed
// in with a token and a current revision, and hands them the credentials.

#include "appmodel.h"

#include "cancellation.h"

#include <QPointer>
#include <QTimeZone>

namespace vesko::app {

QCoro::Task<> AppModel::refreshSpeechSpeedHistory(std::optional<QString> before)
{
    const auto user = m_services.auth->currentUser();
    if (!user)
        co_return;
    const auto token = m_services.auth->memoryToken();
    if (!token || token->isEmpty())
        co_return;
    if (!m_services.transcripts->currentAccountRevision())
        co_return;
    const QString base = apiBaseURL();
    const QString generation = sessionGeneration().value_or(QString());
    const QString timeZone = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    const QString userID = user->id;
    const QString accessToken = *token;
    co_await m_features->speechHistory.refresh(userID, generation, timeZone, before, *m_services.api, base, accessToken);
}

QCoro::Task<> AppModel::refreshReferrals(bool force)
{
    const auto revision = m_services.transcripts->currentAccountRevision();
    if (!revision)
        co_return;
    const auto user = m_services.auth->currentUser();
    if (!user)
        co_return;
    const auto token = m_services.auth->memoryToken();
    if (!token || token->isEmpty())
        co_return;
    const QString base = apiBaseURL();
    QPointer<AppModel> weak(this);
    ReferralsStore::Fetch fetch = [weak, base, token = *token, revision = *revision]() -> QCoro::Task<ReferralSnapshot> {
        if (!weak)
            throw CancelledError();
        ReferralSnapshot snapshot = co_await weak->fetchReferralSnapshot(base, token, revision);
        co_return snapshot;
    };
    const std::optional<QString> owner = user->id;
    co_await m_features->referralStore.refresh(owner, base, force, std::move(fetch));
}

QCoro::Task<ReferralSnapshot> AppModel::fetchReferralSnapshot(QString baseURL, QString token, QUuid revision)
{
    QPointer<AppModel> weak(this);
    ReferralSnapshot snapshot = co_await m_services.api->fetchReferrals(baseURL, token);
    // An answer for the previous account must not reach the store.
    if (!weak || !weak->m_services.transcripts->isCurrentAccountRevision(revision))
        throw CancelledError();
    co_return snapshot;
}

} // namespace vesko::app
