/*
 * Reads tensors out of a safetensors file: an 8-byte length, a JSON header naming each tensor's
 * dtype, shape and byte offsets, then the raw data. readIndex turns the header into an index, and
 * lookUp and byteRange turn one name into an absolute range of the file. The preview path stops
 * there and tolerates a file that ends early. Loading goes on through checkedTensor and
 * checkInside, so that shape, offsets and file size agree before memory is taken for the values.
 * TensorStore keeps one parsed index for its lifetime and hands out either float tensors,
 * optionally cached, or views of the 16-bit values.
 */
#include "tensor/safetensors.h"

#include "tensor/fileio.h"
#include "tensor/errors.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include <sys/mman.h>
#include <unistd.h>

namespace tensor {

namespace {

// 134217727 bytes, a bound that keeps a corrupt length from asking for a huge string.
constexpr uint64_t kMaxHeaderBytes = (uint64_t{1} << 27) - 1;
// Stands for a JSON number that has no 64-bit integer value; refused wherever it is used.
constexpr int64_t kUnrepresentable = std::numeric_limits<int64_t>::min();

// Takes each JSON number as an int64_t: integers as they are, floats cut toward zero, so 3.0 and
// 3.7 both give 3. Other elements add nothing, so a data_offsets list holding a string comes out
// short and fails the size test in lookUp.
std::vector<int64_t> integerElements(const nlohmann::json &array)
{
    std::vector<int64_t> values;
    for (const auto &element : array) {
        // The library reports unsigned numbers as integers too; without the second test a value
        // above INT64_MAX would be taken here and turn negative.
        if (element.is_number_integer() && !element.is_number_unsigned()) {
            values.push_back(element.get<int64_t>());
        } else if (element.is_number_unsigned()) {
            uint64_t u = element.get<uint64_t>();
            values.push_back(u > static_cast<uint64_t>(INT64_MAX) ? kUnrepresentable : static_cast<int64_t>(u));
        } else if (element.is_number_float()) {
            double d = std::trunc(element.get<double>());
            // The upper bound is exclusive because INT64_MAX has no exact double: the literal is
            // 2^63, one past the largest value the cast can take.
            bool fits = std::isfinite(d) && d >= -9.2233720368547758e18 && d < 9.2233720368547758e18;
            values.push_back(fits ? static_cast<int64_t>(d) : kUnrepresentable);
        }
    }
    return values;
}

// A place in the file, with start counted from the first byte of the file and not from the data
// section.
struct ByteRange {
    uint64_t start = 0;
    uint64_t count = 0;
};

// Returns a reference into index.tensors, so the index must outlive it and stay unchanged. A miss
// lists up to 20 names to help spot a misspelling; a hit is sure to have the two offsets that
// byteRange reads.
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
        throw EngineError::invalidArguments(text);
    }
    if (it->dataOffsets.size() != 2)
        throw EngineError::invalidManifest("Tensor has invalid data_offsets: " + name);
    return *it;
}

// Moves the header's offsets, which count from the data section, to file positions. With a
// 120-byte header dataStartOffset is 128, so offsets 16 and 48 give start 144 and count 32.
ByteRange byteRange(const SafetensorsIndex &index, const SafetensorsTensorInfo &info)
{
    const int64_t begin = info.dataOffsets[0], end = info.dataOffsets[1];
    // Negative offsets and sums past 64 bits are refused instead of wrapping around.
    if (begin < 0 || end < 0 || static_cast<uint64_t>(end) > UINT64_MAX - index.dataStartOffset)
        throw EngineError::invalidManifest("Tensor has invalid byte range: " + info.name);
    uint64_t start = index.dataStartOffset + static_cast<uint64_t>(begin);
    uint64_t stop = index.dataStartOffset + static_cast<uint64_t>(end);
    // Reversed offsets would make the unsigned subtraction below wrap to an enormous count.
    if (stop < start)
        throw EngineError::invalidManifest("Tensor has invalid byte range: " + info.name);
    return {start, stop - start};
}

} // namespace

