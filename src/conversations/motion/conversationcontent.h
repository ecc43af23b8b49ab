#pragma once
// @brief What the conversation screens read of a record for their motion views: the speakers'
// shares of talk time and the strip's whole percentages and segment widths, and the excerpt of
// the dialogue at a moment.

#include <conversations/records/conversationrecord.h>

#include <QList>
#include <QString>

#include <optional>
#include <vector>

namespace vesko::motion {

struct SpeakerShare {
    int speaker = 0;
    double share = 0; ///< of the talk time, 0 … 1
    bool operator==(const SpeakerShare &) const = default;
};

/// Talk time of each speaker in single-speaker turns with words, largest share first (stable);
/// empty when fewer than two speakers talked or nobody talked for any time.
std::vector<SpeakerShare> speakerShares(const ConversationRecord &record);
/// Whole percentages by largest remainder; they add up to 100 when the shares add up to 1.
std::vector<int> sharePercents(const std::vector<double> &shares);
/// Segment widths: proportional, narrow ones pinned to `minimum`.
std::vector<double> shareWidths(const std::vector<double> &shares, double available, double minimum);
/// The width a strip of n segments needs; wider than offered, it scrolls.
double shareStripNeeded(int count, double minimum, double spacing);

/// The words of the turn at `seconds` (the first ending at or after it, else the last) on one
/// line, cut to 90 characters and "…"; nothing for an empty turn or a record without turns.
std::optional<QString> conversationExcerpt(const ConversationRecord &record, double seconds);

} // namespace vesko::motion
