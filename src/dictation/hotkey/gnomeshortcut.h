#pragma once
// @brief Vesko's own custom shortcut of GNOME (the media-keys plugin's custom keybindings),
// which reaches native windows where GNOME 43 offers no GlobalShortcuts portal.
//
// It runs the command given (`vesko --dictation`, handed to the running instance), on press
// only: it is a toggle, never hold-to-talk, and a lone modifier cannot be its key. Everything
// goes through `gsettings` (Debian's libglib2.0-bin), asynchronously; only the entry at
// kPath is ever written or removed, and the person's other shortcuts stay as they are. It is
// written only when the person asks for it, in the settings or the onboarding.

#include "desktopshortcutpresses.h"
#include "hotkeykeys.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesko::hotkey {

class GnomeShortcut {
public:
    static inline const QString kSchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys");
    static inline const QString kEntrySchema = QStringLiteral("org.gnome.settings-daemon.plugins.media-keys.custom-keybinding");
    static inline const QString kListKey = QStringLiteral("custom-keybindings");
    static inline const QString kPath =
        QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/vesko-dictation/");

    /// A GNOME session (XDG_CURRENT_DESKTOP names it).
    static bool isGnomeSession();
    /// GNOME's accelerator for a chord ("<Control><Alt>d"); empty for a lone modifier or a key
    /// without a name.
    static QString binding(const Hotkey &chord);
    /// The shortcut's command: the running executable, quoted for GNOME's shell parsing, with
    /// "--dictation".
    static QString command(const QString &executable);
    /// The paths of a GVariant text of type as ("['/a/', '/b/']", "@as []"); none when it is
    /// not one.
    static std::optional<QStringList> parsePaths(const QString &text);
    static QString formatPaths(const QStringList &paths);

    /// `program` runs gsettings (tests give their own, with a private schema folder and back end).
    explicit GnomeShortcut(QString program = QStringLiteral("gsettings"));

    /// Whether GNOME's schemas are there to take a shortcut.
    QCoro::Task<bool> isSupported();
    /// The binding of Vesko's entry when it is in GNOME's list, else none.
    QCoro::Task<std::optional<QString>> installedBinding();
    /// Writes Vesko's entry for `chord` running `command` and lists it; false when GNOME refused.
    QCoro::Task<bool> install(Hotkey chord, QString command);
    /// Takes Vesko's entry out of the list and resets it.
    QCoro::Task<bool> remove();
    /// GNOME's key repeat (org.gnome.desktop.peripherals.keyboard: repeat, delay,
    /// repeat-interval); none where its settings cannot be read.
    QCoro::Task<std::optional<DesktopShortcutPresses::Repeat>> keyboardRepeat();
    /// The value gsettings prints for a uint32 key ("uint32 500", "500"), in ms.
    static std::optional<int> parseMilliseconds(const QString &printed);

private:
    struct Run {
        bool ok = false;
        QString output;
    };
    QCoro::Task<Run> run(QStringList arguments);
    QString m_program;
};

} // namespace vesko::hotkey
