// Cutting long dictations: windows, silence removal, cut search, stitching and fillers.
#include "dictationchunks.h"

#include "localrectestutil.h"

#include <gtest/gtest.h>

#include <numeric>

using namespace vesko::localrecognition;
using namespace localrec::test;
namespace DC = DictationChunks;

namespace {

// Builds the expected audio by joining the half-open sample ranges [a, b) of `s` in the order
// given. Nothing checks the bounds, so each pair needs 0 <= a <= b <= s.size().
std::vector<float> concat(const std::vector<float> &s, const std::vector<std::pair<int64_t, int64_t>> &ranges)
{
    std::vector<float> out;
    for (auto [a, b] : ranges)
        out.insert(out.end(), s.begin() + a, s.begin() + b);
    return out;
}

// The windows of one cut must add up to the input length: a lower sum means lost samples, a higher
// one repeated samples.
int64_t totalSize(const std::vector<std::vector<float>> &windows)
{
    int64_t n = 0;
    for (const auto &w : windows)
        n += static_cast<int64_t>(w.size());
    return n;
}

} // namespace

TEST(DictationWindows, CutAtTheQuietest100msOfTheLastThreeSeconds)
{
    EXPECT_TRUE(DC::windows({}, 20).empty());
    // 320,000 samples are exactly 20 s at 16 kHz and still fit one window; the 320,001 samples
    // below are the shortest input that needs a cut.
    EXPECT_EQ(DC::windows(noise(320000), 20).size(), 1u);
    EXPECT_EQ(DC::windows(noise(10), 20).size(), 1u);

    // A zero stretch of exactly one energy window, on the 20 ms grid of the search.
    std::vector<float> s = noise(320001);
    // The search covers the last 48,000 samples of a full window, from 272,000 on. 296,000 is 75
    // steps of 320 after that, so one energy window of 1,600 samples is all zero and the cut is
    // its middle, 296,000 + 800 = 296,800.
    silence(s, 296000, 297600);
    auto w = DC::windows(s, 20);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 296800u);
    EXPECT_EQ(totalSize(w), 320001);
    EXPECT_EQ(w[1][0], s[296800]);

    // Two quiet windows of equal energy: the later one wins.
    s = noise(400000);
    // 1,920 zeros hold two whole energy windows, starting at 296,000 and 296,320. Keeping the
    // first minimum would cut at 296,800 instead of 297,120.
    silence(s, 296000, 297920);
    w = DC::windows(s, 20);
    ASSERT_EQ(w.size(), 2u);
    EXPECT_EQ(w[0].size(), 296320u + 800u);

    // Nothing quiet: every window still fits, cuts stay in the last 3 s, nothing is lost.
    s = noise(16000 * 65);
    w = DC::windows(s, 20);
    // Each cut takes 17.05 to 20 s, so two cuts leave at least 25 s of the 65 s and a third leaves
    // 5 to 13.85 s. The count is four wherever the cuts fall.
    ASSERT_EQ(w.size(), 4u);
    for (size_t i = 0; i + 1 < w.size(); ++i) {
        EXPECT_LE(w[i].size(), 320000u);
        // The earliest energy window starts at 272,000 and the cut lies in its middle, hence the
        // extra 800.
        EXPECT_GE(w[i].size(), 272000u + 800u);
    }
    EXPECT_EQ(totalSize(w), 16000 * 65);
}

TEST(DictationWindows, QuietestPointOfShortAndLongRanges)
{
    const std::vector<float> s = noise(20000);
    EXPECT_EQ(DC::quietestPoint(s, 100, 1699), 899);  // shorter than 100 ms: the midpoint
    EXPECT_EQ(DC::quietestPoint(s, 101, 1700), 900);  // one window exactly
    std::vector<float> q = s;
    // The zeros start at 7,240, which is seven steps of 320 after the range start but no multiple
    // of 320 itself. The expected 8,040 therefore needs a grid counted from the start of the
    // range.
    silence(q, 5000 + 320 * 7, 5000 + 320 * 7 + 1600);
    EXPECT_EQ(DC::quietestPoint(q, 5000, 12000), 5000 + 320 * 7 + 800);
}

