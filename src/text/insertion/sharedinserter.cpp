// The process-wide inserter on the desktop's own layers.
#include "atspibackend.h"
#include "textinserter.h"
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
        return new TextInserter(Services{&Clock::system(), clipboard, keys, windows}, QCoreApplication::instance());
    }();
    return *inserter;
}

} // namespace vesko
