/*
 * Stands in for the share picker, the achievements service and the notification list, keeping in
 * memory what a test sets up or wants to check. The notification list does the most: items are
 * merged by read key, then filtered by visibility each time they are read, so hiding achievements
 * changes the unread count without touching the stored items. Changes to the list are announced
 * through notificationsChanged after the data is updated, so a slot that reads back sees the new
 * state. Calls that switch account or owner can also be reported outside, to a shared log or a
 * callback, which lets a test check their order across fakes.
 */
#pragma once
// @brief Fakes of the notification and share layers.

#include "neighbours/calllog.h"
#include "neighbours/usernotices.h"

#include "fakeusernotifications.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <stdexcept>

namespace vesko::app {

using shell::FakeUserNotifications;

// With bounds left unset, contentBounds() returns nullopt, which is how a test plays a picker that
// has no content area.
class FakeSharePicker final : public SharePicker {
public:
    std::optional<QRectF> contentBounds() const override { return bounds; }
    bool isFlipped() const override { return flipped; }
    void show(const QString &text, const QRectF &anchor) override { shown.push_back({text, anchor}); }
    std::optional<QRectF> bounds;
    bool flipped = true;
    std::vector<std::pair<QString, QRectF>> shown;
};

/// The achievements as the model switches them between accounts.
class FakeAchievementsService final : public engagement::AchievementsService {
public:
    explicit FakeAchievementsService(std::shared_ptr<CallLog> log = {}) : m_log(std::move(log)) {}
    void switchAccount(std::optional<QString> accountID) override
    {
        accounts.push_back(accountID);
        keepRecent(accounts);
        // The log is optional; without one the switch is still kept in accounts. A switch to no
        // account is logged as "none".
        if (m_log)
            m_log->add(QStringLiteral("achievements.switchAccount(%1)").arg(accountID.value_or(QStringLiteral("none"))));
    }
    std::vector<std::optional<QString>> accounts;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeNotificationListService final : public NotificationListService {
public:
    static QString key(const VeskoNotificationItem &item) { return item.readKey(); }
    void addNotification(const VeskoNotificationItem &item) override
    {
        ++upserts;
        // Items match by read key, not by id, so the same notification arriving under a new id
        // updates its entry in place.
        const auto same = std::find_if(items.begin(), items.end(), [&](const auto &existing) { return key(existing) == key(item); });
        if (same != items.end()) {
            // Both values are taken before the assignment below overwrites them. An entry with id
            // "a", already read, that meets an unread item with id "b" ends up with the new
            // content, id "a" and still read.
            const QString id = same->id;
            const bool read = same->isRead;
            *same = item;
            same->id = id;
            same->isRead = same->isRead || read;
        } else {
            items.push_back(item);
            // The real list keeps 50 items.
            keepRecent(items, 50);
        }
        Q_EMIT notificationsChanged();
    }
    std::vector<VeskoNotificationItem> notifications() const override { return items; }
    void setOwner(std::optional<QString> ownerID) override
    {
        // Reported before the equality check, so a repeated call with the same owner is seen even
        // though it changes nothing.
        if (onCall)
            onCall(QStringLiteral("notifications.setOwner(%1)").arg(ownerID.value_or(QStringLiteral("none"))));
        // Setting the same owner again must keep the items. On a new fake the owner is nullopt, so
        // setOwner(nullopt) stops here too.
        if (ownerID == owner)
            return;
        owner = std::move(ownerID);
        items.clear();
        Q_EMIT notificationsChanged();
    }
    std::vector<VeskoNotificationItem> visibleNotifications() const override
    {
        std::vector<VeskoNotificationItem> visible;
        std::copy_if(items.begin(), items.end(), std::back_inserter(visible), [this](const auto &item) { return isVisible(item); });
        return visible;
    }
    int unreadCount() const override
    {
        return int(std::count_if(items.begin(), items.end(), [this](const auto &item) { return isVisible(item) && !item.isRead; }));
    }
    void markRead(const QString &id) override
    {
        const auto item = std::find_if(items.begin(), items.end(), [&](const auto &entry) { return entry.id == id; });
        // An unknown id or an item already read leaves no mark and sends no signal, so readMarks
        // holds real changes only.
        if (item == items.end() || item->isRead)
            return;
        item->isRead = true;
        readMarks.push_back(id);
        keepRecent(readMarks);
        Q_EMIT notificationsChanged();
    }
    void markAllRead() override
    {
        bool changed = false;
        for (auto &item : items) {
            // Hidden achievements stay unread and count again once they are shown.
            if (isVisible(item) && !item.isRead) {
                item.isRead = true;
                readMarks.push_back(item.id);
                changed = true;
            }
        }
        keepRecent(readMarks);
        // One signal covers the whole batch, and none is sent when nothing was unread.
        if (changed)
            Q_EMIT notificationsChanged();
    }
    /// There is no synchroniser: the call returns at once.
    QCoro::Task<> syncReadState() override
    {
        ++readSyncs;
        co_return;
    }
    void setShowsAchievementNotifications(bool shows)
    {
        showsAchievementNotifications = shows;
        Q_EMIT notificationsChanged();
    }
    bool isVisible(const VeskoNotificationItem &item) const
    {
        return showsAchievementNotifications || item.type != VeskoNotificationType::Achievement;
    }

    std::optional<QString> owner;
    std::function<void(const QString &)> onCall;
    std::vector<VeskoNotificationItem> items;
    bool showsAchievementNotifications = true;
    QStringList readMarks;
    int upserts = 0;
    int readSyncs = 0;
};

} // namespace vesko::app
