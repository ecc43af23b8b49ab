#pragma once
// @brief The clipboard of a Wayland session, for the text Vesko copies or cannot insert.
//
// Where the compositor offers a data-control protocol (wlr or ext, Plasma for one), `wl-copy`
// of Debian's wl-clipboard sets the Wayland clipboard without a window of ours, and native
// windows paste it. Elsewhere (GNOME 43 has none) the X11 CLIPBOARD is the one to use: the
// compositor hands it to native windows. Whether the compositor offers data-control is asked
// once, on a worker thread, over the Wayland socket: the registry's globals.

#include <QByteArray>
#include <QByteArrayView>
#include <QFuture>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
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

/// Whether the compositor offers data-control, asked on a worker at the first call: known once a
/// probe the compositor answered ended, none before; one it left unanswered within `budget` is
/// asked again at the next call. KWin reads the whole executable file of each new client, twice,
/// before it answers the registry (seconds for a big program), and a new connection starts that
/// over: the one opened is waited on, long enough for any program. The worker holds nothing of
/// the probe, so a probe may go (the process exit) while its question is still out.
class DataControlProbe {
public:
    explicit DataControlProbe(std::chrono::milliseconds budget = std::chrono::seconds(30));
    DataControlProbe(const DataControlProbe &) = delete;
    DataControlProbe &operator=(const DataControlProbe &) = delete;
    std::optional<bool> offered();

private:
    const std::chrono::milliseconds m_budget;
    std::mutex m_mutex;
    std::optional<QFuture<std::optional<bool>>> m_future;
};

/// The process's own probe.
std::optional<bool> compositorOffersDataControl();

/// Puts `text` on the Wayland clipboard through wl-copy, where wl-copy is there and the compositor
/// is not known to lack data-control; false (nothing done) otherwise.
bool copyText(const QString &text);

} // namespace vesko::wayland
