#pragma once
// Writers of safetensors files and of a full-size GigaAM v3 network with random F16 weights,
// shared by the tests and the benchmark (no test framework here).

#include "gigaam/model.h"
#include <gigaam/tensorlayer.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace gigaam::test {

// The tests build their networks on the tensor layer directly.
using namespace tensor;

/// The shape of the small random network in fixtures/small_model.
inline GigaAMHyperParams smallModelParams()
{
    GigaAMHyperParams hp;
    hp.layerCount = 2;
    hp.heads = 4;
    hp.modelDim = 32;
    hp.decoderHidden = 16;
    hp.encHidden = 32;
    hp.predHidden = 16;
    hp.jointHidden = 16;
    hp.numClasses = 17;
    hp.blankId = 16;
    return hp;
}

inline std::filesystem::path sourceFixturesDir()
{
    const char *src = std::getenv("VESKO_SOURCE_DIR");
    std::filesystem::path root = src ? src : GIGAAM_SOURCE_DIR;
    return root / "tests" / "gigaam" / "fixtures";
}

inline void writeBytes(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string lengthPrefix(uint64_t n)
{
    std::string s(8, '\0');
    for (int i = 0; i < 8; ++i)
        s[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xff);
    return s;
}

/// Writes tensors as F16 or F32, streaming (large models never sit in memory twice).
class SafetensorsWriter {
public:
    /// `dtype` is that of the tensors added without one.
    explicit SafetensorsWriter(std::string dtype = "F16")
        : m_dtype(std::move(dtype))
    {
    }
    void add(std::string name, std::vector<int64_t> shape, std::string dtype = {})
    {
        if (dtype.empty())
            dtype = m_dtype;
        int64_t n = 1;
        for (auto d : shape)
            n *= d;
        int64_t bytes = n * (dtype == "F32" ? 4 : 2);
        m_header[name] = {{"dtype", dtype}, {"shape", shape}, {"data_offsets", {m_offset, m_offset + bytes}}};
        m_order.push_back({name, n, dtype});
        m_offset += bytes;
    }
    /// fill(name, values) produces the values of each tensor in the order added.
    void write(const std::filesystem::path &path, const std::function<void(const std::string &, std::vector<float> &)> &fill)
    {
        std::string header = m_header.dump();
        std::ofstream f(path, std::ios::binary);
        std::string prefix = lengthPrefix(header.size());
        f.write(prefix.data(), 8);
        f.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::vector<float> values;
        std::vector<uint16_t> half;
        for (const auto &e : m_order) {
            values.assign(static_cast<size_t>(e.count), 0.0f);
            fill(e.name, values);
            if (e.dtype == "F32") {
                f.write(reinterpret_cast<const char *>(values.data()), static_cast<std::streamsize>(values.size() * 4));
            } else {
                half.resize(values.size());
                for (size_t i = 0; i < values.size(); ++i)
                    half[i] = tensor::floatToHalf(values[i]);
                f.write(reinterpret_cast<const char *>(half.data()), static_cast<std::streamsize>(half.size() * 2));
            }
        }
    }

private:
    struct Entry {
        std::string name;
        int64_t count;
        std::string dtype;
    };
    std::string m_dtype;
    nlohmann::json m_header = nlohmann::json::object();
    std::vector<Entry> m_order;
    int64_t m_offset = 0;
};

/// Random weights of about PyTorch's default scale, so that every layer stays in range; the
/// blank gets a head start so that frames end on it, as most frames of speech do (without it a
/// random joint emits ten tokens on every frame; blankHeadStart 0 gives that joint, the worst
/// case of the decoding loop).
inline void fillRandomWeight(const std::string &name, std::vector<float> &out, float blankHeadStart = 2.0f)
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
    if (name == "model.head.joint.joint_net.1.bias")
        out[1024] += blankHeadStart;
}

/// The RNN-T head of the full-size network: prediction network 320, joint 320, 1,025 classes.
inline void addHeadTensors(SafetensorsWriter &w)
{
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
}

/// A weights file with the head of writeFullModel alone (the same values for the same head start).
inline void writeFullHead(const std::filesystem::path &path, float blankHeadStart)
{
    SafetensorsWriter w;
    addHeadTensors(w);
    w.write(path, [blankHeadStart](const std::string &name, std::vector<float> &out) {
        fillRandomWeight(name, out, blankHeadStart);
    });
}

/// A model folder with the full-size network: 16 layers of width 768, 16 heads, FF 3072,
/// prediction network 320, 1,025 classes; the front-end files come from the small fixture.
/// Fewer `layers` keep every product's shape at a fraction of the cost. With "F32" the file holds
/// the same numbers at 32 bits (the F16 values widened).
inline void writeFullModel(const std::filesystem::path &dir, float blankHeadStart = 2.0f, int layers = 16,
                           const std::string &dtype = "F16")
{
    SafetensorsWriter w(dtype);
    w.add("model.encoder.pre_encode.conv.0.weight", {768, 64, 5});
    w.add("model.encoder.pre_encode.conv.0.bias", {768});
    w.add("model.encoder.pre_encode.conv.2.weight", {768, 768, 5});
    w.add("model.encoder.pre_encode.conv.2.bias", {768});
    for (int i = 0; i < layers; ++i) {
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
    addHeadTensors(w);
    w.write(dir / "weights.fp16.safetensors", [blankHeadStart](const std::string &name, std::vector<float> &out) {
        fillRandomWeight(name, out, blankHeadStart);
        for (float &v : out)
            v = tensor::halfToFloat(floatToHalf(v));
    });

    const auto small = sourceFixturesDir() / "small_model";
    for (const char *f : {"manifest.json", "tokenizer.model", "hann_window.f32.bin", "mel_filterbank_mel_freq.f32.bin"})
        std::filesystem::copy(small / f, dir / f, std::filesystem::copy_options::overwrite_existing);
    nlohmann::json vocab;
    vocab["pieces"] = nlohmann::json::array();
    for (int i = 0; i < 1024; ++i)
        vocab["pieces"].push_back(i % 3 == 0 ? "\xE2\x96\x81w" + std::to_string(i) : "p" + std::to_string(i));
    vocab["unk_id"] = 0;
    writeBytes(dir / "tokenizer_vocab.json", vocab.dump());
}

/// 20 s of a tone with noise, the same in every run.
inline std::vector<float> syntheticAudio(size_t count)
{
    std::vector<float> audio(count);
    uint32_t seed = 5;
    for (size_t i = 0; i < audio.size(); ++i) {
        seed = seed * 1664525u + 1013904223u;
        audio[i] = 0.3f * std::sin(static_cast<float>(i) * 0.05f) +
            0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
    }
    return audio;
}

} // namespace gigaam::test
