// The log-mel front end against a direct transform in double precision, and the filters and
// window computed from the configuration.

#include "publishedmodel.h"

#include "whisper/frontend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace whisper;
using namespace whisper::test;

namespace {

// The features of `samples` by the definition: every frame's DFT summed directly.
std::vector<double> directLogMel(const std::vector<float> &samples, int64_t mels, const std::vector<float> &filters)
{
    const FrontEndSettings s;
    const int64_t n = s.fftLength, bins = n / 2 + 1;
    std::vector<double> padded(static_cast<size_t>(s.windowSamples));
    for (size_t i = 0; i < std::min(samples.size(), padded.size()); ++i)
        padded[i] = samples[i];
    const auto at = [&](int64_t j) {
        if (j < 0)
            j = -j;
        if (j >= s.windowSamples)
            j = 2 * (s.windowSamples - 1) - j;
        return padded[static_cast<size_t>(j)];
    };
    std::vector<double> cosines(static_cast<size_t>(bins * n)), sines(cosines.size()), frame(static_cast<size_t>(n));
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t i = 0; i < n; ++i) {
            cosines[static_cast<size_t>(k * n + i)] = std::cos(2 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
            sines[static_cast<size_t>(k * n + i)] = std::sin(2 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
        }
    std::vector<double> logMel(static_cast<size_t>(s.frames * mels));
    std::vector<double> power(static_cast<size_t>(bins));
    for (int64_t t = 0; t < s.frames; ++t) {
        bool silent = true;
        for (int64_t i = 0; i < n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(i) / static_cast<double>(n));
            frame[static_cast<size_t>(i)] = w * at(t * s.hop - n / 2 + i);
            silent = silent && frame[static_cast<size_t>(i)] == 0.0;
        }
        for (int64_t k = 0; k < bins; ++k) {
            double re = 0, im = 0;
            for (int64_t i = 0; i < n && !silent; ++i) {
                re += frame[static_cast<size_t>(i)] * cosines[static_cast<size_t>(k * n + i)];
                im -= frame[static_cast<size_t>(i)] * sines[static_cast<size_t>(k * n + i)];
            }
            power[static_cast<size_t>(k)] = re * re + im * im;
        }
        for (int64_t m = 0; m < mels; ++m) {
            double e = 0;
            for (int64_t k = 0; k < bins; ++k)
                e += filters[static_cast<size_t>(m * bins + k)] * power[static_cast<size_t>(k)];
            logMel[static_cast<size_t>(t * mels + m)] = std::log10(std::max(e, 1e-10));
        }
    }
    const double top = *std::max_element(logMel.begin(), logMel.end());
    for (double &v : logMel)
        v = (std::max(v, top - 8.0) + 4.0) / 4.0;
    return logMel;
}

} // namespace

TEST(WhisperFrontEnd, MatchesTheDirectTransform)
{
    const int64_t mels = 16;
    const std::vector<float> filters = melFilters(mels, 400, 16000);
    const FrontEnd frontEnd(filters, hannWindow(400), mels, FrontEndSettings{});
    struct Case {
        const char *what;
        std::vector<float> samples;
    };
    std::vector<float> full = glidingTones(30.0, 5);
    std::vector<float> longer = glidingTones(31.0, 6);
    const std::vector<Case> cases = {
        {"1.3 s", glidingTones(1.3)},
        {"a whole window, reflected at its end", full},
        {"more than a window, cut", longer},
        {"silence", std::vector<float>(8000, 0.0f)},
        {"a few samples", std::vector<float>{0.5f, -0.25f, 0.125f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> out(3000 * mels, NAN);
        frontEnd.compute(c.samples.data(), static_cast<int64_t>(c.samples.size()), out.data());
        const std::vector<double> expected = directLogMel(c.samples, mels, filters);
        double worst = 0;
        for (size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - expected[i]));
        EXPECT_LT(worst, 2e-4);
    }
}

TEST(WhisperFrontEnd, FiltersAndWindowFromTheConfiguration)
{
    // The periodic Hann window: symmetric about its middle, 0 at the start, 1 in the middle.
    const std::vector<float> w = hannWindow(400);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_FLOAT_EQ(w[200], 1.0f);
    EXPECT_FLOAT_EQ(w[100], 0.5f);
    EXPECT_FLOAT_EQ(w[1], w[399]);

    // Triangles on the mel scale, each of area 2 over its band's width in Hz, every bin of the
    // covered range within one or two of them.
    for (int64_t mels : {16, 80, 128}) {
        SCOPED_TRACE(mels);
        const std::vector<float> f = melFilters(mels, 400, 16000);
        ASSERT_EQ(f.size(), static_cast<size_t>(mels * 201));
        for (int64_t m = 0; m < mels; ++m) {
            const float *row = f.data() + m * 201;
            const auto peak = std::max_element(row, row + 201) - row;
            EXPECT_GT(row[peak], 0.0f);
            // Zero outside one band, rising then falling inside it.
            for (int64_t k = 1; k <= peak; ++k)
                EXPECT_GE(row[k], row[k - 1]);
            for (int64_t k = peak + 1; k < 201; ++k)
                EXPECT_LE(row[k], row[k - 1]);
            if (m > 0) {
                EXPECT_GE(peak, std::max_element(row - 201, row) - (row - 201));
            }
        }
        // The first band starts at 0 Hz, the last ends at 8 kHz.
        EXPECT_EQ(f[0], 0.0f);
        EXPECT_EQ(f[static_cast<size_t>(mels * 201 - 1)], 0.0f);
    }
    // The values the small models publish for their first bands (the whole tables are compared
    // with the published ones where whisper-tiny is fetched).
    const std::vector<float> f80 = melFilters(80, 400, 16000);
    EXPECT_NEAR(f80[1], 0.02486259490251541, 1e-8);
    EXPECT_NEAR(f80[201 + 1], 0.001990821911022067, 1e-8);
    EXPECT_NEAR(f80[201 + 2], 0.022871771827340126, 1e-8);
}
