#pragma once
// @brief The clipboard of a Wayland session, for text Vesko cannot insert.
//
// Where the compositor offers a data-control protocol (wlr or ext, Plasma for one), `wl-copy`
// of Debian's wl-clipboard sets the Wayland clipboard without a window of ours, and native
// windows paste it. Elsewhere (GNOME 43 has none) the X11 CLIPBOARD is the one to use: the
// compositor hands it to native windows. Whether the compositor offers data-control is asked
// once, on a worker thread, over the Wayland socket: the registry's globals.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <chrono>
#include <optional>

namespace vesko::wayland {

/// The interfaces of the wl_registry.global events in `stream` (the compositor's replies to
/// get_registry on object 2 and sync on object 3), and whether the sync's done came.
struct Globals {
    QStringList interfaces;
    bool done = false;
};
Globals readGlobals(QByteArrayView stream);

/// Whether `interfaces` hold a data-control manager.
bool offersDataControl(const QStringList &interfaces);

/// Known once a probe the compositor answered ended: none before (the probe starts at the first
/// call; one the compositor left unanswered is asked again at the next).
std::optional<bool> compositorOffersDataControl();

/// For tests: how long one probe waits for the compositor's answer (30 s otherwise; the one
/// before is returned), and a fresh start for the next call.
std::chrono::milliseconds setAnswerBudget(std::chrono::milliseconds budget);
void forgetCompositorAnswer();

/// Puts `text` on the Wayland clipboard through wl-copy, where wl-copy is there and the compositor
/// is not known to lack data-control; false (nothing done) otherwise.
bool copyText(const QString &text);

} // namespace vesko::wayland
