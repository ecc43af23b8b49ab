// The conversation recorder with scripted devices: the microphone's fold-down, gain and
// resampling, the three tracks in chunk files, pairing with call samples, "output.json", the
// capture events, device choice, echo cancellation, restarts on the virtual clock, the call
// audio's watchdog and rebuilds, and the capture starter.
#include "callaudiopermission.h"

#include "clock.h"

#include "callaudiotap.h"
#include "capturefakes.h"
#include "capturestarter.h"
#include "virtualclock.h"

#include <conversations/processing/conversationcapturecontrol.h>
#include "conversationrecorder.h"
#include "coroutinetest.h"
#include "pulsecapture.h"
#include "testenvironment.h"

#include <conversations/records/conversationaudio.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace vesko;
using namespace vesko::test;
using json::Json;

namespace {

std::vector<float> constantSamples(std::size_t count, float value) { return std::vector<float>(count, value); }

// The phase starts at zero on each call, so two calls in a row don't form one continuous tone; a
// test that needs continuity cuts its blocks from a single long call.
std::vector<float> sineSamples(std::size_t count, double rate, double frequency, float amplitude)
{
    std::vector<float> s(count);
    for (std::size_t i = 0; i < count; ++i)
        s[i] = amplitude * static_cast<float>(std::sin(2 * std::numbers::pi * frequency * double(i) / rate));
    return s;
}

// Fixture for the recorder tests. The recorder owns thin fake devices, while their state sits in
// shared pointers kept here, so a test can script a device or read its counters after the devices
// have been handed over. The recorder is declared last and so released first, ahead of the queue
// and clock it was given by reference.
class Recorder : public IsolatedTest {
protected:
    QString folder = env.root() + QStringLiteral("/conversation");
    VirtualClock clock;
    // Takes the clock by reference, so it must be declared after it. Restarts and output changes
    // wait here until a test calls drain(), which lets a test look at the state both before and
    // after the queued work.
    CaptureQueue control{clock, QStringLiteral("control"), false};
    std::shared_ptr<FakeMicrophoneState> mic = std::make_shared<FakeMicrophoneState>();
    std::shared_ptr<FakeCaptureSystem> system = std::make_shared<FakeCaptureSystem>();
    std::shared_ptr<FakeCallAudioState> call = std::make_shared<FakeCallAudioState>();
    // Shared with the scripted echo canceller, which leaves here the call samples it was given, so
    // a test can compare them with what the call delivered.
    std::shared_ptr<std::vector<float>> farEnd = std::make_shared<std::vector<float>>();
    std::shared_ptr<ConversationCaptureLog> log;
    std::shared_ptr<ConversationRecorder> recorder;

    void SetUp() override
    {
        // The folder comes first because the log keeps capture-events.jsonl inside it.
        QDir().mkpath(folder);
        log = std::make_shared<ConversationCaptureLog>(folder, &clock);
    }

    // Builds a recorder without starting it, so that a test can expect start() to throw or set a
    // saved device first. Calling it again replaces the recorder but keeps the folder and the log,
    // so events of several recorders in one test add up in one file.
    void make(bool echoPreference = false, bool canceller = false, std::optional<QString> saved = std::nullopt)
    {
        ConversationCaptureDevices devices;
        devices.microphone = std::make_unique<FakeMicrophone>(mic);
        devices.callAudio = std::make_unique<FakeCallAudio>(call);
        devices.system = system;
        devices.echoPreference = echoPreference;
        devices.savedInputUID = std::move(saved);
        devices.clock = &clock;
        // Without the flag the factory stays empty, which is how a machine with no echo canceller
        // is played.
        if (canceller)
            devices.makeEchoCanceller = [far = farEnd] { return std::make_unique<FakeEchoCanceller>(far); };
        // The chunk length is 3 seconds, which is 48,000 frames of the 16 kHz tracks; the frame
        // counts expected in the tests below follow from it.
        recorder = std::make_shared<ConversationRecorder>(folder, log, control, 3.0, std::move(devices));
    }

    void startRecorder(bool echoPreference = false, bool canceller = false)
    {
        make(echoPreference, canceller);
        recorder->start();
    }

    // Plays one microphone callback. The samples are interleaved, so the frame count is the
    // vector's size divided by the channels: 8 samples of 2 channels are 4 frames. The assertion
    // leaves this helper alone, not the calling test, which goes on with a recorded failure.
    void feed(const std::vector<float> &samples, double rate = 16000, std::uint32_t channels = 1)
    {
        ASSERT_TRUE(mic->block) << "the microphone is not open";
        mic->block(MicrophoneBlock{samples.data(), std::uint32_t(samples.size() / channels), channels, rate, true});
        // Each block is written before the next event, as on a machine that keeps up.
        recorder->drainWriter();
    }

    /// Blocks of 1,024 frames at 16 kHz, `seconds` long, all of `value`.
    void feedSeconds(double seconds, float value = 0.1f)
    {
        // The last block is whatever remains: 7.5 s are 120,000 samples, fed as 117 blocks of
        // 1,024 and one of 192. Zero seconds feed nothing. The virtual clock does not move here,
        // so track time and clock time are advanced separately.
        auto left = static_cast<std::size_t>(seconds * 16000);
        while (left > 0) {
            const std::size_t n = std::min<std::size_t>(left, 1024);
            feed(constantSamples(n, value));
            left -= n;
        }
    }

    // Stops by way of the control queue, as a scheduled stop does, and checks that the recording
    // is sealed once the queue has run. Tests that call recorder->stop() directly take the other
    // path.
    void stopRecorder()
    {
        recorder->schedule([] {});
        control.drain();
        ASSERT_TRUE(recorder->sealed());
    }

    // Reads the whole event file again on each call, after a flush so that buffered lines are in
    // it. The result has the file's order, and an empty kind returns every event. Counts therefore
    // cover everything logged so far in the folder, not what is new since the last call.
    std::vector<Json> events(const std::string &kind = {})
    {
        log->flush();
        std::vector<Json> out;
        const QByteArray bytes = TestEnvironment::readFile(folder + QStringLiteral("/capture-events.jsonl"));
        for (const QByteArray &line : bytes.split('\n')) {
            if (line.isEmpty())
                continue;
            Json event = Json::parse(line.toStdString());
            if (kind.empty() || event["kind"] == kind)
                out.push_back(std::move(event));
        }
        return out;
    }

    std::vector<std::string> kinds()
    {
        std::vector<std::string> out;
        for (const Json &e : events())
            out.push_back(e["kind"].get<std::string>());
        return out;
    }

    // Returns the samples without their rate, which is the second half of what the reader gives.
    std::vector<float> track(const QString &name, int index)
    {
        return ConversationAudio::readMonoSamples(folder + QLatin1Char('/') + ConversationRecorder::chunkFileName(name, index)).first;
    }

    // Sorted by name, so all call files come first, then the mixed chunk files, then the
    // microphone's; expected lists must have that order.
    QStringList chunkFiles()
    {
        return QDir(folder).entryList({QStringLiteral("*.caf")}, QDir::Files, QDir::Name);
    }

    QByteArray outputFile() { return TestEnvironment::readFile(folder + QStringLiteral("/output.json")); }
};

} // namespace

// --- the microphone's conversions ---------------------------------------------------------------

