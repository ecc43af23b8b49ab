#pragma once
// Draining an xcb connection whose socket a poll or a socket notifier watches.

#include <xcb/xcb.h>

namespace vesko {

/// Hands every event of `connection` to `handle` (which frees it and returns whether to go on)
/// and flushes what the handling sent. xcb reads the socket while it writes, and what it read
/// then waits in its own queue, where a poll on the socket no longer sees it: a selection
/// request or a key left there would wait for whatever the server sends next.
template<typename Handle>
bool drainEvents(xcb_connection_t *connection, Handle &&handle)
{
    while (true) {
        while (xcb_generic_event_t *event = xcb_poll_for_event(connection))
            if (!handle(event))
                return false;
        xcb_flush(connection);
        xcb_generic_event_t *queued = xcb_poll_for_queued_event(connection);
        if (!queued)
            return true;
        if (!handle(queued))
            return false;
    }
}

} // namespace vesko
