/*
 * Removes one account's local traces: its folders under the support and temporary locations, then
 * the settings keys that contain its id. All folders are resolved before the first deletion, so a
 * refused one throws with nothing removed. A failed deletion does not stop the rest; the first
 * failure is thrown at the end.
 */
#include "localpurge.h"

#include <shared/appgroupsuite.h>
#include <shared/transcriptcaches.h>
#include <support/identifiers.h>
#include <support/filetree.h>
#include <support/paths.h>
#include <support/typedsettings.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <memory>

namespace vesko::account {

// The base class is built first, so its message copies both texts before they are moved into the
// members.
PurgeError::PurgeError(QString path, QString reason)
    : std::runtime_error((reason + QStringLiteral(": ") + path).toStdString())
    , m_path(std::move(path))
    , m_reason(std::move(reason))
{
}

namespace {

// The fallback serves only when no folder was given; one given as empty is refused. A relative
// path is refused because it would depend on the working directory.
QString requireAbsolute(const std::optional<QString> &given, const QString &fallback, const char *what)
{
    const QString base = given.value_or(fallback);
    if (base.isEmpty())
        throw PurgeError(QString(), QStringLiteral("no %1 folder").arg(QLatin1String(what)));
    if (QDir::isRelativePath(base))
        throw PurgeError(base, QStringLiteral("relative %1 folder refused").arg(QLatin1String(what)));
    return QDir::cleanPath(base);
}

std::optional<PurgeError> removeTree(const QString &path)
{
    if (paths::removeTree(path))
        return std::nullopt;
    return PurgeError(path, QStringLiteral("could not remove"));
}

void removeKeysNaming(TypedSettings &settings, const QString &id)
{
    for (const QString &key : settings.keys()) {
        // The key is lowered for the comparison, so the id must arrive in lower case, as lowerUuid
        // gives it.
        if (key.toLower().contains(id))
            settings.remove(key);
    }
}

} // namespace

void purgeLocalAccountData(const QString &accountID, TypedSettings &defaults, PurgeFolders folders, TypedSettings *appGroup,
                           TypedSettings *caches)
{
    const auto uuid = parseUuid(accountID);
    // A text that is no UUID must stop here: an empty id would be contained in every key and build
    // paths that name the parent folders.
    if (!uuid)
        return;
    const QString id = lowerUuid(*uuid);
    const QString support = requireAbsolute(folders.applicationSupport, paths::applicationSupport(), "application support");
    // The default location is asked for only when the caller gave none.
    const QString temporary = requireAbsolute(folders.temporary, folders.temporary ? QString() : paths::privateTemp(), "temporary");

    const QString disk = requireAbsolute(folders.diskTemporary, folders.diskTemporary ? QString() : paths::diskTemp(), "disk temporary");

    const QString vesko = support + QStringLiteral("/Vesko");
    const QString targets[] = {
        vesko + QStringLiteral("/TranscriptAccounts/") + id,
        vesko + QStringLiteral("/TranslationDiagnostics/") + id,
        temporary + QStringLiteral("/VeskoExports/") + id,
        disk + QStringLiteral("/VeskoExports/") + id,
    };
    std::optional<PurgeError> first;
    for (const QString &target : targets) {
        auto failure = removeTree(target);
        // Later failures are dropped, but their targets have still been tried.
        if (failure && !first)
            first = std::move(failure);
    }

    removeKeysNaming(defaults, id);
    // Owns a suite opened here until the function ends; a suite passed in stays the caller's.
    std::unique_ptr<TypedSettings> opened;
    if (!appGroup) {
        opened = openAppGroupSuite();
        appGroup = opened.get();
    }
    // The stores may be the same object, and one already swept is not swept again. Without a suite
    // this step is skipped.
    if (appGroup && appGroup != &defaults)
        removeKeysNaming(*appGroup, id);
    if (caches && caches != &defaults && caches != appGroup)
        forgetCachedAccountData(id, *caches);

    // Thrown last, so the settings are cleared even when a folder could not be removed.
    if (first)
        throw *first;
}

// Also callable on its own, so it checks and lowers the id itself.
void forgetCachedAccountData(const QString &accountID, TypedSettings &caches)
{
    const auto uuid = parseUuid(accountID);
    if (!uuid)
        return;
    const QString id = lowerUuid(*uuid);
    removeKeysNaming(caches, id);
    TranscriptCaches::removeFormerOf(caches, id);
}

} // namespace vesko::account
