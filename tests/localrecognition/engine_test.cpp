// The engine's search, windows and timed words over a scripted network, and the engine over
// the small random GigaAM network against the network's own decoding.
#include "dictationchunks.h"
#include "gigaamwindowedengine.h"
#include "localrectestutil.h"
#include "scriptednetwork.h"

#include <gigaam/recognizer.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace vesko;
using namespace vesko::localrecognition;
using namespace localrec::test;

namespace {

// Runs the engine over a scripted network. A test fills `script`, calls make(), decodes, and then
// reads back the calls recorded in `script`. Members are destroyed in reverse order, so the engine
// goes before the script and the folder it was built from.
class ScriptedEngine : public ::testing::Test {
protected:
    TempDir dir;
    Script script;
    std::unique_ptr<GigaAMCoreML> engine;
    // An infinite time limit, so that no decode here stops early.
    InferenceCancellation unlimited{Clock::system(), std::numeric_limits<double>::infinity()};

    // The 1,024 pieces take ids 0 to 1,023, which leaves 1,024 as the blank used by the scripts
    // below.
    void SetUp() override { writeFullVocabularyResources(dir.path()); }
    GigaAMCoreML &make()
    {
        // A second call replaces the engine but not the script, so recorded calls carry over
        // unless the test resets them.
        engine = scriptedEngine(script, dir.path());
        return *engine;
    }
};

} // namespace

TEST_F(ScriptedEngine, BlankKeepsThePredictionAndTheStateMovesOnlyOnEmission)
{
    script.encodedFrames = script.encodedLength = 3;
    // The last argument counts the symbols already emitted in the frame; here id 5 comes once in
    // frame 0 and blank everywhere else.
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 0 && emitted == 0 ? 5 : 1024; };
    auto result = make().decodeWindow(noise(8000), unlimited);
    // The predictor runs once with blank as the start token and once with the emitted 5. The two
    // blank frames after that reuse its output, so no further call is recorded.
    EXPECT_EQ(script.decoderTokens, (std::vector<int32_t>{1024, 5}));
    EXPECT_EQ(script.decoderHIn, (std::vector<float>{0, 1}));
    // Frame 0 takes two steps, the symbol and the blank that ends it; frames 1 and 2 take one
    // each.
    EXPECT_EQ(result.statistics["jointSteps"], 4);
    EXPECT_EQ(result.statistics["predictorCalls"], 2);
    for (const char *key : {"frontendSeconds", "encoderSeconds", "rnntSeconds"})
        EXPECT_GE(result.statistics.at(key), 0) << key;
    EXPECT_EQ(engine->tokenEvents(), (std::vector<std::pair<int64_t, double>>{{5, 0.0}}));
    // Id 5 is no multiple of 3, so its piece is "p5" without a word marker.
    EXPECT_EQ(result.text, "p5");
}

TEST_F(ScriptedEngine, TenSymbolsEndAFrameAndTheNextFrameStartsWithAPrediction)
{
    script.encodedFrames = script.encodedLength = 2;
    // Frame 0 never yields blank, so only the cap of ten symbols lets the search leave it.
    script.joint = [](int64_t frame, int64_t, int) { return frame == 0 ? 7 : 1024; };
    auto result = make().decodeWindow(noise(8000), unlimited);
    std::vector<int32_t> tokens{1024};
    tokens.insert(tokens.end(), 10, 7);
    EXPECT_EQ(script.decoderTokens, tokens);
    EXPECT_EQ(script.decoderHIn.back(), 10.0f); // the tenth symbol's state was committed
    // Ten symbols in frame 0 and one blank in frame 1. The predictor also runs eleven times: once
    // for the start token and once for each symbol.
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
    // Choosing the last of equal logits would pick blank 1,024 and emit nothing. The assertion
    // stops the test before front() is called on an empty list.
    ASSERT_FALSE(engine->tokenEvents().empty());
    EXPECT_EQ(engine->tokenEvents().front().first, 9);
}

TEST_F(ScriptedEngine, FramesDecodedAreTheSmallerOfTAndTheReportedLength)
{
    // The step count equals the frame count because each decoded frame takes one blank step. A
    // negative length counts as zero frames.
    for (auto [T, length, steps] : std::vector<std::tuple<int64_t, int64_t, int>>{{4, 50, 4}, {6, 2, 2}, {5, -3, 0}}) {
        script.encodedFrames = T;
        script.encodedLength = length;
        script.jointSteps = 0;
        make().decodeWindow(noise(8000), unlimited);
        EXPECT_EQ(script.jointSteps, steps) << T << " " << length;
    }
}

