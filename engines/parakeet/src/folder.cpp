/*
 * Defines the stored form of an engine folder: the manifest with its network shape and file list,
 * the vocabulary, and the layout of the weights. The fromJson functions validate while they read,
 * so a shape, manifest or vocabulary that comes out of them has passed its checks. readManifest
 * and readVocabulary open the files and turn the JSON library's exceptions into an EngineError
 * that names the path; checkFiles then compares the recorded sizes with the disk. weightNames
 * derives names, dtypes and shapes from a NetworkShape alone, so the shape should have been
 * through check() first.
 */
#include "parakeet/folder.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <set>

namespace parakeet {

using tensor::EngineError;
using tensor::json::integerField;

// A missing key makes at() throw a json::exception, which the functions that read whole files
// catch and reword. The key is passed on as the label of the value.
int64_t integer(const nlohmann::json &object, const char *key)
{
    return integerField(object.at(key), key);
}

// Throws instead of returning a status, so code after a call may rely on the condition. The text
// is built by the caller even when ok is true, so it must be valid to evaluate in both cases.
void require(bool ok, const std::string &where, const std::string &what)
{
    if (!ok)
        throw EngineError::invalidManifest(where + ": " + what);
}

namespace {

// Upper-case digits are refused, which leaves one spelling for each digest and lets digests be
// compared as plain strings.
bool isHexDigest(const std::string &s)
{
    if (s.size() != 64)
        return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

// A name of a file directly inside the folder.
bool isPlainName(const std::string &name)
{
    // An absolute right-hand side would make folder / name forget the folder, and ".." would climb
    // out of it. A NUL would end the name early once it is handed to the system as a C string.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
        name.find('\0') == std::string::npos;
}

// Parse errors leave here as json::exception; the callers add the path to the message.
nlohmann::json parseFile(const std::filesystem::path &file)
{
    const std::vector<char> bytes = tensor::readWholeFile(file);
    return nlohmann::json::parse(bytes.begin(), bytes.end());
}

} // namespace

// Each stage halves the bands and rounds up, as a 3-wide convolution of stride 2 with one cell of
// padding does: 128 bands over three stages give 64, 32, 16, and 5 bands would give 3.
int64_t NetworkShape::subsampledBands() const
{
    int64_t bands = mels;
    for (int64_t s = 0; s < subsamplingStages; ++s)
        bands = (bands - 1) / 2 + 1;
    return bands;
}

// The same halving as for the bands, applied to time: 101 frames over three stages become 51, 26,
// 13.
int64_t NetworkShape::subsampledFrames(int64_t frames) const
{
    // The test for frames > 0 matters because integer division truncates toward zero: (0 - 1) / 2
    // + 1 is 1, which would make a frame out of none.
    for (int64_t s = 0; s < subsamplingStages && frames > 0; ++s)
        frames = (frames - 1) / 2 + 1;
    // A negative count comes out as 0.
    return std::max<int64_t>(0, frames);
}

// One network frame covers the hop doubled once per stage. With a hop of 160, three stages and
// 16000 Hz that is 1280 / 16000 = 0.08 seconds.
double NetworkShape::secondsPerFrame() const
{
    return static_cast<double>(hopLength << subsamplingStages) / static_cast<double>(sampleRate);
}

// The order carries meaning: a bound that depends on another field (the window on the FFT size,
// the hidden size on the heads, the blank on the vocabulary) is tested after that field has
// passed. The first failure throws, with the value and its range in the message.
void NetworkShape::check(const std::string &where) const
{
    auto within = [&](int64_t value, int64_t lo, int64_t hi, const char *name) {
        require(value >= lo && value <= hi, where,
                std::string(name) + " is " + std::to_string(value) + ", not in [" + std::to_string(lo) + ", " +
                    std::to_string(hi) + "]");
    };
    // The speech layer hands every network 16 kHz samples.
    within(sampleRate, 16000, 16000, "the sample rate");
    within(fftSize, 2, 8192, "the FFT size");
    within(windowLength, 1, fftSize, "the window length");
    within(hopLength, 1, 8192, "the hop length");
    within(mels, 1, 1024, "the mel band count");
    require(std::isfinite(preemphasis) && preemphasis >= 0.0 && preemphasis < 1.0, where,
            "the preemphasis is out of [0, 1)");
    within(layers, 1, 256, "the layer count");
    within(heads, 1, 256, "the head count");
    within(hidden, heads, 16384, "the hidden size");
    // The head count is at least 1 by now, so the remainder cannot divide by zero.
    require(hidden % heads == 0, where, "the hidden size is no multiple of the head count");
    within(feedForward, 1, 65536, "the feed-forward size");
    within(convKernel, 1, 255, "the convolution kernel");
    require(convKernel % 2 == 1, where, "the convolution kernel is even");
    within(subsamplingChannels, 1, 4096, "the subsampling channels");
    // With the hop at most 8192, six stages keep hopLength << subsamplingStages at 524288 or
    // below.
    within(subsamplingStages, 1, 6, "the subsampling stages");
    within(decoderHidden, 1, 8192, "the decoder's hidden size");
    within(decoderLayers, 1, 16, "the decoder's layer count");
    within(jointHidden, 1, 8192, "the joint's hidden size");
    within(vocabulary, 2, 1 << 20, "the vocabulary");
    // The blank is an index into the vocabulary, so the last valid value is one below its size.
    within(blank, 0, vocabulary - 1, "the blank token");
    within(maxSymbols, 1, 1000, "the symbols a frame");
    // The joint's head has one output per duration beside those for the tokens, so this count
    // enters the weight shapes.
    require(!durations.empty() && durations.size() <= 64, where, "the durations are none or too many");
    for (int64_t d : durations)
        within(d, 0, 1000, "a duration");
}

// The keys must stay the same as those fromJson reads. Derived values such as bins() and headDim()
// are not stored, so they cannot disagree with the fields they come from.
nlohmann::ordered_json NetworkShape::toJson() const
{
    return {{"sample_rate", sampleRate},
            {"fft_size", fftSize},
            {"window_length", windowLength},
            {"hop_length", hopLength},
            {"mels", mels},
            {"preemphasis", preemphasis},
            {"layers", layers},
            {"hidden", hidden},
            {"heads", heads},
            {"feed_forward", feedForward},
            {"conv_kernel", convKernel},
            {"subsampling_channels", subsamplingChannels},
            {"subsampling_stages", subsamplingStages},
            {"scale_input", scaleInput},
            {"decoder_hidden", decoderHidden},
            {"decoder_layers", decoderLayers},
            {"joint_hidden", jointHidden},
            {"vocabulary", vocabulary},
            {"blank", blank},
            {"max_symbols", maxSymbols},
            {"durations", durations}};
}

// Every key is required and there are no defaults; keys not named here are ignored. The result is
// returned only after check() has passed.
NetworkShape NetworkShape::fromJson(const nlohmann::json &j)
{
    NetworkShape s;
    s.sampleRate = integer(j, "sample_rate");
    s.fftSize = integer(j, "fft_size");
    s.windowLength = integer(j, "window_length");
    s.hopLength = integer(j, "hop_length");
    s.mels = integer(j, "mels");
    s.preemphasis = j.at("preemphasis").get<double>();
    s.layers = integer(j, "layers");
    s.hidden = integer(j, "hidden");
    s.heads = integer(j, "heads");
    s.feedForward = integer(j, "feed_forward");
    s.convKernel = integer(j, "conv_kernel");
    s.subsamplingChannels = integer(j, "subsampling_channels");
    s.subsamplingStages = integer(j, "subsampling_stages");
    s.scaleInput = j.at("scale_input").get<bool>();
    s.decoderHidden = integer(j, "decoder_hidden");
    s.decoderLayers = integer(j, "decoder_layers");
    s.jointHidden = integer(j, "joint_hidden");
    s.vocabulary = integer(j, "vocabulary");
    s.blank = integer(j, "blank");
    s.maxSymbols = integer(j, "max_symbols");
    // Emptied first, so that the list holds the durations of the JSON and nothing else.
    s.durations.clear();
    for (const auto &d : j.at("durations"))
        s.durations.push_back(integerField(d, "durations"));
    s.check(kManifestFile);
    return s;
}

// The order of the files is kept. Installation compares two manifests through this JSON, so a new
// field has to be added here to take part in that comparison.
nlohmann::ordered_json FolderManifest::toJson() const
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FolderFile &f : files)
        list.push_back({{"name", f.name}, {"bytes", f.bytes}, {"sha256", f.sha256}});
    return {{"format", kFolderFormat},
            {"engine", "parakeet-tdt"},
            {"source", {{"repository", repository}, {"revision", revision}}},
            {"network", network.toJson()},
            {"files", list}};
}

