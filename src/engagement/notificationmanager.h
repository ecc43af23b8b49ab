#pragma once
// @brief The account's in-app notification list: at most 50 items, newest first, cached per
// owner with the read keys and the read receipts not yet acknowledged, and the optional
// read-state exchange with another party in batches of 100 keys.
//
// Without an owner nothing is loaded or saved; an owner change saves the previous owner's
// state first and never deletes a cache.

#include "achievementrecords.h"
#include "notificationrecords.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vesko {
class DiagnosticLogger;
class TypedSettings;
} // namespace vesko

namespace vesko::engagement {

class NotificationManager : public QObject {
    Q_OBJECT
public:
    static constexpr int kCapacity = 50;
    static constexpr int kReadBatch = 100;

    struct ReadCache {
        QSet<QString> readKeys;    ///< read here or acknowledged as read
        QSet<QString> pendingKeys; ///< read here, not yet acknowledged
        bool operator==(const ReadCache &) const = default;
    };
    /// (owner, a batch of read keys in ascending order, its pending keys in ascending order)
    /// -> the keys of the batch the other party holds as read. May throw.
    using ReadStateHook = std::function<QCoro::Task<QSet<QString>>(QString, QStringList, QStringList)>;
    /// (request identifier, title, body) of a system notification.
    using SystemNotice = std::function<void(const QString &, const QString &, const QString &)>;

    NotificationManager(TypedSettings &defaults, std::optional<QString> ownerID, bool showsAchievementNotifications,
                        DiagnosticLogger *logger = nullptr, QObject *parent = nullptr);
    ~NotificationManager() override;

    void setOwner(std::optional<QString> ownerID);
    /// Merges by read key (keeping the earlier id and read mark) or appends, orders, caps, saves.
    void addNotification(VeskoNotificationItem item);
    /// One item per definition, dated by `unlockedAt` (else now); a system notice each when
    /// asked for and achievements are shown.
    void addAchievementNotifications(const std::vector<AchievementDefinition> &definitions,
                                     const std::map<QString, QString> &unlockedAt, bool systemNotifications);
    void markRead(const QString &id);
    void markAllRead();

    const std::vector<VeskoNotificationItem> &notifications() const { return m_items; }
    std::vector<VeskoNotificationItem> visibleNotifications() const;
    int unreadCount() const;
    bool showsAchievementNotifications() const { return m_showsAchievements; }
    std::optional<QString> ownerID() const { return m_owner; }
    const ReadCache &reads() const { return m_reads; }
    qint64 revision() const { return m_revision; }

    /// Offers the read state through the hook; joins an exchange that runs. Never throws.
    QCoro::Task<> syncReadState();
    /// Starts syncReadState() without waiting, when there is a hook and an owner.
    void scheduleReadStateSync();

    static QString listKey(const QString &owner) { return QStringLiteral("VeskoNotifications.") + owner; }
    static QString readsKey(const QString &owner) { return QStringLiteral("VeskoNotificationReads.") + owner; }
    static QByteArray encodeReads(const ReadCache &reads);
    static std::optional<ReadCache> decodeReads(const QByteArray &data);

    ReadStateHook readStateSync;
    std::function<void(int)> onBadgeCountChanged;
    SystemNotice postSystemNotice;
    /// The current moment (tests set it).
    std::function<QDateTime()> now;

Q_SIGNALS:
    void notificationsChanged();

private:
    struct SyncRun;
    static QCoro::Task<> runSync(QPointer<NotificationManager> self, std::shared_ptr<SyncRun> run, QUuid scope, QString owner,
                                 ReadStateHook hook);
    static QCoro::Task<> exchange(QPointer<NotificationManager> self, std::shared_ptr<SyncRun> run, QUuid scope,
                                  QString owner, ReadStateHook hook);
    bool isVisible(const VeskoNotificationItem &item) const;
    void load();
    void save();
    void recordReadKeys();
    void changed();
    void warnDeferred();

    TypedSettings &m_defaults;
    DiagnosticLogger *m_logger;
    bool m_showsAchievements;
    std::optional<QString> m_owner;
    std::vector<VeskoNotificationItem> m_items;
    ReadCache m_reads;
    QUuid m_scope;
    qint64 m_revision = 0;
    std::shared_ptr<SyncRun> m_sync;
};

} // namespace vesko::engagement
