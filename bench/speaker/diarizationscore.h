#pragma once
// Scoring who-spoke-when against what was said: the diarization error rate (missed speech,
// false alarms and confused speakers over the said speech, at 10 ms, overlaps counted per
// voice, found speakers mapped one-to-one onto the said voices to agree most, an optional
// collar around every said boundary left out) and the share of said turns whose most-covering
// found speaker is the one mapped to their voice.

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <set>
#include <string>
#include <vector>

namespace vesko::bench {

struct VoiceTurn {
    std::string voice;
    double start = 0, end = 0;
};

struct FoundSpan {
    int speaker = 0;
    double start = 0, end = 0;
};

struct DiarizationScore {
    double said = 0, missed = 0, falseAlarm = 0, confused = 0; // seconds
    int turns = 0, rightTurns = 0;
    int voices = 0, speakers = 0;
    double errorRate() const { return said > 0 ? (missed + falseAlarm + confused) / said : 0; }
};

inline DiarizationScore scoreDiarization(const std::vector<VoiceTurn> &said, const std::vector<FoundSpan> &found,
                                         double collar = 0)
{
    constexpr double step = 0.01;
    double last = 0;
    std::map<std::string, int> voiceIndex;
    for (const auto &t : said) {
        last = std::max(last, t.end);
        voiceIndex.emplace(t.voice, static_cast<int>(voiceIndex.size()));
    }
    std::set<int> speakerSet;
    for (const auto &s : found) {
        last = std::max(last, s.end);
        speakerSet.insert(s.speaker);
    }
    const std::vector<int> speakers(speakerSet.begin(), speakerSet.end());
    const auto frames = static_cast<size_t>(std::ceil(last / step)) + 1;
    const size_t V = voiceIndex.size(), S = speakers.size();
    std::vector<std::vector<char>> ref(V, std::vector<char>(frames)), hyp(S, std::vector<char>(frames));
    std::vector<char> skip(frames);
    auto mark = [&](std::vector<char> &row, double a, double b) {
        for (auto f = static_cast<size_t>(std::max(0.0, a) / step); f < frames && (static_cast<double>(f) + 0.5) * step < b; ++f)
            if ((static_cast<double>(f) + 0.5) * step >= a)
                row[f] = 1;
    };
    for (const auto &t : said) {
        mark(ref[static_cast<size_t>(voiceIndex[t.voice])], t.start, t.end);
        if (collar > 0) {
            mark(skip, t.start - collar, t.start + collar);
            mark(skip, t.end - collar, t.end + collar);
        }
    }
    for (const auto &s : found)
        mark(hyp[static_cast<size_t>(std::lower_bound(speakers.begin(), speakers.end(), s.speaker) - speakers.begin())], s.start, s.end);
    // Agreement of every voice with every speaker, then the best one-to-one mapping (greedy over
    // the largest agreements: exact for the few speakers of a call).
    std::vector<std::vector<double>> agree(V, std::vector<double>(S));
    for (size_t v = 0; v < V; ++v)
        for (size_t s = 0; s < S; ++s)
            for (size_t f = 0; f < frames; ++f)
                agree[v][s] += !skip[f] && ref[v][f] && hyp[s][f];
    std::vector<int> mapped(S, -1);
    std::vector<bool> voiceTaken(V);
    for (size_t k = 0; k < std::min(V, S); ++k) {
        double best = -1;
        size_t bv = 0, bs = 0;
        for (size_t v = 0; v < V; ++v)
            for (size_t s = 0; s < S; ++s)
                if (!voiceTaken[v] && mapped[s] < 0 && agree[v][s] > best) {
                    best = agree[v][s];
                    bv = v;
                    bs = s;
                }
        voiceTaken[bv] = true;
        mapped[bs] = static_cast<int>(bv);
    }
    DiarizationScore score;
    score.voices = static_cast<int>(V);
    score.speakers = static_cast<int>(S);
    for (size_t f = 0; f < frames; ++f) {
        if (skip[f])
            continue;
        int nRef = 0, nHyp = 0, correct = 0;
        for (size_t v = 0; v < V; ++v)
            nRef += ref[v][f];
        for (size_t s = 0; s < S; ++s) {
            nHyp += hyp[s][f];
            correct += hyp[s][f] && mapped[s] >= 0 && ref[static_cast<size_t>(mapped[s])][f];
        }
        score.said += nRef * step;
        score.missed += std::max(0, nRef - nHyp) * step;
        score.falseAlarm += std::max(0, nHyp - nRef) * step;
        score.confused += (std::min(nRef, nHyp) - correct) * step;
    }
    for (const auto &t : said) {
        std::vector<double> cover(S);
        for (const auto &s : found)
            cover[static_cast<size_t>(std::lower_bound(speakers.begin(), speakers.end(), s.speaker) - speakers.begin())] +=
                std::max(0.0, std::min(t.end, s.end) - std::max(t.start, s.start));
        ++score.turns;
        if (S == 0)
            continue;
        const auto best = static_cast<size_t>(std::max_element(cover.begin(), cover.end()) - cover.begin());
        score.rightTurns += cover[best] > 0 && mapped[best] == voiceIndex[t.voice];
    }
    return score;
}

} // namespace vesko::bench
