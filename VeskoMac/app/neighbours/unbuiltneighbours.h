#pragma once
// @brief The stand-ins of the neighbours that are not built yet: the achievements and the
// in-app notification list.
//
// The running application answers through these until each area lands its real service; that
// area then takes its stand-in out of this file, so the list here is what is left to build.
// A stand-in keeps only a bounded record of what it was asked, and installUnbuiltNeighbours()
// logs for each one that its feature is not built.

#include "macappmodel.h"
#include "neighbours.h"
#include "usernotices.h"

#include <QStringList>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <vector>

namespace vesko {
class DiagnosticLogger;
}

namespace vesko::app {

/// An ordered record of calls across fakes ("capture.stop", "journal.finish(interrupted)"...).
class CallLog {
public:
    void add(const QString &call)
    {
        std::lock_guard lock(m_mutex);
        m_calls.append(call);
    }
    QStringList calls() const
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }
    int count(const QString &call) const { return int(calls().count(call)); }
    /// Adds `call` to `log` when there is one.
    static void note(const std::shared_ptr<CallLog> &log, const QString &call)
    {
        if (log)
            log->add(call);
    }

private:
    mutable std::mutex m_mutex;
    QStringList m_calls;
};

/// Keeps the newest `limit` entries of a stand-in's record.
template<typename List>
void keepRecent(List &list, qsizetype limit = 64)
{
    if (qsizetype(list.size()) > limit)
        list.erase(list.begin(), list.begin() + (qsizetype(list.size()) - limit));
}

class FakeAchievementManager final : public AchievementManager {
public:
    explicit FakeAchievementManager(std::shared_ptr<CallLog> log = {}) : m_log(std::move(log)) {}
    void switchAccount(std::optional<QString> accountID) override
    {
        accounts.push_back(accountID);
        keepRecent(accounts);
        if (m_log)
            m_log->add(QStringLiteral("achievements.switchAccount(%1)").arg(accountID.value_or(QStringLiteral("none"))));
    }
    std::vector<std::optional<QString>> accounts;

private:
    std::shared_ptr<CallLog> m_log;
};

class FakeNotificationManager final : public NotificationManager {
public:
    static QString key(const VeskoNotificationItem &item)
    {
        if (item.type == VeskoNotificationType::DailySummary && item.metadata && item.metadata->summaryDate)
            return QStringLiteral("summary:") + *item.metadata->summaryDate;
        if (item.type == VeskoNotificationType::Achievement && item.metadata && item.metadata->achievementId)
            return QStringLiteral("achievement:") + *item.metadata->achievementId;
        return QStringLiteral("item:") + item.id.toLower();
    }
    void upsert(const VeskoNotificationItem &item) override
    {
        ++upserts;
        const auto same = std::find_if(items.begin(), items.end(), [&](const auto &existing) { return key(existing) == key(item); });
        if (same != items.end()) {
            *same = item;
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
        if (onCall)
            onCall(QStringLiteral("notifications.setOwner(%1)").arg(ownerID.value_or(QStringLiteral("none"))));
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
            if (isVisible(item) && !item.isRead) {
                item.isRead = true;
                readMarks.push_back(item.id);
                changed = true;
            }
        }
        keepRecent(readMarks);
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

/// Puts the stand-ins into `services` (achievements, in-app notifications) and, with a logger, says of each that it is not built.
void installUnbuiltNeighbours(MacAppModel::Services &services, std::shared_ptr<CallLog> log = {}, DiagnosticLogger *logger = nullptr);

} // namespace vesko::app
