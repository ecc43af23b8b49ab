// Turning the published files into the engine's folder: the configuration and the safetensors
// header checked against each other, every weight read by its published name and shape and
// written in the engine's layout (16 bits for what the products read, the batch norm folded into
// the depthwise taps, the subsampling's output columns in the order its rows are made), the
// vocabulary and the front end's tables; then everything read back and checked, and the folder
// put in place whole.

#include "parakeet/parakeet.h"

#include "parakeet/folder.h"
#include "parakeet/frontend.h"
#include "parakeet/published.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>
#include <tensor/safetensors.h>
#include <tensor/safetensorswriter.h>

#include <nlohmann/json.hpp>
#include <speech/sha256.h>
#include <speech/stagingfolder.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace parakeet {

using tensor::EngineError;
using tensor::Tensor;
using tensor::json::integerField;

namespace {

const std::string kConfig = "config.json", kProcessor = "processor_config.json", kTokenizer = "tokenizer.json",
                  kWeights = "model.safetensors";

// A missing file and one that does not parse raise different errors, both with the full path.
// Wrong or missing fields show up later, when the caller reads the parsed value.
nlohmann::json publishedJson(const std::filesystem::path &folder, const std::string &name)
{
    const std::filesystem::path path = folder / name;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EngineError::weightsNotFound(path.string());
    const std::vector<char> bytes = tensor::readWholeFile(path);
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(path.string() + ": " + e.what());
    }
}

// ---- The published weights --------------------------------------------------------------------

class PublishedWeights {
public:
    // Only the index of the file is read here; the values are loaded one tensor at a time by
    // get(). m_check and m_progress are references, so the caller's functions must outlive this
    // object.
    PublishedWeights(const std::filesystem::path &file, const Check &check, const std::function<void(double)> &progress,
                     double share)
        : m_index(tensor::SafetensorsReader::readIndex(file))
        , m_check(check)
        , m_progress(progress)
        , m_share(share)
    {
        // The map points into m_index.tensors, so that list must not change afterwards, and a
        // copied object would still point into the first one.
        for (const auto &t : m_index.tensors)
            m_byName[t.name] = &t;
    }

    // Looks up a shape without marking the tensor as expected. Installation uses it for a size
    // that publishedShape does not set.
    std::optional<std::vector<int64_t>> shapeOf(const std::string &name) const
    {
        auto it = m_byName.find(name);
        return it == m_byName.end() ? std::nullopt : std::optional(it->second->shape);
    }

    /// Checks the tensor against its expected shape and dtype, before any is converted.
    void expect(const std::string &name, const std::vector<int64_t> &shape)
    {
        auto it = m_byName.find(name);
        if (it == m_byName.end())
            throw EngineError::weightsNotFound(kWeights + " has no tensor " + name);
        const tensor::SafetensorsTensorInfo &t = *it->second;
        require(t.shape == shape, kWeights,
                name + " is " + Tensor::shapeText(t.shape) + ", not " + Tensor::shapeText(shape));
        require(t.dtype == "F32" || t.dtype == "F16", kWeights, name + " is " + t.dtype + ", not F32 or F16");
        // A set, so a tensor expected twice adds to the total once.
        if (m_expected.insert(name).second)
            m_total += static_cast<double>(t.elementCount());
    }

    /// Every tensor of the file is one the network reads (or a batch norm's step count).
    void checkNothingElse() const
    {
        // Meaningful only after every expect() call, because a tensor not yet expected would be
        // refused. Step counts of the batch norm are let through by their name's ending, since
        // they play no part in the weights written.
        for (const auto &t : m_index.tensors) {
            const std::string tail = ".num_batches_tracked";
            const bool counter = t.name.size() > tail.size() && t.name.compare(t.name.size() - tail.size(), tail.size(), tail) == 0;
            require(counter || m_expected.count(t.name), kWeights,
                    "holds " + t.name + ", which is no part of the network the engine runs");
        }
    }

    // Loads one tensor. The caller's check runs first, so an installation can be stopped between
    // tensors by an exception from it.
    Tensor get(const std::string &name)
    {
        if (m_check)
            m_check();
        // The conversions index the raw data by the shapes given to expect(), so a tensor that
        // skipped that check must not reach them.
        require(m_expected.count(name) > 0, kWeights, name + " was not checked");
        Tensor t = tensor::SafetensorsLoader::load(m_index, name).array;
        m_done += static_cast<double>(t.size());
        if (m_progress && m_total > 0)
            m_progress(m_share * m_done / m_total);
        return t;
    }

private:
    tensor::SafetensorsIndex m_index;
    std::map<std::string, const tensor::SafetensorsTensorInfo *> m_byName;
    std::set<std::string> m_expected;
    const Check &m_check;
    const std::function<void(double)> &m_progress;
    double m_share, m_total = 0, m_done = 0;
};

