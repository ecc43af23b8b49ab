// The network's parts against plain references computed from the published tensors: attention
// with relative positions (on every kernel path this CPU has), the subsampling, the convolution
// module, whole conformer layers, the prediction and joint networks, and the front end.
#include "publishedmodel.h"
#include "reference.h"

#include "parakeet/network.h"

#include <parakeet/parakeet.h>

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <new>
#include <random>

using namespace parakeet;
using namespace parakeettest;

// Every allocation of the program counted: a window after the first allocates nothing.
namespace {
std::atomic<int64_t> g_parakeetAllocations{0};

void *countedAllocation(size_t bytes, size_t alignment)
{
    g_parakeetAllocations.fetch_add(1, std::memory_order_relaxed);
    bytes = std::max<size_t>(bytes, 1);
    void *p = alignment <= alignof(std::max_align_t)
        ? std::malloc(bytes)
        : std::aligned_alloc(alignment, (bytes + alignment - 1) / alignment * alignment);
    if (!p)
        throw std::bad_alloc();
    return p;
}
} // namespace

void *operator new(size_t bytes) { return countedAllocation(bytes, 0); }
void *operator new(size_t bytes, std::align_val_t alignment) { return countedAllocation(bytes, static_cast<size_t>(alignment)); }
void *operator new(size_t bytes, const std::nothrow_t &) noexcept
{
    try {
        return countedAllocation(bytes, 0);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new(size_t bytes, std::align_val_t alignment, const std::nothrow_t &) noexcept
{
    try {
        return countedAllocation(bytes, static_cast<size_t>(alignment));
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, size_t) noexcept { std::free(p); }
void operator delete(void *p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void *p, size_t, std::align_val_t) noexcept { std::free(p); }

namespace {

std::vector<float> randomFloats(size_t n, uint32_t seed, float scale = 1.0f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    std::vector<float> v(n);
    for (float &x : v)
        x = u(rng);
    return v;
}

// A small network whose weights are 16-bit floats already, installed once for the suite.
class SmallNetwork : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new TempDir;
        shape = smallShape();
        writePublished(*dir / "published", shape, 7, {}, roundToHalf);
        installModel(*dir / "published", *dir / "model");
        published = new Published(*dir / "published");
        network = new Network(*dir / "model");
    }
    static void TearDownTestSuite()
    {
        delete network;
        delete published;
        delete dir;
    }
    static TempDir *dir;
    static PublishedShape shape;
    static Published *published;
    static Network *network;
};

TempDir *SmallNetwork::dir = nullptr;
PublishedShape SmallNetwork::shape;
Published *SmallNetwork::published = nullptr;
Network *SmallNetwork::network = nullptr;

} // namespace

TEST(RelativeAttention, MatchesTheReferenceOnEveryKernelPath)
{
    const tensor::KernelPath original = tensor::kernelPath();
    for (tensor::KernelPath path : tensor::allKernelPaths()) {
        if (!tensor::kernelPathAvailable(path))
            continue;
        tensor::setKernelPath(path);
        // Lengths below, at and past the kernels' tiles; head widths that fill no whole panel.
        for (int64_t T : {1, 2, 7, 23, 61})
            for (int64_t d : {8, 20}) {
                SCOPED_TRACE(std::string(tensor::kernelPathName(path)) + " T=" + std::to_string(T) + " d=" + std::to_string(d));
                const int64_t heads = 3, D = heads * d;
                const auto q = randomFloats(static_cast<size_t>(T * D), 1), k = randomFloats(static_cast<size_t>(T * D), 2),
                           v = randomFloats(static_cast<size_t>(T * D), 3),
                           p = randomFloats(static_cast<size_t>((2 * T - 1) * D), 4),
                           u = randomFloats(static_cast<size_t>(D), 5), w = randomFloats(static_cast<size_t>(D), 6);
                std::vector<float> out(static_cast<size_t>(T * D), -1.0f);
                tensor::ops::relativeAttention(q.data(), k.data(), v.data(), p.data(), D, u.data(), w.data(), T, heads, d,
                                               D, out.data());
                auto wide = [](const std::vector<float> &x) { return Matrix(x.begin(), x.end()); };
                const Matrix ref = relativeAttention(wide(q), wide(k), wide(v), wide(p), std::vector<double>(u.begin(), u.end()),
                                                     std::vector<double>(w.begin(), w.end()), T, heads, d);
                EXPECT_LT(relativeError(out, ref, ref.size()), 1e-5);
            }
    }
    tensor::setKernelPath(original);
}

TEST(RelativeAttention, PositionsRunFromTheLongestDistanceBack)
{
    for (int64_t T : {1, 4, 9}) {
        std::vector<float> pe(static_cast<size_t>((2 * T - 1) * 6));
        relativePositions(T, 6, pe.data());
        const Matrix ref = positions(T, 6);
        EXPECT_LT(relativeError(pe, ref, ref.size()), 1e-6);
        // Row T − 1 is distance 0: sines 0, cosines 1.
        EXPECT_FLOAT_EQ(pe[static_cast<size_t>((T - 1) * 6)], 0.0f);
        EXPECT_FLOAT_EQ(pe[static_cast<size_t>((T - 1) * 6 + 1)], 1.0f);
    }
}

TEST_F(SmallNetwork, SubsamplingMatchesTheReference)
{
    for (int64_t frames : {1, 2, 5, 37}) {
        SCOPED_TRACE("frames=" + std::to_string(frames));
        const auto features = randomFloats(static_cast<size_t>(frames * shape.mels), 11);
        const float *x = network->encoder->subsample(features.data(), frames);
        const Matrix ref = subsampling(*published, shape, features, frames);
        ASSERT_EQ(static_cast<int64_t>(ref.size()), network->encoder->outputFrames(frames) * shape.hidden);
        EXPECT_LT(relativeError(x, ref, ref.size()), 1e-5);
    }
}

TEST_F(SmallNetwork, ConvolutionModuleAndLayersMatchTheReference)
{
    const int64_t D = shape.hidden;
    tensor::ComputePool &pool = tensor::ComputePool::shared();
    const int before = pool.threadCount();
    // A thousand frames make the feed-forward and pointwise products big enough for the pool,
    // where their norms are taken as the rows are laid out (the input then also the output).
    for (auto [T, threads] : {std::pair<int64_t, int>{13, before}, {1000, 3}}) {
        SCOPED_TRACE(testing::Message() << "T=" << T << " threads=" << threads);
        pool.setThreadCount(threads);
        const auto x = randomFloats(static_cast<size_t>(T * D), 12);
        const Matrix wide(x.begin(), x.end());
        std::vector<float> conv(static_cast<size_t>(T * D), 0.0f);
        network->encoder->convolutionModule(network->encoder->layers()[0], x.data(), T, conv.data());
        const Matrix convRef = convolutionModule(*published, shape, 0, wide, T);
        EXPECT_LT(relativeError(conv, convRef, convRef.size()), 1e-5);

        for (int l = 0; l < 2; ++l) {
            std::vector<float> y = x;
            network->encoder->layer(network->encoder->layers()[static_cast<size_t>(l)], y.data(), T);
            const Matrix ref = conformerLayer(*published, shape, l, wide, T);
            EXPECT_LT(relativeError(y, ref, ref.size()), 1e-5) << "layer " << l;
        }
    }
    pool.setThreadCount(before);
}

TEST_F(SmallNetwork, EncoderChainsTheSubsamplingAndEveryLayer)
{
    const int64_t frames = 61;
    const auto features = randomFloats(static_cast<size_t>(frames * shape.mels), 13);
    Matrix ref = subsampling(*published, shape, features, frames);
    const int64_t T = network->encoder->outputFrames(frames);
    for (int l = 0; l < shape.layers; ++l)
        ref = conformerLayer(*published, shape, l, ref, T);
    // Twice: the second window reuses the first one's buffers.
    for (int pass = 0; pass < 2; ++pass) {
        const float *y = network->encoder->encode(features.data(), frames);
        EXPECT_LT(relativeError(y, ref, ref.size()), 1e-5);
    }
}

TEST_F(SmallNetwork, RepeatedWindowsAllocateNothing)
{
    const std::vector<float> audio = randomFloats(3 * 16000, 16, 0.2f);
    std::vector<Emission> emissions;
    // Each thread lays out its scratch the first time it takes a kind of work, and which thread
    // takes which is decided at run time: two threads and a few windows give both every kind.
    const int threads = tensor::ComputePool::shared().threadCount();
    tensor::ComputePool::shared().setThreadCount(2);
    struct Restore {
        int threads;
        ~Restore() { tensor::ComputePool::shared().setThreadCount(threads); }
    } restore{threads};
    for (int w = 0, quiet = 0; w < 64 && quiet < 2; ++w) {
        const int64_t start = g_parakeetAllocations.load();
        network->window(audio.data(), static_cast<int64_t>(audio.size()), emissions);
        quiet = g_parakeetAllocations.load() == start ? quiet + 1 : 0;
    }
    // A thread may still take a kind of work for the first time after the warm-up: what must
    // hold is that windows come that allocate nothing; one allocation in every window shows in all.
    int64_t fewest = std::numeric_limits<int64_t>::max();
    for (int w = 0; w < 4; ++w) {
        const int64_t before = g_parakeetAllocations.load();
        network->window(audio.data(), static_cast<int64_t>(audio.size()), emissions);
        fewest = std::min(fewest, g_parakeetAllocations.load() - before);
    }
    EXPECT_EQ(fewest, 0);
}

TEST_F(SmallNetwork, PredictionAndJointMatchTheReference)
{
    const int64_t H = shape.decoderHidden, J = shape.joint, D = shape.hidden, V = shape.vocabulary;
    const int64_t outputs = V + static_cast<int64_t>(shape.durations.size());
    const int64_t T = 3;
    const auto frames = randomFloats(static_cast<size_t>(T * D), 14);
    Published &pub = *published;
    // The LSTM layers: gates input, forget, cell, output; the start is zero state and input.
    std::vector<Matrix> h(2, Matrix(static_cast<size_t>(H), 0.0)), c = h;
    auto step = [&](const Matrix &input) {
        Matrix in = input;
        for (int l = 0; l < 2; ++l) {
            const std::string n = std::to_string(l);
            const Matrix gi = linear(in, 1, pub["decoder.lstm.weight_ih_l" + n], 4 * H, H, &pub["decoder.lstm.bias_ih_l" + n]);
            const Matrix gh = linear(h[static_cast<size_t>(l)], 1, pub["decoder.lstm.weight_hh_l" + n], 4 * H, H,
                                     &pub["decoder.lstm.bias_hh_l" + n]);
            for (int64_t j = 0; j < H; ++j) {
                auto g = [&](int64_t k) { return gi[static_cast<size_t>(k * H + j)] + gh[static_cast<size_t>(k * H + j)]; };
                double &cj = c[static_cast<size_t>(l)][static_cast<size_t>(j)];
                cj = sigmoid(g(1)) * cj + sigmoid(g(0)) * std::tanh(g(2));
                h[static_cast<size_t>(l)][static_cast<size_t>(j)] = sigmoid(g(3)) * std::tanh(cj);
            }
            in = h[static_cast<size_t>(l)];
        }
        return linear(in, 1, pub["decoder.decoder_projector.weight"], J, H, &pub["decoder.decoder_projector.bias"]);
    };
    auto joint = [&](const Matrix &predicted, int64_t t) {
        const Matrix e = linear(Matrix(frames.begin() + t * D, frames.begin() + (t + 1) * D), 1, pub["encoder_projector.weight"],
                                J, D, &pub["encoder_projector.bias"]);
        Matrix hidden(static_cast<size_t>(J));
        for (int64_t j = 0; j < J; ++j)
            hidden[static_cast<size_t>(j)] = std::max(0.0, e[static_cast<size_t>(j)] + predicted[static_cast<size_t>(j)]);
        return linear(hidden, 1, pub["joint.head.weight"], outputs, J, &pub["joint.head.bias"]);
    };
    Transducer &net = *network->transducer;
    net.begin(frames.data(), T);
    net.start();
    Matrix predicted = step(Matrix(static_cast<size_t>(H), 0.0));
    EXPECT_LT(relativeError(net.joint(2), joint(predicted, 2), static_cast<size_t>(outputs)), 1e-5);
    for (int64_t token : {7, 30, 7}) {
        net.predict(token);
        const auto &e = pub["decoder.embedding.weight"];
        predicted = step(Matrix(e.begin() + token * H, e.begin() + (token + 1) * H));
        for (int64_t t = 0; t < T; ++t)
            EXPECT_LT(relativeError(net.joint(t), joint(predicted, t), static_cast<size_t>(outputs)), 1e-5);
    }
    EXPECT_EQ(engineError([&] { net.predict(V); }).kind(), tensor::EngineError::Kind::invalidArguments);
    EXPECT_EQ(engineError([&] { net.joint(T); }).kind(), tensor::EngineError::Kind::invalidArguments);
}

TEST_F(SmallNetwork, FrontEndIsTheCentredLogMelOfItsDefinition)
{
    const int64_t count = 16000 + 123, hop = shape.hopLength, n = shape.fftSize, bins = n / 2 + 1, mels = shape.mels;
    const auto audio = randomFloats(static_cast<size_t>(count), 15, 0.3f);
    const FrontEnd &fe = *network->frontEnd;
    ASSERT_EQ(fe.frames(count), count / hop);
    const int64_t T = fe.frames(count);
    std::vector<float> out(static_cast<size_t>(T * mels));
    fe.features(audio.data(), count, out.data());

    const tensor::Tensor window = frontEndWindow(network->shape), fb = frontEndFilterbank(network->shape);
    std::vector<double> x(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        x[static_cast<size_t>(i)] = audio[static_cast<size_t>(i)] - (i ? 0.97 * audio[static_cast<size_t>(i - 1)] : 0.0);
    Matrix logMel(static_cast<size_t>(T * mels));
    for (int64_t t = 0; t < T; ++t) {
        std::vector<double> power(static_cast<size_t>(bins));
        for (int64_t k = 0; k < bins; ++k) {
            double re = 0, im = 0;
            for (int64_t i = 0; i < n; ++i) {
                const int64_t s = t * hop - n / 2 + i;
                const double v = s >= 0 && s < count ? x[static_cast<size_t>(s)] * window.data()[i] : 0.0;
                re += v * std::cos(2 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
                im -= v * std::sin(2 * M_PI * static_cast<double>(k * i) / static_cast<double>(n));
            }
            power[static_cast<size_t>(k)] = re * re + im * im;
        }
        for (int64_t m = 0; m < mels; ++m) {
            double e = 0;
            for (int64_t k = 0; k < bins; ++k)
                e += fb.data()[m * bins + k] * power[static_cast<size_t>(k)];
            logMel[static_cast<size_t>(t * mels + m)] = std::log(e + std::pow(2.0, -24));
        }
    }
    for (int64_t m = 0; m < mels; ++m) {
        double mean = 0, sq = 0;
        for (int64_t t = 0; t < T; ++t)
            mean += logMel[static_cast<size_t>(t * mels + m)] / static_cast<double>(T);
        for (int64_t t = 0; t < T; ++t)
            sq += std::pow(logMel[static_cast<size_t>(t * mels + m)] - mean, 2);
        const double sd = std::sqrt(sq / static_cast<double>(T - 1)) + 1e-5;
        for (int64_t t = 0; t < T; ++t)
            logMel[static_cast<size_t>(t * mels + m)] = (logMel[static_cast<size_t>(t * mels + m)] - mean) / sd;
    }
    EXPECT_LT(relativeError(out, logMel, logMel.size()), 1e-3);

    // Silence: every band constant, so every feature 0, not NaN; one frame: the same.
    for (int64_t samples : {int64_t{1600}, hop}) {
        std::vector<float> silent(static_cast<size_t>(samples), 0.0f), f(static_cast<size_t>(fe.frames(samples) * mels), 1.0f);
        fe.features(silent.data(), samples, f.data());
        for (float v : f)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(FrontEndTables, HannWindowAndSlaneyMelFilters)
{
    NetworkShape s; // the published model's: 512-point frames, 400-sample window, 128 bands
    const tensor::Tensor w = frontEndWindow(s), fb = frontEndFilterbank(s);
    ASSERT_EQ(w.size(), 512);
    // Symmetric Hann of 400 centred in 512: zero outside [56, 456), zero at both ends, 1 between.
    EXPECT_EQ(w.data()[55], 0.0f);
    EXPECT_EQ(w.data()[56], 0.0f);
    EXPECT_EQ(w.data()[455], 0.0f);
    EXPECT_NEAR(w.data()[56 + 199], 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(w.data()[56 + 100], w.data()[56 + 299]);
    ASSERT_EQ(fb.shape(), (std::vector<int64_t>{128, 257}));
    double lastPeak = -1;
    for (int64_t m = 0; m < 128; ++m) {
        double area = 0, peak = 0;
        int64_t at = 0;
        for (int64_t k = 0; k < 257; ++k) {
            const float v = fb.data()[m * 257 + k];
            ASSERT_GE(v, 0.0f);
            area += v * 16000.0 / 512.0;
            if (v > peak)
                peak = v, at = k;
        }
        EXPECT_GE(static_cast<double>(at), lastPeak) << m;
        lastPeak = static_cast<double>(at);
        // Area normalisation: each triangle holds 1 over its width in Hz (where enough bins
        // sample it: the widest, at the top).
        if (m >= 110) {
            EXPECT_NEAR(area, 1.0, 0.05) << m;
        }
    }
    // The first filter by hand: mel edges 0, 0.3507 and 0.7015 (8 kHz is mel 45.245, over 129
    // steps), linear below 1 kHz at 200/3 Hz a mel: 0, 23.38 and 46.77 Hz; bin 1 (31.25 Hz) is on
    // its falling side, times 2 / 46.77 Hz.
    EXPECT_NEAR(fb.data()[1], (46.768 - 31.25) / 23.384 * 2.0 / 46.768, 1e-4);
    // No filter reaches 0 Hz: the first starts there at zero.
    for (int64_t m = 0; m < 128; ++m)
        EXPECT_EQ(fb.data()[m * 257], 0.0f) << m;
}
