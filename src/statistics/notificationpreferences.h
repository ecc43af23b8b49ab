#pragma once
// @brief The notification preferences of the signed-in account: loaded for one account and
// service, every edit saved with the time zone, overlapping edits merged into the newest save.
//
//   NotificationPreferencesEditor prefs(&service, [&] { return account(); });
//   co_await prefs.load();
//   prefs.setPushEnabled(false);
//   prefs.save(QStringLiteral("push_enabled"));   // the edited key joins the next save
//
// @note Main thread only.

#include <service/servicerecords.h>
#include <shared/latestsettingssavequeue.h>

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <set>

namespace vesko::statistics {

/// The two requests behind the preferences (the service client in the application).
class NotificationPreferencesService {
public:
    virtual ~NotificationPreferencesService() = default;
    /// GET "/v1/notification-preferences" (10 s / 15 s); the preferences of the reply, if any.
    virtual QCoro::Task<std::optional<NotificationPreferences>> fetchNotificationPreferences(QString baseURL, QString token) = 0;
    /// PUT "/v1/notification-preferences" with `changes` as the body.
    virtual QCoro::Task<std::optional<NotificationPreferences>> updateNotificationPreferences(QString baseURL, QString token, Json changes) = 0;
};

class NotificationPreferencesEditor : public QObject {
    Q_OBJECT
public:
    /// Who the preferences belong to and where they are kept.
    struct Account {
        QString userID;
        QString baseURL;
        QString token;
    };
    /// The signed-in account, when there is one with a token and a service address.
    using CurrentAccount = std::function<std::optional<Account>()>;

    NotificationPreferencesEditor(NotificationPreferencesService *service, CurrentAccount account, QObject *parent = nullptr);

    const NotificationPreferences &values() const { return m_values; }
    void setDailySummaryEnabled(bool value);
    void setDailySummaryHour(int value);
    void setPushEnabled(bool value);
    void setSummaryLanguage(const QString &value);

    bool isLoading() const { return m_isLoading; }
    bool isSaving() const { return m_isSaving; }
    bool isLoaded() const { return m_isLoaded; }
    const std::optional<QString> &saveError() const { return m_saveError; }
    const std::optional<QString> &loadError() const { return m_loadError; }

    /// Loads the account's preferences; nothing while a save runs or a failed save waits.
    QCoro::Task<> load();
    /// Saves the edit of `key` with every edit not yet confirmed; only the newest save counts.
    void save(const QString &key);
    /// Back to the defaults, for no account; running loads and saves are dropped.
    void reset();

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> context() const;
    std::optional<QString> ensureContext();
    void finishSave(const LatestSettingsSaveQueue<NotificationPreferences>::Outcome &outcome);

    NotificationPreferencesService *m_service;
    CurrentAccount m_account;
    NotificationPreferences m_values;
    bool m_isLoading = false;
    bool m_isSaving = false;
    bool m_isLoaded = false;
    std::optional<QString> m_saveError;
    std::optional<QString> m_loadError;
    LatestSettingsSaveQueue<NotificationPreferences> m_saveQueue;
    std::set<QString> m_dirtyKeys;
    std::optional<QString> m_context;
    qint64 m_editRevision = 0;
    qint64 m_loadRevision = 0;
};

} // namespace vesko::statistics