// One weight of the engine's layout and how it is made of the published ones.
struct Step {
    // Has to equal the name at the same position of weightNames(); installModel compares them
    // before it writes.
    std::string name;
    // Called only when the weight is about to be written, so the published values are not all in
    // memory at once.
    std::function<Tensor()> make;
};

// Added to the variance under the square root. It is the default of PyTorch's batch norm and
// changes every folded tap if altered.
constexpr float kBatchNormEps = 1e-5f;

// Works in two phases. Building the list calls expect() for each published tensor, so a wrong name
// or shape fails before anything is converted; the closures read and convert later. They hold src
// by reference, so it must outlive the steps. The steps have to be added in the order of
// weightNames().
std::vector<Step> conversion(const NetworkShape &s, PublishedWeights &src)
{
    const int64_t D = s.hidden, C = s.subsamplingChannels, F = s.feedForward, K = s.convKernel, H = s.decoderHidden,
                  J = s.jointHidden, V = s.vocabulary, bands = s.subsampledBands();
    const int64_t outputs = V + static_cast<int64_t>(s.durations.size());
    std::vector<Step> steps;
    auto add = [&](std::string name, std::function<Tensor()> make) { steps.push_back({std::move(name), std::move(make)}); };
    // A published tensor as it is (any shape of the same values).
    auto same = [&](std::string engine, std::string published, std::vector<int64_t> shape) {
        // The shape is the published one. The engine's own shape comes from weightNames() when the
        // file is written, so {C, C, 1, 1} can be stored as {C, C} without moving a value.
        src.expect(published, shape);
        // The name is captured by value because the closure runs after this function has returned.
        add(std::move(engine), [&src, published] { return src.get(published); });
    };
    // A 3 × 3 kernel of one input channel [C, 1, 3, 3] as taps [9, C].
    auto taps3x3 = [&](std::string engine, std::string published) {
        src.expect(published, {C, 1, 3, 3});
        add(std::move(engine), [&src, published, C] {
            const Tensor w = src.get(published);
            Tensor t = Tensor::uninitialized({9, C});
            // Swaps the two axes. With 256 channels, tap 4 of channel 2 moves from index 2 · 9 + 4
            // = 22 to 4 · 256 + 2 = 1026.
            for (int64_t c = 0; c < C; ++c)
                for (int64_t k = 0; k < 9; ++k)
                    t.data()[k * C + c] = w.data()[c * 9 + k];
            return t;
        });
    };

    // These two tables are computed from the shape and read nothing from the published file. The
    // shape is captured by copy, so the closures do not depend on the caller's.
    add("frontend.window", [s] { return frontEndWindow(s); });
    add("frontend.filterbank", [s] { return frontEndFilterbank(s); });
    const std::string sub = "encoder.subsampling.layers.";
    taps3x3("subsampling.0.weight", sub + "0.weight");
    same("subsampling.0.bias", sub + "0.bias", {C});
    // The numbers count the ReLUs too: stage 1 is at layers 2 and 3, stage 2 at layers 5 and 6.
    for (int64_t i = 1; i < s.subsamplingStages; ++i) {
        // Published as one sequence: convolution, ReLU, then depthwise, pointwise, ReLU per stage.
        const std::string p = "subsampling." + std::to_string(i), depthwise = sub + std::to_string(3 * i - 1),
                          pointwise = sub + std::to_string(3 * i);
        taps3x3(p + ".taps", depthwise + ".weight");
        same(p + ".taps_bias", depthwise + ".bias", {C});
        same(p + ".pointwise", pointwise + ".weight", {C, C, 1, 1});
        same(p + ".pointwise_bias", pointwise + ".bias", {C});
    }
    // Published over the channels' bands (c · bands + f); the engine's rows hold each band's
    // channels side by side (f · C + c).
    src.expect("encoder.subsampling.linear.weight", {D, C * bands});
    // The weight's columns must be in the order in which the engine lays out its rows, or each
    // would multiply the wrong input. With 256 channels and 16 bands, channel 2 of band 3 moves
    // from column 2 · 16 + 3 = 35 to column 3 · 256 + 2 = 770.
    add("subsampling.linear", [&src, D, C, bands] {
        const Tensor w = src.get("encoder.subsampling.linear.weight");
        Tensor t = Tensor::uninitialized({D, C * bands});
        for (int64_t o = 0; o < D; ++o)
            for (int64_t c = 0; c < C; ++c)
                for (int64_t f = 0; f < bands; ++f)
                    t.data()[o * C * bands + f * C + c] = w.data()[o * C * bands + c * bands + f];
        return t;
    });
    same("subsampling.linear_bias", "encoder.subsampling.linear.bias", {D});

    for (int64_t l = 0; l < s.layers; ++l) {
        const std::string e = "layers." + std::to_string(l) + ".", p = "encoder.layers." + std::to_string(l) + ".";
        auto norm = [&](const std::string &engine, const std::string &published) {
            same(e + engine + ".weight", p + published + ".weight", {D});
            same(e + engine + ".bias", p + published + ".bias", {D});
        };
        norm("ff1_norm", "norm_feed_forward1");
        same(e + "ff1.up", p + "feed_forward1.linear1.weight", {F, D});
        same(e + "ff1.down", p + "feed_forward1.linear2.weight", {D, F});
        norm("attention_norm", "norm_self_att");
        same(e + "attention.q", p + "self_attn.q_proj.weight", {D, D});
        same(e + "attention.k", p + "self_attn.k_proj.weight", {D, D});
        same(e + "attention.v", p + "self_attn.v_proj.weight", {D, D});
        same(e + "attention.o", p + "self_attn.o_proj.weight", {D, D});
        same(e + "attention.position", p + "self_attn.relative_k_proj.weight", {D, D});
        same(e + "attention.u", p + "self_attn.bias_u", {s.heads, s.headDim()});
        // The published bias_v is stored as attention.w, because attention.v is already the name
        // of the value projection.
        same(e + "attention.w", p + "self_attn.bias_v", {s.heads, s.headDim()});
        norm("conv_norm", "norm_conv");
        // The published kernel has length 1, so its values are those of a plain {2 · D, D} matrix.
        same(e + "conv.pointwise1", p + "conv.pointwise_conv1.weight", {2 * D, D, 1});
        // The batch norm after the depthwise convolution, folded into its taps and bias:
        // y = (x − mean) · γ / √(var + ε) + β.
        const std::string bn = p + "conv.norm.";
        // No bias of this convolution is expected; if the file had one, checkNothingElse() would
        // refuse it.
        src.expect(p + "conv.depthwise_conv.weight", {D, 1, K});
        for (const char *part : {"weight", "bias", "running_mean", "running_var"})
            src.expect(bn + part, {D});
        // The factor γ / √(var + ε) of each channel, in double. The taps and the bias both call it
        // and must use the same factor, or the fold would not equal the batch norm.
        auto scale = [&src, bn, D] {
            const Tensor gamma = src.get(bn + "weight"), var = src.get(bn + "running_var");
            std::vector<double> f(static_cast<size_t>(D));
            // With γ = 2 and a variance of 0.25 the factor is just under 4.
            for (int64_t c = 0; c < D; ++c)
                f[static_cast<size_t>(c)] = gamma.data()[c] / std::sqrt(static_cast<double>(var.data()[c]) + kBatchNormEps);
            return f;
        };
        // Scaling a channel's taps scales its convolution output, which is the multiplying part of
        // the batch norm. The same loop turns [D, 1, K] into taps first, channels side by side.
        add(e + "conv.taps", [&src, p, D, K, scale] {
            const Tensor w = src.get(p + "conv.depthwise_conv.weight");
            const std::vector<double> f = scale();
            Tensor t = Tensor::uninitialized({K, D});
            for (int64_t c = 0; c < D; ++c)
                for (int64_t k = 0; k < K; ++k)
                    t.data()[k * D + c] = static_cast<float>(w.data()[c * K + k] * f[static_cast<size_t>(c)]);
            return t;
        });
        // The constant part of the formula, β - mean · factor. With β = 1, mean = 0.5 and a factor
        // of 4 the bias is -1.
        add(e + "conv.bias", [&src, bn, D, scale] {
            const Tensor beta = src.get(bn + "bias"), mean = src.get(bn + "running_mean");
            const std::vector<double> f = scale();
            Tensor t = Tensor::uninitialized({D});
            for (int64_t c = 0; c < D; ++c)
                t.data()[c] = static_cast<float>(beta.data()[c] - mean.data()[c] * f[static_cast<size_t>(c)]);
            return t;
        });
        same(e + "conv.pointwise2", p + "conv.pointwise_conv2.weight", {D, D, 1});
        norm("ff2_norm", "norm_feed_forward2");
        same(e + "ff2.up", p + "feed_forward2.linear1.weight", {F, D});
        same(e + "ff2.down", p + "feed_forward2.linear2.weight", {D, F});
        norm("out_norm", "norm_out");
    }

    same("decoder.embedding", "decoder.embedding.weight", {V, H});
    for (int64_t l = 0; l < s.decoderLayers; ++l) {
        const std::string n = std::to_string(l), lstm = "decoder.lstm.";
        // PyTorch's names: ih is the matrix applied to the layer's input, hh the one applied to
        // its last output, and the number after l is the layer.
        for (const char *part : {"weight_ih_l", "weight_hh_l"})
            src.expect(lstm + part + n, {4 * H, H});
        for (const char *part : {"bias_ih_l", "bias_hh_l"})
            src.expect(lstm + part + n, {4 * H});
        // Each gate row takes the layer's input, then its last output.
        add("decoder.lstm." + n + ".weight", [&src, lstm, n, H] {
            // Both matrices are needed at once, because each row of the result takes a part of
            // each.
            const Tensor in = src.get(lstm + "weight_ih_l" + n), hidden = src.get(lstm + "weight_hh_l" + n);
            Tensor t = Tensor::uninitialized({4 * H, 2 * H});
            // The rows are copied in their published order, so the order of the gates stays as it
            // was. With H = 640, row 1 of the input matrix goes to offset 1280 and row 1 of the
            // hidden matrix to offset 1920.
            for (int64_t r = 0; r < 4 * H; ++r) {
                std::copy(in.data() + r * H, in.data() + (r + 1) * H, t.data() + r * 2 * H);
                std::copy(hidden.data() + r * H, hidden.data() + (r + 1) * H, t.data() + r * 2 * H + H);
            }
            return t;
        });
        // PyTorch keeps two biases per gate that are simply added together, so one sum replaces
        // both without changing the result.
        add("decoder.lstm." + n + ".bias", [&src, lstm, n, H] {
            const Tensor a = src.get(lstm + "bias_ih_l" + n), b = src.get(lstm + "bias_hh_l" + n);
            Tensor t = Tensor::uninitialized({4 * H});
            for (int64_t i = 0; i < 4 * H; ++i)
                t.data()[i] = a.data()[i] + b.data()[i];
            return t;
        });
    }
    same("joint.decoder", "decoder.decoder_projector.weight", {J, H});
    same("joint.decoder_bias", "decoder.decoder_projector.bias", {J});
    same("joint.encoder", "encoder_projector.weight", {J, D});
    same("joint.encoder_bias", "encoder_projector.bias", {J});
    // The head's rows number the tokens plus the durations, the same count weightNames() uses.
    same("joint.head", "joint.head.weight", {outputs, J});
    same("joint.head_bias", "joint.head.bias", {outputs});
    return steps;
}

