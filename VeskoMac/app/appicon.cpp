/*
 * Turns an application identity into an icon: it finds the desktop entry, reads its Icon key and
 * loads the value as a file or from the icon theme. Both outcomes are remembered by identity, so a
 * repeated request reads no disk and a miss is not retried. Callers of appIcon() share one cache.
 */
#include "appicon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

namespace vesko::app {

namespace {

// The user's directory comes first, so a personal entry wins over a system one with the same name.
QStringList applicationDirs()
{
    QStringList dirs;
    QString home = qEnvironmentVariable("XDG_DATA_HOME");
    if (home.isEmpty())
        home = QDir::homePath() + QStringLiteral("/.local/share");
    dirs.append(home);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    // Empty parts are dropped, so "/a::/b" gives two directories; a kept one would become
    // "/applications" at the root.
    dirs.append(system.split(QLatin1Char(':'), Qt::SkipEmptyParts));
    for (QString &d : dirs)
        d += QStringLiteral("/applications");
    return dirs;
}

// Only the plain key in the main group counts: "Icon[de]=" and keys in action groups are passed
// over. An unreadable file or absent key gives an empty string.
QString iconKey(const QString &entryPath)
{
    QFile file(entryPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    bool inEntry = false;
    for (const QByteArray &raw : file.readAll().split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.startsWith('[')) {
            inEntry = line == "[Desktop Entry]";
            continue;
        }
        if (inEntry && line.startsWith("Icon="))
            return QString::fromUtf8(line.mid(5)).trimmed();
    }
    return {};
}

} // namespace

std::optional<QString> AppIconCache::desktopEntryPath(const QString &identity)
{
    // A desktop-entry id is a reverse-DNS-like name; anything else could name another path.
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z0-9_][A-Za-z0-9._-]*$"));
    if (!valid.match(identity).hasMatch() || identity.contains(QStringLiteral("..")))
        return std::nullopt;
    for (const QString &dir : applicationDirs()) {
        const QString path = dir + QLatin1Char('/') + identity + QStringLiteral(".desktop");
        if (QFileInfo(path).isFile())
            return path;
    }
    return std::nullopt;
}

std::optional<QIcon> AppIconCache::icon(const QString &identity)
{
    if (auto it = m_icons.constFind(identity); it != m_icons.constEnd())
        return *it;
    if (m_missing.contains(identity))
        return std::nullopt;
    ++m_lookups;
    const auto entry = desktopEntryPath(identity);
    if (!entry) {
        m_missing.insert(identity);
        return std::nullopt;
    }
    const QString name = iconKey(*entry);
    QIcon icon;
    if (QDir::isAbsolutePath(name)) {
        if (QFileInfo(name).isFile())
            icon = QIcon(name);
    }
    else if (!name.isEmpty())
        icon = QIcon::fromTheme(name);
    // Reached when the key is empty, the absolute path is no file or the theme lacks the name. The
    // generic icon is then cached like a real one.
    if (icon.isNull())
        icon = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    m_icons.insert(identity, icon);
    return icon;
}

std::optional<QIcon> appIcon(const QString &identity)
{
    static AppIconCache cache;
    return cache.icon(identity);
}

} // namespace vesko::app
