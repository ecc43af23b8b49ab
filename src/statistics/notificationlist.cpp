/*
 * Mirrors the host's visible notifications and unread count into list rows, and passes taps and
 * read marks back to it. Host changes lead to a reload that compares before it updates. Opening
 * the list reloads it and starts a cancellable read-state sync; tapping a row marks it read and,
 * if it has a summary, closes the list and opens the summary after a delay. Without a host the
 * list stays empty and these actions do nothing.
 */
#include "notificationlist.h"

#include <controls/symbolicon.h>
#include <shared/formatting.h>
#include <support/async.h>
#include <support/clock.h>

#include <QHash>

#include <algorithm>

namespace vesko::statistics {

NotificationListModel::NotificationListModel(NotificationListOptions options, QObject *parent)
    : ListModel(parent)
    , m_host(options.host)
    , m_clock(options.clock)
    , m_close(std::move(options.close))
{
    if (m_host)
        connect(m_host, &NotificationListHost::notificationsChanged, this, &NotificationListModel::reload);
    reload();
}

NotificationListModel::~NotificationListModel()
{
    // The cancelled token tells a sync still waiting on the host not to touch this object, and
    // cancelling the timers stops a delayed openSummary().
    if (m_sync)
        m_sync->cancel();
    for (auto timer : m_timers)
        m_clock->cancel(timer);
}

QVariant NotificationListModel::rowData(int index, int role) const
{
    const NotificationRow &row = m_rows[std::size_t(index)];
    switch (role) {
    case NotificationIdRole: return row.id;
    case TitleRole: return row.title;
    case BodyRole: return row.body;
    case SymbolRole: return symbolFor(row.icon);
    case DateLabelRole: return row.dateLabel;
    case IsReadRole: return row.isRead;
    case HasSummaryRole: return row.hasSummary;
    case IsLastRole: return index + 1 == int(m_rows.size());
    default: return {};
    }
}

QHash<int, QByteArray> NotificationListModel::roleNames() const
{
    return {{NotificationIdRole, "notificationId"}, {TitleRole, "title"},         {BodyRole, "body"},
            {SymbolRole, "symbol"},                 {DateLabelRole, "dateLabel"}, {IsReadRole, "isRead"},
            {HasSummaryRole, "hasSummary"},         {IsLastRole, "isLast"}};
}

QString NotificationListModel::unreadText() const { return groupedRussianNumber(m_unread); }

// Grows by whole rows up to the cap, beyond which the content is taller than the list; 0 without
// rows.
int NotificationListModel::listHeight() const { return std::min(int(m_rows.size()) * kRowHeight, kMaximumHeight); }

void NotificationListModel::reload()
{
    std::vector<NotificationRow> rows = m_host ? m_host->visibleNotifications() : std::vector<NotificationRow>{};
    const int unread = m_host ? m_host->unreadCount() : 0;
    // An unchanged answer from the host emits nothing, so views are not refreshed for it.
    if (rows == m_rows && unread == m_unread)
        return;
    // Set ahead of the row update, so whoever reacts to the row signals already reads the new
    // count.
    m_unread = unread;
    // Read marks and dates change in place: the rows (and a row being tapped) stay.
    refreshRows(m_rows, std::move(rows), &NotificationRow::id);
    Q_EMIT changed();
}

void NotificationListModel::setOpen(bool open)
{
    // Runs on closing too, and on a second opening, so at most one sync holds a live token.
    if (m_sync)
        m_sync->cancel();
    m_sync.reset();
    if (!open || !m_host)
        return;
    // Rows opened on another day show their dates afresh.
    reload();
    m_sync.emplace();
    const CancellationToken token = m_sync->token();
    spawnTask(m_running, [this, token] { return sync(token); });
}

QCoro::Task<> NotificationListModel::sync(CancellationToken token)
{
    NotificationListHost *host = m_host;
    co_await host->syncReadState();
    // Checked before any member is used, because the model may have been destroyed during the
    // wait. It also keeps an older sync from resetting the source that a later setOpen() created.
    if (token.isCancelled())
        co_return;
    m_sync.reset();
}

void NotificationListModel::activate(int row)
{
    if (!m_host || row < 0 || row >= int(m_rows.size()))
        return;
    // A copy, not a reference: markRead() can make the host emit notificationsChanged, and the
    // resulting reload() changes m_rows while the item is still needed.
    const NotificationRow item = m_rows[std::size_t(row)];
    m_host->markRead(item.id);
    if (!item.hasSummary)
        return;
    // The popover goes first, the sheet comes once it has gone.
    if (m_close)
        m_close();
    // Captures the id instead of the row number, since rows may move or vanish during the delay.
    m_timers.push_back(m_clock->schedule(kSummaryDelay, this, [this, id = item.id] { m_host->openSummary(id); }));
}

void NotificationListModel::markAllRead()
{
    if (m_host)
        m_host->markAllRead();
}

QString NotificationListModel::symbolFor(const QString &icon)
{
    // A name with its own resource wins, so the table below serves only names the icon set lacks:
    // "trophy" becomes "star.fill" only when no "trophy" exists. Names in neither place, the empty
    // one included, get the bell.
    if (!icon.isEmpty() && !controls::SymbolIcon::resourceFor(icon).isEmpty())
        return icon;
    static const QHash<QString, QString> close{
        {QStringLiteral("text.document"), QStringLiteral("doc.text")},
        {QStringLiteral("doc.text.fill"), QStringLiteral("doc.text")},
        {QStringLiteral("trophy"), QStringLiteral("star.fill")},
        {QStringLiteral("trophy.fill"), QStringLiteral("star.fill")},
        {QStringLiteral("star"), QStringLiteral("star.fill")},
        {QStringLiteral("target"), QStringLiteral("checkmark.circle.fill")},
        {QStringLiteral("checkmark.seal.fill"), QStringLiteral("checkmark.circle.fill")},
        {QStringLiteral("flame"), QStringLiteral("flame.fill")},
        {QStringLiteral("arrow.down.app"), QStringLiteral("arrow.down.circle")},
        {QStringLiteral("sparkle"), QStringLiteral("sparkles")},
    };
    return close.value(icon, QStringLiteral("bell"));
}

} // namespace vesko::statistics

#include "moc_notificationlist.cpp"
