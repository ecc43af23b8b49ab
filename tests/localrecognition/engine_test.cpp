// The engine's greedy search, windows and timed words over scripted models, and the engine
// over the small random GigaAM network against the tensor engine itself.
#include "acceleratedgigafrontend.h"
#include "dictationchunks.h"
#include "gigaamcoreml.h"
#include "localrectestutil.h"
#include "scriptedmodels.h"

#include <gigaam/recognizer.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vesko;
using namespace vesko::localrecognition;
using namespace localrec::test;

namespace {

class ScriptedEngine : public ::testing::Test {
protected:
    TempDir dir;
    Script script;
    std::unique_ptr<GigaAMCoreML> engine;
    InferenceCancellation unlimited{Clock::system(), std::numeric_limits<double>::infinity()};

    void SetUp() override { writeFullVocabularyResources(dir.path()); }
    GigaAMCoreML &make()
    {
        ScriptedSource source(script);
        engine = std::make_unique<GigaAMCoreML>(source, dir.path(), false);
        return *engine;
    }
};

} // namespace

TEST_F(ScriptedEngine, BlankKeepsThePredictionAndTheStateMovesOnlyOnEmission)
{
    script.encodedFrames = script.encodedLength = 3;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 0 && emitted == 0 ? 5 : 1024; };
    auto result = make().decodeWindow(noise(8000), unlimited);
    EXPECT_EQ(script.decoderTokens, (std::vector<int32_t>{1024, 5}));
    EXPECT_EQ(script.decoderHIn, (std::vector<float>{0, 1}));
    EXPECT_EQ(result.statistics["jointSteps"], 4);
    EXPECT_EQ(result.statistics["predictorCalls"], 2);
    for (const char *key : {"frontendSeconds", "encoderSeconds", "rnntSeconds"})
        EXPECT_GE(result.statistics.at(key), 0) << key;
    EXPECT_EQ(engine->tokenEvents(), (std::vector<std::pair<int64_t, double>>{{5, 0.0}}));
    EXPECT_EQ(result.text, "p5");
}

TEST_F(ScriptedEngine, TenSymbolsEndAFrameAndTheNextFrameStartsWithAPrediction)
{
    script.encodedFrames = script.encodedLength = 2;
    script.joint = [](int64_t frame, int64_t, int) { return frame == 0 ? 7 : 1024; };
    auto result = make().decodeWindow(noise(8000), unlimited);
    std::vector<int32_t> tokens{1024};
    tokens.insert(tokens.end(), 10, 7);
    EXPECT_EQ(script.decoderTokens, tokens);
    EXPECT_EQ(script.decoderHIn.back(), 10.0f); // the tenth symbol's state was committed
    EXPECT_EQ(result.statistics["jointSteps"], 11);
    EXPECT_EQ(result.statistics["predictorCalls"], 11);
    EXPECT_EQ(engine->tokenEvents().size(), 10u);
}

TEST_F(ScriptedEngine, EqualLogitsGoToTheLowestId)
{
    script.encodedFrames = script.encodedLength = 1;
    script.tieWithBlank = true;
    script.joint = [](int64_t, int64_t, int emitted) { return emitted == 0 ? 9 : 1024; };
    make().decodeWindow(noise(8000), unlimited);
    ASSERT_FALSE(engine->tokenEvents().empty());
    EXPECT_EQ(engine->tokenEvents().front().first, 9);
}

TEST_F(ScriptedEngine, FramesDecodedAreTheSmallerOfTAndTheReportedLength)
{
    for (auto [T, length, steps] : std::vector<std::tuple<int64_t, int64_t, int>>{{4, 50, 4}, {6, 2, 2}, {5, -3, 0}}) {
        script.encodedFrames = T;
        script.encodedLength = length;
        script.jointSteps = 0;
        make().decodeWindow(noise(8000), unlimited);
        EXPECT_EQ(script.jointSteps, steps) << T << " " << length;
    }
}

TEST_F(ScriptedEngine, FloatSixteenEncoderOutputIsReadToo)
{
    script.encodedType = MLDataType::float16;
    script.encodedFrames = script.encodedLength = 4;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 3 && emitted == 0 ? 6 : 1024; };
    make().decodeWindow(noise(8000), unlimited);
    EXPECT_EQ(engine->tokenEvents(), (std::vector<std::pair<int64_t, double>>{{6, 3 * 0.04}}));
}

