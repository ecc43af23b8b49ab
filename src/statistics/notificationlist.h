#pragma once
// @brief The bell of the statistics page without its window: the visible in-app notifications
// as rows, the unread count, marking read, the delayed opening of a daily summary, and what the
// list needs of the application.
//
//   NotificationListModel list({&host, &clock, [&] { page.setNotificationsShown(false); }});
//   list.setOpen(true);   // one read-state synchronisation for this opening
//   list.activate(0);     // marked read; a daily summary opens 0.25 s after the popover closes
//
// @note Main thread only.

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <support/listmodel.h>

#include <QCoroTask>
#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko::statistics {

/// One visible notification as its row shows it.
struct NotificationRow {
    QString id;
    QString title;
    QString body;
    /// The item's symbol name.
    QString icon;
    QString dateLabel;
    bool isRead = false;
    /// A daily summary with a summary text (an empty one counts).
    bool hasSummary = false;
    bool operator==(const NotificationRow &) const = default;
};

/// The daily summary of the notification chosen to be shown in its sheet.
struct PendingSummary {
    QString notificationID;
    std::optional<QString> date;
    std::optional<QString> text;
    std::optional<qint64> words;
    std::optional<qint64> notes;
};

/// What the bell, its list and the summary sheet need of the application: the in-app
/// notification list with its read marks, the summary to show, and the clipboard.
class NotificationListHost : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    virtual std::vector<NotificationRow> visibleNotifications() const = 0;
    virtual int unreadCount() const = 0;
    virtual void markRead(const QString &id) = 0;
    virtual void markAllRead() = 0;
    /// Joins a running synchronisation of the read marks; never throws.
    virtual QCoro::Task<> syncReadState() = 0;
    /// Makes the notification's daily summary the one the page shows.
    virtual void openSummary(const QString &notificationID) = 0;
    virtual std::optional<PendingSummary> pendingSummary() const = 0;
    /// The sheet was closed: no summary is shown.
    virtual void closeSummary() = 0;
    /// Plain text on the clipboard, replacing what was there.
    virtual void copyText(const QString &text) = 0;

Q_SIGNALS:
    void notificationsChanged();
    void pendingSummaryChanged();
};

struct NotificationListOptions {
    /// None: the list stays empty.
    NotificationListHost *host = nullptr;
    Clock *clock = &systemClock();
    /// Closes the popover.
    std::function<void()> close;
};

class NotificationListModel : public ListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the statistics page")
    Q_PROPERTY(int unreadCount READ unreadCount NOTIFY changed)
    /// The count pill's text, grouped as ru_RU groups digits.
    Q_PROPERTY(QString unreadText READ unreadText NOTIFY changed)
    /// 118 per row, at most 360; the list scrolls beyond.
    Q_PROPERTY(int listHeight READ listHeight NOTIFY changed)
public:
    enum Role {
        NotificationIdRole = Qt::UserRole + 1, ///< the item's id ("notificationId")
        TitleRole,                             ///< its title
        BodyRole,                              ///< its text
        SymbolRole,                            ///< our symbol for its symbol name
        DateLabelRole,                         ///< when it came, as the list words it
        IsReadRole,                            ///< it was read
        HasSummaryRole,                        ///< a daily summary with a text
        IsLastRole,                            ///< the last row: no divider below it
    };
    static constexpr int kRowHeight = 118;
    static constexpr int kMaximumHeight = 360;
    static constexpr std::chrono::milliseconds kSummaryDelay{250};

    explicit NotificationListModel(NotificationListOptions options, QObject *parent = nullptr);
    ~NotificationListModel() override;

    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    const std::vector<NotificationRow> &rows() const { return m_rows; }
    int unreadCount() const { return m_unread; }
    QString unreadText() const;
    int listHeight() const;

    /// The popover opened (one read-state synchronisation, cancelled when it closes) or closed.
    void setOpen(bool open);
    bool isSyncing() const { return m_sync.has_value(); }
    /// A tap on a row: marks it read; a daily summary closes the popover and opens 0.25 s later.
    Q_INVOKABLE void activate(int row);
    Q_INVOKABLE void markAllRead();

    /// Our symbol for an item's symbol name: its own when the kit has it, a close one, or the bell.
    static QString symbolFor(const QString &icon);

Q_SIGNALS:
    void changed();

protected:
    QVariant rowData(int row, int role) const override;

private:
    void reload();
    QCoro::Task<> sync(CancellationToken token);

    NotificationListHost *m_host;
    Clock *m_clock;
    std::function<void()> m_close;
    std::vector<NotificationRow> m_rows;
    int m_unread = 0;
    std::optional<CancellationSource> m_sync;
    std::vector<ClockTimerId> m_timers;
    std::shared_ptr<int> m_running = std::make_shared<int>(0);
};

} // namespace vesko::statistics
