// Tensor operations against PyTorch results (fixtures/ops.safetensors) and double-precision
// references, on every kernel path the CPU has, and the compute pool.

#include "testutil.h"

#include "gigaam/model.h"

#include <tensor/vectors.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <numeric>
#include <chrono>
#include <thread>

using namespace gigaam;
using namespace tensor;

namespace {

class OpsFixture : public test::KernelPathTest {
protected:
    static void SetUpTestSuite() { s_store = new GigaAMTensorStore(test::fixturesDir() / "ops.safetensors"); }
    static void TearDownTestSuite()
    {
        delete s_store;
        s_store = nullptr;
    }
    static Tensor t(const std::string &name) { return s_store->array(name, true); }
    static GigaAMTensorStore *s_store;
};
GigaAMTensorStore *OpsFixture::s_store = nullptr;

constexpr double kTolerance = 1e-4;

// Products of the split bf16 kernels carry a relative error near 2^-16, the F32 ones only
// rounding: both stay within 1e-5 of the largest value; in the mean square they differ.
bool splitProducts(KernelPath path)
{
    return path == KernelPath::Amx || path == KernelPath::Avx512Bf16;
}

std::vector<float> uniform(size_t n, float lo, float hi, std::mt19937 &rng)
{
    std::uniform_real_distribution<float> u(lo, hi);
    std::vector<float> v(n);
    for (float &x : v)
        x = u(rng);
    return v;
}

// A result against its double-precision reference: the largest error over the largest value,
// and the normalised mean squared error.
void expectClose(const float *result, const std::vector<double> &ref, double maxRelative, double maxNmse)
{
    double worst = 0, scale = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        ASSERT_TRUE(std::isfinite(result[i])) << i;
        worst = std::max(worst, std::abs(result[i] - ref[i]));
        scale = std::max(scale, std::abs(ref[i]));
    }
    EXPECT_LE(worst / std::max(scale, 1e-30), maxRelative);
    EXPECT_LE(test::nmse(result, ref.data(), static_cast<int64_t>(ref.size())), maxNmse);
}

// The same for element-wise results, every value against its own reference (values too small
// for single precision aside).
void expectEachClose(const float *result, const std::vector<double> &ref, double maxRelative, double maxNmse)
{
    for (size_t i = 0; i < ref.size(); ++i)
        ASSERT_LE(std::abs(result[i] - ref[i]), maxRelative * std::abs(ref[i]) + 1e-30)
            << "at " << i << ": " << result[i] << " for " << ref[i];
    EXPECT_LE(test::nmse(result, ref.data(), static_cast<int64_t>(ref.size())), maxNmse);
}

} // namespace

GIGAAM_INSTANTIATE_KERNEL_PATHS(OpsFixture);

TEST_P(OpsFixture, Conv1dStridePaddingGroups)
{
    struct Case {
        const char *name;
        int stride, padding, groups;
    };
    const Case cases[] = {{"a", 1, 0, 1}, {"b", 2, 2, 1}, {"c", 1, 2, 6}, {"d", 2, 1, 2}};
    const Tensor x = t("conv.x");
    for (const Case &c : cases) {
        const std::string p = std::string("conv.") + c.name;
        Tensor w = t(p + ".weight").permuted({0, 2, 1});
        Tensor b = t(p + ".bias");
        Tensor y = ops::conv1d(x, w, &b, c.stride, c.padding, c.groups);
        Tensor expected = t(p + ".y");
        ASSERT_EQ(y.shape(), expected.shape()) << c.name;
        EXPECT_LT(test::relativeError(y, expected), kTolerance) << c.name;
    }
    Tensor w = t("conv.a.weight").permuted({0, 2, 1});
    EXPECT_THROW(ops::conv1d(x, w, nullptr, 1, 0, 4), std::invalid_argument);
}

TEST_P(OpsFixture, LayerNorm)
{
    Tensor x = t("ln.x").clone();
    ops::layerNorm(x.data(), 7, 24, t("ln.weight").data(), t("ln.bias").data(), 1e-5f);
    EXPECT_LT(test::relativeError(x, t("ln.y")), kTolerance);
}

TEST_P(OpsFixture, LstmStepHasTorchGateOrder)
{
    GigaAMRNNTDecoder decoder(*s_store, 4, 8);
    Tensor h0 = t("lstm.h0"), c0 = t("lstm.c0");
    GigaAMRNNTDecoderState state{std::vector<float>(h0.data(), h0.data() + 8), std::vector<float>(c0.data(), c0.data() + 8)};
    GigaAMRNNTDecoderOutput out = decoder.predict(3, state);
    EXPECT_LT(test::relativeError(out.state.h.data(), t("lstm.h1").data(), 8), kTolerance);
    EXPECT_LT(test::relativeError(out.state.c.data(), t("lstm.c1").data(), 8), kTolerance);
    EXPECT_EQ(out.dec, out.state.h);

    // No token and no state: zero input and zero state, not the embedding of any id.
    GigaAMRNNTDecoderOutput first = decoder.predict(std::nullopt, std::nullopt);
    EXPECT_LT(test::relativeError(first.state.h.data(), t("lstm.hz").data(), 8), kTolerance);
    EXPECT_LT(test::relativeError(first.state.c.data(), t("lstm.cz").data(), 8), kTolerance);

    // The embedding lookup checks its range.
    EXPECT_THROW(decoder.predict(5, std::nullopt), GigaAMError);
    EXPECT_THROW(decoder.predict(-1, std::nullopt), GigaAMError);
}

TEST_P(OpsFixture, RotaryAttention)
{
    GigaAMRotarySelfAttention attention(*s_store, "att", 2, 8, 5000);
    Tensor y = attention(t("att.x").reshaped({1, 6, 8}));
    EXPECT_EQ(y.shape(), (std::vector<int64_t>{1, 6, 8}));
    EXPECT_LT(test::relativeError(y, t("att.y")), kTolerance);

    std::vector<float> cos, sin;
    ops::rotaryTables(6, 4, 5000, cos, sin);
    EXPECT_LT(test::relativeError(cos.data(), t("rotary.cos").data(), 24), 1e-6);
    EXPECT_LT(test::relativeError(sin.data(), t("rotary.sin").data(), 24), 1e-6);
}

TEST(Rotary, TablesAndPositionZero)
{
    std::vector<float> cos, sin;
    ops::rotaryTables(3, 48, 5000, cos, sin);
    // Position 0 leaves the input unchanged.
    for (int j = 0; j < 48; ++j) {
        EXPECT_EQ(cos[static_cast<size_t>(j)], 1.0f);
        EXPECT_EQ(sin[static_cast<size_t>(j)], 0.0f);
    }
    // Dimensions j and j + 24 share a frequency: 1 for j = 0, 5000^(−2/48) for j = 1.
    EXPECT_FLOAT_EQ(sin[48 + 0], std::sin(1.0f));
    EXPECT_FLOAT_EQ(sin[48 + 24], std::sin(1.0f));
    const float f1 = static_cast<float>(std::pow(5000.0, -2.0 / 48.0));
    EXPECT_FLOAT_EQ(sin[48 + 1], std::sin(f1));
    EXPECT_FLOAT_EQ(sin[48 + 25], std::sin(f1));
    std::vector<float> x(48), y(48);
    std::iota(x.begin(), x.end(), 1.0f);
    ops::applyRotary(x.data(), 1, 1, 48, cos.data(), sin.data(), y.data());
    EXPECT_EQ(x, y);
}

TEST_P(OpsFixture, JointAndLogSoftmax)
{
    GigaAMRNNTJoint joint(*s_store, 6, 8, 4, 5);
    Tensor dec = t("joint.dec");
    std::vector<float> y = joint.joint(t("joint.e").data(), std::vector<float>(dec.data(), dec.data() + 8));
    EXPECT_LT(test::relativeError(y.data(), t("joint.y").data(), 5), kTolerance);
    // The projected path gives the same scores.
    Tensor frames = t("joint.e").reshaped({1, 6});
    Tensor projected = joint.projectEncoder(frames);
    std::vector<float> y2 = joint.jointProjected(projected.data(), std::vector<float>(dec.data(), dec.data() + 8));
    EXPECT_LT(test::relativeError(y2.data(), y.data(), 5), 1e-6);
    // From the encoder's channel-major layout the projection is the same.
    Tensor channels = frames.permuted({1, 0});
    Tensor fromChannels = joint.projectEncoderChannels(channels);
    ASSERT_EQ(fromChannels.shape(), projected.shape());
    EXPECT_LT(test::relativeError(fromChannels, projected), 1e-6);
    EXPECT_THROW(joint.projectEncoderChannels(frames), GigaAMError);

    Tensor x = t("logsoftmax.x").clone();
    ops::logSoftmax(x.data(), x.size());
    EXPECT_LT(test::relativeError(x, t("logsoftmax.y")), kTolerance);
}