// ---- The folder -------------------------------------------------------------------------------

// What the loader will refuse, found before the folder is put in place.
void verify(const std::filesystem::path &folder, const FolderManifest &written, const Check &check,
            const std::function<void(double)> &progress, double from)
{
    // Uses readManifest, so the manifest goes through the same parsing and checks as when the
    // folder is opened later.
    const FolderManifest read = readManifest(folder);
    // Comparing the JSON covers every stored field at once.
    require(read.toJson() == written.toJson(), kManifestFile, "does not read back as written");
    // Sizes come first because they are cheap; the hashing below reads every byte.
    checkFiles(folder, read);
    uint64_t total = 0, done = 0;
    for (const FolderFile &f : read.files)
        total += f.bytes;
    for (const FolderFile &f : read.files)
        require(speech::sha256OfFile(folder / f.name, check,
                           [&](uint64_t n) {
                               // n counts the bytes since the last call, and done adds them up
                               // over all files. Starting from 0.9, half of the bytes hashed
                               // reports 0.95.
                               done += n;
                               if (progress && total > 0)
                                   progress(from + (1.0 - from) * static_cast<double>(done) / static_cast<double>(total));
                           }) == f.sha256,
                f.name, "does not read back as written");
    // The result is dropped; the call is made for the exceptions it throws on a vocabulary that
    // does not fit the network.
    readVocabulary(folder / kVocabularyFile, read.network.vocabulary);
    tensor::TensorStore store(folder / kWeightsFile);
    const std::vector<WeightName> names = weightNames(read.network);
    // The same count, together with every expected name being found below, means that the file
    // holds no other tensor.
    require(store.tensorCount() == static_cast<int64_t>(names.size()), kWeightsFile, "holds other tensors");
    for (const WeightName &w : names) {
        const auto info = store.info(w.name);
        // info is tested before it is dereferenced, so a missing tensor fails the requirement as
        // well.
        require(info && info->dtype == w.dtype && info->shape == w.shape, kWeightsFile, w.name + " is not as written");
    }
}

} // namespace

