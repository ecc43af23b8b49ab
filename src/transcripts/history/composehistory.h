#pragma once
// @brief How a page becomes the whole published history.
//
// Trashed entries leave, the latest dictation result is kept visible (or lends its newer
// alternative texts to the page's copy of it), the list is sorted newest first by createdAt
// text (stable) and cut to 500 entries.

#include "store/sharedsnapshot.h"

#include <optional>
#include <vector>

namespace vesko {

inline constexpr std::size_t maxComposedHistory = 500;

std::vector<SharedTranscriptSnapshot> composeHistory(std::vector<SharedTranscriptSnapshot> items,
                                                     const std::optional<SharedTranscriptSnapshot> &latest);

} // namespace vesko
