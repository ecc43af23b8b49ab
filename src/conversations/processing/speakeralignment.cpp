/*
 * Matches the speaker labels of a new set of spans to numbers already known, by shared speaking
 * time. alignSpeakers turns the overlaps into a cost table, minimalAssignment solves it, and the
 * answer is written both to the returned spans and to the history. The history comes from
 * speakerHistory or starts empty, and each alignSpeakers call changes it in place, so the result
 * depends on the order of calls.
 */
#include "speakeralignment.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace vesko {

std::map<int, QList<ConversationVoice>> groupVoicesBySpeaker(const QList<ConversationVoice> &voices)
{
    std::map<int, QList<ConversationVoice>> groups;
    for (const ConversationVoice &voice : voices)
        groups[voice.speaker].append(voice);
    return groups;
}

SpeakerHistory speakerHistory(const QList<ConversationVoice> &voices)
{
    QList<ConversationVoice> kept;
    int largest = -1;
    for (const ConversationVoice &voice : voices) {
        if (voice.speaker < 0 || !(voice.start < voice.end))
            continue;
        kept.append(voice);
        largest = std::max(largest, voice.speaker);
    }
    // Gaps count as used: kept speakers 0 and 3 give a count of 4. With nothing kept the count is
    // 0.
    return SpeakerHistory{groupVoicesBySpeaker(kept), largest + 1};
}

QList<int> minimalAssignment(const QList<QList<double>> &cost)
{
    // Shortest augmenting paths with row and column potentials; rows and columns from 1, the
    // virtual column 0 starts each augmentation.
    const int n = int(cost.size());
    if (n == 0)
        return {};
    // Every row must be as long as the first, with at least as many columns as rows: the search
    // below ends only on a free column.
    const int m = int(cost.first().size());
    const double infinity = std::numeric_limits<double>::infinity();
    std::vector<double> u(n + 1, 0), v(m + 1, 0);
    std::vector<int> p(m + 1, 0), way(m + 1, 0);
    for (int i = 1; i <= n; ++i) {
        p[0] = i;
        int j0 = 0;
        std::vector<double> minv(m + 1, infinity);
        std::vector<bool> used(m + 1, false);
        do {
            used[j0] = true;
            const int i0 = p[j0];
            double delta = infinity;
            int j1 = 0;
            for (int j = 1; j <= m; ++j) {
                if (used[j])
                    continue;
                const double reduced = cost[i0 - 1][j - 1] - u[i0] - v[j];
                if (reduced < minv[j]) {
                    minv[j] = reduced;
                    way[j] = j0;
                }
                if (minv[j] < delta) {
                    delta = minv[j];
                    j1 = j;
                }
            }
            // Shifting the potentials by delta keeps reduced costs from going negative and brings
            // the chosen column's down to zero.
            for (int j = 0; j <= m; ++j) {
                if (used[j]) {
                    u[p[j]] += delta;
                    v[j] -= delta;
                } else {
                    minv[j] -= delta;
                }
            }
            j0 = j1;
        } while (p[j0] != 0);
        // Walks back along the path to column 0, handing each column the row of the one before it.
        do {
            const int j1 = way[j0];
            p[j0] = p[j1];
            j0 = j1;
        } while (j0 != 0);
    }
    QList<int> columns(n, -1);
    for (int j = 1; j <= m; ++j) {
        if (p[j] != 0)
            columns[p[j] - 1] = j - 1;
    }
    return columns;
}

QList<ConversationVoice> alignSpeakers(const QList<ConversationVoice> &spans, SpeakerHistory &history)
{
    QList<int> labels;
    for (const ConversationVoice &span : spans) {
        if (!labels.contains(span.speaker))
            labels.append(span.speaker);
    }
    if (labels.isEmpty())
        return {};
    const int n = int(labels.size());
    // Three labels against two known numbers give three columns, so each label can get its own.
    const int m = std::max(history.count, n);
    history.count = m;
    const auto grouped = groupVoicesBySpeaker(spans);

    QList<QList<double>> cost(n, QList<double>(m, 0));
    for (int i = 0; i < n; ++i) {
        const QList<ConversationVoice> &mine = grouped.at(labels.at(i));
        for (int j = 0; j < m; ++j) {
            double overlap = 0;
            if (const auto known = history.spans.find(j); known != history.spans.end()) {
                for (const ConversationVoice &a : mine) {
                    for (const ConversationVoice &b : known->second)
                        overlap += std::max(0.0, std::min(a.end, b.end) - std::max(a.start, b.start));
                }
            }
            // Without overlap, numbers 0 and 1 cost 1e-8 and 2e-8; two shared seconds lower a cost
            // by 2 and outweigh that.
            cost[i][j] = (j + 1) * 1e-8 - overlap;
        }
    }
    const QList<int> columns = minimalAssignment(cost);
    std::map<int, int> mapped;
    for (int i = 0; i < n; ++i)
        mapped[labels.at(i)] = columns.at(i);

    QList<ConversationVoice> renumbered = spans;
    for (ConversationVoice &span : renumbered)
        span.speaker = mapped.at(span.speaker);
    // Replaces the spans of the numbers that occur; numbers absent from this call keep their old
    // ones.
    for (auto &[number, voices] : groupVoicesBySpeaker(renumbered))
        history.spans[number] = voices;
    return renumbered;
}

} // namespace vesko