// ---- The published configuration ------------------------------------------------------------

NetworkShape publishedShape(const nlohmann::json &config, const nlohmann::json &processorFile)
{
    // Every stored field is filled below except jointHidden, which installModel takes from the
    // weights. Ranges are not tested here, so the caller has to run check() on the result.
    NetworkShape s;
    require(config.value("model_type", "") == "parakeet_tdt", kConfig, "is not of a token-and-duration transducer");
    const nlohmann::json &e = config.at("encoder_config");
    s.hidden = integer(e, "hidden_size");
    s.heads = integer(e, "num_attention_heads");
    s.layers = integer(e, "num_hidden_layers");
    s.feedForward = integer(e, "intermediate_size");
    s.convKernel = integer(e, "conv_kernel_size");
    s.mels = integer(e, "num_mel_bins");
    s.subsamplingChannels = integer(e, "subsampling_conv_channels");
    // Fields read with value() may be absent and take the default given; those read through
    // integer() or at() must be present.
    s.scaleInput = e.value("scale_input", false);
    // The halving in subsampledBands() and the {C, 1, 3, 3} shapes of the conversion hold only for
    // this kernel and stride.
    require(integer(e, "subsampling_conv_kernel_size") == 3 && integer(e, "subsampling_conv_stride") == 2, kConfig,
            "the subsampling is not of 3 × 3 convolutions of stride 2");
    const int64_t factor = integer(e, "subsampling_factor");
    s.subsamplingStages = 0;
    // Finds the largest power of two not above the factor: 8 gives 3 stages, while 6 gives 2 and
    // fails below, since 4 is not 6. The limit of 7 bounds the shift and is one more than check()
    // accepts, so a factor of 128 is refused there.
    while (s.subsamplingStages < 7 && (int64_t{2} << s.subsamplingStages) <= factor)
        ++s.subsamplingStages;
    // The test for at least 2 is needed because a factor of 1 would pass as zero stages.
    require(factor >= 2 && (int64_t{1} << s.subsamplingStages) == factor, kConfig,
            "the subsampling factor is no power of two");
    require(e.value("hidden_act", "silu") == "silu", kConfig, "the encoder's activation is not SiLU");
    // The conversion expects no such tensors, so a configuration that has them is refused here
    // with a clearer message.
    require(!e.value("attention_bias", false) && !e.value("convolution_bias", false), kConfig,
            "the encoder has biases in its attention or convolutions");
    // The conversion expects square {D, D} key and value projections, which a smaller number of
    // key and value heads would not have.
    if (e.contains("num_key_value_heads"))
        require(integer(e, "num_key_value_heads") == s.heads, kConfig, "keys and values have heads of their own");
    s.decoderHidden = integer(config, "decoder_hidden_size");
    s.decoderLayers = integer(config, "num_decoder_layers");
    s.vocabulary = integer(config, "vocab_size");
    s.blank = integer(config, "blank_token_id");
    s.maxSymbols = integer(config, "max_symbols_per_step");
    s.durations.clear();
    for (const auto &d : config.at("durations"))
        s.durations.push_back(integerField(d, "durations"));
    require(config.value("hidden_act", "relu") == "relu", kConfig, "the joint's activation is not ReLU");

    // The front end's settings are accepted either in a nested object or at the top level.
    const nlohmann::json &p = processorFile.contains("feature_extractor") ? processorFile.at("feature_extractor")
                                                                           : processorFile;
    s.sampleRate = integer(p, "sampling_rate");
    s.fftSize = integer(p, "n_fft");
    s.windowLength = integer(p, "win_length");
    s.hopLength = integer(p, "hop_length");
    // Without the field the coefficient is 0, and the filter then passes the samples through
    // unchanged.
    s.preemphasis = p.value("preemphasis", 0.0);
    // The mel count is given in both files; a difference would mean features the encoder cannot
    // take.
    require(integer(p, "feature_size") == s.mels, kProcessor, "the features are not the encoder's mel bands");
    return s;
}

