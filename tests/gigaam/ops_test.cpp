// Tensor operations against PyTorch results (fixtures/ops.safetensors), and the compute pool.

#include "testutil.h"

#include "gigaam/model.h"

#include <atomic>
#include <numeric>
#include <thread>

using namespace gigaam;

namespace {

class OpsFixture : public ::testing::Test {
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

} // namespace

TEST_F(OpsFixture, Conv1dStridePaddingGroups)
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

TEST_F(OpsFixture, LayerNorm)
{
    Tensor x = t("ln.x").clone();
    ops::layerNorm(x.data(), 7, 24, t("ln.weight").data(), t("ln.bias").data(), 1e-5f);
    EXPECT_LT(test::relativeError(x, t("ln.y")), kTolerance);
}

TEST_F(OpsFixture, LstmStepHasTorchGateOrder)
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

TEST_F(OpsFixture, RotaryAttention)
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

TEST_F(OpsFixture, JointAndLogSoftmax)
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

    Tensor x = t("logsoftmax.x").clone();
    ops::logSoftmax(x.data(), x.size());
    EXPECT_LT(test::relativeError(x, t("logsoftmax.y")), kTolerance);
}

TEST(Gemm, TiledProductMatchesSingleThreaded)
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
TEST(Gemm, MatchesReferenceProductOverAwkwardShapes)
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
            double worst = 0, scale = 0;
            for (int i = 0; i < c.M; ++i)
                for (int j = 0; j < c.N; ++j) {
                    ASSERT_FALSE(std::isnan(C[i * ldc + j])) << i << "," << j;
                    worst = std::max(worst, std::abs(C[i * ldc + j] - ref[i * c.N + j]));
                    scale = std::max(scale, std::abs(ref[i * c.N + j]));
                }
            EXPECT_LT(worst / std::max(scale, 1e-30), 1e-5);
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
TEST(Linear, MatchesReferenceOverAwkwardShapes)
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
