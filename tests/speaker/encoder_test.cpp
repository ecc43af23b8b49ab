// The tensor layer's LSTM against a plain reference, the speaker encoder made from a converted
// legacy file, its voice prints and the diarizer's contract.
#include "torchfile.h"

#include <speaker/speaker.h>

#include <tensor/errors.h>
#include <tensor/tensor.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace speaker {
namespace {

// The gate function of the LSTM reference below; it maps any value into the range 0 to 1.
float logistic(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// Repeatable pseudo-random values: the same seed gives the same vector on each run. The unsigned
// multiplication wraps by definition, and the top 24 bits, divided by 2^23 and lowered by 1, fall
// in [-1, 1). 24 bits fit a float exactly, so the upper end is never rounded up to 1.
std::vector<float> filled(int64_t n, uint32_t seed)
{
    std::vector<float> v(static_cast<size_t>(n));
    for (auto &x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = static_cast<float>(seed >> 8) / 8388608.0f - 1.0f;
    }
    return v;
}

TEST(TensorLstm, MatchesTheStepByStepReference)
{
    // The four sizes all differ, so a mixed-up dimension or stride changes the result instead of
    // passing by chance.
    const int64_t B = 3, T = 5, I = 7, H = 6;
    const tensor::Tensor wIH({4 * H, I}, filled(4 * H * I, 1).data()), wHH({4 * H, H}, filled(4 * H * H, 2).data()),
        bIH({4 * H}, filled(4 * H, 3).data()), bHH({4 * H}, filled(4 * H, 4).data());
    const std::vector<float> x = filled(B * T * I, 5);
    // Without biases the layer gets null pointers, and the reference starts its sums from zero to
    // match.
    for (const bool biases : {true, false}) {
        std::vector<float> y(static_cast<size_t>(B * T * H));
        tensor::ops::lstm(x.data(), B, T, wIH, wHH, biases ? &bIH : nullptr, biases ? &bHH : nullptr, y.data());
        for (int64_t b = 0; b < B; ++b) {
            // Each sequence of the batch starts from a zero hidden and cell state; nothing carries
            // over from the previous one.
            std::vector<double> h(static_cast<size_t>(H), 0), c(static_cast<size_t>(H), 0);
            for (int64_t t = 0; t < T; ++t) {
                std::vector<double> g(static_cast<size_t>(4 * H));
                // All 4 * H sums are finished before any h changes, because every gate reads the
                // hidden state of the previous step. Updating h inside this loop would mix two
                // steps.
                for (int64_t r = 0; r < 4 * H; ++r) {
                    double s = biases ? bIH.data()[r] + bHH.data()[r] : 0.0;
                    for (int64_t i = 0; i < I; ++i)
                        s += wIH.data()[r * I + i] * x[static_cast<size_t>((b * T + t) * I + i)];
                    for (int64_t j = 0; j < H; ++j)
                        s += wHH.data()[r * H + j] * h[static_cast<size_t>(j)];
                    g[static_cast<size_t>(r)] = s;
                }
                for (int64_t j = 0; j < H; ++j) {
                    // The rows hold four blocks of H: input gate, forget gate, candidate and
                    // output gate, in that order. With H = 6 the forget gate of unit 2 is row 1 *
                    // 6 + 2 = 8.
                    const auto at = [&](int64_t k) { return static_cast<float>(g[static_cast<size_t>(k * H + j)]); };
                    // The cell must be updated before the hidden state, which is computed from the
                    // new cell value.
                    c[static_cast<size_t>(j)] = logistic(at(1)) * c[static_cast<size_t>(j)] + logistic(at(0)) * std::tanh(at(2));
                    h[static_cast<size_t>(j)] = logistic(at(3)) * std::tanh(c[static_cast<size_t>(j)]);
                    // The output is laid out by sequence, then step, then unit. The reference sums
                    // in double precision, so the two agree only within a tolerance.
                    EXPECT_NEAR(y[static_cast<size_t>((b * T + t) * H + j)], h[static_cast<size_t>(j)], 1e-5);
                }
            }
        }
    }
    // With the weights swapped, the hidden-to-hidden matrix is 24 by 7 where 24 by 6 is needed.
    // The output pointer is null, so the shapes have to be refused before anything is written.
    EXPECT_THROW(tensor::ops::lstm(x.data(), B, T, wHH, wIH, nullptr, nullptr, nullptr), tensor::EngineError);
}

// Gives each test a folder of its own for the installed encoder, and removes it afterwards even
// when an assertion has ended the test early.
class SpeakerEncoderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id and the test name keep test processes running at the same time out of
        // each other's folders.
        folder = std::filesystem::temp_directory_path() /
                 ("vesko-speaker-" + std::to_string(::getpid()) + "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Only clears leftovers. The folder is not created here, so installSpeakerEncoder is
        // called with a path that does not exist yet.
        std::filesystem::remove_all(folder);
    }
    void TearDown() override { std::filesystem::remove_all(folder); }

    std::filesystem::path folder;
};

// Speech-like noise shaped by a pitch: one "voice" per pitch.
std::vector<float> voiced(double seconds, double pitch, uint32_t seed)
{
    // Lengths are in samples at 16000 a second, so 2.5 seconds make 40000 values.
    std::vector<float> v(static_cast<size_t>(seconds * 16000));
    const std::vector<float> noise = filled(static_cast<int64_t>(v.size()), seed);
    for (size_t i = 0; i < v.size(); ++i)
        v[i] = 0.05f * static_cast<float>(std::sin(2 * M_PI * pitch * static_cast<double>(i) / 16000.0)) + 0.01f * noise[i];
    return v;
}

TEST_F(SpeakerEncoderTest, InstallsTheEncoderAndTakesItsShapesFromTheFile)
{
    // The arguments of smallEncoder are the number of LSTM layers and their width. The embedding
    // is still 256 long, because the final linear layer sets its size and not the LSTM.
    installSpeakerEncoder(test::torchFile(test::smallEncoder(3, 8)), folder);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder / speakerEncoderFile));
    const SpeakerEncoder encoder(folder);
    EXPECT_EQ(encoder.mels(), 40);
    EXPECT_EQ(encoder.embeddingSize(), 256);
    const std::vector<float> audio = voiced(2.5, 150, 1);
    // There is one frame for each 160 samples and one more: 40000 / 160 + 1 = 251 frames of 40
    // values, 10040 in all.
    EXPECT_EQ(encoder.melFrames(audio.data(), static_cast<int64_t>(audio.size())).size(), (audio.size() / 160 + 1) * 40);
    const std::vector<float> e = encoder.embedUtterance(audio.data(), static_cast<int64_t>(audio.size()));
    ASSERT_EQ(e.size(), 256u);
    double norm = 0;
    for (const float x : e) {
        // The values pass through a ReLU before they are scaled to unit length, so none can be
        // negative.
        EXPECT_GE(x, 0.0f);
        norm += x * x;
    }
    EXPECT_NEAR(norm, 1.0, 1e-4);
    // Silence has no direction to scale to unit length; the result is an empty vector, not zeros
    // and not an exception.
    const std::vector<float> silence(32000, 0.0f);
    EXPECT_TRUE(encoder.embedUtterance(silence.data(), 32000).empty());
}

