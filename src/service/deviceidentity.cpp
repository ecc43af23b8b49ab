/*
 * Reads small system files and stored settings to work out which device id, computer name, model
 * and build details accompany a request. The installation id comes from settings or else from a
 * hash of the machine id, and is hashed again with the account id once that account is flagged as
 * scoped. Resolving stores the chosen id with its owner, and the cached lookup returns it only
 * while that owner matches the signed-in account. A change of account therefore needs a new
 * resolve before the lookup gives an id.
 */
#include "deviceidentity.h"

#include <support/applicationbuild.h>
#include <support/identifiers.h>
#include <support/jsoncoding.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QFile>
#include <QSysInfo>
#include <QThread>

namespace vesko {

namespace {
const QString kFallback = QStringLiteral("Vesko.fallbackDeviceID");
const QString kResolved = QStringLiteral("Vesko.resolvedDeviceID");
const QString kOwner = QStringLiteral("Vesko.resolvedDeviceOwner");
const QString kScopedPrefix = QStringLiteral("Vesko.scopedDeviceIdentity.");
const QString kCurrentUser = QStringLiteral("Vesko.currentUserId");

// Gives empty bytes when the file cannot be opened, so callers treat a missing file like an empty
// one. The read stops at 64 KiB, which bounds memory whatever the path points at.
QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.read(64 * 1024);
}

/// Header values must not carry line breaks or other control characters.
QString headerSafe(QString value)
{
    // Each control character becomes a space instead of vanishing, so two lines "a" and "b" turn
    // into "a b". The trim then drops the space left by a final newline.
    for (QChar &c : value) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            c = u' ';
    }
    return value.trimmed();
}

QString unquote(QString value)
{
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == u'"' || value.front() == u'\'') && value.back() == value.front())
        value = value.mid(1, value.size() - 2);
    value.replace(QStringLiteral("\\\""), QStringLiteral("\"")).replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
    return value;
}

QString keyValue(const QString &path, const QString &key)
{
    const QString text = QString::fromUtf8(readSmallFile(path));
    // The first line that starts with the key and an equals sign wins. Requiring the sign directly
    // after the key keeps a longer key with the same prefix from matching.
    for (const QString &line : text.split(u'\n')) {
        if (line.startsWith(key + u'='))
            return unquote(line.mid(key.size() + 1));
    }
    return {};
}

void mainThreadOnly()
{
    Q_ASSERT(!QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread());
}
} // namespace

namespace devicefacts {
QString productName(const QString &path) { return headerSafe(QString::fromUtf8(readSmallFile(path))); }
QString prettyName(const QString &path) { return headerSafe(keyValue(path, QStringLiteral("PRETTY_NAME"))); }
QString prettyHostName(const QString &machineInfoPath) { return headerSafe(keyValue(machineInfoPath, QStringLiteral("PRETTY_HOSTNAME"))); }
} // namespace devicefacts

VeskoClientContext VeskoClientContext::make(const DeviceFactSources &sources)
{
    VeskoClientContext context;
    const QString version = QCoreApplication::applicationVersion();
    context.appVersion = version.isEmpty() ? QStringLiteral("unknown") : headerSafe(version);
    const std::optional<QString> build = applicationBuild();
    context.appBuild = build ? headerSafe(*build) : QStringLiteral("unknown");
    const QString model = devicefacts::productName(sources.productNamePath);
    context.deviceModel = model.isEmpty() ? QStringLiteral("unknown") : model;
    QString os = devicefacts::prettyName(sources.osReleasePath);
    if (os.isEmpty())
        os = headerSafe(QSysInfo::prettyProductName());
    context.osVersion = os;
    return context;
}

VeskoClientContext VeskoClientContext::current()
{
    // The system facts do not change while the process runs; the version can.
    static const DeviceFactSources sources;
    // Built once, on the first call, so the files named in sources are read a single time. Version
    // and build are then set again on the copy, because the first call may come before the
    // application version is set.
    static const VeskoClientContext facts = make(sources);
    VeskoClientContext context = facts;
    const QString version = QCoreApplication::applicationVersion();
    context.appVersion = version.isEmpty() ? QStringLiteral("unknown") : headerSafe(version);
    const std::optional<QString> build = applicationBuild();
    context.appBuild = build ? headerSafe(*build) : QStringLiteral("unknown");
    return context;
}

void VeskoClientContext::apply(ServiceRequest &request) const
{
    request.setHeader("X-Vesko-Platform", platform.toUtf8());
    request.setHeader("X-Vesko-App-Version", appVersion.toUtf8());
    request.setHeader("X-Vesko-App-Build", appBuild.toUtf8());
    request.setHeader("X-Vesko-Device-Model", deviceModel.toUtf8());
    request.setHeader("X-Vesko-OS-Version", osVersion.toUtf8());
}

std::string VeskoClientContext::toJson() const
{
    json::OrderedJson o;
    o["platform"] = platform.toStdString();
    o["appVersion"] = appVersion.toStdString();
    o["appBuild"] = appBuild.toStdString();
    o["deviceModel"] = deviceModel.toStdString();
    o["osVersion"] = osVersion.toStdString();
    return json::writeJson(o);
}

VeskoClientContext VeskoClientContext::fromJson(std::string_view text)
{
    const auto j = json::parse(text);
    VeskoClientContext c;
    c.platform = json::required<QString>(j, "platform");
    c.appVersion = json::required<QString>(j, "appVersion");
    c.appBuild = json::required<QString>(j, "appBuild");
    c.deviceModel = json::required<QString>(j, "deviceModel");
    c.osVersion = json::required<QString>(j, "osVersion");
    return c;
}

