#pragma once
// Where Vesko keeps its files on Linux, and how it creates them.
//
//   Application Support   $XDG_DATA_HOME (default ~/.local/share)
//   Vesko data            <Application Support>/Vesko
//   App Group container   <Application Support>/group.com.orvantelisoft.vesko.dev
//   settings              $XDG_CONFIG_HOME/Vesko (default ~/.config/Vesko)
//   private temp          $XDG_RUNTIME_DIR/vesko, else <cache>/vesko/tmp, always 0700
//
// Folders that hold account data are 0700 and files 0600. Paths are read from the
// environment on every call, so a test can point them at a temporary folder.

#include <QByteArray>
#include <QString>

#include <limits>
#include <memory>
#include <optional>

namespace vesko::paths {

inline constexpr const char *appGroupIdentifier = "group.com.orvantelisoft.vesko.dev";
/// The application id: it names the desktop entry, the icon, the autostart entry and the
/// notifications' "desktop-entry" hint (VESKO_APP_ID in CMakeLists.txt is the same).
inline constexpr const char *applicationId = "com.orvantelisoft.Vesko";

QString applicationSupport();
QString veskoData();
QString appGroupContainer();
QString configDir();
QString cacheDir();
/// "$XDG_STATE_HOME/Vesko": the diagnostic logs.
QString stateDir();
/// What a file dialog opens or saves, for the folder it starts in.
enum class DialogContent { Images, Archives, Recordings, Documents };
/// The folder a person expects a file dialog to start in: the first existing one of the XDG
/// folders for `content` (Pictures for images, Documents or Downloads for archives, Downloads or
/// Music for recordings, Documents), else the home folder; never the working folder.
QString dialogFolder(DialogContent content);
/// The content a saved copy of `fileName` is, by its suffix: an image or a document.
DialogContent contentOfFile(const QString &fileName);

/// The private temporary folder, created 0700 on first use.
QString privateTemp();
/// A private temporary folder on disk ("<cache>/tmp", created 0700), for files too large for
/// the memory-backed runtime folder (the account archive).
QString diskTemp();

/// Creates `path` with its parents; the folders this call creates, and `path` itself, are
/// set to 0700. Returns false (with `error`) when it cannot.
bool ensurePrivateDir(const QString &path, QString *error = nullptr);
/// Writes `data` to `path` through a temporary file and a rename, 0600, fsynced.
bool writeFileAtomically(const QString &path, const QByteArray &data, QString *error = nullptr);
/// Marks a file or folder as not worth backing up. Best effort: never fails the caller.
void excludeFromBackup(const QString &path);
/// True when `path` is a symbolic link (links are never followed into account data).
bool isSymlink(const QString &path);
/// The whole file at `path`, or nothing with errno telling why. Never ask QFile::exists() first:
/// while another writer renames a new file over it, a stat can find the old file already
/// unlinked, and Qt reports that as missing.
std::optional<QByteArray> readFile(const QString &path,
                                   qsizetype limit = std::numeric_limits<qsizetype>::max());
/// The whole file at `path`, never through a link. Reading stops once more than `limit` bytes
/// have come (the caller sees the larger size). Nothing when it cannot be opened or read, with
/// errno telling why.
std::optional<QByteArray> readFileNoFollow(const QString &path,
                                           qsizetype limit = std::numeric_limits<qsizetype>::max());

} // namespace vesko::paths
