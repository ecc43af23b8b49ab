/*
 * Turns a set of network sizes into a folder of model files filled with random weights.
 * PublishedShape holds the sizes, publishedTensors derives from them an ordered list of tensor
 * names and shapes, and writePublished walks that list, filling one tensor at a time through
 * randomValues and passing it to the safetensors writer. The JSON files are built from the same
 * shape, so they agree with the tensors unless the tamper hook changes the list. A new or renamed
 * tensor therefore belongs in publishedTensors, and the rest follows.
 */
#pragma once
// A network of Parakeet's structure with random weights, written as its publishers publish it:
// config.json, processor_config.json, tokenizer.json and model.safetensors (F32, the published
// tensor names), at any size. The tests install small ones; the benchmark a full-size one.

#include <tensor/safetensorswriter.h>
#include <tensor/tensor.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace parakeettest {

// The sizes that the JSON files and the tensor list share. heads must divide hidden, because the
// attention biases are shaped with hidden / heads columns: 32 / 4 gives 8 per head. vocabulary
// counts the blank, which takes the last id, so 41 means pieces 0 to 39 and blank 40.
struct PublishedShape {
    int64_t hidden = 32, heads = 4, layers = 2, feedForward = 64, convKernel = 5, mels = 16, channels = 8,
            factor = 8, decoderHidden = 24, decoderLayers = 2, joint = 20, vocabulary = 41;
    // The joint head gets one extra output for each entry here, after the vocabulary's outputs.
    std::vector<int64_t> durations = {0, 1, 2, 3, 4};
    int64_t maxSymbols = 10;
    int64_t fftSize = 64, windowLength = 48, hopLength = 16;

    /// The published model's own numbers.
    static PublishedShape full()
    {
        // durations and maxSymbols are not assigned below, so they keep the defaults of the small
        // shape.
        PublishedShape s;
        s.hidden = 1024, s.heads = 8, s.layers = 24, s.feedForward = 4096, s.convKernel = 9, s.mels = 128,
        s.channels = 256, s.factor = 8, s.decoderHidden = 640, s.decoderLayers = 2, s.joint = 640, s.vocabulary = 8193;
        s.fftSize = 512, s.windowLength = 400, s.hopLength = 160;
        return s;
    }
    // The number of halvings that reach factor: the smallest n with 2^n >= factor. A factor of 8
    // gives 3, and a factor of 1 gives 0.
    int64_t stages() const
    {
        int64_t n = 0;
        while ((int64_t{1} << n) < factor)
            ++n;
        return n;
    }
    // The mel bands left after the strided convolutions. Each stage has kernel 3, stride 2 and
    // padding 1, which rounds the half up: 16 mels become 8, 4, then 2, and 128 become 64, 32,
    // then 16. This must match the output size in conv3x3 of the reference, as it fixes the input
    // width of the subsampling's linear layer.
    int64_t bands() const
    {
        int64_t b = mels;
        for (int64_t i = 0; i < stages(); ++i)
            b = (b - 1) / 2 + 1;
        return b;
    }
};

