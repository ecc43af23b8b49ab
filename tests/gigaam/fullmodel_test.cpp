// The full-size network (16 layers, width 768, 16 heads, 1,025 classes) with random F16
// weights, written at test time: one 20 s window, and the logits of every kernel path against
// those of the F32 products of OpenBLAS.

#include "sanitized.h"
#include "testutil.h"

#include "gigaam/windowedrecognizer.h"

#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstring>

using namespace gigaam;
using namespace tensor;

TEST(FullModel, RandomWeightsRunTwentySecondWindow)
{
    // Two threads, as on the CI machines; the suite runs other tests beside this one.
    ComputePool::shared().setThreadCount(2);
    test::TempDir dir;
    test::writeFullModel(dir.path());
    const GigaAMProModel model{ModelBundle(dir.path())};
    EXPECT_EQ(model.bundle().manifest().sampleRate, 16000);

    std::vector<float> audio = test::syntheticAudio(320000);
    MelFeatures mel = model.melProcessor().features(audio);
    ASSERT_EQ(mel.shape, (std::vector<int64_t>{1, 64, 1999}));
    GigaAMProTimedTranscription t = model.transcribeTimed(mel.values, mel.shape, mel.frameCount);
    EXPECT_EQ(t.transcription.encodedLength, 500);
    EXPECT_GE(t.timing.rnntStepCount, 500);
    for (int64_t id : t.transcription.tokenIds) {
        EXPECT_GE(id, 0);
        EXPECT_LT(id, 1024);
    }
    for (const auto &w : t.transcription.words) {
        EXPECT_GE(w.start, 0.0);
        EXPECT_LE(w.end, 20.0 + 1e-9);
        EXPECT_LT(w.start, w.end);
    }
    // Windows after the first few touch no fresh memory: the encoder's buffers are those of the
    // last window, and the heap serves the rest from what it was given back (glibc moves its
    // thresholds for mapping and trimming blocks of their size over the first windows). The
    // sanitizer's allocator gives freed blocks back only after a quarantine, so there every
    // window touches fresh pages.
    if (!VESKO_ADDRESS_SANITIZED) {
        for (int w = 0; w < 2; ++w)
            model.transcribeTimed(mel.values, mel.shape, mel.frameCount);
        rusage u{};
        getrusage(RUSAGE_SELF, &u);
        const long faults = u.ru_minflt;
        model.transcribeTimed(mel.values, mel.shape, mel.frameCount);
        getrusage(RUSAGE_SELF, &u);
        EXPECT_LT(u.ru_minflt - faults, 50) << "page faults in a repeated window";
    }

    GigaAMEncoderOutput enc = model.encoder()(Tensor({1, 64, 1999}, mel.values.data()), 1999);
    ASSERT_EQ(enc.encoded.shape(), (std::vector<int64_t>{1, 768, 500}));
    double sumSquares = 0;
    for (int64_t i = 0; i < enc.encoded.size(); ++i) {
        ASSERT_TRUE(std::isfinite(enc.encoded.data()[i]));
        sumSquares += static_cast<double>(enc.encoded.data()[i]) * enc.encoded.data()[i];
    }
    EXPECT_GT(sumSquares / static_cast<double>(enc.encoded.size()), 0.1); // normalised, not collapsed

    std::printf("full model: encoder %.3f s, decoding %.3f s (%lld steps), %zu tokens\n", t.timing.encoderSec,
                t.timing.rnntGreedySec, static_cast<long long>(t.timing.rnntStepCount), t.transcription.tokenIds.size());
}