TEST(DictationChunks, WithoutProbabilitiesTheFallbackIsTwentySecondWindows)
{
    const std::vector<float> s = noise(16000 * 45);
    // A missing list of probabilities and an empty one must lead to the same fallback.
    for (const auto &p : {std::optional<std::vector<float>>(), std::optional<std::vector<float>>(std::vector<float>{})}) {
        const auto chunks = DC::chunks(s, p);
        const auto windows = DC::windows(s, 20);
        ASSERT_EQ(chunks.size(), windows.size());
        for (size_t i = 0; i < chunks.size(); ++i) {
            EXPECT_EQ(chunks[i].samples, windows[i]);
            // Plain windows share no audio, so they carry no keep limit.
            EXPECT_FALSE(chunks[i].keepSeconds);
        }
    }
    EXPECT_TRUE(DC::chunks({}, probabilities(0)).empty());
}

TEST(DictationChunks, ChunkLimitIsTwentySecondsAfterSilenceRemoval)
{
    auto one = DC::chunks(noise(320000), probabilities(320000));
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FALSE(one[0].keepSeconds);
    EXPECT_EQ(one[0].samples.size(), 320000u);

    // One sample over the limit forces a cut. The first chunk gets a keep limit because its tail
    // is heard again in the second; the last chunk has no successor and so no limit.
    auto two = DC::chunks(noise(320001), probabilities(320001));
    ASSERT_EQ(two.size(), 2u);
    ASSERT_TRUE(two[0].keepSeconds);
    EXPECT_FALSE(two[1].keepSeconds);

    // 23.75 s with 5.12 s of silence in the middle: 4.12 s go, so what is left is one chunk.
    std::vector<float> s = noise(380000);
    silence(s, 20 * 4096, 40 * 4096);
    auto c = DC::chunks(s, probabilities(380000, {{20, 40}}));
    ASSERT_EQ(c.size(), 1u);
    // Half a second (8,000 samples) stays on each side of the removed part, so 380,000 - 65,920 =
    // 314,080 samples are left. Testing the 320,000 limit before the removal would give two
    // chunks.
    EXPECT_EQ(c[0].samples, concat(s, {{0, 20 * 4096 + 8000}, {40 * 4096 - 8000, 380000}}));
}

TEST(DictationChunks, SilenceRemovalRules)
{
    // `silentFrames` holds half-open ranges of detector frames, `kept` the half-open sample ranges
    // that must survive.
    struct Case {
        const char *name;
        int64_t n;
        std::vector<std::pair<int64_t, int64_t>> silentFrames;
        std::vector<std::pair<int64_t, int64_t>> kept;
    };
    const int64_t f = 4096;
    // A silent run of 32,000 samples (2 s) or more shrinks to its first and last 8,000. Seven
    // frames are 28,672 samples and stay; twelve are 49,152 and lose 33,152. Runs at the ends of
    // the recording follow the same rule, so an all-silent recording still leaves 16,000 samples.
    const std::vector<Case> cases = {
        // A trailing run cut short by the end of the samples: 31,999 samples stay whole.
        {"31999 stays", 50 * f + 31999, {{50, 60}}, {{0, 50 * f + 31999}}},
        {"32000 shortened", 50 * f + 32000, {{50, 60}}, {{0, 50 * f + 8000}, {50 * f + 32000 - 8000, 50 * f + 32000}}},
        {"leading 3 s", 60 * f, {{0, 12}}, {{0, 8000}, {12 * f - 8000, 60 * f}}},
        {"trailing", 60 * f, {{48, 60}}, {{0, 48 * f + 8000}, {60 * f - 8000, 60 * f}}},
        {"short pause kept", 60 * f, {{10, 17}}, {{0, 60 * f}}},
        {"two long silences", 80 * f,
         {{10, 20}, {40, 50}},
         {{0, 10 * f + 8000}, {20 * f - 8000, 40 * f + 8000}, {50 * f - 8000, 80 * f}}},
        {"all silent", 20 * f, {{0, 20}}, {{0, 8000}, {20 * f - 8000, 20 * f}}},
    };
    for (const auto &c : cases) {
        // The audio is noise in the silent frames too, so only the probabilities can decide what
        // is removed.
        const std::vector<float> s = noise(c.n);
        const auto chunks = DC::chunks(s, probabilities(c.n, c.silentFrames));
        // The 80-frame case has 327,680 samples, more than 20 s, and is one chunk only because two
        // removals of 24,960 leave 277,760.
        ASSERT_EQ(chunks.size(), 1u) << c.name;
        EXPECT_EQ(chunks[0].samples, concat(s, c.kept)) << c.name;
    }
}

