/*
 * In-memory replacements that record what they were asked and answer from public fields. A test
 * sets the answers beforehand, runs the code, then inspects the counters and recorded lists.
 */
#pragma once
// @brief Fakes of the notification, sound and share layers.

#include "usernotices.h"

#include <stdexcept>

namespace vesko::app {

class FakeUserNotifications final : public UserNotifications {
    Q_OBJECT
public:
    using UserNotifications::UserNotifications;
    QCoro::Task<Authorization> authorizationStatus() override
    {
        ++settingsReads;
        co_return status;
    }
    QCoro::Task<> requestAuthorization() override
    {
        ++authorizationRequests;
        // The answer becomes the status, so a later authorizationStatus() reports what the user
        // chose.
        status = answer;
        co_return;
    }
    QCoro::Task<> add(Request request) override
    {
        // Thrown inside a coroutine, this reaches the caller when it awaits the task, and the
        // refused request is not recorded.
        if (refuse)
            throw std::runtime_error("notification refused");
        added.push_back(std::move(request));
        co_return;
    }
    void click(const QVariantMap &userInfo) { Q_EMIT activated(userInfo); }

    Authorization status = Authorization::Authorized;
    /// What the user answers to the authorisation request.
    Authorization answer = Authorization::Authorized;
    bool refuse = false;
    int settingsReads = 0;
    int authorizationRequests = 0;
    std::vector<Request> added;
};

class FakeNotificationManager final : public NotificationManager {
public:
    // Identity used by upsert(). Two daily summaries with the same date share a key even when
    // their ids differ; without a date they fall back to the id, where "AB" and "ab" both give
    // "item:ab".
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
        for (auto &existing : items) {
            if (key(existing) == key(item)) {
                // Replaced in place, so the item keeps its position and the list does not grow;
                // upserts has still counted the call.
                existing = item;
                return;
            }
        }
        items.push_back(item);
    }
    std::vector<VeskoNotificationItem> notifications() const override { return items; }
    void setOwner(std::optional<QString> ownerID) override
    {
        // Reported before the equality check, so setting the same owner twice is recorded twice
        // although the second call changes nothing.
        if (onCall)
            onCall(QStringLiteral("notifications.setOwner(%1)").arg(ownerID.value_or(QStringLiteral("none"))));
        if (ownerID == owner)
            return;
        owner = std::move(ownerID);
        // Items belong to one owner, so a change of owner, including to none, empties the list.
        items.clear();
    }
    std::optional<QString> owner;
    std::function<void(const QString &)> onCall;
    std::vector<VeskoNotificationItem> items;
    int upserts = 0;
};

class FakeSoundEffectPlayer final : public SoundEffectPlayer {
public:
    void play(SoundEffect effect, float volume) override { played.push_back({effect, volume}); }
    std::vector<std::pair<SoundEffect, float>> played;
};

class FakeSharePicker final : public SharePicker {
public:
    std::optional<QRectF> contentBounds() const override { return bounds; }
    bool isFlipped() const override { return flipped; }
    void show(const QString &text, const QRectF &anchor) override { shown.push_back({text, anchor}); }
    std::optional<QRectF> bounds;
    bool flipped = true;
    std::vector<std::pair<QString, QRectF>> shown;
};

} // namespace vesko::app
