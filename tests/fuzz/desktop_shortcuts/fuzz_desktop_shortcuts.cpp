// What gsettings prints of GNOME's custom shortcut list (a GVariant text of type as), as
// Vesko's GNOME shortcut reads it before adding or removing its own entry; and a browser's
// desktop entry, as its launcher is made from it.
#include "fuzzentry.h"

#include <dictation/hotkey/gnomeshortcut.h>
#include <text/insertion/browserlauncher.h>

#include <cstdlib>

namespace vesko::fuzz {

int desktopShortcuts(const QByteArray &input)
{
    // A launcher is Vesko's, runs every program with the switch, and is made the same again.
    if (const auto launcher = browserlauncher::launcherEntry(input)) {
        if (!browserlauncher::isLauncher(*launcher) || !launcher->contains(browserlauncher::kSwitch))
            std::abort();
        if (browserlauncher::launcherEntry(*launcher) != launcher)
            std::abort();
    }
    const auto paths = hotkey::GnomeShortcut::parsePaths(QString::fromUtf8(input));
    if (!paths)
        return 0;
    // What is read is written back the same.
    if (hotkey::GnomeShortcut::parsePaths(hotkey::GnomeShortcut::formatPaths(*paths)) != paths)
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
