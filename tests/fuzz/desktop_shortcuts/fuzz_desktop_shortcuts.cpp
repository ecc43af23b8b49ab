// What gsettings prints of GNOME's custom shortcut list (a GVariant text of type as), as
// Vesko's GNOME shortcut reads it before adding or removing its own entry.
#include "fuzzentry.h"

#include <dictation/hotkey/gnomeshortcut.h>

#include <cstdlib>

namespace vesko::fuzz {

int desktopShortcuts(const QByteArray &input)
{
    const auto paths = hotkey::GnomeShortcut::parsePaths(QString::fromUtf8(input));
    if (!paths)
        return 0;
    // What is read is written back the same.
    if (hotkey::GnomeShortcut::parsePaths(hotkey::GnomeShortcut::formatPaths(*paths)) != paths)
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
