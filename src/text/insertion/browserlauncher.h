#pragma once
// @brief Browsers that show other programs no page until they are started with
// --force-renderer-accessibility (Chromium and its kin, Electron applications), and the one
// fix a person can take: a launcher of their own, made only when they ask.
//
// The launcher is a copy of the browser's desktop entry in $XDG_DATA_HOME/applications under
// the same file name, so the menus and the default-browser links start the browser with the
// switch; it is marked as Vesko's (X-Vesko-Launcher=true) and removing it gives back the
// system's entry. A file of that name that is not Vesko's is the person's own and is never
// touched.
//
//   if (browserlauncher::buildsPageTreeOnRequest(pid, "chromium"))
//       browserlauncher::install("chromium");       // once the person agreed
//   for (const auto &made : browserlauncher::installed()) ...;
//   browserlauncher::remove("chromium");

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace vesko::browserlauncher {

inline constexpr char kSwitch[] = "--force-renderer-accessibility";

/// Whether the program of `pid` (with `identity`) builds its page tree only on that switch: a
/// browser of the Chromium family by its identity or its executable, an Electron application
/// by its files; false when it already runs with the switch.
bool buildsPageTreeOnRequest(qint32 pid, const QString &identity);
/// Whether `identity` is a browser of the Chromium family.
bool isChromiumFamily(const QString &identity);

/// The launcher's text made from a desktop entry's: every Exec line runs the program with the
/// switch, the main group says it is Vesko's. None when the text is no desktop entry with an
/// Exec line.
std::optional<QByteArray> launcherEntry(const QByteArray &original);
/// Whether a desktop entry's text is one of Vesko's launchers.
bool isLauncher(const QByteArray &text);

struct Launcher {
    QString id;   ///< the entry's file name without ".desktop"
    QString name; ///< its Name
    QString path;
    bool operator==(const Launcher &) const = default;
};
/// Vesko's launchers in $XDG_DATA_HOME/applications.
QList<Launcher> installed();
/// Makes the launcher of the browser whose entry is `id`; a sentence for the person when it
/// cannot be made, none when it was.
std::optional<QString> install(const QString &id);
/// Removes Vesko's launcher `id` (never a file that is not Vesko's); true when none is left.
bool remove(const QString &id);

} // namespace vesko::browserlauncher

#include "listmodel.h"

class QFileSystemWatcher;

namespace vesko {

/// Vesko's browser launchers as the settings list them, each with its removal. Read again
/// whenever the applications folder changes (a launcher made from the panel) and after each
/// removal.
class BrowserLauncherList final : public ListModel {
    Q_OBJECT
public:
    enum Role {
        IdRole = Qt::UserRole + 1, ///< the entry's id
        NameRole,                  ///< the browser's name
    };
    explicit BrowserLauncherList(QObject *parent = nullptr);
    int count() const override { return int(m_rows.size()); }
    QHash<int, QByteArray> roleNames() const override;
    Q_INVOKABLE void reload();
    /// Removes the launcher; the browser starts as before once it is started again.
    Q_INVOKABLE void remove(const QString &id);

protected:
    QVariant rowData(int row, int role) const override;

private:
    void watch();
    QList<browserlauncher::Launcher> m_rows;
    QFileSystemWatcher *m_watcher = nullptr;
};

} // namespace vesko
