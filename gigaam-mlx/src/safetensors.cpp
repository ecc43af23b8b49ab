/*
 * Reads safetensors weight files: parses the JSON header into a sorted index, then fetches single
 * tensors by their byte ranges. SafetensorsReader builds the index and previews leading values,
 * SafetensorsMLXLoader turns one entry into a float tensor, and GigaAMTensorStore keeps one index
 * and a cache over them. Numbers from the header are not relied on as they come: preview and load
 * pass through lookUp() and then byteRange(), and sizes are held against the real file before
 * buffers for tensor data are allocated.
 */
#include "gigaam/safetensors.h"

#include "fileio.h"
#include "gigaam/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace gigaam {

namespace {

// 134217727 bytes. The announced length is held against this before any memory is reserved, and
// the limit also keeps 8 + n far from overflowing.
constexpr uint64_t kMaxHeaderBytes = (uint64_t{1} << 27) - 1;
// Stands for a JSON number that has no 64-bit integer value; refused wherever it is used.
constexpr int64_t kUnrepresentable = std::numeric_limits<int64_t>::min();

// Converts a JSON array to integers. Elements that are not numbers are dropped, so the result can
// be shorter than the array; fractions are cut off, so 3.7 becomes 3.
std::vector<int64_t> integerElements(const nlohmann::json &array)
{
    std::vector<int64_t> values;
    for (const auto &element : array) {
        // The library reports unsigned numbers as integers too, so they are excluded here and get
        // the range check of the next branch.
        if (element.is_number_integer() && !element.is_number_unsigned()) {
            values.push_back(element.get<int64_t>());
        } else if (element.is_number_unsigned()) {
            uint64_t u = element.get<uint64_t>();
            values.push_back(u > static_cast<uint64_t>(INT64_MAX) ? kUnrepresentable : static_cast<int64_t>(u));
        } else if (element.is_number_float()) {
            double d = std::trunc(element.get<double>());
            // The lower bound -2^63 is included and the upper bound 2^63 is not, because 2^63 is
            // exact as a double but one more than INT64_MAX. Converting a value outside this range
            // would be undefined behaviour.
            bool fits = std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18;
            values.push_back(fits ? static_cast<int64_t>(d) : kUnrepresentable);
        }
    }
    return values;
}

// A stretch of bytes counted from the start of the file, not from the start of the data section.
struct ByteRange {
    uint64_t start = 0;
    uint64_t count = 0;
};

// Finds an entry by name or throws with up to 20 known names as a hint. The reference points into
// index, which must outlive it.
const SafetensorsTensorInfo &lookUp(const SafetensorsIndex &index, const std::string &name)
{
    auto it = std::find_if(index.tensors.begin(), index.tensors.end(),
                           [&](const SafetensorsTensorInfo &info) { return info.name == name; });
    if (it == index.tensors.end()) {
        std::string text = "Tensor not found: " + name + "\nFirst tensors:\n  ";
        size_t n = std::min<size_t>(20, index.tensors.size());
        for (size_t i = 0; i < n; ++i) {
            if (i)
                text += "\n  ";
            text += index.tensors[i].name;
        }
        throw GigaAMError::invalidArguments(text);
    }
    // byteRange() reads offsets 0 and 1 without checking, so an entry has to pass through here
    // first.
    if (it->dataOffsets.size() != 2)
        throw GigaAMError::invalidManifest("Tensor has invalid data_offsets: " + name);
    return *it;
}

// Turns offsets relative to the data section into file positions. With data starting at byte 108,
// offsets {16, 48} give start 124 and count 32. The file's size is not considered here; the
// callers do that.
ByteRange byteRange(const SafetensorsIndex &index, const SafetensorsTensorInfo &info)
{
    const int64_t begin = info.dataOffsets[0], end = info.dataOffsets[1];
    // Negative offsets and sums past 64 bits are refused instead of wrapping around.
    if (begin < 0 || end < 0 || static_cast<uint64_t>(end) > UINT64_MAX - index.dataStartOffset)
        throw GigaAMError::invalidManifest("Tensor has invalid byte range: " + info.name);
    uint64_t start = index.dataStartOffset + static_cast<uint64_t>(begin);
    uint64_t stop = index.dataStartOffset + static_cast<uint64_t>(end);
    if (stop < start)
        throw GigaAMError::invalidManifest("Tensor has invalid byte range: " + info.name);
    return {start, stop - start};
}

} // namespace

