#pragma once
// @brief Product analytics as the application model uses them.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vesko {
class AnalyticsClient;
}

namespace vesko {

/// Product analytics (service client area).
class AnalyticsService {
public:
    virtual ~AnalyticsService() = default;
    /// The client itself, for the outboxes it also sends; none where no client runs.
    virtual ::vesko::AnalyticsClient *client() { return nullptr; }
    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void flushAll() = 0;
    /// Hands the session to the analytics client and its outboxes (account lower-cased).
    virtual void updateSession(const QString &baseURL, std::optional<QString> token, std::optional<QString> accountID) = 0;
    virtual void clearSession() = 0;
};

} // namespace vesko