TEST(DictationChunks, CutFallsInTheLongestPauseBetweenSevenAndSeventeenSeconds)
{
    struct Case {
        const char *name;
        std::vector<std::pair<int64_t, int64_t>> silentFrames;
        std::pair<int64_t, int64_t> quietRange; // the expected pause [ps, pe)
    };
    // Probes at 112,000 + 1,600 j. Frames 40..44 cover [163,840, 184,320): probes 164,800 to
    // 184,000 are silent, the pause ends at the probe 185,600.
    const std::vector<Case> cases = {
        {"one pause", {{40, 45}}, {164800, 185600}},
        {"the longer of two", {{30, 32}, {50, 54}}, {204800, 222400}},
        {"equal pauses: the later", {{30, 33}, {50, 53}}, {204800, 217600}},
        {"open at 17 s beats a shorter one", {{30, 32}, {64, 71}}, {262400, 272000}},
        {"a longer one beats the open one", {{28, 35}, {64, 71}}, {115200, 144000}},
    };
    // The equal pauses span eight probes each, so the tie rule decides. The open pause is clipped
    // at 272,000 and has six probes against five, while the 18 probes of the last case beat those
    // same six.
    for (const auto &c : cases) {
        const int64_t n = 16000 * 40;
        std::vector<float> s = noise(n);
        const auto p = probabilities(n, c.silentFrames);
        // A zero window right inside the pause marks where the cut must land.
        const int64_t quiet = c.quietRange.first + 320 * 9;
        // The zeros end 4,480 samples into the pause, so they fit even the shortest one here,
        // 9,600 samples. `p` is made from the frame list alone and does not see this stretch.
        silence(s, quiet, quiet + 1600);
        const auto chunks = DC::chunks(s, p);
        ASSERT_GE(chunks.size(), 2u) << c.name;
        ASSERT_TRUE(chunks[0].keepSeconds) << c.name;
        // The limit is in seconds, so it is rounded back to a sample index; truncation could lose
        // a sample. In the first case the cut is 164,800 + 2,880 + 800 = 168,480, or 10.53 s.
        const int64_t cut = static_cast<int64_t>(std::llround(*chunks[0].keepSeconds * 16000));
        EXPECT_EQ(cut, quiet + 800) << c.name;
        EXPECT_EQ(chunks[0].samples.size(), static_cast<size_t>(cut + 48000)) << c.name;
        EXPECT_EQ(chunks[1].samples[0], s[static_cast<size_t>(cut)]) << c.name;
    }
}

