// The service clients that act for the signed-in account: crash report uploads, the companion
// devices and the notification preferences. Each asks the model for the account on every use.
#include "appmodel.h"

#include <stdexcept>

namespace vesko::app {

void AppModel::installAccountClients()
{
    m_crashReportUploads = std::make_unique<CrashReportUploads>(
        m_services.crashReports, *m_services.clock, [this]() -> std::optional<CrashReportUploads::Account> {
            const auto token = m_services.auth->memoryToken();
            if (!isAuthenticated() || !token)
                return std::nullopt;
            return CrashReportUploads::Account{m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString(),
                                               *token};
        });
    m_companion = std::make_unique<engagement::CompanionDevices>(
        m_defaults,
        [this](QString baseURL, QString token) -> QCoro::Task<QStringList> {
            // The store treats a throw like a failed request: the set stays as it was.
            if (!m_services.api)
                throw std::runtime_error("no service client");
            return m_services.api->listDevicePlatforms(std::move(baseURL), std::move(token));
        },
        *m_services.clock);
    m_notifPrefs = std::make_unique<statistics::NotificationPreferencesEditor>(
        m_services.api.get(), [this]() -> std::optional<statistics::NotificationPreferencesEditor::Account> {
            const auto user = m_services.auth->currentUser();
            const auto token = m_services.auth->memoryToken();
            if (!user || !token)
                return std::nullopt;
            return statistics::NotificationPreferencesEditor::Account{user->id, apiBaseURL(), *token};
        });
    connect(m_notifPrefs.get(), &statistics::NotificationPreferencesEditor::changed, this,
            &AppModel::notificationPreferencesChanged);
}

} // namespace vesko::app
