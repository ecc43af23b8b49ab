// The published speaker model's file reader: the tensors of a legacy PyTorch file, and a typed
// refusal of everything else (other opcodes and globals, damaged and truncated files).
#include "torchfile.h"

#include "speaker/torchpickle.h"

#include <speaker/speaker.h>

#include <tensor/errors.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace speaker {
namespace {

using test::FileTensor;
using test::torchFile;
using test::TorchFileOptions;

// Both tensors leave the stride empty and own their whole storage, and their values are exact in
// binary, so the tests can compare floats for equality.
std::vector<FileTensor> twoTensors()
{
    return {{"w", {2, 3}, {1, 2, 3, 4, 5, 6}}, {"b", {2}, {-1, 0.5f}}};
}

TEST(TorchPickle, ReadsTheTensorsOfAStateDict)
{
    // The state dict is read both nested under model_state and as the top-level object.
    for (const bool underModelState : {true, false}) {
        TorchFileOptions options;
        options.underModelState = underModelState;
        const auto tensors = readTorchTensors(torchFile(twoTensors(), options));
        // Exactly two: the integer "step" stored beside model_state must not come back as a
        // tensor.
        ASSERT_EQ(tensors.size(), 2u);
        EXPECT_EQ(tensors.at("w").shape, (std::vector<int64_t>{2, 3}));
        EXPECT_EQ(tensors.at("w").values, (std::vector<float>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(tensors.at("b").values, (std::vector<float>{-1, 0.5f}));
    }
}

TEST(TorchPickle, ReadsAViewAtAnOffsetOfItsStorage)
{
    // The storage holds four values and the view starts at element 2 with stride 1, so it covers
    // elements 2 and 3: 7 and 6.
    const auto tensors = readTorchTensors(torchFile({{"v", {2}, {9, 8, 7, 6}, {}, 2}}));
    EXPECT_EQ(tensors.at("v").values, (std::vector<float>{7, 6}));
}

TEST(TorchPickle, RefusesWhatIsNotAStateDictOfFloatTensors)
{
    const std::string good = torchFile(twoTensors());
    // Edits the first match in a copy of the good file. Names in the pickle end at a newline and
    // carry no length, so a replacement of another size needs no further repair.
    auto replaced = [&good](const std::string &from, const std::string &to) {
        std::string s = good;
        const size_t at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return s.replace(at, from.size(), to);
    };
    TorchFileOptions doubles, protocol4, bigEndian;
    doubles.storageType = "torch\nDoubleStorage\n";
    protocol4.protocol = 4;
    bigEndian.littleEndian = false;
    // The strided case gives {1, 2} for shape {2, 2}, where row-major would be {2, 1}. The view
    // past its storage needs elements 1 to 3 of a storage that ends at element 2.
    const struct {
        const char *what;
        std::string file;
    } cases[] = {
        {"empty", ""},
        {"a call of os.system", replaced("collections\nOrderedDict\n", "os\nsystem\n")},
        {"another rebuilder", replaced("torch._utils\n_rebuild_tensor_v2\n", "torch._utils\n_rebuild_parameter\n")},
        {"double storage", torchFile(twoTensors(), doubles)},
        {"protocol 4", torchFile(twoTensors(), protocol4)},
        {"big-endian", torchFile(twoTensors(), bigEndian)},
        {"a strided view", torchFile({{"t", {2, 2}, {1, 2, 3, 4}, {1, 2}}})},
        {"a view past its storage", torchFile({{"v", {3}, {1, 2, 3}, {}, 1}})},
        {"INST opcode", replaced("ccollections", "icollections")},
        {"no tensors", torchFile({})},
    };
    for (const auto &c : cases) {
        try {
            readTorchTensors(c.file);
            ADD_FAILURE() << c.what << " was read";
        } catch (const tensor::EngineError &error) {
            // The kind matters too: a refusal with another kind fails here, and an exception of
            // another type escapes the handler and fails the test.
            EXPECT_EQ(error.kind(), tensor::EngineError::Kind::invalidManifest) << c.what;
        }
    }
}

TEST(TorchPickle, RefusesEveryTruncationAndFlippedByte)
{
    const std::string good = torchFile(twoTensors());
    // Stops one byte short of the full length, since the whole file is valid.
    for (size_t n = 0; n < good.size(); ++n)
        EXPECT_THROW(readTorchTensors(std::string_view(good).substr(0, n)), tensor::EngineError) << n;
    // A flipped byte is read or refused, never more.
    for (size_t i = 0; i < good.size(); ++i) {
        std::string bad = good;
        // The mask is not zero, so the byte really changes at each position.
        bad[i] = static_cast<char>(bad[i] ^ 0x5a);
        try {
            // The result is ignored because a changed byte inside a weight still leaves a readable
            // file.
            readTorchTensors(bad);
        } catch (const tensor::EngineError &) {
        }
    }
}

// Writes the fuzz target's seeds where VESKO_SPEAKER_SEEDS names a folder (run by hand).
TEST(TorchPickle, WritesSeedsWhenAsked)
{
    const char *folder = std::getenv("VESKO_SPEAKER_SEEDS");
    // The skip returns from the test, so the pointer is not null below.
    if (!folder)
        GTEST_SKIP() << "VESKO_SPEAKER_SEEDS unset";
    TorchFileOptions plain;
    plain.underModelState = false;
    const std::pair<const char *, std::string> seeds[] = {
        {"state-dict.pt", torchFile(twoTensors(), plain)},
        {"checkpoint.pt", torchFile(twoTensors())},
        {"small-encoder.pt", torchFile(test::smallEncoder(1, 2))},
    };
    for (const auto &[name, bytes] : seeds) {
        // The folder must already exist, as a stream creates files but not directories. Binary
        // mode keeps newline bytes as they are.
        std::ofstream out(std::filesystem::path(folder) / name, std::ios::binary);
        out << bytes;
    }
    // These bytes equal small-encoder.pt, because the weight generator restarts from its seed on
    // each call.
    installSpeakerEncoder(torchFile(test::smallEncoder(1, 2)), folder);
}

} // namespace
} // namespace speaker
