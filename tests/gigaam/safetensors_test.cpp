// Safetensors index, previews, loads and the tensor store; half-precision decoding.

#include "testutil.h"

#include <gigaam/tensorlayer.h>

#include <cmath>
#include <limits>

using namespace gigaam;
using namespace tensor;
using gigaam::test::TempDir;

namespace {

// Copies the floats' bytes as they sit in memory, so the result matches the file format's
// little-endian values on a little-endian host.
std::string f32Bytes(std::vector<float> v)
{
    // The length is passed explicitly because floats contain zero bytes: 1.5f is 00 00 c0 3f, and
    // a C-string constructor would stop at the first one.
    return std::string(reinterpret_cast<const char *>(v.data()), v.size() * 4);
}

// Turns each outcome of a call into a string, so that a table can compare them all with one
// EXPECT_EQ. A GigaAMError gives its bare text, another standard exception gets the prefix "other:
// " and a call that returns gives "no error"; neither of the last two can pass for an expected
// message.
template<typename F>
std::string errorText(F &&f)
{
    try {
        f();
    } catch (const GigaAMError &e) {
        return e.text();
    } catch (const std::exception &e) {
        return std::string("other: ") + e.what();
    }
    return "no error";
}

} // namespace

TEST(HalfFloat, DecodeTable)
{
    // Each row is checked in both directions, so a value must be exactly representable in half
    // precision; a rounded decimal would fail on decoding.
    struct Case {
        uint16_t bits;
        float value;
    };
    // Worked row: 0x3555 has exponent bits 13 and mantissa 341, so it is 2^(13-15) * (1 +
    // 341/1024) = 1365/4096 = 0.333251953125.
    const Case cases[] = {
        {0x0000, 0.0f},
        {0x3c00, 1.0f},
        {0xc000, -2.0f},
        {0x3555, 0.333251953125f},
        {0x7bff, 65504.0f},                 // largest normal
        {0x0400, 6.103515625e-05f},         // smallest normal
        {0x0001, 5.9604644775390625e-08f},  // smallest subnormal
        {0x03ff, 6.0975551605224609e-05f},  // largest subnormal
        {0x8001, -5.9604644775390625e-08f},
        {0x7c00, std::numeric_limits<float>::infinity()},
        {0xfc00, -std::numeric_limits<float>::infinity()},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(halfToFloat(c.bits), c.value) << std::hex << c.bits;
        EXPECT_EQ(floatToHalf(c.value), c.bits) << c.value;
    }
    // -0.0f == 0.0f is true, so comparing values cannot show a lost sign; the sign bit is tested
    // on its own.
    EXPECT_TRUE(std::signbit(halfToFloat(0x8000)));
    EXPECT_EQ(halfToFloat(0x8000), 0.0f);
    // NaN compares unequal to everything, itself included, so these patterns cannot be rows of the
    // table. The tests ask for some NaN and not for a particular payload.
    EXPECT_TRUE(std::isnan(halfToFloat(0x7e00)));
    EXPECT_TRUE(std::isnan(halfToFloat(0xfc01)));
    EXPECT_TRUE(std::isnan(halfToFloat(floatToHalf(std::numeric_limits<float>::quiet_NaN()))));
    // Rounding to nearest even, and overflow to infinity.
    EXPECT_EQ(floatToHalf(1.0f + 1.0f / 2048), 0x3c00);
    // Both ties lie halfway between two halves. 1 + 1/2048 sits between 0x3c00 and 0x3c01 and goes
    // down; 1 + 3/2048 sits between 0x3c01 and 0x3c02 and goes up. The even mantissa wins each
    // time.
    EXPECT_EQ(floatToHalf(1.0f + 3.0f / 2048), 0x3c02);
    // Halves would continue at 65536 after 65504, so values from the midpoint 65520 upwards round
    // to infinity.
    EXPECT_EQ(floatToHalf(70000.0f), 0x7c00);
}

