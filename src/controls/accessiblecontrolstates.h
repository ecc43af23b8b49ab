#pragma once
// @brief What a screen reader hears of a control follows the control. Qt Quick 6.4 leaves an
// item's `enabled` out of its accessible state, so a greyed button is read as enabled and
// sensitive, and a button its view names no longer takes a screen reader's press by itself.
// From readControlStates() on, every item Qt Quick makes accessible keeps Qt's own accessible
// with two mends: an item that is disabled (or sits in a disabled one) reads disabled, is no Tab
// stop and offers no action; and a button's press, where its view does not handle
// `Accessible.onPressAction`, is a click (checkable ones toggle first, as under the pointer);
// and an item's `screenReaderRole` (a radio button, a check box, a list's row) is its role, where
// Qt Quick would read it as a push button; a radio button or check box is checkable, checked as
// its `Accessible.checked` says. Extents, of
// the windows too, are in the screen's device pixels, as the desktop and a magnifier count them
// (Qt 6.4 gives its own scaled pixels, half the drawn size at a scale factor of 2).

#include <QRect>

class QWindow;

namespace vesko::controls {

/// From now on, accessible items read their enabled state and buttons answer a press.
void readControlStates();

/// A rectangle in Qt's global coordinates, on the screen of `window`, in device pixels.
QRect accessibleDeviceRect(const QRect &logical, const QWindow *window);

} // namespace vesko::controls