TEST_F(ScriptedEngine, LengthInputAndWindowCapacity)
{
    GigaAMCoreML &e = make();
    EXPECT_EQ(e.featureFrames(), 101);
    // 101 frames need 100 hops of 160 samples plus one 320-sample window: 16,320 samples.
    EXPECT_EQ(e.windowCapacity(), 100 * 160 + 320);
    // The length is 1 + (n - 320) / 160 rounded down, and at least 1: 479 samples give 1, 480 give
    // 2 and 16,320 give 101. Input shorter than one window still counts as one frame.
    for (auto [n, length] : std::vector<std::pair<int64_t, int64_t>>{
             {1, 1}, {160, 1}, {161, 1}, {319, 1}, {320, 1}, {479, 1}, {480, 2}, {16320, 101}}) {
        script.lengths.clear();
        e.decodeWindow(noise(n), unlimited);
        ASSERT_EQ(script.lengths.size(), 1u);
        EXPECT_EQ(script.lengths[0], length) << n;
    }
    // Caught by hand because the texts of both what() and message() are checked, not just the
    // type.
    try {
        e.decodeWindow(noise(16321), unlimited);
        FAIL() << "no error";
    } catch (const GigaAMCoreMLError &error) {
        EXPECT_STREQ(error.what(), "Core ML window exceeded");
        EXPECT_EQ(error.message(), "Core ML window exceeded");
    }
    // The whole-call path refuses it the same way (a 20 s window does not fit this encoder).
    EXPECT_THROW(e.transcribe(noise(16321), 20, unlimited), GigaAMCoreMLError);
    // Empty audio is no error: it gives an empty text and no timed words.
    EXPECT_EQ(e.transcribe({}, 20, unlimited).text, "");
    EXPECT_TRUE(e.timedWords(0).empty());
}

TEST_F(ScriptedEngine, TwentySecondWindowsFitA1999FrameEncoderAndCarryTheirOffset)
{
    // 1,998 hops of 160 plus 320 make exactly 320,000 samples, so a full 20 s window fits.
    script.featureFrames = 1999;
    script.encodedFrames = script.encodedLength = 3;
    script.joint = [](int64_t frame, int64_t, int emitted) { return frame == 2 && emitted == 0 ? 3 : 1024; };
    GigaAMCoreML &e = make();
    EXPECT_EQ(e.windowCapacity(), 320000);
    auto one = e.transcribe(noise(320000), 20, unlimited);
    EXPECT_EQ(script.encoderRuns, 1);
    // Three frames end in one blank each, and the symbol in frame 2 adds a fourth step.
    EXPECT_EQ(one.statistics["jointSteps"], 4);

    const std::vector<float> s = noise(16000 * 25);
    const auto windows = DictationChunks::windows(s, 20);
    ASSERT_EQ(windows.size(), 2u);
    auto two = e.transcribe(s, 20, unlimited);
    EXPECT_EQ(two.statistics["jointSteps"], 8); // summed over the windows
    ASSERT_EQ(e.tokenEvents().size(), 2u);       // reset at the start of the call
    EXPECT_DOUBLE_EQ(e.tokenEvents()[0].second, 0.08);
    // Frame times restart in each window, so the length of the first window in seconds is added to
    // the second window's 2 * 0.04 s.
    EXPECT_DOUBLE_EQ(e.tokenEvents()[1].second, 0.08 + static_cast<double>(windows[0].size()) / 16000.0);
    EXPECT_EQ(two.text, "w3 w3");
}

TEST_F(ScriptedEngine, TimedWordsFromPieces)
{
    // Seven pieces take ids 0 to 6, and the last one, "<s>", is named as the special id 6.
    writeResources(dir.path(), {"<unk>", "\xE2\x96\x81при", "вет", "\xE2\x96\x81", "а", "\xE2\x96\x81\tда\xE2\x96\x81", "<s>"}, 6);
    script.encodedFrames = script.encodedLength = 8;
    // frame: 0 "вет" (first piece, no marker), 1 "▁при", 2 "вет", 3 the special id 6 (no piece),
    // 4 "▁" (empty word), 5 "а", 7 "▁\tда▁".
    const std::map<int64_t, int64_t> ids = {{0, 2}, {1, 1}, {2, 2}, {3, 6}, {4, 3}, {5, 4}, {7, 5}};
    // Each listed frame emits its id once and then blank. The map is captured by reference and
    // must outlive the decoding.
    script.joint = [&ids](int64_t frame, int64_t, int emitted) {
        auto it = ids.find(frame);
        return emitted == 0 && it != ids.end() ? it->second : 1024;
    };
    GigaAMCoreML &e = make();
    e.transcribe(noise(8000), 20, unlimited);
    // A word runs from the frame of its first piece to the end of the frame of its last. "привет"
    // has frames 1 and 2, so 0.04 to 0.12 s; "да" in frame 7 would end at 0.32 and is held to the
    // 0.3 s duration.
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
        // With 0.1 s of audio, "привет" would run to 0.12 s and the later words start at 0.16 s or
        // after, so both limits are put to use.
        EXPECT_LE(w.start, 0.1);
        EXPECT_LE(w.end, 0.1);
    }
}

namespace {

// Gives the expected tokens by running the tensor engine's front end, encoder and greedy search
// directly, without the windowed engine under test.
struct SmallNetwork {
    gigaam::GigaAMHyperParams hp = gigaam::test::smallModelParams();
    // Initialized from `hp`, so it has to stay declared after it.
    gigaam::GigaAMProModel reference{gigaam::ModelBundle(smallModelDir()), hp};