TEST_F(ScriptedEngine, LengthInputAndWindowCapacity)
{
    GigaAMCoreML &e = make();
    EXPECT_EQ(e.featureFrames(), 101);
    EXPECT_EQ(e.windowCapacity(), 100 * 160 + 320);
    for (auto [n, length] : std::vector<std::pair<int64_t, int32_t>>{
             {1, 1}, {160, 1}, {161, 1}, {319, 1}, {320, 1}, {479, 1}, {480, 2}, {16320, 101}}) {
        script.lengths.clear();
        e.decodeWindow(noise(n), unlimited);
        ASSERT_EQ(script.lengths.size(), 1u);
        EXPECT_EQ(script.lengths[0], length) << n;
    }
    try {
        e.decodeWindow(noise(16321), unlimited);
        FAIL() << "no error";
    } catch (const GigaAMCoreMLError &error) {
        EXPECT_STREQ(error.what(), "Core ML window exceeded");
        EXPECT_EQ(error.message(), "Core ML window exceeded");
    }
    // The whole-call path refuses it the same way (a 20 s window does not fit this encoder).
    EXPECT_THROW(e.transcribe(noise(16321), 20, unlimited), GigaAMCoreMLError);
    EXPECT_EQ(e.transcribe({}, 20, unlimited).text, "");
    EXPECT_TRUE(e.timedWords(0).empty());
}

TEST_F(ScriptedEngine, TwentySecondWindowsFitA1999FrameEncoderAndCarryTheirOffset)
{
    script.featureFrames = 1999;
    script.encodedFrames = script.encodedLength = 3;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 2 && emitted == 0 ? 3 : 1024; };
    GigaAMCoreML &e = make();
    EXPECT_EQ(e.windowCapacity(), 320000);
    auto one = e.transcribe(noise(320000), 20, unlimited);
    EXPECT_EQ(script.encoderRuns, 1);
    EXPECT_EQ(one.statistics["jointSteps"], 4);

    const std::vector<float> s = noise(16000 * 25);
    const auto windows = DictationChunks::windows(s, 20);
    ASSERT_EQ(windows.size(), 2u);
    auto two = e.transcribe(s, 20, unlimited);
    EXPECT_EQ(two.statistics["jointSteps"], 8); // summed over the windows
    ASSERT_EQ(e.tokenEvents().size(), 2u);       // reset at the start of the call
    EXPECT_DOUBLE_EQ(e.tokenEvents()[0].second, 0.08);
    EXPECT_DOUBLE_EQ(e.tokenEvents()[1].second, 0.08 + static_cast<double>(windows[0].size()) / 16000.0);
    EXPECT_EQ(two.text, "w3 w3");
}

TEST_F(ScriptedEngine, TimedWordsFromPieces)
{
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81при", "вет", "\xE2\x96\x81", "а", "\xE2\x96\x81\tда\xE2\x96\x81", "<s>"}, 6);
    script.encodedFrames = script.encodedLength = 8;
    // frame: 0 "вет" (first piece, no marker), 1 "▁при", 2 "вет", 3 the special id 6 (no piece),
    // 4 "▁" (empty word), 5 "а", 7 "▁\tда▁".
    const std::map<int64_t, int64_t> ids = {{0, 2}, {1, 1}, {2, 2}, {3, 6}, {4, 3}, {5, 4}, {7, 5}};
    script.joint = [&ids](int64_t frame, int64_t, int emitted) {
        auto it = ids.find(frame);
        return emitted == 0 && it != ids.end() ? it->second : 1024;
    };
    GigaAMCoreML &e = make();
    e.transcribe(noise(8000), 20, unlimited);
    const std::vector<GigaAMTimedWord> words = e.timedWords(0.3);
    const std::vector<GigaAMTimedWord> expected = {
        {"вет", 0.0, 0.04},
        {"привет", 0.04, 0.12},
        {"а", 0.16, 0.24},  // the marker-only piece starts an empty word, "а" joins it
        {"да", 0.28, 0.3},  // less than a frame before the end
    };
    ASSERT_EQ(words.size(), expected.size());
    for (size_t i = 0; i < words.size(); ++i) {
        EXPECT_EQ(words[i].text, expected[i].text) << i;
        EXPECT_NEAR(words[i].start, expected[i].start, 1e-9) << i;
        EXPECT_NEAR(words[i].end, expected[i].end, 1e-9) << i;
    }
    // Nothing reaches past the duration.
    for (const auto &w : e.timedWords(0.1)) {
        EXPECT_LE(w.start, 0.1);
        EXPECT_LE(w.end, 0.1);
    }
}

