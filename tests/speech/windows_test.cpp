// Cutting long audio into windows at the quietest 100 ms of their last three seconds.
#include "signals.h"

#include <speech/windows.h>

#include <gtest/gtest.h>

using namespace speech;
using namespace speech::test;

TEST(Windows, CutAtTheQuietest100msOfTheLastThreeSeconds)
{
    EXPECT_TRUE(windowCuts({}).empty());
    EXPECT_EQ(windowCuts(noise(320000)), std::vector<int64_t>{320000});
    EXPECT_EQ(windowCuts(noise(10)), std::vector<int64_t>{10});

    // A zero stretch of exactly one energy window, on the 20 ms grid of the search.
    std::vector<float> s = noise(320001);
    silence(s, 296000, 297600);
    EXPECT_EQ(windowCuts(s), (std::vector<int64_t>{296800, 320001}));

    // Two quiet windows of equal energy: the later one wins.
    s = noise(400000);
    silence(s, 296000, 297920);
    EXPECT_EQ(windowCuts(s).front(), 296320 + 800);

    // Equal energy everywhere: the latest window, 50 ms into it.
    EXPECT_EQ(windowCuts(std::vector<float>(320001, 0.1f)), (std::vector<int64_t>{320000 - 1600 + 800, 320001}));

    // A silent 100 ms at 18.0 s attracts the cut to its centre.
    s = std::vector<float>(30 * 16000, 0.1f);
    silence(s, 18 * 16000, 18 * 16000 + 1600);
    EXPECT_EQ(windowCuts(s).front(), 18 * 16000 + 800);

    // Nothing quiet: every window still fits, cuts stay in the last 3 s, nothing is lost.
    s = noise(16000 * 65);
    const std::vector<int64_t> cuts = windowCuts(s);
    ASSERT_EQ(cuts.size(), 4u);
    int64_t start = 0;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_LE(cuts[i] - start, 320000);
        EXPECT_GE(cuts[i] - start, 272000 + 800);
        start = cuts[i];
    }
    EXPECT_EQ(cuts.back(), 16000 * 65);
}

TEST(Windows, ALengthOfTheNetworksOwn)
{
    // 30 s windows: 65 s of noise in three, each within its length and cut in its last 3 s.
    const int64_t length = 30 * 16000;
    const std::vector<float> s = noise(16000 * 65);
    const std::vector<int64_t> cuts = windowCuts(s, length);
    ASSERT_EQ(cuts.size(), 3u);
    int64_t start = 0;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
        EXPECT_LE(cuts[i] - start, length);
        EXPECT_GE(cuts[i] - start, length - 48000 + 800);
        start = cuts[i];
    }
    EXPECT_EQ(cuts.back(), 16000 * 65);
    EXPECT_EQ(windowCuts(noise(length), length), std::vector<int64_t>{length});
    // A silent 100 ms at 28 s, within the last 3 s of the first window: the cut at its centre.
    std::vector<float> q = noise(16000 * 40);
    silence(q, 28 * 16000, 28 * 16000 + 1600);
    EXPECT_EQ(windowCuts(q, length).front(), 28 * 16000 + 800);
}

TEST(Windows, QuietestPointOfShortAndLongRanges)
{
    const std::vector<float> s = noise(20000);
    EXPECT_EQ(quietestPoint(s, 100, 1699), 899); // shorter than 100 ms: the midpoint
    EXPECT_EQ(quietestPoint(s, 101, 1700), 900); // one window exactly
    std::vector<float> q = s;
    silence(q, 5000 + 320 * 7, 5000 + 320 * 7 + 1600);
    EXPECT_EQ(quietestPoint(q, 5000, 12000), 5000 + 320 * 7 + 800);
}