// Runs through all 65,536 bit patterns with the scalar conversion as the reference, so a bulk path
// that treats subnormals, infinities or signed zeros differently shows up at its index.
TEST(HalfFloat, BulkConversionMatchesScalarForEveryValue)
{
    std::vector<uint16_t> all(65536);
    for (size_t i = 0; i < all.size(); ++i)
        all[i] = static_cast<uint16_t>(i);
    std::vector<float> bulk(all.size());
    halfToFloat(all.data(), bulk.data(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
        float one = halfToFloat(all[i]);
        // A NaN's payload may differ between the two conversions, so NaNs are held neither to
        // equal bits nor to the round trip.
        if (std::isnan(one)) {
            EXPECT_TRUE(std::isnan(bulk[i])) << i;
        } else {
            // Comparing bytes tells -0 from +0, which comparing floats would not.
            EXPECT_EQ(std::memcmp(&one, &bulk[i], 4), 0) << i;
            // Every finite half survives a round trip.
            EXPECT_EQ(floatToHalf(one), all[i]) << i;
        }
    }
}

// Three kinds of failure stay distinct: a bad length or a header that is not an object gives
// GigaAMError of kind invalidManifest, broken JSON gives the parser's exception, and a file that
// cannot be opened gives std::system_error.
TEST(Safetensors, HeaderErrorTable)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    struct Case {
        const char *what;
        std::string bytes;
        std::string text;
    };
    const std::string header = R"({"a":{"dtype":"F32","shape":[1],"data_offsets":[0,4]}})";
    // The "2^27" and "huge" files hold nothing after the length, so the size limit has to be
    // checked before the header is read; otherwise they would report a header that cannot be read
    // in full. "array" and "number" are valid JSON of the wrong type, hence a message of their own
    // and no parse error.
    const std::vector<Case> cases = {
        {"7 bytes", std::string(7, '\0'), "Invalid safetensors file: cannot read header length"},
        {"empty", "", "Invalid safetensors file: cannot read header length"},
        {"zero length", test::lengthPrefix(0), "Invalid safetensors file: empty header"},
        {"2^27", test::lengthPrefix(134217728), "Invalid safetensors file: header too large"},
        {"huge", test::lengthPrefix(UINT64_MAX), "Invalid safetensors file: header too large"},
        {"short header", test::lengthPrefix(100) + "{}", "Invalid safetensors file: cannot read full header"},
        {"array", test::lengthPrefix(2) + "[]", "Invalid safetensors header JSON"},
        {"number", test::lengthPrefix(1) + "5", "Invalid safetensors header JSON"},
    };
    for (const Case &c : cases) {
        test::writeBytes(path, c.bytes);
        try {
            SafetensorsReader::readIndex(path);
            // ADD_FAILURE records the miss and lets the loop go on to the remaining rows, where
            // FAIL would leave the test.
            ADD_FAILURE() << c.what << ": no error";
        } catch (const GigaAMError &e) {
            EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidManifest) << c.what;
            EXPECT_EQ(e.text(), c.text) << c.what;
        }
    }
    // Malformed JSON: the parser's own error.
    test::writeRawSafetensors(path, "{\"a\":");
    EXPECT_THROW(SafetensorsReader::readIndex(path), nlohmann::json::parse_error);
    // A missing file: the platform's error.
    EXPECT_THROW(SafetensorsReader::readIndex(dir / "missing"), std::system_error);
}

TEST(Safetensors, LargestHeaderIsAccepted)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    std::string header = "{}";
    // 2^27 - 1 bytes is one below the first refused size. JSON allows trailing whitespace, so the
    // padded text still parses as an empty object.
    header.resize(134217727, ' ');
    test::writeRawSafetensors(path, header);
    SafetensorsIndex index = SafetensorsReader::readIndex(path);
    EXPECT_EQ(index.tensorCount(), 0);
    // Tensor data starts behind the 8-byte length and the header, padding included.
    EXPECT_EQ(index.dataStartOffset, 8u + 134217727u);
}

TEST(Safetensors, IndexSortsSkipsAndCounts)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    // The four listed tensors fill the 48 data bytes back to back: 24 + 8 + 12 + 4. An entry that
    // is no object or has no dtype is left out without an error, and an unknown key such as
    // "extra" does no harm.
    test::writeRawSafetensors(path, R"({
        "zeta": {"dtype": "F32", "shape": [2, 3], "data_offsets": [0, 24]},
        "__metadata__": {"format": "pt"},
        "alpha": {"dtype": "F16", "shape": [4], "data_offsets": [24, 32], "extra": 1},
        "nodtype": {"shape": [1], "data_offsets": [0, 4]},
        "notobject": 5,
        "floats": {"dtype": "BF16", "shape": [2.9, "x", 3], "data_offsets": [32, 44]},
        "scalar": {"dtype": "F32", "shape": [], "data_offsets": [44, 48]}
    })", std::string(48, '\0'));
    SafetensorsIndex index = SafetensorsReader::readIndex(path);
    std::vector<std::string> names;
    for (const auto &t : index.tensors)
        names.push_back(t.name);
    // The order is by name and not by offset: "zeta" comes first in the data and last here.
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "floats", "scalar", "zeta"}));
    EXPECT_EQ(index.tensors[1].shape, (std::vector<int64_t>{2, 3})); // 2.9 truncated, "x" dropped
    // The product over an empty shape is 1, so a scalar counts as one element.
    EXPECT_EQ(index.tensors[2].elementCount(), 1);
    EXPECT_EQ(index.totalElementCount(), 4 + 6 + 1 + 6);
    EXPECT_EQ(index.path, path.string());
}