class Gemm : public test::KernelPathTest {};
GIGAAM_INSTANTIATE_KERNEL_PATHS(Gemm);

TEST_P(Gemm, TiledProductMatchesSingleThreaded)
{
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-1, 1);
    for (auto [M, N, K] : {std::tuple{300, 200, 64}, std::tuple{37, 1025, 96}, std::tuple{500, 48, 500}}) {
        std::vector<float> A(static_cast<size_t>(M * K)), B(static_cast<size_t>(N * K));
        for (auto &v : A)
            v = u(rng);
        for (auto &v : B)
            v = u(rng);
        std::vector<float> C1(static_cast<size_t>(M * N), 1.0f), C2 = C1;
        ops::gemm(M, N, K, 1.0f, A.data(), K, B.data(), K, true, 0.5f, C1.data(), N);
        ops::gemmSingle(M, N, K, 1.0f, A.data(), K, B.data(), K, true, 0.5f, C2.data(), N);
        EXPECT_LT(test::relativeError(C1.data(), C2.data(), M * N), 1e-6);
    }
}

// Both entry points against a double-precision loop over shapes that miss the register
// tile (14 × 32) and the K block (384): K = 1, tiny M, odd edges, padded leading dimensions,
// both layouts of B, a scale, and beta = 0 over a C that holds NaN (it must not be read).
TEST_P(Gemm, MatchesReferenceProductOverAwkwardShapes)
{
    struct Case {
        int M, N, K;
        bool transB;
        float alpha, beta;
    };
    const Case cases[] = {
        {1, 1, 1, true, 1.0f, 0.0f},     {1, 33, 7, false, 1.0f, 1.0f},   {13, 31, 1, true, 0.125f, 0.0f},
        {15, 17, 385, true, 1.0f, 1.0f}, {29, 65, 769, false, 1.0f, 0.5f}, {2, 768, 3072, true, 1.0f, 1.0f},
        {500, 768, 768, true, 1.0f, 0.0f}, {200, 64, 200, false, 1.0f, 0.0f}, {200, 200, 64, true, 0.125f, 0.0f},
        {101, 300, 50, true, -2.0f, 1.0f},
    };
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Case &c : cases) {
        const int64_t lda = c.K + 3, ldb = (c.transB ? c.K : c.N) + 5, ldc = c.N + 2;
        std::vector<float> A(static_cast<size_t>(c.M * lda)), B(static_cast<size_t>((c.transB ? c.N : c.K) * ldb));
        for (auto &v : A)
            v = u(rng);
        for (auto &v : B)
            v = u(rng);
        std::vector<float> C0(static_cast<size_t>(c.M * ldc));
        for (auto &v : C0)
            v = c.beta == 0.0f ? std::nanf("") : u(rng);
        std::vector<double> ref(static_cast<size_t>(c.M * c.N));
        for (int i = 0; i < c.M; ++i)
            for (int j = 0; j < c.N; ++j) {
                double acc = 0;
                for (int k = 0; k < c.K; ++k)
                    acc += double(A[i * lda + k]) * (c.transB ? B[j * ldb + k] : B[k * ldb + j]);
                ref[i * c.N + j] = c.alpha * acc + (c.beta == 0.0f ? 0.0 : c.beta * double(C0[i * ldc + j]));
            }
        for (bool parallel : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.M << "x" << c.N << "x" << c.K << (c.transB ? " transB" : "")
                                            << (parallel ? " tiled" : " single"));
            std::vector<float> C = C0;
            if (parallel)
                ops::gemm(c.M, c.N, c.K, c.alpha, A.data(), lda, B.data(), ldb, c.transB, c.beta, C.data(), ldc);
            else
                ops::gemmSingle(c.M, c.N, c.K, c.alpha, A.data(), lda, B.data(), ldb, c.transB, c.beta, C.data(), ldc);
            double worst = 0, scale = 0, err = 0, energy = 0;
            for (int i = 0; i < c.M; ++i)
                for (int j = 0; j < c.N; ++j) {
                    ASSERT_FALSE(std::isnan(C[i * ldc + j])) << i << "," << j;
                    const double d = C[i * ldc + j] - ref[i * c.N + j];
                    worst = std::max(worst, std::abs(d));
                    scale = std::max(scale, std::abs(ref[i * c.N + j]));
                    err += d * d;
                    energy += ref[i * c.N + j] * ref[i * c.N + j];
                }
            EXPECT_LT(worst / std::max(scale, 1e-30), 1e-5);
            EXPECT_LE(err / std::max(energy, 1e-30), 1e-12); // every path's gemm is F32
            // The padding between rows of C is left alone.
            for (int i = 0; i < c.M; ++i)
                for (int j = c.N; j < ldc; ++j)
                    ASSERT_TRUE(std::isnan(C[i * ldc + j]) == std::isnan(C0[i * ldc + j]) &&
                                (std::isnan(C0[i * ldc + j]) || C[i * ldc + j] == C0[i * ldc + j]));
        }
    }
}

// Linear layers (on AMX tiles where the CPU has them) against a double-precision loop: rows
// around the 16-row tile and odd numbers of row blocks, outputs off the 32-column chunk, inputs
// off the 32-value step, with and without bias; a weight laid out ahead gives the same bits as
// one laid out per call, and a layout of another shape is not used. A weight kept only in its
// layout still computes, and without one it is a clear error.
class Linear : public test::KernelPathTest {};
GIGAAM_INSTANTIATE_KERNEL_PATHS(Linear);

TEST_P(Linear, MatchesReferenceOverAwkwardShapes)
{
    struct Case {
        int rows, out, in;
        bool bias;
    };
    const Case cases[] = {
        {1, 33, 7, true},    {15, 17, 1, false},  {16, 32, 32, true},   {17, 31, 33, false}, {47, 65, 769, true},
        {33, 1, 64, false},  {500, 768, 768, true}, {129, 100, 3072, true},
    };
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1, 1);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.out << "x" << c.in);
        Tensor x = Tensor::uninitialized({c.rows, c.in}), w = Tensor::uninitialized({c.out, c.in}),
               b = Tensor::uninitialized({c.out});
        for (Tensor *t : {&x, &w, &b})
            for (int64_t i = 0; i < t->size(); ++i)
                t->data()[i] = u(rng);
        std::vector<double> ref(static_cast<size_t>(c.rows * c.out));
        double scale = 0;
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.out; ++j) {
                double acc = c.bias ? b.data()[j] : 0.0;
                for (int k = 0; k < c.in; ++k)
                    acc += double(x.data()[i * c.in + k]) * w.data()[j * c.in + k];
                ref[static_cast<size_t>(i * c.out + j)] = acc;
                scale = std::max(scale, std::abs(acc));
            }
        std::vector<float> y(ref.size(), std::nanf("")), yPacked = y, yOther = y;
        const auto packed = ops::packWeight(w);
        const auto other = ops::packWeight(Tensor::uninitialized({c.out + 1, c.in}));
        ops::linear(x.data(), c.rows, w, c.bias ? &b : nullptr, y.data());
        ops::linear(x.data(), c.rows, w, c.bias ? &b : nullptr, yPacked.data(), packed.get());
        ops::linear(x.data(), c.rows, w, c.bias ? &b : nullptr, yOther.data(), other.get());
        for (const std::vector<float> *result : {&y, &yPacked, &yOther}) {
            double worst = 0;
            for (size_t i = 0; i < ref.size(); ++i) {
                ASSERT_FALSE(std::isnan((*result)[i])) << i;
                worst = std::max(worst, std::abs((*result)[i] - ref[i]));
            }
            EXPECT_LT(worst / scale, 1e-5);
            EXPECT_LE(test::nmse(result->data(), ref.data(), static_cast<int64_t>(ref.size())),
                      splitProducts(GetParam()) ? 1e-9 : 1e-12);
        }
        EXPECT_EQ(std::memcmp(y.data(), yOther.data(), y.size() * sizeof(float)), 0);
        if (c.rows >= 16) { // fewer rows run on the F32 kernels unless the weight is laid out
            EXPECT_EQ(std::memcmp(y.data(), yPacked.data(), y.size() * sizeof(float)), 0);
        }
        if (packed) {
            std::vector<float> yBare(ref.size());
            ops::linear(x.data(), c.rows, w.withoutValues(), c.bias ? &b : nullptr, yBare.data(), packed.get());
            EXPECT_EQ(std::memcmp(yPacked.data(), yBare.data(), y.size() * sizeof(float)), 0);
            EXPECT_THROW(ops::linear(x.data(), c.rows, w.withoutValues(), nullptr, yBare.data()), std::invalid_argument);
        }
    }
}

