#pragma once
// Which process owns a window, asked of the X server (X-Resource client ids, version 1.2):
// the answer for windows that carry no _NET_WM_PID (Tk, plain X11 and some Java programs).

#include <QtGlobal>

#include <xcb/xcb.h>

#include <optional>

namespace vesko::x11 {

/// Whether the server answers client-id queries.
bool hasClientIds(xcb_connection_t *connection);
/// The process id of the local client that created `window`; nothing for a remote client, a
/// window that is gone or a server without the extension.
std::optional<qint32> clientPid(xcb_connection_t *connection, xcb_window_t window);

} // namespace vesko::x11
