// The assembled network on the small random network of fixtures/small_model against its
// PyTorch reference, and the model's input checks.

#include "testutil.h"

#include "gigaam/model.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

using namespace gigaam;
using namespace tensor;
using gigaam::test::TempDir;

// Every allocation of the program is counted, so that a test can see what a window allocates.
namespace {
std::atomic<int64_t> g_allocations{0};

void *counted(size_t bytes, size_t alignment)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    bytes = std::max<size_t>(bytes, 1);
    void *p = alignment <= alignof(std::max_align_t) ? std::malloc(bytes)
                                                      : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void *operator new(size_t bytes)
{
    return counted(bytes, 0);
}
void *operator new(size_t bytes, std::align_val_t alignment)
{
    return counted(bytes, static_cast<size_t>(alignment));
}
// The nothrow forms too: a sanitizer's own would pair its allocation with the free below.
void *operator new(size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return counted(bytes, 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    try {
        return counted(bytes, static_cast<size_t>(alignment));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept
{
    std::free(p);
}
void operator delete(void *p, size_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, std::align_val_t) noexcept
{
    std::free(p);
}
void operator delete(void *p, size_t, std::align_val_t) noexcept
{
    std::free(p);
}

namespace {

GigaAMHyperParams smallParams() { return test::smallModelParams(); }

std::filesystem::path smallModel()
{
    return test::fixturesDir() / "small_model";
}

std::vector<float> values(const Tensor &t)
{
    return std::vector<float>(t.data(), t.data() + t.size());
}

class SmallModel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_model = new GigaAMProModel(ModelBundle(smallModel()), smallParams());
        s_expected = new GigaAMTensorStore(smallModel() / "expected.safetensors");
    }
    static void TearDownTestSuite()
    {
        delete s_model;
        delete s_expected;
    }
    static GigaAMProModel *s_model;
    static GigaAMTensorStore *s_expected;
};
GigaAMProModel *SmallModel::s_model = nullptr;
GigaAMTensorStore *SmallModel::s_expected = nullptr;

} // namespace

TEST_F(SmallModel, EncoderAndTokensMatchReference)
{
    std::vector<float> audio = values(s_expected->array("audio"));
    MelFeatures mel = s_model->melProcessor().features(audio);
    Tensor features({1, 64, mel.frameCount}, mel.values.data());
    GigaAMEncoderOutput out = s_model->encoder()(features, mel.frameCount);
    Tensor expected = s_expected->array("encoded");
    ASSERT_EQ(out.encoded.shape(), (std::vector<int64_t>{1, expected.dim(0), expected.dim(1)}));
    EXPECT_EQ(out.length, expected.dim(1));
    EXPECT_LT(test::relativeError(out.encoded, expected.reshaped({1, expected.dim(0), expected.dim(1)})), 1e-3);

    // The module path (allocating per operation) and the stack's capture agree with the fast path.
    GigaAMPreEncoderOutput pre = s_model->encoder().preEncoder()(features.reshaped({64, mel.frameCount}).permuted({1, 0}),
                                                                  mel.frameCount);
    auto [stackOut, captured] = s_model->encoder().stack()(pre.encoded, {0});
    ASSERT_EQ(captured.size(), 1u);
    EXPECT_LT(test::relativeError(captured.at(0), s_expected->array("layer0")), 1e-3);
    Tensor layer0 = s_model->encoder().stack().layers[0](pre.encoded);
    EXPECT_LT(test::relativeError(layer0, captured.at(0)), 1e-5);
    EXPECT_TRUE(s_model->encoder().stack()(pre.encoded, {}).second.empty());
    EXPECT_LT(test::relativeError(stackOut.permuted({0, 2, 1}), out.encoded), 1e-6);

    GigaAMProTimedTranscription t = s_model->transcribeTimed(mel.values, mel.shape, mel.frameCount);
    std::vector<int64_t> expectedTokens;
    for (float f : values(s_expected->array("tokens")))
        expectedTokens.push_back(static_cast<int64_t>(f));
    ASSERT_FALSE(expectedTokens.empty());
    EXPECT_EQ(t.transcription.tokenIds, expectedTokens);
    EXPECT_EQ(t.transcription.encodedLength, expected.dim(1));
    EXPECT_EQ(t.transcription.text, s_model->tokenizer().decode(expectedTokens));
    EXPECT_GE(t.timing.rnntStepCount, static_cast<int64_t>(expectedTokens.size()));
    EXPECT_GT(t.timing.totalSec, 0.0);
    EXPECT_GE(t.timing.totalSec, t.timing.encoderSec);
    EXPECT_EQ(s_model->transcribe(audio, 16000).tokenIds, expectedTokens);
    EXPECT_EQ(s_model->encoderFrameTiming(), (std::pair<double, double>{0.04, 4.0}));

    // The RNN-T head's own step agrees with the decoder's first step.
    GigaAMRNNTStepResult first = s_model->head().step(out.encoded.permuted({0, 2, 1}).data(), std::nullopt, std::nullopt);
    EXPECT_EQ(first.decoderOutput, first.state.h);
    EXPECT_EQ(first.isBlank, first.bestToken == 16);
    EXPECT_EQ(first.logProbs.size(), 17u);
}

// After its first window the encoder allocates nothing but the shape of the tensor it returns,
// and the decoding allocates per window, not per step.
TEST_F(SmallModel, RepeatedWindowsAndDecodeStepsDoNotAllocate)
{
    std::vector<float> audio = values(s_expected->array("audio"));
    MelFeatures mel = s_model->melProcessor().features(audio);
    Tensor features({1, 64, mel.frameCount}, mel.values.data());
    // Each thread lays out its scratch the first time it takes a kind of work, and which thread
    // takes which is decided at run time: two threads and a few windows give both every kind.
    const int threads = ComputePool::shared().threadCount();
    ComputePool::shared().setThreadCount(2);
    struct Restore {
        int threads;
        ~Restore() { ComputePool::shared().setThreadCount(threads); }
    } restore{threads};
    // Under load one thread may take every kind for several windows in a row, so the warm-up
    // lasts until two windows in a row have allocated nothing but their output.
    int64_t T = 0;
    for (int w = 0, quiet = 0; w < 64 && quiet < 2; ++w) {
        const int64_t start = g_allocations.load();
        GigaAMEncoderOutput warm = s_model->encoder()(features, mel.frameCount);
        T = warm.length;
        quiet = g_allocations.load() - start <= 1 ? quiet + 1 : 0;
    }
    // A thread may still take a kind of work for the first time after the warm-up (it did under
    // load): what must hold is that windows come that allocate nothing more, not that the first
    // one after the warm-up is one of them. An allocation in every window shows in all four.
    std::optional<GigaAMEncoderOutput> out;
    int64_t fewest = std::numeric_limits<int64_t>::max();
    for (int w = 0; w < 4; ++w) {
        out.reset();
        const int64_t before = g_allocations.load();
        out = s_model->encoder()(features, mel.frameCount);
        fewest = std::min(fewest, g_allocations.load() - before);
    }
    EXPECT_LE(fewest, 1);
    const float *storage = out->encoded.data();
    out.reset();
    out = s_model->encoder()(features, mel.frameCount);
    EXPECT_EQ(out->encoded.data(), storage) << "the output of a window its caller let go of is reused";
    std::optional<GigaAMEncoderOutput> held = out;
    out = s_model->encoder()(features, mel.frameCount);
    EXPECT_NE(out->encoded.data(), held->encoded.data()) << "an output still held is never written over";
    EXPECT_LT(test::relativeError(out->encoded, held->encoded), 1e-6);

    RNNTGreedyDecoder decoder({16, 10});
    ASSERT_GE(T, 8);
    auto decode = [&](int64_t frames, int64_t &steps) {
        const int64_t start = g_allocations.load();
        RNNTGreedyTimedDecodeResult r = decoder.decodeTimed(s_model->head(), out->encoded, frames);
        steps = r.timing.stepCount;
        return g_allocations.load() - start;
    };
    int64_t fewSteps = 0, manySteps = 0;
    const int64_t few = decode(T / 4, fewSteps), many = decode(T, manySteps);
    // Beyond what they reserve the token and trace lists grow by doubling; an allocation per
    // step would add one for every step more.
    EXPECT_GT(manySteps, fewSteps + 20);
    EXPECT_LE(many, few + 4) << manySteps << " steps against " << fewSteps;
}

TEST_F(SmallModel, InputCheckTable)
{
    struct Case {
        std::vector<float> features;
        std::vector<int64_t> shape;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{}, {1, 64}, "Expected features shape [B, 64, T], got [1, 64]"},
        {std::vector<float>(1280), {2, 64, 10}, "Only batch size 1 is supported now, got 2"},
        {std::vector<float>(800), {1, 80, 10}, "Expected 64 mel features, got 80"},
        {std::vector<float>(639), {1, 64, 10}, "Feature count mismatch: got 639, expected 640"},
        {std::vector<float>(64), {1, 64, 9223372036854775807LL},
         "Feature count mismatch: got 64, expected 1 × 64 × 9223372036854775807"},
        {std::vector<float>(64 * 6001), {1, 64, 6001}, "Too many feature frames for the model's window: got 6001, maximum 6000"},
    };
    for (const Case &c : cases) {
        GigaAMError e = test::catchError([&] { s_model->transcribeTimed(c.features, c.shape, 10); });
        EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidArguments);
        EXPECT_EQ(e.text(), c.text);
    }
    EXPECT_EQ(test::catchError([&] { s_model->tokenIds({}); }).text(), "Empty features");
    EXPECT_EQ(test::catchError([&] { s_model->tokenIds(std::vector<std::vector<float>>(80, std::vector<float>(10))); }).text(),
              "Expected 64 mel features, got 80");
    EXPECT_EQ(test::catchError([&] { s_model->transcribe(std::vector<float>(100), 44100); }).text(),
              "Expected sampleRate 16000, got 44100");
    EXPECT_EQ(test::catchError([&] { s_model->transcribe(std::vector<float>(100), 16000); }).text(),
              "Audio is shorter than winLength: samples=100, winLength=320");
    // Longer than the safe window: refused before any feature is computed.
    EXPECT_EQ(test::catchError([&] { s_model->transcribe(std::vector<float>(16000 * 61), 16000); }).text(),
              "Audio is longer than the model's window: samples=976000, maxSamples=960160");
    // A frame count below the features' frames limits decoding only.
    std::vector<std::vector<float>> rows(64, std::vector<float>(40, -5.0f));
    EXPECT_NO_THROW(s_model->tokenIds(rows));
}

