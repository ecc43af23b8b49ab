/*
 * Locates the shared settings file and opens it anew on each call.
 */
#include "appgroupsuite.h"

#include "paths.h"
#include "typedsettings.h"

namespace vesko {

QString appGroupSuitePath()
{
    return paths::appGroupContainer() + QStringLiteral("/settings.json");
}

std::unique_ptr<TypedSettings> openAppGroupSuite()
{
    const QString container = paths::appGroupContainer();
    // The link test comes first, so a linked container is refused before ensurePrivateDir() does
    // any work on it.
    if (paths::isSymlink(container) || !paths::ensurePrivateDir(container))
        return nullptr;
    const QString file = appGroupSuitePath();
    if (paths::isSymlink(file))
        return nullptr;
    return std::make_unique<TypedSettings>(file);
}

} // namespace vesko
