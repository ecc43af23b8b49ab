/*
 * Gives the refusals of the sync service their fixed texts and decides which upload statuses count
 * as refusals at all.
 */
#include "conversationsyncwire.h"

namespace vesko {

const char *ConversationSyncError::what() const noexcept
{
    switch (m_kind) {
    case Kind::invalidCursor:
        return "conversation sync: invalid cursor";
    case Kind::deleted:
        return "conversation sync: deleted on the service";
    case Kind::rejected:
        return "conversation sync: rejected by the service";
    case Kind::held:
        return "conversation sync: held by the service";
    }
    // Reached only by a value outside the enumeration.
    return "conversation sync";
}

std::optional<ConversationSyncError::Kind> ConversationSyncError::forUploadStatus(int status)
{
    switch (status) {
    case 400:
    case 413:
        return Kind::rejected;
    case 409:
        return Kind::deleted;
    case 500:
        return Kind::held;
    case 401:
    case 408:
    case 429:
        return std::nullopt;
    default:
        // Takes the 4xx statuses not listed above: 404 is held, while 503 gives none. Of the 5xx
        // statuses only 500 is held.
        if (status >= 400 && status <= 499)
            return Kind::held;
        return std::nullopt;
    }
}

} // namespace vesko