TEST_F(SpeakerEncoderTest, RefusesDamagedFilesAndKeepsNothing)
{
    const std::string good = test::torchFile(test::smallEncoder(2, 8));
    // Dropping the last tensor leaves a file that is whole as a container but incomplete as an
    // encoder.
    auto withoutLinear = test::smallEncoder(2, 8);
    withoutLinear.pop_back();
    auto wrongWidth = test::smallEncoder(2, 8);
    // The tensor is picked by position, so its name is checked first; a changed order in
    // smallEncoder would otherwise damage a different one.
    ASSERT_EQ(wrongWidth[5].name, "lstm.weight_ih_l1");
    // The second layer reads the first one's output, which is 8 wide, so a width of 9 contradicts
    // it. The values are resized along with the shape, leaving the mismatch between layers as the
    // only error.
    wrongWidth[5].shape = {4 * 8, 9};
    wrongWidth[5].values.resize(4 * 8 * 9);
    const std::string cases[] = {good.substr(0, good.size() / 2), good.substr(0, good.size() - 1),
                                 test::torchFile(withoutLinear), test::torchFile(wrongWidth)};
    for (const std::string &bad : cases) {
        EXPECT_THROW(installSpeakerEncoder(bad, folder), tensor::EngineError);
        // A refused install must not leave a file that a later load would take for an installed
        // encoder.
        EXPECT_FALSE(std::filesystem::exists(folder / speakerEncoderFile));
    }
    // Written out instead of using EXPECT_THROW because the kind matters: a missing file has to be
    // told apart from a damaged one.
    try {
        const SpeakerEncoder missing(folder);
        ADD_FAILURE() << "an encoder without its file";
    } catch (const tensor::EngineError &error) {
        EXPECT_EQ(error.kind(), tensor::EngineError::Kind::weightsNotFound);
    }
    // A file damaged after installation is refused when the encoder loads.
    installSpeakerEncoder(good, folder);
    std::filesystem::resize_file(folder / speakerEncoderFile, 100);
    // The braces are needed: with parentheses the statement would declare a variable called folder
    // instead of loading from the fixture's folder.
    EXPECT_THROW(SpeakerEncoder{folder}, tensor::EngineError);
}