// One damaged entry must not spoil the rest of the file: the index accepts them all, and each is
// refused only when it is looked up, while "ok" still loads.
TEST(Safetensors, LookupErrorTable)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    // The data is 12 bytes long. "pastend" starts at byte 8 and wants 16, so 4 are there.
    // "overflow" ends at 2^64 - 1, beyond a signed 64-bit offset; "nearwrap" ends at 2^63 - 1,
    // which fits but would wrap once the data start is added, so the shape check must come first.
    // The dimensions of "hugedim" multiply to 2^64, which no 64-bit count can hold.
    test::writeRawSafetensors(path, R"({
        "three": {"dtype": "F32", "shape": [1], "data_offsets": [0, 4, 8]},
        "backwards": {"dtype": "F32", "shape": [1], "data_offsets": [8, 4]},
        "negative": {"dtype": "F32", "shape": [1], "data_offsets": [-4, 0]},
        "overflow": {"dtype": "F32", "shape": [1], "data_offsets": [0, 18446744073709551615]},
        "nearwrap": {"dtype": "F32", "shape": [1], "data_offsets": [0, 9223372036854775807]},
        "mismatch": {"dtype": "F32", "shape": [3], "data_offsets": [0, 8]},
        "halfmismatch": {"dtype": "F16", "shape": [3], "data_offsets": [0, 4]},
        "negdim": {"dtype": "F32", "shape": [-1, 2], "data_offsets": [0, 8]},
        "hugedim": {"dtype": "F32", "shape": [4294967296, 4294967296], "data_offsets": [0, 8]},
        "pastend": {"dtype": "F32", "shape": [4], "data_offsets": [8, 24]},
        "bf16": {"dtype": "BF16", "shape": [2], "data_offsets": [0, 4]},
        "ok": {"dtype": "F32", "shape": [2], "data_offsets": [0, 8]}
    })", f32Bytes({1.5f, -2.0f, 3.0f}));
    struct Case {
        const char *name;
        std::string text;
    };
    const Case cases[] = {
        {"three", "Tensor has invalid data_offsets: three"},
        {"backwards", "Tensor has invalid byte range: backwards"},
        {"negative", "Tensor has invalid byte range: negative"},
        {"overflow", "Tensor has invalid byte range: overflow"},
        {"nearwrap", "Tensor byte range does not match its shape: nearwrap: 9223372036854775807 bytes for shape [1] of F32"},
        {"mismatch", "Tensor byte range does not match its shape: mismatch: 8 bytes for shape [3] of F32"},
        {"halfmismatch", "Tensor byte range does not match its shape: halfmismatch: 4 bytes for shape [3] of F16"},
        {"negdim", "Tensor has invalid shape: negdim"},
        {"hugedim", "Tensor byte range does not match its shape: hugedim: 8 bytes for shape [4294967296, 4294967296] of F32"},
        {"pastend", "Could not read full tensor data for pastend: expected 16, got 4"},
        {"bf16", "Unsupported safetensors dtype: BF16"},
    };
    for (const Case &c : cases) {
        std::string text = errorText([&] { SafetensorsLoader::load(path, c.name); });
        EXPECT_EQ(text, c.text) << c.name;
    }
    TensorLoadResult ok = SafetensorsLoader::load(path, "ok");
    EXPECT_EQ(ok.byteCount, 8);
    EXPECT_EQ(ok.array.shape(), (std::vector<int64_t>{2}));
    EXPECT_EQ(ok.array.data()[0], 1.5f);
    EXPECT_EQ(ok.array.data()[1], -2.0f);

    // Previews share the lookup, list other dtypes without values, and cut short reads.
    EXPECT_EQ(errorText([&] { SafetensorsReader::preview(path, "three", 1); }), "Tensor has invalid data_offsets: three");
    EXPECT_TRUE(SafetensorsReader::preview(path, "bf16", 4).firstFloatValues.empty());
    EXPECT_EQ(SafetensorsReader::preview(path, "ok", 1).firstFloatValues, (std::vector<float>{1.5f}));
    EXPECT_EQ(SafetensorsReader::preview(path, "ok", 100).firstFloatValues, (std::vector<float>{1.5f, -2.0f}));
    // A negative limit means no values and is not an error.
    EXPECT_TRUE(SafetensorsReader::preview(path, "ok", -3).firstFloatValues.empty());
    // load() refuses this tensor, but a preview returns the one whole float that the file still
    // has, the 3.0 at byte 8.
    EXPECT_EQ(SafetensorsReader::preview(path, "pastend", 10).firstFloatValues, (std::vector<float>{3.0f}));
    EXPECT_EQ(errorText([&] { SafetensorsReader::preview(path, "overflow", 10); }),
              "Tensor has invalid byte range: overflow");
}

