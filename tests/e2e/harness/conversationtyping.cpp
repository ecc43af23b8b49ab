// Xlib's macros stay in this file of their own.
#include "conversationdesktop.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace vesko::e2e {

// Looks each character up by its unshifted key and holds Shift around it for an upper-case letter:
// "R" is Shift down, r down, r up, Shift up. A character outside 0x20 to 0x7e, or one without a
// key, ends the typing with false, and what came before it stays typed.
bool typeLatin(const QString &text)
{
    Display *display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const KeyCode shift = XKeysymToKeycode(display, XStringToKeysym("Shift_L"));
    bool typed = true;
    for (const QChar c : text) {
        if (c.unicode() > 0x7e || c.unicode() < 0x20) {
            typed = false;
            break;
        }
        // Latin keysyms equal the character codes, so 'a' is 0x61 in both.
        const KeySym symbol = c == u' ' ? XStringToKeysym("space") : KeySym(c.toLower().unicode());
        const KeyCode code = XKeysymToKeycode(display, symbol);
        if (!code) {
            typed = false;
            break;
        }
        const bool upper = c.isUpper();
        if (upper)
            XTestFakeKeyEvent(display, shift, True, CurrentTime);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        if (upper)
            XTestFakeKeyEvent(display, shift, False, CurrentTime);
        XSync(display, False);
    }
    XCloseDisplay(display);
    return typed;
}

} // namespace vesko::e2e
