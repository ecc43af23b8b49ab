/*
 * Filters a page, merges the latest result into it, then sorts and cuts; cutting last makes the
 * oldest entries the ones that drop out.
 */
#include "composehistory.h"

#include <algorithm>

namespace vesko {

namespace {

QString newestStylization(const std::optional<std::vector<SharedTranscriptStylization>> &list)
{
    // A missing or empty list yields the empty string, which sorts before any real time. Times
    // compare as text, so they need one common format.
    QString newest;
    if (list) {
        for (const auto &s : *list)
            newest = std::max(newest, s.createdAt);
    }
    return newest;
}

} // namespace

std::vector<SharedTranscriptSnapshot> composeHistory(std::vector<SharedTranscriptSnapshot> items,
                                                     const std::optional<SharedTranscriptSnapshot> &latest)
{
    std::vector<SharedTranscriptSnapshot> kept;
    kept.reserve(items.size() + 1);
    for (auto &item : items) {
        if (!item.archivedAt)
            kept.push_back(std::move(item));
    }
    if (latest && !latest->archivedAt) {
        auto found = std::find_if(kept.begin(), kept.end(), [&](const SharedTranscriptSnapshot &s) { return s.id == latest->id; });
        // On equal times the latest list also wins; it replaces the whole list, and other fields
        // stay the page's.
        if (found == kept.end()) {
            kept.insert(kept.begin(), *latest);
        } else if (latest->stylizations) {
            // The page's copy takes the latest texts unless its own are newer.
            if (!(newestStylization(latest->stylizations) < newestStylization(found->stylizations)))
                found->stylizations = latest->stylizations;
        }
    }
    // Stable, so an entry inserted at the front stays ahead of others with the same createdAt.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const SharedTranscriptSnapshot &a, const SharedTranscriptSnapshot &b) { return a.createdAt > b.createdAt; });
    if (kept.size() > maxComposedHistory)
        kept.resize(maxComposedHistory);
    return kept;
}

} // namespace vesko
