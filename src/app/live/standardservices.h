#pragma once
// @brief The services of the running application and the live dictation.
//
// Every address comes from the application's configuration (environment variable, settings
// file, built-in default) unless the options name one. Sign-in needs both the hosted
// backend's address and its key; without them the sign-in manager runs over a backend that
// refuses every request at once, and sign-in is unavailable.

#include "livedictation.h"

#include <memory>
#include <optional>

namespace vesko {
class SessionStorage;
}

namespace vesko::app::live {

struct StandardOptions {
    LiveOptions dictation;
    std::optional<QString> hostedBackendURL;
    std::optional<QString> hostedBackendKey;
    /// Where the hosted session is kept; the keyring when null.
    std::shared_ptr<SessionStorage> sessionStorage;
};

AppModel::Services standardServices(TypedSettings &defaults, StandardOptions options);

} // namespace vesko::app::live