namespace {

// Two layers of the full width: every product has the full network's shapes, at an eighth of
// its cost, which each kernel path pays once more.
constexpr int kPathLayers = 2;

// Log-probabilities of every frame of a 4 s window, after no token and after two, with the
// encoder output before them: what the decoding sees.
std::vector<float> logits(const std::filesystem::path &folder)
{
    ComputePool::shared().setThreadCount(2);
    GigaAMHyperParams hp;
    hp.layerCount = kPathLayers;
    const GigaAMProModel model{ModelBundle(folder), hp};
    MelFeatures mel = model.melProcessor().features(test::syntheticAudio(64000));
    GigaAMEncoderOutput enc = model.encoder()(Tensor(mel.shape, mel.values.data()), mel.frameCount);
    const int64_t D = enc.encoded.dim(1), T = enc.encoded.dim(2);
    std::vector<float> out(enc.encoded.data(), enc.encoded.data() + enc.encoded.size());
    const GigaAMRNNTJoint &joint = model.head().joint();
    Tensor projected = joint.projectEncoderChannels(enc.encoded.reshaped({D, T}));
    GigaAMRNNTDecoderOutput dec = model.head().decoder().predict(std::nullopt, std::nullopt);
    for (int64_t token : {int64_t{-1}, int64_t{7}, int64_t{300}}) {
        if (token >= 0)
            dec = model.head().decoder().predict(token, dec.state);
        const std::vector<float> b = joint.projectDecoder(dec.dec);
        for (int64_t t = 0; t < T; ++t) {
            const std::vector<float> lp = joint.jointBothProjected(projected.data() + t * projected.dim(1), b.data());
            out.insert(out.end(), lp.begin(), lp.end());
        }
    }
    return out;
}

class FullModelPaths : public test::KernelPathTest {
protected:
    static void SetUpTestSuite()
    {
        s_dir = new test::TempDir;
        test::writeFullModel(s_dir->path(), 2.0f, kPathLayers);
        s_wideDir = new test::TempDir;
        test::writeFullModel(s_wideDir->path(), 2.0f, kPathLayers, "F32");
    }
    static void TearDownTestSuite()
    {
        delete s_reference;
        delete s_dir;
        delete s_wideDir;
        s_reference = nullptr;
        s_dir = nullptr;
        s_wideDir = nullptr;
    }
    // The same network on OpenBLAS's F32 products and plain loops, computed once.
    static const std::vector<float> &reference()
    {
        if (!s_reference) {
            const KernelPath path = kernelPath();
            setKernelPath(KernelPath::Blas);
            s_reference = new std::vector<float>(logits(s_dir->path()));
            setKernelPath(path);
        }
        return *s_reference;
    }
    static test::TempDir *s_dir;
    static test::TempDir *s_wideDir; // the same numbers stored as F32
    static std::vector<float> *s_reference;
};
test::TempDir *FullModelPaths::s_dir = nullptr;
test::TempDir *FullModelPaths::s_wideDir = nullptr;
std::vector<float> *FullModelPaths::s_reference = nullptr;

} // namespace

GIGAAM_INSTANTIATE_KERNEL_PATHS(FullModelPaths);

TEST_P(FullModelPaths, LogitsMatchF32)
{
    if (GetParam() == KernelPath::Blas)
        GTEST_SKIP() << "the F32 reference itself";
    const std::vector<float> &ref = reference();
    const std::vector<float> got = logits(s_dir->path());
    ASSERT_EQ(got.size(), ref.size());
    EXPECT_LT(test::relativeError(got.data(), ref.data(), static_cast<int64_t>(ref.size())), 2e-5);
    EXPECT_LT(test::nmse(got.data(), ref.data(), static_cast<int64_t>(ref.size())), 1e-11);
    std::printf("%s against F32: largest error %.3g of the largest value, NMSE %.3g\n", kernelPathName(GetParam()),
                test::relativeError(got.data(), ref.data(), static_cast<int64_t>(ref.size())),
                test::nmse(got.data(), ref.data(), static_cast<int64_t>(ref.size())));
}

// Weights kept at the file's 16 bits give the bits the same numbers stored as F32 give, on every
// path: the layouts made from the file's halves (the subsampling convolutions reordered on the
// way) compute what the F32 layouts computed.
TEST_P(FullModelPaths, HalfWeightsGiveTheLogitsOfTheirF32Values)
{
    const std::vector<float> half = logits(s_dir->path()), wide = logits(s_wideDir->path());
    ASSERT_EQ(half.size(), wide.size());
    for (size_t i = 0; i < half.size(); ++i)
        ASSERT_EQ(std::memcmp(&half[i], &wide[i], sizeof(float)), 0) << "value " << i << ": " << half[i] << " vs " << wide[i];
}