// The epilogues inside the product: SiLU of the result, and the result scaled and added to what
// y holds (a residual), with and without a layout and a bias, on shapes that go to the pool and
// to the calling thread; a bias-free layer, and one too small for the pool, too.
TEST_P(Linear, SiluAndResidualEpiloguesMatchReference)
{
    struct Case {
        int rows, out, in;
        bool bias;
        float scale;
    };
    const Case cases[] = {{129, 768, 3072, true, 0.5f}, {37, 100, 65, false, 1.0f}, {3, 17, 9, true, -0.25f}};
    std::mt19937 rng(13);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.out << "x" << c.in);
        Tensor x = Tensor::uninitialized({c.rows, c.in}), w = Tensor::uninitialized({c.out, c.in}),
               b = Tensor::uninitialized({c.out});
        for (Tensor *t : {&x, &w, &b}) {
            const std::vector<float> v = uniform(static_cast<size_t>(t->size()), -1, 1, rng);
            std::copy(v.begin(), v.end(), t->data());
        }
        const std::vector<float> y0 = uniform(static_cast<size_t>(c.rows * c.out), -4, 4, rng);
        std::vector<double> refSilu(y0.size()), refAdd(y0.size());
        for (int i = 0; i < c.rows; ++i)
            for (int j = 0; j < c.out; ++j) {
                double r = c.bias ? b.data()[j] : 0.0;
                for (int k = 0; k < c.in; ++k)
                    r += double(x.data()[i * c.in + k]) * w.data()[j * c.in + k];
                const size_t at = static_cast<size_t>(i * c.out + j);
                refSilu[at] = r / (1.0 + std::exp(-r));
                refAdd[at] = y0[at] + double(c.scale) * r;
            }
        const auto packed = ops::packWeight(w);
        for (const PackedWeight *layout : {static_cast<const PackedWeight *>(nullptr), packed.get()}) {
            SCOPED_TRACE(layout ? "laid out ahead" : "laid out per call");
            const Tensor *bias = c.bias ? &b : nullptr;
            std::vector<float> y(y0.size(), std::nanf(""));
            ops::linear(x.data(), c.rows, w, bias, y.data(), layout, {ops::LinearOutput::Silu});
            expectClose(y.data(), refSilu, 1e-5, splitProducts(GetParam()) ? 1e-9 : 1e-12);
            y = y0;
            ops::linear(x.data(), c.rows, w, bias, y.data(), layout, {ops::LinearOutput::Add, c.scale});
            expectClose(y.data(), refAdd, 1e-5, splitProducts(GetParam()) ? 1e-9 : 1e-12);
        }
    }
}

// Rows that overlap, as a strided convolution's rows do (row r starts at r·ldx < in): the same
// result as from rows copied apart, on every path.
TEST_P(Linear, OverlappingRowsMatchRowsCopiedApart)
{
    const int rows = 40, in = 320, out = 96, ldx = 128;
    std::mt19937 rng(17);
    const std::vector<float> frames = uniform(static_cast<size_t>((rows - 1) * ldx + in), -1, 1, rng);
    Tensor w = Tensor::uninitialized({out, in}), b = Tensor::uninitialized({out});
    for (Tensor *t : {&w, &b}) {
        const std::vector<float> v = uniform(static_cast<size_t>(t->size()), -1, 1, rng);
        std::copy(v.begin(), v.end(), t->data());
    }
    std::vector<float> apart(static_cast<size_t>(rows * in));
    for (int r = 0; r < rows; ++r)
        std::copy_n(frames.begin() + r * ldx, in, apart.begin() + r * in);
    std::vector<double> ref(static_cast<size_t>(rows * out));
    for (int r = 0; r < rows; ++r)
        for (int j = 0; j < out; ++j) {
            double acc = b.data()[j];
            for (int k = 0; k < in; ++k)
                acc += double(apart[static_cast<size_t>(r * in + k)]) * w.data()[j * in + k];
            ref[static_cast<size_t>(r * out + j)] = acc;
        }
    const auto packed = ops::packWeight(w);
    std::vector<float> y(ref.size(), std::nanf(""));
    ops::linear(frames.data(), rows, w, &b, y.data(), packed.get(), {}, ldx);
    expectClose(y.data(), ref, 1e-5, splitProducts(GetParam()) ? 1e-9 : 1e-12);
}

// Layers run together give what each gives alone, bit for bit: two sharing their input, one
// with its own and no bias, widths off the tile; and a layer without its layout among them.
TEST_P(Linear, LayersTogetherMatchOneByOne)
{
    const int rows = 100, in = 256;
    const int outs[] = {128, 200, 88};
    std::mt19937 rng(23);
    const std::vector<float> x1 = uniform(static_cast<size_t>(rows * in), -1, 1, rng),
                             x2 = uniform(static_cast<size_t>(rows * in), -1, 1, rng);
    std::vector<Tensor> w, b;
    std::vector<std::shared_ptr<const PackedWeight>> packed;
    for (int out : outs) {
        w.push_back(Tensor::uninitialized({out, in}));
        b.push_back(Tensor::uninitialized({out}));
        for (Tensor *t : {&w.back(), &b.back()}) {
            const std::vector<float> v = uniform(static_cast<size_t>(t->size()), -1, 1, rng);
            std::copy(v.begin(), v.end(), t->data());
        }
        packed.push_back(ops::packWeight(w.back()));
    }
    const float *inputs[] = {x1.data(), x1.data(), x2.data()};
    for (bool allLaidOut : {true, false}) {
        SCOPED_TRACE(allLaidOut ? "all laid out" : "one without its layout");
        std::vector<std::vector<float>> alone(3), together(3);
        ops::LinearLayer layers[3];
        for (int i = 0; i < 3; ++i) {
            const size_t n = static_cast<size_t>(rows * outs[i]);
            alone[static_cast<size_t>(i)].assign(n, std::nanf(""));
            together[static_cast<size_t>(i)].assign(n, std::nanf(""));
            const Tensor *bias = i == 2 ? nullptr : &b[static_cast<size_t>(i)];
            const PackedWeight *p = allLaidOut || i != 1 ? packed[static_cast<size_t>(i)].get() : nullptr;
            ops::linear(inputs[i], rows, w[static_cast<size_t>(i)], bias, alone[static_cast<size_t>(i)].data(), p);
            layers[i] = {inputs[i], &w[static_cast<size_t>(i)], bias, p, together[static_cast<size_t>(i)].data()};
        }
        ops::linearTogether(layers, 3, rows);
        for (size_t i = 0; i < 3; ++i)
            for (size_t j = 0; j < alone[i].size(); ++j)
                ASSERT_EQ(alone[i][j], together[i][j]) << "layer " << i << " value " << j;
    }
}