TEST(DictationChunks, WithoutAPauseTheCutFallsBetweenFourteenAndSeventeenSeconds)
{
    const int64_t n = 16000 * 60;
    std::vector<float> s = noise(n);
    silence(s, 249920, 251520); // quiet but not silent by the detector
    // At about 9.4 s this lies in the range searched for pauses, but the detector reports none
    // there, so low energy alone must not attract the cut.
    silence(s, 150000, 151600); // before the fallback range: ignored
    const auto chunks = DC::chunks(s, probabilities(n));
    // The first cut leaves 709,280 samples. Two more of 14 to 17 s leave between 165,280 and
    // 261,280, which fits a last chunk.
    ASSERT_EQ(chunks.size(), 4u);
    int64_t start = 0;
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i + 1 == chunks.size()) {
            EXPECT_FALSE(chunks[i].keepSeconds);
            EXPECT_EQ(static_cast<int64_t>(chunks[i].samples.size()), n - start);
            break;
        }
        ASSERT_TRUE(chunks[i].keepSeconds);
        const int64_t keep = static_cast<int64_t>(std::llround(*chunks[i].keepSeconds * 16000));
        EXPECT_GE(keep, 224000);
        EXPECT_LT(keep, 272000);
        // 3 s of context after the cut, which the next chunk starts with.
        EXPECT_EQ(static_cast<int64_t>(chunks[i].samples.size()), keep + 48000);
        EXPECT_EQ(chunks[i + 1].samples[0], s[static_cast<size_t>(start + keep)]);
        // The context after the cut is the same audio the next chunk opens with, so words there
        // can be recognized twice.
        EXPECT_EQ(chunks[i].samples[static_cast<size_t>(keep)], chunks[i + 1].samples[0]);
        if (i == 0)
            EXPECT_EQ(keep, 249920 + 800);
        // Advance by the kept part, not by the chunk's size, which counts the 48,000 shared
        // samples as well.
        start += keep;
    }
}

TEST(DictationChunks, CutsOnTheJoinedSignalMapProbesThroughTheRemovedSilence)
{
    // 6 s speech, 10 s removed silence (0.5 s kept each side), then speech with a pause that
    // lies 9 s into the joined signal but 18 s into the recording.
    const int64_t f = 4096;
    const int64_t n = 16000 * 50;
    std::vector<float> s = noise(n);
    const int64_t silenceStart = 24 * f, silenceEnd = 63 * f; // 98,304 .. 258,048
    silence(s, silenceStart, silenceEnd);
    // 250,048 - 106,304 = 143,744 samples go. This is also the offset from a joined position after
    // the gap to its place in the recording.
    const int64_t removed = (silenceEnd - 8000) - (silenceStart + 8000);
    // Pause frames 70..74 of the recording: [286,720, 307,200) → joined [286,720 − removed, ...).
    const auto p = probabilities(n, {{24, 63}, {70, 75}});
    const int64_t joinedPauseStart = 70 * f - removed;
    // Rounds up to the probe grid: the pause starts at 142,976 in the joined signal, so its first
    // probe is 112,000 + 20 * 1,600 = 144,000.
    const int64_t firstProbe = 112000 + ((joinedPauseStart - 112000 + 1599) / 1600) * 1600;
    const int64_t quiet = firstProbe + 320 * 4;
    // The zeros go into the recording, hence `+ removed`: 145,280 joined is 289,024 here. Probing
    // the recording at unmapped positions would hit the long silence instead of this pause.
    silence(s, quiet + removed, quiet + removed + 1600);
    const auto chunks = DC::chunks(s, p);
    ASSERT_GE(chunks.size(), 2u);
    ASSERT_TRUE(chunks[0].keepSeconds);
    // The limit counts joined time: 146,080 samples, or 9.13 s, although that sound lies about
    // 18.1 s into the recording.
    EXPECT_EQ(std::llround(*chunks[0].keepSeconds * 16000), quiet + 800);
}

