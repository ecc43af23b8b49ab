#pragma once
// @brief System notifications as the application asks for them; the desktop's answer is the
// freedesktop notification service (desktopnotices.h).

#include <QObject>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

namespace vesko::shell {

/// System notifications (freedesktop notifications on Linux).
class UserNotifications : public QObject {
    Q_OBJECT
public:
    enum class Authorization { NotDetermined, Denied, Authorized, Provisional, Ephemeral };
    struct Request {
        QString identifier; ///< a second request with the same identifier replaces the first
        QString title;
        QString body;
        bool defaultSound = true;
        QVariantMap userInfo;
    };

    using QObject::QObject;
    virtual QCoro::Task<Authorization> authorizationStatus() = 0;
    /// Asks for badge, sound and alert; the answer is read again through authorizationStatus().
    virtual QCoro::Task<> requestAuthorization() = 0;
    /// Delivers at once. Throws when the request is refused.
    virtual QCoro::Task<> add(Request request) = 0;

Q_SIGNALS:
    /// The user clicked one of our notifications.
    void activated(const QVariantMap &userInfo);
};

} // namespace vesko::shell
