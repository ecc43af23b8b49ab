/*
 * Holds one account's notification list together with its read keys, and trades read marks with
 * the service in batches. Additions and marks go through changed(), which records new read keys,
 * raises the revision, saves, tells listeners and starts a sync. Read keys live apart from the
 * items, so a mark survives when its item falls off the list or arrives again. A running exchange
 * is shared through m_sync; the scope, renewed with every owner change, lets a late answer be
 * recognised as belonging to an earlier account.
 */
#include "notificationmanager.h"

#include <support/async.h>
#include <support/diagnosticlogger.h>
#include <support/iso8601.h>
#include <support/typedsettings.h>

#include <support/jsoncoding.h>

#include <algorithm>

namespace vesko::engagement {
namespace {

using json::Json;

const QString kCategory = QStringLiteral("notifications");

QString iconFor(AchievementCategory category)
{
    switch (category) {
    case AchievementCategory::Volume:
        return QStringLiteral("text.quote");
    case AchievementCategory::Day:
        return QStringLiteral("sun.max");
    case AchievementCategory::Week:
        return QStringLiteral("calendar");
    case AchievementCategory::Streak:
        return QStringLiteral("flame");
    case AchievementCategory::Time:
        return QStringLiteral("clock");
    case AchievementCategory::Speed:
        return QStringLiteral("bolt");
    case AchievementCategory::Active:
        return QStringLiteral("figure.walk");
    case AchievementCategory::Record:
        return QStringLiteral("trophy");
    case AchievementCategory::Goal:
        return QStringLiteral("target");
    case AchievementCategory::Cross:
        return QStringLiteral("laptopcomputer.and.iphone");
    }
    return QStringLiteral("trophy");
}

QString upperUuidText()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

/// Appends `keys` as a JSON array of strings. Written by hand: the read keys grow without
/// bound and are saved on every change.
void appendStringArray(QByteArray &out, const QSet<QString> &keys)
{
    out.append('[');
    bool first = true;
    for (const QString &key : keys) {
        if (!first)
            out.append(',');
        first = false;
        out.append('"');
        const QByteArray utf8 = key.toUtf8();
        for (const char c : utf8) {
            // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative
            // there and be taken for control characters. They are copied as they are.
            const auto byte = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out.append('\\');
                out.append(c);
            } else if (byte < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const char escaped[] = {'\\', 'u', '0', '0', hex[byte >> 4], hex[byte & 0xF]};
                out.append(escaped, sizeof escaped);
            } else {
                out.append(c);
            }
        }
        out.append('"');
    }
    out.append(']');
}

QStringList sorted(QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    return keys;
}

} // namespace

// One exchange with the service. Callers of syncReadState() that find it running wait on `done`;
// `cancelled` is set on an owner change or by the destructor and makes the exchange drop the
// answer it is waiting for.
struct NotificationManager::SyncRun {
    AsyncEvent done;
    bool cancelled = false;
};

