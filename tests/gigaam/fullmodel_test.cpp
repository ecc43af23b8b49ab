// The full-size network (16 layers, width 768, 16 heads, 1,025 classes) with random F16
// weights, written at test time, on one 20 s window.

#include "testutil.h"

#include "gigaam/recognizer.h"

#include <chrono>
#include <cmath>

using namespace gigaam;

TEST(FullModel, RandomWeightsRunTwentySecondWindow)
{
    // Two threads, as on the CI machines; the suite runs other tests beside this one.
    ComputePool::shared().setThreadCount(2);
    test::TempDir dir;
    test::writeFullModel(dir.path());
    GigaAMConfiguration config;
    config.modelDirectory = dir.path();
    GigaAMRecognizer recognizer(config);
    EXPECT_EQ(recognizer.bundle().manifest().sampleRate, 16000);

    std::vector<float> audio = test::syntheticAudio(320000);
    MelFeatures mel = recognizer.model().melProcessor().features(audio);
    ASSERT_EQ(mel.shape, (std::vector<int64_t>{1, 64, 1999}));
    GigaAMProTimedTranscription t = recognizer.transcribeTimed(mel.values, mel.shape, mel.frameCount);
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
    GigaAMEncoderOutput enc = recognizer.model().encoder()(Tensor({1, 64, 1999}, mel.values.data()), 1999);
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