// The product of the dimensions, held at INT64_MAX when it would overflow; checkedTensor reads
// that value as too large. A scalar, with an empty shape, counts as 1.
int64_t SafetensorsTensorInfo::elementCount() const
{
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d <= 0)
            return 0; // a negative dimension is refused at load
        // Dividing first tests the product without computing it, as signed overflow is undefined.
        if (n > INT64_MAX / d)
            return INT64_MAX;
        n *= d;
    }
    return n;
}

// Sums in the same saturating way: n is never negative, so INT64_MAX - total cannot overflow and
// one saturated tensor holds the total at INT64_MAX.
int64_t SafetensorsIndex::totalElementCount() const
{
    int64_t total = 0;
    for (const auto &t : tensors) {
        int64_t n = t.elementCount();
        total = n > INT64_MAX - total ? INT64_MAX : total + n;
    }
    return total;
}

SafetensorsIndex SafetensorsReader::readIndex(const std::filesystem::path &path)
{
    ReadOnlyFile file(path);
    unsigned char lengthBytes[8];
    if (file.readAt(0, lengthBytes, 8) < 8)
        throw EngineError::invalidManifest("Invalid safetensors file: cannot read header length");
    uint64_t n = 0;
    // The length is little-endian, so the last byte goes in first: 80 01 00 00 00 00 00 00 in hex
    // gives 0x180, or 384.
    for (int i = 7; i >= 0; --i)
        n = (n << 8) | lengthBytes[i];
    if (n == 0)
        throw EngineError::invalidManifest("Invalid safetensors file: empty header");
    // This has to come before the size test: with n bounded, 8 + n cannot wrap around.
    if (n > kMaxHeaderBytes)
        throw EngineError::invalidManifest("Invalid safetensors file: header too large");
    // A file shorter than the announced header cannot fill it; do not allocate for it.
    if (file.size() < 8 + n)
        throw EngineError::invalidManifest("Invalid safetensors file: cannot read full header");
    std::string header(static_cast<size_t>(n), '\0');
    if (file.readAt(8, header.data(), header.size()) != header.size())
        throw EngineError::invalidManifest("Invalid safetensors file: cannot read full header");

    nlohmann::json json = nlohmann::json::parse(header); // parse errors pass through
    if (!json.is_object())
        throw EngineError::invalidManifest("Invalid safetensors header JSON");

    SafetensorsIndex index;
    index.path = path.string();
    index.dataStartOffset = 8 + n;
    for (auto it = json.begin(); it != json.end(); ++it) {
        if (it.key() == "__metadata__")
            continue;
        const auto &value = it.value();
        // Entries without the expected form are left out instead of failing the whole file; asking
        // for one later ends in lookUp's not-found error.
        if (!value.is_object())
            continue;
        auto dtype = value.find("dtype");
        auto shape = value.find("shape");
        auto offsets = value.find("data_offsets");
        if (dtype == value.end() || !dtype->is_string() || shape == value.end() || !shape->is_array() ||
            offsets == value.end() || !offsets->is_array())
            continue;
        index.tensors.push_back({it.key(), dtype->get<std::string>(), integerElements(*shape), integerElements(*offsets)});
    }
    // Gives tensorNames and the list in lookUp's error a stable order by name. The lookups scan
    // linearly and do not depend on it.
    std::sort(index.tensors.begin(), index.tensors.end(),
              [](const SafetensorsTensorInfo &a, const SafetensorsTensorInfo &b) { return a.name < b.name; });
    return index;
}

