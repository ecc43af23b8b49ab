// The process-wide inserter on the desktop's own layers.
#include "atspibackend.h"
#include "textinserter.h"
#include "waylandclipboard.h"
#include "x11clipboard.h"
#include "x11desktop.h"

#include <QCoreApplication>

namespace vesko {

TextInserter &TextInserter::shared()
{
    // Lives as long as the process; the layers are created on first use on the main thread.
    static X11WindowSystem *windows = new X11WindowSystem();
    static X11Clipboard *clipboard = new X11Clipboard();
    static X11KeySender *keys = new X11KeySender();
    static TextInserter *inserter = [] {
        AtspiBackend::install();
        if (isWaylandSession())
            wayland::compositorOffersDataControl(); // asked now, so that it is known by the first copy
        return new TextInserter(Services{&systemClock(), clipboard, keys, windows, &wayland::copyText},
                                QCoreApplication::instance());
    }();
    return *inserter;
}

} // namespace vesko
