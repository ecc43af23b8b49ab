// The properties another client sets on its window, as the keyboard-grab probe reads them to
// name the application holding the keyboard: the input is _NET_WM_NAME, WM_NAME and WM_CLASS
// separated by 0x1e bytes.
#include "fuzzentry.h"

#include <dictation/hotkey/x11grabprobe.h>

#include <cstdlib>

namespace vesko::fuzz {

int windowNames(const QByteArray &input)
{
    const QList<QByteArray> parts = input.split('\x1e');
    const auto part = [&](int i) { return i < parts.size() ? parts.at(i) : QByteArray(); };
    const QString name = hotkey::X11KeyboardGrabProbe::nameOfWindow(part(0), part(1), part(2));
    if (name.size() > hotkey::X11KeyboardGrabProbe::kMaxNameLength)
        std::abort();
    if (!name.isEmpty() && (name.front().isSpace() || name.back().isHighSurrogate()))
        std::abort();
    return 0;
}

} // namespace vesko::fuzz
