#include "tensor/tensor.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include <sys/mman.h>

namespace tensor {

namespace {

// Large buffers (weights, their layouts, the encoder's arena) are mapped on their own: through
// the heap, the weights that loading frees between the layouts it keeps would leave holes that
// stay resident. Smaller ones come from the aligned operator new.
constexpr size_t kMappedBytes = size_t{1} << 20;

std::shared_ptr<float> allocateFloats(size_t count)
{
    const size_t bytes = std::max<size_t>(64, (count * sizeof(float) + 63) / 64 * 64);
    if (bytes >= kMappedBytes) {
        void *p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            throw std::bad_alloc();
        // Huge pages: a model's weights are first written at load, and faulting them in 4 KiB at a
        // time takes most of the load (seconds on a virtual machine).
        madvise(p, bytes, MADV_HUGEPAGE);
        return std::shared_ptr<float>(static_cast<float *>(p), [bytes](float *q) { munmap(q, bytes); });
    }
    void *p = ::operator new(bytes, std::align_val_t{64});
    return std::shared_ptr<float>(static_cast<float *>(p),
                                  [](float *q) { ::operator delete(q, std::align_val_t{64}); });
}

// Weights laid out at load are carved one after another from chunks aligned to the 2 MiB of a
// huge page: mapped one by one, a layout of 1 to 5 MiB got few or no huge pages (the kernel only
// gives them to aligned 2 MiB inside the mapping), and faulting the rest in 4 KiB at a time was
// half of a model's load. A chunk goes back to the system with the last weight in it; only a
// weak reference is kept, so an unloaded model leaves nothing mapped.
constexpr size_t kHugePage = size_t{2} << 20;
constexpr size_t kWeightChunk = size_t{32} << 20;

std::shared_ptr<char> mapAligned(size_t bytes)
{
    const size_t length = (bytes + kHugePage - 1) / kHugePage * kHugePage;
    void *p = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<uintptr_t>(p);
    const uintptr_t aligned = (start + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > start)
        munmap(p, aligned - start);
    munmap(reinterpret_cast<void *>(aligned + length), start + kHugePage - aligned);
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
    return std::shared_ptr<char>(reinterpret_cast<char *>(aligned), [length](char *q) { munmap(q, length); });
}

std::shared_ptr<float> allocateWeightFloats(size_t count)
{
    const size_t bytes = std::max<size_t>(64, (count * sizeof(float) + 63) / 64 * 64);
    if (bytes > kWeightChunk / 2) {
        std::shared_ptr<char> own = mapAligned(bytes);
        return std::shared_ptr<float>(own, reinterpret_cast<float *>(own.get()));
    }
    static std::mutex mutex;
    static std::weak_ptr<char> current;
    static size_t used = 0;
    std::lock_guard lock(mutex);
    std::shared_ptr<char> chunk = current.lock();
    if (!chunk || used + bytes > kWeightChunk) {
        if (chunk) {
            // The rest of this chunk stays unused: the huge page its last layout ended in would
            // keep up to 2 MiB of it resident (a dozen MiB over a model) unless handed back.
            const size_t page = 4096, from = (used + page - 1) / page * page;
            if (from < kWeightChunk) {
                madvise(chunk.get() + from, kWeightChunk - from, MADV_NOHUGEPAGE);
                madvise(chunk.get() + from, kWeightChunk - from, MADV_DONTNEED);
            }
        }
        chunk = mapAligned(kWeightChunk);
        current = chunk;
        used = 0;
    }
    float *p = reinterpret_cast<float *>(chunk.get() + used);
    used += bytes;
    return std::shared_ptr<float>(chunk, p);
}

int64_t shapeProduct(const std::vector<int64_t> &shape)
{
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            throw std::invalid_argument("negative tensor dimension");
        if (d != 0 && n > INT64_MAX / d)
            throw std::overflow_error("tensor too large");
        n *= d;
    }
    return n;
}

} // namespace

// ---- Tensor ----------------------------------------------------------------------------

Tensor::Tensor(std::vector<int64_t> shape)
    : m_shape(std::move(shape))
    , m_size(shapeProduct(m_shape))
    , m_data(allocateFloats(static_cast<size_t>(m_size)))
{
    std::memset(m_data.get(), 0, static_cast<size_t>(m_size) * sizeof(float));
}