/// Every published tensor with its shape, in the order they are written.
inline std::vector<std::pair<std::string, std::vector<int64_t>>> publishedTensors(const PublishedShape &s)
{
    const int64_t D = s.hidden, C = s.channels, F = s.feedForward, H = s.decoderHidden;
    std::vector<std::pair<std::string, std::vector<int64_t>>> t;
    const std::string sub = "encoder.subsampling.layers.";
    t.push_back({sub + "0.weight", {C, 1, 3, 3}});
    t.push_back({sub + "0.bias", {C}});
    // The first stage is one plain convolution; every later stage is a depthwise and a pointwise
    // pair. The indices skip the places of the activations, which have no weights: i = 1 gives
    // layers 2 and 3, i = 2 gives 5 and 6.
    for (int64_t i = 1; i < s.stages(); ++i) {
        t.push_back({sub + std::to_string(3 * i - 1) + ".weight", {C, 1, 3, 3}});
        t.push_back({sub + std::to_string(3 * i - 1) + ".bias", {C}});
        t.push_back({sub + std::to_string(3 * i) + ".weight", {C, C, 1, 1}});
        t.push_back({sub + std::to_string(3 * i) + ".bias", {C}});
    }
    // Weights are listed as [out, in]. The input is every channel's remaining bands side by side:
    // 8 channels of 2 bands make 16 columns.
    t.push_back({"encoder.subsampling.linear.weight", {D, C * s.bands()}});
    t.push_back({"encoder.subsampling.linear.bias", {D}});
    for (int64_t l = 0; l < s.layers; ++l) {
        const std::string p = "encoder.layers." + std::to_string(l) + ".";
        for (const char *n : {"norm_feed_forward1", "norm_self_att", "norm_conv", "norm_feed_forward2", "norm_out"}) {
            t.push_back({p + n + ".weight", {D}});
            t.push_back({p + n + ".bias", {D}});
        }
        for (const char *n : {"feed_forward1", "feed_forward2"}) {
            t.push_back({p + n + ".linear1.weight", {F, D}});
            t.push_back({p + n + ".linear2.weight", {D, F}});
        }
        for (const char *n : {"q_proj", "k_proj", "v_proj", "o_proj", "relative_k_proj"})
            t.push_back({p + "self_attn." + n + ".weight", {D, D}});
        t.push_back({p + "self_attn.bias_u", {s.heads, D / s.heads}});
        t.push_back({p + "self_attn.bias_v", {s.heads, D / s.heads}});
        // Twice the width, because the gated linear unit that follows uses one half to gate the
        // other and returns D channels.
        t.push_back({p + "conv.pointwise_conv1.weight", {2 * D, D, 1}});
        t.push_back({p + "conv.depthwise_conv.weight", {D, 1, s.convKernel}});
        // Batch norm carries its running mean and variance besides scale and shift, since
        // inference normalizes with these stored statistics.
        for (const char *n : {"weight", "bias", "running_mean", "running_var"})
            t.push_back({p + "conv.norm." + n, {D}});
        t.push_back({p + "conv.pointwise_conv2.weight", {D, D, 1}});
    }
    t.push_back({"decoder.embedding.weight", {s.vocabulary, H}});
    for (int64_t l = 0; l < s.decoderLayers; ++l) {
        const std::string n = std::to_string(l);
        // An LSTM layer stores its three gates and the cell candidate stacked in one matrix, hence
        // 4 * H rows. The embedding is H wide too, so the first layer's input has the same width
        // as that of the later ones.
        t.push_back({"decoder.lstm.weight_ih_l" + n, {4 * H, H}});
        t.push_back({"decoder.lstm.weight_hh_l" + n, {4 * H, H}});
        t.push_back({"decoder.lstm.bias_ih_l" + n, {4 * H}});
        t.push_back({"decoder.lstm.bias_hh_l" + n, {4 * H}});
    }
    t.push_back({"decoder.decoder_projector.weight", {s.joint, H}});
    t.push_back({"decoder.decoder_projector.bias", {s.joint}});
    t.push_back({"encoder_projector.weight", {s.joint, D}});
    t.push_back({"encoder_projector.bias", {s.joint}});
    // Token scores and duration scores come from one head: 41 tokens and 5 durations make 46
    // outputs.
    const int64_t outputs = s.vocabulary + static_cast<int64_t>(s.durations.size());
    t.push_back({"joint.head.weight", {outputs, s.joint}});
    t.push_back({"joint.head.bias", {outputs}});
    return t;
}

/// Values of a random weight: uniform in ±1/√fan-in for matrices, around 1 for norm scales and
/// variances, small for the rest. The same name and seed always give the same values.
inline void randomValues(const std::string &name, const std::vector<int64_t> &shape, uint64_t seed, float *out)
{
    int64_t n = 1;
    for (int64_t d : shape)
        n *= d;
    // Mixing in the name gives every tensor its own sequence, so the values don't depend on the
    // order of the tensors or on which others are written.
    uint64_t state = seed ^ std::hash<std::string>()(name) ^ 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 24 bits divided by 2^24 fit a float exactly, so nothing rounds up and 1 itself
        // is never reached.
        return static_cast<float>((state >> 40) * (1.0 / 16777216.0)) * 2.0f - 1.0f; // [-1, 1)
    };
    // Norm weights and running variances land between 0.9 and 1.1. A variance has to stay
    // positive, because a square root is taken of it; norm biases and running means fall through
    // to the small values.
    const bool scaleLike = name.find("norm") != std::string::npos &&
        (name.size() > 7 && (name.compare(name.size() - 7, 7, ".weight") == 0 || name.find("running_var") != std::string::npos));
    int64_t fanIn = 1;
    for (size_t i = 1; i < shape.size(); ++i)
        fanIn *= shape[i];
    // Fan-in is the product of all dimensions but the first. A [32, 64] matrix gets a bound of 1/8
    // and an [8, 1, 3, 3] kernel 1/3, which keeps sums over many inputs from growing with the size
    // of the layer.
    const float bound = shape.size() >= 2 ? 1.0f / std::sqrt(static_cast<float>(fanIn)) : 0.1f;
    for (int64_t i = 0; i < n; ++i)
        out[i] = scaleLike ? 1.0f + 0.1f * next() : bound * next();
    if (name == "decoder.embedding.weight") // the blank's row: the start's input, as published
        for (int64_t i = (shape[0] - 1) * shape[1]; i < n; ++i)
            out[i] = 0.0f;
}

