// Installation: the published files of a network into the engine's folder, what it writes and
// checks, what it refuses, and isComplete().

#include "publishedmodel.h"

#include "whisper/tokenizer.h"
#include "whisper/whisper.h"

#include <tensor/safetensors.h>

#include <gtest/gtest.h>

using namespace whisper;
using namespace whisper::test;
using tensor::EngineError;

// Installs once and reads the result back through the description, the folder's listing, the two
// tensor files and the tokenizer. Each part is checked against the published fixture or a value
// computed here, so a change to the folder's format shows up in the block that covers it.
TEST(WhisperInstall, WritesTheEnginesFolderWithEveryFileRecorded)
{
    Folder work;
    writePublished(work / "published");
    std::vector<double> fractions;
    // The empty braces fill the place of the callable that AStoppedInstallationLeavesNothing
    // passes, so that the Source can follow it as the last argument.
    installModel(work / "published", work / "model", [&](double f) { fractions.push_back(f); }, {},
                 Source{"openai/whisper-test", "0123abcd"});
    ASSERT_TRUE(isComplete(work / "model"));
    // An empty vector has no back(), so the test must end here if progress was not reported.
    // is_sorted lets a fraction repeat but not fall, and the last one has to be exactly 1.0.
    ASSERT_FALSE(fractions.empty());
    EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
    EXPECT_EQ(fractions.back(), 1.0);

    const ModelDescription d = readDescription(work / "model");
    EXPECT_EQ(d.dims, PublishedModel{}.dims());
    EXPECT_EQ(d.repository, "openai/whisper-test");
    EXPECT_EQ(d.revision, "0123abcd");
    EXPECT_EQ(d.tokens.endOfText, Tokens::endOfText);
    EXPECT_EQ(d.tokens.startOfTranscript, Tokens::startOfTranscript);
    EXPECT_EQ(d.tokens.transcribe, Tokens::transcribe);
    EXPECT_EQ(d.tokens.noSpeech, Tokens::noSpeech);
    EXPECT_EQ(d.tokens.noTimestamps, Tokens::noTimestamps);
    EXPECT_EQ(d.tokens.timestampBegin, Tokens::timestampBegin);
    EXPECT_EQ(d.tokens.timestampCount, Tokens::timestampCount);
    EXPECT_EQ(d.languageToken("ru"), Tokens::russian);
    EXPECT_EQ(d.languageCode(Tokens::german), "de");
    EXPECT_EQ(d.suppress, (std::vector<int64_t>{1, 2, Tokens::translate}));
    // The character literal becomes the number 32 and serves as a token id here. Both lists are
    // compared as vectors, so their order counts too.
    EXPECT_EQ(d.beginSuppress, (std::vector<int64_t>{' ', Tokens::endOfText}));
    EXPECT_EQ(d.frontEnd, FrontEndSettings{});

    // Every file at its recorded size and digest, nothing else in the folder.
    std::set<std::string> names;
    for (const auto &entry : std::filesystem::directory_iterator(work / "model"))
        names.insert(entry.path().filename().string());
    // The set starts with kModelFile, so the comparison below holds without the description
    // listing that file among its own records.
    std::set<std::string> recorded{kModelFile};
    for (const FileRecord &f : d.files) {
        recorded.insert(f.name);
        EXPECT_EQ(recordOf(work / "model" / f.name), f) << f.name;
    }
    // Equality of the sets works both ways: a stray file without a record fails just as a record
    // without a file does.
    EXPECT_EQ(names, recorded);

    // The weights at 16 bits, the convolutions as rows of their products, the values kept.
    tensor::TensorStore published(work / "published" / "model.safetensors");
    tensor::TensorStore installed(work / "model" / kWeightsFile);
    for (const tensor::SafetensorsTensorInfo &t : installed.index().tensors)
        EXPECT_EQ(t.dtype, "F16") << t.name;
    const tensor::Tensor conv = published.array("model.encoder.conv1.weight");
    const tensor::Tensor rows = installed.array("model.encoder.conv1.weight");
    // The index arithmetic below relies on this shape. The highest element it reaches is (63 * 3 +
    // 2) * 16 + 15 = 3071, the last of 64 * 3 * 16.
    ASSERT_EQ(rows.shape(), (std::vector<int64_t>{64, 3, 16}));
    // Published rows run [out, in, kernel] and installed ones [out, kernel, in]. For o = 17, c =
    // 5, k = 2 the installed element is (17 * 3 + 2) * 16 + 5 = 853 and the published one (17 * 16
    // + 5) * 3 + 2 = 833. Passing the published value through half precision gives the same
    // rounding, so the comparison can be exact.
    for (int64_t o : {0, 17, 63})
        for (int64_t c : {0, 5, 15})
            for (int64_t k = 0; k < 3; ++k)
                EXPECT_EQ(rows.data()[(o * 3 + k) * 16 + c], tensor::halfToFloat(tensor::floatToHalf(conv.data()[(o * 16 + c) * 3 + k])));
    // The installer must not make up a bias for the key projection. The reference in the network
    // tests takes a missing bias as zero.
    EXPECT_FALSE(installed.contains("model.encoder.layers.0.self_attn.k_proj.bias"));

    // The filters computed from the configuration, the periodic window.
    tensor::TensorStore frontEnd(work / "model" / kFrontEndFile);
    const tensor::Tensor filters = frontEnd.array("mel_filters");
    const std::vector<float> expected = melFilters(16, 400, 16000);
    // std::equal reads as many floats from the installed tensor as `expected` holds, so the sizes
    // have to agree first.
    ASSERT_EQ(filters.size(), static_cast<int64_t>(expected.size()));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), filters.data()));
    // For a Hann window over 400 samples the periodic form peaks at exactly 1 at index 200. The
    // symmetric form, which divides by 399, would give about 0.999985 there, well outside this
    // tolerance.
    EXPECT_NEAR(frontEnd.array("window").data()[200], 1.0f, 1e-7f);
    EXPECT_EQ(frontEnd.array("window").data()[0], 0.0f);

    // The vocabulary as bytes, the special tokens by name.
    const Tokenizer tokenizer = Tokenizer::read(work / "model" / kTokensFile, d);
    EXPECT_EQ(tokenizer.bytes(Tokens::cyrillicPe), "\xD0\xBF");
    EXPECT_EQ(tokenizer.bytes(' '), " ");
    EXPECT_EQ(tokenizer.specialName(Tokens::endOfText), "<|endoftext|>");
    // 1500 tokens past the first timestamp read 30.00, so one timestamp step is 0.02 seconds.
    EXPECT_EQ(tokenizer.specialName(Tokens::timestampBegin + 1500), "<|30.00|>");
    EXPECT_EQ(tokenizer.merges().size(), 3u);
}

