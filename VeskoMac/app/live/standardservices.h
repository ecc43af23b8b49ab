#pragma once
// @brief The services of the running application: the real ones where they exist, the fakes
// of neighbours.h elsewhere, and the live dictation.
//
// Every address comes from the application's configuration (environment variable, settings
// file, built-in default) unless the options name one; the hosted backend and the real
// sign-in exist only when both its address and its key are set.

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

MacAppModel::Services standardServices(TypedSettings &defaults, StandardOptions options);

} // namespace vesko::app::live
