#pragma once
// @brief The in-app notification list as the application model reads and marks it; the
// running application answers it with the notification manager.

#include "notificationrecords.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

#include <optional>
#include <vector>

namespace vesko::engagement {

class NotificationListService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    /// Adds the item, or replaces the entry with the same read key ("summary:<date>" for a
    /// daily summary with a date), keeping that entry's id and read mark.
    virtual void addNotification(const VeskoNotificationItem &item) = 0;
    virtual std::vector<VeskoNotificationItem> notifications() const = 0;
    /// Shows the account's list (none: no list); a change of owner drops the previous list.
    virtual void setOwner(std::optional<QString> ownerID) = 0;

    /// The stored items in their order, without the achievements while they are hidden.
    virtual std::vector<VeskoNotificationItem> visibleNotifications() const = 0;
    /// How many visible items are unread.
    virtual int unreadCount() const = 0;
    /// Marks the first item with exactly this id read; nothing when there is none or it is read.
    virtual void markRead(const QString &id) = 0;
    /// Marks every visible item read (hidden achievements stay unread).
    virtual void markAllRead() = 0;
    /// Sends the owner's pending read marks; joins an exchange that already runs. Never throws.
    virtual QCoro::Task<> syncReadState() = 0;

Q_SIGNALS:
    /// The list or a read mark changed.
    void notificationsChanged();
};

} // namespace vesko::engagement