// A weight of 16-bit floats laid out as it is gives the bits its F32 values give, on every path
// and in every product that reads a layout: the plain layer with each epilogue (rows too few for
// the pool and rows for it, widths off the tiles), the feed-forward block and layers run
// together. The half layout needs no values of the weight.
TEST_P(Linear, HalfWeightsGiveTheBitsOfTheirF32Values)
{
    std::mt19937 rng(29);
    auto halfWeight = [&](int64_t out, int64_t in, std::vector<uint16_t> &half) {
        const std::vector<float> v = uniform(static_cast<size_t>(out * in), -1, 1, rng);
        half.resize(v.size());
        Tensor wide = Tensor::uninitialized({out, in});
        for (size_t i = 0; i < v.size(); ++i)
            half[i] = floatToHalf(v[i]);
        halfToFloat(half.data(), wide.data(), half.size());
        return wide;
    };
    auto vector = [&](int64_t n) {
        const std::vector<float> v = uniform(static_cast<size_t>(n), -1, 1, rng);
        return Tensor({n}, v.data());
    };
    auto same = [](const std::vector<float> &a, const std::vector<float> &b) {
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(std::memcmp(&a[i], &b[i], sizeof(float)), 0) << "value " << i << ": " << a[i] << " vs " << b[i];
    };
    struct Case {
        int rows, out, in;
    };
    for (const Case c : {Case{1, 33, 7}, Case{17, 31, 33}, Case{47, 65, 769}, Case{500, 768, 768}, Case{129, 100, 3072}}) {
        SCOPED_TRACE(testing::Message() << c.rows << "x" << c.out << "x" << c.in);
        std::vector<uint16_t> half;
        const Tensor wide = halfWeight(c.out, c.in, half), b = vector(c.out);
        const std::vector<float> x = uniform(static_cast<size_t>(c.rows * c.in), -1, 1, rng);
        const auto fromValues = ops::packWeight(wide);
        const auto fromHalves = ops::packHalfWeight(half.data(), c.out, c.in);
        ASSERT_TRUE(fromHalves);
        const std::vector<float> y0 = uniform(static_cast<size_t>(c.rows * c.out), -4, 4, rng);
        for (const ops::LinearOutput output : {ops::LinearOutput{}, ops::LinearOutput{ops::LinearOutput::Silu},
                                               ops::LinearOutput{ops::LinearOutput::Add, 0.5f}}) {
            SCOPED_TRACE(testing::Message() << "output kind " << output.kind);
            std::vector<float> expected = y0, got = y0;
            ops::linear(x.data(), c.rows, wide, &b, expected.data(), fromValues.get(), output);
            ops::linear(x.data(), c.rows, wide.withoutValues(), &b, got.data(), fromHalves.get(), output);
            same(expected, got);
        }
    }

    const int rows = 100, in = 256, hidden = 1024;
    std::vector<uint16_t> h1, h2;
    const Tensor w1 = halfWeight(hidden, in, h1), w2 = halfWeight(in, hidden, h2), b1 = vector(hidden), b2 = vector(in);
    const std::vector<float> x = uniform(static_cast<size_t>(rows * in), -1, 1, rng);
    {
        SCOPED_TRACE("feed-forward");
        const auto p1 = ops::packWeight(w1), p2 = ops::packWeight(w2);
        const auto q1 = ops::packHalfWeight(h1.data(), hidden, in), q2 = ops::packHalfWeight(h2.data(), in, hidden);
        const std::vector<float> y0 = uniform(static_cast<size_t>(rows * in), -1, 1, rng);
        std::vector<float> expected = y0, got = y0;
        ops::feedForward(x.data(), rows, w1, &b1, p1.get(), w2, &b2, p2.get(), 0.5f, expected.data());
        ops::feedForward(x.data(), rows, w1.withoutValues(), &b1, q1.get(), w2.withoutValues(), &b2, q2.get(), 0.5f,
                         got.data());
        same(expected, got);
    }
    {
        SCOPED_TRACE("layers together");
        std::vector<uint16_t> h3;
        const Tensor w3 = halfWeight(200, in, h3);
        const Tensor *weights[] = {&w1, &w3};
        const std::vector<uint16_t> *halves[] = {&h1, &h3};
        std::vector<std::shared_ptr<const PackedWeight>> fromValues, fromHalves;
        std::vector<Tensor> bare;
        std::vector<std::vector<float>> expected, got;
        ops::LinearLayer a[2], h[2];
        for (int i = 0; i < 2; ++i) {
            fromValues.push_back(ops::packWeight(*weights[i]));
            fromHalves.push_back(ops::packHalfWeight(halves[i]->data(), weights[i]->dim(0), in));
            bare.push_back(weights[i]->withoutValues());
            expected.emplace_back(static_cast<size_t>(rows * weights[i]->dim(0)), std::nanf(""));
            got.emplace_back(expected.back());
        }
        for (int i = 0; i < 2; ++i) {
            a[i] = {x.data(), weights[i], i ? nullptr : &b1, fromValues[static_cast<size_t>(i)].get(),
                    expected[static_cast<size_t>(i)].data()};
            h[i] = {x.data(), &bare[static_cast<size_t>(i)], i ? nullptr : &b1, fromHalves[static_cast<size_t>(i)].get(),
                    got[static_cast<size_t>(i)].data()};
        }
        ops::linearTogether(a, 2, rows);
        ops::linearTogether(h, 2, rows);
        for (size_t i = 0; i < 2; ++i)
            same(expected[i], got[i]);
    }
}

// The tiles of a product on the pool lay out the rows of A they need themselves, sharing the
// panels with the other tiles of those rows: the result is that of one thread, bit for bit, at
// any thread count, for single layers (each output kind) and the feed-forward block, also where
// K comes in several blocks and the tiles take rows in row blocks of their own. (OpenBLAS,
// split over columns by the pool, rounds its edge columns by its own kernels; AMX has its own
// driver.)
TEST_P(Linear, PoolThreadsGiveTheBitsOfOneThread)
{
    if (GetParam() == KernelPath::Blas || GetParam() == KernelPath::Amx)
        GTEST_SKIP() << "not the own kernels' driver";
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    struct Shape {
        int64_t rows, in, hidden;
    };
    // Rows the threads own at 3 and 8 threads, with rows left over cut across the columns (not
    // for 96 columns at 8 threads: fewer B panels than threads), several parts a thread at 3,
    // and rows they do not.
    for (const Shape shape : {Shape{301, 256, 640}, Shape{203, 1700, 300}, Shape{480, 256, 640}, Shape{1560, 64, 96},
                              Shape{498, 96, 640}, Shape{498, 256, 640}}) {
        SCOPED_TRACE(testing::Message() << shape.rows << " rows, " << shape.in << " in, " << shape.hidden << " hidden");
        std::mt19937 rng(31);
        const int64_t rows = shape.rows, in = shape.in, hidden = shape.hidden;
        const std::vector<float> w1v = uniform(static_cast<size_t>(hidden * in), -1, 1, rng),
                                 w2v = uniform(static_cast<size_t>(in * hidden), -1, 1, rng),
                                 b1v = uniform(static_cast<size_t>(hidden), -1, 1, rng),
                                 b2v = uniform(static_cast<size_t>(in), -1, 1, rng),
                                 x = uniform(static_cast<size_t>(rows * in), -1, 1, rng),
                                 other = uniform(static_cast<size_t>(rows * in), -1, 1, rng),
                                 y0 = uniform(static_cast<size_t>(rows * std::max(in, hidden)), -1, 1, rng);
        const Tensor w1({hidden, in}, w1v.data()), w2({in, hidden}, w2v.data()), b1({hidden}, b1v.data()),
            b2({in}, b2v.data());
        const auto p1 = ops::packWeight(w1), p2 = ops::packWeight(w2);
        // Another input first each time, so that a tile reading panels not yet laid out would find
        // that input's, not these.
        std::vector<float> scratch(static_cast<size_t>(rows * std::max(in, hidden)));
        auto run = [&](int threads) {
            pool.setThreadCount(threads);
            std::vector<std::vector<float>> results;
            for (const ops::LinearOutput output : {ops::LinearOutput{}, ops::LinearOutput{ops::LinearOutput::Silu},
                                                   ops::LinearOutput{ops::LinearOutput::Add, 0.5f}}) {
                std::vector<float> y = y0;
                ops::linear(other.data(), rows, w1, &b1, scratch.data(), p1.get());
                ops::linear(x.data(), rows, w1, &b1, y.data(), p1.get(), output);
                results.push_back(std::move(y));
            }
            std::vector<float> ff(y0.begin(), y0.begin() + rows * in);
            ops::feedForward(other.data(), rows, w1, &b1, p1.get(), w2, &b2, p2.get(), 0.5f, scratch.data());
            ops::feedForward(x.data(), rows, w1, &b1, p1.get(), w2, &b2, p2.get(), 0.5f, ff.data());
            results.push_back(std::move(ff));
            // Layers run together, two of them on one input.
            std::vector<float> a(static_cast<size_t>(rows * hidden)), b(a.size()), c(a.size());
            const ops::LinearLayer layers[3] = {{x.data(), &w1, &b1, p1.get(), a.data()},
                                                {other.data(), &w1, nullptr, p1.get(), b.data()},
                                                {x.data(), &w1, &b1, p1.get(), c.data()}};
            ops::linearTogether(layers, 3, rows);
            for (std::vector<float> *r : {&a, &b, &c})
                results.push_back(std::move(*r));
            return results;
        };
        const auto one = run(1);
        for (int threads : {3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            for (int round = 0; round < 5; ++round) {
                const auto many = run(threads);
                ASSERT_EQ(many.size(), one.size());
                for (size_t r = 0; r < one.size(); ++r)
                    ASSERT_EQ(std::memcmp(one[r].data(), many[r].data(), one[r].size() * sizeof(float)), 0)
                        << "result " << r;
            }
        }
    }
    pool.setThreadCount(before);
}

// A product's input rows normalised as they are laid out give the bits of the norm's own pass
// first, at any thread count; the feed-forward block also where it adds to the rows it reads (a
// residual layer's x), which are written only once every tile of them has been laid out.
TEST_P(Linear, RowsNormalisedOnTheirWayGiveTheBitsOfTheNormFirst)
{
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    struct Shape {
        int64_t rows, in, hidden;
    };
    for (const Shape shape : {Shape{301, 256, 640}, Shape{203, 1700, 300}, Shape{498, 96, 640}, Shape{7, 64, 96}}) {
        SCOPED_TRACE(testing::Message() << shape.rows << " rows, " << shape.in << " in, " << shape.hidden << " hidden");
        std::mt19937 rng(47);
        const int64_t rows = shape.rows, in = shape.in, hidden = shape.hidden;
        const std::vector<float> w1v = uniform(static_cast<size_t>(hidden * in), -1, 1, rng),
                                 w2v = uniform(static_cast<size_t>(in * hidden), -1, 1, rng),
                                 b1v = uniform(static_cast<size_t>(hidden), -1, 1, rng),
                                 b2v = uniform(static_cast<size_t>(in), -1, 1, rng),
                                 gain = uniform(static_cast<size_t>(in), 0.5, 1.5, rng),
                                 shift = uniform(static_cast<size_t>(in), -1, 1, rng),
                                 x = uniform(static_cast<size_t>(rows * in), -3, 5, rng),
                                 y0 = uniform(static_cast<size_t>(rows * hidden), -1, 1, rng);
        const Tensor w1({hidden, in}, w1v.data()), w2({in, hidden}, w2v.data()), b1({hidden}, b1v.data()),
            b2({in}, b2v.data());
        const auto p1 = ops::packWeight(w1), p2 = ops::packWeight(w2);
        const ops::RowNorm norm{gain.data(), shift.data(), 1e-5f};
        std::vector<float> normalised(x.size());
        ops::layerNormInto(x.data(), normalised.data(), rows, in, gain.data(), shift.data(), norm.eps);
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            pool.setThreadCount(threads);
            for (const ops::LinearOutput output : {ops::LinearOutput{}, ops::LinearOutput{ops::LinearOutput::Silu},
                                                   ops::LinearOutput{ops::LinearOutput::Add, 0.5f}}) {
                SCOPED_TRACE(testing::Message() << "output " << output.kind);
                std::vector<float> expected = y0, got = y0;
                ops::linear(normalised.data(), rows, w1, &b1, expected.data(), p1.get(), output);
                ops::linear(x.data(), rows, w1, &b1, got.data(), p1.get(), output, 0, &norm);
                ASSERT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)), 0);
            }
            std::vector<float> expected = x, got = x;
            ops::feedForward(normalised.data(), rows, w1, &b1, p1.get(), w2, &b2, p2.get(), 0.5f, expected.data());
            ops::feedForward(got.data(), rows, w1, &b1, p1.get(), w2, &b2, p2.get(), 0.5f, got.data(), &norm);
            ASSERT_EQ(std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float)), 0) << "feed-forward";
        }
    }
    pool.setThreadCount(before);
}

