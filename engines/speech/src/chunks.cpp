/*
 * Cuts long audio into chunks for a recognizer and joins the results into one text. Given speech
 * probabilities, it first takes out long silences, then cuts the joined signal in pauses and lets
 * each chunk but the last run on past its cut; stitch uses word times to drop what falls in that
 * extra audio. Without probabilities the chunks do not overlap and their texts are joined as they
 * come. recognizeInChunks has to choose between the two by the same test as chunks, since only
 * overlapping chunks need their words filtered.
 */
#include "speech/chunks.h"

#include "speech/texts.h"
#include "speech/windows.h"

#include <algorithm>

namespace speech {

namespace {

constexpr float kSilentBelow = 0.35f;
constexpr int64_t kLongSilence = 32000; // 2 s
constexpr int64_t kSilenceMargin = 8000; // 0.5 s kept on each side of a removed silence
constexpr int64_t kProbeStep = 1600;    // 0.1 s
// A chunk's first kept word is tested as a repeat of the previous word only if it starts before
// this time.
constexpr double kBoundaryWordSeconds = 0.6;

// Half-open: end is the first sample outside. Positions count in the source samples for silences
// and kept ranges, but in the joined signal for the pauses cutAfter compares.
struct Range {
    int64_t begin, end;
};

/// The silent stretches of the samples, by frame.
std::vector<Range> silentRanges(const std::vector<float> &p, int64_t n)
{
    std::vector<Range> ranges;
    const int64_t frames = static_cast<int64_t>(p.size());
    for (int64_t i = 0; i < frames;) {
        if (p[static_cast<size_t>(i)] >= kSilentBelow) {
            ++i;
            continue;
        }
        const int64_t a = i;
        while (i < frames && p[static_cast<size_t>(i)] < kSilentBelow)
            ++i;
        // Probabilities 0.9, 0.1, 0.2, 0.8 give one range, from the start of frame 1 to the start
        // of frame 3. The last frame may be partial, so its end is held to n, and a range that
        // starts at or past n is dropped.
        const int64_t lo = a * probabilityFrameSamples, hi = std::min(i * probabilityFrameSamples, n);
        if (lo < hi)
            ranges.push_back({lo, hi});
    }
    return ranges;
}

/// What is left of the samples without their long silences: the kept ranges and where each starts in
/// the joined signal.
struct Joined {
    std::vector<float> samples;
    std::vector<Range> kept;
    std::vector<int64_t> offsets;
};

// With 160,000 samples and a silence from 40,000 to 100,000, the kept ranges are 0 to 48,000 and
// 92,000 to 160,000, with offsets 0 and 48,000: one second of the silence remains. Samples beyond
// the last probability are kept, as nothing marks them silent.
Joined withoutLongSilences(const std::vector<float> &samples, const std::vector<float> &p)
{
    const int64_t n = static_cast<int64_t>(samples.size());
    Joined j;
    int64_t keep = 0;
    for (const Range &r : silentRanges(p, n)) {
        if (r.end - r.begin < kLongSilence)
            continue;
        if (keep < r.begin + kSilenceMargin)
            j.kept.push_back({keep, r.begin + kSilenceMargin});
        // The two margins take 16,000 samples of a silence of at least 32,000, so kept ranges
        // cannot overlap.
        keep = std::max(keep, r.end - kSilenceMargin);
    }
    if (keep < n)
        j.kept.push_back({keep, n});
    j.samples.reserve(samples.size());
    for (const Range &r : j.kept) {
        // Offsets grow with each range and pair with kept by index; the binary search in cutAfter
        // depends on both.
        j.offsets.push_back(static_cast<int64_t>(j.samples.size()));
        j.samples.insert(j.samples.end(), samples.begin() + r.begin, samples.begin() + r.end);
    }
    return j;
}

/// Where the next chunk starts after one that starts at c: in the longest pause of its search,
/// else at the quietest point of its fallback.
int64_t cutAfter(const Joined &j, const std::vector<float> &p, int64_t c, const ChunkLimits &limits)
{
    const int64_t lastFrame = static_cast<int64_t>(p.size()) - 1;
    const auto silentAt = [&](int64_t position) {
        // The kept range with the largest offset not above the position.
        const auto after = std::upper_bound(j.offsets.begin(), j.offsets.end(), position);
        const size_t range = after == j.offsets.begin() ? 0 : static_cast<size_t>(after - j.offsets.begin() - 1);
        // Probabilities belong to source positions, so the joined position is mapped back: with
        // offsets 0 and 48,000 and a second range that begins at 92,000, position 50,000 is source
        // sample 94,000.
        const int64_t source = j.kept[range].begin + (position - j.offsets[range]);
        const int64_t frame = std::min(source / probabilityFrameSamples, lastFrame);
        return p[static_cast<size_t>(frame)] < kSilentBelow;
    };
    std::optional<Range> best;
    std::optional<int64_t> open;
    for (int64_t probe = c + limits.searchStart; probe < c + limits.searchEnd; probe += kProbeStep) {
        const bool silent = silentAt(probe);
        if (silent && !open)
            open = probe;
        if (!silent && open) {
            // Of two equally long pauses the later one wins, which makes the chunk longer.
            if (!best || probe - *open >= best->end - best->begin)
                best = Range{*open, probe};
            open.reset();
        }
    }
    // A pause still running where the search stops is closed there and competes with the others.
    if (open) {
        const int64_t end = c + limits.searchEnd;
        if (!best || end - *open >= best->end - best->begin)
            best = Range{*open, end};
    }
    if (best)
        return quietestPoint(j.samples, best->begin, best->end);
    return quietestPoint(j.samples, c + limits.fallbackStart, c + limits.searchEnd);
}

// Counts the bytes that are not UTF-8 continuation bytes: "да" has four bytes and counts as 2.
size_t codePointCount(const std::string &s)
{
    return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }));
}

} // namespace

