/*
 * Implements arrays with shared storage, lookup of model inputs and outputs by name, and a loader
 * that ends in an exception for whatever path it gets. An array derives strides and count from its
 * shape once, at construction, then allocates zeroed bytes. Copies share those bytes, so a write
 * through one copy shows in the others. float32() and int32() insist on the matching type, while
 * number() and setNumber() convert through double and expect an offset inside the storage.
 */
#include "mlmodel.h"

#include <gigaam/tensor.h>

#include <cstring>

namespace vesko::localrecognition {

namespace {

size_t elementSize(MLDataType type)
{
    switch (type) {
    case MLDataType::float16:
        return 2;
    case MLDataType::float64:
        return 8;
    case MLDataType::float32:
    case MLDataType::int32:
        return 4;
    }
    return 4;
}

std::vector<int64_t> contiguousStrides(const std::vector<int64_t> &shape)
{
    std::vector<int64_t> strides(shape.size(), 1);
    // Works backwards from the last dimension, whose stride is 1: shape {1, 64, 1767} gives
    // {113088, 1767, 1}. The signed index lets an empty shape skip the loop.
    for (int i = static_cast<int>(shape.size()) - 2; i >= 0; --i)
        strides[static_cast<size_t>(i)] = strides[static_cast<size_t>(i) + 1] * shape[static_cast<size_t>(i) + 1];
    return strides;
}

int64_t product(const std::vector<int64_t> &shape)
{
    // An empty shape counts as one element, and a zero dimension makes the count 0.
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            throw MLModelError("negative array dimension");
        n *= d;
    }
    return n;
}

const char *typeName(MLDataType type)
{
    switch (type) {
    case MLDataType::float32:
        return "Float32";
    case MLDataType::float16:
        return "Float16";
    case MLDataType::float64:
        return "Float64";
    case MLDataType::int32:
        return "Int32";
    }
    return "?";
}

} // namespace

MLMultiArray::MLMultiArray(std::vector<int64_t> shape, MLDataType type)
    : m_type(type)
    , m_shape(std::move(shape))
    , m_strides(contiguousStrides(m_shape))
    , m_count(product(m_shape))
{
    const size_t bytes = static_cast<size_t>(m_count) * elementSize(type);
    // At least one byte is allocated, so m_data is non-null even for an array without elements.
    // m_owner keeps the vector alive for as long as a copy of the array exists.
    std::shared_ptr<std::vector<unsigned char>> storage = std::make_shared<std::vector<unsigned char>>(bytes ? bytes : 1, 0);
    m_data = storage->data();
    m_owner = storage;
}

float *MLMultiArray::float32()
{
    if (m_type != MLDataType::float32)
        throw MLModelError(std::string("array is ") + typeName(m_type) + ", not Float32");
    return static_cast<float *>(m_data);
}

// Reuses the type check of the non-const overload; the cast is harmless because that overload
// modifies nothing.
const float *MLMultiArray::float32() const { return const_cast<MLMultiArray *>(this)->float32(); }

int32_t *MLMultiArray::int32()
{
    if (m_type != MLDataType::int32)
        throw MLModelError(std::string("array is ") + typeName(m_type) + ", not Int32");
    return static_cast<int32_t *>(m_data);
}

const int32_t *MLMultiArray::int32() const { return const_cast<MLMultiArray *>(this)->int32(); }

double MLMultiArray::number(int64_t offset) const
{
    switch (m_type) {
    case MLDataType::float32:
        return static_cast<const float *>(m_data)[offset];
    case MLDataType::float16:
        return gigaam::halfToFloat(static_cast<const uint16_t *>(m_data)[offset]);
    case MLDataType::float64:
        return static_cast<const double *>(m_data)[offset];
    case MLDataType::int32:
        return static_cast<const int32_t *>(m_data)[offset];
    }
    return 0;
}

void MLMultiArray::setNumber(int64_t offset, double value)
{
    switch (m_type) {
    case MLDataType::float32:
        static_cast<float *>(m_data)[offset] = static_cast<float>(value);
        break;
    case MLDataType::float16:
        // The value narrows to float first and then to half, so it can lose precision twice.
        static_cast<uint16_t *>(m_data)[offset] = gigaam::floatToHalf(static_cast<float>(value));
        break;
    case MLDataType::float64:
        static_cast<double *>(m_data)[offset] = value;
        break;
    case MLDataType::int32:
        // The cast drops the fraction, so 2.9 is stored as 2; the value must fit the int32 range.
        static_cast<int32_t *>(m_data)[offset] = static_cast<int32_t>(value);
        break;
    }
}

std::optional<MLFeatureDescription> MLModel::input(const std::string &name) const
{
    for (auto &d : inputDescriptions())
        if (d.name == name)
            return d;
    return std::nullopt;
}

std::optional<MLFeatureDescription> MLModel::output(const std::string &name) const
{
    for (auto &d : outputDescriptions())
        if (d.name == name)
            return d;
    return std::nullopt;
}

std::unique_ptr<MLModel> loadCompiledModel(const std::filesystem::path &path, MLComputeUnits)
{
    std::error_code ec;
    // The test merely selects the message, since both paths throw. With the error code, a failing
    // file system query counts as not found instead of raising another exception type.
    if (!std::filesystem::exists(path, ec))
        throw MLModelError("model not found: " + path.string());
    throw MLModelError("no runtime for compiled models on this platform: " + path.string());
}

} // namespace vesko::localrecognition
