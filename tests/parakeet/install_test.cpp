// Installing published files into the engine's folder and opening it: what the folder holds,
// the conversions of the weights, the refusals (a file missing, a tensor of another shape, a
// stopped installation) and the recognizer on the installed network.
#include "publishedmodel.h"
#include "reference.h"

#include "parakeet/folder.h"
#include "parakeet/network.h"

#include <parakeet/parakeet.h>
#include <tensor/safetensors.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <random>

using namespace parakeet;
using namespace parakeettest;
using Kind = tensor::EngineError::Kind;

namespace {

// Thrown from the check callbacks to stop a call midway. It is no EngineError, so a test that
// catches it knows that its own exception came through the installer or recognizer unchanged.
struct StopInstall {};

// Names one level deep, of files and folders alike. The tests compare the whole list, so a
// leftover temporary file or folder fails them as surely as a missing one.
std::vector<std::string> siblings(const std::filesystem::path &folder)
{
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(folder))
        names.push_back(e.path().filename().string());
    // A directory iterator gives entries in no defined order; sorting makes the list comparable,
    // and the expected lists must be written in sorted order too.
    std::sort(names.begin(), names.end());
    return names;
}

nlohmann::json readJson(const std::filesystem::path &file)
{
    std::ifstream in(file);
    return nlohmann::json::parse(in);
}

// The stream is a temporary, so it is flushed and closed at the end of the statement, and an
// install right after it reads the whole file. Earlier content is truncated.
void writeJson(const std::filesystem::path &file, const nlohmann::json &j)
{
    std::ofstream(file) << j.dump();
}

// The fixed seed makes a run repeatable, but the standard does not fix the values
// normal_distribution gives, so tests should compare results with each other, not with stored
// numbers.
std::vector<float> noise(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> g(0.0f, 0.1f);
    std::vector<float> v(n);
    for (float &x : v)
        x = g(rng);
    return v;
}

} // namespace

// One plain installation seen from every side: what lies in and beside the folder, the progress
// reports, the record and the vocabulary.
TEST(Install, WritesTheFolderAndItsRecord)
{
    TempDir dir;
    const PublishedShape s = smallShape();
    writePublished(dir / "published", s, 3, {}, roundToHalf);
    std::vector<double> fractions;
    installModel(dir / "published", dir / "model", [&](double f) { fractions.push_back(f); }, {},
                 {"someone/parakeet", "abc123"});
    EXPECT_TRUE(isComplete(dir / "model"));
    EXPECT_EQ(siblings(dir.path()), (std::vector<std::string>{"model", "published"}));
    // The order manifest, vocabulary, weights must be the sorted order of the three names, since
    // siblings sorts what it finds.
    EXPECT_EQ(siblings(dir / "model"), (std::vector<std::string>{kManifestFile, kVocabularyFile, kWeightsFile}));
    ASSERT_FALSE(fractions.empty());
    // Progress may repeat a value but not go back, and the last report must be exactly 1.0, not a
    // sum that ends near it.
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);

    const FolderManifest m = readManifest(dir / "model");
    EXPECT_EQ(m.repository, "someone/parakeet");
    EXPECT_EQ(m.revision, "abc123");
    EXPECT_EQ(m.network.hidden, s.hidden);
    EXPECT_EQ(m.network.subsamplingStages, 3);
    EXPECT_EQ(m.network.jointHidden, s.joint);
    // The blank is the last id, so a vocabulary of n entries has the blank at n - 1.
    EXPECT_EQ(m.network.blank, s.vocabulary - 1);
    EXPECT_EQ(m.network.durations, s.durations);
    // The recorded sizes must be those on disk, because isComplete judges a folder by them.
    for (const FolderFile &f : m.files)
        EXPECT_EQ(f.bytes, std::filesystem::file_size(dir / "model" / f.name)) << f.name;

    // Markers and the blank stand for no text; digits and pieces do.
    const Vocabulary v = readVocabulary(dir / "model" / kVocabularyFile, s.vocabulary);
    EXPECT_EQ(v.pieces[5], "f5");
    EXPECT_EQ(v.pieces[6], "\xE2\x96\x81" "g6");
    for (int64_t id : {0, 1, 2, 3, 4, 40})
        EXPECT_TRUE(v.dropped[static_cast<size_t>(id)]) << id;
    for (int64_t id : {5, 6, 39})
        EXPECT_FALSE(v.dropped[static_cast<size_t>(id)]) << id;
}

