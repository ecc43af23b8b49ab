#pragma once
// @brief DeviceList: the account's devices, this computer marked and registered.
//
// A load registers this computer (concurrently) and fetches the list; a removal deletes one
// device and loads again. Device ids come from the service as text: each is sent as one
// percent-encoded path segment, so an id can never reach another path. Every failure ends in
// the one message line `errorText`.
//
//   DeviceList devices(pool, environment, baseURL, token, accountID);
//   co_await devices.load();

#include <service/apisessionpool.h>
#include <service/servicerecords.h>
#include <service/veskoapiclient.h>

#include <QObject>
#include <QString>
#include <QVariantList>

#include <exception>
#include <optional>
#include <vector>

namespace vesko::account {

class DeviceList : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList devices READ deviceRows NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorTextOrEmpty NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(bool showsEmptyNotice READ showsEmptyNotice NOTIFY changed)
    Q_PROPERTY(QString pendingRemoval READ pendingRemovalOrEmpty WRITE setPendingRemoval NOTIFY changed)
public:
    DeviceList(APISessionPool &pool, ServiceEnvironment environment, QString baseURL, QString token, QString accountID,
               QObject *parent = nullptr);

    const std::vector<DeviceInfo> &devices() const { return m_devices; }
    /// Rows for the view: id, deviceName, icon ("laptopcomputer" or "iphone"), isCurrent.
    QVariantList deviceRows() const;
    std::optional<QString> errorText() const { return m_errorText; }
    QString errorTextOrEmpty() const { return m_errorText.value_or(QString()); }
    bool busy() const { return m_busy; }
    bool showsEmptyNotice() const { return !m_busy && !m_errorText && m_devices.empty(); }
    std::optional<QString> currentID() const { return m_currentID; }
    QString pendingRemovalOrEmpty() const { return m_pendingRemoval.value_or(QString()); }
    void setPendingRemoval(const QString &id);
    bool isCurrent(const DeviceInfo &device) const;

    QCoro::Task<> load();
    QCoro::Task<> remove(QString deviceID);
    /// Stops the running load (the sheet went away); its results are dropped.
    Q_INVOKABLE void cancelLoad() { ++m_loadGeneration; }
    Q_INVOKABLE void startLoad();
    /// Confirms the pending removal: the confirmation closes first, then the removal runs.
    Q_INVOKABLE void confirmRemoval();

    static QString failureText(const std::exception_ptr &error, const QString &prefix);
    /// DELETE "/v1/devices/<id>" with the id as one percent-encoded segment.
    static QCoro::Task<> deleteDevice(const VeskoAPIClient &client, QString baseURL, QString token, QString deviceID);

Q_SIGNALS:
    void changed();

private:
    VeskoAPIClient makeClient() const;
    void setBusy(bool value);
    void setErrorText(std::optional<QString> text);

    APISessionPool &m_pool;
    ServiceEnvironment m_environment;
    QString m_baseURL;
    QString m_token;
    QString m_accountID;
    std::vector<DeviceInfo> m_devices;
    std::optional<QString> m_errorText;
    bool m_busy = false;
    std::optional<QString> m_pendingRemoval;
    std::optional<QString> m_currentID;
    int m_loadGeneration = 0;
};

} // namespace vesko::account
