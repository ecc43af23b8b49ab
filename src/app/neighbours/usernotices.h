#pragma once
// @brief What the model's notices and note actions need of the desktop and of other areas:
// system notifications, the in-app notification list, interface sounds and the share picker.

#include <QDateTime>
#include <QObject>
#include <QRectF>
#include <QString>
#include <QVariantMap>

#include <QCoroTask>

#include <controls/soundeffect.h>
#include <engagement/notificationrecords.h>

#include <functional>
#include <optional>
#include <vector>

class QWindow;

namespace vesko::app {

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

/// The in-app notification list (engagement area).
using engagement::VeskoNotificationItem;
using engagement::VeskoNotificationMetadata;
using engagement::VeskoNotificationType;
using engagement::notificationDateLabel;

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

/// Interface sounds (the UI kit's).
using controls::InterfaceSound;
using controls::SoundEffectPlayer;

/// The system's share picker over the application's main (or focused) window.
class SharePicker {
public:
    virtual ~SharePicker() = default;
    /// The content bounds of the main window, else of the focused one; none without a window.
    virtual std::optional<QRectF> contentBounds() const = 0;
    /// Whether the content's y axis grows downwards.
    virtual bool isFlipped() const { return true; }
    /// Opens the picker for `text`, anchored at `anchor` in content coordinates.
    virtual void show(const QString &text, const QRectF &anchor) = 0;
    /// The window the picker opens over; nothing where the picker has no window of its own.
    virtual void setMainWindow(std::function<QWindow *()> mainWindow) { (void)mainWindow; }
};

} // namespace vesko::app
