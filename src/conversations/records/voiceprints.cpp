/*
 * Sums the voice prints of linked speakers per person and names the one person a new print clearly
 * resembles. build() walks the records once and feeds each linked print into two sums, the
 * person's total and that record's share of it. matchPerson() subtracts the share of the record in
 * question, so that a record cannot confirm its own links, then ranks people by cosine and answers
 * only when the best score stands out.
 */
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
    // A first print, or one of another length, starts the sum afresh, so a sum never mixes
    // lengths.
    if (found == sums.end() || found->second.size() != print.size()) {
        sums[person] = print;
        return;
    }
    VoicePrint &sum = found->second;
    for (qsizetype i = 0; i < sum.size(); ++i)
        sum[i] += print.at(i);
}

} // namespace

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
        // A person known only from this record is left with about zero, and dividing by that would
        // give a meaningless score; the negated test drops NaN as well.
        if (!(norm > 0.001f))
            continue;
        scored.emplace_back(person, dot(v, print) / norm);
    }
    std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.second > b.second; });
    if (scored.empty() || !(scored[0].second >= 0.6f))
        return std::nullopt;
    // With 0.75 against 0.60 the first wins; with 0.75 against 0.70 the voice is ambiguous and
    // nobody is named.
    if (scored.size() > 1 && !(scored[0].second - scored[1].second >= 0.1f))
        return std::nullopt;
    return scored[0].first;
}

} // namespace vesko
