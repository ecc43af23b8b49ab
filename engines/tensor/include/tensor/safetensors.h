#pragma once
// Safetensors weights: header index, previews, and the tensor store the networks load from.
//
// File layout: bytes 0..7 hold N (little-endian u64, 1 ≤ N < 2^27), then N bytes of a JSON
// object mapping tensor names to {"dtype", "shape", "data_offsets": [begin, end]}, then the data
// section; a tensor's bytes lie at [8 + N + begin, 8 + N + end). "__metadata__" is ignored.
// "F16" and "F32" tensors load (F16 converted to F32, or seen in place); other dtypes are listed
// but refused.

#include "tensor/tensor.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tensor {

struct SafetensorsTensorInfo {
    std::string name;
    std::string dtype;
    std::vector<int64_t> shape;
    std::vector<int64_t> dataOffsets;
    /// Product of the shape (1 for an empty shape); saturates instead of overflowing.
    int64_t elementCount() const;
};

struct SafetensorsIndex {
    std::string path;
    uint64_t dataStartOffset = 0;
    std::vector<SafetensorsTensorInfo> tensors; // ascending by name
    int64_t tensorCount() const { return static_cast<int64_t>(tensors.size()); }
    int64_t totalElementCount() const;
};

struct SafetensorsTensorPreview {
    std::string name;
    std::string dtype;
    std::vector<int64_t> shape;
    int64_t byteCount = 0;
    std::vector<float> firstFloatValues;
};

struct TensorLoadResult {
    std::string name;
    std::string dtype;
    std::vector<int64_t> shape;
    int64_t byteCount = 0;
    Tensor array; // F32
};

namespace SafetensorsReader {
SafetensorsIndex readIndex(const std::filesystem::path &path);
/// At most maxValues leading values (a negative count gives none).
SafetensorsTensorPreview preview(const std::filesystem::path &path, const std::string &name, int64_t maxValues);
} // namespace SafetensorsReader

namespace SafetensorsLoader {
enum class DType { f16, f32 };
DType loadDType(const std::string &dtype);
TensorLoadResult load(const std::filesystem::path &path, const std::string &name);
/// The same from an index already read (the file at index.path).
TensorLoadResult load(const SafetensorsIndex &index, const std::string &name);
} // namespace SafetensorsLoader

/// The values of one "F16" tensor read in place: the file's pages mapped for as long as the view
/// lives (copied only where the file puts them off a 2-byte boundary).
class HalfTensorView {
public:
    HalfTensorView() = default;
    HalfTensorView(HalfTensorView &&other) noexcept;
    HalfTensorView &operator=(HalfTensorView &&other) noexcept;
    HalfTensorView(const HalfTensorView &) = delete;
    HalfTensorView &operator=(const HalfTensorView &) = delete;
    ~HalfTensorView();

    const std::vector<int64_t> &shape() const { return m_shape; }
    int64_t size() const { return m_size; }
    const uint16_t *data() const { return m_data; }

private:
    friend class TensorStore;
    std::vector<int64_t> m_shape;
    int64_t m_size = 0;
    const uint16_t *m_data = nullptr;
    void *m_mapping = nullptr;
    size_t m_mappedBytes = 0;
    std::vector<uint16_t> m_copy;
};

/// The model's handle on its weights file: the index, tensors by name, and a cache.
/// Loads through one store must not run at the same time; reading cached tensors may.
class TensorStore {
public:
    explicit TensorStore(std::filesystem::path weightsURL);

    Tensor array(const std::string &name, bool cached = true);
    /// An "F16" tensor's values in place, checked as array() checks them; none for other dtypes.
    std::optional<HalfTensorView> halfValues(const std::string &name);
    bool contains(const std::string &name) const;
    std::optional<SafetensorsTensorInfo> info(const std::string &name) const;
    /// Names in index order, filtered by prefix, then cut to limit (a negative limit gives none).
    std::vector<std::string> tensorNames(const std::optional<std::string> &prefix = std::nullopt,
                                         std::optional<int64_t> limit = std::nullopt) const;
    int64_t tensorCount() const { return m_index.tensorCount(); }
    int64_t totalElementCount() const { return m_index.totalElementCount(); }
    void clearCache() { m_cache.clear(); }

    const std::filesystem::path &weightsURL() const { return m_weightsURL; }
    const SafetensorsIndex &index() const { return m_index; }
    /// Number of tensors read from disk so far (for tests of the cache).
    int64_t diskLoadCount() const { return m_diskLoads; }

private:
    std::filesystem::path m_weightsURL;
    SafetensorsIndex m_index;
    std::map<std::string, Tensor> m_cache;
    int64_t m_diskLoads = 0;
};

} // namespace tensor