/// The four published files of a random network into `folder`. `tamper` may change the list of
/// tensors before they are written (a test's wrong shape or missing tensor).
inline void writePublished(const std::filesystem::path &folder, const PublishedShape &s, uint64_t seed = 1,
                           const std::function<void(std::vector<std::pair<std::string, std::vector<int64_t>>> &)>
                               &tamper = {},
                           const std::function<void(int64_t, const std::string &, float *)> &values = {})
{
    std::filesystem::create_directories(folder);
    // Built from s alone and before tamper runs, so a tampered tensor list disagrees with this
    // configuration, which is what such a test needs.
    const nlohmann::json config = {
        {"architectures", {"ParakeetForTDT"}},
        {"blank_token_id", s.vocabulary - 1},
        {"decoder_hidden_size", s.decoderHidden},
        {"durations", s.durations},
        {"encoder_config",
         {{"attention_bias", false},
          {"conv_kernel_size", s.convKernel},
          {"convolution_bias", false},
          {"hidden_act", "silu"},
          {"hidden_size", s.hidden},
          {"intermediate_size", s.feedForward},
          {"max_position_embeddings", 5000},
          {"model_type", "parakeet_encoder"},
          {"num_attention_heads", s.heads},
          {"num_hidden_layers", s.layers},
          {"num_key_value_heads", s.heads},
          {"num_mel_bins", s.mels},
          {"scale_input", false},
          {"subsampling_conv_channels", s.channels},
          {"subsampling_conv_kernel_size", 3},
          {"subsampling_conv_stride", 2},
          {"subsampling_factor", s.factor}}},
        {"hidden_act", "relu"},
        {"max_symbols_per_step", s.maxSymbols},
        {"model_type", "parakeet_tdt"},
        {"num_decoder_layers", s.decoderLayers},
        {"vocab_size", s.vocabulary}};
    std::ofstream(folder / "config.json") << config.dump(2);
    const nlohmann::json processor = {{"feature_extractor",
                                       {{"feature_size", s.mels},
                                        {"hop_length", s.hopLength},
                                        {"n_fft", s.fftSize},
                                        {"preemphasis", 0.97},
                                        {"sampling_rate", 16000},
                                        {"win_length", s.windowLength}}},
                                      {"processor_class", "ParakeetProcessor"}};
    std::ofstream(folder / "processor_config.json") << processor.dump(2);
    // Pieces: markers first (as published), then words and word parts of a few letters.
    nlohmann::json vocab = nlohmann::json::object(), added = nlohmann::json::array();
    const std::vector<std::string> markers = {"<unk>", "<|nospeech|>", "<pad>", "<|endoftext|>", "<|pnc|>"};
    // Stops before the last id: the blank is no vocabulary piece and appears only among the added
    // tokens below.
    for (int64_t id = 0; id < s.vocabulary - 1; ++id) {
        std::string piece;
        // The id at the end of each made-up piece keeps it unique, as the letters repeat after 26:
        // id 7 gives h7 and id 33 a prefixed h33. A repeated piece would overwrite its earlier
        // entry in vocab and leave an id without text.
        if (id < static_cast<int64_t>(markers.size()))
            piece = markers[static_cast<size_t>(id)];
        else if (id % 3 == 0)
            piece = "\xE2\x96\x81" + std::string(1, static_cast<char>('a' + id % 26)) + std::to_string(id);
        else
            piece = std::string(1, static_cast<char>('a' + id % 26)) + std::to_string(id);
        vocab[piece] = id;
        if (id < static_cast<int64_t>(markers.size()))
            added.push_back({{"id", id}, {"content", piece}, {"special", id == 0 || id == 2}});
    }
    added.push_back({{"id", s.vocabulary - 1}, {"content", "<blank>"}, {"special", true}});
    const nlohmann::json tokenizer = {{"version", "1.0"},
                                      {"added_tokens", added},
                                      {"model", {{"type", "BPE"}, {"byte_fallback", true}, {"vocab", vocab}, {"merges", nlohmann::json::array()}}}};
    std::ofstream(folder / "tokenizer.json") << tokenizer.dump();

    auto tensors = publishedTensors(s);
    // Must run before the entries are built, so that the file's header and the data written below
    // follow the same changed list.
    if (tamper)
        tamper(tensors);
    std::vector<tensor::SafetensorsWriter::Entry> entries;
    for (const auto &[name, shape] : tensors)
        entries.push_back({name, "F32", shape});
    tensor::SafetensorsWriter out(folder / "model.safetensors", entries);
    std::vector<float> buffer;
    // write gets no name, so the data must come in the order of the entries. One buffer serves all
    // tensors, which limits the memory at full size to about the largest tensor.
    for (const auto &[name, shape] : tensors) {
        int64_t n = 1;
        for (int64_t d : shape)
            n *= d;
        buffer.resize(static_cast<size_t>(n));
        randomValues(name, shape, seed, buffer.data());
        // Runs after the random fill, so the hook can adjust the values in place or replace them.
        if (values)
            values(n, name, buffer.data());
        out.write(buffer.data(), n);
    }
    out.finish();
}

} // namespace parakeettest
