#include "voiceprints.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace vesko {

namespace {

float dot(const VoicePrint &a, const VoicePrint &b)
{
    const qsizetype n = std::min(a.size(), b.size());
    float sum = 0;
    for (qsizetype i = 0; i < n; ++i)
        sum += a.at(i) * b.at(i);
    return sum;
}

void addInto(std::map<QString, VoicePrint> &sums, const QString &person, const VoicePrint &print)
{
    auto found = sums.find(person);
    if (found == sums.end() || found->second.size() != print.size()) {
        sums[person] = print;
        return;
    }
    VoicePrint &sum = found->second;
    for (qsizetype i = 0; i < sum.size(); ++i)
        sum[i] += print.at(i);
}

void relabel(QList<ConversationVoice> &voices, int from, int to)
{
    for (ConversationVoice &v : voices) {
        if (v.speaker == from)
            v.speaker = to;
    }
}

} // namespace

QList<ConversationVoice> absorbMinorSpeakers(QList<ConversationVoice> voices, std::map<int, VoicePrint> &prints,
                                             const QSet<int> &protectedSpeakers, const std::map<int, int> &wordCounts)
{
    for (;;) {
        std::map<int, double> totals;
        double grand = 0;
        for (const ConversationVoice &v : std::as_const(voices)) {
            totals[v.speaker] += v.end - v.start;
            grand += v.end - v.start;
        }
        const double limit = 0.1 * grand >= 8 ? 0.1 * grand : 8;
        std::vector<int> minor;
        for (const auto &[speaker, total] : totals) {
            if (protectedSpeakers.contains(speaker))
                continue;
            const auto words = wordCounts.find(speaker);
            if (total < limit || (words != wordCounts.end() && words->second <= 5))
                minor.push_back(speaker);
        }
        std::stable_sort(minor.begin(), minor.end(), [&totals](int a, int b) { return totals.at(a) < totals.at(b); });

        bool merged = false;
        for (int m : minor) {
            const double own = totals.at(m);
            const auto print = prints.find(m);
            if (print != prints.end()) {
                std::optional<int> best;
                float bestScore = 0;
                for (const auto &[speaker, total] : totals) {
                    if (speaker == m || protectedSpeakers.contains(speaker) || !(total > own))
                        continue;
                    const auto other = prints.find(speaker);
                    if (other == prints.end() || other->second.size() != print->second.size())
                        continue;
                    const float score = dot(print->second, other->second);
                    if (!best || score > bestScore) {
                        best = speaker;
                        bestScore = score;
                    }
                }
                if (best && bestScore >= 0.45f) {
                    relabel(voices, m, *best);
                    prints.erase(m);
                    merged = true;
                    break;
                }
                continue;
            }
            if (own >= 4)
                continue;
            std::optional<int> target;
            for (const auto &[speaker, total] : totals) {
                if (speaker == m || protectedSpeakers.contains(speaker))
                    continue;
                if (!target || total > totals.at(*target))
                    target = speaker;
            }
            if (target) {
                relabel(voices, m, *target);
                merged = true;
                break;
            }
        }
        if (!merged)
            return voices;
    }
}

ConversationVoiceIndex ConversationVoiceIndex::build(const QList<ConversationRecord> &records, qint64 signature)
{
    ConversationVoiceIndex index;
    index.signature = signature;
    for (const ConversationRecord &record : records) {
        for (const auto &[speaker, person] : record.speakerPeople) {
            const auto print = record.voicePrints.find(speaker);
            if (print == record.voicePrints.end())
                continue;
            addInto(index.totals, person, print->second);
            addInto(index.shares[record.id], person, print->second);
        }
    }
    return index;
}

std::optional<QString> ConversationVoiceIndex::matchPerson(const VoicePrint &print, const QString &recordID,
                                                           const QSet<QString> &excludedPeople) const
{
    const auto ownShares = shares.find(recordID);
    std::vector<std::pair<QString, float>> scored;
    for (const auto &[person, total] : totals) {
        if (excludedPeople.contains(person) || total.size() != print.size())
            continue;
        VoicePrint v = total;
        if (ownShares != shares.end()) {
            const auto share = ownShares->second.find(person);
            if (share != ownShares->second.end()) {
                const qsizetype n = std::min(total.size(), share->second.size());
                v.resize(n);
                for (qsizetype i = 0; i < n; ++i)
                    v[i] = total.at(i) - share->second.at(i);
            }
        }
        const float norm = std::sqrt(dot(v, v));
        if (!(norm > 0.001f))
            continue;
        scored.emplace_back(person, dot(v, print) / norm);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    if (scored.empty() || !(scored[0].second >= 0.6f))
        return std::nullopt;
    if (scored.size() > 1 && !(scored[0].second - scored[1].second >= 0.1f))
        return std::nullopt;
    return scored[0].first;
}

} // namespace vesko
