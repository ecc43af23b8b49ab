// Installation: the published files converted once into the engine's folder, written beside
// it, read back and checked, then put in its place.

#include "whisper/install.h"

#include "whisper/frontend.h"
#include "whisper/network.h"
#include "whisper/whisper.h"

#include <tensor/fileio.h>
#include <tensor/jsonfields.h>
#include <tensor/safetensors.h>
#include <tensor/tensor.h>

#include <nlohmann/json.hpp>
#include <speech/sha256.h>
#include <speech/stagingfolder.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>

namespace whisper {

using tensor::EngineError;
using tensor::json::integerField;

namespace {

constexpr const char *kConfig = "config.json";
constexpr const char *kGeneration = "generation_config.json";
constexpr const char *kPreprocessor = "preprocessor_config.json";
constexpr const char *kVocabulary = "vocab.json";
constexpr const char *kMerges = "merges.txt";
constexpr const char *kAddedTokens = "added_tokens.json";
constexpr const char *kPublishedWeights = "model.safetensors";

// The path of a file that must exist. An error while looking, such as a folder that cannot be
// read, also counts as not found, since the error code keeps is_regular_file() from throwing.
std::filesystem::path publishedFile(const std::filesystem::path &folder, const char *name)
{
    std::error_code ec;
    const std::filesystem::path path = folder / name;
    if (!std::filesystem::is_regular_file(path, ec))
        throw EngineError::weightsNotFound(path.string());
    return path;
}

// Text that does not parse is reported as an invalid manifest with the file's path. The type of
// the top value is left to the callers to check.
nlohmann::json readJson(const std::filesystem::path &folder, const char *name)
{
    const std::filesystem::path path = publishedFile(folder, name);
    const std::vector<char> bytes = tensor::readWholeFile(path);
    try {
        return nlohmann::json::parse(bytes.begin(), bytes.end());
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(path.string() + ": " + e.what());
    }
}

// A field of a published configuration, within bounds far above every published model.
int64_t configField(const nlohmann::json &json, const char *file, const char *key, int64_t lo, int64_t hi)
{
    const auto it = json.find(key);
    if (it == json.end())
        throw EngineError::invalidManifest(std::string(file) + " has no \"" + key + "\"");
    int64_t value = 0;
    try {
        value = integerField(*it, key);
    } catch (const nlohmann::json::exception &) {
        throw EngineError::invalidManifest(std::string(file) + ": \"" + key + "\" is no integer");
    }
    // Both bounds are allowed values, so equal bounds demand one exact number, as for the sampling
    // rate below.
    if (value < lo || value > hi)
        throw EngineError::invalidManifest(std::string(file) + ": \"" + key + "\" is " + std::to_string(value));
    return value;
}

// A field that is absent or null is an empty list; any other value that is not a list of integers
// is refused.
std::vector<int64_t> tokenListField(const nlohmann::json &json, const char *key)
{
    std::vector<int64_t> out;
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return out;
    if (!it->is_array())
        throw EngineError::invalidManifest(std::string("\"") + key + "\" is no list");
    for (const nlohmann::json &t : *it) {
        try {
            out.push_back(integerField(t, key));
        } catch (const nlohmann::json::exception &) {
            throw EngineError::invalidManifest(std::string("\"") + key + "\" holds no token id");
        }
    }
    return out;
}

// The spelling with two decimals, as in "<|0.00|>" for step 0, by which describePublishedFiles()
// recognizes the timestamps.
std::string timestampName(int64_t step)
{
    char text[32];
    std::snprintf(text, sizeof text, "<|%.2f|>", static_cast<double>(step) * ModelDescription::timestampSeconds);
    return text;
}

// The special tokens by name: those of added_tokens.json, and those vocab.json holds from the
// end of text on (some repositories keep the first of them there).
std::map<std::string, int64_t> addedTokens(const std::filesystem::path &published)
{
    const nlohmann::json added = readJson(published, kAddedTokens);
    const nlohmann::json vocabulary = readJson(published, kVocabulary);
    if (!added.is_object() || !vocabulary.is_object())
        throw EngineError::invalidManifest("added_tokens.json or vocab.json is no object");
    std::map<std::string, int64_t> tokens;
    // The same name may stand in both files as long as the ids agree; two different ids are
    // refused, because either choice could be wrong.
    const auto take = [&](const std::string &name, const nlohmann::json &id, const char *file) {
        int64_t k = 0;
        try {
            k = integerField(id, name);
        } catch (const nlohmann::json::exception &) {
            throw EngineError::invalidManifest(std::string(file) + ": \"" + name + "\" has no id");
        }
        const auto [it, inserted] = tokens.emplace(name, k);
        if (!inserted && it->second != k)
            throw EngineError::invalidManifest(name + " has two ids");
    };
    for (const auto &[name, id] : added.items())
        take(name, id, kAddedTokens);
    const auto eot = vocabulary.find("<|endoftext|>");
    // added_tokens.json has precedence for the end of text, and vocab.json is asked only when it
    // is silent. If neither names it, nothing is taken from the vocabulary, and named() reports
    // the lack later.
    int64_t first = tokens.count("<|endoftext|>") ? tokens["<|endoftext|>"] : -1;
    if (first < 0 && eot != vocabulary.end() && eot->is_number_integer())
        first = eot->get<int64_t>();
    // Text tokens have ids below the end of text. If that is 50257, the entry with id 50256 stays
    // out and those from 50257 on are taken.
    if (first >= 0)
        for (const auto &[name, id] : vocabulary.items())
            if (id.is_number_integer() && id.get<int64_t>() >= first)
                take(name, id, kVocabulary);
    return tokens;
}

// The first name present wins, so alternatives are listed in order of preference. The error
// mentions only the first.
int64_t named(const std::map<std::string, int64_t> &tokens, std::initializer_list<const char *> names)
{
    for (const char *n : names) {
        const auto it = tokens.find(n);
        if (it != tokens.end())
            return it->second;
    }
    throw EngineError::invalidManifest(std::string("added_tokens.json has no ") + *names.begin());
}

// ---- Writing with digests ----------------------------------------------------------------

// A file written with its size and SHA-256 counted as the bytes go out.
class DigestFile {
public:
    explicit DigestFile(const std::filesystem::path &path)
        : m_path(path)
        , m_out(path, std::ios::binary | std::ios::trunc)
    {
        if (!m_out)
            throw std::system_error(errno, std::generic_category(), "cannot write " + path.string());
    }
    void write(const void *data, size_t size)
    {
        // The digest and size are taken from the bytes handed over and not from the disk, so
        // verifyFolder() can later tell whether the disk holds the same.
        m_out.write(static_cast<const char *>(data), static_cast<std::streamsize>(size));
        m_digest.add(data, size);
        m_size += size;
        if (!m_out)
            throw std::system_error(errno, std::generic_category(), "cannot write " + m_path.string());
    }
    FileRecord finish()
    {
        // Closed before the test, because buffered bytes may fail to reach the file only now. The
        // record keeps the bare file name, which stays right when the staging folder moves.
        // Nothing can be written after this.
        m_out.flush();
        m_out.close();
        if (m_out.fail())
            throw std::system_error(errno, std::generic_category(), "cannot write " + m_path.string());
        return {m_path.filename().string(), m_size, m_digest.hex()};
    }

private:
    std::filesystem::path m_path;
    std::ofstream m_out;
    speech::Sha256 m_digest;
    uint64_t m_size = 0;
};

// What the header needs to know of a tensor before its data is written. The byte count must match
// the data that follows, or every later offset is wrong.
struct PendingTensor {
    std::string name;
    std::string dtype; // "F16" or "F32"
    std::vector<int64_t> shape;
    uint64_t bytes = 0;
};

// A safetensors header for tensors laid one after another in the given order, padded with
// spaces to a multiple of 8 bytes.
std::string safetensorsHeader(const std::vector<PendingTensor> &tensors)
{
    // The JSON object sorts its keys by name, so the header may list tensors in another order than
    // their data. The offsets alone say where each one lies.
    nlohmann::json header = nlohmann::json::object();
    uint64_t offset = 0;
    for (const PendingTensor &t : tensors) {
        // Offsets count from the end of the header: tensors of 8 and 6 bytes get [0, 8] and [8,
        // 14].
        header[t.name] = {{"dtype", t.dtype}, {"shape", t.shape}, {"data_offsets", {offset, offset + t.bytes}}};
        offset += t.bytes;
    }
    std::string text = header.dump();
    // A text of 61 bytes gets 3 spaces and one of 64 none. With the 8 bytes of the length in
    // front, the data starts at a multiple of 8.
    text.append((8 - text.size() % 8) % 8, ' ');
    std::string out(8, '\0');
    // The length, padding included, goes first as 8 bytes with the lowest first, whatever the byte
    // order of the machine.
    const uint64_t n = text.size();
    for (int i = 0; i < 8; ++i)
        out[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
    return out + text;
}

// The header comes before all data and holds every offset, so the descriptions are gathered first.
// Each one's byte count has to equal four times its number of values.
FileRecord writeFloats(const std::filesystem::path &path, const std::vector<std::pair<PendingTensor, std::vector<float>>> &tensors)
{
    std::vector<PendingTensor> pending;
    for (const auto &[t, values] : tensors)
        pending.push_back(t);
    DigestFile out(path);
    const std::string header = safetensorsHeader(pending);
    out.write(header.data(), header.size());
    for (const auto &[t, values] : tensors)
        out.write(values.data(), values.size() * sizeof(float));
    return out.finish();
}

// Refuses a finite value that rounds to infinity, such as 70000, as the largest half is 65504.
// Infinities and NaN already in the source pass this test, and small values may lose precision.
uint16_t toHalf(float value, const std::string &name)
{
    const uint16_t h = tensor::floatToHalf(value);
    if (std::isfinite(value) && !std::isfinite(tensor::halfToFloat(h)))
        throw EngineError::invalidManifest(name + " holds a value beyond 16-bit floats");
    return h;
}

// The weights as 16-bit floats in the engine's layout, tensor by tensor.
FileRecord writeWeights(const std::filesystem::path &published, const std::filesystem::path &target,
                        const Dimensions &dims, const std::function<void(double)> &progress, const Check &check)
{
    // Works in two passes over the same list. The first checks every tensor and settles the
    // offsets without writing, so a mismatch is found before any output; the second writes the
    // data in exactly the header's order.
    const std::filesystem::path source = publishedFile(published, kPublishedWeights);
    tensor::TensorStore store(source);
    std::vector<WeightShape> shapes;
    std::vector<PendingTensor> pending;
    uint64_t total = 0;
    for (const WeightShape &wanted : weightShapes(dims)) {
        const std::optional<tensor::SafetensorsTensorInfo> info = store.info(wanted.name);
        if (!info) {
            // An optional tensor that is absent gets no entry in the header. verifyFolder()
            // accepts the same gap.
            if (wanted.optional)
                continue;
            throw EngineError::weightsNotFound(wanted.name + " is not in " + source.string());
        }
        if (info->shape != wanted.shape)
            throw EngineError::invalidManifest(wanted.name + " is " + tensor::Tensor::shapeText(info->shape) +
                                               ", the configuration gives " + tensor::Tensor::shapeText(wanted.shape));
        if (info->dtype != "F16" && info->dtype != "F32")
            throw EngineError::invalidManifest(wanted.name + " is of type " + info->dtype);
        // Two bytes for each element, whatever the source type: a tensor of [1280, 80, 3] has
        // 307200 elements and takes 614400 bytes.
        const uint64_t bytes = static_cast<uint64_t>(info->elementCount()) * 2;
        shapes.push_back(wanted);
        // The header carries the shape after reordering, while the check above compared the
        // published one.
        pending.push_back({wanted.name, "F16", installedShape(wanted), bytes});
        total += bytes;
    }
    DigestFile out(target);
    const std::string header = safetensorsHeader(pending);
    out.write(header.data(), header.size());
    uint64_t done = 0;
    std::vector<uint16_t> halves;
    for (const WeightShape &wanted : shapes) {
        // May throw in the middle of the file. Only the staging folder has been touched by then.
        if (check)
            check();
        const int64_t count = store.info(wanted.name)->elementCount();
        halves.resize(static_cast<size_t>(count));
        // Where the store offers the values as halves they are copied bit for bit; otherwise they
        // are read as floats and rounded one by one, with the range check of toHalf().
        if (std::optional<tensor::HalfTensorView> view = store.halfValues(wanted.name)) {
            std::memcpy(halves.data(), view->data(), halves.size() * sizeof(uint16_t));
        } else {
            const tensor::Tensor values = store.array(wanted.name, false);
            for (int64_t i = 0; i < count; ++i)
                halves[static_cast<size_t>(i)] = toHalf(values.data()[i], wanted.name);
        }
        if (wanted.convolution) {
            // [out, in, kernel] to [out, kernel, in]: each output's rows of the product.
            const int64_t o = wanted.shape[0], in = wanted.shape[1], k = wanted.shape[2];
            // With 80 inputs and a kernel of 3, the element of output 0, input 5, position 2 moves
            // from 5 * 3 + 2 = 17 to 2 * 80 + 5 = 165. The number of elements, and so the byte
            // count in the header, stays the same.
            std::vector<uint16_t> reordered(halves.size());
            for (int64_t a = 0; a < o; ++a)
                for (int64_t c = 0; c < in; ++c)
                    for (int64_t j = 0; j < k; ++j)
                        reordered[static_cast<size_t>((a * k + j) * in + c)] = halves[static_cast<size_t>((a * in + c) * k + j)];
            halves.swap(reordered);
        }
        out.write(halves.data(), halves.size() * sizeof(uint16_t));
        done += halves.size() * sizeof(uint16_t);
        // The weights take up the first nine tenths; the rest is left for the small files and the
        // reading back, and installModel() reports 1 at the end. The maximum guards the division
        // when there is nothing to write.
        if (progress)
            progress(0.9 * static_cast<double>(done) / static_cast<double>(std::max<uint64_t>(1, total)));
    }
    return out.finish();
}

// What the installation wrote, read back as the recognizer reads it.
void verifyFolder(const std::filesystem::path &folder, const ModelDescription &expected, const Check &check)
{
    // Throws at the first difference. It runs on the staging folder, so a failure here leaves the
    // installed model alone.
    const ModelDescription d = readDescription(folder);
    // Compared in their JSON form, which covers every field that is stored.
    if (toJson(d) != toJson(expected))
        throw EngineError::invalidManifest("whisper-model.json does not read back as written");
    for (const FileRecord &f : d.files) {
        if (check)
            check();
        // Reads the whole file again and compares name, size and digest with what DigestFile
        // counted on the way out.
        if (recordOf(folder / f.name) != f)
            throw EngineError::invalidManifest(f.name + " does not read back as written");
    }
    (void)Tokenizer::read(folder / kTokensFile, d);
    tensor::TensorStore weights(folder / kWeightsFile);
    for (const WeightShape &wanted : weightShapes(d.dims)) {
        const std::optional<tensor::SafetensorsTensorInfo> info = weights.info(wanted.name);
        // Only an optional tensor may be missing. One that is there must have the reordered shape
        // and 16-bit values, optional or not.
        if ((!info && !wanted.optional) || (info && (info->shape != installedShape(wanted) || info->dtype != "F16")))
            throw EngineError::invalidManifest(wanted.name + " does not read back as written");
    }
    tensor::TensorStore frontEnd(folder / kFrontEndFile);
    // Rows are mels and columns bins, the layout FrontEnd reads; a transposed table would have the
    // same size but fail here.
    if (frontEnd.array("mel_filters").shape() != std::vector<int64_t>{d.dims.mels, d.frontEnd.fftLength / 2 + 1} ||
        frontEnd.array("window").shape() != std::vector<int64_t>{d.frontEnd.fftLength})
        throw EngineError::invalidManifest("frontend.safetensors does not read back as written");
}


} // namespace

// The size is summed from the counts reported during hashing, so size and digest describe the same
// pass over the file.
FileRecord recordOf(const std::filesystem::path &file)
{
    uint64_t size = 0;
    const std::string digest = speech::sha256OfFile(file, {}, [&size](uint64_t n) { size += n; });
    return {file.filename().string(), size, digest};
}

namespace {

// Builds the description from the configurations and cross-checks the files against each other.
// JSON type errors may escape from here; describePublished() turns them into engine errors.
ModelDescription describePublishedFiles(const std::filesystem::path &published)
{
    const nlohmann::json config = readJson(published, kConfig);
    const nlohmann::json generation = readJson(published, kGeneration);
    const nlohmann::json preprocessor = readJson(published, kPreprocessor);
    if (!config.is_object() || !generation.is_object() || !preprocessor.is_object())
        throw EngineError::invalidManifest("a configuration is no object");
    // A configuration without an activation is refused as well, whereas a missing
    // "scale_embedding" counts as false and passes.
    if (config.value("activation_function", std::string()) != "gelu")
        throw EngineError::invalidManifest("config.json: the activation is not \"gelu\"");
    if (config.value("scale_embedding", false))
        throw EngineError::invalidManifest("config.json: scaled embeddings are not this network's");

    ModelDescription d;
    Dimensions &dims = d.dims;
    dims.mels = configField(config, kConfig, "num_mel_bins", 1, 512);
    dims.audioContext = configField(config, kConfig, "max_source_positions", 1, 1 << 14);
    // One published width serves both the encoder and the decoder.
    dims.audioWidth = dims.textWidth = configField(config, kConfig, "d_model", 1, 1 << 14);
    dims.audioHeads = configField(config, kConfig, "encoder_attention_heads", 1, 1 << 10);
    dims.audioLayers = configField(config, kConfig, "encoder_layers", 1, 1 << 8);
    dims.audioHidden = configField(config, kConfig, "encoder_ffn_dim", 1, 1 << 16);
    dims.textContext = configField(config, kConfig, "max_target_positions", 8, 1 << 14);
    dims.textHeads = configField(config, kConfig, "decoder_attention_heads", 1, 1 << 10);
    dims.textLayers = configField(config, kConfig, "decoder_layers", 1, 1 << 8);
    dims.textHidden = configField(config, kConfig, "decoder_ffn_dim", 1, 1 << 16);
    dims.vocabulary = configField(config, kConfig, "vocab_size", 1, 1 << 20);

    FrontEndSettings &f = d.frontEnd;
    // Equal bounds: no rate but 16 kHz is accepted, the one the recognizer takes its samples in.
    f.sampleRate = configField(preprocessor, kPreprocessor, "sampling_rate", 16000, 16000);
    f.fftLength = configField(preprocessor, kPreprocessor, "n_fft", 4, 1 << 13);
    f.hop = configField(preprocessor, kPreprocessor, "hop_length", 1, 1 << 13);
    f.windowSamples = configField(preprocessor, kPreprocessor, "n_samples", 1, 16000 * 60);
    f.frames = configField(preprocessor, kPreprocessor, "nb_max_frames", 2, 1 << 15);
    // The front end must produce as many mel bins as the encoder reads.
    if (configField(preprocessor, kPreprocessor, "feature_size", 1, 512) != dims.mels)
        throw EngineError::invalidManifest("preprocessor_config.json: the mel bins are not the network's");

    const std::map<std::string, int64_t> added = addedTokens(published);
    SpecialTokens &t = d.tokens;
    t.endOfText = named(added, {"<|endoftext|>"});
    t.startOfTranscript = named(added, {"<|startoftranscript|>"});
    t.translate = named(added, {"<|translate|>"});
    t.transcribe = named(added, {"<|transcribe|>"});
    t.startOfLm = named(added, {"<|startoflm|>"});
    t.startOfPrevious = named(added, {"<|startofprev|>"});
    // The token goes by either of two names, depending on the repository.
    t.noSpeech = named(added, {"<|nospeech|>", "<|nocaptions|>"});
    t.noTimestamps = named(added, {"<|notimestamps|>"});
    t.timestampBegin = named(added, {"<|0.00|>"});
    // The same tokens by id, to walk the timestamps in order.
    std::map<int64_t, std::string> byId;
    for (const auto &[name, id] : added)
        byId[id] = name;
    // Counts on while the next id bears the name of the next step. The first gap or foreign name
    // ends the run, so timestamps have to follow one another without a break to be counted.
    while (true) {
        const auto it = byId.find(t.timestampBegin + t.timestampCount);
        if (it == byId.end() || it->second != timestampName(t.timestampCount))
            break;
        ++t.timestampCount;
    }
    // The generation settings name the same tokens.
    const auto agrees = [&](const char *key, int64_t id) {
        // A missing key is no contradiction. A key that is present must be an integer equal to the
        // id, so null is refused too.
        const auto it = generation.find(key);
        if (it != generation.end() && !(it->is_number_integer() && *it == id))
            throw EngineError::invalidManifest(std::string("generation_config.json: \"") + key +
                                               "\" is not the token added_tokens.json names");
    };
    agrees("eos_token_id", t.endOfText);
    agrees("decoder_start_token_id", t.startOfTranscript);
    agrees("no_timestamps_token_id", t.noTimestamps);
    if (const auto tasks = generation.find("task_to_id"); tasks != generation.end() && tasks->is_object()) {
        // The expected id is the default, so a task that is not listed passes.
        if (tasks->value("transcribe", t.transcribe) != t.transcribe || tasks->value("translate", t.translate) != t.translate)
            throw EngineError::invalidManifest("generation_config.json: the tasks are not the tokens added_tokens.json names");
    }

    const auto languages = generation.find("lang_to_id");
    if (languages == generation.end() || !languages->is_object())
        throw EngineError::invalidManifest("generation_config.json has no \"lang_to_id\"");
    for (const auto &[name, id] : languages->items()) {
        const auto it = added.find(name);
        // The size is tested first because the comparisons after it rely on it: "<|" and "|>"
        // around at least one character make 5.
        if (name.size() < 5 || name.compare(0, 2, "<|") != 0 || name.compare(name.size() - 2, 2, "|>") != 0 ||
            it == added.end() || id != it->second)
            throw EngineError::invalidManifest("generation_config.json: language " + name + " is not an added token");
        // Strips two characters at either end: "<|ru|>" has 6, so 2 are kept from position 2,
        // giving "ru". This is the code a caller names in Options.
        d.languages.push_back({name.substr(2, name.size() - 4), it->second});
    }

    // The generation settings win as soon as they have the key, even if it is null, which then
    // means an empty list. Each of the two lists is looked up separately, so they may come from
    // different files.
    const nlohmann::json &suppressing = generation.contains("suppress_tokens") ? generation : config;
    d.suppress = tokenListField(suppressing, "suppress_tokens");
    const nlohmann::json &beginning = generation.contains("begin_suppress_tokens") ? generation : config;
    d.beginSuppress = tokenListField(beginning, "begin_suppress_tokens");
    // Without the key the description keeps its own default.
    if (generation.contains("max_initial_timestamp_index"))
        d.maxInitialTimestamp = configField(generation, kGeneration, "max_initial_timestamp_index", 0, 1 << 14);
    // The files and the rest are checked as the folder's loader checks them.
    d.files = {{kWeightsFile, 0, std::string(64, '0')}, {kTokensFile, 0, std::string(64, '0')},
               {kFrontEndFile, 0, std::string(64, '0')}};
    try {
        // Going through JSON and back applies the checks of the folder's loader before anything is
        // written, instead of only when the folder is opened.
        ModelDescription checked = descriptionFromJson(toJson(d));
        // Real records exist only once installModel() has written the files.
        checked.files.clear();
        return checked;
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(std::string("the published configurations: ") + e.what());
    }
}

// Builds the three parts of the tokenizer: the bytes of each text token by id, the special names
// by their distance from the end of text, and the merges. Gaps and duplicates are refused, because
// both tables are indexed by id.
Tokenizer tokenizerOfPublished(const std::filesystem::path &published, const ModelDescription &d)
{
    const nlohmann::json vocabulary = readJson(published, kVocabulary);
    if (!vocabulary.is_object())
        throw EngineError::invalidManifest("vocab.json is no object");
    // Text ids run from 0 to just below the end of text, so its id is also their number.
    const int64_t textCount = d.tokens.endOfText;
    std::vector<std::string> text(static_cast<size_t>(textCount));
    std::vector<bool> seen(static_cast<size_t>(textCount));
    for (const auto &[symbols, id] : vocabulary.items()) {
        int64_t k = 0;
        try {
            k = integerField(id, symbols);
        } catch (const nlohmann::json::exception &) {
            throw EngineError::invalidManifest("vocab.json: \"" + symbols + "\" has no id");
        }
        // Special tokens may stand in the vocabulary too, under their ids.
        if (k >= textCount)
            continue;
        std::string bytes;
        // The test for a negative id has to come first, as the next one indexes with it. A second
        // symbol for the same id and symbols that do not map to bytes are refused as well.
        if (k < 0 || seen[static_cast<size_t>(k)] || !byteLevel::toBytes(symbols, bytes))
            throw EngineError::invalidManifest("vocab.json: token " + std::to_string(k) + " is not one run of bytes");
        seen[static_cast<size_t>(k)] = true;
        text[static_cast<size_t>(k)] = std::move(bytes);
    }
    // Together with the refusal of duplicates this means that every text id was given exactly
    // once.
    if (std::find(seen.begin(), seen.end(), false) != seen.end())
        throw EngineError::invalidManifest("vocab.json leaves out text tokens below " + std::to_string(textCount));

    // Slot 0 is the end of text itself. With 50257 text tokens, id 50260 goes to slot 3.
    std::vector<std::string> special(static_cast<size_t>(d.dims.vocabulary - textCount));
    for (const auto &[name, id] : addedTokens(published)) {
        if (id < textCount && vocabulary.contains(name))
            continue; // a text token

        // An empty slot means a free one, which is why an empty name cannot be allowed. The range
        // is tested before the slot is read.
        if (id < textCount || id >= d.dims.vocabulary || !special[static_cast<size_t>(id - textCount)].empty() || name.empty())
            throw EngineError::invalidManifest("added_tokens.json: " + name + " is not one token after the text");
        special[static_cast<size_t>(id - textCount)] = name;
    }
    // Special tokens must fill the vocabulary to its last id, so that every id the network can
    // produce has a name or bytes.
    for (size_t i = 0; i < special.size(); ++i)
        if (special[i].empty())
            throw EngineError::invalidManifest("added_tokens.json names no token " + std::to_string(textCount + static_cast<int64_t>(i)));

    // Every merge joins two symbol strings into a token of the vocabulary.
    const std::vector<char> mergeBytes = tensor::readWholeFile(publishedFile(published, kMerges));
    std::vector<std::string> merges;
    const std::string_view all(mergeBytes.data(), mergeBytes.size());
    // A last line without a line break is taken to the end of the text; `at` then lies past the
    // end and the loop stops.
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\n', at);
        if (end == std::string_view::npos)
            end = all.size();
        std::string_view line = all.substr(at, end - at);
        at = end + 1;
        // Accepts files with carriage returns at the line ends.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Only lines that start with "#version" are skipped as a heading, since a merge may itself
        // begin with "#".
        if (line.empty() || line.rfind("#version", 0) == 0)
            continue;
        // A merge has exactly one space and a symbol string on either side, and the two joined
        // must be an entry of the vocabulary: "t h" needs "th".
        const size_t space = line.find(' ');
        std::string left, right;
        if (space == std::string_view::npos || line.find(' ', space + 1) != std::string_view::npos ||
            !byteLevel::toBytes(line.substr(0, space), left) || !byteLevel::toBytes(line.substr(space + 1), right) ||
            left.empty() || right.empty() || !vocabulary.contains(std::string(line.substr(0, space)) + std::string(line.substr(space + 1))))
            throw EngineError::invalidManifest("merges.txt: \"" + std::string(line) + "\" is no merge of the vocabulary");
        // Kept in the order of the file, which byte-pair encoding reads as the priority of the
        // merges. Sorting or dropping lines would change how text is split.
        merges.emplace_back(line);
    }
    return Tokenizer(std::move(text), std::move(merges), std::move(special));
}

// An empty result means that the file brings no filters, and installModel() then computes them
// with melFilters().
std::vector<float> melFiltersOfPublished(const std::filesystem::path &published, const ModelDescription &d)
{
    const nlohmann::json preprocessor = readJson(published, kPreprocessor);
    const auto it = preprocessor.find("mel_filters");
    if (it == preprocessor.end() || !it->is_array())
        return {};
    const int64_t mels = d.dims.mels, bins = d.frontEnd.fftLength / 2 + 1;
    const auto rows = static_cast<int64_t>(it->size());
    // Some files list the filters by mel and others by bin, and the number of rows tells which.
    // Should both numbers be equal, rows are taken as mels.
    const bool melMajor = rows == mels;
    if (!melMajor && rows != bins)
        throw EngineError::invalidManifest("preprocessor_config.json: the mel filters are not [mels, bins]");
    std::vector<float> filters(static_cast<size_t>(mels * bins));
    for (int64_t r = 0; r < rows; ++r) {
        const nlohmann::json &row = (*it)[static_cast<size_t>(r)];
        // Every row is measured, so the index below stays within the table.
        if (!row.is_array() || static_cast<int64_t>(row.size()) != (melMajor ? bins : mels))
            throw EngineError::invalidManifest("preprocessor_config.json: a row of the mel filters is not of their width");
        for (int64_t c = 0; c < static_cast<int64_t>(row.size()); ++c) {
            const nlohmann::json &v = row[static_cast<size_t>(c)];
            if (!v.is_number())
                throw EngineError::invalidManifest("preprocessor_config.json: a mel filter value is no number");
            // Both forms end up as [mels, bins]. With 201 bins, row 10 and column 5 of a file
            // listed by bin go to 5 * 201 + 10 = 1015.
            filters[static_cast<size_t>(melMajor ? r * bins + c : c * bins + r)] = v.get<float>();
        }
    }
    return filters;
}

} // namespace

ModelDescription describePublished(const std::filesystem::path &published)
{
    // A value of another JSON type than the field's is a file that does not fit, like any other.
    try {
        return describePublishedFiles(published);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(std::string("the published files: ") + e.what());
    }
}

Tokenizer publishedTokenizer(const std::filesystem::path &published, const ModelDescription &d)
{
    // A value of another JSON type than the field's is a file that does not fit, like any other.
    try {
        return tokenizerOfPublished(published, d);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(std::string("the published files: ") + e.what());
    }
}

std::vector<float> publishedMelFilters(const std::filesystem::path &published, const ModelDescription &d)
{
    // A value of another JSON type than the field's is a file that does not fit, like any other.
    try {
        return melFiltersOfPublished(published, d);
    } catch (const nlohmann::json::exception &e) {
        throw EngineError::invalidManifest(std::string("the published files: ") + e.what());
    }
}

// Everything installModel() requires before it starts. A file read during the installation but not
// listed here would be missed only when its turn comes.
const std::vector<std::string> &publishedFiles()
{
    static const std::vector<std::string> files{kConfig,      kGeneration,  kPreprocessor,   kVocabulary,
                                                kMerges,      kAddedTokens, kPublishedWeights};
    return files;
}

void installModel(const std::filesystem::path &published, const std::filesystem::path &modelFolder,
                  const std::function<void(double)> &progress, const Check &check, const Source &source)
{
    if (check)
        check();
    // All files are looked for before any is parsed, so a missing one is reported at once and not
    // after part of the work.
    for (const std::string &name : publishedFiles())
        publishedFile(published, name.c_str());
    // Comes first because the tokenizer and the filters are checked against its sizes and tokens.
    ModelDescription d = describePublished(published);
    d.repository = source.repository;
    d.revision = source.revision;
    const Tokenizer tokenizer = publishedTokenizer(published, d);
    std::vector<float> filters = publishedMelFilters(published, d);
    if (filters.empty())
        filters = melFilters(d.dims.mels, d.frontEnd.fftLength, d.frontEnd.sampleRate);

    // Written whole beside its place, then exchanged for the old folder in one rename.
    speech::StagingFolder staging(modelFolder);
    // Every write below goes here. The old folder stays in use until place(), so a stop or an
    // error on the way leaves it as it was.
    const std::filesystem::path &partial = staging.path();
    const int64_t bins = d.frontEnd.fftLength / 2 + 1;
    // Collects the record of each file as it is finished. The model file holds these records, so
    // it has to be written after the others, and it has no record of itself.
    d.files.clear();
    d.files.push_back(writeWeights(published, partial / kWeightsFile, d.dims, progress, check));
    {
        DigestFile tokens(partial / kTokensFile);
        const std::string json = tokenizer.toJson();
        tokens.write(json.data(), json.size());
        d.files.push_back(tokens.finish());
    }
    // The byte counts are four per float and must match the vectors beside them, because
    // writeFloats() computes the offsets from the counts and writes the vectors.
    d.files.push_back(writeFloats(partial / kFrontEndFile,
                                  {{{"mel_filters", "F32", {d.dims.mels, bins}, static_cast<uint64_t>(filters.size() * 4)}, filters},
                                   {{"window", "F32", {d.frontEnd.fftLength}, static_cast<uint64_t>(d.frontEnd.fftLength * 4)},
                                    hannWindow(d.frontEnd.fftLength)}}));
    // Written last, with the sizes and digests of the three files before it.
    speech::writeDurably(partial / kModelFile, toJson(d).dump(2));
    // Must stay before place(): it throws on any difference, and the exchange is then never
    // reached.
    verifyFolder(partial, d, check);
    // The last chance to stop; after this the new folder takes the place of the old.
    if (check)
        check();
    staging.place();
    // Reported only once the folder is in place, so 1 means that the model can be opened.
    if (progress)
        progress(1.0);
}

// Compares sizes and not digests, which keeps it quick enough to ask often but does not notice a
// changed byte in a file of the right size.
bool isComplete(const std::filesystem::path &modelFolder)
{
    try {
        // Throws when the model file is missing or does not fit, which the handler below turns
        // into false, like every other failure.
        const ModelDescription d = readDescription(modelFolder);
        for (const FileRecord &f : d.files) {
            std::error_code ec;
            const auto size = std::filesystem::file_size(modelFolder / f.name, ec);
            // The error code is set for a file that is missing, and its size must not be looked at
            // then.
            if (ec || size != f.size)
                return false;
        }
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

} // namespace whisper
