// The full-size network (16 layers, width 768, 16 heads, 1,025 classes) with random F16
// weights, written at test time, on one 20 s window.

#include "testutil.h"

#include "gigaam/recognizer.h"

#include <chrono>
#include <cmath>

using namespace gigaam;

namespace {

// Layer outputs stay normalised with weights of PyTorch's default scale (±1/√fan_in).
void fillRandom(const std::string &name, std::vector<float> &out)
{
    uint64_t state = std::hash<std::string>{}(name) | 1;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        return static_cast<float>((state >> 40) & 0xffffff) / 16777216.0f * 2.0f - 1.0f;
    };
    const bool norm = name.find("norm") != std::string::npos;
    float scale = 0.03f;
    if (name.find("linear2.weight") != std::string::npos)
        scale = 1.0f / std::sqrt(3072.0f);
    else if (name.find("pre_encode.conv.0") != std::string::npos)
        scale = 1.0f / std::sqrt(320.0f);
    else if (name.find("pre_encode.conv.2") != std::string::npos)
        scale = 1.0f / std::sqrt(3840.0f);
    else if (name.find("depthwise") != std::string::npos)
        scale = 0.4f;
    else if (name.find("embed") != std::string::npos)
        scale = 0.5f;
    else if (name.find("head") != std::string::npos)
        scale = 0.05f;
    for (float &v : out)
        v = norm ? (name.find(".weight") != std::string::npos ? 1.0f + 0.1f * next() : 0.1f * next()) : scale * next();
}

void writeFullModel(const std::filesystem::path &dir)
{
    test::SafetensorsWriter w;
    w.add("model.encoder.pre_encode.conv.0.weight", {768, 64, 5});
    w.add("model.encoder.pre_encode.conv.0.bias", {768});
    w.add("model.encoder.pre_encode.conv.2.weight", {768, 768, 5});
    w.add("model.encoder.pre_encode.conv.2.bias", {768});
    for (int i = 0; i < 16; ++i) {
        const std::string p = "model.encoder.layers." + std::to_string(i);
        for (const char *n : {".norm_feed_forward1", ".norm_self_att", ".norm_conv", ".norm_feed_forward2", ".norm_out",
                              ".conv.batch_norm"}) {
            w.add(p + n + ".weight", {768});
            w.add(p + n + ".bias", {768});
        }
        for (const char *f : {".feed_forward1", ".feed_forward2"}) {
            w.add(p + f + ".linear1.weight", {3072, 768});
            w.add(p + f + ".linear1.bias", {3072});
            w.add(p + f + ".linear2.weight", {768, 3072});
            w.add(p + f + ".linear2.bias", {768});
        }
        for (const char *l : {".linear_q", ".linear_k", ".linear_v", ".linear_out"}) {
            w.add(p + ".self_attn" + l + ".weight", {768, 768});
            w.add(p + ".self_attn" + l + ".bias", {768});
        }
        w.add(p + ".conv.pointwise_conv1.weight", {1536, 768, 1});
        w.add(p + ".conv.pointwise_conv1.bias", {1536});
        w.add(p + ".conv.depthwise_conv.weight", {768, 1, 5});
        w.add(p + ".conv.depthwise_conv.bias", {768});
        w.add(p + ".conv.pointwise_conv2.weight", {768, 768, 1});
        w.add(p + ".conv.pointwise_conv2.bias", {768});
    }
    w.add("model.head.decoder.embed.weight", {1025, 320});
    w.add("model.head.decoder.lstm.weight_ih_l0", {1280, 320});
    w.add("model.head.decoder.lstm.weight_hh_l0", {1280, 320});
    w.add("model.head.decoder.lstm.bias_ih_l0", {1280});
    w.add("model.head.decoder.lstm.bias_hh_l0", {1280});
    w.add("model.head.joint.enc.weight", {320, 768});
    w.add("model.head.joint.enc.bias", {320});
    w.add("model.head.joint.pred.weight", {320, 320});
    w.add("model.head.joint.pred.bias", {320});
    w.add("model.head.joint.joint_net.1.weight", {1025, 320});
    w.add("model.head.joint.joint_net.1.bias", {1025});
    w.write(dir / "weights.fp16.safetensors", fillRandom);

    const auto small = test::fixturesDir() / "small_model";
    for (const char *f : {"manifest.json", "tokenizer.model", "hann_window.f32.bin", "mel_filterbank_mel_freq.f32.bin"})
        std::filesystem::copy(small / f, dir / f);
    nlohmann::json vocab;
    vocab["pieces"] = nlohmann::json::array();
    for (int i = 0; i < 1024; ++i)
        vocab["pieces"].push_back(i % 3 == 0 ? "\xE2\x96\x81w" + std::to_string(i) : "p" + std::to_string(i));
    vocab["unk_id"] = 0;
    test::writeBytes(dir / "tokenizer_vocab.json", vocab.dump());
}

} // namespace

TEST(FullModel, RandomWeightsRunTwentySecondWindow)
{
    test::TempDir dir;
    writeFullModel(dir.path());
    GigaAMConfiguration config;
    config.modelDirectory = dir.path();
    GigaAMRecognizer recognizer(config);
    EXPECT_EQ(recognizer.bundle().manifest().sampleRate, 16000);

    std::vector<float> audio(320000);
    uint32_t seed = 5;
    for (size_t i = 0; i < audio.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        audio[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f) + 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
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