TEST_F(SpeakerEncoderTest, PrintsOfThreeToThirtySecondsOfOneSpeaker)
{
    installSpeakerEncoder(test::torchFile(test::smallEncoder(2, 8)), folder);
    const SpeakerEncoder encoder(folder);
    const VoicePrinter printer(encoder);
    // The projection is orthonormal and leaves out the all-ones direction.
    const auto &p = printer.projection();
    // The projection is stored row by row, 256 values to a row. The steps of 17 and 13 sample 8 by
    // 10 pairs of rows instead of comparing all 128 with each other.
    for (int64_t r = 0; r < VoicePrinter::printSize; r += 17)
        for (int64_t s = 0; s < VoicePrinter::printSize; s += 13) {
            double d = 0, ones = 0;
            for (int64_t i = 0; i < 256; ++i) {
                d += p[static_cast<size_t>(r * 256 + i)] * p[static_cast<size_t>(s * 256 + i)];
                // A row that sums to zero ignores a constant added to all 256 values, so such a
                // shift of the embedding does not change the print.
                ones += p[static_cast<size_t>(r * 256 + i)];
            }
            EXPECT_NEAR(d, r == s ? 1.0 : 0.0, 1e-5);
            EXPECT_NEAR(ones, 0.0, 1e-4);
        }
    const std::vector<float> audio = voiced(45, 120, 7);
    // Three seconds are 48000 samples; one sample less gives no print.
    EXPECT_FALSE(printer.voicePrint(audio.data(), 47999));
    const auto print = printer.voicePrint(audio.data(), 48000);
    ASSERT_TRUE(print);
    ASSERT_EQ(print->size(), 128u);
    double norm = 0;
    for (const float x : *print)
        norm += x * x;
    EXPECT_NEAR(norm, 1.0, 1e-5);
    // Audio beyond the first 30 seconds has no influence, so 45 seconds give exactly the same
    // print.
    EXPECT_EQ(printer.voicePrint(audio.data(), 45 * 16000), printer.voicePrint(audio.data(), 30 * 16000));
    // Four seconds is above the minimum length, so it is the silence that is refused here and not
    // the duration.
    const std::vector<float> silence(64000, 0.0f);
    EXPECT_FALSE(printer.voicePrint(silence.data(), 64000));
}

