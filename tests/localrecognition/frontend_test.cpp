// The FFT log-mel front end: frame counts, asset checks, clamping, and agreement with the
// direct-DFT front end of the tensor engine.
#include "acceleratedgigafrontend.h"

#include "localrectestutil.h"

#include <gigaam/mel.h>

#include <gtest/gtest.h>

#include <cmath>
#include <system_error>

using namespace vesko::localrecognition;
using namespace localrec::test;
using Kind = AcceleratedGigaFrontend::FrontendError::Kind;

namespace {

// Each test starts from a fresh folder with valid front-end files and overwrites the ones it wants
// to break.
class FrontendTest : public ::testing::Test {
protected:
    TempDir dir;
    void SetUp() override { writeFullVocabularyResources(dir.path()); }

    // Writes whole floats of `value`; when `bytes` is no multiple of 4, the remaining bytes stay
    // zero. 41,218 gives 10,304 floats and two zero bytes.
    void writeFloats(const char *name, size_t bytes, float value = 0.5f)
    {
        std::string data(bytes, '\0');
        for (size_t i = 0; i + 4 <= bytes; i += 4)
            std::memcpy(data.data() + i, &value, 4);
        gigaam::test::writeBytes(dir.path() / name, data);
    }

    Kind errorKind(const std::function<void()> &f, std::string *asset = nullptr)
    {
        try {
            f();
        } catch (const AcceleratedGigaFrontend::FrontendError &e) {
            if (asset)
                *asset = e.asset();
            return e.kind();
        }
        // ADD_FAILURE does not leave the function, so a kind must still be returned; no test here
        // expects this one.
        ADD_FAILURE() << "no FrontendError";
        return Kind::unsupportedDFT;
    }
};

} // namespace

TEST_F(FrontendTest, FrameCountsDropThePartialHop)
{
    AcceleratedGigaFrontend frontend(dir.path());
    EXPECT_EQ(errorKind([&] { frontend.features(std::vector<float>(319, 0.1f)); }), Kind::audioTooShort);
    EXPECT_EQ(errorKind([&] { frontend.features(std::vector<float>()); }), Kind::audioTooShort);
    // Frames are 1 + (n - 320) / 160 rounded down: 479 samples still give 1, 480 give 2, and
    // 320,000 give 1,999.
    for (auto [n, frames] : std::vector<std::pair<int64_t, int64_t>>{{320, 1}, {479, 1}, {480, 2}, {320000, 1999}}) {
        const auto f = frontend.features(noise(n));
        EXPECT_EQ(f.frames, frames) << n;
        EXPECT_EQ(f.values.size(), static_cast<size_t>(64 * frames)) << n;
    }
    // The padded window of a 101-frame encoder.
    EXPECT_EQ(frontend.features(std::vector<float>(100 * 160 + 320)).frames, 101);
}

TEST_F(FrontendTest, AssetsMustHaveTheirExactSize)
{
    std::string asset;
    // The right size is 1,280 bytes, or 320 floats. One float less, one more and an empty file
    // must all be refused.
    for (size_t bytes : {1276u, 1284u, 0u}) {
        writeFloats("hann_window.f32.bin", bytes);
        EXPECT_EQ(errorKind([&] { AcceleratedGigaFrontend f(dir.path()); }, &asset), Kind::invalidAsset) << bytes;
        EXPECT_EQ(asset, "hann_window.f32.bin");
    }
    // The window has to be valid again, or the next loop would fail on it and not on the
    // filterbank.
    writeFloats("hann_window.f32.bin", 1280);
    // The right size is 41,216 bytes, or 64 * 161 floats. 41,218 holds the same number of whole
    // floats, so a check on the float count alone would let it through.
    for (size_t bytes : {41212u, 41218u, 41220u}) {
        writeFloats("mel_filterbank_mel_freq.f32.bin", bytes);
        EXPECT_EQ(errorKind([&] { AcceleratedGigaFrontend f(dir.path()); }, &asset), Kind::invalidAsset) << bytes;
        EXPECT_EQ(asset, "mel_filterbank_mel_freq.f32.bin");
    }
    // The filterbank still has 41,220 bytes at this point, so the expected error also depends on
    // the window file being read first.
    std::filesystem::remove(dir.path() / "hann_window.f32.bin");
    EXPECT_THROW(AcceleratedGigaFrontend f(dir.path()), std::system_error);
}

TEST_F(FrontendTest, LogIsClampedAtBothEnds)
{
    AcceleratedGigaFrontend frontend(dir.path());
    // Silence has zero energy in each band, so the lower clamp gives log(1e-9), about -20.7,
    // instead of minus infinity.
    for (float v : frontend.features(std::vector<float>(4000, 0.0f)).values)
        EXPECT_FLOAT_EQ(v, std::log(1e-9f));
    // A constant filterbank of 1 and a loud signal push every band past 1e9.
    writeFloats("mel_filterbank_mel_freq.f32.bin", 41216, 1.0f);
    // A new object is needed to pick up the rewritten filterbank. With all weights 1, each band
    // sums the whole spectrum, so a single loud tone fills all 64.
    AcceleratedGigaFrontend loud(dir.path());
    std::vector<float> s(2000);
    for (size_t i = 0; i < s.size(); ++i)
        s[i] = 3.0e4f * std::sin(0.3f * static_cast<float>(i));
    for (float v : loud.features(s).values)
        EXPECT_FLOAT_EQ(v, std::log(1e9f));
}

TEST_F(FrontendTest, AgreesWithTheDirectTransformOfTheTensorEngine)
{
    AcceleratedGigaFrontend frontend(dir.path());
    gigaam::MelSpectrogramProcessor direct(gigaam::MelSpectrogramConfig{}, dir.path());
    const std::vector<float> s = gigaam::test::syntheticAudio(16000);
    const auto mine = frontend.features(s);
    const gigaam::MelFeatures theirs = direct.features(s);
    // Both size checks are assertions because the loop below indexes the two results together.
    ASSERT_EQ(mine.frames, theirs.frameCount);
    ASSERT_EQ(mine.values.size(), theirs.values.size());
    double worst = 0;
    for (size_t i = 0; i < mine.values.size(); ++i)
        worst = std::max(worst, std::abs(static_cast<double>(mine.values[i]) - theirs.values[i]));
    // The values are natural logs, so a gap of 1e-3 means about 0.1 percent in band energy.
    EXPECT_LT(worst, 1e-3);
}