class VectorOps : public test::KernelPathTest {};
GIGAAM_INSTANTIATE_KERNEL_PATHS(VectorOps);

// The element-wise operations at lengths around the vector widths (8, 16) and beyond, over a
// range where exp under- and overflows without the clamp.
TEST_P(VectorOps, ElementwiseMatchDoubleReference)
{
    struct Op {
        const char *name;
        std::function<void(float *x, int64_t n)> run;
        std::function<double(double)> ref;
    };
    const Op table[] = {
        {"silu", [](float *x, int64_t n) { ops::silu(x, n); }, [](double v) { return v / (1 + std::exp(-v)); }},
        {"sigmoid", [](float *x, int64_t n) { ops::sigmoid(x, n); }, [](double v) { return 1 / (1 + std::exp(-v)); }},
        {"relu", [](float *x, int64_t n) { ops::relu(x, n); }, [](double v) { return v > 0 ? v : 0.0; }},
    };
    std::mt19937 rng(3);
    for (const Op &op : table)
        for (int64_t n : {1, 7, 8, 15, 16, 17, 33, 1025, 70000}) {
            SCOPED_TRACE(testing::Message() << op.name << " n=" << n);
            std::vector<float> x = uniform(static_cast<size_t>(n), -100.0f, 100.0f, rng);
            for (size_t i = 0; i < x.size(); i += 3)
                x[i] *= 0.05f; // most values where the curve bends
            std::vector<double> ref(x.size());
            for (size_t i = 0; i < x.size(); ++i)
                ref[i] = op.ref(x[i]);
            op.run(x.data(), n);
            expectEachClose(x.data(), ref, 1e-6, 1e-12);
        }
}

TEST_P(VectorOps, RowOperationsMatchDoubleReference)
{
    std::mt19937 rng(5);
    for (int64_t n : {1, 7, 16, 24, 33, 768, 1025}) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        const int64_t rows = 3;
        const std::vector<float> x = uniform(static_cast<size_t>(rows * n), -30.0f, 30.0f, rng);
        const std::vector<float> w = uniform(static_cast<size_t>(n), 0.5f, 1.5f, rng),
                                 b = uniform(static_cast<size_t>(n), -1.0f, 1.0f, rng),
                                 y = uniform(static_cast<size_t>(rows * n), -1.0f, 1.0f, rng);
        std::vector<double> soft(x.size()), logSoft(static_cast<size_t>(n)), norm(x.size()), added(x.size());
        for (int64_t r = 0; r < rows; ++r) {
            const float *row = x.data() + r * n;
            double m = row[0], mean = 0, var = 0, sum = 0;
            for (int64_t i = 0; i < n; ++i) {
                m = std::max<double>(m, row[i]);
                mean += row[i];
            }
            mean /= static_cast<double>(n);
            for (int64_t i = 0; i < n; ++i) {
                sum += std::exp(row[i] - m);
                var += (row[i] - mean) * (row[i] - mean);
            }
            var /= static_cast<double>(n);
            for (int64_t i = 0; i < n; ++i) {
                const size_t at = static_cast<size_t>(r * n + i);
                soft[at] = std::exp(row[i] - m) / sum;
                norm[at] = (row[i] - mean) / std::sqrt(var + 1e-5) * w[static_cast<size_t>(i)] + b[static_cast<size_t>(i)];
                if (r == 0)
                    logSoft[static_cast<size_t>(i)] = row[i] - m - std::log(sum);
            }
        }
        for (size_t i = 0; i < x.size(); ++i)
            added[i] = x[i] + 0.5 * y[i];
        std::vector<float> out = x;
        ops::softmaxRows(out.data(), rows, n);
        expectEachClose(out.data(), soft, 1e-5, 1e-12); // x − max carries F32 rounding into exp
        out = x;
        ops::logSoftmax(out.data(), n);
        expectClose(out.data(), logSoft, 1e-6, 1e-12);
        out.assign(x.size(), 0.0f);
        ops::layerNormInto(x.data(), out.data(), rows, n, w.data(), b.data(), 1e-5f);
        expectClose(out.data(), norm, 1e-5, 1e-11);
        out = x;
        ops::addScaled(out.data(), y.data(), static_cast<int64_t>(out.size()), 0.5f);
        expectClose(out.data(), added, 1e-6, 1e-12);
    }
}

