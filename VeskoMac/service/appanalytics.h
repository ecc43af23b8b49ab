#pragma once
// @brief Product analytics as the application model uses them.

#include <QString>
#include <QVariantMap>

#include <optional>

namespace vesko::app {

/// Product analytics (service client area).
class AppAnalytics {
public:
    virtual ~AppAnalytics() = default;
    virtual void track(const QString &event, const QVariantMap &properties) = 0;
    virtual void flushAll() = 0;
    /// Hands the session to the analytics client and its outboxes (account lower-cased).
    virtual void updateSession(const QString &baseURL, std::optional<QString> token, std::optional<QString> accountID) = 0;
    virtual void clearSession() = 0;
};

} // namespace vesko::app