TEST(DictationStitch, WordsUpToEachCutAndOneRepeatAcrossACutDropped)
{
    // The samples stay empty, so the expected text rests on the keep limits and the timed words
    // alone.
    auto chunk = [](std::optional<double> keep) { return DC::Chunk{{}, keep}; };
    struct Case {
        const char *name;
        std::vector<DC::Chunk> chunks;
        std::vector<std::vector<DC::Word>> words;
        QString text;
    };
    // Word times count from the start of their own chunk. In the first case "лишнее" at 10.5 s
    // lies past the 10 s limit and goes; "привет" at 0.2 s then matches the last kept word
    // "привет," once case and punctuation are ignored, and goes too. With an empty middle chunk
    // the comparison still uses "Один" from the chunk before it.
    const std::vector<Case> cases = {
        {"repeat with punctuation and case",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"Сказал", 1.0}, {"привет,", 9.5}, {"лишнее", 10.5}}, {{"привет", 0.2}, {"мир", 0.8}}},
         "Сказал привет, мир"},
        {"a suffix of 3 letters is dropped",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"привет", 9.0}}, {{"вет", 0.1}, {"дальше", 1.0}}},
         "привет дальше"},
        {"a one-letter suffix stays",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"привет", 9.0}}, {{"т", 0.1}, {"дальше", 1.0}}},
         "привет т дальше"},
        {"at 0.6 s the word is never dropped",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"привет", 9.0}}, {{"привет", 0.6}}},
         "привет привет"},
        {"before 0.6 s",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"привет", 9.0}}, {{"Привет.", 0.59}}},
         "привет"},
        {"punctuation-only word is never dropped",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"да", 9.0}}, {{"—", 0.1}, {"нет", 0.4}}},
         "да — нет"},
        {"an empty chunk keeps the previous word",
         {chunk(10.0), chunk(2.0), chunk(std::nullopt)},
         {{{"Один", 1.0}}, {{"после", 2.5}}, {{"один", 0.3}, {"два", 0.7}}},
         "Один два"},
        {"texts joined with the case rule",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"Конец.", 9.0}}, {{"Начало", 1.0}}},
         "Конец. Начало"},
        {"lower-cased after a non-final text",
         {chunk(10.0), chunk(std::nullopt)},
         {{{"Один", 9.0}}, {{"Два", 1.0}}},
         "Один два"},
        {"more word lists than chunks are ignored",
         {chunk(std::nullopt)},
         {{{"раз", 1.0}}, {{"два", 1.0}}},
         "раз"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DC::stitch(c.chunks, c.words), c.text) << c.name;
    // Punctuation goes from inside a word as well as from its ends; letters are lower-cased and
    // digits stay.
    EXPECT_EQ(DC::comparisonForm("При-вет!"), "привет");
    EXPECT_EQ(DC::comparisonForm("A1,"), "a1");
}

TEST(DictationFillers, WhichWordsAreFillers)
{
    // Accepted are runs of "э", two or more "м", "х" or "э" followed by "м", and hyphenated
    // repeats of one letter.
    for (const char *w : {"э", "ээ", "Э", "мм", "ммм", "хм", "Хмм", "эм", "эммм", "э-э", "ээ-э", "м-м", "Э-э-э"})
        EXPECT_TRUE(DC::isFiller(QString::fromUtf8(w))) << w;
    // The whole word must fit: a single "м", a hyphen at either end, or different letters around a
    // hyphen rule it out.
    for (const char *w : {"м", "мама", "эх", "", "хмх", "эмэ", "э-", "-э", "э-м", "м-", "да", "хо"})
        EXPECT_FALSE(DC::isFiller(QString::fromUtf8(w))) << w;
}

TEST(DictationFillers, RemovalCarriesPunctuationAndCapitals)
{
    // A removed filler hands its closing mark to the word before, so "так, э?" becomes "так?", but
    // "вот. э?" keeps the full stop already there. A capital moves on only at a sentence start:
    // "Э, как" gives "Как", while "ну Э-э-э, да" gives "ну да". A comma left at the very end is
    // dropped, even without a filler.
    const std::vector<std::pair<QString, QString>> cases = {
        {"Привет. Э, как дела", "Привет. Как дела"},
        {"так вот э.", "так вот."},
        {"так, э?", "так?"},
        {"привет, э", "привет"},
        {"Ээ, да", "Да"},
        {"м да", "м да"},
        {"мама мыла", "мама мыла"},
        {"Эх, хорошо", "Эх, хорошо"},
        {"ну Э-э-э, да", "ну да"},
        {"Да. Хмм... Нет", "Да. Нет"},
        {"Да. хм нет", "Да. нет"},
        {"да, мм, нет, эм, ну", "да, нет, ну"},
        {"вот э!", "вот!"},
        {"вот. э?", "вот."},
        {"э", ""},
        {"  два   пробела  ", "два пробела"},
        {"конец,", "конец"},
    };
    for (const auto &[in, out] : cases)
        EXPECT_EQ(DC::removingFillers(in), out) << in.toStdString();
}
