#pragma once
// @brief User notifications through the freedesktop notification service on the session bus.
//
// Every notification carries the payload the tap router reads ("type", "date", "conversation",
// "owner"); the payload stays in this process, keyed by the id the service returned, and a click
// on the notification (its "default" action) hands it to activated(). Only signals from the
// current owner of "org.freedesktop.Notifications" are listened to. Calls never block the
// interface: a service that is missing or slow only means no notification.
//
//   NotificationCenter center;
//   center.post(QStringLiteral("Итоги готовы"), text, {{"type", "conversation_summary"}, ...});
//   connect(&center, &NotificationCenter::activated, delegate, &AppDelegate::routeNotificationResponse);

#include <QHash>
#include <QObject>
#include <QString>
#include <QVariantMap>

namespace vesko::shell {

class NotificationCenter : public QObject {
    Q_OBJECT
public:
    explicit NotificationCenter(QObject *parent = nullptr);

    /// Posts a notification at once. Returns immediately; the service answers later.
    void post(const QString &title, const QString &body, const QVariantMap &userInfo);
    /// The same; a notification posted earlier under `identifier` is replaced, and `sound`
    /// asks for the desktop's message sound.
    void post(const QString &title, const QString &body, const QVariantMap &userInfo, const QString &identifier, bool sound);
    /// Notifications posted and not yet closed.
    int pendingCount() const { return int(m_payloads.size()); }

Q_SIGNALS:
    void activated(const QVariantMap &userInfo);
    void posted(uint id);

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    QHash<uint, QVariantMap> m_payloads;
    QHash<QString, uint> m_identified;
};

} // namespace vesko::shell
