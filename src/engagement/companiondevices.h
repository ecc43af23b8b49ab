#pragma once
// @brief Which client platforms ("ios", "macos", ...) the signed-in account has used, as the
// service's device list reports them; the main window offers the iPhone application only when
// the answer for "ios" is a definite no.
//
// The set is cached per account under "vesko.companionPlatforms.<account>" (a sorted array) so
// the answer is right at once after a launch or a switch; refresh() follows the account and
// loads at most once at a time and, unless forced, not within 60 s of a successful load.
//
//   devices.refresh(user, baseURL, token, false);
//   if (devices.hasUsed(u"ios"_s) == false) showOffer();

#include <service/veskoapiclient.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;
}

namespace vesko::engagement {

class CompanionDevices : public QObject {
    Q_OBJECT
public:
    /// The platforms of the account's devices (GET "/v1/devices"); throws on any failure.
    using ListPlatforms = std::function<QCoro::Task<QStringList>(QString baseURL, QString token)>;

    /// The platforms of `listDevices` of a client the callable makes for each load.
    static ListPlatforms overService(std::function<VeskoAPIClient()> client);

    CompanionDevices(TypedSettings &defaults, ListPlatforms list, Clock &clock = systemClock(), QObject *parent = nullptr);

    const std::optional<QSet<QString>> &platforms() const { return m_platforms; }
    /// Nothing while no set is known; otherwise whether it holds `platform` (exact match).
    std::optional<bool> hasUsed(const QString &platform) const;
    /// Follows the account and starts a load when one is due. Returns at once.
    void refresh(const std::optional<QString> &owner, const QString &baseURL, const std::optional<QString> &token, bool force);

    bool isLoading() const { return m_loading; }
    static QString storageKey(const QString &owner) { return QStringLiteral("vesko.companionPlatforms.") + owner; }

Q_SIGNALS:
    void platformsChanged();

private:
    QCoro::Task<> load(QString baseURL, QString token, QString owner, quint64 generation);
    void setPlatforms(std::optional<QSet<QString>> platforms);

    TypedSettings &m_defaults;
    ListPlatforms m_list;
    Clock &m_clock;
    std::optional<QSet<QString>> m_platforms;
    std::optional<QString> m_owner;
    std::optional<QDateTime> m_loadedAt;
    bool m_loading = false;
    quint64 m_generation = 0; ///< moves on every owner change: a late answer is dropped
};

} // namespace vesko::engagement