// Gated linear units and the depthwise convolution of the convolution module.
TEST_P(VectorOps, GluAndDepthwiseMatchDoubleReference)
{
    std::mt19937 rng(9);
    for (auto [T, C] : {std::pair<int64_t, int64_t>{1, 1}, {3, 7}, {6, 17}, {50, 768}}) {
        SCOPED_TRACE(testing::Message() << "T=" << T << " C=" << C);
        const std::vector<float> x = uniform(static_cast<size_t>(T * 2 * C), -10.0f, 10.0f, rng);
        std::vector<double> ref(static_cast<size_t>(T * C));
        for (int64_t t = 0; t < T; ++t)
            for (int64_t c = 0; c < C; ++c)
                ref[static_cast<size_t>(t * C + c)] = x[t * 2 * C + c] / (1 + std::exp(-double(x[t * 2 * C + C + c])));
        std::vector<float> g(ref.size());
        ops::glu(x.data(), T, C, g.data());
        expectEachClose(g.data(), ref, 1e-6, 1e-12);

        const int64_t K = 5;
        const int padding = 2;
        const std::vector<float> taps = uniform(static_cast<size_t>(K * C), -1.0f, 1.0f, rng),
                                 bias = uniform(static_cast<size_t>(C), -1.0f, 1.0f, rng);
        for (int64_t t = 0; t < T; ++t)
            for (int64_t c = 0; c < C; ++c) {
                double acc = bias[static_cast<size_t>(c)];
                for (int64_t k = 0; k < K; ++k) {
                    const int64_t src = t - padding + k;
                    if (src >= 0 && src < T)
                        acc += double(taps[static_cast<size_t>(k * C + c)]) * g[static_cast<size_t>(src * C + c)];
                }
                ref[static_cast<size_t>(t * C + c)] = acc;
            }
        std::vector<float> y(ref.size());
        ops::depthwiseConv1d(g.data(), T, C, taps.data(), K, bias.data(), padding, y.data());
        expectClose(y.data(), ref, 1e-6, 1e-12);

        // The three steps of the convolution module in one pass: their bits, on the pool and not;
        // without the norm, the same as SiLU of each of the convolution's rows.
        const std::vector<float> gamma = uniform(static_cast<size_t>(C), 0.5f, 1.5f, rng),
                                 beta = uniform(static_cast<size_t>(C), -1.0f, 1.0f, rng);
        std::vector<float> unnormed = y;
        for (int64_t t = 0; t < T; ++t)
            ops::silu(unnormed.data() + t * C, C);
        ops::layerNormSilu(y.data(), T, C, gamma.data(), beta.data(), 1e-5f);
        ComputePool &pool = ComputePool::shared();
        const int before = pool.threadCount();
        for (int threads : {1, 3, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            pool.setThreadCount(threads);
            std::vector<float> fused(ref.size(), std::nanf(""));
            ops::gluDepthwiseNormSilu(x.data(), T, C, taps.data(), K, bias.data(), padding, gamma.data(), beta.data(),
                                      1e-5f, fused.data());
            ASSERT_EQ(std::memcmp(fused.data(), y.data(), y.size() * sizeof(float)), 0);
            ops::gluDepthwiseNormSilu(x.data(), T, C, taps.data(), K, bias.data(), padding, nullptr, nullptr, 0.0f,
                                      fused.data());
            ASSERT_EQ(std::memcmp(fused.data(), unnormed.data(), y.size() * sizeof(float)), 0);
        }
        pool.setThreadCount(before);
    }
}

// The per-step products of the decoding: rows split over the pool, or a range of them.
TEST_P(VectorOps, MatVecMatchesDoubleReference)
{
    std::mt19937 rng(13);
    for (auto [out, in] : {std::pair<int64_t, int64_t>{1, 1}, {3, 7}, {17, 33}, {1025, 320}, {1280, 320}, {5, 1000}}) {
        SCOPED_TRACE(testing::Message() << out << "x" << in);
        Tensor w({out, in}, uniform(static_cast<size_t>(out * in), -1.0f, 1.0f, rng).data());
        const std::vector<float> x = uniform(static_cast<size_t>(in), -1.0f, 1.0f, rng),
                                 bias = uniform(static_cast<size_t>(out), -1.0f, 1.0f, rng);
        for (bool withBias : {false, true}) {
            std::vector<double> ref(static_cast<size_t>(out));
            for (int64_t r = 0; r < out; ++r) {
                double acc = withBias ? bias[static_cast<size_t>(r)] : 0.0;
                for (int64_t k = 0; k < in; ++k)
                    acc += double(w.data()[r * in + k]) * x[static_cast<size_t>(k)];
                ref[static_cast<size_t>(r)] = acc;
            }
            std::vector<float> y(ref.size(), std::nanf(""));
            ops::matVec(w, x.data(), withBias ? bias.data() : nullptr, y.data());
            expectClose(y.data(), ref, 1e-6, 1e-12);
            // Rows [begin, end) alone land at the start of the output.
            const int64_t begin = out / 3, end = out - out / 4;
            std::vector<float> part(static_cast<size_t>(end - begin));
            ops::matVecRows(w, begin, end, x.data(), withBias ? bias.data() : nullptr, part.data());
            for (int64_t r = begin; r < end; ++r)
                EXPECT_EQ(part[static_cast<size_t>(r - begin)], y[static_cast<size_t>(r)]) << r;
        }
    }
}

// The loops networks call on their own threads: the products of 16-bit rows with one to six
// vectors (lengths around the vector widths and a decoder's widths; rows, vectors and results
// apart), GELU, the dot product, the narrowing to 16 bits and the sums, on the path under test.
TEST_P(VectorOps, LoopsOnTheCallingThreadMatchDoubleReference)
{
    const VectorLoops &loops = vectorLoops();
    std::mt19937 rng(19);
    for (int64_t in : {1, 7, 8, 17, 64, 100, 1280})
        for (int64_t count : {1, 2, 3, 4, 6}) {
            SCOPED_TRACE(testing::Message() << in << " by " << count);
            const int64_t rows = 13, ldw = in + 3, ldx = in + 5, ldy = rows + 2;
            std::vector<uint16_t> W;
            for (float value : uniform(static_cast<size_t>(rows * ldw), -1.0f, 1.0f, rng))
                W.push_back(floatToHalf(value));
            const std::vector<float> x = uniform(static_cast<size_t>(count * ldx), -1.0f, 1.0f, rng),
                                     bias = uniform(static_cast<size_t>(rows), -1.0f, 1.0f, rng);
            std::vector<float> y(static_cast<size_t>(count * ldy), std::nanf(""));
            loops.halfRows(W.data(), ldw, rows, in, x.data(), ldx, count, bias.data(), y.data(), ldy);
            std::vector<double> ref;
            std::vector<float> got;
            for (int64_t j = 0; j < count; ++j)
                for (int64_t r = 0; r < rows; ++r) {
                    double acc = bias[static_cast<size_t>(r)];
                    for (int64_t k = 0; k < in; ++k)
                        acc += double(halfToFloat(W[static_cast<size_t>(r * ldw + k)])) * x[static_cast<size_t>(j * ldx + k)];
                    ref.push_back(acc);
                    got.push_back(y[static_cast<size_t>(j * ldy + r)]);
                }
            expectClose(got.data(), ref, 1e-5, 1e-11);
            // Results land in their rows only.
            for (int64_t j = 0; j < count; ++j)
                ASSERT_TRUE(std::isnan(y[static_cast<size_t>(j * ldy + rows)]));
        }
    for (int64_t n : {1, 7, 8, 15, 16, 17, 33, 1025}) {
        SCOPED_TRACE(testing::Message() << "n=" << n);
        const std::vector<float> a = uniform(static_cast<size_t>(n), -8.0f, 8.0f, rng),
                                 b = uniform(static_cast<size_t>(n), -1.0f, 1.0f, rng);
        std::vector<uint16_t> bHalf, narrowed(static_cast<size_t>(n));
        for (float value : b)
            bHalf.push_back(floatToHalf(value));
        std::vector<double> gelu, added, addedHalf, multiplied, scaled, rectified;
        double dot = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            gelu.push_back(0.5 * a[i] * (1.0 + std::erf(a[i] / std::sqrt(2.0))));
            added.push_back(a[i] + 0.5 * b[i]);
            addedHalf.push_back(a[i] + 0.5 * double(halfToFloat(bHalf[i])));
            multiplied.push_back(a[i] + double(a[i]) * b[i]);
            scaled.push_back(a[i] * 3.0);
            rectified.push_back(std::max(0.0, double(a[i])));
            dot += double(a[i]) * b[i];
        }
        struct Loop {
            const char *name;
            std::function<void(float *x)> run;
            const std::vector<double> &ref;
            double maxRelative;
        };
        const Loop table[] = {
            {"addScaled", [&](float *x) { loops.addScaled(x, b.data(), n, 0.5f); }, added, 1e-6},
            {"addScaledHalf", [&](float *x) { loops.addScaledHalf(x, bHalf.data(), n, 0.5f); }, addedHalf, 1e-6},
            {"mulAdd", [&](float *x) { loops.mulAdd(x, a.data(), b.data(), n); }, multiplied, 1e-6},
            {"scale", [&](float *x) { loops.scale(x, n, 3.0f); }, scaled, 1e-7},
            {"relu", [&](float *x) { loops.relu(x, n); }, rectified, 0.0},
        };
        for (const Loop &loop : table) {
            SCOPED_TRACE(loop.name);
            std::vector<float> x = a;
            loop.run(x.data());
            expectClose(x.data(), loop.ref, loop.maxRelative, 1e-12);
        }
        // GELU's error function to within 1.5e-7 of its value.
        std::vector<float> x = a;
        loops.gelu(x.data(), n);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_NEAR(x[i], gelu[i], 1e-6) << a[i];
        EXPECT_NEAR(loops.dot(a.data(), b.data(), n), dot, 1e-5 * std::sqrt(static_cast<double>(n)));
        loops.toHalf(a.data(), narrowed.data(), n);
        for (size_t i = 0; i < a.size(); ++i)
            ASSERT_EQ(narrowed[i], floatToHalf(a[i])) << a[i];
    }
}

namespace {

// Attention in double precision over key j repeated copies[j] times (none: once each), heads
// one after another; beside it the same values of out, in the same order.
void attentionReference(const std::vector<float> &q, const std::vector<float> &k, const std::vector<float> &v,
                        int64_t T, int64_t heads, int64_t d, int64_t ld, const std::vector<int> &copies,
                        const std::vector<float> &out, std::vector<double> &ref, std::vector<float> &got)
{
    std::vector<int64_t> keys;
    for (int64_t j = 0; j < T; ++j)
        keys.insert(keys.end(), copies.empty() ? 1 : static_cast<size_t>(copies[static_cast<size_t>(j)]), j);
    const double scale = 1.0 / std::sqrt(static_cast<double>(d));
    std::vector<double> p(keys.size());
    for (int64_t h = 0; h < heads; ++h)
        for (int64_t i = 0; i < T; ++i) {
            double m = -INFINITY, sum = 0;
            for (size_t n = 0; n < keys.size(); ++n) {
                double s = 0;
                for (int64_t e = 0; e < d; ++e)
                    s += double(q[static_cast<size_t>(i * ld + h * d + e)]) * k[static_cast<size_t>(keys[n] * ld + h * d + e)];
                p[n] = s * scale;
                m = std::max(m, s * scale);
            }
            for (double &x : p)
                sum += (x = std::exp(x - m));
            for (int64_t e = 0; e < d; ++e) {
                double acc = 0;
                for (size_t n = 0; n < keys.size(); ++n)
                    acc += p[n] * v[static_cast<size_t>(keys[n] * ld + h * d + e)];
                ref.push_back(acc / sum);
                got.push_back(out[static_cast<size_t>(i * ld + h * d + e)]);
            }
        }
}

} // namespace

