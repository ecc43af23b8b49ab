// The model's history refresh: the policy with what it reads of the session and asks of the
// other areas, the seams the delegate, the system triggers and realtime changes call, and where
// the notice of a history file that did not read is shown (its words are the history's).

#include "appmodel.h"

#include <support/clock.h>
#include <transcripts/history/damagedhistory.h>

#include <QPointer>

namespace vesko::app {

namespace {

/// The refresh seam of the delegate and the system triggers, served by the model itself.
class ModelAccountRefresh final : public AccountRefresh {
public:
    explicit ModelAccountRefresh(AppModel *model)
        : m_model(model)
    {
    }
    QCoro::Task<> refreshOnActivation() override
    {
        if (m_model)
            co_await m_model->historyRefresh().refreshOnActivation();
    }
    QCoro::Task<> syncAfterWake() override
    {
        if (m_model)
            co_await m_model->historyRefresh().syncAfterWake();
    }
    QCoro::Task<> resyncAfterReconnect() override
    {
        if (m_model)
            co_await m_model->historyRefresh().resyncAfterReconnect();
    }

private:
    QPointer<AppModel> m_model;
};

} // namespace

void AppModel::installHistoryRefresh()
{
    HistoryRefreshPolicy::Steps steps;
    steps.memoryToken = [this] { return m_services.auth->memoryToken(); };
    steps.baseURL = [this] { return apiBaseURL(); };
    steps.ownerID = [this] { return currentOwnerID(); };
    steps.signedInUserID = [this]() -> std::optional<QString> {
        const auto user = m_services.auth->currentUser();
        return user ? std::optional<QString>(user->id) : std::nullopt;
    };
    steps.hasInternet = [this] { return m_hasInternet; };
    steps.isAuthenticated = [this] { return isAuthenticated(); };
    steps.syncDictionary = [this] { return m_services.dictionary->runSync(); };
    steps.loadNotificationPreferences = [this] { return notificationPreferences().load(); };
    steps.refreshSpeechSpeed = [this] { return refreshSpeechSpeedHistory(); };
    steps.requestConversationSync = [this] { m_services.conversations->requestSync(); };
    m_historyRefresh = std::make_unique<HistoryRefreshPolicy>(*m_services.transcripts, m_defaults, *m_services.clock, std::move(steps));
    connect(m_historyRefresh.get(), &HistoryRefreshPolicy::statisticsStateChanged, this, [this] {
        Q_EMIT statisticsStateChanged();
        Q_EMIT changed();
    });
    connect(m_historyRefresh.get(), &HistoryRefreshPolicy::historyChanged, this, &AppModel::changed);
    if (!m_services.refresh)
        m_services.refresh = std::make_unique<ModelAccountRefresh>(this);
    m_services.transcripts->setOnStoreMovedAside([this](const QString &) {
        // Found while the model is still being built: shown once the event loop runs.
        QMetaObject::invokeMethod(this, [this] { showDamagedHistoryNotice(m_services.notices.get(), m_services.clock->wallNow()); },
                                  Qt::QueuedConnection);
    });
    QPointer<AppModel> weak(this);
    m_services.transcripts->setOnRemoteChange([weak](QDateTime changedAt) -> QCoro::Task<> {
        if (weak)
            co_await weak->historyRefresh().reloadAfterRemoteChange(changedAt);
    });
}

} // namespace vesko::app