FolderManifest FolderManifest::fromJson(const nlohmann::json &j)
{
    require(j.is_object(), kManifestFile, "is no object");
    // Tested before the other fields are read, so a folder of another format is reported as such
    // and not as one with a missing key.
    require(integer(j, "format") == kFolderFormat && j.at("engine") == "parakeet-tdt", kManifestFile,
            "is of another engine or format");
    FolderManifest m;
    m.repository = j.at("source").at("repository").get<std::string>();
    m.revision = j.at("source").at("revision").get<std::string>();
    m.network = NetworkShape::fromJson(j.at("network"));
    std::set<std::string> names;
    for (const auto &f : j.at("files")) {
        FolderFile file{f.at("name").get<std::string>(), 0, f.at("sha256").get<std::string>()};
        // Read as a signed number so that a negative size can be refused; cast directly, -1 would
        // become 18446744073709551615 bytes.
        const int64_t bytes = integer(f, "bytes");
        require(bytes >= 0, kManifestFile, "a size is negative");
        file.bytes = static_cast<uint64_t>(bytes);
        // The manifest cannot list itself: it would have to contain its own digest.
        require(isPlainName(file.name) && file.name != kManifestFile, kManifestFile,
                "\"" + file.name + "\" is no file of the folder");
        require(isHexDigest(file.sha256), kManifestFile, "the digest of " + file.name + " is no SHA-256");
        // insert() reports whether the name was new, so a second entry of the same name fails
        // here.
        require(names.insert(file.name).second, kManifestFile, file.name + " is named twice");
        m.files.push_back(std::move(file));
    }
    // Further files may be listed; these two must be.
    require(names.count(kWeightsFile) && names.count(kVocabularyFile), kManifestFile,
            "does not name the weights and the vocabulary");
    return m;
}