TEST(ConversationMicrophoneConversion, FoldsDownOnlyWhatCanBeFolded)
{
    // One interleaved frame: its mean is (0.2 + 0.4) / 2 = 0.3, and channel 0 alone is 0.2.
    const float stereo[] = {0.2f, 0.4f};
    // Two frames with one channel after the other. The means pair samples two apart: (0.2 + 0.4) /
    // 2 = 0.3 and (0.6 + 0.8) / 2 = 0.7. Reading this as interleaved would give 0.4 and 0.6, so
    // the case catches a mixed-up layout.
    const float planar[] = {0.2f, 0.6f, 0.4f, 0.8f}; // channel 0: 0.2 0.6; channel 1: 0.4 0.8
    struct Case {
        const char *name;
        MicrophoneBlock block;
        // Takes channel 0 in place of the mean, the form used when echo cancellation is on.
        bool firstOnly;
        // Empty when the block must be refused. A refused block gives no buffer at all, not a
        // buffer of zero samples.
        std::optional<std::vector<float>> expected;
    } cases[] = {
        {"interleaved mean", {stereo, 1, 2, 48000, true}, false, std::vector<float>{0.3f}},
        {"interleaved channel 0", {stereo, 1, 2, 48000, true}, true, std::vector<float>{0.2f}},
        {"planar mean", {planar, 2, 2, 44100, false}, false, std::vector<float>{0.3f, 0.7f}},
        {"planar channel 0", {planar, 2, 2, 44100, false}, true, std::vector<float>{0.2f, 0.6f}},
        {"no frames", {stereo, 0, 2, 48000, true}, false, std::nullopt},
        {"rate 0", {stereo, 1, 2, 0, true}, false, std::nullopt},
        {"negative rate", {stereo, 1, 2, -48000, true}, false, std::nullopt},
        {"rate not finite", {stereo, 1, 2, std::numeric_limits<double>::infinity(), true}, false, std::nullopt},
        {"no channels", {stereo, 1, 0, 48000, true}, false, std::nullopt},
        {"no data", {nullptr, 1, 2, 48000, true}, false, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto mono = conversationMonoBuffer(c.block, c.firstOnly);
        ASSERT_EQ(mono.has_value(), c.expected.has_value());
        if (!mono)
            continue;
        EXPECT_EQ(mono->rate, c.block.rate);
        ASSERT_EQ(mono->samples.size(), c.expected->size());
        for (std::size_t i = 0; i < mono->samples.size(); ++i)
            EXPECT_FLOAT_EQ(mono->samples[i], (*c.expected)[i]);
    }
}

// The expected numbers follow from three rules. The level moves toward the block's RMS by 0.3 of
// the difference when rising and 0.01 when falling; the target gain is 0.06 divided by the level,
// held between 1 and 60; and the gain moves a tenth of the way to that target on each step.
TEST(ConversationMicrophoneConversion, GainFollowsTheLevelWithinItsBounds)
{
    struct Case {
        const char *name;
        // The state before the step. Level 0.01 gives the target 0.06 / 0.01 = 6, so a gain of 1
        // becomes 1 + 5 / 10 = 1.5 even when the level itself is not adapting.
        float level, gain;
        bool adapt;
        float rms;
        // For the fast rise the level goes 0.01 + 0.3 × 0.10 = 0.04, the target is 1.5 and the
        // gain 1.05. For the slow fall it goes 0.02 − 0.01 × 0.01 = 0.0199, the target is about
        // 3.015 and the gain about 1.2015.
        float expectedLevel, expectedGain;
    } cases[] = {
        {"target 60 from 1 gives 6.9", 0.001f, 1.0f, false, 0.0f, 0.001f, 6.9f},
        {"target capped at 60", 0.0005f, 1.0f, false, 0.0f, 0.0005f, 6.9f},
        {"never attenuates", 0.1f, 1.0f, false, 0.0f, 0.1f, 1.0f},
        {"silent start keeps 1", 0.0f, 1.0f, false, 0.0f, 0.0f, 1.0f},
        {"not adapting keeps the level", 0.01f, 1.0f, false, 0.5f, 0.01f, 1.5f},
        {"fast rise", 0.01f, 1.0f, true, 0.11f, 0.04f, 1.05f},
        {"slow fall", 0.02f, 1.0f, true, 0.01f, 0.0199f, 1.2015075f},
        {"0.0004 exactly does not adapt", 0.0f, 1.0f, true, 0.0004f, 0.0f, 1.0f},
        {"just above adapts", 0.0f, 1.0f, true, 0.0005f, 0.00015f, 6.9f},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ConversationMicGain g{c.level, c.gain};
        const float result = g.step(c.adapt, c.rms);
        EXPECT_FLOAT_EQ(g.level, c.expectedLevel);
        EXPECT_NEAR(result, c.expectedGain, 1e-5);
        // The returned value and the stored gain must be the same number, because the next step
        // starts from the stored one.
        EXPECT_EQ(result, g.gain);
    }
    // The gap closes by a tenth per block.
    ConversationMicGain g{0.001f, 1.0f};
    for (int i = 0; i < 200; ++i)
        g.step(false, 0);
    // The gap starts at 59 and shrinks by 0.9 per step, so after 200 steps it is far below the
    // tolerance and what remains is float rounding.
    EXPECT_NEAR(g.gain, 60.0f, 1e-3);
}

// Samples up to 0.8 in size are merely multiplied by the gain; above that a tanh curve squeezes
// the excess into the remaining 0.2, alike for both signs.
TEST(ConversationMicrophoneConversion, SoftClipBendsAboveTheKneeAndNeverReachesOne)
{
    std::vector<float> samples{0.5f, -0.1f, 0.2f, -0.5f, 100.0f};
    applyGainAndSoftClip(samples, 4.0f);
    // 0.5 × 4 = 2 is 1.2 above the knee; 1.2 / 0.2 = 6, and 0.8 + 0.2 × tanh(6) is about 0.999998.
    EXPECT_NEAR(samples[0], 0.999998f, 1e-6);
    EXPECT_LT(samples[0], 1.0f);
    EXPECT_FLOAT_EQ(samples[1], -0.4f);
    // 0.2 × 4 lands right on the knee and must pass without bending.
    EXPECT_FLOAT_EQ(samples[2], 0.8f);
    EXPECT_NEAR(samples[3], -0.999998f, 1e-6);
    EXPECT_LT(samples[4], 1.0f);
    EXPECT_GT(samples[4], 0.9999f);
    // Just above the knee the curve is almost straight: an excess of 0.01 comes out as slightly
    // less than 0.01, so there is no jump where the two parts meet.
    EXPECT_FLOAT_EQ(conversationSoftClip(0.81f), static_cast<float>(0.8 + 0.19999999 * std::tanh(0.01 / 0.19999999)));
}

TEST(ConversationMicrophoneConversion, ResamplerIsKeptAcrossBlocksOfOneRate)
{
    // Capacity is the block's length at 16 kHz plus 64 spare frames. 4096 × 16000 / 48000 is
    // 1365.33, counted as 1365, which gives 1429; from 44.1 kHz the same block is 1486.08, counted
    // as 1486.
    EXPECT_EQ(ConversationMicConverter::outputCapacity(4096, 48000), 1429u);
    EXPECT_EQ(ConversationMicConverter::outputCapacity(4096, 44100), 1486u + 64u);
    ConversationMicConverter converter;
    const auto tone = sineSamples(48000, 48000, 440, 0.5f);
    std::size_t produced = 0;
    // The tone is cut into 11 blocks of 4,096 and a last one of 2,944, so the resampler also meets
    // a block of another length without being made anew.
    for (std::size_t at = 0; at < tone.size(); at += 4096) {
        MonoBuffer block{48000, std::vector<float>(tone.begin() + std::ptrdiff_t(at),
                                                   tone.begin() + std::ptrdiff_t(std::min(tone.size(), at + 4096)))};
        const auto out = converter.convert(block);
        EXPECT_LE(out.size(), ConversationMicConverter::outputCapacity(block.samples.size(), 48000));
        produced += out.size();
    }
    // One resampler for all twelve blocks. A fresh one per block would lose the filter's state and
    // break the tone at each block edge.
    EXPECT_EQ(converter.converterCount(), 1);
    // One second in, nearly a second out: only the filter's delay is still held.
    EXPECT_GT(produced, 15000u);
    EXPECT_LE(produced, 16000u);
    // A new rate makes a new resampler; the block after it reuses that one.
    converter.convert(MonoBuffer{44100, sineSamples(4410, 44100, 440, 0.5f)});
    converter.convert(MonoBuffer{44100, sineSamples(4410, 44100, 440, 0.5f)});
    // The count covers every resampler made so far: one for 48 kHz and one shared by both 44.1 kHz
    // blocks.
    EXPECT_EQ(converter.converterCount(), 2);
    // The track's own rate passes unchanged.
    const auto same = converter.convert(MonoBuffer{16000, {0.25f, -0.5f}});
    EXPECT_EQ(same, (std::vector<float>{0.25f, -0.5f}));
    try {
        converter.convert(MonoBuffer{0, {0.1f}});
        // FAIL() records the failure and returns from the test; it does not throw, so it cannot be
        // mistaken for the expected exception below.
        FAIL() << "a block without a rate was converted";
    } catch (const ConversationError &e) {
        EXPECT_STREQ(e.what(), "Не удалось подготовить преобразование аудио");
    }
}

TEST(ConversationMicrophoneConversion, MixIsClampedAndAsLongAsTheShorter)
{
    // 0.9 + 0.7 = 1.6 is cut to 1, its negative to −1, and 0.25 + 0.25 = 0.5 passes. The fourth
    // sample of the longer track has no partner and is dropped.
    EXPECT_EQ(mixTracks({0.9f, -0.9f, 0.25f, 1.0f}, {0.7f, -0.7f, 0.25f}), (std::vector<float>{1.0f, -1.0f, 0.5f}));
}

// Four digits are a minimum width, not a limit: 10000 keeps all five. From there on the order of
// names no longer follows the index, since call-10000 sorts before call-9999, so chunks must be
// ordered by index.
TEST(ConversationChunkNames, TrackAndAtLeastFourDigits)
{
    EXPECT_EQ(ConversationRecorder::chunkFileName(QStringLiteral("chunk"), 0), QStringLiteral("chunk-0000.caf"));
    EXPECT_EQ(ConversationRecorder::chunkFileName(QStringLiteral("mic"), 12), QStringLiteral("mic-0012.caf"));
    EXPECT_EQ(ConversationRecorder::chunkFileName(QStringLiteral("call"), 10000), QStringLiteral("call-10000.caf"));
}

// --- the writer ------------------------------------------------------------------------------------

TEST_F(Recorder, SevenAndAHalfSecondsMakeThreeChunksOfThreeTracks)
{
    // 7.5 s are 120,000 frames: two full chunks of 48,000 and a remainder of 24,000, which the
    // stop closes as a short third chunk.
    startRecorder();
    feedSeconds(7.5);
    stopRecorder();
    EXPECT_EQ(chunkFiles(), (QStringList{"call-0000.caf", "call-0001.caf", "call-0002.caf", "chunk-0000.caf", "chunk-0001.caf",
                                         "chunk-0002.caf", "mic-0000.caf", "mic-0001.caf", "mic-0002.caf"}));
    const qint64 expected[] = {48000, 48000, 24000};
    const auto clips = recorder->closed();
    ASSERT_EQ(clips.size(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(clips[i].index, i);
        EXPECT_EQ(clips[i].frames, expected[i]);
        EXPECT_DOUBLE_EQ(clips[i].start, 3.0 * i);
        // The end comes from the frames really written, so the last chunk ends at 6 + 24000 /
        // 16000 = 7.5 and not at 9.
        EXPECT_DOUBLE_EQ(clips[i].end, i == 2 ? 7.5 : 3.0 * (i + 1));
        EXPECT_EQ(clips[i].url, folder + QStringLiteral("/chunk-000%1.caf").arg(i));
        for (const char *name : {"chunk", "mic", "call"})
            EXPECT_EQ(qint64(track(QString::fromLatin1(name), i).size()), expected[i]) << name;
        // Without call audio the call track is silence and the mix is the microphone.
        EXPECT_EQ(track(QStringLiteral("call"), i), constantSamples(std::size_t(expected[i]), 0.0f));
        // Exact equality holds because adding zero changes no sample and the gain is still 1.
        EXPECT_EQ(track(QStringLiteral("chunk"), i), track(QStringLiteral("mic"), i));
    }
    EXPECT_EQ(outputFile(), QByteArray("{\"output\":\"speakers\"}"));
    const auto complete = events("capture_complete");
    ASSERT_EQ(complete.size(), 1u);
    EXPECT_EQ(complete[0]["written_frames"], 120000);
    EXPECT_EQ(complete[0]["chunks"], 3);
    EXPECT_EQ(complete[0]["echo_cancellation"], false);
    EXPECT_FALSE(recorder->error());
}

// The chunk's end must be exact to the frame. 47,000 frames leave room for 1,000 in the first
// chunk, so a block of 1,365 gives 1,000 to it and 365 to the next.
TEST_F(Recorder, ABlockStraddlingTheChunkEndIsSplit)
{
    startRecorder();
    feedSeconds(47000.0 / 16000.0);
    std::vector<float> block(1365);
    // A ramp, so that a lost, repeated or shifted sample would show in the comparison. It peaks
    // just under 0.1, far below the soft clip's knee, and is written unchanged.
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = 0.0001f * float(i % 1000);
    feed(block);
    recorder->drainWriter();
    // The first chunk is closed as soon as it is full, without waiting for the stop.
    ASSERT_EQ(recorder->closed().size(), 1);
    EXPECT_EQ(recorder->closed()[0].frames, 48000);
    stopRecorder();
    ASSERT_EQ(recorder->closed().size(), 2);
    EXPECT_EQ(recorder->closed()[1].frames, 365);
    // The second chunk starts at the first one's end, 48000 / 16000 = 3 s, although the block that
    // opened it began earlier.
    EXPECT_DOUBLE_EQ(recorder->closed()[1].start, 3.0);
    const auto first = track(QStringLiteral("mic"), 0);
    const auto second = track(QStringLiteral("mic"), 1);
    EXPECT_EQ(std::vector<float>(first.end() - 1000, first.end()), std::vector<float>(block.begin(), block.begin() + 1000));
    EXPECT_EQ(second, std::vector<float>(block.begin() + 1000, block.end()));
}

TEST_F(Recorder, CallSamplesPairByArrivalAndGapsAreSilence)
{
    startRecorder();
    // The microphone sets the pace: each of its blocks takes as many waiting call samples as it
    // has frames. The first block finds 300 for its 1,024 frames, and the other 724 become zeros.
    call->receive(constantSamples(300, 0.25f));
    feed(constantSamples(1024, 0.1f));
    call->receive(constantSamples(100, 0.5f));
    // 50 frames take 50 of the 100 waiting samples. The call track thus has 1024 + 50 = 1,074
    // frames, the microphone's length, whatever the call delivered.
    feed(constantSamples(50, 0.1f));
    stopRecorder();
    const auto c = track(QStringLiteral("call"), 0);
    ASSERT_EQ(c.size(), 1074u);
    std::vector<float> expected = constantSamples(300, 0.25f);
    expected.resize(1024, 0.0f);
    for (int i = 0; i < 50; ++i)
        expected.push_back(0.5f);
    EXPECT_EQ(c, expected);
    // The 50 call samples the last block could not pair wait for the next one.
    EXPECT_EQ(recorder->pendingCall(), 50);
    const auto complete = events("capture_complete");
    // Counts what arrived, 300 + 100, including the 50 samples that were not written to a track.
    EXPECT_EQ(complete.at(0)["call_frames"], 400);
}

// The sum 0.9 + 0.7 = 1.6 is cut to 1 in the mix alone. The separate tracks keep their own values,
// so nothing is lost to a later step that reads them.
TEST_F(Recorder, TheMixIsClampedTheTracksAreNot)
{
    startRecorder();
    call->receive(constantSamples(16, 0.9f));
    feed(constantSamples(16, 0.7f));
    stopRecorder();
    EXPECT_EQ(track(QStringLiteral("chunk"), 0), constantSamples(16, 1.0f));
    EXPECT_EQ(track(QStringLiteral("mic"), 0), constantSamples(16, 0.7f));
    EXPECT_EQ(track(QStringLiteral("call"), 0), constantSamples(16, 0.9f));
}

TEST_F(Recorder, SamplesThatAreNotNumbersBecomeSilence)
{
    // Echo cancellation is on so that both inputs pass through a subtraction, where one NaN would
    // spoil the microphone track as well as the mix.
    startRecorder(true, true);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    call->receive({nan, 0.25f, std::numeric_limits<float>::infinity(), 0.25f});
    feed({0.5f, nan, 0.5f, 0.5f}, 16000, 1);
    stopRecorder();
    EXPECT_EQ(track(QStringLiteral("call"), 0), (std::vector<float>{0.0f, 0.25f, 0.0f, 0.25f}));
    // The microphone less the far end, as the scripted canceller does.
    EXPECT_EQ(track(QStringLiteral("mic"), 0), (std::vector<float>{0.5f, -0.25f, 0.5f, 0.25f}));
    // The mix adds the call back to the cleaned microphone: −0.25 + 0.25 = 0 in the second frame
    // and 0.25 + 0.25 = 0.5 in the fourth.
    EXPECT_EQ(track(QStringLiteral("chunk"), 0), (std::vector<float>{0.5f, 0.0f, 0.5f, 0.5f}));
}

TEST_F(Recorder, NoBlockLeavesNoChunkButTheOutputAndTheCompletion)
{
    startRecorder();
    stopRecorder();
    // Chunk files are opened when samples come, not at the start, so a recording without a block
    // leaves no empty file behind.
    EXPECT_TRUE(chunkFiles().isEmpty());
    EXPECT_TRUE(recorder->closed().isEmpty());
    EXPECT_EQ(outputFile(), QByteArray("{\"output\":\"speakers\"}"));
    ASSERT_EQ(events("capture_complete").size(), 1u);
    EXPECT_EQ(events("capture_complete")[0]["chunks"], 0);
    // A second stop does nothing.
    recorder->stop();
    EXPECT_EQ(events("capture_complete").size(), 1u);
    // The order is part of what is checked: the microphone runs and the devices are logged before
    // capture_started, and capture_complete is last and single in spite of the second stop.
    EXPECT_EQ(kinds(), (std::vector<std::string>{"microphone_preparing", "microphone_started", "devices", "capture_started",
                                                 "capture_complete"}));
    EXPECT_EQ(call->stops, 1);
    EXPECT_EQ(mic->stops, 1);
}

TEST_F(Recorder, TheCallBacklogKeepsTheNewestHalfSecond)
{
    startRecorder();
    // A ramp of distinct values, so the comparison shows which samples were dropped and not just
    // how many.
    std::vector<float> samples(10000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = float(i) / 20000.0f;
    call->receive(samples);
    // The backlog holds 8,000 samples, half a second at 16 kHz. Of 10,000 the oldest 2,000 go, so
    // the call track stays close to the microphone in time when the microphone delivers nothing
    // for a while.
    EXPECT_EQ(recorder->pendingCall(), 8000);
    EXPECT_EQ(recorder->droppedCall(), 2000);
    feed(constantSamples(8000, 0.0f));
    stopRecorder();
    EXPECT_EQ(track(QStringLiteral("call"), 0), std::vector<float>(samples.begin() + 2000, samples.end()));
    EXPECT_EQ(events("capture_complete").at(0)["dropped_call_frames"], 2000);
}

TEST_F(Recorder, OutputIsHeadphonesOnlyWhenEveryClassificationSaidSo)
{
    struct Case {
        const char *name;
        // A single classification as speakers decides the whole recording, because echo may be in
        // the microphone track from that stretch on; a later change to headphones does not take it
        // back.
        std::vector<bool> speakersAtChanges; // the first at start, then one per output change
        const char *expected;
    } cases[] = {
        {"headphones throughout", {false}, "headphones"},
        {"speakers", {true}, "speakers"},
        {"headphones then speakers", {false, true}, "speakers"},
        {"speakers then headphones and back", {true, false, true}, "speakers"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture is taken down and set up by hand so that each case has an empty folder and a
        // new log; otherwise events and output.json of the case before would be read.
        TearDown();
        QDir(folder).removeRecursively();
        SetUp();
        *mic = FakeMicrophoneState{};
        // Set before the start, because the start makes the first classification.
        system->speakers = c.speakersAtChanges.front();
        startRecorder();
        for (std::size_t i = 1; i < c.speakersAtChanges.size(); ++i) {
            system->speakers = c.speakersAtChanges[i];
            call->outputChanged();
            control.drain();
        }
        stopRecorder();
        EXPECT_EQ(outputFile(), QByteArray("{\"output\":\"") + c.expected + "\"}");
        // outputs() holds distinct values while spans() has one entry per classification: for
        // speakers, headphones, speakers that is 2 and 3.
        EXPECT_EQ(recorder->outputs().size(), std::set<bool>(c.speakersAtChanges.begin(), c.speakersAtChanges.end()).size());
        EXPECT_EQ(recorder->spans().size(), c.speakersAtChanges.size());
    }
}

TEST_F(Recorder, AFailedStartStillStopsCompletely)
{
    // No rate and no channels stand for a machine without a microphone.
    mic->format = {0, 0};
    make();
    try {
        recorder->start();
        FAIL() << "a start without a microphone succeeded";
    } catch (const ConversationError &e) {
        EXPECT_STREQ(e.what(), "Не найден микрофон");
    }
    EXPECT_FALSE(recorder->state().engineRunning);
    // Stopping after a failed start still writes output.json and the completion event, so a reader
    // of the folder finds a finished, empty recording.
    recorder->stop();
    EXPECT_EQ(outputFile(), QByteArray("{\"output\":\"speakers\"}"));
    EXPECT_EQ(events("capture_complete").at(0)["chunks"], 0);
    // The format is checked before the stream is opened, so the fake counted no start.
    EXPECT_EQ(mic->starts, 0);
    // A configuration change after the stop does nothing.
    recorder->configurationChanged();
    control.drain();
    EXPECT_FALSE(recorder->restarting());
    EXPECT_EQ(mic->starts, 0);
}

TEST_F(Recorder, CallAudioThatCannotStartLeavesASilentCallTrack)
{
    // Losing the call's sound must not cost the microphone's: the start succeeds, the event
    // carries the error's text, and 0.1 s gives 1,600 silent frames in the call track.
    call->failStart = true;
    startRecorder();
    feedSeconds(0.1);
    stopRecorder();
    EXPECT_EQ(events("call_audio_unavailable").at(0)["message"], "Не удалось подключиться к звуку звонка (5)");
    EXPECT_EQ(events("capture_started").at(0)["call_audio"], false);
    EXPECT_EQ(track(QStringLiteral("call"), 0), constantSamples(1600, 0.0f));
}

// --- the microphone's life ---------------------------------------------------------------------------

TEST_F(Recorder, ARestartRetriesAfterHalfOneAndTwoSecondsThenGivesUp)
{
    startRecorder();
    feedSeconds(0.5);
    // Four failures: the immediate attempt, numbered 0, and the three delayed retries.
    mic->failStarts = 4;
    mic->changed(); // the stream moved
    // The flag is raised by the change itself, before the queue has run anything, so there is no
    // moment in which a pending restart looks like a normal run.
    EXPECT_TRUE(recorder->restarting());
    EXPECT_TRUE(recorder->state().restarting);
    control.drain();
    EXPECT_EQ(events("microphone_restart_failed").size(), 1u);
    const double delays[] = {0.5, 1.0, 2.0};
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE(attempt);
        // Stops 0.02 s short of the delay to show that the retry does not come early; the
        // remaining 0.02 s below then brings it. Each delay counts from the failure before it.
        clock.advance(seconds(delays[attempt - 1] - 0.02));
        control.drain();
        EXPECT_EQ(events("microphone_restart_failed").size(), std::size_t(attempt));
        clock.advance(seconds(0.02));
        control.drain();
        const auto failed = events("microphone_restart_failed");
        ASSERT_EQ(failed.size(), std::size_t(attempt + 1));
        EXPECT_EQ(failed.back()["attempt"], attempt);
        EXPECT_EQ(failed.back()["message"], "Поток не открылся");
    }
    EXPECT_FALSE(recorder->restarting());
    // Well past the longest delay, so a fourth retry would have shown itself. The count stays at
    // 4.
    clock.advance(seconds(10));
    control.drain();
    EXPECT_EQ(events("microphone_restart_failed").size(), 4u);
    // The recording goes on and still seals what it has.
    stopRecorder();
    EXPECT_EQ(recorder->closed().size(), 1);
    EXPECT_EQ(recorder->closed()[0].frames, 8000);
}

TEST_F(Recorder, ASuccessfulRestartLogsTheNewDevices)
{
    startRecorder();
    feedSeconds(1.0);
    // The new device is added, made the default and made current before the change is reported,
    // because the restart reads the devices and the format anew.
    system->devices.push_back(AudioInputDevice::make(2, QStringLiteral("mic-2"), QStringLiteral("Гарнитура"), AudioTransport::usb));
    system->defaultID = 2;
    mic->current = 2;
    mic->format = {48000, 2};
    mic->changed();
    control.drain();
    EXPECT_FALSE(recorder->restarting());
    const auto restarted = events("microphone_restarted");
    ASSERT_EQ(restarted.size(), 1u);
    EXPECT_EQ(restarted[0]["mic_rate"], 48000.0);
    // Event times are track time: 16,000 frames written are 1.0 s. The virtual clock has not moved
    // in this test.
    EXPECT_EQ(restarted[0]["t"], 1.0);
    EXPECT_EQ(restarted[0]["attempt"], 0);
    const auto devices = events("devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[1]["reason"], "microphone_changed");
    EXPECT_EQ(devices[1]["input"], "Гарнитура");
    EXPECT_EQ(devices[1]["t"], 1.0);
    ASSERT_EQ(recorder->spans().size(), 2u);
    // A device log with the same devices adds nothing, whatever its reason.
    call->outputChanged();
    control.drain();
    EXPECT_EQ(events("devices").size(), 2u);
    // Blocks of the new rate go through a resampler into the same 16 kHz track.
    feed(sineSamples(19200, 48000, 300, 0.2f), 48000, 2);
    recorder->drainWriter();
    stopRecorder();
    EXPECT_GT(recorder->closed().at(0).frames, 16000 + 1500);
}

// The interval is counted in written frames, not on the clock, which stands still here. 4.99 s are
// just short of the 80,000 frames needed, and the first block of the next 0.2 s crosses that mark.
TEST_F(Recorder, LevelsComeEveryFiveSecondsOfTrack)
{
    startRecorder();
    feedSeconds(4.99);
    EXPECT_TRUE(events("levels").empty());
    feedSeconds(0.2);
    auto levels = events("levels");
    ASSERT_EQ(levels.size(), 1u);
    EXPECT_GE(levels[0]["t"].get<double>(), 5.0);
    EXPECT_NEAR(levels[0]["mic_rms"].get<double>(), 0.1, 1e-6);
    EXPECT_EQ(levels[0]["mic_gain"], 1.0);
    // Brings the track to about 9.99 s, again just short of the next five-second mark, so no
    // second event may appear yet.
    feedSeconds(4.8);
    EXPECT_EQ(events("levels").size(), 1u);
    feedSeconds(0.2);
    EXPECT_EQ(events("levels").size(), 2u);
}

TEST_F(Recorder, GainAdaptsOnlyAfterTheWarmUpAndNotWhileTheCallSpeaks)
{
    startRecorder();
    feedSeconds(1.0, 0.01f);
    // A second of audio has been fed, but the warm-up runs on the clock, which has not moved, so
    // the gain still rests at 1.
    EXPECT_FLOAT_EQ(recorder->micGain(), 1.0f);
    clock.advance(seconds(2));
    // These 160 samples pair with the first of the four blocks that follow, yet the gain stays put
    // through all four: the call's sound holds adaptation back for a while, so its echo from the
    // speakers is not taken for the user's voice.
    call->receive(constantSamples(160, 0.5f)); // the call speaks, on speakers
    feedSeconds(0.2, 0.01f);
    EXPECT_FLOAT_EQ(recorder->micGain(), 1.0f);
    // Half a second later the hold is over, and the eight blocks of the next 0.5 s are enough to
    // take the gain past 2.
    clock.advance(seconds(0.5));
    feedSeconds(0.5, 0.01f);
    EXPECT_GT(recorder->micGain(), 2.0f);
    // The gained samples land in the microphone track, softly limited.
    stopRecorder();
    const auto m = track(QStringLiteral("mic"), 0);
    // An input of 0.01 with a gain above 2 must come out above 0.02, which shows that the gain
    // reaches the file and not just the reported value.
    EXPECT_GT(m.back(), 0.02f);
    EXPECT_LT(*std::max_element(m.begin(), m.end()), 1.0f);
}

// A recording counts as silent only when it is silent by every measure: no half second at the
// speech level, and nothing rising clearly above its own noise floor, on either track.
TEST_F(Recorder, SpeechIsHeardWhenEitherTrackRisesToTheSpeechLevelOrAboveItsNoiseFloor)
{
    // Each case feeds the room's noise, then the microphone's sound, then the call's. The blocks
    // hold one constant value, so a level here is also the block's RMS.
    struct Case {
        const char *name;
        double roomSeconds; // the microphone's own noise before anything is said
        float roomLevel;
        double micSeconds;
        float micLevel;
        double callSeconds;
        float callLevel;
        bool heard;
    };
    // The hum is 0.0045 over a floor of 0.004, about 1 dB, and does not count. The quiet speech at
    // 0.007 is 27 dB above its floor of 0.0003, and does.
    const Case cases[] = {
        {"a quiet room", 0, 0, 10, 0.003f, 10, 0.001f, false},
        {"digital silence", 0, 0, 10, 0.0f, 0, 0, false},
        {"a steady hum at the room's level", 4, 0.004f, 6, 0.0045f, 0, 0, false},
        {"a word-long click on the microphone", 0, 0, 0.3, 0.2f, 0, 0, true},
        {"speech on the microphone", 0, 0, 1.0, 0.05f, 0, 0, true},
        {"quiet speech at -43 dBFS in a quiet room", 4, 0.0003f, 1.0, 0.007f, 0, 0, true},
        {"speech in the call only", 0, 0, 1.0, 0.002f, 1.0, 0.3f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startRecorder();
        feedSeconds(c.roomSeconds, c.roomLevel);
        feedSeconds(c.micSeconds, c.micLevel);
        // The call comes in pieces of 10 ms, 160 samples each. The short silent microphone block
        // after it gives the recorder a further block to process before the state is read.
        for (double fed = 0; fed < c.callSeconds; fed += 0.01)
            call->receive(constantSamples(160, c.callLevel));
        feedSeconds(0.1, 0.0f);
        EXPECT_EQ(recorder->state().heardSpeech, c.heard);
        stopRecorder();
        // Each case needs a new recorder, since noise floor and heard speech are remembered over a
        // whole recording.
        recorder.reset();
    }
}

TEST_F(Recorder, SilenceIsMeasuredOnTheUptimeClock)
{
    startRecorder();
    feed(constantSamples(160, 0.1f));
    // Arrives at time 0 but is paired with the microphone block fed at 3 s. The expected 3.0 shows
    // that a call sound counts from its arrival, not from when it is written.
    call->receive(constantSamples(160, 0.01f)); // a sound, not speech
    clock.advance(seconds(3));
    feed(constantSamples(160, 0.001f)); // below the microphone's threshold
    const auto [micQuiet, callQuiet] = recorder->silence();
    EXPECT_DOUBLE_EQ(micQuiet, 3.0);
    EXPECT_DOUBLE_EQ(callQuiet, 3.0);
    stopRecorder();
}

TEST_F(Recorder, InputDeviceChoice)
{
    const auto builtIn = AudioInputDevice::make(3, QStringLiteral("builtin"), QStringLiteral("Встроенный"), AudioTransport::builtIn);
    const auto usb = AudioInputDevice::make(4, QStringLiteral("usb"), QStringLiteral("USB"), AudioTransport::usb);
    struct Case {
        const char *name;
        std::optional<QString> saved;
        std::optional<AudioDeviceID> defaultID;
        bool avoid;
        AudioDeviceID current;
        // Devices the recorder asked the microphone to switch to, in order. Empty means that the
        // wanted device was already the current one, and switching to it again would be needless.
        std::vector<AudioDeviceID> selected;
    } cases[] = {
        {"saved device", QStringLiteral("usb"), 3, false, 9, {4}},
        {"saved device gone: automatic", QStringLiteral("gone"), 4, false, 9, {3}},
        {"system default", QString::fromLatin1(kSystemDefaultInputUID), 4, false, 9, {4}},
        {"no saved choice: built-in", std::nullopt, 4, false, 9, {3}},
        {"no saved choice, lid closed: external", std::nullopt, 3, true, 9, {4}},
        {"current device already", QStringLiteral("builtin"), 3, false, 3, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        *mic = FakeMicrophoneState{};
        mic->current = c.current;
        system->devices = {builtIn, usb};
        system->defaultID = c.defaultID;
        system->avoid = c.avoid;
        make(false, false, c.saved);
        recorder->start();
        EXPECT_EQ(mic->selected, c.selected);
        recorder->stop();
    }
    // A device that cannot be set leaves the current one in use.
    *mic = FakeMicrophoneState{};
    mic->failSelect = true;
    // The current device differs from the wanted one; were they the same, no selection would be
    // tried and nothing could fail.
    mic->current = 3;
    make(false, false, QStringLiteral("usb"));
    recorder->start();
    const auto failed = events("microphone_select_failed");
    ASSERT_FALSE(failed.empty());
    // The last event is taken because the log is shared by all the recorders of this test.
    EXPECT_EQ(failed.back()["device"], "USB");
    EXPECT_EQ(failed.back()["message"], "Устройство не выбрано");
    recorder->stop();
}

// --- echo cancellation ------------------------------------------------------------------------------

TEST_F(Recorder, EchoCancellationIsWantedOnSpeakersWithTheMicrophoneToItself)
{
    // Four things must hold together: the preference, output on speakers, no other program on the
    // microphone, and a canceller to use. Each case after the first takes away one of them.
    struct Case {
        const char *name;
        bool preference;
        bool speakers;
        QStringList users;
        bool canceller;
        bool expected;
        // Headphones and a switched-off preference are ordinary and log nothing extra; a shared
        // microphone or a missing canceller is logged, because cancellation was wanted and could
        // not be had.
        const char *extraEvent;
    } cases[] = {
        {"speakers, alone", true, true, {}, true, true, nullptr},
        {"headphones", true, false, {}, true, false, nullptr},
        {"turned off", false, true, {}, true, false, nullptr},
        {"shared microphone", true, true, {QStringLiteral("org.telegram.desktop")}, true, false, "echo_cancellation_skipped"},
        {"no canceller here", true, true, {}, false, false, "echo_cancellation_unavailable"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        QDir(folder).removeRecursively();
        SetUp();
        *mic = FakeMicrophoneState{};
        system->speakers = c.speakers;
        system->users = c.users;
        startRecorder(c.preference, c.canceller);
        EXPECT_EQ(recorder->echoCancellation(), c.expected);
        EXPECT_EQ(events("capture_started").at(0)["echo_cancellation"], c.expected);
        EXPECT_EQ(events("devices").at(0)["voice_processing"], c.expected);
        if (c.extraEvent) {
            EXPECT_EQ(events(c.extraEvent).size(), 1u);
        }
        if (!c.users.isEmpty()) {
            EXPECT_EQ(events("echo_cancellation_skipped").at(0)["apps"], Json::array({"org.telegram.desktop"}));
        }
        stopRecorder();
    }
}

TEST_F(Recorder, WithEchoCancellationChannelZeroAloneAndTheCallAsFarEnd)
{
    startRecorder(true, true);
    call->receive(constantSamples(4, 0.25f));
    // Channel 0 is 0.5 and channel 1 is 0.1. The mean would be 0.3 and leave 0.05 after the far
    // end of 0.25 is taken off, so the expected 0.25 shows that channel 0 was used alone.
    const std::vector<float> stereo{0.5f, 0.1f, 0.5f, 0.1f, 0.5f, 0.1f, 0.5f, 0.1f};
    feed(stereo, 16000, 2);
    stopRecorder();
    EXPECT_EQ(*farEnd, constantSamples(4, 0.25f));
    EXPECT_EQ(track(QStringLiteral("mic"), 0), constantSamples(4, 0.25f)); // 0.5 less the far end
    EXPECT_TRUE(events("capture_complete").at(0)["echo_cancellation"].get<bool>());
}

TEST_F(Recorder, AnotherRecorderOfTheMicrophoneTurnsEchoCancellationOff)
{
    startRecorder(true, true);
    feedSeconds(0.5);
    {
        // The recorder is already running here, so the list is changed under the fake's lock.
        std::lock_guard guard(system->lock);
        system->users = {QStringLiteral("zoom")};
    }
    // The other users are looked up about every two seconds: 1.9 s after the change nothing has
    // happened, and at 2.1 s cancellation goes off.
    clock.advance(seconds(1.9));
    feedSeconds(0.1);
    control.drain();
    EXPECT_TRUE(events("echo_cancellation_off").empty());
    clock.advance(seconds(0.2));
    feedSeconds(0.1);
    control.drain();
    // A second drain, so that work posted while the first one ran has been run too before the
    // events are read.
    control.drain();
    const auto off = events("echo_cancellation_off");
    ASSERT_EQ(off.size(), 1u);
    EXPECT_EQ(off[0]["reason"], "microphone_shared");
    EXPECT_EQ(off[0]["apps"], Json::array({"zoom"}));
    EXPECT_FALSE(recorder->echoCancellation());
    // Turning cancellation off takes a restart of the microphone, after which the devices are
    // logged again with voice_processing false.
    EXPECT_EQ(events("microphone_restarted").size(), 1u);
    EXPECT_EQ(events("devices").back()["voice_processing"], false);
    stopRecorder();
}

TEST_F(Recorder, AnOutputChangeThatChangesTheDecisionRestarts)
{
    startRecorder(true, true);
    EXPECT_TRUE(recorder->echoCancellation());
    // Moving to headphones makes cancellation needless, and a changed decision is what brings the
    // restart; with the preference off, as in the output tests above, an output change restarts
    // nothing.
    system->speakers = false;
    call->outputChanged();
    control.drain();
    EXPECT_FALSE(recorder->echoCancellation());
    EXPECT_EQ(events("microphone_restarted").size(), 1u);
    EXPECT_EQ(mic->starts, 2);
    stopRecorder();
    // Still speakers, since the recording began on them.
    EXPECT_EQ(outputFile(), QByteArray("{\"output\":\"speakers\"}"));
}

// --- the call audio ------------------------------------------------------------------------------------

namespace {

// Kept apart from the fake stream, which the tap owns, so a test can reach the callbacks and
// counters. Both callbacks are empty until the tap sets them, and calling an empty one throws.
struct FakeMonitorState {
    int builds = 0;
    int teardowns = 0;
    // How many of the next builds fail; each failure takes one off, so a later build succeeds
    // without further scripting.
    int failBuilds = 0;
    QString output = QStringLiteral("speaker");
    std::function<void(const float *, std::size_t)> deliver;
    std::function<void()> changed;
};

class FakeMonitor final : public CallMonitorStream {
public:
    explicit FakeMonitor(std::shared_ptr<FakeMonitorState> state)
        : m_state(std::move(state))
    {
    }
    Started build(std::function<void(const float *, std::size_t)> deliver) override
    {
        // Counted before the failure is decided, so builds is the number of attempts, not of
        // successes.
        ++m_state->builds;
        if (m_state->failBuilds > 0) {
            --m_state->failBuilds;
            throw conversationError(QStringLiteral("Не удалось подключиться к звуку звонка (25)"));
        }
        m_state->deliver = std::move(deliver);
        return {48000, 2};
    }
    void teardown() override
    {
        ++m_state->teardowns;
        // Dropping the callback means that nothing can be delivered into a stream that was taken
        // down.
        m_state->deliver = nullptr;
    }
    std::function<void()> observeOutput(std::function<void()> changed) override
    {
        m_state->changed = std::move(changed);
        // The returned function ends the observation. It holds the state itself and not the fake,
        // so it may be called even after the stream is gone.
        return [state = m_state] { state->changed = nullptr; };
    }
    std::optional<QString> currentOutput() override { return m_state->output; }

private:
    std::shared_ptr<FakeMonitorState> m_state;
};

// Fixture for the call audio alone, without a recorder. Time moves in blocksFor(), and queued
// rebuilds run when the tap's own queue is drained.
class CallTap : public ::testing::Test {
protected:
    VirtualClock clock;
    std::shared_ptr<FakeMonitorState> monitor = std::make_shared<FakeMonitorState>();
    CallAudioTap tap{std::make_unique<FakeMonitor>(monitor), clock, false};
    std::vector<std::pair<std::string, Json>> raised;
    std::vector<float> received;
    int outputChanges = 0;

    void SetUp() override
    {
        // Both callbacks are set before any start, since the start itself raises
        // call_audio_started.
        tap.setEvent([this](const std::string &kind, Json fields) { raised.emplace_back(kind, std::move(fields)); });
        tap.setOutputChanged([this] { ++outputChanges; });
    }
    std::vector<std::string> raisedKinds() const
    {
        std::vector<std::string> out;
        for (const auto &e : raised)
            out.push_back(e.first);
        return out;
    }
    // Needs a built stream: the callback exists from a successful build until the teardown.
    void deliver(std::size_t n)
    {
        const std::vector<float> samples(n, 0.1f);
        monitor->deliver(samples.data(), samples.size());
    }
    /// Microphone blocks every 0.1 s for `duration`, each checking the watchdog.
    void blocksFor(double duration)
    {
        // Steps are rounded to a whole number, so 0.2 s is two steps in spite of binary fractions.
        // Within a step the clock moves first, then the watchdog looks, then the queue runs, so a
        // rebuild is finished in the step that asked for it.
        for (long step = std::lround(duration * 10); step > 0; --step) {
            clock.advance(seconds(0.1));
            tap.checkWatchdog();
            tap.control().drain();
        }
    }
};

} // namespace

TEST_F(CallTap, StartsDeliversAndStops)
{
    tap.start([this](std::vector<float> s) { received.insert(received.end(), s.begin(), s.end()); });
    EXPECT_TRUE(tap.running());
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(raised[0].first, "call_audio_started");
    EXPECT_EQ(raised[0].second, (Json{{"clock", "tap"}, {"rate", 48000.0}, {"channels", 2}}));
    deliver(320);
    EXPECT_EQ(received.size(), 320u);
    tap.stop();
    EXPECT_FALSE(tap.running());
    EXPECT_EQ(monitor->teardowns, 1);
    // The stop also ends the observation of the output, so a later change cannot reach a stopped
    // tap.
    EXPECT_FALSE(monitor->changed);
    tap.requestRebuild(QStringLiteral("no_call_sound"), false);
    tap.control().drain();
    EXPECT_EQ(monitor->builds, 1); // after stop a rebuild does nothing
    tap.stop();
    // The second stop finds nothing to take down, and the count stays at one.
    EXPECT_EQ(monitor->teardowns, 1);
}

TEST_F(CallTap, AStartThatFailsThrowsItsMessage)
{
    monitor->failBuilds = 1;
    try {
        tap.start([](std::vector<float>) {});
        FAIL() << "the start succeeded";
    } catch (const ConversationError &e) {
        EXPECT_STREQ(e.what(), "Не удалось подключиться к звуку звонка (25)");
    }
    EXPECT_FALSE(tap.running());
}

TEST_F(CallTap, TheWatchdogRebuildsAfterFourSecondsWithoutFramesAndNotMoreThanEverySix)
{
    tap.start([](std::vector<float>) {});
    // Frames at time 0 start the count. At 4.0 s the watchdog still waits; by 4.2 s it has
    // rebuilt.
    deliver(160);
    blocksFor(4.0);
    EXPECT_EQ(monitor->builds, 1);
    blocksFor(0.2);
    EXPECT_EQ(monitor->builds, 2);
    EXPECT_EQ(raisedKinds().back(), "call_audio_rebuilt");
    EXPECT_EQ(raised.back().second["reason"], "no_call_frames");
    // About 9.9 s from the start, less than six since the rebuild, so no further one comes
    // although four seconds without frames have passed again. The next 0.5 s goes past the six
    // seconds.
    blocksFor(5.7);
    EXPECT_EQ(monitor->builds, 2);
    blocksFor(0.5);
    EXPECT_EQ(monitor->builds, 3);
    // Delivery keeps it quiet: a silent call still delivers frames.
    for (int i = 0; i < 100; ++i) {
        deliver(160);
        blocksFor(0.1);
    }
    EXPECT_EQ(monitor->builds, 3);
}

TEST_F(CallTap, AFailedRebuildQuietsTheWatchdogUntilALaterOneSucceeds)
{
    tap.start([](std::vector<float>) {});
    monitor->failBuilds = 1;
    blocksFor(4.2);
    // The start and the failed rebuild make two attempts. The failure leaves the tap not running,
    // and the watchdog does not keep trying against a stream that will not open.
    EXPECT_EQ(monitor->builds, 2);
    EXPECT_FALSE(tap.running());
    EXPECT_EQ(raisedKinds().back(), "call_audio_rebuild_failed");
    EXPECT_EQ(raised.back().second["message"], "Не удалось подключиться к звуку звонка (25)");
    blocksFor(20);
    EXPECT_EQ(monitor->builds, 2);
    // An explicit request is still honoured after the failure and brings the tap back.
    tap.requestRebuild(QStringLiteral("no_call_sound"), false);
    tap.control().drain();
    EXPECT_TRUE(tap.running());
    EXPECT_EQ(raised.back().second["reason"], "no_call_sound");
}

TEST_F(CallTap, ADefaultOutputChangeTellsOnceAndRebuilds)
{
    tap.start([](std::vector<float>) {});
    // The tap compares the current output with the one it knew, so an event that changes nothing
    // causes neither a notice nor a rebuild.
    monitor->changed(); // a server event without a change of output
    tap.control().drain();
    EXPECT_EQ(outputChanges, 0);
    EXPECT_EQ(monitor->builds, 1);
    monitor->output = QStringLiteral("headset");
    monitor->changed();
    // The second event finds the output already handled: one notice and one rebuild for both.
    monitor->changed();
    tap.control().drain();
    EXPECT_EQ(outputChanges, 1);
    EXPECT_EQ(monitor->builds, 2);
    EXPECT_EQ(raised.back().second["reason"], "output_changed");
}

// --- small tables ----------------------------------------------------------------------------------------

TEST(ConversationCaptureFacts, MicrophoneUsersAreOtherProcessesRecordingAMicrophone)
{
    // Left out are corked streams, recordings of a monitor source, this process and its helper.
    // The rest are named by application id, then by program name, then by process number, and a
    // name is listed once even if it records from two sources.
    const std::vector<PulseRecordingStream> streams{
        {1, false, 100, QStringLiteral("org.telegram.desktop"), QStringLiteral("telegram-desktop"), QStringLiteral("Telegram"), {}},
        {1, true, 101, {}, QStringLiteral("zoom"), {}, {}},                    // corked
        {9, false, 102, {}, QStringLiteral("obs"), {}, {}},                     // a monitor
        {1, false, 42, {}, QStringLiteral("vesko"), {}, {}},                    // this process
        {1, false, 103, QStringLiteral("com.orvantelisoft.vesko.helper"), {}, {}, {}},
        {1, false, 104, {}, QStringLiteral("firefox-esr"), {}, {}},
        {1, false, 105, {}, {}, {}, {}},
        {2, false, 106, {}, QStringLiteral("firefox-esr"), {}, {}},             // the same twice
    };
    EXPECT_EQ(microphoneUsersOf(streams, {9}, 42),
              (QStringList{"org.telegram.desktop", "firefox-esr", "pid 105"}));
}

TEST(ConversationCaptureFacts, OutputClassAndKindLabels)
{
    // Each sign of headphones is enough alone: the bus, the form factor or the port. An unknown
    // output counts as speakers, as the case with three empty strings shows, so that echo is
    // expected rather than missed.
    struct Case {
        const char *bus, *formFactor, *port;
        bool headphonesPort;
        bool speakers;
    } cases[] = {
        {"bluetooth", "", "", false, false},
        {"pci", "internal", "analog-output-headphones", false, false},
        {"pci", "internal", "[Out] Headphones", true, false},
        {"usb", "headset", "", false, false},
        {"pci", "internal", "analog-output-speaker", false, true},
        {"", "", "", false, true},
        {"usb", "", "analog-output", false, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sinkIsSpeakers(QString::fromLatin1(c.bus), QString::fromLatin1(c.formFactor), QString::fromLatin1(c.port),
                                 c.headphonesPort),
                  c.speakers)
            << c.bus << " " << c.port;
    EXPECT_EQ(captureKindLabel(AudioTransport::bluetoothLE), QStringLiteral("Bluetooth"));
    EXPECT_EQ(captureKindLabel(AudioTransport::builtIn), QStringLiteral("встроенный"));
    EXPECT_EQ(captureKindLabel(AudioTransport::virtualDevice), QStringLiteral("виртуальный"));
    // Kinds without a label of their own share the general one.
    EXPECT_EQ(captureKindLabel(AudioTransport::hdmi), QStringLiteral("другой"));
}

TEST(ConversationCallPermission, AlwaysGrantedAndAnsweredLater)
{
    EXPECT_EQ(CallAudioPermission::status(), CallAudioPermission::Status::granted);
    std::vector<bool> answers;
    CallAudioPermission::request([&](bool granted) { answers.push_back(granted); });
    CallAudioPermission::request([&](bool granted) { answers.push_back(granted); });
    // Neither answer may come inside request(), so a caller can finish its own work before the
    // callback runs.
    EXPECT_TRUE(answers.empty());
    EXPECT_TRUE(spinUntil([&] { return answers.size() == 2; }));
    // Runs what is still queued, so that an answer given twice would show up as a third entry.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<bool>{true, true}));
}

// --- the starter ------------------------------------------------------------------------------------------

TEST_F(Recorder, TheStarterStartsOnItsQueueAndStopsAFailedStart)
{
    // Gives a factory that makes new devices for each start. It also resets the microphone's
    // state, so the second start does not see what the failed one left, and sets the format that
    // decides whether the start succeeds.
    auto devicesFor = [this](ConversationMicrophone::Format format) {
        return [this, format] {
            *mic = FakeMicrophoneState{};
            mic->format = format;
            ConversationCaptureDevices devices;
            devices.microphone = std::make_unique<FakeMicrophone>(mic);
            devices.callAudio = std::make_unique<FakeCallAudio>(call);
            devices.system = system;
            devices.echoPreference = false;
            return devices;
        };
    };
    // The system clock is used here in place of the virtual one, so nothing is drained by hand and
    // the test waits for the result.
    const ConversationCaptureStarter failing = ConversationCaptureControl(Clock::system(), makeConversationRecorders(devicesFor({0, 0}))).starter();
    try {
        runTask(failing(folder, log, {}));
        FAIL() << "a start without a microphone succeeded";
    } catch (const ConversationError &e) {
        EXPECT_STREQ(e.what(), "Не найден микрофон");
    }
    // The starter stopped the recorder whose start had failed before passing the error on, which
    // is why the completion event is there.
    EXPECT_EQ(events("capture_complete").size(), 1u);

    const ConversationCaptureStarter starter = ConversationCaptureControl(Clock::system(), makeConversationRecorders(devicesFor({16000, 1}))).starter();
    std::shared_ptr<ConversationCapturing> capture = runTask(starter(folder, log, {}));
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->state().engineRunning);
    EXPECT_TRUE(capture->state().callAudioRunning);
    const std::vector<float> block(16000, 0.2f);
    mic->block(MicrophoneBlock{block.data(), 16000, 1, 16000, true});
    bool stopped = false;
    capture->schedule([&stopped] { stopped = true; });
    // The stop runs on its own, so the test waits for the seal before it reads the closed chunks.
    EXPECT_TRUE(spinUntil([&] { return capture->state().sealed; }));
    const ConversationCaptureState state = capture->state();
    ASSERT_EQ(state.closed.size(), 1);
    EXPECT_EQ(state.closed[0].frames, 16000);
    EXPECT_FALSE(state.engineRunning);
    capture.reset();
    // The wait above was for the seal, not for this callback, so the flag is checked after the
    // recorder has been released.
    EXPECT_TRUE(stopped);
}