// Decodes up to maxValues leading values without loading the tensor. Neither the shape nor the end
// of the range is checked against the file, so a truncated file still yields the values it holds.
SafetensorsTensorPreview SafetensorsReader::preview(const std::filesystem::path &path, const std::string &name,
                                                    int64_t maxValues)
{
    SafetensorsIndex index = readIndex(path);
    const SafetensorsTensorInfo &info = lookUp(index, name);
    ByteRange range = byteRange(index, info);
    // Other dtypes also get 2 here, which just sizes the read: their values are not decoded and
    // the list stays empty.
    const uint64_t elementSize = info.dtype == "F32" ? 4 : 2;
    // The middle case avoids a product that could overflow. For F16 with 100 bytes, maxValues 10
    // asks for 20 bytes, while 1000 exceeds 100 / 2 + 1 = 51 and asks for all 100.
    const uint64_t wanted = maxValues <= 0 ? 0
        : static_cast<uint64_t>(maxValues) > range.count / elementSize + 1 ? range.count
                                                                           : std::min<uint64_t>(static_cast<uint64_t>(maxValues) * elementSize, range.count);
    ReadOnlyFile file(path);
    const uint64_t fileSize = file.size();
    const uint64_t available = range.start >= fileSize ? 0 : fileSize - range.start;
    // Capped by what the file holds, so a false range in the header cannot force a large
    // allocation.
    std::vector<unsigned char> bytes(static_cast<size_t>(std::min(wanted, available)));
    size_t got = bytes.empty() ? 0 : file.readAt(range.start, bytes.data(), bytes.size());

    // The byte count is the size the header declares, not the number of bytes read.
    SafetensorsTensorPreview preview{info.name, info.dtype, info.shape, static_cast<int64_t>(range.count), {}};
    if (info.dtype == "F16") {
        // A trailing odd byte is dropped. The low byte comes first: 00 3C gives 0x3C00, which is
        // 1.0.
        for (size_t i = 0; i + 2 <= got; i += 2)
            preview.firstFloatValues.push_back(halfToFloat(static_cast<uint16_t>(bytes[i] | (bytes[i + 1] << 8))));
    } else if (info.dtype == "F32") {
        for (size_t i = 0; i + 4 <= got; i += 4) {
            float f;
            // Copying the bytes avoids reading a float through a pointer of another type.
            std::memcpy(&f, bytes.data() + i, 4);
            preview.firstFloatValues.push_back(f);
        }
    }
    return preview;
}

SafetensorsLoader::DType SafetensorsLoader::loadDType(const std::string &dtype)
{
    if (dtype == "F16")
        return DType::f16;
    if (dtype == "F32")
        return DType::f32;
    throw EngineError::invalidManifest("Unsupported safetensors dtype: " + dtype);
}

// Parses the header on every call; for many tensors of one file, the overload taking an index
// saves that.
TensorLoadResult SafetensorsLoader::load(const std::filesystem::path &path, const std::string &name)
{
    return load(SafetensorsReader::readIndex(path), name);
}

namespace {

// A tensor whose dtype loads, whose byte range matches its shape and lies inside the file.
struct CheckedTensor {
    // Points into the index given to checkedTensor, which must stay alive and unmodified while
    // this is in use.
    const SafetensorsTensorInfo *info;
    ByteRange range;
    SafetensorsLoader::DType type;
    int64_t elements;
};

// Checks all that the index alone can tell. The file's size is left to checkInside, which needs
// the file open.
CheckedTensor checkedTensor(const SafetensorsIndex &index, const std::string &name)
{
    const SafetensorsTensorInfo &info = lookUp(index, name);
    ByteRange range = byteRange(index, info);
    const SafetensorsLoader::DType type = SafetensorsLoader::loadDType(info.dtype);
    const uint64_t elementSize = type == SafetensorsLoader::DType::f32 ? 4 : 2;

    // elementCount gives 0 for a negative dimension, so without this loop a shape of [-1] with an
    // empty range would pass as an empty tensor.
    for (int64_t d : info.shape)
        if (d < 0)
            throw EngineError::invalidManifest("Tensor has invalid shape: " + name);
    const int64_t elements = info.elementCount();
    // The first two tests keep the product in the third from wrapping. A [2, 3] tensor needs
    // exactly 24 bytes as F32 or 12 as F16.
    if (elements == INT64_MAX || static_cast<uint64_t>(elements) > UINT64_MAX / elementSize ||
        static_cast<uint64_t>(elements) * elementSize != range.count)
        throw EngineError::invalidManifest("Tensor byte range does not match its shape: " + name + ": " +
                                           std::to_string(range.count) + " bytes for shape " +
                                           Tensor::shapeText(info.shape) + " of " + info.dtype);
    return {&info, range, type, elements};
}

void checkInside(const CheckedTensor &t, uint64_t fileSize)
{
    const ByteRange range = t.range;
    // Comparing start first keeps the subtraction from wrapping. In a 1000-byte file, start 900
    // with count 200 is refused with 100 available.
    if (range.start > fileSize || range.count > fileSize - range.start) {
        uint64_t available = range.start >= fileSize ? 0 : fileSize - range.start;
        throw EngineError::invalidManifest("Could not read full tensor data for " + t.info->name + ": expected " +
                                           std::to_string(range.count) + ", got " + std::to_string(available));
    }
}

// For reads that end early although checkInside passed, as when the file shrinks in between.
void throwShortRead(const std::string &name, uint64_t expected, uint64_t got)
{
    throw EngineError::invalidManifest("Could not read full tensor data for " + name + ": expected " +
                                       std::to_string(expected) + ", got " + std::to_string(got));
}

} // namespace