// Builds the table from token id to piece, with flags for tokens that are not text. The shape must
// have passed check() already, because the blank is used as an index without a further test.
Vocabulary publishedVocabulary(const nlohmann::json &tokenizer, const NetworkShape &s)
{
    const nlohmann::json &model = tokenizer.at("model");
    require(model.value("type", "") == "BPE", kTokenizer, "is no BPE tokenizer");
    const size_t V = static_cast<size_t>(s.vocabulary);
    Vocabulary v;
    v.pieces.assign(V, {});
    v.dropped.assign(V, false);
    // Kept apart from the pieces, since an empty piece does not tell whether the tokenizer named
    // the id.
    std::vector<bool> present(V, false);
    auto place = [&](const std::string &piece, int64_t id) {
        require(id >= 0 && id < s.vocabulary, kTokenizer,
                "the token " + std::to_string(id) + " is outside the network's vocabulary");
        // A later call for the same id replaces the earlier piece, so an added token wins over the
        // entry in the vocabulary.
        v.pieces[static_cast<size_t>(id)] = piece;
        present[static_cast<size_t>(id)] = true;
    };
    for (auto it = model.at("vocab").begin(); it != model.at("vocab").end(); ++it)
        place(it.key(), integerField(it.value(), "vocab"));
    if (tokenizer.contains("added_tokens"))
        for (const auto &added : tokenizer.at("added_tokens")) {
            const std::string content = added.at("content").get<std::string>();
            const int64_t id = integer(added, "id");
            place(content, id);
            // Markers of tasks, languages and speakers: "<|...|>", "<unk>", "<pad>".
            const bool marker = content.size() >= 2 && content.front() == '<' && content.back() == '>';
            if (added.value("special", false) || marker)
                v.dropped[static_cast<size_t>(id)] = true;
        }
    // The blank produces no text, so it is dropped. It is also marked as present, which lets a
    // tokenizer leave it out; its piece is then empty.
    v.dropped[static_cast<size_t>(s.blank)] = true;
    present[static_cast<size_t>(s.blank)] = true;
    // The network can produce any id below the vocabulary's size, so a gap has to be found now and
    // not during decoding.
    for (size_t i = 0; i < V; ++i)
        require(present[i], kTokenizer, "has no piece for the token " + std::to_string(i));
    return v;
}

