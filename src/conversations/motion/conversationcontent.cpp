/*
 * Works out the figures and the text that a conversation's views show: each speaker's share of the
 * talking, whole percentages, strip widths and a short excerpt. The functions keep no state
 * between calls and leave their inputs unchanged. Shares are fractions of 1, and values that are
 * not finite count as 0, so damaged times or shares do not spread into the results.
 */
#include "conversationcontent.h"

#include "conversationmotiontracks.h"

#include <support/graphemes.h>

#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

namespace vesko::motion {

// Only turns with exactly one speaker and some words count. Speaker 0 with 30 s and speaker 1 with
// 10 s give 0.75 and 0.25; fewer than two speakers, or no time at all, give an empty list.
std::vector<SpeakerShare> speakerShares(const ConversationRecord &record)
{
    std::map<int, double> totals;
    for (const ConversationTurn &turn : record.turns) {
        if (turn.speakers.size() != 1 || turn.wordCount <= 0)
            continue;
        // Times that are not finite count as 0.
        const double start = std::isfinite(turn.start) ? turn.start : 0;
        const double end = std::isfinite(turn.end) ? turn.end : 0;
        // A turn that ends before it starts adds 0 instead of taking time away.
        totals[turn.speakers.front()] += std::max(0.0, end - start);
    }
    double sum = 0;
    for (const auto &[speaker, total] : totals)
        sum += total;
    if (totals.size() < 2 || !(sum > 0) || !std::isfinite(sum))
        return {};
    std::vector<SpeakerShare> parts;
    for (int speaker : record.speakingSpeakers()) {
        const auto it = totals.find(speaker);
        if (it != totals.end())
            parts.push_back({speaker, it->second / sum});
    }
    // Equal shares keep the order of speakingSpeakers().
    std::stable_sort(parts.begin(), parts.end(), [](const SpeakerShare &a, const SpeakerShare &b) { return a.share > b.share; });
    return parts;
}

// Rounds down, then gives the missing points to the largest fractions, one each. Three equal
// thirds become 33, 33, 33 and then 34, 33, 33. The shares are expected to add up to 1.
std::vector<int> sharePercents(const std::vector<double> &shares)
{
    std::vector<int> whole(shares.size());
    std::vector<double> fraction(shares.size());
    long long sum = 0;
    for (std::size_t i = 0; i < shares.size(); ++i) {
        const double share = std::isfinite(shares[i]) ? std::clamp(shares[i], 0.0, 1.0) : 0.0;
        const double scaled = share * 100;
        whole[i] = int(std::floor(scaled));
        fraction[i] = scaled - whole[i];
        sum += whole[i];
    }
    std::vector<std::size_t> order(shares.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return fraction[a] > fraction[b]; });
    const long long missing = std::max(0LL, 100 - sum);
    for (std::size_t k = 0; k < order.size() && (long long)k < missing; ++k)
        ++whole[order[k]];
    return whole;
}

std::vector<double> shareWidths(const std::vector<double> &shares, double available, double minimum)
{
    const std::size_t n = shares.size();
    if (n == 0)
        return {};
    if (!(available > 0))
        return std::vector<double>(n, 0);
    // Too narrow for every minimum: all parts get the same width, whatever their shares.
    if (available <= minimum * double(n))
        return std::vector<double>(n, available / double(n));
    std::vector<bool> pinned(n, false);
    std::vector<double> widths(n);
    // Pinning a part to the minimum shrinks the others, which may then fall below it too, hence
    // the rounds. With 100 available, minimum 20 and shares 0.8, 0.15, 0.05, the first round gives
    // 80, 15, 5; the last two are pinned and the second gives 60, 20, 20. Each repeated round pins
    // at least one part, so the loop ends.
    for (std::size_t round = 0; round <= n; ++round) {
        double s = 0;
        std::size_t k = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (pinned[i])
                ++k;
            else
                s += std::isfinite(shares[i]) ? std::max(0.0, shares[i]) : 0.0;
        }
        // Avoids a division by zero when the unpinned shares are all 0; such parts end up at the
        // minimum.
        if (s <= 0.0001)
            s = 0.0001;
        bool narrow = false;
        for (std::size_t i = 0; i < n; ++i) {
            const double share = std::isfinite(shares[i]) ? std::max(0.0, shares[i]) : 0.0;
            widths[i] = pinned[i] ? minimum : (available - minimum * double(k)) * share / s;
            narrow = narrow || (!pinned[i] && widths[i] < minimum);
        }
        if (!narrow)
            break;
        for (std::size_t i = 0; i < n; ++i)
            if (!pinned[i] && widths[i] < minimum)
                pinned[i] = true;
    }
    return widths;
}

double shareStripNeeded(int count, double minimum, double spacing)
{
    // Gaps lie only between parts: 3 parts of 20 with spacing 4 need 68.
    return count <= 0 ? 0 : minimum * count + spacing * (count - 1);
}

std::optional<QString> conversationExcerpt(const ConversationRecord &record, double seconds)
{
    if (record.turns.isEmpty())
        return std::nullopt;
    const ConversationTurn *turn = &record.turns.back();
    for (const ConversationTurn &candidate : record.turns) {
        // With turns ending at 5 and 12, second 5 picks the first, 7 the second, even in a pause
        // before it, and 20 the last.
        if (candidate.end >= seconds) {
            turn = &candidate;
            break;
        }
    }
    static const QRegularExpression space(QStringLiteral("\\s+"));
    const QString joined = turn->text.split(space, Qt::SkipEmptyParts).join(QLatin1Char(' '));
    if (joined.isEmpty())
        return std::nullopt;
    // Cut by graphemes, so an emoji or a letter with its accent is not split.
    const QStringView kept = graphemePrefix(joined, 90);
    if (kept.size() == joined.size())
        return joined; // 90 characters or fewer
    return kept.toString() + QStringLiteral("…");
}

} // namespace vesko::motion
