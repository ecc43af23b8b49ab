// A dictation cut into chunks at its pauses, and the chunks' words stitched back together.
#include "signals.h"

#include <speech/chunks.h>
#include <speech/windows.h>

#include <gtest/gtest.h>

using namespace speech;
using namespace speech::test;

namespace {

constexpr int64_t kFrame = probabilityFrameSamples;

/// Probabilities of `samples` frames: speech everywhere but the frames in [from, to).
std::vector<float> speechBut(int64_t samples, int64_t fromFrame, int64_t toFrame)
{
    std::vector<float> p(static_cast<size_t>((samples + kFrame - 1) / kFrame), 0.9f);
    for (int64_t f = fromFrame; f < toFrame && f < static_cast<int64_t>(p.size()); ++f)
        p[static_cast<size_t>(f)] = 0.1f;
    return p;
}

int64_t totalSamples(const std::vector<Chunk> &cut)
{
    int64_t n = 0;
    for (const Chunk &c : cut)
        n += static_cast<int64_t>(c.samples.size());
    return n;
}

/// Where chunk i starts in the joined signal, from the chunks' cuts.
std::vector<int64_t> chunkStarts(const std::vector<Chunk> &cut)
{
    std::vector<int64_t> starts{0};
    for (size_t i = 0; i + 1 < cut.size(); ++i)
        starts.push_back(starts.back() + static_cast<int64_t>(*cut[i].keepSeconds * 16000 + 0.5));
    return starts;
}

} // namespace

TEST(Chunks, SilencesOfTwoSecondsOrMoreLoseAllButHalfASecondOnEachSide)
{
    struct Case {
        const char *what;
        int64_t samples;
        int64_t fromFrame, toFrame; // silent frames
        int64_t expectedSamples;    // after removal
    };
    const int64_t n = 10 * kFrame + 31999;
    const std::vector<Case> cases = {
        {"no silence", 100000, 0, 0, 100000},
        // 5 s in the middle (frames 10-29 are 81,920 samples): all but 0.5 s each side go.
        {"a 5 s pause", 60 * kFrame, 10, 30, 60 * kFrame - (20 * kFrame - 16000)},
        {"a short pause stays", 60 * kFrame, 10, 17, 60 * kFrame},
        // A silence that runs to the end is as long as the samples go.
        {"31,999 silent samples stay", n, 10, 20, n},
        {"32,000 are shortened", n + 1, 10, 20, n + 1 - (32000 - 16000)},
        {"leading 3 s", 40 * kFrame, 0, 12, 40 * kFrame - (12 * kFrame - 16000)},
        {"trailing 3 s", 40 * kFrame, 28, 40, 40 * kFrame - (12 * kFrame - 16000)},
        {"all silent", 40 * kFrame, 0, 40, 16000},
    };
    for (const Case &c : cases) {
        const std::vector<float> samples = noise(c.samples);
        const std::vector<float> p = speechBut(c.samples, c.fromFrame, c.toFrame);
        const std::vector<Chunk> cut = chunks(samples, &p);
        ASSERT_EQ(cut.size(), 1u) << c.what;
        EXPECT_FALSE(cut.front().keepSeconds) << c.what;
        EXPECT_EQ(totalSamples(cut), c.expectedSamples) << c.what;
    }
    // What is kept is the audio itself: the 0.5 s before and after a removed pause join.
    std::vector<float> samples = noise(60 * kFrame);
    const std::vector<float> p = speechBut(60 * kFrame, 10, 30);
    const std::vector<float> joined = chunks(samples, &p).front().samples;
    EXPECT_TRUE(std::equal(joined.begin(), joined.begin() + 10 * kFrame + 8000, samples.begin()));
    EXPECT_TRUE(std::equal(joined.begin() + 10 * kFrame + 8000, joined.end(), samples.begin() + 30 * kFrame - 8000));
}