// The published weights are at 16 bits already, so installing must carry the values over
// unchanged, with no rounding to allow for. Of the filters given in the configuration, only that
// installation completes with them is checked.
TEST(WhisperInstall, HalfWeightsAndPublishedFiltersAsTheLargeModelsHaveThem)
{
    Folder work;
    PublishedModel m;
    m.half = true;
    m.melFiltersInConfiguration = true;
    writePublished(work / "published", m);
    installModel(work / "published", work / "model");
    ASSERT_TRUE(isComplete(work / "model"));
    tensor::TensorStore published(work / "published" / "model.safetensors");
    tensor::TensorStore installed(work / "model" / kWeightsFile);
    const tensor::Tensor a = published.array("model.decoder.embed_tokens.weight");
    const tensor::Tensor b = installed.array("model.decoder.embed_tokens.weight");
    ASSERT_EQ(a.shape(), b.shape());
    EXPECT_TRUE(std::equal(a.data(), a.data() + a.size(), b.data()));
}

TEST(WhisperInstall, ReplacesAnEarlierFolderWhole)
{
    Folder work;
    writePublished(work / "published");
    std::filesystem::create_directories(work / "model");
    // This file belongs to no installation. It would survive if the new files were merely written
    // over the old folder, so its absence shows that the folder was replaced.
    writeText(work / "model" / "left-over", "x");
    // With the trailing slash the path's filename() is empty, so the installer can't simply take
    // the folder's name from the last component.
    installModel(work / "published", (work / "model").string() + "/");
    EXPECT_TRUE(isComplete(work / "model"));
    EXPECT_FALSE(std::filesystem::exists(work / "model" / "left-over"));
    // Nothing of the installation is left beside it.
    int siblings = 0;
    for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(work.path()))
        ++siblings;
    // The two are "published" and "model"; a working folder left by the installer would make
    // three.
    EXPECT_EQ(siblings, 2);
}

