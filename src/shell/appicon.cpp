/*
 * Finds an application's icon through its desktop entry and remembers both hits and misses, so a
 * repeated request does not search the disk again.
 */
#include "appicon.h"

#include "desktopentry.h"

#include <QDir>
#include <QFileInfo>

namespace vesko::shell {

std::optional<QIcon> AppIconCache::icon(const QString &identity)
{
    if (auto it = m_icons.constFind(identity); it != m_icons.constEnd())
        return *it;
    if (m_missing.contains(identity))
        return std::nullopt;
    ++m_lookups;
    const auto entry = findDesktopEntry(identity);
    if (!entry) {
        m_missing.insert(identity);
        return std::nullopt;
    }
    // An entry that cannot be read gives an empty name, which ends at the generic icon below;
    // nullopt is kept for applications without an entry.
    const auto read = readDesktopEntry(*entry);
    const QString name = read ? read->value(QStringLiteral("Icon")).trimmed() : QString();
    QIcon icon;
    if (QDir::isAbsolutePath(name)) {
        if (QFileInfo(name).isFile())
            icon = QIcon(name);
    }
    else if (!name.isEmpty())
        icon = QIcon::fromTheme(name);
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    m_icons.insert(identity, icon);
    return icon;
}

std::optional<QIcon> appIcon(const QString &identity)
{
    // The cache changes on lookup and has no lock.
    static AppIconCache cache;
    return cache.icon(identity);
}

} // namespace vesko::shell