// Multiplies the dimensions. An empty shape is a scalar and counts 1, a zero dimension gives 0,
// and a product past 64 bits stops at INT64_MAX, which load() refuses.
int64_t SafetensorsTensorInfo::elementCount() const
{
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d <= 0)
            return 0; // a negative dimension is refused at load
        if (n > INT64_MAX / d)
            return INT64_MAX;
        n *= d;
    }
    return n;
}

int64_t SafetensorsIndex::totalElementCount() const
{
    int64_t total = 0;
    for (const auto &t : tensors) {
        int64_t n = t.elementCount();
        // Sticks at INT64_MAX instead of wrapping to a negative total.
        total = n > INT64_MAX - total ? INT64_MAX : total + n;
    }
    return total;
}

// Layout of the file: 8 bytes of header length, the JSON header, then the tensor data. Only the
// first two are read here.
SafetensorsIndex SafetensorsReader::readIndex(const std::filesystem::path &path)
{
    detail::File file(path);
    unsigned char lengthBytes[8];
    if (file.readAt(0, lengthBytes, 8) < 8)
        throw GigaAMError::invalidManifest("Invalid safetensors file: cannot read header length");
    uint64_t n = 0;
    // The length is little-endian, so assembly starts from the last byte: 0x10, 0x01 and six zeros
    // give 0x0110 = 272, whatever the byte order of the machine.
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | lengthBytes[i];
    if (n == 0)
        throw GigaAMError::invalidManifest("Invalid safetensors file: empty header");
    if (n > kMaxHeaderBytes)
        throw GigaAMError::invalidManifest("Invalid safetensors file: header too large");
    // A file shorter than the announced header cannot fill it; do not allocate for it.
    if (file.size() < 8 + n)
        throw GigaAMError::invalidManifest("Invalid safetensors file: cannot read full header");
    std::string header(static_cast<size_t>(n), '\0');
    if (file.readAt(8, header.data(), header.size()) != header.size())
        throw GigaAMError::invalidManifest("Invalid safetensors file: cannot read full header");

    nlohmann::json json = nlohmann::json::parse(header); // parse errors pass through
    if (!json.is_object())
        throw GigaAMError::invalidManifest("Invalid safetensors header JSON");

    SafetensorsIndex index;
    index.path = path.string();
    // data_offsets count from the first byte after the header.
    index.dataStartOffset = 8 + n;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == "__metadata__")
            continue;
        const auto &value = it.value();
        if (!value.is_object())
            continue;
        auto dtype = value.find("dtype");
        auto shape = value.find("shape");
        auto offsets = value.find("data_offsets");
        // An entry lacking one of the three fields, or with the wrong type in it, is left out of
        // the index, so asking for it later ends in "Tensor not found".
        if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
            offsets == value.end() || !offsets->is_array())
            continue;
        index.tensors.push_back({it.key(), dtype->get<std::string>(), integerElements(*shape), integerElements(*offsets)});
    }
    std::sort(index.tensors.begin(), index.tensors.end(),
              [](const SafetensorsTensorInfo &a, const SafetensorsTensorInfo &b) { return a.name < b.name; });
    return index;
}