TEST(Safetensors, MissingTensorListsFirstTwentyNames)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    nlohmann::json header = nlohmann::json::object();
    for (int i = 0; i < 25; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "t%02d", 24 - i);
        // All 25 entries point at the same four bytes, so one float is data enough; the lookup
        // fails on the name before a range matters.
        header[name] = {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}};
    }
    test::writeRawSafetensors(path, header.dump(), f32Bytes({0}));
    // The first name stands outside the loop, which adds t01 to t19. That makes twenty, so t20 to
    // t24 must not appear in the message.
    std::string expected = "Tensor not found: nope\nFirst tensors:\n  t00";
    for (int i = 1; i < 20; ++i) {
        char name[8];
        std::snprintf(name, sizeof name, "t%02d", i);
        expected += std::string("\n  ") + name;
    }
    try {
        SafetensorsLoader::load(path, "nope");
        FAIL();
    } catch (const GigaAMError &e) {
        // An unknown name is blamed on the caller's argument, whereas a damaged header is
        // invalidManifest.
        EXPECT_EQ(e.kind(), GigaAMError::Kind::invalidArguments);
        EXPECT_EQ(e.text(), expected);
    }
    // With no tensors the list keeps its heading and indent and ends there.
    test::writeRawSafetensors(path, "{}");
    EXPECT_EQ(errorText([&] { SafetensorsLoader::load(path, "x"); }), "Tensor not found: x\nFirst tensors:\n  ");
}

TEST(Safetensors, StoreLoadsHalfAsFloatAndCaches)
{
    TempDir dir;
    const auto path = dir / "w.safetensors";
    // These values are exact in half precision, so widening gives them back unchanged and the
    // comparison below can be exact.
    test::writeSafetensors(path, {{"layer.a.weight", {2, 2}, {1.0f, -0.5f, 0.25f, 65504.0f}},
                                  {"layer.b.weight", {3}, {1, 2, 3}, "F32"},
                                  {"layer.c", {1}, {7}},
                                  {"other", {1}, {0}}});
    GigaAMTensorStore store(path);
    EXPECT_EQ(store.tensorCount(), 4);
    EXPECT_EQ(store.totalElementCount(), 9);
    EXPECT_TRUE(store.contains("other"));
    EXPECT_FALSE(store.contains("othe"));
    ASSERT_TRUE(store.info("layer.b.weight"));
    EXPECT_EQ(store.info("layer.b.weight")->dtype, "F32");
    EXPECT_FALSE(store.info("nothing"));
    // Three names start with "layer."; the limit of 2 applies after the filter and in name order,
    // so "layer.c" drops out.
    EXPECT_EQ(store.tensorNames("layer.", 2), (std::vector<std::string>{"layer.a.weight", "layer.b.weight"}));
    EXPECT_EQ(store.tensorNames(std::nullopt, std::nullopt).size(), 4u);
    EXPECT_TRUE(store.tensorNames("layer.", -1).empty());

    Tensor a = store.array("layer.a.weight", true);
    EXPECT_EQ(a.shape(), (std::vector<int64_t>{2, 2}));
    EXPECT_EQ(std::vector<float>(a.data(), a.data() + 4), (std::vector<float>{1.0f, -0.5f, 0.25f, 65504.0f}));
    EXPECT_EQ(store.diskLoadCount(), 1);
    // The second cached request must not touch the disk: the count stays at 1 and both tensors
    // share one buffer.
    Tensor again = store.array("layer.a.weight", true);
    EXPECT_EQ(store.diskLoadCount(), 1);
    EXPECT_TRUE(again.sharesStorageWith(a));
    // Without caching the file is read again even though the cache holds this tensor.
    store.array("layer.a.weight", false);
    EXPECT_EQ(store.diskLoadCount(), 2);
    store.clearCache();
    store.array("layer.a.weight", true);
    EXPECT_EQ(store.diskLoadCount(), 3);
    // rfind with position 0 can match only at the start, so this is a prefix test; the list of
    // names that follows is left open.
    EXPECT_EQ(errorText([&] { store.array("missing"); }).rfind("Tensor not found: missing", 0), 0u);
}

