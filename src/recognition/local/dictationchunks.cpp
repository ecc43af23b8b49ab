/*
 * Splits a dictation at quiet points into pieces for a recognizer and joins the recognised words
 * back into one text. With speech probabilities, long silences are shortened, the rest is joined
 * and then cut where it is silent; without them, length and sound energy alone decide. Chunks of
 * the first kind overlap, and their keepSeconds tells stitch where to stop taking words, so word
 * lists must come in chunk order. Filler removal is a separate step on plain text.
 */
#include "dictationchunks.h"

#include "recognizersegments.h"
#include "textchars.h"

#include <algorithm>

namespace vesko::localrecognition::DictationChunks {

using namespace textchars;

namespace {

constexpr float silenceThreshold = 0.35f;
// The sizes down to quietStep count samples, except probeCount. A long silence exceeds its two
// margins, 32000 against 16000, so shortening one always removes something.
constexpr int64_t longSilence = 32000;
constexpr int64_t silenceMargin = 8000;
// The end of the search, 272000, plus a context of 48000 gives this limit of 320000, so a chunk
// does not outgrow it.
constexpr int64_t chunkLimit = 320000;
constexpr int64_t searchStart = 112000;
constexpr int64_t searchEnd = 272000;
constexpr int64_t probeStep = 1600;
// 100 probes of 1600 samples span the 160000 from searchStart to searchEnd; change these together.
constexpr int64_t probeCount = 100;
constexpr int64_t fallbackStart = 224000;
constexpr int64_t context = 48000;
constexpr int64_t quietWindow = 1600;
constexpr int64_t quietStep = 320;
constexpr double boundaryWordSeconds = 0.6;

struct KeptRange {
    int64_t start, end, offset; // offset: where it begins in the joined signal
};

// Returns the cut as a position in `joined`. The caller must have at least searchEnd samples left
// after `c`, and `kept` and `probabilities` must not be empty.
int64_t cutSearch(const std::vector<float> &joined, int64_t c, const std::vector<KeptRange> &kept,
                  const std::vector<float> &probabilities)
{
    const int64_t lastFrame = static_cast<int64_t>(probabilities.size()) - 1;
    auto silentAt = [&](int64_t p) {
        size_t r = 0;
        if (kept.size() >= 2) {
            // Takes the last range that begins at or before `p`. With offsets 0 and 100000 and the
            // second range starting at 150000, p = 120000 lies at 170000 in the recording, which
            // is where the probabilities count from.
            auto it = std::upper_bound(kept.begin(), kept.end(), p,
                                       [](int64_t value, const KeptRange &k) { return value < k.offset; });
            r = it == kept.begin() ? 0 : static_cast<size_t>(it - kept.begin() - 1);
        }
        const int64_t position = kept[r].start + (p - kept[r].offset);
        const int64_t frame = std::min(position / probabilityFrame, lastFrame);
        return probabilities[static_cast<size_t>(frame)] < silenceThreshold;
    };

    std::optional<std::pair<int64_t, int64_t>> best;
    std::optional<int64_t> open;
    for (int64_t j = 0; j < probeCount; ++j) {
        const int64_t p = c + searchStart + probeStep * j;
        if (silentAt(p)) {
            if (!open)
                open = p;
        } else if (open) {
            // On equal lengths the later silence wins, which makes the chunk longer.
            if (!best || p - *open >= best->second - best->first)
                best = std::make_pair(*open, p);
            open.reset();
        }
    }
    if (open) {
        const int64_t end = c + searchEnd;
        if (!best || end - *open >= best->second - best->first)
            best = std::make_pair(*open, end);
    }
    if (best)
        return quietestPoint(joined, best->first, best->second);
    return quietestPoint(joined, c + fallbackStart, c + searchEnd);
}

bool onlyOf(const std::u32string &s, char32_t c)
{
    return std::all_of(s.begin(), s.end(), [c](char32_t x) { return x == c; });
}

bool isTrailingPunctuation(char32_t c) { return std::u32string_view(U",.!?…:;").find(c) != std::u32string_view::npos; }
bool isSentenceEnd(char32_t c) { return std::u32string_view(U".!?…").find(c) != std::u32string_view::npos; }

} // namespace

// The window moves in steps of 320 samples and the middle of the quietest one is returned; a range
// shorter than 1600 gives its own middle. `lo` and `hi` must lie within the samples.
int64_t quietestPoint(const std::vector<float> &samples, int64_t lo, int64_t hi)
{
    if (hi - lo < quietWindow)
        return (lo + hi) / 2;
    const float *x = samples.data();
    double energy = 0;
    for (int64_t i = lo; i < lo + quietWindow; ++i)
        energy += static_cast<double>(x[i]) * x[i];
    double bestEnergy = energy;
    int64_t bestStart = lo;
    // Updates the sum instead of adding 1600 squares anew: with lo = 0 the first step drops
    // samples 0 to 319 and adds 1600 to 1919.
    for (int64_t s = lo + quietStep; s + quietWindow <= hi; s += quietStep) {
        for (int64_t i = s - quietStep; i < s; ++i)
            energy -= static_cast<double>(x[i]) * x[i];
        for (int64_t i = s + quietWindow - quietStep; i < s + quietWindow; ++i)
            energy += static_cast<double>(x[i]) * x[i];
        // Ties go to the later window, so in pure zeros the last one wins.
        if (energy <= bestEnergy) {
            bestEnergy = energy;
            bestStart = s;
        }
    }
    return bestStart + quietWindow / 2;
}

std::vector<std::vector<float>> windows(const std::vector<float> &samples, double seconds)
{
    std::vector<std::vector<float>> out;
    const int64_t n = static_cast<int64_t>(samples.size());
    // The length must be at least `context`, or the search would begin before `start`. Windows do
    // not overlap: the next one starts at the cut.
    const int64_t length = static_cast<int64_t>(seconds * sampleRate);
    int64_t start = 0;
    while (start < n) {
        if (start + length >= n) {
            out.emplace_back(samples.begin() + start, samples.end());
            break;
        }
        const int64_t end = start + length;
        const int64_t cut = quietestPoint(samples, end - context, end);
        out.emplace_back(samples.begin() + start, samples.begin() + cut);
        start = cut;
    }
    return out;
}

std::vector<Chunk> chunks(const std::vector<float> &samples, const std::optional<std::vector<float>> &probabilities)
{
    std::vector<Chunk> out;
    if (!probabilities || probabilities->empty() || samples.empty()) {
        for (auto &w : windows(samples, 20.0))
            out.push_back({std::move(w), std::nullopt});
        return out;
    }
    const std::vector<float> &p = *probabilities;
    const int64_t n = static_cast<int64_t>(samples.size());
    const int64_t frameCount = static_cast<int64_t>(p.size());

    std::vector<std::pair<int64_t, int64_t>> silences;
    std::optional<int64_t> runStart;
    for (int64_t i = 0; i < frameCount; ++i) {
        const bool silent = p[static_cast<size_t>(i)] < silenceThreshold;
        if (silent && !runStart)
            runStart = i;
        if (!silent && runStart) {
            silences.emplace_back(*runStart * probabilityFrame, std::min(i * probabilityFrame, n));
            runStart.reset();
        }
    }
    if (runStart)
        silences.emplace_back(*runStart * probabilityFrame, std::min(frameCount * probabilityFrame, n));

    std::vector<KeptRange> kept;
    int64_t keep = 0;
    for (const auto &[lo, hi] : silences) {
        // `hi` is clamped to the sample count and `lo` is not, so frames past the end can give hi
        // <= lo.
        if (hi <= lo || hi - lo < longSilence)
            continue;
        // A silence from 100000 to 150000 leaves 0 to 108000 and 142000 onwards. One at the very
        // start still keeps its first 8000 samples.
        if (keep < lo + silenceMargin)
            kept.push_back({keep, lo + silenceMargin, 0});
        keep = std::max(keep, hi - silenceMargin);
    }
    if (keep < n)
        kept.push_back({keep, n, 0});

    std::vector<float> joined;
    joined.reserve(samples.size());
    for (KeptRange &k : kept) {
        k.offset = static_cast<int64_t>(joined.size());
        joined.insert(joined.end(), samples.begin() + k.start, samples.begin() + k.end);
    }
    if (joined.empty())
        return out;

    const int64_t total = static_cast<int64_t>(joined.size());
    int64_t c = 0;
    while (c < total) {
        if (total - c <= chunkLimit) {
            out.push_back({std::vector<float>(joined.begin() + c, joined.end()), std::nullopt});
            break;
        }
        const int64_t d = cutSearch(joined, c, kept, p);
        // The chunk runs 48000 samples past the cut so that a word there is heard whole, and the
        // next starts at the cut. With c = 0 and d = 200000 it holds 0 to 248000.
        const int64_t end = std::min(d + context, total);
        out.push_back({std::vector<float>(joined.begin() + c, joined.begin() + end),
                       static_cast<double>(d - c) / static_cast<double>(sampleRate)});
        c = d;
    }
    return out;
}

QString comparisonForm(const QString &word)
{
    std::u32string out;
    for (char32_t c : codePoints(word.toLower()))
        if (isLetter(c) || isNumber(c))
            out.push_back(c);
    return fromCodePoints(out);
}

QString stitch(const std::vector<Chunk> &chunks, const std::vector<std::vector<Word>> &words)
{
    QStringList texts;
    std::optional<QString> previous;
    const size_t count = std::min(chunks.size(), words.size());
    for (size_t i = 0; i < count; ++i) {
        std::vector<Word> kept;
        for (const Word &w : words[i])
            if (!chunks[i].keepSeconds || w.second < *chunks[i].keepSeconds)
                kept.push_back(w);
        // A word at the cut may be in both chunks. If it equals the previous word or is its tail,
        // it is dropped: "вет" after "привет" goes, but a single letter goes only when equal. Only
        // the first kept word is tested.
        if (!kept.empty() && previous && kept.front().second < boundaryWordSeconds) {
            const QString a = comparisonForm(*previous);
            const QString b = comparisonForm(kept.front().first);
            const qsizetype bLength = static_cast<qsizetype>(codePoints(b).size());
            if (!b.isEmpty() && (a == b || (bLength >= 2 && a.endsWith(b))))
                kept.erase(kept.begin());
        }
        if (!kept.empty())
            previous = kept.back().first;
        QStringList parts;
        for (const Word &w : kept)
            parts << w.first;
        texts << parts.join(QLatin1Char(' '));
    }
    return RecognizerSegments::join(texts);
}

// Accepts "э", "мм", "хм" and "эммм", but not a lone "м". With hyphens, the parts must all be of
// one letter and none empty: "э-э" and "м-м" count, "э-м" and "э-" do not.
bool isFiller(const QString &word)
{
    const std::u32string w = codePoints(word.toLower());
    if (w.find(U'-') == std::u32string::npos) {
        if (!w.empty() && onlyOf(w, U'э'))
            return true;
        if (w.size() >= 2 && onlyOf(w, U'м'))
            return true;
        if (w.starts_with(U"хм") || w.starts_with(U"эм"))
            return w.size() == 2 || onlyOf(w.substr(2), U'м');
        return false;
    }
    std::vector<std::u32string> parts(1);
    for (char32_t c : w) {
        if (c == U'-')
            parts.emplace_back();
        else
            parts.back().push_back(c);
    }
    auto all = [&](char32_t letter) {
        return std::all_of(parts.begin(), parts.end(),
                           [letter](const std::u32string &p) { return !p.empty() && onlyOf(p, letter); });
    };
    return all(U'э') || all(U'м');
}

QString removingFillers(const QString &text)
{
    std::vector<std::u32string> result;
    bool capitaliseNext = false;
    auto trimCommas = [](std::u32string &w) {
        while (!w.empty() && w.back() == U',')
            w.pop_back();
    };
    for (const QString &piece : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const std::u32string word = codePoints(piece);
        size_t coreLength = word.size();
        while (coreLength > 0 && isTrailingPunctuation(word[coreLength - 1]))
            --coreLength;
        const std::u32string core = word.substr(0, coreLength);
        if (isFiller(fromCodePoints(core))) {
            // isFiller is false for an empty word, so core.front() exists. The capital passes to
            // the next kept word: "Эм, привет." becomes "Привет."
            if (isUpper(core.front()) && (result.empty() || (!result.back().empty() && isSentenceEnd(result.back().back()))))
                capitaliseNext = true;
            std::u32string mark;
            for (size_t i = coreLength; i < word.size(); ++i)
                if (word[i] != U',')
                    mark.push_back(word[i]);
            // "да, э." becomes "да.", while "да! э." keeps its own mark and becomes "да!".
            if (!mark.empty() && !result.empty()) {
                std::u32string &last = result.back();
                trimCommas(last);
                if (last.empty() || !isTrailingPunctuation(last.back()))
                    last += mark;
            }
            continue;
        }
        std::u32string out = word;
        if (capitaliseNext && !out.empty())
            out = codePoints(upper(out.front())) + out.substr(1);
        capitaliseNext = false;
        result.push_back(std::move(out));
    }
    // Removing a final filler can leave a comma behind: "да, э" ends as "да".
    if (!result.empty())
        trimCommas(result.back());
    QStringList parts;
    for (const auto &w : result)
        parts << fromCodePoints(w);
    return parts.join(QLatin1Char(' '));
}

} // namespace vesko::localrecognition::DictationChunks