Tensor::Tensor(std::vector<int64_t> shape, const float *values)
    : m_shape(std::move(shape))
    , m_size(shapeProduct(m_shape))
    , m_data(allocateFloats(static_cast<size_t>(m_size)))
{
    if (m_size)
        std::memcpy(m_data.get(), values, static_cast<size_t>(m_size) * sizeof(float));
}

Tensor Tensor::uninitialized(std::vector<int64_t> shape)
{
    Tensor t = shapeOnly(std::move(shape));
    t.m_data = allocateFloats(static_cast<size_t>(t.m_size));
    return t;
}

int64_t Tensor::dim(int axis) const
{
    int r = rank();
    if (axis < 0)
        axis += r;
    assert(axis >= 0 && axis < r);
    return m_shape[static_cast<size_t>(axis)];
}

Tensor Tensor::reshaped(std::vector<int64_t> shape) const
{
    if (shapeProduct(shape) != m_size)
        throw std::invalid_argument("reshape " + shapeText(m_shape) + " to " + shapeText(shape));
    Tensor t = *this;
    t.m_shape = std::move(shape);
    return t;
}

Tensor Tensor::clone() const
{
    return Tensor(m_shape, data());
}

Tensor Tensor::uninitializedWeight(std::vector<int64_t> shape)
{
    Tensor t = shapeOnly(std::move(shape));
    t.m_data = allocateWeightFloats(static_cast<size_t>(t.m_size));
    return t;
}

Tensor Tensor::shapeOnly(std::vector<int64_t> shape)
{
    Tensor t;
    t.m_shape = std::move(shape);
    t.m_size = shapeProduct(t.m_shape);
    return t;
}

Tensor Tensor::withoutValues() const
{
    Tensor t;
    t.m_shape = m_shape;
    t.m_size = m_size;
    return t;
}

Tensor Tensor::permuted(const std::vector<int> &axes) const
{
    const int r = rank();
    if (static_cast<int>(axes.size()) != r)
        throw std::invalid_argument("permutation rank mismatch");
    std::vector<int64_t> outShape(static_cast<size_t>(r));
    for (int i = 0; i < r; ++i)
        outShape[static_cast<size_t>(i)] = m_shape[static_cast<size_t>(axes[static_cast<size_t>(i)])];
    // The memory order is kept when the axes of size > 1 stay in the same relative order.
    std::vector<int> moving;
    for (int a : axes)
        if (m_shape[static_cast<size_t>(a)] != 1)
            moving.push_back(a);
    if (std::is_sorted(moving.begin(), moving.end()))
        return reshaped(outShape);

    std::vector<int64_t> inStrides(static_cast<size_t>(r), 1);
    for (int i = r - 2; i >= 0; --i)
        inStrides[static_cast<size_t>(i)] = inStrides[static_cast<size_t>(i) + 1] * m_shape[static_cast<size_t>(i) + 1];
    Tensor out = uninitialized(outShape);
    std::vector<int64_t> index(static_cast<size_t>(r), 0);
    const float *src = data();
    float *dst = out.data();
    for (int64_t n = 0; n < m_size; ++n) {
        int64_t offset = 0;
        for (int i = 0; i < r; ++i)
            offset += index[static_cast<size_t>(i)] * inStrides[static_cast<size_t>(axes[static_cast<size_t>(i)])];
        dst[n] = src[offset];
        for (int i = r - 1; i >= 0; --i) {
            if (++index[static_cast<size_t>(i)] < outShape[static_cast<size_t>(i)])
                break;
            index[static_cast<size_t>(i)] = 0;
        }
    }
    return out;
}

std::string Tensor::shapeText(const std::vector<int64_t> &shape)
{
    std::string s = "[";
    for (size_t i = 0; i < shape.size(); ++i) {
        if (i)
            s += ", ";
        s += std::to_string(shape[i]);
    }
    return s + "]";
}

float *ScratchBuffer::reserve(size_t count)
{
    if (count > m_capacity || !m_data) {
        m_data = allocateFloats(count);
        m_capacity = count;
    }
    return m_data.get();
}

} // namespace tensor