TEST_F(SpeakerEncoderTest, DiarizesOnlySpeechAndHonoursTheCount)
{
    installSpeakerEncoder(test::torchFile(test::smallEncoder(2, 8)), folder);
    const SpeakerEncoder encoder(folder);
    // Two voices of 6 seconds each, one after the other: 192000 samples with the change at 6.0
    // seconds.
    std::vector<float> audio = voiced(6, 110, 1);
    const std::vector<float> other = voiced(6, 260, 2);
    audio.insert(audio.end(), other.begin(), other.end());
    const auto n = static_cast<int64_t>(audio.size());
    // One speech probability for each speechFrameSamples samples; the extra entry covers a last,
    // incomplete frame.
    const std::vector<float> allSpeech(static_cast<size_t>(n / speechFrameSamples + 1), 1.0f);
    // Neither zero probabilities nor an empty list count as speech, and asking for two speakers
    // does not produce spans without it.
    EXPECT_TRUE(diarize(encoder, audio.data(), n, std::vector<float>(allSpeech.size(), 0.0f), std::nullopt).empty());
    EXPECT_TRUE(diarize(encoder, audio.data(), n, {}, 2).empty());
    for (const int count : {1, 2}) {
        const auto spans = diarize(encoder, audio.data(), n, allSpeech, count);
        ASSERT_FALSE(spans.empty());
        std::set<int> speakers;
        for (const auto &s : spans) {
            speakers.insert(s.speaker);
            EXPECT_LT(s.start, s.end);
            EXPECT_LE(s.end, static_cast<double>(n) / 16000 + 1e-9);
        }
        // The count is an upper limit: asking for two may still yield one, if the embeddings do
        // not separate.
        EXPECT_LE(static_cast<int>(speakers.size()), count);
        // The speaker heard first has number 0.
        EXPECT_EQ(spans.front().speaker, 0);
    }
    // Speech only in the second half: no span before it.
    std::vector<float> secondHalf(allSpeech.size(), 0.0f);
    for (size_t i = secondHalf.size() / 2 + 1; i < secondHalf.size(); ++i)
        secondHalf[i] = 0.9f;
    // Speech begins at about 6 seconds; a span may start up to 0.3 seconds earlier, so the limit
    // is 5.7.
    for (const auto &s : diarize(encoder, audio.data(), n, secondHalf, std::nullopt))
        EXPECT_GE(s.start, 6.0 - 0.3);
    // A count of zero is an error, unlike missing speech, which gives an empty result.
    EXPECT_THROW(diarize(encoder, audio.data(), n, allSpeech, 0), tensor::EngineError);
}