// Attention against a double-precision loop: lengths below, at and past the query block of the
// kernels (14, 6) and the key panel (32, 16), head widths off the vector width and the panel
// width, padded rows, Whisper's heads of 64 over a 30 s window's 1500 rows; and the same bits on 1 to 8 threads, whose items cut the heads' rows and
// their layout differently.
TEST_P(VectorOps, AttentionMatchesDoubleReference)
{
    struct Case {
        int64_t T, heads, d, ld;
    };
    const Case cases[] = {{1, 1, 4, 4},      {5, 2, 4, 8},       {13, 2, 48, 100}, {14, 1, 48, 48},
                          {17, 3, 16, 50},   {37, 16, 48, 768},  {211, 5, 20, 110}, {300, 16, 48, 768},
                          {500, 16, 48, 768}, {100, 3, 64, 200}, {1500, 2, 64, 136}};
    std::mt19937 rng(17);
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T=" << c.T << " heads=" << c.heads << " d=" << c.d);
        const size_t n = static_cast<size_t>(c.T * c.ld);
        const std::vector<float> q = uniform(n, -2.0f, 2.0f, rng), k = uniform(n, -2.0f, 2.0f, rng),
                                 v = uniform(n, -1.0f, 1.0f, rng);
        std::vector<float> out(n, std::nanf(""));
        pool.setThreadCount(1);
        ops::attention(q.data(), k.data(), v.data(), c.T, c.heads, c.d, c.ld, out.data());
        for (int threads : {2, 3, 6, 8}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            pool.setThreadCount(threads);
            std::vector<float> many(n, std::nanf(""));
            ops::attention(q.data(), k.data(), v.data(), c.T, c.heads, c.d, c.ld, many.data());
            ASSERT_EQ(std::memcmp(many.data(), out.data(), n * sizeof(float)), 0);
        }
        pool.setThreadCount(before);
        std::vector<double> ref;
        std::vector<float> got;
        attentionReference(q, k, v, c.T, c.heads, c.d, c.ld, {}, out, ref, got);
        expectClose(got.data(), ref, 1e-5, splitProducts(GetParam()) ? 1e-9 : 1e-12);
        // Columns past the heads are left alone.
        for (int64_t i = 0; i < c.T; ++i)
            for (int64_t e = c.heads * c.d; e < c.ld; ++e)
                ASSERT_TRUE(std::isnan(out[static_cast<size_t>(i * c.ld + e)]));
    }
}

// Keys given log-weights: a key of log-weight log(m) counts as m copies of it, on every path (the
// fused rows, the tiles, the plain products), with weights on a few keys or on most, small ones
// and Whisper's eights after a run of keys of weight one; no weights is the plain attention.
TEST_P(VectorOps, AttentionWithKeyLogWeightsCountsRepeatedKeys)
{
    struct Case {
        int64_t T, heads, d, ld;
        int64_t ones; // keys of weight one before the weighted ones
        int most;     // weights cycle through 1 ... most
    };
    const Case cases[] = {{1, 1, 4, 4, 0, 3},    {5, 2, 4, 8, 2, 2},      {17, 3, 16, 50, 0, 5},
                          {37, 16, 48, 768, 20, 8}, {211, 5, 20, 110, 100, 4}, {450, 2, 64, 136, 300, 8}};
    std::mt19937 rng(19);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "T=" << c.T << " heads=" << c.heads << " d=" << c.d);
        const size_t n = static_cast<size_t>(c.T * c.ld);
        const std::vector<float> q = uniform(n, -2.0f, 2.0f, rng), k = uniform(n, -2.0f, 2.0f, rng),
                                 v = uniform(n, -1.0f, 1.0f, rng);
        std::vector<int> copies(static_cast<size_t>(c.T), 1);
        std::vector<float> logWeights(static_cast<size_t>(c.T), 0.0f);
        for (int64_t j = c.ones; j < c.T; ++j) {
            copies[static_cast<size_t>(j)] = c.ones > 0 ? c.most : 1 + static_cast<int>(j % c.most);
            logWeights[static_cast<size_t>(j)] = std::log(static_cast<float>(copies[static_cast<size_t>(j)]));
        }
        std::vector<float> out(n, std::nanf(""));
        ops::attention(q.data(), k.data(), v.data(), c.T, c.heads, c.d, c.ld, out.data(), logWeights.data());
        std::vector<double> ref;
        std::vector<float> got;
        attentionReference(q, k, v, c.T, c.heads, c.d, c.ld, copies, out, ref, got);
        expectClose(got.data(), ref, 1e-5, splitProducts(GetParam()) ? 1e-9 : 1e-12);
        for (int64_t i = 0; i < c.T; ++i)
            for (int64_t e = c.heads * c.d; e < c.ld; ++e)
                ASSERT_TRUE(std::isnan(out[static_cast<size_t>(i * c.ld + e)]));
        // Weights of zero and none give the same bits.
        std::vector<float> zeros(static_cast<size_t>(c.T), 0.0f), weighed(n), plain(n);
        ops::attention(q.data(), k.data(), v.data(), c.T, c.heads, c.d, c.ld, weighed.data(), zeros.data());
        ops::attention(q.data(), k.data(), v.data(), c.T, c.heads, c.d, c.ld, plain.data());
        ASSERT_EQ(std::memcmp(weighed.data(), plain.data(), n * sizeof(float)), 0);
    }
}

// VESKO_GEMM names the path the process starts on (ctest runs this once with it set); a path
// the CPU lacks is refused, not taken.
TEST(KernelPath, ChosenByEnvironmentAndOnlyWhereAvailable)
{
    const char *forced = std::getenv("VESKO_GEMM");
    if (forced && std::strcmp(forced, "own") != 0) {
        if (!kernelPathAvailable(KernelPath::Avx2) && std::strcmp(forced, "avx2") == 0)
            GTEST_SKIP() << "this CPU has no avx2 kernels";
        EXPECT_STREQ(kernelPathName(kernelPath()), forced);
    }
    EXPECT_NE(kernelDescription().find(std::string("path ") + kernelPathName(kernelPath())), std::string::npos);
    for (KernelPath p : allKernelPaths())
        if (!kernelPathAvailable(p)) {
            EXPECT_THROW(setKernelPath(p), std::invalid_argument) << kernelPathName(p);
        }
    EXPECT_TRUE(kernelPathAvailable(KernelPath::Blas));
}

TEST(Tensor, ReshapePermuteAndClone)
{
    float v[6] = {0, 1, 2, 3, 4, 5};
    Tensor a({2, 3}, v);
    Tensor r = a.reshaped({3, 2});
    EXPECT_TRUE(r.sharesStorageWith(a));
    EXPECT_THROW(a.reshaped({4, 2}), std::invalid_argument);
    Tensor p = a.permuted({1, 0});
    EXPECT_EQ(p.shape(), (std::vector<int64_t>{3, 2}));
    EXPECT_EQ(std::vector<float>(p.data(), p.data() + 6), (std::vector<float>{0, 3, 1, 4, 2, 5}));
    // A permutation that keeps the memory order is a view.
    Tensor w = a.reshaped({2, 3, 1});
    EXPECT_TRUE(w.permuted({0, 2, 1}).sharesStorageWith(a));
    Tensor c = a.clone();
    c.data()[0] = 9;
    EXPECT_EQ(a.data()[0], 0);
    EXPECT_EQ(Tensor::shapeText({1, 64}), "[1, 64]");
}

// Layouts of weights share chunks on huge pages: each must stay apart from its neighbours, and
// the memory must leave the process with the last layout in it (an unloaded model keeps nothing).
TEST(Tensor, WeightLayoutsStayApartAndTheirMemoryGoesBackWithTheLast)
{
    constexpr uintptr_t kHuge = uintptr_t{2} << 20;
    const int64_t counts[] = {1, 17, 262144, 786432, 786432, 1310720, 6291456 /* past half a chunk */, 3};
    std::vector<Tensor> layouts;
    for (int64_t n : counts) {
        layouts.push_back(Tensor::uninitializedWeight({n}));
        Tensor &t = layouts.back();
        ASSERT_EQ(t.size(), n);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(t.data()) % 64, 0u) << n;
        std::fill(t.data(), t.data() + n, static_cast<float>(layouts.size()));
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(layouts[6].data()) % kHuge, 0u) << "a large layout starts on a huge page";
    std::vector<uintptr_t> pages;
    for (size_t i = 0; i < layouts.size(); ++i) {
        const Tensor &t = layouts[i];
        const float expected = static_cast<float>(i + 1);
        EXPECT_EQ(std::count(t.data(), t.data() + t.size(), expected), t.size()) << "layout " << i << " was overwritten";
        pages.push_back(reinterpret_cast<uintptr_t>(t.data()) / 4096 * 4096);
    }
    layouts.clear();
    for (uintptr_t page : pages) {
        errno = 0;
        EXPECT_EQ(msync(reinterpret_cast<void *>(page), 4096, MS_ASYNC), -1) << "still mapped: " << page;
        EXPECT_EQ(errno, ENOMEM);
    }
    // With nothing left, the next layout starts a chunk of its own, on a huge page. Layouts of
    // 4.5 MiB (a feed-forward weight's) fill it to within half a huge page of its end; the next
    // one starts another chunk, and the part of that huge page nothing uses leaves memory.
    const int64_t feedForward = 1179648;
    layouts.push_back(Tensor::uninitializedWeight({feedForward}));
    ASSERT_EQ(reinterpret_cast<uintptr_t>(layouts[0].data()) % kHuge, 0u);
    while (layouts.back().data() == layouts[0].data() + (layouts.size() - 1) * feedForward) {
        std::fill(layouts.back().data(), layouts.back().data() + feedForward, 1.0f);
        layouts.push_back(Tensor::uninitializedWeight({feedForward}));
    }
    ASSERT_EQ(layouts.size(), 8u);
    const float *end = layouts[6].data() + feedForward;
    const uintptr_t unused = (reinterpret_cast<uintptr_t>(end) + 4095) / 4096 * 4096;
    unsigned char resident = 1;
    ASSERT_EQ(mincore(reinterpret_cast<void *>(unused), 4096, &resident), 0);
    EXPECT_EQ(resident & 1, 0) << "the unused end of a filled chunk is still resident";
}