TEST(Chunks, AreCutInTheLongestPauseBetweenSevenAndSeventeenSeconds)
{
    // 320,000 samples are one chunk, 320,001 two.
    for (const int64_t n : {int64_t{320000}, int64_t{320001}}) {
        const std::vector<float> samples = noise(n);
        const std::vector<float> p = speechBut(n, 0, 0);
        EXPECT_EQ(chunks(samples, &p).size(), n == 320000 ? 1u : 2u) << n;
    }

    // Pauses (short enough to stay) at 8-9 s and at 12-13.5 s: the longer one takes the cut,
    // at its quietest 100 ms.
    const int64_t n = 40 * 16000;
    std::vector<float> samples = noise(n);
    std::vector<float> p = speechBut(n, 0, 0);
    for (int64_t f = 8 * 16000 / kFrame; f < 9 * 16000 / kFrame; ++f)
        p[static_cast<size_t>(f)] = 0.1f;
    for (int64_t f = 47; f < 53; ++f) // 12.0-13.6 s
        p[static_cast<size_t>(f)] = 0.1f;
    silence(samples, 200000, 201600);
    std::vector<Chunk> cut = chunks(samples, &p);
    ASSERT_GE(cut.size(), 2u);
    EXPECT_DOUBLE_EQ(*cut[0].keepSeconds, 200800 / 16000.0);

    // Nothing silent: the cut falls between 14 and 17 s at the quietest 100 ms.
    samples = noise(n);
    silence(samples, 15 * 16000, 15 * 16000 + 1600);
    p = speechBut(n, 0, 0);
    cut = chunks(samples, &p);
    EXPECT_DOUBLE_EQ(*cut[0].keepSeconds, (15 * 16000 + 800) / 16000.0);
    samples = noise(n);
    silence(samples, 10 * 16000, 10 * 16000 + 1600); // quiet, but outside the fallback's range
    cut = chunks(samples, &p);
    EXPECT_GE(*cut[0].keepSeconds, 14.0);
    EXPECT_LE(*cut[0].keepSeconds, 17.0);

    // A pause still open at 17 s competes with its length up to 17 s: probed from 15.7 s it is
    // 1.3 s long and beats a pause of 1.0 s probed from 8 s.
    samples = noise(n);
    p = speechBut(n, 0, 0);
    for (int64_t f = 31; f < 35; ++f) // 7.94-8.96 s
        p[static_cast<size_t>(f)] = 0.1f;
    for (int64_t f = 61; f < 68; ++f) // 15.6-17.4 s, short enough to stay
        p[static_cast<size_t>(f)] = 0.1f;
    silence(samples, 16 * 16000, 16 * 16000 + 1600);
    cut = chunks(samples, &p);
    EXPECT_GT(*cut[0].keepSeconds, 15.0);
}

TEST(Chunks, CarryThreeSecondsAfterTheirCutAndTheNextStartsThere)
{
    const int64_t n = 95 * 16000;
    std::vector<float> samples(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i)
        samples[static_cast<size_t>(i)] = static_cast<float>(i % 9973) / 9973.0f + 0.5f; // each sample tells where it was
    const std::vector<float> p = speechBut(n, 0, 0);
    const std::vector<Chunk> cut = chunks(samples, &p);
    ASSERT_GE(cut.size(), 5u);
    const std::vector<int64_t> starts = chunkStarts(cut);
    for (size_t i = 0; i < cut.size(); ++i) {
        EXPECT_LE(static_cast<int64_t>(cut[i].samples.size()), 320000);
        EXPECT_EQ(cut[i].samples.front(), samples[static_cast<size_t>(starts[i])]) << i;
        if (i + 1 == cut.size()) {
            EXPECT_FALSE(cut[i].keepSeconds);
            EXPECT_EQ(starts[i] + static_cast<int64_t>(cut[i].samples.size()), n);
            continue;
        }
        EXPECT_EQ(static_cast<int64_t>(cut[i].samples.size()), starts[i + 1] - starts[i] + 48000) << i;
        EXPECT_GE(*cut[i].keepSeconds, 7.0);
        EXPECT_LE(*cut[i].keepSeconds, 17.0);
    }
}

TEST(Chunks, WithoutProbabilitiesArePlainWindows)
{
    const std::vector<float> empty;
    for (const int64_t n : {int64_t{0}, int64_t{320000}, int64_t{320001}, int64_t{16000 * 65}}) {
        const std::vector<float> samples = noise(n);
        for (const std::vector<float> *p : {static_cast<const std::vector<float> *>(nullptr), &empty}) {
            const std::vector<Chunk> cut = chunks(samples, p);
            const std::vector<int64_t> cuts = windowCuts(samples);
            ASSERT_EQ(cut.size(), cuts.size()) << n;
            int64_t start = 0;
            for (size_t i = 0; i < cut.size(); ++i) {
                EXPECT_FALSE(cut[i].keepSeconds);
                EXPECT_EQ(static_cast<int64_t>(cut[i].samples.size()), cuts[i] - start);
                start = cuts[i];
            }
        }
    }
    EXPECT_EQ(chunks(noise(320000), nullptr).size(), 1u);
    EXPECT_EQ(chunks(noise(320001), nullptr).size(), 2u);
}

