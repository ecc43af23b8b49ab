/*
 * Loads, registers and removes the account's devices through coroutines that may outlive the
 * object or be overtaken by a newer load. A load starts the registration, shows the list as soon
 * as it arrives and only then looks at how the registration went. A removal ends in a fresh load
 * when the service accepts it. The loads share one generation counter, which tells a resumed load
 * whether its results still count.
 */
#include "devicelist.h"

#include <support/identifiers.h>

#include <QPointer>

namespace vesko::account {

namespace {

/// The registration's outcome: its failure, if any.
struct Registration {
    std::exception_ptr error;
};

// Keeps the failure as a value, so awaiting this never throws and load can weigh it after the list
// is shown. The parameters are taken by value because the coroutine's frame must own them across
// the suspension.
QCoro::Task<Registration> registerQuietly(VeskoAPIClient client, QString baseURL, QString token, QUuid id)
{
    Registration outcome;
    try {
        co_await client.registerDevice(baseURL, token, id, std::nullopt);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    co_return outcome;
}

} // namespace

DeviceList::DeviceList(APISessionPool &pool, ServiceEnvironment environment, QString baseURL, QString token, QString accountID,
                       QObject *parent)
    : QObject(parent)
    , m_pool(pool)
    , m_environment(environment)
    , m_baseURL(baseURL.trimmed())
    , m_token(std::move(token))
    , m_accountID(std::move(accountID))
{
}

VeskoAPIClient DeviceList::makeClient() const { return VeskoAPIClient(m_pool.session(12, 15), m_environment); }

void DeviceList::setBusy(bool value)
{
    if (m_busy == value)
        return;
    m_busy = value;
    Q_EMIT changed();
}

void DeviceList::setErrorText(std::optional<QString> text)
{
    if (m_errorText == text)
        return;
    m_errorText = std::move(text);
    Q_EMIT changed();
}

void DeviceList::setPendingRemoval(const QString &id)
{
    m_pendingRemoval = id.isEmpty() ? std::nullopt : std::optional<QString>(id);
    Q_EMIT changed();
}

// The stored id is already lower-case, so only the service's text is lowered here. Before the
// first load there is no id and no device counts as current.
bool DeviceList::isCurrent(const DeviceInfo &device) const { return m_currentID && device.id.toLower() == *m_currentID; }

QVariantList DeviceList::deviceRows() const
{
    QVariantList rows;
    for (const auto &d : m_devices) {
        rows.append(QVariantMap{{QStringLiteral("id"), d.id},
                                {QStringLiteral("deviceName"), d.deviceName},
                                {QStringLiteral("icon"), d.platform == u"macos" ? QStringLiteral("laptopcomputer") : QStringLiteral("iphone")},
                                {QStringLiteral("isCurrent"), isCurrent(d)}});
    }
    return rows;
}

// With the prefix "A" and the reason "B" the line reads "A: B"; a blank reason gives the prefix
// and a hint to refresh the list.
QString DeviceList::failureText(const std::exception_ptr &error, const QString &prefix)
{
    const QString reason = userFacingDescription(error).trimmed();
    if (reason.isEmpty())
        return prefix + QStringLiteral(". Нажми «Обновить список».");
    return prefix + QStringLiteral(": ") + reason;
}

QCoro::Task<> DeviceList::deleteDevice(const VeskoAPIClient &client, QString baseURL, QString token, QString deviceID)
{
    ServiceRequest request = VeskoAPIClient::makeRequest(baseURL, QStringLiteral("/v1/devices"), "DELETE", token);
    // Read in encoded form so that a path in the base URL keeps its own escapes when the id is
    // appended.
    QString path = request.url.path(QUrl::FullyEncoded);
    if (!path.endsWith(u'/'))
        path += u'/';
    // An id "a/b" becomes the segment "a%2Fb". StrictMode takes the path as already encoded, so
    // the escape is kept and the slash cannot split the segment.
    request.url.setPath(path + QString::fromLatin1(QUrl::toPercentEncoding(deviceID)), QUrl::StrictMode);
    co_await client.fetchRaw(std::move(request));
}

void DeviceList::startLoad() { load(); }

QCoro::Task<> DeviceList::load()
{
    QPointer<DeviceList> self(this);
    // Raising the counter makes any load still running stale; cancelLoad does the same without
    // starting another.
    const int generation = ++m_loadGeneration;
    // Tests the pointer first, since the object may have been destroyed during a suspension. It
    // must be asked again after each co_await before members are touched.
    auto cancelled = [&] { return !self || self->m_loadGeneration != generation; };
    setBusy(true);
    setErrorText(std::nullopt);
    const DeviceIdentitySnapshot snapshot = m_environment.identity->resolve(m_accountID);
    m_currentID = lowerUuid(snapshot.id);
    Q_EMIT changed();
    const VeskoAPIClient client = makeClient();
    const QString baseURL = m_baseURL;
    const QString token = m_token;
    // The task starts running here, not where it is awaited, so the registration and the list
    // request overlap.
    auto registration = registerQuietly(client, baseURL, token, snapshot.id);

    std::exception_ptr listError;
    std::vector<DeviceInfo> list;
    try {
        list = co_await client.listDevices(baseURL, token);
    } catch (...) {
        listError = std::current_exception();
    }
    if (cancelled()) {
        if (self && listError)
            self->setBusy(false);
        co_await std::move(registration);
        co_return;
    }
    if (listError) {
        setErrorText(failureText(listError, QStringLiteral("Список устройств не загрузился")));
        setBusy(false);
    } else {
        m_devices = std::move(list);
        setBusy(false);
        Q_EMIT changed();
    }
    // The list is already visible at this point; a slow registration delays only the checks below.
    const Registration registered = co_await std::move(registration);
    const std::exception_ptr registrationError = registered.error;
    // When the object is gone cancelled() is true and m_errorText is not read. A list failure
    // already shown is not replaced by a registration failure.
    if (cancelled() || m_errorText)
        co_return;
    // If the list already names this computer, a failed registration is not reported and no second
    // request is made.
    for (const auto &d : m_devices) {
        if (isCurrent(d))
            co_return;
    }
    if (registrationError) {
        setErrorText(failureText(registrationError, QStringLiteral("Это устройство не подключилось")));
        co_return;
    }
    try {
        // The first list may have been read before the registration took effect, so it is fetched
        // once more.
        auto again = co_await client.listDevices(baseURL, token);
        if (!cancelled()) {
            m_devices = std::move(again);
            Q_EMIT changed();
        }
    } catch (...) {
        // A second miss stays silent; the list shown is kept.
    }
}

void DeviceList::confirmRemoval()
{
    // Copied first, because clearing the pending removal on the next line would lose the id.
    const auto id = m_pendingRemoval;
    setPendingRemoval(QString());
    if (id)
        remove(*id);
}

QCoro::Task<> DeviceList::remove(QString deviceID)
{
    QPointer<DeviceList> self(this);
    setBusy(true);
    const VeskoAPIClient client = makeClient();
    const QString baseURL = m_baseURL;
    const QString token = m_token;
    std::exception_ptr failure;
    try {
        co_await deleteDevice(client, baseURL, token, deviceID);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only locals were used up to here; the members below need the object to be alive.
    if (!self)
        co_return;
    if (failure) {
        setErrorText(failureText(failure, QStringLiteral("Устройство не удалилось")));
        setBusy(false);
        co_return;
    }
    setBusy(false);
    // The load sets busy again, clears an earlier error and replaces the list, so the removed row
    // is not taken out by hand.
    co_await load();
}

} // namespace vesko::account

#include "moc_devicelist.cpp"
