#pragma once
// @brief A popup or sheet that opens with the focus on itself gives it to its first control (a
// screen reader then says the popup and that control); one that closes gives the keyboard
// focus back to what had it before it opened. Qt Quick leaves it on the window's content
// item, where no focus ring shows, a screen reader names nothing (or a hidden control) and the
// next Tab starts over at the top.

namespace vesko::controls {

/// From now on, for every window of the application.
void returnFocusAfterPopups();

} // namespace vesko::controls