    /// The network's own tokens and frames for a window, as its greedy search gives them.
    std::vector<std::pair<int64_t, double>> events(std::vector<float> window, double offset) const
    {
        // `window` is a copy, so the zero padding does not reach the caller's audio.
        window.resize(std::max<size_t>(window.size(), 320), 0.0f); // one frame at least
        const gigaam::MelFeatures mel = reference.melProcessor().features(window);
        const int64_t frames = mel.frameCount;
        const gigaam::GigaAMEncoderOutput encoded = reference.encoder().encode(mel.values.data(), 64, frames, frames);
        const gigaam::RNNTGreedyDecoder search({hp.blankId, hp.maxSymbolsPerFrame});
        std::vector<std::pair<int64_t, double>> out;
        // The search records blank steps too; just the emitted tokens are kept. Callers compare
        // the times with ==, so 0.04 per frame plus the offset must give the same double as the
        // engine does.
        for (const auto &step : search.decode(reference.head(), encoded.encoded, encoded.length).steps)
            if (!step.isBlank)
                out.emplace_back(step.token, static_cast<double>(step.timeIndex) * 0.04 + offset);
        return out;
    }
};

/// The fixture's clip (the small network emits tokens for it), repeated to n samples.
std::vector<float> speech(int64_t n)
{
    gigaam::GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const gigaam::Tensor audio = fixture.array("audio");
    std::vector<float> out(static_cast<size_t>(n));
    // The index wraps round the clip, so any n can be filled; the clip itself must not be empty.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = audio.data()[i % static_cast<size_t>(audio.size())];
    return out;
}

} // namespace

// Every window length, from less than one frame to a full 20 s window, gives the network's
// own tokens, times and text.
TEST(SmallNetworkEngine, WindowsGiveTheNetworksOwnTokensTimesAndText)
{
    const SmallNetwork network;
    GigaAMCoreML::Options options;
    options.hyperParams = network.hp;
    GigaAMCoreML engine(smallModelDir(), smallModelDir(), false, options);
    EXPECT_EQ(engine.blankId(), network.hp.blankId);
    EXPECT_EQ(engine.featureFrames(), GigaAMCoreML::defaultFeatureFrames);
    EXPECT_EQ(engine.loadingTimings().size(), 4u);
    InferenceCancellation unlimited(Clock::system(), std::numeric_limits<double>::infinity());
    gigaam::GigaAMTensorStore fixture(smallModelDir() / "expected.safetensors");
    const std::vector<float> clip = speech(fixture.array("audio").size());
    // Guards against an empty pass: if neither side emitted a token, all the comparisons below
    // would still hold.
    size_t tokensSeen = 0;
    // 160 and 319 are shorter than one frame, 320 is exactly one, and the last two sit just below
    // and at the 20 s limit.
    for (const int64_t n : {int64_t{160}, int64_t{319}, int64_t{320}, int64_t{9600}, int64_t{48077},
                            static_cast<int64_t>(clip.size()), int64_t{319999}, int64_t{320000}}) {
        SCOPED_TRACE(n);
        const std::vector<float> window = speech(n);
        const auto result = engine.transcribe(window, 20, unlimited);
        const auto expected = network.events(window, 0);
        EXPECT_EQ(engine.tokenEvents(), expected);
        std::vector<int64_t> ids;
        for (const auto &e : expected)
            ids.push_back(e.first);
        EXPECT_EQ(result.text.toStdString(), network.reference.tokenizer().decode(ids));
        tokensSeen += expected.size();
    }
    EXPECT_GT(tokensSeen, 0u);

    // The clip alone is what the other engine transcribes word for word.
    engine.transcribe(clip, 20, unlimited);
    // Only the ids are compared here, as this reference call takes the whole clip through its own
    // path.
    std::vector<int64_t> ids;
    for (const auto &e : engine.tokenEvents())
        ids.push_back(e.first);
    EXPECT_EQ(ids, network.reference.transcribe(clip, 16000).tokenIds);
}

// A call over two windows: the second window's tokens are the network's for that window,
// later by the first window's length.
TEST(SmallNetworkEngine, TheSecondWindowsTokensCarryTheFirstWindowsLength)
{
    const SmallNetwork network;
    GigaAMCoreML::Options options;
    options.hyperParams = network.hp;
    GigaAMCoreML engine(smallModelDir(), smallModelDir(), false, options);
    InferenceCancellation unlimited(Clock::system(), std::numeric_limits<double>::infinity());
    const std::vector<float> s = speech(16000 * 25);
    const auto windows = DictationChunks::windows(s, 20);
    // 25 s is over one window but under two, so exactly one offset is involved.
    ASSERT_EQ(windows.size(), 2u);
    engine.transcribe(s, 20, unlimited);
    auto expected = network.events(windows[0], 0);
    const auto second = network.events(windows[1], static_cast<double>(windows[0].size()) / 16000.0);
    // Without a token in the second window the offset would go untested.
    ASSERT_FALSE(second.empty());
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(engine.tokenEvents(), expected);
}