// Compares the installed tensors with the published ones, index by index, through each change of
// layout. The published weights are rounded to half precision first, so storing them at 16 bits
// loses nothing and plain copies can be compared with ASSERT_EQ.
TEST(Install, ConvertsEveryWeightExactly)
{
    TempDir dir;
    const PublishedShape s = smallShape();
    writePublished(dir / "published", s, 4, {}, roundToHalf);
    installModel(dir / "published", dir / "model");
    Published pub(dir / "published");
    tensor::TensorStore store(dir / "model" / kWeightsFile);
    auto engine = [&](const std::string &name) { return store.array(name, false); };
    const int64_t D = s.hidden, C = s.channels, K = s.convKernel, H = s.decoderHidden, B = s.bands();

    // A weight the products read, at 16 bits: the published values themselves.
    const tensor::Tensor q = engine("layers.1.attention.q");
    const auto &pq = pub["encoder.layers.1.self_attn.q_proj.weight"];
    for (int64_t i = 0; i < q.size(); ++i)
        ASSERT_EQ(q.data()[i], pq[static_cast<size_t>(i)]);
    // Taps [9, C] of [C, 1, 3, 3].
    const tensor::Tensor taps = engine("subsampling.2.taps");
    const auto &pt = pub["encoder.subsampling.layers.5.weight"];
    // The published file keeps the nine taps of a channel together, the engine the same tap of all
    // channels. Tap 4 of channel 2 moves from index 2 * 9 + 4 = 22 to 4 * C + 2.
    for (int64_t c = 0; c < C; ++c)
        for (int64_t k = 0; k < 9; ++k)
            ASSERT_EQ(taps.data()[k * C + c], pt[static_cast<size_t>(c * 9 + k)]);
    // The subsampling's linear layer, columns from channel-major to band-major.
    const tensor::Tensor lin = engine("subsampling.linear");
    const auto &pl = pub["encoder.subsampling.linear.weight"];
    // Rows keep their place and only columns move: channel 1, band 2 goes from column B + 2 to
    // column 2 * C + 1. Every seventh row is enough, as the column order is the same in each.
    for (int64_t o = 0; o < D; o += 7)
        for (int64_t c = 0; c < C; ++c)
            for (int64_t f = 0; f < B; ++f)
                ASSERT_EQ(lin.data()[o * C * B + f * C + c], pl[static_cast<size_t>(o * C * B + c * B + f)]);
    // The batch norm in the depthwise taps and bias.
    const tensor::Tensor dw = engine("layers.0.conv.taps"), bias = engine("layers.0.conv.bias");
    const std::string p = "encoder.layers.0.conv.";
    for (int64_t c = 0; c < D; ++c) {
        // The norm computes (x - mean) * weight / sqrt(var + eps) + bias. With fixed statistics
        // this is a scale f and an offset, so it can be folded into the convolution before it. The
        // eps of 1e-5 has to match the one used in the conversion.
        const double f = pub[p + "norm.weight"][static_cast<size_t>(c)] / std::sqrt(pub[p + "norm.running_var"][static_cast<size_t>(c)] + 1e-5);
        // Scaling every tap of channel c by f scales that channel's output by f. The layout also
        // turns from [D, K] to [K, D]. The result is computed, not copied, hence a tolerance.
        for (int64_t k = 0; k < K; ++k)
            ASSERT_NEAR(dw.data()[k * D + c], pub[p + "depthwise_conv.weight"][static_cast<size_t>(c * K + k)] * f, 1e-6);
        // What remains of the norm is a constant per channel. With weight 2, variance 4, mean 3
        // and bias 1, f is about 1 and the folded bias about 1 - 3 = -2.
        ASSERT_NEAR(bias.data()[c], pub[p + "norm.bias"][static_cast<size_t>(c)] - pub[p + "norm.running_mean"][static_cast<size_t>(c)] * f, 1e-6);
    }
    // Each LSTM gate row: its input weights, then its hidden weights; one bias of both.
    const tensor::Tensor lstm = engine("decoder.lstm.1.weight"), lb = engine("decoder.lstm.1.bias");
    // There are 4 * H rows, H for each of the four gates, in the published order. Layer 1 takes
    // the H outputs of layer 0 as input, so a joined row is H + H wide. The stride of 5 samples
    // the rows.
    for (int64_t r = 0; r < 4 * H; r += 5)
        for (int64_t i = 0; i < H; ++i) {
            ASSERT_EQ(lstm.data()[r * 2 * H + i], pub["decoder.lstm.weight_ih_l1"][static_cast<size_t>(r * H + i)]);
            ASSERT_EQ(lstm.data()[r * 2 * H + H + i], pub["decoder.lstm.weight_hh_l1"][static_cast<size_t>(r * H + i)]);
        }
    // The two published biases are only ever added together, so one sum per row replaces them.
    // ASSERT_FLOAT_EQ allows for the rounding of that addition.
    for (int64_t r = 0; r < 4 * H; ++r)
        ASSERT_FLOAT_EQ(lb.data()[r], static_cast<float>(pub["decoder.lstm.bias_ih_l1"][static_cast<size_t>(r)] +
                                                         pub["decoder.lstm.bias_hh_l1"][static_cast<size_t>(r)]));
    // Only the engine's tensors, each of the layout's dtype and shape.
    const NetworkShape shape = readManifest(dir / "model").network;
    // Equal counts, together with every layout name being found below, mean that no published
    // tensor was carried over besides, such as the batch norm's folded statistics.
    EXPECT_EQ(store.tensorCount(), static_cast<int64_t>(weightNames(shape).size()));
    for (const WeightName &w : weightNames(shape)) {
        const auto info = store.info(w.name);
        // This has to be an ASSERT: the next lines dereference info.
        ASSERT_TRUE(info) << w.name;
        EXPECT_EQ(info->dtype, w.dtype) << w.name;
        EXPECT_EQ(info->shape, w.shape) << w.name;
    }
}