TEST(SmallNetworkEngine, EncoderAndTextMatchTheTensorEngineOnOneWindow)
{
    const auto hp = gigaam::test::smallModelParams();
    gigaam::GigaAMConfiguration config;
    config.modelDirectory = smallModelDir();
    gigaam::GigaAMRecognizer reference(config, hp);

    GigaAMTensorModelSource source(smallModelDir(), hp);
    std::unique_ptr<MLModel> encoder = source.loadEncoder(MLComputeUnits::cpuAndNeuralEngine);
    const std::vector<float> s = gigaam::test::syntheticAudio(320000);

    // The same features through both encoders: the same values.
    const gigaam::MelFeatures mel = reference.model().melProcessor().features(s);
    ASSERT_EQ(mel.frameCount, 1999);
    const gigaam::GigaAMEncoderOutput theirs =
        reference.model().encoder()(gigaam::Tensor({1, 64, 1999}, mel.values.data()), 1999);
    MLMultiArray features({1, 64, 1999}, MLDataType::float32), length({1}, MLDataType::int32);
    std::copy(mel.values.begin(), mel.values.end(), features.float32());
    length.int32()[0] = 1999;
    const MLFeatureProvider mine = encoder->prediction({{"features", features}, {"length", length}});
    const MLMultiArray &encoded = mine.at("encoded");
    ASSERT_EQ(encoded.shape(), theirs.encoded.shape());
    EXPECT_EQ(mine.at("encoded_len").int32()[0], theirs.length);
    for (int64_t i = 0; i < encoded.count(); ++i)
        ASSERT_EQ(encoded.float32()[i], theirs.encoded.data()[i]) << i;

    // A window through the engine (its own front end, an encoder sized to the clip) gives the
    // reference's tokens.
    gigaam::GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const gigaam::Tensor audio = fixture.array("audio");
    const std::vector<float> clip(audio.data(), audio.data() + audio.size());
    GigaAMCoreML::Options options;
    options.hyperParams = hp;
    options.featureFrames = (static_cast<int64_t>(clip.size()) - 320) / 160 + 1;
    GigaAMCoreML engine(smallModelDir(), smallModelDir(), false, options);
    EXPECT_EQ(engine.blankId(), hp.blankId);
    EXPECT_EQ(engine.loadingTimings().size(), 4u);
    InferenceCancellation unlimited(Clock::system(), std::numeric_limits<double>::infinity());
    const auto result = engine.transcribe(clip, 20, unlimited);
    const gigaam::GigaAMResult expected = reference.transcribe(clip, 16000);
    std::vector<int64_t> ids;
    for (const auto &e : engine.tokenEvents())
        ids.push_back(e.first);
    EXPECT_EQ(ids, reference.model().transcribe(clip, 16000).tokenIds);
    EXPECT_FALSE(ids.empty());
    EXPECT_EQ(result.text.toStdString(), expected.text);
}

