#pragma once
// @brief The icon of an installed application, by its identity (the desktop-entry id without
// ".desktop", e.g. "org.telegram.desktop").
//
// The entry is looked up in the "applications" folders of $XDG_DATA_HOME and $XDG_DATA_DIRS;
// its Icon key names an icon of the theme or a file. Each identity is looked up once per
// process: the icon found and the absence of an application are both remembered. Identities
// are compared exactly; one that could leave the applications folder is never looked up.
//
//   if (QIcon icon = appIcon(QStringLiteral("org.telegram.desktop")); !icon.isNull()) ...

#include <QHash>
#include <QIcon>
#include <QSet>
#include <QString>

#include <optional>

namespace vesko::shell {

class AppIconCache {
public:
    std::optional<QIcon> icon(const QString &identity);
    int lookups() const { return m_lookups; }

private:
    QHash<QString, QIcon> m_icons;
    QSet<QString> m_missing;
    int m_lookups = 0;
};

/// The process-wide lookup used by the views; main thread only.
std::optional<QIcon> appIcon(const QString &identity);

} // namespace vesko::shell