TEST(ModelLoading, MissingPiecesFail)
{
    TempDir dir;
    for (const auto &entry : std::filesystem::directory_iterator(smallModel()))
        std::filesystem::copy(entry.path(), dir / entry.path().filename().string());
    // A weights file without the last layer's output-normalisation bias.
    GigaAMTensorStore full(smallModel() / "weights.fp16.safetensors");
    std::vector<test::TensorEntry> kept;
    for (const auto &info : full.index().tensors) {
        if (info.name == "model.encoder.layers.1.norm_out.bias")
            continue;
        Tensor t = full.array(info.name);
        kept.push_back({info.name, info.shape, values(t)});
    }
    test::writeSafetensors(dir / "weights.fp16.safetensors", kept);
    GigaAMError e = test::catchError([&] { GigaAMProModel(ModelBundle(dir.path()), smallParams()); });
    EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidArguments);
    EXPECT_EQ(e.text().rfind("Tensor not found: model.encoder.layers.1.norm_out.bias\nFirst tensors:\n  ", 0), 0u);

    std::filesystem::remove(dir / "weights.fp16.safetensors");
    EXPECT_EQ(test::catchError([&] { GigaAMProModel(ModelBundle(dir.path()), smallParams()); }).description(),
              "Model weights not found: weights file is not attached");
    std::filesystem::copy(smallModel() / "weights.fp16.safetensors", dir / "weights.fp16.safetensors");
    nlohmann::json manifest = nlohmann::json::parse(std::ifstream(dir / "manifest.json"));
    manifest.erase("tokenizer_file");
    test::writeBytes(dir / "manifest.json", manifest.dump());
    EXPECT_EQ(test::catchError([&] { GigaAMProModel(ModelBundle(dir.path()), smallParams()); }).description(),
              "File not found: tokenizer.model is not attached");
    // A bundle without folder and tokenizer cannot find its assets.
    ModelBundle bare(GigaAMManifest::fromJson(manifest), dir / "weights.fp16.safetensors", std::nullopt);
    EXPECT_EQ(test::catchError([&] { GigaAMProModel(bare, smallParams()); }).text(), "Cannot resolve model assets directory");
    std::filesystem::remove(dir / "hann_window.f32.bin");
    EXPECT_EQ(test::catchError([&] { GigaAMProModel(ModelBundle(dir.path()), smallParams()); }).kind(),
              GigaAMError::Kind::fileNotFound);
}