// Gives float values whatever the stored dtype, while the result's dtype and byte count still
// describe the file. Both checks run before the tensor is allocated, so its size is backed by
// bytes in the file.
TensorLoadResult SafetensorsLoader::load(const SafetensorsIndex &index, const std::string &name)
{
    const CheckedTensor t = checkedTensor(index, name);
    ReadOnlyFile file(std::filesystem::path(index.path));
    checkInside(t, file.size());
    const SafetensorsTensorInfo &info = *t.info;
    const ByteRange range = t.range;
    // Left unfilled because it is returned only after a complete read; a short one throws below.
    Tensor array = Tensor::uninitialized(info.shape);
    size_t got = 0;
    if (t.type == DType::f32) {
        got = range.count ? file.readAt(range.start, array.data(), static_cast<size_t>(range.count)) : 0;
    } else {
        std::vector<uint16_t> half(static_cast<size_t>(t.elements));
        got = range.count ? file.readAt(range.start, half.data(), static_cast<size_t>(range.count)) : 0;
        // After a short read the tail of half holds no file data, so nothing is converted.
        if (got == range.count)
            halfToFloat(half.data(), array.data(), half.size());
    }
    if (got != range.count)
        throwShortRead(name, range.count, got);
    return {info.name, info.dtype, info.shape, static_cast<int64_t>(range.count), array};
}

HalfTensorView::HalfTensorView(HalfTensorView &&other) noexcept
{
    *this = std::move(other);
}

HalfTensorView &HalfTensorView::operator=(HalfTensorView &&other) noexcept
{
    if (this != &other) {
        // The view's own mapping must go before its address is overwritten, or it could no longer
        // be unmapped.
        if (m_mapping)
            ::munmap(m_mapping, m_mappedBytes);
        m_shape = std::move(other.m_shape);
        m_size = std::exchange(other.m_size, 0);
        m_data = std::exchange(other.m_data, nullptr);
        // Clearing the source leaves one owner; otherwise both destructors would unmap the same
        // pages.
        m_mapping = std::exchange(other.m_mapping, nullptr);
        m_mappedBytes = std::exchange(other.m_mappedBytes, 0);
        m_copy = std::move(other.m_copy);
        // A moved vector keeps its buffer, so the data pointer into it stays good.
    }
    return *this;
}

HalfTensorView::~HalfTensorView()
{
    if (m_mapping)
        ::munmap(m_mapping, m_mappedBytes); // the pages leave this process; the page cache keeps them
}