const std::vector<std::string> &publishedFiles()
{
    // A local static, so the returned reference stays valid for the rest of the program.
    static const std::vector<std::string> files = {kConfig, kProcessor, kTokenizer, kWeights};
    return files;
}

// Works from cheap checks to costly work: the paths, the configuration and the weights' header,
// then conversion, reading back and the exchange of folders. Failures are reported as exceptions,
// and until place() is called the new files are written only in the staging folder. The check
// function is called at several points and stops the work by throwing; progress and check may both
// be empty.
void installModel(const std::filesystem::path &published, const std::filesystem::path &modelFolder,
                  const std::function<void(double)> &progress, const Check &check, const Source &source)
{
    if (check)
        check();
    {
        std::error_code ec;
        // Compares the folders themselves and not their spelling, because placing the new folder
        // would otherwise replace the published files. If modelFolder does not exist yet, the call
        // sets ec and returns false, and the installation goes on.
        if (std::filesystem::equivalent(published, modelFolder, ec))
            throw EngineError::invalidArguments("The engine's folder cannot be the published files' " + published.string());
    }
    for (const std::string &name : publishedFiles()) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(published / name, ec))
            throw EngineError::weightsNotFound((published / name).string());
    }
    // The conversion takes nine tenths of the work, reading it all back the rest.
    constexpr double kConversionShare = 0.9;
    // Declared before steps, so it is destroyed after them; their closures refer to the object it
    // owns.
    std::unique_ptr<PublishedWeights> src;
    NetworkShape shape;
    Vocabulary vocabulary;
    std::vector<Step> steps;
    try {
        shape = publishedShape(publishedJson(published, kConfig), publishedJson(published, kProcessor));
        src = std::make_unique<PublishedWeights>(published / kWeights, check, progress, kConversionShare);
        // Must come before check() and conversion(), which both use jointHidden. Only the first
        // dimension is taken here; conversion() then requires the full shape {J, D}.
        if (const auto projector = src->shapeOf("encoder_projector.weight"); projector && projector->size() == 2)
            shape.jointHidden = (*projector)[0];
        // Has to precede the two calls below: the vocabulary indexes by the blank, and the
        // conversion computes shapes from these sizes.
        shape.check(kConfig);
        vocabulary = publishedVocabulary(publishedJson(published, kTokenizer), shape);
        steps = conversion(shape, *src);
        // Runs after conversion(), which has named every tensor the network reads.
        src->checkNothingElse();
    } catch (const nlohmann::json::exception &e) {
        // A field missing or of another type, in the configuration or the weights' header.
        throw EngineError::invalidManifest(published.string() + ": " + e.what());
    }
    const std::vector<WeightName> names = weightNames(shape);
    // Equal lengths make steps[i] valid for every i in the loop that compares the names.
    require(steps.size() == names.size(), kWeightsFile, "the conversion does not make every weight");

    // Written whole beside its place, then exchanged for the old folder in one rename.
    speech::StagingFolder staging(modelFolder);
    const std::filesystem::path &fresh = staging.path();
    {
        FolderManifest manifest;
        manifest.network = shape;
        manifest.repository = source.repository;
        manifest.revision = source.revision;
        {
            std::vector<tensor::SafetensorsWriter::Entry> entries;
            // All names are compared before the weights file is opened. The writer receives values
            // without a name, so a swapped pair of steps would store one weight under the name of
            // another.
            for (size_t i = 0; i < names.size(); ++i) {
                require(steps[i].name == names[i].name, kWeightsFile, "the conversion makes " + steps[i].name +
                                                                          " where the layout has " + names[i].name);
                entries.push_back({names[i].name, names[i].dtype, names[i].shape});
            }
            // Fed by the writer's callback as bytes go out, so the weights need not be read again
            // to fill in the manifest. It is declared before the writer, which refers to it.
            speech::Sha256 digest;
            tensor::SafetensorsWriter out(fresh / kWeightsFile, entries,
                                          [&](const char *bytes, size_t n) { digest.add(bytes, n); });
            for (const Step &step : steps) {
                // Lives for one pass of the loop, so the converted values of one weight are
                // released before the next is made.
                const Tensor values = step.make();
                try {
                    out.write(values.data(), values.size());
                } catch (const EngineError &e) {
                    // A weight beyond 16 bits' range: no weight of the network the engine runs.
                    throw EngineError::invalidManifest(kWeights + ": " + e.text());
                }
            }
            // Has to come before the size and digest are taken, so that both describe the finished
            // file.
            out.finish();
            manifest.files.push_back({kWeightsFile, out.bytesWritten(), digest.hex()});
        }
        {
            // Kept in a variable so that the digest, the size and the file all come from the same
            // bytes.
            const std::string text = vocabulary.toJson().dump(1);
            speech::Sha256 digest;
            digest.add(text.data(), text.size());
            speech::writeDurably(fresh / kVocabularyFile, text);
            manifest.files.push_back({kVocabularyFile, text.size(), digest.hex()});
        }
        // Written last, because it records the sizes and digests of the other two files.
        speech::writeDurably(fresh / kManifestFile, manifest.toJson().dump(2) + "\n");
        // Runs on the staging folder, so a failure here comes before the exchange and leaves the
        // installed folder as it was.
        verify(fresh, manifest, check, progress, kConversionShare);
        // The last point at which the caller can stop the installation before the new folder takes
        // its place.
        if (check)
            check();
        staging.place();
    }
    // Full progress is reported only once the folder is in place.
    if (progress)
        progress(1.0);
}

// A quick answer from the manifest and the file sizes, without hashing. Any failure on the way,
// from a missing folder to an unreadable manifest, counts as not complete and is not passed on to
// the caller.
bool isComplete(const std::filesystem::path &modelFolder)
{
    try {
        checkFiles(modelFolder, readManifest(modelFolder));
        return true;
    } catch (const EngineError &) {
        return false;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace parakeet