NotificationManager::NotificationManager(TypedSettings &defaults, std::optional<QString> ownerID,
                                         bool showsAchievementNotifications, DiagnosticLogger *logger, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_logger(logger)
    , m_showsAchievements(showsAchievementNotifications)
    , m_scope(QUuid::createUuid())
{
    now = [] { return QDateTime::currentDateTimeUtc(); };
    if (ownerID) {
        m_owner = ownerID->toLower();
        load();
    }
}

NotificationManager::~NotificationManager()
{
    if (m_sync)
        m_sync->cancelled = true;
}

// The 32 bytes per key are only a first estimate: 100 keys reserve 3232 bytes, and longer keys
// make the array grow. The order of a set is arbitrary, so equal caches may differ in their bytes.
QByteArray NotificationManager::encodeReads(const ReadCache &reads)
{
    QByteArray out;
    out.reserve(qsizetype(reads.readKeys.size() + reads.pendingKeys.size()) * 32 + 32);
    out.append("{\"readKeys\":");
    appendStringArray(out, reads.readKeys);
    out.append(",\"pendingKeys\":");
    appendStringArray(out, reads.pendingKeys);
    out.append('}');
    return out;
}

// All or nothing: text that is not a JSON object, or an array that does not decode, gives nothing,
// and load() then goes on with an empty cache.
std::optional<NotificationManager::ReadCache> NotificationManager::decodeReads(const QByteArray &data)
{
    const Json object = Json::parse(data.begin(), data.end(), nullptr, false);
    if (!object.is_object())
        return std::nullopt;
    try {
        const auto read = json::required<std::vector<QString>>(object, "readKeys");
        const auto pending = json::required<std::vector<QString>>(object, "pendingKeys");
        return ReadCache{QSet<QString>(read.begin(), read.end()), QSet<QString>(pending.begin(), pending.end())};
    } catch (const json::DecodeError &) {
        return std::nullopt;
    }
}

void NotificationManager::setOwner(std::optional<QString> ownerID)
{
    if (ownerID)
        ownerID = ownerID->toLower();
    if (ownerID == m_owner)
        return;
    // Saved while m_owner still names the previous account; later the storage keys would point at
    // the new one.
    save();
    if (m_sync) {
        // The old exchange may still be waiting. Dropping the pointer lets the new owner start its
        // own instead of joining that one.
        m_sync->cancelled = true;
        m_sync.reset();
    }
    // A new scope even when an earlier account returns: after A, B, A an answer meant for the
    // first A no longer matches and is dropped.
    m_scope = QUuid::createUuid();
    m_revision = 0;
    m_owner = std::move(ownerID);
    m_items.clear();
    m_reads = {};
    if (m_owner)
        load();
    Q_EMIT notificationsChanged();
    if (onBadgeCountChanged)
        onBadgeCountChanged(unreadCount());
    scheduleReadStateSync();
}

// Needs an owner. The read keys are loaded before the list because they are laid over its items.
// Items stored as read whose key is not yet known are then recorded as pending, so those marks are
// sent as well.
void NotificationManager::load()
{
    const QString owner = *m_owner;
    const QByteArray readData = m_defaults.dataValue(readsKey(owner));
    if (!readData.isEmpty()) {
        if (auto reads = decodeReads(readData))
            m_reads = std::move(*reads);
    }
    QByteArray listData = m_defaults.dataValue(listKey(owner));
    if (listData.isEmpty()) {
        // The list was once kept under the account's upper-case UUID.
        const QUuid uuid = QUuid::fromString(owner);
        if (!uuid.isNull())
            listData = m_defaults.dataValue(listKey(uuid.toString(QUuid::WithoutBraces).toUpper()));
    }
    if (listData.isEmpty())
        return;
    std::vector<VeskoNotificationItem> items;
    try {
        items = notificationItemsFromJson(Json::parse(listData.begin(), listData.end()));
    } catch (const std::exception &) {
        return;
    }
    if (items.size() > size_t(kCapacity))
        items.resize(kCapacity);
    m_items = std::move(items);
    for (auto &item : m_items) {
        if (m_reads.readKeys.contains(item.readKey()))
            item.isRead = true;
    }
    recordReadKeys();
    save();
}

void NotificationManager::save()
{
    if (!m_owner)
        return;
    m_defaults.setValue(listKey(*m_owner), QByteArray::fromStdString(toJson(m_items).dump()));
    m_defaults.setValue(readsKey(*m_owner), encodeReads(m_reads));
}

// Carries read marks from the items into the key sets. A key already known is skipped, so one that
// the service has acknowledged does not become pending again.
void NotificationManager::recordReadKeys()
{
    for (const auto &item : m_items) {
        if (!item.isRead)
            continue;
        const QString key = item.readKey();
        if (!m_reads.readKeys.contains(key)) {
            m_reads.readKeys.insert(key);
            m_reads.pendingKeys.insert(key);
        }
    }
}

// The common end of additions and marks. The keys come first so that save() and the sync see them;
// the revision makes a running exchange go round again, since the sync scheduled here would only
// join it.
void NotificationManager::changed()
{
    recordReadKeys();
    ++m_revision;
    save();
    Q_EMIT notificationsChanged();
    if (onBadgeCountChanged)
        onBadgeCountChanged(unreadCount());
    scheduleReadStateSync();
}

void NotificationManager::addNotification(VeskoNotificationItem item)
{
    const QString key = item.readKey();
    // A key read before makes a new arrival read too, even when its old item has left the list.
    const bool read = item.isRead || m_reads.readKeys.contains(key);
    const auto same = std::find_if(m_items.begin(), m_items.end(), [&](const auto &existing) { return existing.readKey() == key; });
    if (same != m_items.end()) {
        // The listed id stays, so an id handed out earlier still finds the entry in markRead().
        item.id = same->id;
        item.isRead = read || same->isRead;
        *same = std::move(item);
    } else {
        item.isRead = read;
        m_items.push_back(std::move(item));
    }
    // Newest first; one moment is broken by the read key so the order never depends on arrival.
    std::stable_sort(m_items.begin(), m_items.end(), [](const VeskoNotificationItem &a, const VeskoNotificationItem &b) {
        const QDateTime da = a.orderingDate();
        const QDateTime db = b.orderingDate();
        if (da != db)
            return da > db;
        return a.readKey() < b.readKey();
    });
    // After the sort the oldest entries stand last, so they are the ones cut, possibly the item
    // just added.
    if (m_items.size() > size_t(kCapacity))
        m_items.resize(kCapacity);
    changed();
}

void NotificationManager::addAchievementNotifications(const std::vector<AchievementDefinition> &definitions,
                                                      const std::map<QString, QString> &unlockedAt, bool systemNotifications)
{
    const QString moment = iso8601::formatPlain(now());
    for (const auto &definition : definitions) {
        VeskoNotificationItem item;
        item.id = upperUuidText();
        item.type = VeskoNotificationType::Achievement;
        item.title = definition.title;
        item.body = definition.notification;
        item.icon = iconFor(definition.category);
        const auto at = unlockedAt.find(definition.id);
        item.createdAt = at != unlockedAt.end() ? at->second : moment;
        item.metadata = VeskoNotificationMetadata{};
        item.metadata->achievementId = definition.id;
        item.metadata->achievementCategory = achievementCategoryName(definition.category);
        addNotification(std::move(item));
        // The item is listed even while achievements are hidden; only the system notice depends on
        // the setting.
        if (systemNotifications && m_showsAchievements && postSystemNotice)
            postSystemNotice(QStringLiteral("vesko.achievement.") + upperUuidText(), QStringLiteral("🏆 ") + definition.title,
                             definition.notification);
    }
}

void NotificationManager::markRead(const QString &id)
{
    const auto item = std::find_if(m_items.begin(), m_items.end(), [&](const auto &entry) { return entry.id == id; });
    if (item == m_items.end() || item->isRead)
        return;
    item->isRead = true;
    changed();
}

// Raises one change for the whole pass, so there is one save and one sync however many items were
// unread, and none when nothing changed.
void NotificationManager::markAllRead()
{
    bool any = false;
    for (auto &item : m_items) {
        if (isVisible(item) && !item.isRead) {
            item.isRead = true;
            any = true;
        }
    }
    if (any)
        changed();
}

bool NotificationManager::isVisible(const VeskoNotificationItem &item) const
{
    return m_showsAchievements || item.type != VeskoNotificationType::Achievement;
}

std::vector<VeskoNotificationItem> NotificationManager::visibleNotifications() const
{
    std::vector<VeskoNotificationItem> visible;
    std::copy_if(m_items.begin(), m_items.end(), std::back_inserter(visible), [this](const auto &item) { return isVisible(item); });
    return visible;
}

int NotificationManager::unreadCount() const
{
    return int(std::count_if(m_items.begin(), m_items.end(), [this](const auto &item) { return isVisible(item) && !item.isRead; }));
}

void NotificationManager::scheduleReadStateSync()
{
    if (!readStateSync || !m_owner)
        return;
    // Starts the sync without waiting for it. The pointer is a coroutine parameter and not a
    // capture, because the lambda object is gone after this statement while its coroutine may
    // still run.
    [](QPointer<NotificationManager> self) -> QCoro::Task<> {
        if (self)
            co_await self->syncReadState();
    }(QPointer<NotificationManager>(this));
}

QCoro::Task<> NotificationManager::syncReadState()
{
    if (m_sync) {
        const std::shared_ptr<SyncRun> running = m_sync;
        co_await running->done.wait();
        co_return;
    }
    if (!readStateSync || !m_owner)
        co_return;
    auto run = std::make_shared<SyncRun>();
    // Must be set before runSync(): an exchange that ends without waiting clears m_sync right
    // there, and setting it afterwards would leave a finished run in place.
    m_sync = run;
    runSync(QPointer<NotificationManager>(this), run, m_scope, *m_owner, readStateSync);
    co_await run->done.wait();
}

QCoro::Task<> NotificationManager::runSync(QPointer<NotificationManager> self, std::shared_ptr<SyncRun> run, QUuid scope,
                                           QString owner, ReadStateHook hook)
{
    // Exceptions end here so that `done` is set after a failure too; otherwise the callers waiting
    // on it would hang.
    try {
        co_await exchange(self, run, scope, owner, std::move(hook));
    } catch (...) {
    }
    // Clears only its own run: after an owner change m_sync may already belong to the next
    // account's exchange.
    if (self && self->m_scope == scope && self->m_sync == run)
        self->m_sync.reset();
    run->done.set();
}

void NotificationManager::warnDeferred()
{
    DiagnosticLogger &logger = m_logger ? *m_logger : DiagnosticLogger::shared();
    logger.warn(kCategory, QStringLiteral("Read-state sync deferred; local state and pending receipts retained"));
}

// Sends the known keys in sorted batches and merges the acknowledged ones, then starts over if the
// revision moved meanwhile. The manager may vanish during the wait, so `self` is tested again
// after it. Merging saves and notifies directly instead of calling changed(), which would raise
// the revision and cause another round.
QCoro::Task<> NotificationManager::exchange(QPointer<NotificationManager> self, std::shared_ptr<SyncRun> run, QUuid scope,
                                            QString owner, ReadStateHook hook)
{
    for (;;) {
        if (!self)
            co_return;
        const qint64 start = self->m_revision;
        // Listed items are sent along with the pending keys, so an acknowledgement can also mark
        // items read that were not read here.
        QSet<QString> collected = self->m_reads.pendingKeys;
        for (const auto &item : self->m_items)
            collected.insert(item.readKey());
        const QStringList keys = sorted(QStringList(collected.begin(), collected.end()));
        for (qsizetype first = 0; first < keys.size(); first += kReadBatch) {
            const QStringList batch = keys.mid(first, kReadBatch);
            QStringList pending;
            for (const QString &key : batch) {
                if (self->m_reads.pendingKeys.contains(key))
                    pending.append(key);
            }
            QSet<QString> acknowledged;
            bool failed = false;
            try {
                auto call = hook(owner, batch, pending);
                acknowledged = co_await std::move(call);
            } catch (...) {
                failed = true;
            }
            if (!self)
                co_return;
            const bool current = self->m_scope == scope && !run->cancelled;
            if (failed) {
                if (current)
                    self->warnDeferred();
                co_return;
            }
            if (!current || self->m_owner != owner)
                co_return;
            const QSet<QString> inBatch(batch.begin(), batch.end());
            // The answer may name only keys of this batch and must cover every pending one. For
            // the batch a, b, c with b pending, "b, c" is accepted and marks c read too; "c" lacks
            // b and "b, d" names a key outside the batch, so both are deferred and b stays
            // pending.
            const bool valid = std::all_of(acknowledged.begin(), acknowledged.end(), [&](const QString &k) { return inBatch.contains(k); })
                && std::all_of(pending.begin(), pending.end(), [&](const QString &k) { return acknowledged.contains(k); });
            if (!valid) {
                self->warnDeferred();
                co_return;
            }
            self->m_reads.readKeys.unite(acknowledged);
            // Removes just the keys that were sent as pending; one marked read during the wait
            // stays pending for a later batch or round.
            for (const QString &key : pending)
                self->m_reads.pendingKeys.remove(key);
            for (auto &item : self->m_items) {
                if (self->m_reads.readKeys.contains(item.readKey()))
                    item.isRead = true;
            }
            self->save();
            Q_EMIT self->notificationsChanged();
            if (self->onBadgeCountChanged)
                self->onBadgeCountChanged(self->unreadCount());
        }
        if (self->m_revision == start || self->m_scope != scope || run->cancelled)
            co_return;
    }
}

} // namespace vesko::engagement

#include "moc_notificationmanager.cpp"