// A folder without a manifest gives manifestNotFound, while a manifest that cannot be understood
// gives invalidManifest, so callers can tell the two apart.
FolderManifest readManifest(const std::filesystem::path &folder)
{
    const std::filesystem::path file = folder / kManifestFile;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec))
        throw EngineError::manifestNotFound(file.string());
    try {
        // Errors raised by require() are EngineErrors already and pass through the handler below
        // untouched.
        return FolderManifest::fromJson(parseFile(file));
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(file.string() + ": " + e.what());
    }
}

// Compares sizes only and reads no contents, which keeps it cheap for large weights. A change that
// keeps the size is found by the digests, not here.
void checkFiles(const std::filesystem::path &folder, const FolderManifest &manifest)
{
    for (const FolderFile &f : manifest.files) {
        std::error_code ec;
        const std::filesystem::path path = folder / f.name;
        const bool regular = std::filesystem::is_regular_file(path, ec);
        const uint64_t size = regular ? std::filesystem::file_size(path, ec) : 0;
        // ec is tested as well because file_size can fail after the first test, for instance when
        // the file vanishes in between.
        if (!regular || ec || size != f.bytes)
            throw EngineError::invalidManifest(path.string() + " is missing or not of its recorded size " +
                                               std::to_string(f.bytes));
    }
}

// The flags are stored as a list of ids: {false, true, true} becomes [1, 2].
nlohmann::ordered_json Vocabulary::toJson() const
{
    std::vector<int64_t> ids;
    for (size_t i = 0; i < dropped.size(); ++i)
        if (dropped[i])
            ids.push_back(static_cast<int64_t>(i));
    return {{"pieces", pieces}, {"dropped", ids}};
}

// The expected size comes from the network's shape, so a vocabulary of another model is refused
// before its ids are used. Afterwards pieces and dropped have the same length.
Vocabulary Vocabulary::fromJson(const nlohmann::json &j, int64_t size)
{
    Vocabulary v;
    v.pieces = j.at("pieces").get<std::vector<std::string>>();
    require(static_cast<int64_t>(v.pieces.size()) == size, kVocabularyFile,
            "holds " + std::to_string(v.pieces.size()) + " pieces, not " + std::to_string(size));
    v.dropped.assign(v.pieces.size(), false);
    for (const auto &id : j.at("dropped")) {
        const int64_t i = integerField(id, "dropped");
        // Must precede the indexing below, since operator[] does no range check.
        require(i >= 0 && i < size, kVocabularyFile, "drops the token " + std::to_string(i) + " it does not have");
        v.dropped[static_cast<size_t>(i)] = true;
    }
    return v;
}

