#pragma once
// @brief Desktop entries ("<id>.desktop" files of the XDG application folders): the one reader
// of their main group, the lookup by id, and the launch through GLib's GDesktopAppInfo.
//
//   if (const auto path = findDesktopEntry(QStringLiteral("org.gnome.Evolution")))
//       if (const auto entry = readDesktopEntry(*path)) label = entry->localized("Name");
#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>
#include <vector>

namespace vesko {

struct DesktopEntry {
    /// The file name without ".desktop".
    QString id;
    QString path;
    /// The keys of the "[Desktop Entry]" group, string escapes (\s \n \t \r \\) resolved; the
    /// first occurrence of a key counts.
    QHash<QString, QString> values;

    QString value(const QString &key) const { return values.value(key); }
    /// "Key[ru_RU]", then "Key[ru]", then "Key".
    QString localized(const QString &key) const;
    /// The value is "true".
    bool flag(const QString &key) const { return values.value(key) == QLatin1String("true"); }
    /// Hidden or NoDisplay: not to be offered to the user.
    bool isHidden() const { return flag(QStringLiteral("Hidden")) || flag(QStringLiteral("NoDisplay")); }
    /// The file name of the program Exec runs (quoting as GLib reads it), or empty.
    QString execProgram() const;
};

/// The entry at `path`; none when it cannot be read, is larger than 1 MiB or has no
/// "[Desktop Entry]" group.
std::optional<DesktopEntry> readDesktopEntry(const QString &path);

/// The text of a desktop entry file holding one "[Desktop Entry]" group with `keys` in order,
/// written by GLib's GKeyFile: values are escaped as the format wants, and a key "Key[ru]" is
/// the Russian value of "Key".
QByteArray desktopEntryText(const std::vector<std::pair<QString, QString>> &keys);

/// The XDG application folders, most important first ($XDG_DATA_HOME, then $XDG_DATA_DIRS).
QStringList applicationFolders();
/// The path of "<id>.desktop" in the first folder that has one; none for an id that is not a
/// plain reverse-DNS-like name (it could name another path).
std::optional<QString> findDesktopEntry(const QString &id);
/// Every readable entry of the application folders; for one id the first folder wins. In file
/// name order within a folder.
std::vector<DesktopEntry> installedDesktopEntries();

/// The entries of the applications the desktop offers in its menus, as GLib's application
/// list finds them (Type=Application, neither Hidden nor NoDisplay, OnlyShowIn and NotShowIn
/// for the current desktop, TryExec and Exec on the PATH); for one id the first folder wins.
/// Their texts are read as readDesktopEntry reads them, so names stay Russian whatever the
/// process's locale.
std::vector<DesktopEntry> shownApplicationEntries();

/// Starts the application of the entry at `path` (GDesktopAppInfo, field codes with no files);
/// false when the entry is no launchable application or the launch failed.
bool launchDesktopEntry(const QString &path);

} // namespace vesko