// Windows run in groups on the pool's threads, a chunk of steps at a time: the embeddings are
// the layer-by-layer stack's over all of them at once, to the bit, on the own kernels' paths and
// every thread count (each row of a product is summed alike whatever the rows around it), with
// the weights laid out at load for the path in use or (an encoder loaded under another path)
// laid out by each product; OpenBLAS sums by the product's shape, so there they are only alike.
TEST_F(SpeakerEncoderTest, EmbedsWindowsAsTheLayerByLayerStackToTheBit)
{
    const int64_t H = 96, M = 40, T = SpeakerEncoder::windowFrames, frames = 400;
    const std::vector<test::FileTensor> weights = test::smallEncoder(3, H);
    installSpeakerEncoder(test::torchFile(weights), folder);
    // Loaded before the loop changes the kernel path, so in later rounds its weights may be laid
    // out for a path other than the one in use.
    const SpeakerEncoder loadedFirst(folder);
    std::map<std::string, tensor::Tensor> named;
    for (const test::FileTensor &w : weights)
        named.emplace(w.name, tensor::Tensor(w.shape, w.values.data()));
    std::vector<float> mel = filled(frames * M, 9);
    // Squaring makes the input non-negative.
    for (float &v : mel)
        v = v * v;
    tensor::ComputePool &pool = tensor::ComputePool::shared();
    // The thread count and kernel path are shared settings that outlast this test, so both are
    // kept here and put back at the end.
    const int previousThreads = pool.threadCount();
    const tensor::KernelPath previousPath = tensor::kernelPath();
    for (const tensor::KernelPath path : tensor::allKernelPaths()) {
        // The list names paths whether or not this machine can run them, so the unavailable ones
        // are passed over.
        if (!tensor::kernelPathAvailable(path) || path == tensor::KernelPath::Amx)
            continue;
        tensor::setKernelPath(path);
        const SpeakerEncoder loadedNow(folder);
        for (const int64_t W : {int64_t(1), int64_t(5), int64_t(66)}) {
            std::vector<int64_t> starts;
            std::vector<float> gains;
            for (int64_t i = 0; i < W; ++i) {
                // The starts are spread evenly over the first 340 frames: five windows begin at 0,
                // 68, 136, 204 and 272. Each window has a different gain, so a gain applied to the
                // wrong window shows up.
                starts.push_back(i * (frames - 60) / W); // the last windows run past the frames
                gains.push_back(0.5f + 0.01f * static_cast<float>(i));
            }
            // The reference: every window in one batch through tensor::ops::lstm, layer by layer.
            std::vector<float> x(static_cast<size_t>(W * T * M), 0.0f);
            // Steps past the last frame keep the zeros x was filled with, so the reference defines
            // a window running off the end as padded with silence.
            for (int64_t i = 0; i < W; ++i)
                for (int64_t t = 0; t < T && starts[static_cast<size_t>(i)] + t < frames; ++t)
                    for (int64_t m = 0; m < M; ++m)
                        x[static_cast<size_t>((i * T + t) * M + m)] =
                            mel[static_cast<size_t>((starts[static_cast<size_t>(i)] + t) * M + m)] * gains[static_cast<size_t>(i)];
            std::vector<float> in = x, y;
            // Each layer reads the whole output of the one before it. The first input is 40 wide
            // and the later ones 96, which the layer takes from its weights.
            for (int l = 0; l < 3; ++l) {
                const std::string n = std::to_string(l);
                y.assign(static_cast<size_t>(W * T * H), 0.0f);
                tensor::ops::lstm(in.data(), W, T, named.at("lstm.weight_ih_l" + n), named.at("lstm.weight_hh_l" + n),
                                  &named.at("lstm.bias_ih_l" + n), &named.at("lstm.bias_hh_l" + n), y.data());
                in = y;
            }
            std::vector<float> last(static_cast<size_t>(W * H)), expected(static_cast<size_t>(W * 256));
            // Only the hidden state of a window's last step goes on to the linear layer: for
            // window i, row i * T + T - 1.
            for (int64_t i = 0; i < W; ++i)
                std::copy(y.begin() + (i * T + T - 1) * H, y.begin() + (i * T + T) * H, last.begin() + i * H);
            tensor::ops::linear(last.data(), W, named.at("linear.weight"), &named.at("linear.bias"), expected.data());
            tensor::ops::relu(expected.data(), W * 256);
            for (int64_t i = 0; i < W; ++i) {
                const auto unit = unitLength(std::vector<float>(expected.begin() + i * 256, expected.begin() + (i + 1) * 256));
                ASSERT_TRUE(unit);
                std::copy(unit->begin(), unit->end(), expected.begin() + i * 256);
            }
            // The same expected values serve three runs: one thread, four threads, and four
            // threads with the encoder loaded before the path was chosen.
            for (const auto &[threads, encoder] : {std::pair<int, const SpeakerEncoder *>{1, &loadedNow}, {4, &loadedNow},
                                                   {4, &loadedFirst}}) {
                pool.setThreadCount(threads);
                const std::vector<float> got = encoder->embedWindows(mel, frames, starts, gains);
                ASSERT_EQ(got.size(), expected.size());
                // The path is part of the loop condition, so this runs for Blas only and the exact
                // comparison below for the others. Both vectors have unit length, so their dot
                // product is the cosine of the angle between them, and 1 means the same direction.
                for (int64_t i = 0; i < W && path == tensor::KernelPath::Blas; ++i) {
                    double alike = 0;
                    for (int64_t k = i * 256; k < (i + 1) * 256; ++k)
                        alike += double(got[static_cast<size_t>(k)]) * double(expected[static_cast<size_t>(k)]);
                    ASSERT_GT(alike, 0.999) << W << " windows, " << threads << " threads, window " << i;
                }
                for (size_t k = 0; k < got.size() && path != tensor::KernelPath::Blas; ++k)
                    ASSERT_EQ(got[k], expected[k]) << tensor::kernelPathName(path) << ", " << W << " windows, " << threads
                                                   << " threads, value " << k << (encoder == &loadedFirst ? ", loaded first" : "");
            }
        }
    }
    // Puts the shared settings back, so that tests run later in this process do not depend on the
    // last path tried.
    tensor::setKernelPath(previousPath);
    pool.setThreadCount(previousThreads);
}

// The published file itself, where VESKO_SPEAKER_PUBLISHED names it (the installation's tests
// fetch it; here it is optional).
TEST_F(SpeakerEncoderTest, ReadsThePublishedModel)
{
    const char *published = std::getenv("VESKO_SPEAKER_PUBLISHED");
    // GTEST_SKIP also returns from the test, so the null pointer never reaches the stream.
    if (!published)
        GTEST_SKIP() << "VESKO_SPEAKER_PUBLISHED unset";
    // Binary mode keeps the bytes as they are; translated line ends would damage the model on
    // platforms that convert them.
    std::ifstream in(published, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    installSpeakerEncoder(bytes.str(), folder);
    const SpeakerEncoder encoder(folder);
    // The sizes come from the file, so this confirms that the real model has the same 40 mel bands
    // and 256 values as the small encoders made for the other tests.
    EXPECT_EQ(encoder.mels(), 40);
    EXPECT_EQ(encoder.embeddingSize(), 256);
}

} // namespace
} // namespace speaker