// Each case starts from published files that install, spoils one thing and expects one kind of
// error. A missing file or weight gives weightsNotFound, while something present that does not fit
// gives invalidManifest.
TEST(WhisperInstall, RefusesPublishedFilesThatDoNotFitAndLeavesTheFolderAlone)
{
    struct Case {
        const char *what;
        std::function<void(const std::filesystem::path &)> spoil;
        EngineError::Kind kind;
    };
    // Builds a spoiler that parses one JSON file, changes it and writes it back. The inner lambda
    // captures by value because it outlives the call that received `file` and `change`.
    const auto edit = [](const char *file, std::function<void(nlohmann::json &)> change) {
        return [=](const std::filesystem::path &folder) {
            nlohmann::json j = nlohmann::json::parse(readText(folder / file));
            change(j);
            writeText(folder / file, j.dump());
        };
    };
    // Writes the published files again from another PublishedModel, for faults in the weights that
    // an edit of JSON can't make.
    const auto model = [](PublishedModel m) {
        return [=](const std::filesystem::path &folder) { writePublished(folder, m); };
    };
    PublishedModel noLayerNorm, wrongShape, wrongConv;
    noLayerNorm.leaveOut = {"model.decoder.layers.1.final_layer_norm.bias"};
    wrongShape.reshape = {{"model.encoder.layers.0.fc1.weight", {64, 128}}};
    // This is the order of axes the installer itself writes. It has as many elements as the
    // published [64, 16, 3], so counting elements would not reveal the mistake.
    wrongConv.reshape = {{"model.encoder.conv1.weight", {64, 3, 16}}};
    // Some values are chosen against the fixture's sizes: 3 heads do not divide an encoder width
    // of 64, and 2000 frames do not match the 3000 that 1500 positions need at two frames each.
    const std::vector<Case> cases = {
        {"no weights", [](const auto &f) { std::filesystem::remove(f / "model.safetensors"); }, EngineError::Kind::weightsNotFound},
        {"no merges", [](const auto &f) { std::filesystem::remove(f / "merges.txt"); }, EngineError::Kind::weightsNotFound},
        {"a weight left out", model(noLayerNorm), EngineError::Kind::weightsNotFound},
        {"a weight of another shape", model(wrongShape), EngineError::Kind::invalidManifest},
        {"a convolution the wrong way round", model(wrongConv), EngineError::Kind::invalidManifest},
        {"config is no JSON", [](const auto &f) { writeText(f / "config.json", "{"); }, EngineError::Kind::invalidManifest},
        {"another activation", edit("config.json", [](auto &j) { j["activation_function"] = "relu"; }), EngineError::Kind::invalidManifest},
        {"an activation of no text", edit("config.json", [](auto &j) { j["activation_function"] = 5; }), EngineError::Kind::invalidManifest},
        {"a task of no token", edit("generation_config.json", [](auto &j) { j["task_to_id"]["transcribe"] = "x"; }), EngineError::Kind::invalidManifest},
        {"heads that do not split the width", edit("config.json", [](auto &j) { j["encoder_attention_heads"] = 3; }), EngineError::Kind::invalidManifest},
        {"other mel bins", edit("preprocessor_config.json", [](auto &j) { j["feature_size"] = 80; }), EngineError::Kind::invalidManifest},
        {"frames that do not fit", edit("preprocessor_config.json", [](auto &j) { j["nb_max_frames"] = 2000; }), EngineError::Kind::invalidManifest},
        {"a vocabulary larger than the tokens", edit("config.json", [](auto &j) { j["vocab_size"] = Tokens::vocabulary + 1; }), EngineError::Kind::invalidManifest},
        {"no start of transcript", edit("added_tokens.json", [](auto &j) { j.erase("<|startoftranscript|>"); }), EngineError::Kind::invalidManifest},
        {"an end of text elsewhere", edit("generation_config.json", [](auto &j) { j["eos_token_id"] = 3; }), EngineError::Kind::invalidManifest},
        {"a language that is no token", edit("generation_config.json", [](auto &j) { j["lang_to_id"]["<|xx|>"] = 300; }), EngineError::Kind::invalidManifest},
        {"a suppressed token outside", edit("generation_config.json", [](auto &j) { j["suppress_tokens"] = {99999}; }), EngineError::Kind::invalidManifest},
        {"a text token twice", edit("vocab.json", [](auto &j) { j["he"] = 5; }), EngineError::Kind::invalidManifest},
        {"a token of no bytes", edit("vocab.json", [](auto &j) { j["\xE2\x82\xAC"] = 300; j.erase("he"); }), EngineError::Kind::invalidManifest},
        {"a merge of no token", [](const auto &f) { writeText(f / "merges.txt", "#version: 0.2\nh x\n"); }, EngineError::Kind::invalidManifest},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Folder work;
        writePublished(work / "published");
        c.spoil(work / "published");
        std::filesystem::create_directories(work / "model");
        // Stands for whatever the target held before. A refused installation must leave its
        // content as it was, so the target may not be cleared before the published files have been
        // accepted.
        writeText(work / "model" / "earlier", "kept");
        EXPECT_EQ(engineError([&] { installModel(work / "published", work / "model"); }).kind(), c.kind);
        EXPECT_EQ(readText(work / "model" / "earlier"), "kept");
        // The target had no description to begin with, so it would count as complete only if part
        // of the refused installation had reached it.
        EXPECT_FALSE(isComplete(work / "model"));
        int siblings = 0;
        for ([[maybe_unused]] const auto &entry : std::filesystem::directory_iterator(work.path()))
            ++siblings;
        EXPECT_EQ(siblings, 2);
    }
}