// The encoder's fixed 20 s input is the window followed by padding. The padding is masked: the
// real frames' outputs are those of the unpadded window whatever the padding holds, the padded
// output frames are zero, and the engine emits the tokens (and times) of an encoder that takes
// just the window.
TEST(SmallNetworkEngine, PaddingOfTheFixedInputChangesNeitherTheRealFramesNorTheTokens)
{
    const auto hp = gigaam::test::smallModelParams();
    gigaam::GigaAMConfiguration config;
    config.modelDirectory = smallModelDir();
    gigaam::GigaAMRecognizer reference(config, hp);
    const gigaam::GigaAMEncoder &unpadded = reference.model().encoder();
    GigaAMTensorModelSource source(smallModelDir(), hp);
    std::unique_ptr<MLModel> encoder = source.loadEncoder(MLComputeUnits::cpuAndNeuralEngine);
    const AcceleratedGigaFrontend frontend(smallModelDir());
    GigaAMCoreML::Options options;
    options.hyperParams = hp;
    GigaAMCoreML padded(smallModelDir(), smallModelDir(), false, options);
    constexpr int64_t F = GigaAMTensorModelSource::defaultFeatureFrames;
    ASSERT_EQ(padded.featureFrames(), F);
    const int64_t outputFrames = unpadded.preEncoder().outputLength(F);
    InferenceCancellation unlimited(Clock::system(), std::numeric_limits<double>::infinity());

    // The fixture's clip (the small network emits tokens for it), repeated to each length.
    gigaam::GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const gigaam::Tensor audio = fixture.array("audio");
    const std::vector<float> speech(audio.data(), audio.data() + audio.size());

    size_t tokensSeen = 0;
    for (const int64_t n : {int64_t{160}, int64_t{319}, int64_t{320}, int64_t{9600}, int64_t{48077}, int64_t{199999},
                            int64_t{319999}, int64_t{320000}}) {
        SCOPED_TRACE(n);
        std::vector<float> clip(static_cast<size_t>(n));
        for (size_t i = 0; i < clip.size(); ++i)
            clip[i] = speech[i % speech.size()];
        std::vector<float> buffer(static_cast<size_t>(padded.windowCapacity()), 0.0f);
        std::copy(clip.begin(), clip.end(), buffer.begin());
        const AcceleratedGigaFrontend::Features mel = frontend.features(buffer);
        ASSERT_EQ(mel.frames, F);
        const int64_t length = n <= 160 ? 1 : (n - 320) / 160 + 1;

        gigaam::Tensor real = gigaam::Tensor::uninitialized({1, 64, length});
        for (int64_t band = 0; band < 64; ++band)
            std::memcpy(real.data() + band * length, mel.values.data() + band * F,
                        static_cast<size_t>(length) * sizeof(float));
        const gigaam::GigaAMEncoderOutput theirs = unpadded(real, length);
        const int64_t T = theirs.encoded.dim(2), D = theirs.encoded.dim(1);

        // The padding as the engine computes it (silence), then garbage in its place.
        const std::vector<float> garbage = noise(64 * F, 30.0f, static_cast<uint32_t>(n));
        for (bool silentPadding : {true, false}) {
            SCOPED_TRACE(silentPadding ? "silent padding" : "garbage padding");
            MLMultiArray features({1, 64, F}, MLDataType::float32), lengthInput({1}, MLDataType::int32);
            for (int64_t band = 0; band < 64; ++band)
                for (int64_t t = 0; t < F; ++t) {
                    const size_t i = static_cast<size_t>(band * F + t);
                    features.float32()[i] = t < length || silentPadding ? mel.values[i] : garbage[i];
                }
            lengthInput.int32()[0] = static_cast<int32_t>(length);
            const MLFeatureProvider mine = encoder->prediction({{"features", features}, {"length", lengthInput}});
            const MLMultiArray &encoded = mine.at("encoded");
            ASSERT_EQ(encoded.shape(), (std::vector<int64_t>{1, D, outputFrames}));
            EXPECT_EQ(mine.at("encoded_len").int32()[0], theirs.length);
            for (int64_t d = 0; d < D; ++d)
                for (int64_t t = 0; t < outputFrames; ++t) {
                    const float value = encoded.float32()[d * outputFrames + t];
                    ASSERT_EQ(value, t < T ? theirs.encoded.data()[d * T + t] : 0.0f) << d << " " << t;
                }
        }

        // Tokens: the 20 s input against one that just covers the window.
        GigaAMCoreML::Options exactOptions = options;
        exactOptions.featureFrames = n <= 320 ? 1 : (n - 320 + 159) / 160 + 1;
        GigaAMCoreML exact(smallModelDir(), smallModelDir(), false, exactOptions);
        ASSERT_GE(exact.windowCapacity(), n);
        ASSERT_LT(exact.windowCapacity(), std::max<int64_t>(n, 320) + 160);
        const auto paddedResult = padded.transcribe(clip, 20, unlimited);
        const auto exactResult = exact.transcribe(clip, 20, unlimited);
        EXPECT_EQ(padded.tokenEvents(), exact.tokenEvents());
        EXPECT_EQ(paddedResult.text, exactResult.text);
        EXPECT_EQ(paddedResult.statistics.at("jointSteps"), exactResult.statistics.at("jointSteps"));
        tokensSeen += padded.tokenEvents().size();
    }
    EXPECT_GT(tokensSeen, 0u);

    // The fixture clip through the 20 s input gives the tensor engine's own tokens.
    padded.transcribe(speech, 20, unlimited);
    std::vector<int64_t> ids;
    for (const auto &e : padded.tokenEvents())
        ids.push_back(e.first);
    EXPECT_EQ(ids, reference.model().transcribe(speech, 16000).tokenIds);
}