// m_index is read through m_weightsURL, since the parameter has been moved from; this needs
// m_weightsURL declared before m_index in the class.
TensorStore::TensorStore(std::filesystem::path weightsURL)
    : m_weightsURL(std::move(weightsURL))
    , m_index(SafetensorsReader::readIndex(m_weightsURL))
{
}

// With cached false the cache is neither consulted nor filled, so the values are read from disk
// again.
Tensor TensorStore::array(const std::string &name, bool cached)
{
    if (cached) {
        auto it = m_cache.find(name);
        if (it != m_cache.end())
            return it->second;
    }
    // The header was read once, with the store: parsing it again for each of the model's
    // hundreds of tensors cost more than reading their values.
    TensorLoadResult result = SafetensorsLoader::load(m_index, name);
    ++m_diskLoads;
    if (cached)
        m_cache[name] = result.array;
    return result.array;
}

// Gives the stored 16-bit values without widening them, or nullopt for an F32 tensor. The view
// maps the file where it can and otherwise owns a copy; a bad name, range or shape throws as in
// load.
std::optional<HalfTensorView> TensorStore::halfValues(const std::string &name)
{
    const CheckedTensor t = checkedTensor(m_index, name);
    if (t.type != SafetensorsLoader::DType::f16)
        return std::nullopt;
    ReadOnlyFile file(m_weightsURL);
    checkInside(t, file.size());
    HalfTensorView view;
    view.m_shape = t.info->shape;
    view.m_size = t.elements;
    ++m_diskLoads;
    // An empty tensor keeps its shape but has no data to point at, and mmap refuses a length of
    // zero.
    if (t.range.count == 0)
        return view;
    // A uint16_t pointer needs an even address. The header may have any length, so the data can
    // start at an odd offset; such a tensor is copied.
    if (t.range.start % 2 == 0) {
        static const uint64_t page = static_cast<uint64_t>(::sysconf(_SC_PAGESIZE));
        // mmap takes offsets in whole pages, so the mapping starts early. With 4096-byte pages,
        // start 10000 and count 100 give first 8192, length 1908 and data 1808 bytes in.
        const uint64_t first = t.range.start / page * page;
        const size_t length = static_cast<size_t>(t.range.start + t.range.count - first);
        void *mapping = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE | MAP_POPULATE, file.descriptor(),
                               static_cast<off_t>(first));
        // The mapping stays valid once the file is closed. A failed mmap is not an error: the copy
        // below takes over.
        if (mapping != MAP_FAILED) {
            view.m_mapping = mapping;
            view.m_mappedBytes = length;
            view.m_data = reinterpret_cast<const uint16_t *>(static_cast<const char *>(mapping) + (t.range.start - first));
            return view;
        }
    }
    view.m_copy.resize(static_cast<size_t>(t.elements));
    const size_t got = file.readAt(t.range.start, view.m_copy.data(), static_cast<size_t>(t.range.count));
    if (got != t.range.count)
        throwShortRead(name, t.range.count, got);
    view.m_data = view.m_copy.data();
    return view;
}

bool TensorStore::contains(const std::string &name) const
{
    return info(name).has_value();
}

// Returns a copy of the header's entry as parsed, without the range and shape checks that loading
// makes.
std::optional<SafetensorsTensorInfo> TensorStore::info(const std::string &name) const
{
    for (const auto &t : m_index.tensors)
        if (t.name == name)
            return t;
    return std::nullopt;
}

std::vector<std::string> TensorStore::tensorNames(const std::optional<std::string> &prefix,
                                                        std::optional<int64_t> limit) const
{
    std::vector<std::string> names;
    for (const auto &t : m_index.tensors) {
        // The limit counts matching names, not names looked at, and a negative one acts as 0,
        // giving an empty list.
        if (limit && static_cast<int64_t>(names.size()) >= std::max<int64_t>(0, *limit))
            break;
        // A name shorter than the prefix compares unequal, so it is left out without a length
        // test.
        if (!prefix || t.name.compare(0, prefix->size(), *prefix) == 0)
            names.push_back(t.name);
    }
    return names;
}

} // namespace tensor