ChunkLimits ChunkLimits::forWindow(int64_t samples)
{
    ChunkLimits l;
    // A window of 480,000 samples gives searchEnd 432,000 and fallbackStart 384,000. The floor of
    // 160,000 keeps both positive, at 112,000 and 64,000.
    l.limit = std::max<int64_t>(samples, 10 * 16000);
    l.searchEnd = l.limit - 48000;
    l.fallbackStart = l.limit - 96000;
    return l;
}

std::vector<Chunk> chunks(const std::vector<float> &samples, const std::vector<float> *probabilities,
                          const ChunkLimits &limits)
{
    std::vector<Chunk> out;
    if (!probabilities || probabilities->empty() || samples.empty()) {
        int64_t start = 0;
        for (const int64_t end : windowCuts(samples, limits.limit)) {
            out.push_back({std::vector<float>(samples.begin() + start, samples.begin() + end), std::nullopt});
            start = end;
        }
        return out;
    }
    const std::vector<float> &p = *probabilities;
    const Joined j = withoutLongSilences(samples, p);
    const int64_t total = static_cast<int64_t>(j.samples.size());
    for (int64_t c = 0; c < total;) {
        // The rest fits in one chunk, which has no keepSeconds, so stitch keeps all its words.
        if (total - c <= limits.limit) {
            out.push_back({std::vector<float>(j.samples.begin() + c, j.samples.end()), std::nullopt});
            break;
        }
        const int64_t d = cutAfter(j, p, c, limits);
        // The chunk runs past the cut d by the context, while the next one starts at d, so that
        // audio is recognized twice. A cut 320,000 samples after c gives keepSeconds 20.0.
        out.push_back({std::vector<float>(j.samples.begin() + c, j.samples.begin() + std::min(d + limits.context, total)),
                       static_cast<double>(d - c) / 16000.0});
        c = d;
    }
    return out;
}

std::string stitch(const std::vector<Chunk> &chunks, const std::vector<std::vector<TimedWord>> &words)
{
    std::vector<std::string> texts;
    std::optional<std::string> previous;
    for (size_t i = 0; i < std::min(chunks.size(), words.size()); ++i) {
        std::vector<const TimedWord *> kept;
        // Word times count from the start of their own chunk. A word that starts exactly at
        // keepSeconds is left to the next chunk.
        for (const TimedWord &w : words[i])
            if (!chunks[i].keepSeconds || w.start < *chunks[i].keepSeconds)
                kept.push_back(&w);
        // A word that crosses the cut can be heard whole in one chunk and again, or only its tail,
        // in the next. After "network", a first word "Network," or "work" is dropped; a tail of a
        // single character is not enough, only equality is.
        if (!kept.empty() && previous && kept.front()->start < kBoundaryWordSeconds) {
            const std::string a = comparisonForm(*previous), b = comparisonForm(kept.front()->text);
            if (!b.empty() && (a == b || (codePointCount(b) >= 2 && a.ends_with(b))))
                kept.erase(kept.begin());
        }
        // A chunk with no words left keeps the earlier previous word for the next comparison.
        if (!kept.empty())
            previous = kept.back()->text;
        std::string text;
        for (const TimedWord *w : kept)
            text += (text.empty() ? "" : " ") + w->text;
        texts.push_back(std::move(text));
    }
    return joinTexts(texts);
}

std::string recognizeInChunks(const std::vector<float> &samples, const std::vector<float> *probabilities,
                              const std::function<ChunkText(const std::vector<float> &)> &recognize,
                              const ChunkLimits &limits)
{
    const std::vector<Chunk> cut = chunks(samples, probabilities, limits);
    const bool stitched = probabilities && !probabilities->empty();
    std::vector<std::vector<TimedWord>> words;
    std::vector<std::string> texts;
    for (const Chunk &chunk : cut) {
        // When stitching, only the timed words are used, so a result with text but no words adds
        // nothing.
        ChunkText r = recognize(chunk.samples);
        if (stitched)
            words.push_back(std::move(r.words));
        else
            texts.push_back(std::move(r.text));
    }
    return stitched ? stitch(cut, words) : joinTexts(texts);
}

} // namespace speech
