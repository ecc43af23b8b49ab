/*
 * Asks the X server for the process behind a window, through the X-Resource extension.
 * hasClientIds() comes first, since it negotiates the version that clientPid() relies on.
 */
#include "x11clientids.h"

#include <xcb/res.h>

#include <cstdlib>
#include <memory>

namespace vesko::x11 {

bool hasClientIds(xcb_connection_t *connection)
{
    const auto *extension = xcb_get_extension_data(connection, &xcb_res_id);
    if (!extension || !extension->present)
        return false;
    // Client ids came with version 1.2, so 1.1 is refused while 1.2 and 2.0 pass. A null reply
    // gives false.
    std::unique_ptr<xcb_res_query_version_reply_t, decltype(&free)> version(
        xcb_res_query_version_reply(connection, xcb_res_query_version(connection, 1, 2), nullptr), &free);
    return version && (version->server_major > 1 || (version->server_major == 1 && version->server_minor >= 2));
}

std::optional<qint32> clientPid(xcb_connection_t *connection, xcb_window_t window)
{
    xcb_res_client_id_spec_t query{window, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    std::unique_ptr<xcb_res_query_client_ids_reply_t, decltype(&free)> reply(
        xcb_res_query_client_ids_reply(connection, xcb_res_query_client_ids(connection, 1, &query), nullptr), &free);
    if (!reply)
        return std::nullopt;
    // Only the process id was asked for, so every value that has one is it.
    for (auto it = xcb_res_query_client_ids_ids_iterator(reply.get()); it.rem; xcb_res_client_id_value_next(&it)) {
        // An entry may carry no value, so its length is checked before the value is read; a pid of
        // zero or less is passed over as unknown.
        if (xcb_res_client_id_value_value_length(it.data) > 0) {
            const auto pid = qint32(*xcb_res_client_id_value_value(it.data));
            if (pid > 0)
                return pid;
        }
    }
    return std::nullopt;
}

} // namespace vesko::x11
