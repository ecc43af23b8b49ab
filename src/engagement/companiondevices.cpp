/*
 * Keeps the set of platforms the current account has used, shown first from a per-account cache
 * and then replaced by the service's answer. refresh() follows the account and decides whether a
 * load is due; load() runs on its own and checks owner and generation after its wait before it
 * touches the object. The set, the loading flag and the load time belong to one owner and change
 * together with it.
 */
#include "companiondevices.h"

#include "clock.h"
#include "typedsettings.h"

#include <QPointer>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vesko::engagement {

namespace {

/// The cached list; nothing unless it is an array of strings.
std::optional<QSet<QString>> cachedPlatforms(const TypedSettings &defaults, const QString &owner)
{
    const std::optional<nlohmann::json> value = defaults.jsonValue(CompanionDevices::storageKey(owner));
    if (!value || !value->is_array())
        return std::nullopt;
    QSet<QString> out;
    for (const auto &item : *value) {
        if (!item.is_string())
            return std::nullopt;
        out.insert(QString::fromStdString(item.get<std::string>()));
    }
    return out;
}

} // namespace

CompanionDevices::ListPlatforms CompanionDevices::overService(std::function<VeskoAPIClient()> client)
{
    return [client = std::move(client)](QString baseURL, QString token) -> QCoro::Task<QStringList> {
        const VeskoAPIClient api = client();
        const std::vector<DeviceInfo> devices = co_await api.listDevices(baseURL, token);
        QStringList platforms;
        for (const DeviceInfo &device : devices)
            platforms << device.platform;
        co_return platforms;
    };
}

CompanionDevices::CompanionDevices(TypedSettings &defaults, ListPlatforms list, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_list(std::move(list))
    , m_clock(clock)
{
}

std::optional<bool> CompanionDevices::hasUsed(const QString &platform) const
{
    if (!m_platforms)
        return std::nullopt;
    return m_platforms->contains(platform);
}

void CompanionDevices::setPlatforms(std::optional<QSet<QString>> platforms)
{
    if (platforms == m_platforms)
        return;
    m_platforms = std::move(platforms);
    Q_EMIT platformsChanged();
}

void CompanionDevices::refresh(const std::optional<QString> &givenOwner, const QString &baseURL, const std::optional<QString> &token,
                               bool force)
{
    // Owners are compared and stored in lower case, so two spellings of one account share a cache
    // key and do not count as a switch.
    const std::optional<QString> owner = givenOwner ? std::optional<QString>(givenOwner->toLower()) : std::nullopt;
    if (!owner && !m_owner)
        return;
    if (owner != m_owner) {
        // The running load belongs to the previous owner: its answer will be dropped.
        ++m_generation;
        // Cleared although the old request may still run, so that the new owner's load can start
        // at once.
        m_loading = false;
        m_owner = owner;
        m_loadedAt.reset();
        if (!owner) {
            setPlatforms(std::nullopt);
            return;
        }
        setPlatforms(cachedPlatforms(m_defaults, *owner));
    }
    // Without a token the set taken from the cache stays and no load time is recorded, so a later
    // refresh with a token can load. `force` skips only the 60 s check, not a running load.
    if (!token || token->isEmpty() || baseURL.isEmpty() || m_loading || !m_list)
        return;
    // Fresh for 60 s; a clock set back keeps it fresh too.
    if (!force && m_loadedAt && m_loadedAt->msecsTo(m_clock.wallNow()) < 60'000)
        return;
    m_loading = true;
    load(baseURL, *token, *owner, m_generation);
}

QCoro::Task<> CompanionDevices::load(QString baseURL, QString token, QString owner, quint64 generation)
{
    QPointer<CompanionDevices> self(this);
    QStringList listed;
    try {
        listed = co_await m_list(baseURL, token);
    } catch (...) {
        // Silent: the set stays and the next refresh tries again.
        if (self && self->m_generation == generation && self->m_owner == owner)
            self->m_loading = false;
        co_return;
    }
    if (!self || self->m_generation != generation || self->m_owner != owner)
        co_return;
    // The flag and the load time are set before the change signal, so a listener that calls
    // refresh() from it does not start a second unforced load.
    self->m_loading = false;
    QSet<QString> platforms;
    for (const QString &platform : listed)
        platforms.insert(platform.toLower());
    self->m_loadedAt = self->m_clock.wallNow();
    self->setPlatforms(platforms);
    QStringList sorted(platforms.begin(), platforms.end());
    std::sort(sorted.begin(), sorted.end());
    nlohmann::json stored = nlohmann::json::array();
    for (const QString &platform : sorted)
        stored.push_back(platform.toStdString());
    // Uses the load's own owner, not m_owner, so the list lands under the account it was requested
    // for even if a listener has switched accounts.
    self->m_defaults.setJsonValue(storageKey(owner), stored);
}

} // namespace vesko::engagement

#include "moc_companiondevices.cpp"
