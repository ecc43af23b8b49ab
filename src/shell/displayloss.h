#pragma once
// @brief The display going away, ended without a crash.
//
// When the X connection breaks (the X server ended, a desktop torn down), Qt's xcb plugin says
// "The X11 connection broke" and calls exit(1) from inside the event loop: the static
// destructors then run while the network managers' threads, the audio server's loop and the
// thread pools still work, and one of them crashes in the middle of its request. A display
// that goes before the application has one makes Qt abort instead. The handler installed here
// hears Qt's last word, runs the quit's cleanup (the running journal sealed, the keyring's
// writes finished, other audio back) and ends the process with _exit(1), as a kill would but
// with the cleanup done.
//
//   vesko::app::installDisplayLossHandler();            // before QApplication
//   vesko::app::setDisplayLossCleanup([&] { quit.cleanup(); });

#include <functional>

namespace vesko::shell {

void installDisplayLossHandler();
/// Runs on the main thread when the display breaks, before the process ends; none: only the log.
void setDisplayLossCleanup(std::function<void()> cleanup);

/// Whether a message of Qt's is its last before it ends the process for want of a display.
enum class DisplayLoss { none, broken, neverReached };
DisplayLoss displayLossOf(bool fatal, const char *message);

} // namespace vesko::shell