TEST(ComputePool, RunsEveryItemOnceAndNestsInline)
{
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    pool.setThreadCount(4);
    EXPECT_EQ(pool.threadCount(), 4);
    std::vector<std::atomic<int>> hits(1000);
    std::atomic<int> maxWorker{0};
    pool.parallelFor(1000, [&](int64_t i, int worker) {
        hits[static_cast<size_t>(i)]++;
        int m = maxWorker.load();
        while (worker > m && !maxWorker.compare_exchange_weak(m, worker)) {
        }
        // A job inside a job runs inline on the same thread.
        int inner = 0;
        pool.parallelFor(3, [&](int64_t, int) { ++inner; });
        EXPECT_EQ(inner, 3);
    });
    for (auto &h : hits)
        EXPECT_EQ(h.load(), 1);
    EXPECT_LT(maxWorker.load(), 4);

    // Jobs from several threads run one after another without losing items.
    std::atomic<int64_t> total{0};
    std::vector<std::thread> callers;
    for (int c = 0; c < 3; ++c)
        callers.emplace_back([&] {
            for (int r = 0; r < 20; ++r)
                pool.parallelRanges(1000, [&](int64_t b, int64_t e) { total += e - b; });
        });
    for (auto &t : callers)
        t.join();
    EXPECT_EQ(total.load(), 3 * 20 * 1000);
    pool.setThreadCount(before);
}

// A thread held up inside a range of its share holds up only that range: the rest of its share
// comes in pieces that the other threads take, so the job ends once the late range does; the
// threads of a pool just resized join its first job.
TEST(ComputePool, ALateThreadHoldsOnlyOnePieceOfItsShare)
{
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    pool.setThreadCount(4);
    const int64_t n = 1000;
    std::atomic<int64_t> othersCovered{0}, largest{0};
    std::atomic<bool> lateTaken{false}, gaveUp{false};
    pool.parallelRanges(n, [&](int64_t b, int64_t e) {
        int64_t seen = largest.load();
        while (e - b > seen && !largest.compare_exchange_weak(seen, e - b)) {
        }
        bool expected = false;
        if (lateTaken.compare_exchange_strong(expected, true)) {
            // Late until the others have done everything else (bounded, so a fault fails).
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (othersCovered.load() < n - (e - b))
                if (std::chrono::steady_clock::now() > until) {
                    gaveUp = true;
                    break;
                } else {
                    std::this_thread::yield();
                }
            return;
        }
        othersCovered += e - b;
    });
    EXPECT_FALSE(gaveUp.load());
    EXPECT_LE(largest.load(), (n + 15) / 16);
    pool.setThreadCount(before);
}

// The items of a share are taken in order, by its thread or by one that takes over from it, so
// a job whose items wait for the earlier items of their share to finish (as the second product
// of a feed-forward block waits for the first's tiles of its rows) ends, also where a thread is
// late; every item runs once.
TEST(ComputePool, OwnedSharesWhoseItemsWaitForTheEarlierOnesEnd)
{
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    for (int threads : {2, 4, 8}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        pool.setThreadCount(threads);
        for (int round = 0; round < 20; ++round) {
            const int64_t per = 1 + round % 6, n = threads * per - (round % 2 ? 1 : 0);
            std::vector<std::atomic<int>> runs(static_cast<size_t>(n)), done(static_cast<size_t>(n));
            std::atomic<int> timedOut{0}, first{0};
            pool.parallelForOwned(n, [&](int64_t i, int) {
                runs[static_cast<size_t>(i)]++;
                if (first.fetch_add(1) == 0) // the first item's thread comes back late
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                // Bounded, so that a fault fails instead of hanging.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                for (int64_t j = i / per * per; j < i; ++j)
                    while (done[static_cast<size_t>(j)].load() == 0)
                        if (std::chrono::steady_clock::now() > until) {
                            ++timedOut;
                            break;
                        } else {
                            std::this_thread::yield();
                        }
                done[static_cast<size_t>(i)] = 1;
            });
            EXPECT_EQ(timedOut.load(), 0);
            for (auto &r : runs)
                ASSERT_EQ(r.load(), 1);
        }
    }
    pool.setThreadCount(before);
}

// Threads lent to a pool take what its own threads leave of each job, every item once and with
// workers of their own above the pool's; a job inside an item still runs inline; once stopped
// they go back to the job of their own pool, where jobs again run inline.
TEST(ComputePool, LentThreadsTakeWhatThePoolsOwnLeaveAndGoBack)
{
    ComputePool own(2), lender(3);
    std::atomic<bool> stop{false};
    std::atomic<int> back{0};
    std::thread lending([&] {
        const ComputePool::Use use(lender);
        lender.parallelFor(3, [&](int64_t i, int) {
            own.help([&] { return stop.load(); }, 2 + static_cast<int>(i));
            int inner = 0;
            lender.parallelFor(4, [&](int64_t, int) { ++inner; });
            if (inner == 4)
                ++back;
        });
    });
    std::atomic<int> helped{0}, errors{0};
    std::vector<std::atomic<int>> busy(5);
    for (int round = 0; round < 40; ++round) {
        const int64_t n = 1 + round * 3;
        std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
        auto body = [&](int64_t i, int worker) {
            if (worker < 0 || worker >= 5 || busy[static_cast<size_t>(worker)].exchange(1) != 0) {
                ++errors;
                return;
            }
            hits[static_cast<size_t>(i)]++;
            if (worker >= 2)
                ++helped;
            int inner = 0;
            own.parallelFor(3, [&](int64_t, int) { ++inner; });
            if (inner != 3)
                ++errors;
            // The pool's own threads wait (bounded) in the first big job until a helper has come.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (round == 10 && worker < 2 && helped == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::yield();
            busy[static_cast<size_t>(worker)] = 0;
        };
        if (round % 2)
            own.parallelForOwned(n, body);
        else
            own.parallelFor(n, body);
        for (auto &h : hits)
            ASSERT_EQ(h.load(), 1);
    }
    stop = true;
    own.wakeHelpers();
    lending.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_GT(helped.load(), 0);
    EXPECT_EQ(back.load(), 3);
}

// Short jobs back to back from several threads, with more pool threads than free cores: every
// range of every job runs exactly once, whichever thread takes it, and nothing runs after its
// job has returned.
TEST(ComputePool, ShortJobsFromSeveralThreadsRunEachRangeOnce)
{
    ComputePool &pool = ComputePool::shared();
    const int before = pool.threadCount();
    for (int threads : {3, 8, 16}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        pool.setThreadCount(threads);
        std::atomic<int64_t> errors{0};
        std::vector<std::thread> callers;
        for (int c = 0; c < 3; ++c)
            callers.emplace_back([&, c] {
                for (int r = 0; r < 300; ++r) {
                    const int64_t n = 1 + (r * 7 + c) % 40;
                    std::vector<std::atomic<int>> hits(static_cast<size_t>(n));
                    pool.parallelRanges(n, [&](int64_t b, int64_t e) {
                        for (int64_t i = b; i < e; ++i)
                            hits[static_cast<size_t>(i)]++;
                    });
                    for (auto &h : hits)
                        if (h.load() != 1)
                            ++errors;
                    std::atomic<int64_t> items{0};
                    pool.parallelFor(n, [&](int64_t, int) { ++items; });
                    if (items.load() != n)
                        ++errors;
                }
            });
        for (auto &t : callers)
            t.join();
        EXPECT_EQ(errors.load(), 0);
    }
    pool.setThreadCount(before);
}