TEST(Chunks, ForAWindowOfThirtySeconds)
{
    const ChunkLimits l = ChunkLimits::forWindow(30 * 16000);
    EXPECT_EQ(l.limit, 480000);
    EXPECT_EQ(l.searchStart, 112000);
    EXPECT_EQ(l.searchEnd, 432000);
    EXPECT_EQ(l.fallbackStart, 384000);
    const ChunkLimits twenty = ChunkLimits::forWindow(20 * 16000);
    EXPECT_EQ(twenty.searchEnd, ChunkLimits{}.searchEnd);
    EXPECT_EQ(twenty.fallbackStart, ChunkLimits{}.fallbackStart);
    const int64_t n = 70 * 16000;
    const std::vector<float> samples = noise(n);
    const std::vector<float> p = speechBut(n, 0, 0);
    const std::vector<Chunk> cut = chunks(samples, &p, l);
    ASSERT_EQ(cut.size(), 3u);
    EXPECT_GE(*cut[0].keepSeconds, 24.0);
    EXPECT_LE(*cut[0].keepSeconds, 27.0);
}

TEST(Stitch, KeepsEachChunksWordsUpToItsCutAndDropsAWordRepeatedAcrossIt)
{
    struct Case {
        const char *what;
        std::vector<std::vector<TimedWord>> words;
        std::string expected;
    };
    const auto w = [](const char *text, double start) { return TimedWord{text, start, start + 0.3}; };
    const std::vector<Case> cases = {
        {"words after the cut belong to the next chunk",
         {{w("Раз", 1), w("два", 9.9), w("три", 10.0)}, {w("три", 0.1), w("четыре", 1)}}, "Раз два три четыре"},
        {"a repeated word at the start of the next chunk goes",
         {{w("Привет,", 9.5)}, {w("привет", 0.2), w("мир", 0.8)}}, "Привет, мир"},
        {"a word ending the last one goes when it has two letters or more",
         {{w("привет", 9.5)}, {w("вет", 0.1), w("мир", 1)}}, "привет мир"},
        {"one letter stays", {{w("привет", 9.5)}, {w("т", 0.1), w("мир", 1)}}, "привет т мир"},
        {"from 0.6 s the first word stays", {{w("да", 9.5)}, {w("да", 0.6)}}, "да да"},
        {"a word without letters is never dropped", {{w("привет", 9.5)}, {w("—", 0.1), w("мир", 1)}}, "привет — мир"},
        {"an empty chunk keeps the word before it", {{w("привет", 9.5)}, {}, {w("привет", 0.1)}}, "привет"},
        {"no words", {{}, {}, {}}, ""},
        {"a sentence's capital is lowered after a text without a full stop",
         {{w("Я", 1), w("пришёл", 2)}, {w("Потом", 0.1), w("ушёл.", 2)}, {w("Вечером", 0.1)}}, "Я пришёл потом ушёл. Вечером"},
    };
    for (const Case &c : cases) {
        std::vector<Chunk> cut(c.words.size());
        for (size_t i = 0; i + 1 < cut.size(); ++i)
            cut[i].keepSeconds = 10.0;
        EXPECT_EQ(stitch(cut, c.words), c.expected) << c.what;
    }
    // Word lists beyond the chunks (and chunks beyond the lists) are ignored.
    std::vector<Chunk> one(1);
    EXPECT_EQ(stitch(one, {{w("один", 0)}, {w("два", 0)}}), "один");
    EXPECT_EQ(stitch(std::vector<Chunk>(3), {{w("один", 0)}}), "один");
}

TEST(Stitch, ARecognizerRunsChunkByChunk)
{
    // 45 s with a 30 s silence in the middle: the silence goes, and the rest is one chunk.
    const int64_t n = 45 * 16000;
    std::vector<float> samples = noise(n);
    silence(samples, 10 * 16000, 40 * 16000);
    std::vector<float> p = speechBut(n, 10 * 16000 / kFrame + 1, 40 * 16000 / kFrame);
    std::vector<int64_t> lengths;
    const auto recognize = [&](const std::vector<float> &chunk) {
        lengths.push_back(static_cast<int64_t>(chunk.size()));
        return ChunkText{"Текст", {{"Слово", 0.1, 0.4}}};
    };
    EXPECT_EQ(recognizeInChunks(samples, &p, recognize), "Слово");
    ASSERT_EQ(lengths.size(), 1u);
    EXPECT_LT(lengths[0], 22 * 16000);
    // Without probabilities: windows, their texts joined.
    lengths.clear();
    EXPECT_EQ(recognizeInChunks(samples, nullptr, recognize), "Текст текст текст");
    EXPECT_EQ(lengths.size(), 3u);
}
