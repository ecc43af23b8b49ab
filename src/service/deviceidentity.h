#pragma once
// @brief Which computer and which build a request comes from.
//
// DeviceIdentity derives a stable device UUID for this computer (from /etc/machine-id, hashed
// with an application prefix, so the raw machine id never leaves the machine), makes it
// account-scoped once the service has accepted that form for the signed-in account, and caches
// the id in force for the "X-Vesko-Device-Id" header. VeskoClientContext is the platform and
// build, sent as the five "X-Vesko-*" headers.
//
// Stored values (TypedSettings): "Vesko.fallbackDeviceID", "Vesko.resolvedDeviceID",
// "Vesko.resolvedDeviceOwner" in the application's settings; "Vesko.scopedDeviceIdentity.<account>"
// and "Vesko.currentUserId" in the App Group suite (the application's settings stand in when
// no suite is given). UUIDs are stored in canonical upper case and parsed in any case.

#include "servicerequest.h"

#include <QString>
#include <QUuid>

#include <optional>

namespace vesko {
class TypedSettings;

/// Where the system facts come from; tests point these at small files.
struct DeviceFactSources {
    QString machineIdPath = QStringLiteral("/etc/machine-id");
    QString productNamePath = QStringLiteral("/sys/class/dmi/id/product_name");
    QString osReleasePath = QStringLiteral("/etc/os-release");
    QString machineInfoPath = QStringLiteral("/etc/machine-info");
    /// Used when machine-info names no pretty host name; empty means the system host name.
    QString hostName;
};

struct DeviceIdentitySnapshot {
    QUuid id;
    QString name;
    QString osVersion;
    QString model;
};

/// The five client-context values; JSON keys are the field names.
struct VeskoClientContext {
    QString platform = QStringLiteral("macos");
    QString appVersion;
    QString appBuild;
    QString deviceModel;
    QString osVersion;
    bool operator==(const VeskoClientContext &) const = default;

    /// The context of this process (the application's version and build number,
    /// applicationBuild(), "unknown" when absent).
    static VeskoClientContext current();
    static VeskoClientContext make(const DeviceFactSources &sources);
    /// Sets "X-Vesko-Platform", "-App-Version", "-App-Build", "-Device-Model", "-OS-Version".
    void apply(ServiceRequest &request) const;
    std::string toJson() const;
    /// Throws json::DecodeError unless all five keys hold text.
    static VeskoClientContext fromJson(std::string_view text);
};

class DeviceIdentity {
public:
    /// `appGroup` may be null: the application's settings then hold the App Group keys.
    DeviceIdentity(TypedSettings &defaults, TypedSettings *appGroup, DeviceFactSources sources = {});

    /// Resolves the identity in force and caches it for the device header. Main thread.
    DeviceIdentitySnapshot resolve(const std::optional<QString> &account = std::nullopt);
    QUuid installationID();
    std::optional<QUuid> hardwareInstallationID() const;
    QUuid accountScopedID(const QUuid &installation, const std::optional<QString> &account) const;
    /// Records that `owner` now uses its account-scoped id. Main thread.
    void markScopedIdentity(const QString &owner);
    std::optional<QString> currentUserID() const;
    /// The header value; reads only, never derives.
    std::optional<QString> cachedResolvedDeviceID() const;

    QString computerName() const;
    QString hardwareModel() const;
    QString osVersionString() const;

    TypedSettings &defaults() { return m_defaults; }
    TypedSettings &appGroup() { return m_appGroup ? *m_appGroup : m_defaults; }
    const TypedSettings &appGroup() const { return m_appGroup ? *m_appGroup : m_defaults; }

    static QUuid nameBasedUUID(const QString &text);

private:
    TypedSettings &m_defaults;
    TypedSettings *m_appGroup;
    DeviceFactSources m_sources;
};

/// Small readers of the system files behind the identity.
namespace devicefacts {
QString productName(const QString &path);
/// PRETTY_NAME of an os-release file, unquoted; empty when absent.
QString prettyName(const QString &path);
QString prettyHostName(const QString &machineInfoPath);
} // namespace devicefacts

} // namespace vesko
