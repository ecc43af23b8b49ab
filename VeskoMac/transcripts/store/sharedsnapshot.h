#pragma once
// The shared transcript value records as the store hands them out, and the history search
// page built from them.

#include "deviceonlypolicy.h"
#include "transcriptsnapshot.h"

#include <optional>
#include <vector>

namespace vesko {

/// One page of the history search: `next` is the item after which the following page starts.
struct TranscriptSearchPage {
    std::vector<SharedTranscriptSnapshot> items;
    std::optional<SharedTranscriptSnapshot> next;
};

} // namespace vesko
