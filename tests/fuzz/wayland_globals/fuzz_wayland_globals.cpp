// The compositor's replies on its Wayland socket, as the clipboard's data-control probe reads
// them: wl_registry.global events and the sync's done, in the wire format.
#include "fuzzentry.h"

#include <text/insertion/waylandclipboard.h>

#include <cstdlib>

namespace vesko::fuzz {

int waylandGlobals(const QByteArray &input)
{
    const auto globals = wayland::readGlobals(input);
    qsizetype names = 0;
    for (const QString &name : globals.interfaces)
        names += name.size();
    // Every name is read from inside the input.
    if (names > input.size())
        std::abort();
    wayland::offersDataControl(globals.interfaces);
    return 0;
}

} // namespace vesko::fuzz