// Each case spoils one thing in an otherwise valid set of published files. A file or tensor that
// is absent gives weightsNotFound; one that is present but does not fit gives invalidManifest.
TEST(Install, RefusesPublishedFilesOfAnotherNetwork)
{
    using Tensors = std::vector<std::pair<std::string, std::vector<int64_t>>>;
    // A case uses one of two hooks: tamper changes the list of tensors before the files are
    // written, edit changes the folder afterwards. The other stays empty.
    struct Case {
        const char *name;
        std::function<void(Tensors &)> tamper;
        std::function<void(const std::filesystem::path &)> edit;
        Kind kind;
    };
    auto removeFile = [](const char *file) {
        return [file](const std::filesystem::path &p) { std::filesystem::remove(p / file); };
    };
    // Captures change by value, because the returned function is stored in the table and runs long
    // after editJson has returned.
    auto editJson = [](const char *file, std::function<void(nlohmann::json &)> change) {
        return [file, change](const std::filesystem::path &p) {
            nlohmann::json j = readJson(p / file);
            change(j);
            writeJson(p / file, j);
        };
    };
    // The indices in the tensor cases are places in the list that writePublished builds. If its
    // order changes, they hit other tensors, and the replacement shape must still differ from that
    // of the tensor it lands on.
    const std::vector<Case> cases = {
        {"no weights", {}, removeFile("model.safetensors"), Kind::weightsNotFound},
        {"no configuration", {}, removeFile("config.json"), Kind::weightsNotFound},
        {"no processor configuration", {}, removeFile("processor_config.json"), Kind::weightsNotFound},
        {"no tokenizer", {}, removeFile("tokenizer.json"), Kind::weightsNotFound},
        {"a tensor of another shape", [](Tensors &t) { t[3].second = {8, 8, 1, 2}; }, {}, Kind::invalidManifest},
        {"a tensor missing", [](Tensors &t) { t.erase(t.begin() + 10); }, {}, Kind::weightsNotFound},
        {"a tensor the network has not",
         [](Tensors &t) { t.push_back({"encoder.layers.0.feed_forward1.linear1.bias", {64}}); }, {}, Kind::invalidManifest},
        {"another kind of network", {}, editJson("config.json", [](nlohmann::json &j) { j["model_type"] = "parakeet_ctc"; }),
         Kind::invalidManifest},
        {"a configuration without a field", {},
         editJson("config.json", [](nlohmann::json &j) { j["encoder_config"].erase("hidden_size"); }), Kind::invalidManifest},
        {"biases in the attention", {},
         editJson("config.json", [](nlohmann::json &j) { j["encoder_config"]["attention_bias"] = true; }), Kind::invalidManifest},
        {"a subsampling factor of three", {},
         editJson("config.json", [](nlohmann::json &j) { j["encoder_config"]["subsampling_factor"] = 3; }), Kind::invalidManifest},
        {"features of another count", {},
         editJson("processor_config.json", [](nlohmann::json &j) { j["feature_extractor"]["feature_size"] = 80; }),
         Kind::invalidManifest},
        {"another sample rate", {},
         editJson("processor_config.json", [](nlohmann::json &j) { j["feature_extractor"]["sampling_rate"] = 8000; }),
         Kind::invalidManifest},
        {"a token without a piece", {},
         editJson("tokenizer.json", [](nlohmann::json &j) { j["model"]["vocab"].erase("h7"); }), Kind::invalidManifest},
        {"a token past the vocabulary", {},
         editJson("tokenizer.json", [](nlohmann::json &j) { j["model"]["vocab"]["zz"] = 99; }), Kind::invalidManifest},
        {"a configuration that is no JSON", {},
         [](const std::filesystem::path &p) { std::ofstream(p / "config.json") << "{\"vocab_size\": "; }, Kind::invalidManifest},
        {"a weights file that is no safetensors", {},
         [](const std::filesystem::path &p) { std::ofstream(p / "model.safetensors") << "\x10\0\0\0\0\0\0\0{}"; },
         Kind::invalidManifest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writePublished(dir / "published", smallShape(), 1, c.tamper);
        // Calling an empty std::function throws bad_function_call, so cases that only tamper with
        // tensors must skip this.
        if (c.edit)
            c.edit(dir / "published");
        EXPECT_EQ(engineError([&] { installModel(dir / "published", dir / "model"); }).kind(), c.kind);
        // Nothing left beside the published files: no folder, no half-written sibling.
        EXPECT_EQ(siblings(dir.path()), std::vector<std::string>{"published"});
    }
}

// Two refusals that must leave the disk as it was, then a valid install from the same published
// folder to show that they did.
TEST(Install, RefusesAWeightBeyondSixteenBitsAndItsOwnFolder)
{
    TempDir dir;
    // The largest finite half is 65504, so 1e6 would turn into infinity at 16 bits. One such value
    // in one tensor must stop the whole installation.
    writePublished(dir / "published", smallShape(), 1, {}, [](int64_t, const std::string &name, float *v) {
        if (name == "encoder.layers.1.feed_forward2.linear1.weight")
            v[3] = 1e6f;
    });
    EXPECT_EQ(engineError([&] { installModel(dir / "published", dir / "model"); }).kind(), Kind::invalidManifest);
    EXPECT_EQ(siblings(dir.path()), std::vector<std::string>{"published"});
    writePublished(dir / "published", smallShape(), 1);
    // Source and target are the same folder here. Replacing the target would destroy the files
    // being read, so the call is refused as a wrong argument.
    EXPECT_EQ(engineError([&] { installModel(dir / "published", dir / "published"); }).kind(), Kind::invalidArguments);
    // Four files still there: the weights, the two configurations and the tokenizer.
    EXPECT_EQ(siblings(dir / "published").size(), 4u);
    // A folder named with a trailing slash is that folder.
    installModel(dir / "published", (dir / "model").string() + "/");
    EXPECT_TRUE(isComplete(dir / "model"));
    // A path that ends in a slash has an empty filename(), and its parent_path() is the folder
    // itself. A sibling's name built from it unchanged would lie inside the folder, so the outer
    // listing is checked as well.
    EXPECT_EQ(siblings(dir.path()), (std::vector<std::string>{"model", "published"}));
}

// Installs a second network over a first and interrupts it at growing depths. The repository name
// and the layer count tell which of the two the folder holds.
TEST(Install, AStoppedInstallationLeavesTheOldFolder)
{
    TempDir dir;
    writePublished(dir / "first", smallShape(), 1);
    installModel(dir / "first", dir / "model", {}, {}, {"first", "1"});
    PublishedShape other = smallShape();
    other.layers = 3;
    writePublished(dir / "second", other, 2);
    // Stopped at every stage: before the first tensor, between tensors, while reading back.
    for (int stopAt : {1, 2, 40, 120, 1000}) {
        SCOPED_TRACE(stopAt);
        int calls = 0;
        bool stopped = false;
        try {
            installModel(dir / "second", dir / "model", {}, [&] {
                // With stopAt 2 the first call returns and the second throws. The count starts
                // anew for each stop, and each attempt runs after the interrupted one before it,
                // so leftovers would also show there.
                if (++calls == stopAt)
                    throw StopInstall{};
            });
        } catch (const StopInstall &) {
            stopped = true;
        }
        // A stopAt beyond the number of checks lets the installation finish. The folder then holds
        // the second network, so the loop must end here: the checks below expect the first.
        if (!stopped) {
            EXPECT_GT(stopAt, calls); // ran to the end before the check was due
            EXPECT_EQ(readManifest(dir / "model").network.layers, 3);
            break;
        }
        // After a stop the old folder must be whole, still carry its own record, and have no
        // half-written folder beside it.
        EXPECT_TRUE(isComplete(dir / "model"));
        EXPECT_EQ(readManifest(dir / "model").repository, "first");
        EXPECT_EQ(siblings(dir.path()), (std::vector<std::string>{"first", "model", "second"}));
    }
    // Once it runs through, the new network replaces the old one whole.
    installModel(dir / "second", dir / "model", {}, {}, {"second", "2"});
    EXPECT_EQ(readManifest(dir / "model").repository, "second");
    EXPECT_EQ(readManifest(dir / "model").network.layers, 3);
    // The replacement leaves no backup of the old folder behind either.
    EXPECT_EQ(siblings(dir.path()), (std::vector<std::string>{"first", "model", "second"}));
}

// Damages a fresh copy of a good folder in one way per case and asks two judges: isComplete, which
// is cheap, and the Recognizer's constructor, which must name the right kind of error.
TEST(Install, IsCompleteOnlyForAWholeFolder)
{
    TempDir dir;
    writePublished(dir / "published", smallShape(), 1);
    installModel(dir / "published", dir / "model");
    EXPECT_FALSE(isComplete(dir / "nothing"));
    struct Case {
        const char *name;
        std::function<void(const std::filesystem::path &)> damage;
        Kind kind; // what the recognizer says of it
    };
    const std::vector<Case> cases = {
        {"weights cut short", [](const std::filesystem::path &p) { std::filesystem::resize_file(p / kWeightsFile, 1000); },
         Kind::invalidManifest},
        {"vocabulary gone", [](const std::filesystem::path &p) { std::filesystem::remove(p / kVocabularyFile); },
         Kind::invalidManifest},
        {"no record", [](const std::filesystem::path &p) { std::filesystem::remove(p / kManifestFile); }, Kind::manifestNotFound},
        {"a record that is no JSON", [](const std::filesystem::path &p) { std::ofstream(p / kManifestFile) << "{"; },
         Kind::invalidManifest},
        {"a record of another format",
         [](const std::filesystem::path &p) {
             nlohmann::json j = readJson(p / kManifestFile);
             j["format"] = 2;
             writeJson(p / kManifestFile, j);
         },
         Kind::invalidManifest},
        {"a record that names a file outside",
         [](const std::filesystem::path &p) {
             nlohmann::json j = readJson(p / kManifestFile);
             // Seen from the copy, this path leads to a file that exists, so the refusal cannot
             // come from a file not being found.
             j["files"][1]["name"] = "../published/config.json";
             writeJson(p / kManifestFile, j);
         },
         Kind::invalidManifest},
        {"a weights file of other tensors",
         [](const std::filesystem::path &p) {
             // The same size, another index: the loader's checks, not the sizes, find it.
             const auto size = std::filesystem::file_size(p / kWeightsFile);
             {
                 // The inner braces end the writer's life, and with it its hold on the file,
                 // before the file is resized.
                 tensor::SafetensorsWriter w(p / kWeightsFile, {{"x", "F32", {1}}});
                 const float one = 1.0f;
                 w.write(&one, 1);
                 w.finish();
             }
             // Growing a file fills it with zero bytes. It gets back the size in the record, so
             // the size check passes and only the index inside gives it away.
             std::filesystem::resize_file(p / kWeightsFile, size);
         },
         Kind::invalidManifest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // On the first pass there is no copy yet; remove_all does not count that as an error.
        std::filesystem::remove_all(dir / "copy");
        // Without the recursive option only the files directly in the folder are copied, which is
        // enough because an installed folder has no subfolders.
        std::filesystem::copy(dir / "model", dir / "copy");
        c.damage(dir / "copy");
        // Sizes alone say a folder is whole; what it holds the recognizer checks.
        EXPECT_EQ(isComplete(dir / "copy"), std::string(c.name) == "a weights file of other tensors");
        EXPECT_EQ(engineError([&] { Recognizer r(dir / "copy"); }).kind(), c.kind);
    }
    // A folder that does not exist has its own kind, apart from manifestNotFound for a folder
    // without a record.
    EXPECT_EQ(engineError([&] { Recognizer r(dir / "nothing"); }).kind(), Kind::modelDirectoryNotFound);
}

// The weights are random, so the words mean nothing. The test compares runs with each other and
// checks times and the calls of the check, not the text.
TEST(Recognizer, RunsTheInstalledNetworkWindowByWindow)
{
    TempDir dir;
    writePublished(dir / "published", smallShape(), 5);
    installModel(dir / "published", dir / "model");
    const Recognizer recognizer(dir / "model");
    EXPECT_EQ(recognizer.transcribe({}).text, "");
    EXPECT_TRUE(recognizer.transcribe(std::vector<float>(100, 0.1f)).words.empty()); // less than a frame

    // 65 s: three windows of at most 30 s; the same audio gives the same words; every word lies
    // in the audio, in order.
    const std::vector<float> audio = noise(65 * 16000, 9);
    int checks = 0;
    const Transcript a = recognizer.transcribe(audio, [&] { ++checks; });
    // 65 s at no more than 30 s a window takes three windows, so the check runs 1 + 3 + 1 = 5
    // times. A change to how often it is called has to change this number.
    EXPECT_EQ(checks, 2 + 3); // at the start, before each window, at the end
    const Transcript b = recognizer.transcribe(audio);
    EXPECT_EQ(a.text, b.text);
    EXPECT_EQ(a.words, b.words);
    double last = 0;
    for (const speech::TimedWord &w : a.words) {
        // last holds the previous start, not its end, so words may overlap but not go back. The
        // 1e-9 absorbs rounding.
        EXPECT_GE(w.start, last - 1e-9);
        EXPECT_GT(w.end, w.start);
        // A word's end may pass the end of the audio by up to half a second.
        EXPECT_LE(w.end, 65.0 + 0.5);
        last = w.start;
    }
    // A stopped call stops at once and leaves the recognizer as it was.
    int calls = 0;
    EXPECT_THROW(recognizer.transcribe(audio, [&] {
        // Call 1 is at the start and call 2 before the first window, so the third comes before the
        // second window. One window has then been run, and any state it left behind would change
        // the next transcript.
        if (++calls == 3)
            throw StopInstall{};
    }),
                 StopInstall);
    // A full run after the stop must give the words of the very first run.
    EXPECT_EQ(recognizer.transcribe(audio).words, a.words);
    EXPECT_EQ(engineError([&] { recognizer.transcribeFile(dir / "none.wav"); }).kind(), Kind::fileNotFound);
}