TEST(WhisperInstall, AStoppedInstallationLeavesNothing)
{
    Folder work;
    writePublished(work / "published");
    // A type unrelated to EngineError or std::exception shows that the callable's exception
    // reaches the caller as it was thrown.
    struct Stop {};
    int calls = 0;
    EXPECT_THROW(installModel(work / "published", work / "model", {}, [&] {
        // Nineteen calls pass, so the installation is under way when it stops. Should the
        // installer ever call fewer than twenty times, nothing is thrown and the expectation
        // fails.
        if (++calls == 20)
            throw Stop();
    }), Stop);
    EXPECT_FALSE(std::filesystem::exists(work / "model"));
    // Nothing of the stopped installation stays beside the folder.
    for (const auto &entry : std::filesystem::directory_iterator(work / ""))
        EXPECT_EQ(entry.path().filename().string().find(".model."), std::string::npos) << entry.path();
    // Only "published" remains. A default-constructed directory_iterator is the end of the range,
    // so the distance is the number of entries.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(work.path()), std::filesystem::directory_iterator()), 1);
}

TEST(WhisperInstall, IsCompleteOnlyWithEveryFileAtItsSize)
{
    Folder work;
    writePublished(work / "published");
    installModel(work / "published", work / "model");
    ASSERT_TRUE(isComplete(work / "model"));
    EXPECT_FALSE(isComplete(work / "nowhere"));

    // Cutting the file to 10 bytes leaves it present but at another size than recorded, so looking
    // for the name alone would not be enough.
    std::filesystem::resize_file(work / "model" / kTokensFile, 10);
    EXPECT_FALSE(isComplete(work / "model"));
    EXPECT_EQ(engineError([&] { Recognizer r(work / "model"); }).kind(), EngineError::Kind::invalidManifest);

    // Installing again over the damaged folder restores it, so that each of the following checks
    // meets a single kind of damage.
    installModel(work / "published", work / "model");
    std::filesystem::remove(work / "model" / kFrontEndFile);
    EXPECT_FALSE(isComplete(work / "model"));

    installModel(work / "published", work / "model");
    // The text is valid JSON with the rest of the description missing, so the refusal has to come
    // from the content and not from parsing.
    writeText(work / "model" / kModelFile, "{\"format\": 1}");
    EXPECT_FALSE(isComplete(work / "model"));
    EXPECT_EQ(engineError([&] { Recognizer r(work / "model"); }).kind(), EngineError::Kind::invalidManifest);
    std::filesystem::remove(work / "model" / kModelFile);
    // The errors tell the states apart: a description that is absent, a folder that is absent and,
    // above, a folder whose content does not fit.
    EXPECT_EQ(engineError([&] { Recognizer r(work / "model"); }).kind(), EngineError::Kind::manifestNotFound);
    EXPECT_EQ(engineError([&] { Recognizer r(work / "nowhere"); }).kind(), EngineError::Kind::modelDirectoryNotFound);
}

// Checks the list in both directions: taking away any listed file stops the installation, and
// every file the fixture publishes is listed.
TEST(WhisperInstall, PublishedFilesAreTheOnesItReads)
{
    Folder work;
    writePublished(work / "published");
    for (const std::string &name : publishedFiles()) {
        SCOPED_TRACE(name);
        Folder copy;
        // Without the recursive option, copy takes the files directly inside the folder, which is
        // enough for a flat set. Each name gets its own copy, so just one file is missing at a
        // time.
        std::filesystem::copy(work / "published", copy / "published");
        std::filesystem::remove(copy / "published" / name);
        EXPECT_EQ(engineError([&] { installModel(copy / "published", copy / "model"); }).kind(),
                  EngineError::Kind::weightsNotFound);
    }
    // Nothing else is read.
    for (const auto &entry : std::filesystem::directory_iterator(work / "published"))
        EXPECT_NE(std::find(publishedFiles().begin(), publishedFiles().end(), entry.path().filename().string()),
                  publishedFiles().end());
}