Vocabulary readVocabulary(const std::filesystem::path &file, int64_t size)
{
    try {
        return Vocabulary::fromJson(parseFile(file), size);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(file.string() + ": " + e.what());
    }
}

// The order is part of the contract: the installer pairs this list with its conversion steps by
// position. A weight added here needs a step at the same place there.
std::vector<WeightName> weightNames(const NetworkShape &s)
{
    const int64_t D = s.hidden, C = s.subsamplingChannels, H = s.decoderHidden, J = s.jointHidden;
    std::vector<WeightName> w;
    auto f32 = [&](std::string name, std::vector<int64_t> shape) { w.push_back({std::move(name), "F32", std::move(shape)}); };
    auto f16 = [&](std::string name, std::vector<int64_t> shape) { w.push_back({std::move(name), "F16", std::move(shape)}); };
    f32("frontend.window", {s.fftSize});
    // One row per mel band and one column per frequency bin, so a power spectrum multiplied by it
    // gives the bands.
    f32("frontend.filterbank", {s.mels, s.bins()});
    // The nine taps of a 3 × 3 kernel come first and the channels lie side by side within each
    // tap.
    f32("subsampling.0.weight", {9, C});
    f32("subsampling.0.bias", {C});
    // Stage 0 is the single convolution above; each later stage is a depthwise convolution
    // followed by a pointwise one.
    for (int64_t i = 1; i < s.subsamplingStages; ++i) {
        const std::string p = "subsampling." + std::to_string(i);
        f32(p + ".taps", {9, C});
        f32(p + ".taps_bias", {C});
        f16(p + ".pointwise", {C, C});
        f32(p + ".pointwise_bias", {C});
    }
    // Every output frame flattens its channels and remaining bands: 256 channels with 16 bands
    // make 4096 inputs.
    f16("subsampling.linear", {D, C * s.subsampledBands()});
    f32("subsampling.linear_bias", {D});
    for (int64_t l = 0; l < s.layers; ++l) {
        const std::string p = "layers." + std::to_string(l) + ".";
        auto norm = [&](const std::string &name) {
            f32(p + name + ".weight", {D});
            f32(p + name + ".bias", {D});
        };
        norm("ff1_norm");
        f16(p + "ff1.up", {s.feedForward, D});
        f16(p + "ff1.down", {D, s.feedForward});
        norm("attention_norm");
        for (const char *m : {"q", "k", "v", "o", "position"})
            f16(p + "attention." + m, {D, D});
        f32(p + "attention.u", {s.heads, s.headDim()});
        f32(p + "attention.w", {s.heads, s.headDim()});
        norm("conv_norm");
        f16(p + "conv.pointwise1", {2 * D, D});
        f32(p + "conv.taps", {s.convKernel, D});
        f32(p + "conv.bias", {D});
        f16(p + "conv.pointwise2", {D, D});
        norm("ff2_norm");
        f16(p + "ff2.up", {s.feedForward, D});
        f16(p + "ff2.down", {D, s.feedForward});
        norm("out_norm");
    }
    f16("decoder.embedding", {s.vocabulary, H});
    for (int64_t l = 0; l < s.decoderLayers; ++l) {
        // Four gates of H rows each, over the layer's input and its last output, H columns apiece.
        f16("decoder.lstm." + std::to_string(l) + ".weight", {4 * H, 2 * H});
        f32("decoder.lstm." + std::to_string(l) + ".bias", {4 * H});
    }
    f16("joint.decoder", {J, H});
    f32("joint.decoder_bias", {J});
    f16("joint.encoder", {J, D});
    f32("joint.encoder_bias", {J});
    // Tokens and durations share one output layer, tokens first by count: a vocabulary of 8193
    // with 5 durations gives 8198 rows.
    f16("joint.head", {s.vocabulary + static_cast<int64_t>(s.durations.size()), J});
    f32("joint.head_bias", {s.vocabulary + static_cast<int64_t>(s.durations.size())});
    return w;
}

} // namespace parakeet