// Reads up to maxValues leading values without loading the whole tensor. The header is parsed anew
// on each call.
SafetensorsTensorPreview SafetensorsReader::preview(const std::filesystem::path &path, const std::string &name,
                                                    int64_t maxValues)
{
    SafetensorsIndex index = readIndex(path);
    const SafetensorsTensorInfo &info = lookUp(index, name);
    ByteRange range = byteRange(index, info);
    // Types other than F32 and F16 count as 2 bytes here but are not decoded below, so their
    // preview has the description and no values.
    const uint64_t elementSize = info.dtype == "F32" ? 4 : 2;
    // Comparing with the element count first keeps the multiplication from overflowing for a huge
    // maxValues. For an F32 tensor of 16 bytes, asking for 3 values reads 12 bytes and asking for
    // 10 reads all 16.
    const uint64_t wanted = maxValues <= 0 ? 0
        : static_cast<uint64_t>(maxValues) > range.count / elementSize + 1 ? range.count
                                                                           : std::min<uint64_t>(static_cast<uint64_t>(maxValues) * elementSize, range.count);
    detail::File file(path);
    const uint64_t fileSize = file.size();
    // A file that ends early yields fewer values, whereas load() throws.
    const uint64_t available = range.start >= fileSize ? 0 : fileSize - range.start;
    std::vector<unsigned char> bytes(static_cast<size_t>(std::min(wanted, available)));
    size_t got = bytes.empty() ? 0 : file.readAt(range.start, bytes.data(), bytes.size());

    SafetensorsTensorPreview preview{info.name, info.dtype, info.shape, static_cast<int64_t>(range.count), {}};
    if (info.dtype == "F16") {
        // Stops before an incomplete value, so an odd trailing byte is ignored.
        for (size_t i = 0; i + 2 <= got; i += 2)
            preview.firstFloatValues.push_back(halfToFloat(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    } else if (info.dtype == "F32") {
        for (size_t i = 0; i + 4 <= got; i += 4) {
            float f;
            // Copied because the byte buffer may not be accessed as a float through a cast
            // pointer.
            std::memcpy(&f, bytes.data() + i, 4);
            preview.firstFloatValues.push_back(f);
        }
    }
    return preview;
}

SafetensorsMLXLoader::DType SafetensorsMLXLoader::mlxDType(const std::string &dtype)
{
    if (dtype == "F16")
        return DType::f16;
    if (dtype == "F32")
        return DType::f32;
    throw GigaAMError::invalidManifest("Unsupported safetensors dtype for MLX load: " + dtype);
}

// Parses the header for this one tensor; to read several, build the index once and use the other
// overload.
MLXTensorLoadResult SafetensorsMLXLoader::load(const std::filesystem::path &path, const std::string &name)
{
    return load(SafetensorsReader::readIndex(path), name);
}

// Checks type, shape and byte range against each other and against the file before allocating,
// then returns the values as 32-bit floats.
MLXTensorLoadResult SafetensorsMLXLoader::load(const SafetensorsIndex &index, const std::string &name)
{
    const std::filesystem::path path(index.path);
    const SafetensorsTensorInfo &info = lookUp(index, name);
    ByteRange range = byteRange(index, info);
    DType type = mlxDType(info.dtype);
    const uint64_t elementSize = type == DType::f32 ? 4 : 2;

    // elementCount() gives 0 for a negative dimension, which would match an empty byte range, so
    // the sign has to be tested separately.
    for (int64_t d : info.shape)
        if (d < 0)
            throw GigaAMError::invalidManifest("Tensor has invalid shape: " + name);
    // The shape must account for the range exactly: {2, 3} in F16 needs 6 * 2 = 12 bytes.
    const int64_t elements = info.elementCount();
    if (elements == INT64_MAX || static_cast<uint64_t>(elements) > UINT64_MAX / elementSize ||
        static_cast<uint64_t>(elements) * elementSize != range.count)
        throw GigaAMError::invalidManifest("Tensor byte range does not match its shape: " + name + ": " +
                                           std::to_string(range.count) + " bytes for shape " +
                                           Tensor::shapeText(info.shape) + " of " + info.dtype);

    detail::File file(path);
    const uint64_t fileSize = file.size();
    // Subtracting from the file size avoids a sum that could overflow. Being ahead of the
    // allocation, the test also stops a header from claiming memory for data that is not there.
    if (range.start > fileSize || range.count > fileSize - range.start) {
        uint64_t available = range.start >= fileSize ? 0 : fileSize - range.start;
        throw GigaAMError::invalidManifest("Could not read full tensor data for " + name + ": expected " +
                                           std::to_string(range.count) + ", got " + std::to_string(available));
    }
    Tensor array = Tensor::uninitialized(info.shape);
    size_t got = 0;
    if (type == DType::f32) {
        got = range.count ? file.readAt(range.start, array.data(), static_cast<size_t>(range.count)) : 0;
    } else {
        // Half floats need a buffer of their own, as they take 2 bytes on disk and 4 in the
        // tensor. They are converted only after a complete read.
        std::vector<uint16_t> half(static_cast<size_t>(elements));
        got = range.count ? file.readAt(range.start, half.data(), static_cast<size_t>(range.count)) : 0;
        if (got == range.count)
            halfToFloat(half.data(), array.data(), half.size());
    }
    if (got != range.count)
        throw GigaAMError::invalidManifest("Could not read full tensor data for " + name + ": expected " +
                                           std::to_string(range.count) + ", got " + std::to_string(got));
    // The type and byte count describe the tensor on disk, so they say F16 and its smaller size
    // although the array holds 32-bit floats.
    return {info.name, info.dtype, info.shape, static_cast<int64_t>(range.count), array};
}

// Opens and parses the file right away, so a bad header throws from the constructor. m_index is
// built from m_weightsURL, so the class must declare m_weightsURL first.
GigaAMTensorStore::GigaAMTensorStore(std::filesystem::path weightsURL)
    : m_weightsURL(std::move(weightsURL))
    , m_index(SafetensorsReader::readIndex(m_weightsURL))
{
}

// With cached false the cache is neither consulted nor filled, so the values come from disk even
// if a cached copy exists.
Tensor GigaAMTensorStore::array(const std::string &name, bool cached)
{
    if (cached) {
        auto it = m_cache.find(name);
        if (it != m_cache.end())
            return it->second;
    }
    // The header was read once, with the store: parsing it again for each of the model's
    // hundreds of tensors cost more than reading their values.
    MLXTensorLoadResult result = SafetensorsMLXLoader::load(m_index, name);
    // Reached only after a successful load, so cache hits and failed loads are not counted.
    ++m_diskLoads;
    if (cached)
        m_cache[name] = result.array;
    return result.array;
}

bool GigaAMTensorStore::contains(const std::string &name) const
{
    return info(name).has_value();
}

// Returns a copy of the entry, or nothing for an unknown name, where array() would throw.
std::optional<SafetensorsTensorInfo> GigaAMTensorStore::info(const std::string &name) const
{
    for (const auto &t : m_index.tensors)
        if (t.name == name)
            return t;
    return std::nullopt;
}

// Lists names in the sorted order of the index. No prefix matches all names, no limit returns all
// matches, and a negative limit acts as 0 and gives an empty list.
std::vector<std::string> GigaAMTensorStore::tensorNames(const std::optional<std::string> &prefix,
                                                        std::optional<int64_t> limit) const
{
    std::vector<std::string> names;
    for (const auto &t : m_index.tensors) {
        // Counts the names collected, not those looked at, so the limit applies after the prefix
        // filter: from enc.a, enc.b and head, prefix "enc." with limit 1 gives enc.a.
        if (limit && static_cast<int64_t>(names.size()) >= std::max<int64_t>(0, *limit))
            break;
        if (!prefix || t.name.compare(0, prefix->size(), *prefix) == 0)
            names.push_back(t.name);
    }
    return names;
}

} // namespace gigaam