DeviceIdentity::DeviceIdentity(TypedSettings &defaults, TypedSettings *appGroup, DeviceFactSources sources)
    : m_defaults(defaults)
    , m_appGroup(appGroup)
    , m_sources(std::move(sources))
{
}

QUuid DeviceIdentity::nameBasedUUID(const QString &text) { return nameBasedUuidSha256(text.toUtf8()); }

std::optional<QUuid> DeviceIdentity::hardwareInstallationID() const
{
    const QString machineId = QString::fromLatin1(readSmallFile(m_sources.machineIdPath)).trimmed();
    if (machineId.isEmpty())
        return std::nullopt;
    // Lower-casing makes the hash independent of letter case in the file. A different prefix would
    // change the derived ids.
    return nameBasedUUID(QStringLiteral("vesko-mac-installation:v1|") + machineId.toLower());
}

QUuid DeviceIdentity::installationID()
{
    // The stored id wins over the machine id, so the installation keeps its id even if the machine
    // id changes later. A stored text that does not parse is ignored and overwritten below.
    if (const auto stored = m_defaults.optionalString(kFallback)) {
        if (const auto uuid = parseUuid(*stored))
            return *uuid;
    }
    // Without a machine id the result is random, so it has to be stored, or the next call would
    // return another one.
    QUuid id = hardwareInstallationID().value_or(QUuid::createUuid());
    m_defaults.setValue(kFallback, upperUuid(id));
    return id;
}

QUuid DeviceIdentity::accountScopedID(const QUuid &installation, const std::optional<QString> &account) const
{
    if (!account)
        return installation;
    // An account id that is not a UUID leaves the installation id in use. Both ids enter the hash
    // in lower case, so the spelling of either cannot change the result.
    const auto accountUuid = parseUuid(*account);
    if (!accountUuid)
        return installation;
    return nameBasedUUID(QStringLiteral("vesko-account-device:v1|") + lowerUuid(installation) + u'|' + lowerUuid(*accountUuid));
}

std::optional<QString> DeviceIdentity::currentUserID() const
{
    const auto value = appGroup().optionalString(kCurrentUser);
    if (!value || value->isEmpty())
        return std::nullopt;
    return value->toLower();
}

DeviceIdentitySnapshot DeviceIdentity::resolve(const std::optional<QString> &givenAccount)
{
    mainThreadOnly();
    const QUuid installation = installationID();
    std::optional<QString> account = givenAccount ? std::optional<QString>(givenAccount->toLower()) : currentUserID();
    const QUuid scoped = accountScopedID(installation, account);
    QUuid chosen = installation;
    if (account) {
        const QString flagKey = kScopedPrefix + *account;
        const auto owner = m_defaults.optionalString(kOwner);
        const auto resolved = m_defaults.optionalString(kResolved);
        // Restores the flag from settings: if the last resolved id already was this account's
        // scoped id, the account stays scoped even when the App Group suite holds no flag. This
        // has to happen before the flag is read.
        if (owner && owner->toLower() == *account && resolved && *resolved == upperUuid(scoped))
            appGroup().setValue(flagKey, true);
        if (appGroup().boolValue(flagKey, false))
            chosen = scoped;
    }
    const QString chosenText = upperUuid(chosen);
    if (m_defaults.optionalString(kResolved) != chosenText)
        m_defaults.setValue(kResolved, chosenText);
    // The owner is stored beside the id, and its absence marks an id resolved with no account,
    // which cachedResolvedDeviceID() depends on.
    if (account)
        m_defaults.setValue(kOwner, *account);
    else
        m_defaults.remove(kOwner);
    return DeviceIdentitySnapshot{chosen, computerName(), osVersionString(), hardwareModel()};
}

void DeviceIdentity::markScopedIdentity(const QString &owner)
{
    mainThreadOnly();
    // The flag is written first because resolve() reads it to choose the scoped id. For an owner
    // who is not the current user, the flag waits for a later resolve.
    appGroup().setValue(kScopedPrefix + owner.toLower(), true);
    const auto current = currentUserID();
    if (current && *current == owner.toLower())
        resolve();
}

std::optional<QString> DeviceIdentity::cachedResolvedDeviceID() const
{
    const auto current = currentUserID();
    const auto owner = m_defaults.optionalString(kOwner);
    const auto resolved = m_defaults.optionalString(kResolved);
    // A signed-in user gets the id only if it was resolved for that same user. With user A stored
    // as owner and user B signed in, the result is empty until resolve() runs.
    if (current) {
        if (owner && owner->toLower() == *current && resolved && parseUuid(*resolved))
            return resolved;
        return std::nullopt;
    }
    // Signed out, but the stored id still belongs to an account, so it is not returned.
    if (owner)
        return std::nullopt;
    if (resolved && parseUuid(*resolved))
        return resolved;
    // Reached when neither an owner nor a valid resolved id is stored; the installation id is then
    // the one resolve() would choose.
    const auto fallback = m_defaults.optionalString(kFallback);
    if (fallback && parseUuid(*fallback))
        return fallback;
    return std::nullopt;
}

QString DeviceIdentity::computerName() const
{
    QString name = devicefacts::prettyHostName(m_sources.machineInfoPath);
    if (name.isEmpty())
        name = headerSafe(m_sources.hostName.isEmpty() ? QSysInfo::machineHostName() : m_sources.hostName);
    return name.isEmpty() ? QStringLiteral("Mac") : name;
}

QString DeviceIdentity::hardwareModel() const { return devicefacts::productName(m_sources.productNamePath); }

QString DeviceIdentity::osVersionString() const
{
    const QString os = devicefacts::prettyName(m_sources.osReleasePath);
    return os.isEmpty() ? headerSafe(QSysInfo::prettyProductName()) : os;
}

} // namespace vesko