// An F16 tensor is seen in place with the values array() widens, wherever the file puts it: at
// an even or an odd byte of the file (mapped, or copied where a half would sit off its boundary),
// across page boundaries; an F32 tensor has no such view, and a range past the end of the file is
// refused as array() refuses it.
TEST(Safetensors, HalfValuesSeenInPlaceWhereverTheFileHasThem)
{
    const int64_t count = 5000; // spans two pages
    std::vector<uint16_t> halves(static_cast<size_t>(count));
    // Multiples of 1/8 from -6 to 6, all exact in half precision. The pattern repeats every 97
    // values, which does not divide the 2,048 halves of a 4 KiB page, so a view displaced by a
    // page gives wrong values instead of matching by chance.
    for (int64_t i = 0; i < count; ++i)
        halves[static_cast<size_t>(i)] = floatToHalf(static_cast<float>(i % 97) * 0.125f - 6.0f);
    // The tensor starts at file byte 8 + header size + gap, so its alignment depends on both
    // loops: gap 1 is odd behind an even header and even behind an odd one. 4099 is 4096 + 3,
    // which also moves the start past a 4 KiB page.
    for (const int gap : {0, 1, 4099}) {
        for (const bool oddHeader : {false, true}) {
            SCOPED_TRACE(testing::Message() << "gap " << gap << (oddHeader ? ", odd header" : ", even header"));
            nlohmann::json header;
            header["h"] = {{"dtype", "F16"}, {"shape", {50, 100}}, {"data_offsets", {gap, gap + 2 * count}}};
            header["f"] = {{"dtype", "F32"}, {"shape", {1}}, {"data_offsets", {0, 4}}};
            // Shape and range agree (4 halves, 8 bytes), so only the end of the file can refuse
            // it: the range begins exactly where the data stops.
            header["past"] = {{"dtype", "F16"}, {"shape", {4}}, {"data_offsets", {gap + 2 * count, gap + 2 * count + 8}}};
            std::string text = header.dump();
            // One trailing space flips the parity of the header's length and leaves the JSON
            // valid.
            if ((text.size() % 2 == 1) != oddHeader)
                text += ' ';
            std::string data(static_cast<size_t>(gap), '\0');
            data.append(reinterpret_cast<const char *>(halves.data()), halves.size() * 2);
            TempDir dir;
            const auto path = dir / "w.safetensors";
            test::writeRawSafetensors(path, text, data);
            GigaAMTensorStore store(path);
            const std::optional<HalfTensorView> view = store.halfValues("h");
            ASSERT_TRUE(view);
            EXPECT_EQ(view->shape(), (std::vector<int64_t>{50, 100}));
            ASSERT_EQ(view->size(), count);
            const Tensor wide = store.array("h", false);
            for (int64_t i = 0; i < count; ++i) {
                // ASSERT stops at the first wrong element; EXPECT would report up to 5,000 of
                // them.
                ASSERT_EQ(view->data()[i], halves[static_cast<size_t>(i)]) << i;
                ASSERT_EQ(halfToFloat(view->data()[i]), wide.data()[i]) << i;
            }
            // An F32 tensor gives an empty optional, not an error, so a caller can fall back to
            // array(); a missing name or a bad range throws.
            EXPECT_FALSE(store.halfValues("f"));
            const std::string refused = errorText([&] { store.array("past", false); });
            EXPECT_NE(refused.find("Could not read full tensor data for past"), std::string::npos) << refused;
            // The text is compared with what array() threw, so the two paths must keep the same
            // wording.
            EXPECT_EQ(errorText([&] { store.halfValues("past"); }), refused);
            EXPECT_EQ(errorText([&] { store.halfValues("missing"); }).rfind("Tensor not found: missing", 0), 0u);
        }
    }
}
