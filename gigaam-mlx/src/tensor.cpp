/*
 * Holds the CPU maths of a neural network: float arrays with a shape, a thread pool,
 * half-precision conversion and the operations on top. Storage comes in 64-byte aligned blocks
 * from one allocator. Large products and row-wise loops are split over the shared pool, and a
 * split asked for inside a running job is done inline on that thread. CPU features and environment
 * choices are read once into constants at start-up, and each operation picks its AMX, AVX-512,
 * OpenBLAS or scalar path from them. Linear layers, most convolutions and attention all reduce to
 * the matrix products in the middle of the code.
 */
#include "gigaam/tensor.h"

#include "gemmamx.h"

#include <cblas.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cctype>
#include <cstring>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

#include <immintrin.h>
#include <unistd.h>

namespace gigaam {

namespace {

// Rounds the byte count up to a multiple of 64, as aligned_alloc wants a size that is a multiple
// of the alignment. 17 floats are 68 bytes and take 128. A count of 0 still takes 64 bytes, so an
// empty tensor has a non-null pointer and can be told from one without values. The deleter calls
// free because memory from aligned_alloc must not go to delete.
std::shared_ptr<float> allocateFloats(size_t count)
{
    size_t bytes = std::max<size_t>(64, (count * sizeof(float) + 63) / 64 * 64);
    void *p = std::aligned_alloc(64, bytes);
    if (!p)
        throw std::bad_alloc();
    return std::shared_ptr<float>(static_cast<float *>(p), [](float *q) { std::free(q); });
}

// Multiplies the dimensions; an empty shape gives 1, the size of a scalar, and a zero dimension
// gives 0.
int64_t shapeProduct(const std::vector<int64_t> &shape)
{
    int64_t n = 1;
    for (int64_t d : shape) {
        if (d < 0)
            throw std::invalid_argument("negative tensor dimension");
        // The division tests for overflow before the multiplication, since signed overflow is
        // undefined; a zero dimension is let through first to avoid dividing by it.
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
    // The allocator returns raw memory, so the zeros that this constructor promises are written
    // here.
    std::memset(m_data.get(), 0, static_cast<size_t>(m_size) * sizeof(float));
}

// Copies the values, which must number at least the product of the shape. m_size reads m_shape and
// m_data reads m_size, and members are initialised in the order of their declaration, so the class
// must declare them in this order.
Tensor::Tensor(std::vector<int64_t> shape, const float *values)
    : m_shape(std::move(shape))
    , m_size(shapeProduct(m_shape))
    , m_data(allocateFloats(static_cast<size_t>(m_size)))
{
    // An empty tensor may come with a null values pointer, which memcpy must not be given.
    if (m_size)
        std::memcpy(m_data.get(), values, static_cast<size_t>(m_size) * sizeof(float));
}

// Skips the zero fill for results that are overwritten in full. Each element has to be written
// before it is read.
Tensor Tensor::uninitialized(std::vector<int64_t> shape)
{
    Tensor t;
    t.m_shape = std::move(shape);
    t.m_size = shapeProduct(t.m_shape);
    t.m_data = allocateFloats(static_cast<size_t>(t.m_size));
    return t;
}

// A negative axis counts from the end: -1 on a rank 3 tensor becomes 2. The range is checked by an
// assert, which is absent when NDEBUG is defined.
int64_t Tensor::dim(int axis) const
{
    int r = rank();
    if (axis < 0)
        axis += r;
    assert(axis >= 0 && axis < r);
    return m_shape[static_cast<size_t>(axis)];
}

// Replaces only the shape, so the element order stays as it is and [2, 6] can become [3, 4] but
// not [3, 5].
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

// Keeps shape and size but leaves the data pointer null. Such a tensor can still describe a weight
// whose values live in a PackedWeight; linear tests for the null pointer before it needs the plain
// values.
Tensor Tensor::withoutValues() const
{
    Tensor t;
    t.m_shape = m_shape;
    t.m_size = m_size;
    return t;
}

// Axis i of the result is axis axes[i] of this tensor, and axes must name each axis once. A pure
// change of shape is handled by reshaped; otherwise the elements are gathered one by one into a
// new tensor.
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
    // Axes of size 1 add nothing to an element's offset, so they may move freely. Shape [2, 1, 3]
    // with axes {1, 0, 2} leaves the moving axes 0 and 2 in order and becomes a reshape to [1, 2,
    // 3].
    for (int a : axes)
        if (m_shape[static_cast<size_t>(a)] != 1)
            moving.push_back(a);
    if (std::is_sorted(moving.begin(), moving.end()))
        return reshaped(outShape);

    // Row-major strides of the source: the last axis has stride 1 and each earlier one the product
    // of the sizes behind it, so [2, 3] gives {3, 1}.
    std::vector<int64_t> inStrides(static_cast<size_t>(r), 1);
    for (int i = r - 2; i >= 0; --i)
        inStrides[static_cast<size_t>(i)] = inStrides[static_cast<size_t>(i) + 1] * m_shape[static_cast<size_t>(i) + 1];
    Tensor out = uninitialized(outShape);
    std::vector<int64_t> index(static_cast<size_t>(r), 0);
    const float *src = data();
    float *dst = out.data();
    // Walks the output in memory order and finds the source offset of each element. For [2, 3]
    // with axes {1, 0} the output index (0, 1) maps to 0 * 1 + 1 * 3 = 3, so the source is read in
    // the order 0, 3, 1, 4, 2, 5.
    for (int64_t n = 0; n < m_size; ++n) {
        int64_t offset = 0;
        for (int i = 0; i < r; ++i)
            offset += index[static_cast<size_t>(i)] * inStrides[static_cast<size_t>(axes[static_cast<size_t>(i)])];
        dst[n] = src[offset];
        // Advances the index like an odometer: the last axis counts up, and on reaching its size
        // it returns to 0 and carries into the axis before it.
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

// Grows on demand and never shrinks. A larger request replaces the block without copying, so old
// contents are lost and earlier pointers must not be used after it. The null test makes a first
// request for 0 floats return a real block too.
float *ScratchBuffer::reserve(size_t count)
{
    if (count > m_capacity || !m_data) {
        m_data = allocateFloats(count);
        m_capacity = count;
    }
    return m_data.get();
}

// ---- Compute pool ----------------------------------------------------------------------

namespace {
// Set while this thread runs items of a job. A nested parallelFor or parallelRanges sees it and
// runs inline; taking submitMutex again on the submitting thread would deadlock.
thread_local bool tl_insideJob = false;
}

// State shared by the submitting thread and the workers. The job fields are written under mutex
// before the workers are woken, while items and worker numbers are handed out through atomics
// without a lock.
struct ComputePool::Impl {
    std::mutex submitMutex; // one job at a time
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done;
    std::vector<std::thread> workers;
    int threads = 1;

    // The current job.
    const std::function<void(int64_t, int)> *body = nullptr;
    // Number of items in the job; indices run from 0 to count - 1.
    int64_t count = 0;
    std::atomic<int64_t> next{0};
    std::atomic<int> nextWorkerId{1};
    uint64_t generation = 0;
    int active = 0;
    bool stopping = false;

    // Takes items until the counter passes count. Fetching an index and raising the counter is one
    // atomic step, so no two threads get the same item, and a slow item does not hold back the
    // others. Worker numbers begin at 1 because the submitting thread uses 0.
    void runItems()
    {
        int worker = nextWorkerId.fetch_add(1);
        tl_insideJob = true;
        for (;;) {
            int64_t i = next.fetch_add(1);
            if (i >= count)
                break;
            (*body)(i, worker);
        }
        tl_insideJob = false;
    }

    void workerLoop()
    {
        uint64_t seen = 0;
        for (;;) {
            {
                // The lock covers only the wait and the bookkeeping; the items themselves run
                // unlocked, or the workers would take turns.
                std::unique_lock lock(mutex);
                wake.wait(lock, [&] { return stopping || generation != seen; });
                if (stopping)
                    return;
                seen = generation;
            }
            runItems();
            {
                std::lock_guard lock(mutex);
                if (--active == 0)
                    done.notify_one();
            }
        }
    }

    // Ends the old workers and starts n - 1 new ones, since the submitting thread does a share of
    // each job itself. With n of 1 or less there are no workers and parallelFor runs its loop
    // inline.
    void start(int n)
    {
        stop();
        threads = std::max(1, n);
        stopping = false;
        for (int i = 1; i < threads; ++i)
            workers.emplace_back([this] { workerLoop(); });
    }

    void stop()
    {
        {
            // The flag is set under the mutex so that a worker between testing its wait condition
            // and going to sleep cannot miss the wake-up.
            std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        // A worker tests the flag only between jobs, so the join waits for items in progress.
        for (auto &t : workers)
            t.join();
        workers.clear();
    }
};

ComputePool::ComputePool()
    : m_impl(std::make_unique<Impl>())
{
    // OpenBLAS stays on the calling thread; the pool does the splitting.
    openblas_set_num_threads(1);
    // sysconf returns -1 on failure, in which case the pool has one thread.
    long cpus = sysconf(_SC_NPROCESSORS_ONLN);
    m_impl->start(cpus > 0 ? static_cast<int>(cpus) : 1);
}

ComputePool::~ComputePool()
{
    m_impl->stop();
}

// The local static is built on first use, and the language guarantees that concurrent first calls
// build it once. That first use is also what puts OpenBLAS on one thread.
ComputePool &ComputePool::shared()
{
    static ComputePool pool;
    return pool;
}

int ComputePool::threadCount() const
{
    return m_impl->threads;
}

// Holding submitMutex keeps jobs out while the threads are replaced. It must not be called from
// inside a job: the submitting thread holds that mutex until the job ends.
void ComputePool::setThreadCount(int count)
{
    std::lock_guard submit(m_impl->submitMutex);
    openblas_set_num_threads(1);
    m_impl->start(count);
}

// Calls body(i, worker) once for each i from 0 to n - 1, in no fixed order, and returns after the
// last item. Worker numbers lie below the thread count, so they can index per-thread storage;
// inline runs use 0.
void ComputePool::parallelFor(int64_t n, const std::function<void(int64_t, int)> &body)
{
    if (n <= 0)
        return;
    Impl &p = *m_impl;
    if (tl_insideJob || n == 1 || p.threads == 1) {
        for (int64_t i = 0; i < n; ++i)
            body(i, 0);
        return;
    }
    // Held to the end of the job, as there is only one set of job fields; a second submitting
    // thread waits here.
    std::lock_guard submit(p.submitMutex);
    {
        std::lock_guard lock(p.mutex);
        p.body = &body;
        p.count = n;
        p.next.store(0);
        p.nextWorkerId.store(1);
        p.active = static_cast<int>(p.workers.size());
        // The new generation is what the sleeping workers test for, so it changes under the same
        // mutex as the fields they read after waking.
        ++p.generation;
    }
    p.wake.notify_all();
    // The caller is worker 0.
    tl_insideJob = true;
    for (;;) {
        int64_t i = p.next.fetch_add(1);
        if (i >= n)
            break;
        body(i, 0);
    }
    tl_insideJob = false;
    std::unique_lock lock(p.mutex);
    // The workers call the function through a pointer to the caller's object, so the method has to
    // wait for them before it returns and that object may disappear.
    p.done.wait(lock, [&] { return p.active == 0; });
    p.body = nullptr;
}

// Splits 0..n into contiguous ranges, at most one per thread, and limits their number to n /
// minPerRange so that small work is not spread thin. With n = 100, a minimum of 16 and 8 threads
// there are 6 parts, with edges 0, 16, 33, 50, 66, 83 and 100.
void ComputePool::parallelRanges(int64_t n, const std::function<void(int64_t, int64_t)> &body,
                                 int64_t minPerRange)
{
    if (n <= 0)
        return;
    int64_t parts = std::min<int64_t>(threadCount(), std::max<int64_t>(1, n / std::max<int64_t>(1, minPerRange)));
    if (parts <= 1 || tl_insideJob) {
        body(0, n);
        return;
    }
    parallelFor(parts, [&](int64_t part, int) {
        // Both edges use the same formula, so the end of one part is the start of the next: no
        // gaps or overlaps, and the sizes differ by at most 1.
        int64_t begin = n * part / parts;
        int64_t end = n * (part + 1) / parts;
        if (begin < end)
            body(begin, end);
    });
}

// ---- Half precision --------------------------------------------------------------------

float halfToFloat(uint16_t h)
{
    uint32_t sign = static_cast<uint32_t>(h & 0x8000u) << 16;
    uint32_t exponent = (h >> 10) & 0x1fu;
    uint32_t mantissa = h & 0x3ffu;
    uint32_t bits;
    if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            // Subnormal: normalise the mantissa.
            int e = -1;
            // Shifts the leading one up to bit 10, where a normal number has its implicit one, and
            // lowers the exponent to match. The smallest subnormal, mantissa 1, takes ten shifts,
            // so e ends at 9 and the exponent is 112 - 9 = 103, which is 2^-24.
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400u) == 0);
            bits = sign | (static_cast<uint32_t>(127 - 15 - e) << 23) | ((mantissa & 0x3ffu) << 13);
        }
    } else if (exponent == 31) {
        // An all-ones exponent stays all ones: mantissa 0 is infinity and the rest are NaN with
        // their payload bits kept.
        bits = sign | 0x7f800000u | (mantissa << 13);
    } else {
        bits = sign | ((exponent + 127 - 15) << 23) | (mantissa << 13);
    }
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

namespace {
// The target attribute allows these instructions in this function alone, so it may be called only
// after the CPU test in halfToFloat. Eight values go per step, and the scalar version takes the up
// to seven that remain.
__attribute__((target("avx,f16c"))) void halfToFloatF16C(const uint16_t *src, float *dst, size_t count)
{
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    for (; i < count; ++i)
        dst[i] = halfToFloat(src[i]);
}
} // namespace

void halfToFloat(const uint16_t *src, float *dst, size_t count)
{
    static const bool f16c = __builtin_cpu_supports("f16c") && __builtin_cpu_supports("avx");
    if (f16c) {
        halfToFloatF16C(src, dst, count);
        return;
    }
    for (size_t i = 0; i < count; ++i)
        dst[i] = halfToFloat(src[i]);
}

// Narrows with rounding to the nearest half, ties to even, by cases on the magnitude bits:
// comparing them as integers orders non-negative floats by value. The sign is split off first and
// put back in each return.
uint16_t floatToHalf(float value)
{
    uint32_t x;
    std::memcpy(&x, &value, sizeof x);
    uint32_t sign = (x >> 16) & 0x8000u;
    uint32_t absx = x & 0x7fffffffu;
    // For a NaN the bit 0x200 is set, as the payload could lose its set bits in the shift and the
    // result would then read as infinity.
    if (absx >= 0x7f800000u) // inf or NaN
        return static_cast<uint16_t>(sign | 0x7c00u | (absx > 0x7f800000u ? 0x200u | ((absx >> 13) & 0x3ffu) : 0));
    // Must come before the general case: larger exponents would not fit the five bits and would
    // run into the sign.
    if (absx >= 0x477ff000u) // rounds to or beyond 65520: infinity
        return static_cast<uint16_t>(sign | 0x7c00u);
    if (absx < 0x38800000u) { // below the smallest normal half: subnormal or zero
        float f;
        std::memcpy(&f, &absx, sizeof f);
        // Scale so that one half-subnormal unit (2^-24) is 1, then round to nearest even.
        float scaled = f * 16777216.0f;
        // The product is exact, being a multiplication by 2^24, so the only rounding is here,
        // under the current rounding mode, by default to even. 2^-25 becomes 0.5 and rounds to 0.
        // A value just under 2^-14 can round up to 1024, which is 0x400, the smallest normal half.
        uint32_t m = static_cast<uint32_t>(std::nearbyint(scaled));
        return static_cast<uint16_t>(sign | m);
    }
    uint32_t exponent = ((absx >> 23) - 127 + 15);
    uint32_t mantissa = absx & 0x7fffffu;
    uint32_t half = (exponent << 10) | (mantissa >> 13);
    // The 13 bits that do not fit decide the rounding, with 0x1000 as the exact midpoint. A float
    // just under 2 gives 0x3fff with a remainder above the midpoint and becomes 0x4000, which is
    // 2.0.
    uint32_t rest = mantissa & 0x1fffu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u)))
        ++half; // carries into the exponent correctly
    return static_cast<uint16_t>(sign | half);
}

namespace {
// Defined further down beside the constants they report; declared here so that kernelDescription
// can use them.
bool gemmIsOwnAvx512();
bool linearOnAmx();
}

// Reports the kernels in use as one line of text. The GEMM and linear entries come from the same
// constants that the dispatch uses, so they tell what runs and not only what the CPU offers.
std::string kernelDescription()
{
    std::string s = "OpenBLAS ";
    if (const char *core = openblas_get_corename())
        s += core;
    if (const char *config = openblas_get_config()) {
        s += " (";
        s += config;
        s += ")";
    }
    s += "; CPU:";
    if (__builtin_cpu_supports("avx2"))
        s += " avx2";
    if (__builtin_cpu_supports("fma"))
        s += " fma";
    if (__builtin_cpu_supports("avx512f"))
        s += " avx512f";
    if (__builtin_cpu_supports("f16c"))
        s += " f16c";
    s += gemmIsOwnAvx512() ? "; GEMM: own AVX-512 F32 kernel" : "; GEMM: OpenBLAS";
    if (linearOnAmx())
        s += "; linear layers: AMX tiles, three bf16 products per F32 product";
    if (const char *env = std::getenv("OPENBLAS_CORETYPE")) {
        s += "; OPENBLAS_CORETYPE=";
        s += env;
    }
    return s;
}

// ---- Vector kernels -------------------------------------------------------------------
// exp on 16 lanes (Cephes polynomial, about 1 ulp), used by softmax and the activations where
// the CPU has AVX-512; other CPUs take the scalar loops.

namespace {

// Filled during static initialisation. Until then it reads as false, so an operation called from
// another static initialiser may take the scalar loops.
const bool kHasAvx512 = __builtin_cpu_supports("avx512f");

// Writes x as n * ln 2 + r with n whole, evaluates e^r by a polynomial and multiplies by 2^n. For
// x = 1, n is 1 and r is 0.30685, and 1.35914 * 2 = 2.71828.
__attribute__((target("avx512f"))) inline __m512 exp16(__m512 x)
{
    // The clamp keeps results finite and above zero: an input far below the range gives about
    // 1.6e-38, where std::exp would reach 0.
    x = _mm512_min_ps(_mm512_max_ps(x, _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
    const __m512 n = _mm512_roundscale_ps(_mm512_mul_ps(x, _mm512_set1_ps(1.44269504088896341f)),
                                          _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    // Subtracts n * ln 2 in two steps, 0.693359375 and then -0.000212194440. The first constant
    // has few significant bits, so its product with n loses nothing and r stays accurate.
    __m512 r = _mm512_fnmadd_ps(n, _mm512_set1_ps(0.693359375f), x);
    r = _mm512_fnmadd_ps(n, _mm512_set1_ps(-2.12194440e-4f), r);
    __m512 y = _mm512_set1_ps(1.9875691500e-4f);
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.3981999507e-3f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(8.3334519073e-3f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(4.1665795894e-2f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(1.6666665459e-1f));
    y = _mm512_fmadd_ps(y, r, _mm512_set1_ps(5.0000001201e-1f));
    y = _mm512_fmadd_ps(y, _mm512_mul_ps(r, r), r);
    y = _mm512_add_ps(y, _mm512_set1_ps(1.0f));
    return _mm512_scalef_ps(y, n);
}

// Computes x * sigmoid(x) in place as x / (1 + e^-x). With n = 37, two vectors cover 32 elements
// and the scalar loop the last 5; the other AVX-512 row functions split their rows the same way.
__attribute__((target("avx512f"))) void siluAvx512(float *x, int64_t n)
{
    int64_t i = 0;
    const __m512 one = _mm512_set1_ps(1.0f);
    for (; i + 16 <= n; i += 16) {
        __m512 v = _mm512_loadu_ps(x + i);
        __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), v));
        _mm512_storeu_ps(x + i, _mm512_div_ps(v, _mm512_add_ps(one, e)));
    }
    for (; i < n; ++i)
        x[i] = x[i] / (1.0f + std::exp(-x[i]));
}

// Multiplies each a by the sigmoid of the matching b, written as a division to save a
// multiplication.
__attribute__((target("avx512f"))) void gluAvx512(const float *a, const float *b, float *o, int64_t n)
{
    int64_t i = 0;
    const __m512 one = _mm512_set1_ps(1.0f);
    for (; i + 16 <= n; i += 16) {
        __m512 e = exp16(_mm512_sub_ps(_mm512_setzero_ps(), _mm512_loadu_ps(b + i)));
        _mm512_storeu_ps(o + i, _mm512_div_ps(_mm512_loadu_ps(a + i), _mm512_add_ps(one, e)));
    }
    for (; i < n; ++i)
        o[i] = a[i] / (1.0f + std::exp(-b[i]));
}

// Subtracts the row's maximum before the exponential. The largest exponent is then 0, so nothing
// overflows and the sum is at least 1, while the quotients stay the same.
__attribute__((target("avx512f"))) void softmaxRowAvx512(float *row, int64_t n)
{
    int64_t i = 0;
    __m512 vmax = _mm512_set1_ps(-INFINITY);
    for (; i + 16 <= n; i += 16)
        vmax = _mm512_max_ps(vmax, _mm512_loadu_ps(row + i));
    // In a row shorter than 16 the vector loop does not run and this is -infinity, which the
    // scalar loop then replaces.
    float m = _mm512_reduce_max_ps(vmax);
    for (; i < n; ++i)
        m = std::max(m, row[i]);
    const __m512 vm = _mm512_set1_ps(m);
    __m512 vsum = _mm512_setzero_ps();
    for (i = 0; i + 16 <= n; i += 16) {
        __m512 e = exp16(_mm512_sub_ps(_mm512_loadu_ps(row + i), vm));
        _mm512_storeu_ps(row + i, e);
        vsum = _mm512_add_ps(vsum, e);
    }
    float sum = _mm512_reduce_add_ps(vsum);
    for (; i < n; ++i) {
        row[i] = std::exp(row[i] - m);
        sum += row[i];
    }
    const __m512 inv = _mm512_set1_ps(1.0f / sum);
    for (i = 0; i + 16 <= n; i += 16)
        _mm512_storeu_ps(row + i, _mm512_mul_ps(_mm512_loadu_ps(row + i), inv));
    for (; i < n; ++i)
        row[i] *= 1.0f / sum;
}


// Three passes: mean, variance (divided by n, not n - 1), then output. Each dst element is written
// in the last pass right after its own src element is read, so src and dst may be the same row, as
// layerNorm has it.
__attribute__((target("avx512f"))) void layerNormRowAvx512(const float *src, float *dst, int64_t n, const float *weight,
                                                           const float *bias, float eps)
{
    __m512 s = _mm512_setzero_ps();
    int64_t i = 0;
    for (; i + 16 <= n; i += 16)
        s = _mm512_add_ps(s, _mm512_loadu_ps(src + i));
    float sum = _mm512_reduce_add_ps(s);
    for (; i < n; ++i)
        sum += src[i];
    const float mean = sum / static_cast<float>(n);
    const __m512 vm = _mm512_set1_ps(mean);
    __m512 q = _mm512_setzero_ps();
    for (i = 0; i + 16 <= n; i += 16) {
        __m512 d = _mm512_sub_ps(_mm512_loadu_ps(src + i), vm);
        q = _mm512_fmadd_ps(d, d, q);
    }
    float var = _mm512_reduce_add_ps(q);
    for (; i < n; ++i)
        var += (src[i] - mean) * (src[i] - mean);
    var /= static_cast<float>(n);
    // eps is added under the root, so a row of equal values divides by sqrt(eps) and not by zero.
    const float inv = 1.0f / std::sqrt(var + eps);
    const __m512 vi = _mm512_set1_ps(inv);
    for (i = 0; i + 16 <= n; i += 16) {
        __m512 d = _mm512_mul_ps(_mm512_sub_ps(_mm512_loadu_ps(src + i), vm), vi);
        _mm512_storeu_ps(dst + i, _mm512_fmadd_ps(d, _mm512_loadu_ps(weight + i), _mm512_loadu_ps(bias + i)));
    }
    for (; i < n; ++i)
        dst[i] = (src[i] - mean) * inv * weight[i] + bias[i];
}

} // namespace

// ---- AVX-512 F32 GEMM ----------------------------------------------------------------
// C = alpha·A·op(B) + beta·C with a 14×32 register tile (28 accumulators). B is packed into
// 32-column panels and A into 14-row panels per K block, zero padded, so edges need no
// special kernel; only the stores are masked. Products stay F32 with F32 accumulation.

namespace {

// 28 accumulators, two vectors of B and one broadcast element of A use 31 of the 32 registers. A
// 256 × 32 chunk of B is 32 KiB. kMc has to stay a multiple of kMr so that only the last panel of
// a range can be short.
constexpr int64_t kMr = 14, kNr = 32, kKc = 256, kMc = 36 * kMr;
// Where OpenBLAS itself runs AVX-512 kernels it stays; where the machine holds it on AVX2
// (OPENBLAS_CORETYPE) the own kernel is faster. GIGAAM_GEMM=own or =blas overrides.
bool useOwnGemm()
{
    // Tested before the environment, so GIGAAM_GEMM=own cannot choose instructions that the CPU
    // lacks.
    if (!__builtin_cpu_supports("avx512f"))
        return false;
    if (const char *choice = std::getenv("GIGAAM_GEMM")) {
        if (std::strcmp(choice, "own") == 0)
            return true;
        if (std::strcmp(choice, "blas") == 0)
            return false;
    }
    std::string core = openblas_get_corename() ? openblas_get_corename() : "";
    // The names are compared in lower case. A core reported as Haswell on a CPU with AVX-512
    // selects the own kernel, while SkylakeX leaves the work to OpenBLAS.
    std::transform(core.begin(), core.end(), core.begin(), [](unsigned char c) { return std::tolower(c); });
    return core != "skylakex" && core != "cooperlake" && core != "sapphirerapids";
}
// Decided once at start-up; a later change to the environment has no effect.
const bool kGemmAvx512 = useOwnGemm();
bool gemmIsOwnAvx512()
{
    return kGemmAvx512;
}

// Linear layers go to AMX tiles where the CPU and the kernel allow them, unless GIGAAM_GEMM
// names another kernel.
bool useAmx()
{
    const char *choice = std::getenv("GIGAAM_GEMM");
    if (choice && *choice && std::strcmp(choice, "amx") != 0)
        return false;
    return amx::available();
}
const bool kLinearAmx = useAmx();
bool linearOnAmx()
{
    return kLinearAmx;
}

// Panel p of packed B holds rows k = 0..K-1 of 32 consecutive columns.
void packB(const float *B, int64_t ldb, bool transB, int64_t N, int64_t K, int64_t p, float *dst)
{
    const int64_t n0 = p * kNr, nn = std::min(kNr, N - n0);
    if (transB) {
        // k outermost: the stores run in order and the 32 source rows stay in L1.
        const float *src = B + n0 * ldb;
        for (int64_t k = 0; k < K; ++k) {
            float *d = dst + k * kNr;
            for (int64_t j = 0; j < nn; ++j)
                d[j] = src[j * ldb + k];
            for (int64_t j = nn; j < kNr; ++j)
                d[j] = 0.0f;
        }
    } else {
        for (int64_t k = 0; k < K; ++k) {
            const float *src = B + k * ldb + n0;
            float *d = dst + k * kNr;
            std::memcpy(d, src, static_cast<size_t>(nn) * sizeof(float));
            for (int64_t j = nn; j < kNr; ++j)
                d[j] = 0.0f;
        }
    }
}

// Rows m0..m0+mc of A, columns k0..k0+kc, scaled by alpha, as 14-row panels [k][14].
void packA(const float *A, int64_t lda, int64_t m0, int64_t mc, int64_t k0, int64_t kc, float alpha, float *dst)
{
    for (int64_t i0 = 0; i0 < mc; i0 += kMr) {
        const int64_t mr = std::min(kMr, mc - i0);
        float *d = dst + i0 * kc;
        for (int64_t i = 0; i < kMr; ++i) {
            if (i < mr) {
                const float *src = A + (m0 + i0 + i) * lda + k0;
                if (alpha == 1.0f)
                    for (int64_t k = 0; k < kc; ++k)
                        d[k * kMr + i] = src[k];
                else
                    for (int64_t k = 0; k < kc; ++k)
                        d[k * kMr + i] = alpha * src[k];
            } else {
                for (int64_t k = 0; k < kc; ++k)
                    d[k * kMr + i] = 0.0f;
            }
        }
    }
}

// One 14×32 tile over kc: C[mr, nn] = acc (+ beta·C on the first K block, + C on the others).
__attribute__((target("avx512f"))) void microKernel(int64_t kc, const float *Ap, const float *Bp, float *C,
                                                     int64_t ldc, int64_t mr, int64_t nn, float beta, bool first)
{
    __m512 c0[kMr], c1[kMr];
    for (int i = 0; i < kMr; ++i) {
        c0[i] = _mm512_setzero_ps();
        c1[i] = _mm512_setzero_ps();
    }
    if (!first || beta != 0.0f)
        for (int64_t i = 0; i < mr; ++i) {
            _mm_prefetch(reinterpret_cast<const char *>(C + i * ldc), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char *>(C + i * ldc + 16), _MM_HINT_T0);
        }
#pragma GCC unroll 4
    for (int64_t k = 0; k < kc; ++k) {
        const __m512 b0 = _mm512_loadu_ps(Bp + k * kNr);
        const __m512 b1 = _mm512_loadu_ps(Bp + k * kNr + 16);
        const float *a = Ap + k * kMr;
        // Prefetches some steps ahead. Near the end of a panel these addresses pass its end, which
        // is harmless because a prefetch is a hint and does not fault.
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(Bp + (k + 8) * kNr + 16), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char *>(a + 16 * kMr), _MM_HINT_T0);
#pragma GCC unroll 14
        for (int i = 0; i < kMr; ++i) {
            const __m512 av = _mm512_set1_ps(a[i]);
            c0[i] = _mm512_fmadd_ps(av, b0, c0[i]);
            c1[i] = _mm512_fmadd_ps(av, b1, c1[i]);
        }
    }
    // One mask bit per real column. With nn = 20, m0 is 0xFFFF and m1 is 0xF; with nn = 5, m0 is
    // 0x1F and m1 is 0. Masked lanes are neither read nor written, so a narrow tile does not touch
    // memory beside C.
    const __mmask16 m0 = nn >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << nn) - 1);
    const __mmask16 m1 = nn >= 32 ? 0xFFFF : nn <= 16 ? 0 : static_cast<__mmask16>((1u << (nn - 16)) - 1);
    // beta must count once however many K blocks there are. With K = 600 the blocks start at 0,
    // 256 and 512: the first applies beta and the other two add to what is already there.
    const float scale = first ? beta : 1.0f;
    const __m512 vs = _mm512_set1_ps(scale);
#pragma GCC unroll 14
    for (int i = 0; i < kMr; ++i) {
        if (i >= mr)
            break;
        float *row = C + i * ldc;
        __m512 r0 = c0[i], r1 = c1[i];
        // With a scale of 0, C is not read at all, so the output may be uninitialised memory;
        // multiplying a stray NaN by 0 would keep the NaN.
        if (scale != 0.0f) {
            r0 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m0, row), r0);
            r1 = _mm512_fmadd_ps(vs, _mm512_maskz_loadu_ps(m1, row + 16), r1);
        }
        _mm512_mask_storeu_ps(row, m0, r0);
        _mm512_mask_storeu_ps(row + 16, m1, r1);
    }
}

// Packing buffers of one thread: a for blocks of A, b for the whole of packed B.
struct GemmScratch {
    std::vector<float> a, b;
};

GemmScratch &scratch()
{
    static thread_local GemmScratch s;
    return s;
}

// Returns room for at least n floats. Growing may move the storage, so a pointer from an earlier
// call on the same vector must not be kept across it.
float *grow(std::vector<float> &v, size_t n)
{
    if (v.size() < n)
        v.resize(n);
    return v.data();
}

// Rows m0..m1 and panels p0..p1 of C from packed B (panel stride K·32).
__attribute__((target("avx512f"))) void gemmBlock(int64_t m0, int64_t m1, int64_t p0, int64_t p1, int64_t N,
                                                   int64_t K, float alpha, const float *A, int64_t lda,
                                                   const float *Bpacked, float beta, float *C, int64_t ldc)
{
    GemmScratch &s = scratch();
    // Rounds the rows up to whole panels, because packA pads the last one: 20 rows need room for
    // 28.
    const int64_t mcMax = std::min(kMc, ((m1 - m0 + kMr - 1) / kMr) * kMr);
    float *Ap = grow(s.a, static_cast<size_t>(mcMax * std::min(kKc, K)));
    // Row blocks outermost: a block of packed A (up to 504 × 256) stays in L2 while each
    // 256 × 32 chunk of B is read once from memory and kept in L1 across the block.
    for (int64_t mb = m0; mb < m1; mb += kMc) {
        for (int64_t k0 = 0; k0 < K; k0 += kKc) {
            const int64_t kc = std::min(kKc, K - k0);
            const int64_t mc = std::min(kMc, m1 - mb);
            packA(A, lda, mb, mc, k0, kc, alpha, Ap);
            for (int64_t p = p0; p < p1; ++p) {
                const int64_t nn = std::min(kNr, N - p * kNr);
                // A packed panel holds all K rows in sequence, so the current K block starts k0
                // rows of 32 floats into it.
                const float *Bp = Bpacked + p * K * kNr + k0 * kNr;
                for (int64_t i0 = 0; i0 < mc; i0 += kMr)
                    microKernel(kc, Ap + i0 * kc, Bp, C + (mb + i0) * ldc + p * kNr, ldc,
                                std::min(kMr, mc - i0), nn, beta, k0 == 0);
            }
        }
    }
}

void gemmAvx512Single(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                      const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    const int64_t panels = (N + kNr - 1) / kNr;
    float *Bp = grow(scratch().b, static_cast<size_t>(panels * K * kNr));
    for (int64_t p = 0; p < panels; ++p)
        packB(B, ldb, transB, N, K, p, Bp + p * K * kNr);
    gemmBlock(0, M, 0, panels, N, K, alpha, A, lda, Bp, beta, C, ldc);
}

// Runs two jobs in turn: the first packs B one panel per item, the second computes the tiles of C.
// Packing must be complete before any tile starts, and the return of the first parallelFor ensures
// that.
void gemmAvx512Parallel(ComputePool &pool, int64_t M, int64_t N, int64_t K, float alpha, const float *A,
                        int64_t lda, const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    const int threads = pool.threadCount();
    const int64_t panels = (N + kNr - 1) / kNr;
    // The packed weights live in the caller's scratch; the workers only read them.
    float *Bp = grow(scratch().b, static_cast<size_t>(panels * K * kNr));
    pool.parallelFor(panels, [&](int64_t p, int) { packB(B, ldb, transB, N, K, p, Bp + p * K * kNr); });
    // Tiles of whole register tiles; aim for about four tiles per thread so a thread the
    // system holds up does not hold up the whole product.
    const int64_t mPanels = (M + kMr - 1) / kMr;
    // Starts from one tile per 504 rows and splits the columns, then splits the rows further if
    // there are still too few. With M = 1000, N = 512 and 8 threads, mTiles is 2 and nTiles min(16
    // panels, 16) = 16, which makes the 32 tiles wanted.
    int64_t mTiles = std::min<int64_t>(mPanels, (M + kMc - 1) / kMc);
    int64_t nTiles = std::min<int64_t>(panels, std::max<int64_t>(1, (4 * threads + mTiles - 1) / mTiles));
    if (mTiles * nTiles < 4 * threads)
        mTiles = std::min<int64_t>(mPanels, (4 * threads + nTiles - 1) / nTiles);
    pool.parallelFor(mTiles * nTiles, [&](int64_t t, int) {
        const int64_t mt = t / nTiles, nt = t % nTiles;
        // Edges are computed in whole panels and then multiplied by 14; min(M, ...) cuts the last,
        // partly filled panel. Whole panels keep two threads from sharing a register tile.
        const int64_t m0 = std::min(M, mPanels * mt / mTiles * kMr), m1 = std::min(M, mPanels * (mt + 1) / mTiles * kMr);
        const int64_t p0 = panels * nt / nTiles, p1 = panels * (nt + 1) / nTiles;
        if (m0 < m1 && p0 < p1)
            gemmBlock(m0, m1, p0, p1, N, K, alpha, A, lda, Bp, beta, C, ldc);
    });
}

} // namespace

// ---- Operations ------------------------------------------------------------------------

namespace ops {

namespace {
// Every BLAS call goes through here first: creating the pool keeps OpenBLAS on one thread.
void ensureSingleThreadedBlas()
{
    static const bool once = (ComputePool::shared(), true);
    (void)once;
}
} // namespace

// Computes C = alpha * A * op(B) + beta * C on the calling thread, which makes it the product to
// use inside pool jobs. The leading dimensions count floats from one row to the next.
void gemmSingle(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    ensureSingleThreadedBlas();
    if (M <= 0 || N <= 0)
        return;
    // With no inner dimension the product is zero and only beta * C remains. A beta of 0 writes
    // zeros without reading C.
    if (K <= 0) {
        for (int64_t i = 0; i < M; ++i)
            for (int64_t j = 0; j < N; ++j)
                C[i * ldc + j] = beta == 0.0f ? 0.0f : beta * C[i * ldc + j];
        return;
    }
    if (kGemmAvx512) {
        gemmAvx512Single(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, transB ? CblasTrans : CblasNoTrans,
                static_cast<blasint>(M), static_cast<blasint>(N), static_cast<blasint>(K), alpha, A,
                static_cast<blasint>(lda), B, static_cast<blasint>(ldb), beta, C,
                static_cast<blasint>(ldc));
}

// Splits the product over the pool when it is large enough to pay. 100 × 100 × 100 counts 2e6
// operations and stays on the caller; 200 × 100 × 100 reaches 4e6 and is split.
void gemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
          const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc)
{
    ComputePool &pool = ComputePool::shared();
    const int threads = pool.threadCount();
    const double flops = 2.0 * static_cast<double>(M) * static_cast<double>(N) * static_cast<double>(K);
    if (threads == 1 || flops < 4.0e6) {
        gemmSingle(M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    if (kGemmAvx512 && K > 0 && M > 0 && N > 0) {
        gemmAvx512Parallel(pool, M, N, K, alpha, A, lda, B, ldb, transB, beta, C, ldc);
        return;
    }
    // Tile over the larger of the two output sides in blocks of whole 16-column groups, so
    // every thread packs only its share of the weights.
    if (N >= M) {
        // Twice as many tiles as threads, taken dynamically: a thread that the system holds up
        // does not hold up the whole product.
        const int64_t blocks = (N + 15) / 16;
        const int64_t tiles = std::min<int64_t>(blocks, 2 * threads);
        pool.parallelFor(tiles, [&](int64_t tile, int) {
            // Edges fall on multiples of 16 columns except the last. With N = 100 and 4 threads
            // there are 7 blocks and 7 tiles, the last covering columns 96 to 99.
            int64_t n0 = blocks * tile / tiles * 16, n1 = std::min(N, blocks * (tile + 1) / tiles * 16);
            if (n0 >= n1)
                return;
            // Column n0 of op(B) is row n0 of B when B is transposed, so the start moves by rows
            // in one case and by columns in the other.
            const float *Bp = transB ? B + n0 * ldb : B + n0;
            gemmSingle(M, n1 - n0, K, alpha, A, lda, Bp, ldb, transB, beta, C + n0, ldc);
        });
    } else {
        pool.parallelRanges(M, [&](int64_t m0, int64_t m1) {
            gemmSingle(m1 - m0, N, K, alpha, A + m0 * lda, lda, B, ldb, transB, beta, C + m0 * ldc, ldc);
        }, 8);
    }
}

} // namespace ops

// A weight matrix laid out ahead for the AMX tiles. The two sizes are kept so that linear can tell
// whether the layout belongs to the shape of the weight it is given.
struct PackedWeight {
    int64_t out = 0, in = 0;
    amx::PackedB tiles;
};

namespace ops {

namespace {
// Below a tile's rows the F32 kernels waste less (a weight laid out ahead takes the tiles anyway).
bool linearTakesAmx(int64_t rows)
{
    return kLinearAmx && rows >= 16;
}
} // namespace

// Returns null when the tiles are not in use or the weight is not a matrix; linear accepts a null
// layout and works from the plain values.
std::shared_ptr<const PackedWeight> packWeight(const Tensor &weight)
{
    if (!kLinearAmx || weight.rank() != 2)
        return nullptr;
    auto p = std::make_shared<PackedWeight>();
    p->out = weight.dim(0);
    p->in = weight.dim(1);
    amx::packWeights(weight.data(), p->in, p->out, p->in, p->tiles);
    return p;
}

// Computes y = x * weight^T + bias for rows of x, with the weight stored as [out, in]. The bias is
// first copied into each row of y and the product added with a beta of 1; without a bias, beta is
// 0 and y need not be initialised.
void linear(const float *x, int64_t rows, const Tensor &weight, const Tensor *bias, float *y,
            const PackedWeight *packed)
{
    const int64_t out = weight.dim(0), in = weight.dim(1);
    if (bias) {
        for (int64_t r = 0; r < rows; ++r)
            std::memcpy(y + r * out, bias->data(), static_cast<size_t>(out) * sizeof(float));
    }
    if (rows <= 0 || out <= 0)
        return;
    // Only the shape is compared, so the caller must pass the layout made from this very weight. A
    // layout that does not fit is ignored and the plain values are used.
    const bool fits = packed && packed->out == out && packed->in == in;
    if (in > 0 && (fits || linearTakesAmx(rows))) {
        if (!fits && !weight.data())
            throw std::invalid_argument("linear: weight " + Tensor::shapeText(weight.shape()) +
                                        " has neither values nor a layout of its shape");
        // weight.data() may be null here, but only when the prepared layout is passed along.
        amx::linear(rows, out, in, x, in, weight.data(), in, fits ? &packed->tiles : nullptr, bias ? 1.0f : 0.0f, y,
                    out);
        return;
    }
    if (!weight.data())
        throw std::invalid_argument("linear: weight " + Tensor::shapeText(weight.shape()) + " has no values");
    gemm(rows, out, in, 1.0f, x, in, weight.data(), in, true, bias ? 1.0f : 0.0f, y, out);
}

Tensor linear(const Tensor &x, const Tensor &weight, const Tensor *bias)
{
    if (weight.rank() != 2 || x.dim(-1) != weight.dim(1))
        throw std::invalid_argument("linear: input " + Tensor::shapeText(x.shape()) + " weight " +
                                    Tensor::shapeText(weight.shape()));
    if (bias && bias->size() != weight.dim(0))
        throw std::invalid_argument("linear: bias size mismatch");
    // All leading axes are treated as rows. An input of [2, 50, 768] with a weight of [256, 768]
    // is 100 rows and gives [2, 50, 256].
    std::vector<int64_t> shape = x.shape();
    shape.back() = weight.dim(0);
    Tensor y = Tensor::uninitialized(shape);
    linear(x.data(), x.size() / x.dim(-1), weight, bias, y.data());
    return y;
}

// One matrix-vector product without the pool. x holds in values and y holds out values; a bias, if
// given, is placed in y first and added through the beta of 1.
void matVec(const Tensor &weight, const float *x, const float *bias, float *y)
{
    ensureSingleThreadedBlas();
    const int64_t out = weight.dim(0), in = weight.dim(1);
    if (bias)
        std::memcpy(y, bias, static_cast<size_t>(out) * sizeof(float));
    cblas_sgemv(CblasRowMajor, CblasNoTrans, static_cast<blasint>(out), static_cast<blasint>(in), 1.0f,
                weight.data(), static_cast<blasint>(in), x, 1, bias ? 1.0f : 0.0f, y, 1);
}

// Input is [frames, channels] and the weight [output channels, kernel, input channels per group].
// A kernel of one frame is a linear layer, an ungrouped convolution becomes one after its frames
// are gathered, and grouped ones are summed directly.
Tensor conv1d(const Tensor &x, const Tensor &weight, const Tensor *bias, int stride, int padding,
              int groups)
{
    if (x.rank() != 2 || weight.rank() != 3 || stride < 1 || padding < 0 || groups < 1)
        throw std::invalid_argument("conv1d: bad arguments");
    const int64_t T = x.dim(0), cin = x.dim(1);
    const int64_t cout = weight.dim(0), K = weight.dim(1), cinPerGroup = weight.dim(2);
    if (cin % groups != 0 || cout % groups != 0 || cinPerGroup * groups != cin)
        throw std::invalid_argument("conv1d: channels " + std::to_string(cin) + " do not fit weight " +
                                    Tensor::shapeText(weight.shape()) + " with groups " + std::to_string(groups));
    if (bias && bias->size() != cout)
        throw std::invalid_argument("conv1d: bias size mismatch");
    // Frames left for the kernel to move over. T = 100, padding 1, K = 3 and stride 2 give a span
    // of 99 and 49 + 1 = 50 output frames. A kernel longer than the padded input gives an empty
    // result; dividing the negative span would round towards zero and could report a frame.
    const int64_t span = T + 2 * padding - K;
    const int64_t Tout = span < 0 ? 0 : span / stride + 1;
    Tensor y = Tensor::uninitialized({Tout, cout});
    if (Tout == 0)
        return y;
    const int64_t coutPerGroup = cout / groups;
    float *out = y.data();
    const float *in = x.data();
    const float *w = weight.data();

    if (groups == 1 && K == 1 && stride == 1 && padding == 0) {
        linear(in, T, weight.reshaped({cout, cin}), bias, out);
        return y;
    }
    if (groups == 1) {
        // im2col: row t holds the K input frames of output t, zero outside the input.
        const int64_t width = K * cin;
        Tensor col = Tensor::uninitialized({Tout, width});
        float *c = col.data();
        ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
            for (int64_t t = t0; t < t1; ++t) {
                float *row = c + t * width;
                for (int64_t k = 0; k < K; ++k) {
                    // Input frame under kernel position k. With padding 1, output 0 starts at
                    // frame -1, which lies in the padding and is filled with zeros, as the buffer
                    // is uninitialised.
                    int64_t src = t * stride - padding + k;
                    if (src < 0 || src >= T)
                        std::memset(row + k * cin, 0, static_cast<size_t>(cin) * sizeof(float));
                    else
                        std::memcpy(row + k * cin, in + src * cin, static_cast<size_t>(cin) * sizeof(float));
                }
            }
        }, 16);
        // The weight row of an output channel is already ordered kernel position first, then
        // channel, like the gathered rows, so a reshape to [cout, K * cin] is enough.
        linear(c, Tout, weight.reshaped({cout, width}), bias, out);
        return y;
    }
    // Grouped (depthwise when cinPerGroup is 1): direct sums, rows split over the pool.
    ComputePool::shared().parallelRanges(Tout, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t) {
            float *o = out + t * cout;
            for (int64_t oc = 0; oc < cout; ++oc)
                o[oc] = bias ? bias->data()[oc] : 0.0f;
            for (int64_t k = 0; k < K; ++k) {
                int64_t src = t * stride - padding + k;
                if (src < 0 || src >= T)
                    continue;
                const float *xi = in + src * cin;
                // One input and one output channel per group: channel c needs only its own input,
                // and the weight index reduces to c * K + k.
                if (cinPerGroup == 1 && coutPerGroup == 1) {
                    for (int64_t c = 0; c < cout; ++c)
                        o[c] += w[c * K + k] * xi[c];
                    continue;
                }
                for (int64_t oc = 0; oc < cout; ++oc) {
                    // Output channels are grouped in consecutive runs. With 4 outputs in 2 groups,
                    // channel 3 belongs to group 1 and reads the input channels from cinPerGroup
                    // onwards.
                    const int64_t g = oc / coutPerGroup;
                    const float *wk = w + (oc * K + k) * cinPerGroup;
                    const float *xg = xi + g * cinPerGroup;
                    float s = 0.0f;
                    for (int64_t ic = 0; ic < cinPerGroup; ++ic)
                        s += wk[ic] * xg[ic];
                    o[oc] += s;
                }
            }
        }
    }, 8);
    return y;
}

// Normalises each row of n values to mean 0 and variance 1, then applies weight and bias, both of
// which must be given. The scalar path sums in double and the AVX-512 path in float, so the last
// digits can differ between CPUs.
void layerNormInto(const float *src, float *dst, int64_t rows, int64_t n, const float *weight, const float *bias,
                   float eps)
{
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const float *in = src + r * n;
            float *row = dst + r * n;
            if (kHasAvx512) {
                layerNormRowAvx512(in, row, n, weight, bias, eps);
                continue;
            }
            double mean = 0.0;
            for (int64_t i = 0; i < n; ++i)
                mean += in[i];
            mean /= static_cast<double>(n);
            double var = 0.0;
            for (int64_t i = 0; i < n; ++i) {
                double d = in[i] - mean;
                var += d * d;
            }
            var /= static_cast<double>(n);
            const float inv = static_cast<float>(1.0 / std::sqrt(var + static_cast<double>(eps)));
            const float m = static_cast<float>(mean);
            for (int64_t i = 0; i < n; ++i)
                row[i] = (in[i] - m) * inv * weight[i] + bias[i];
        }
    }, 16);
}

void layerNorm(float *x, int64_t rows, int64_t n, const float *weight, const float *bias, float eps)
{
    layerNormInto(x, x, rows, n, weight, bias, eps);
}

void relu(float *x, int64_t n)
{
    // A NaN fails the comparison and becomes 0.
    for (int64_t i = 0; i < n; ++i)
        x[i] = x[i] > 0.0f ? x[i] : 0.0f;
}

void silu(float *x, int64_t n)
{
    // The minimum of 65536 keeps inputs under 131072 values on the calling thread.
    ComputePool::shared().parallelRanges(n, [&](int64_t a, int64_t b) {
        if (kHasAvx512) {
            siluAvx512(x + a, b - a);
            return;
        }
        for (int64_t i = a; i < b; ++i)
            x[i] = x[i] / (1.0f + std::exp(-x[i]));
    }, 65536);
}

void sigmoid(float *x, int64_t n)
{
    for (int64_t i = 0; i < n; ++i)
        x[i] = 1.0f / (1.0f + std::exp(-x[i]));
}

// Each input row holds 2 * channels values, the first half gated by the sigmoid of the second. y
// must not overlap x: ranges run at the same time, and the output rows are packed at half the
// spacing.
void glu(const float *x, int64_t rows, int64_t channels, float *y)
{
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        for (int64_t r = r0; r < r1; ++r) {
            const float *a = x + r * 2 * channels;
            const float *b = a + channels;
            float *o = y + r * channels;
            if (kHasAvx512) {
                gluAvx512(a, b, o, channels);
                continue;
            }
            for (int64_t c = 0; c < channels; ++c)
                o[c] = a[c] / (1.0f + std::exp(-b[c]));
        }
    }, 16);
}

namespace {
// Reads row[0] before any loop, so n must be at least 1; softmaxRows returns early otherwise.
void softmaxRow(float *row, int64_t n)
{
    float m = row[0];
    for (int64_t i = 1; i < n; ++i)
        m = std::max(m, row[i]);
    float sum = 0.0f;
    for (int64_t i = 0; i < n; ++i) {
        row[i] = std::exp(row[i] - m);
        sum += row[i];
    }
    const float inv = 1.0f / sum;
    for (int64_t i = 0; i < n; ++i)
        row[i] *= inv;
}
} // namespace

void softmaxRows(float *x, int64_t rows, int64_t n)
{
    if (n <= 0)
        return;
    for (int64_t r = 0; r < rows; ++r) {
        if (kHasAvx512)
            softmaxRowAvx512(x + r * n, n);
        else
            softmaxRow(x + r * n, n);
    }
}

// Subtracts log(sum of e^x) from each value, computed around the maximum m so that no exponential
// exceeds 1. For {0, 0} the sum is 2 and both values become -0.6931.
void logSoftmax(float *x, int64_t n)
{
    if (n <= 0)
        return;
    float m = x[0];
    for (int64_t i = 1; i < n; ++i)
        m = std::max(m, x[i]);
    double sum = 0.0;
    for (int64_t i = 0; i < n; ++i)
        sum += std::exp(static_cast<double>(x[i] - m));
    const float lse = m + static_cast<float>(std::log(sum));
    for (int64_t i = 0; i < n; ++i)
        x[i] -= lse;
}

// Fills L rows of d values, one row per position. The second half of a row repeats the frequencies
// of the first, as applyRotary expects: with d = 4 and base 10000 the divisors are 1, 100, 1 and
// 100.
void rotaryTables(int64_t L, int64_t d, int base, std::vector<float> &cos, std::vector<float> &sin)
{
    cos.resize(static_cast<size_t>(L * d));
    sin.resize(static_cast<size_t>(L * d));
    const int64_t half = d / 2;
    std::vector<double> inv(static_cast<size_t>(d));
    for (int64_t j = 0; j < d; ++j) {
        int64_t a = j < half ? 0 : half;
        double divisor = std::pow(static_cast<double>(base), static_cast<double>(2 * j - 2 * a) / static_cast<double>(d));
        inv[static_cast<size_t>(j)] = 1.0 / divisor;
    }
    for (int64_t p = 0; p < L; ++p)
        for (int64_t j = 0; j < d; ++j) {
            double angle = static_cast<double>(p) * inv[static_cast<size_t>(j)];
            cos[static_cast<size_t>(p * d + j)] = static_cast<float>(std::cos(angle));
            sin[static_cast<size_t>(p * d + j)] = static_cast<float>(std::sin(angle));
        }
}

// Rotates each pair (j, j + half) of a head by the angle of its position; at position 0 the angle
// is 0 and the values pass unchanged. x is laid out as [L, heads, d]. y must not overlap x, since
// the second loop reads first-half values that the first loop has already replaced in y.
void applyRotary(const float *x, int64_t L, int64_t heads, int64_t d, const float *cos,
                 const float *sin, float *y)
{
    const int64_t half = d / 2;
    ComputePool::shared().parallelRanges(L, [&](int64_t p0, int64_t p1) {
        for (int64_t p = p0; p < p1; ++p) {
            const float *c = cos + p * d;
            const float *s = sin + p * d;
            for (int64_t h = 0; h < heads; ++h) {
                const float *xi = x + (p * heads + h) * d;
                float *yo = y + (p * heads + h) * d;
                for (int64_t j = 0; j < half; ++j)
                    yo[j] = xi[j] * c[j] + (-xi[j + half]) * s[j];
                for (int64_t j = half; j < d; ++j)
                    yo[j] = xi[j] * c[j] + xi[j - half] * s[j];
            }
        }
    }, 16);
}

// Computes softmax(q * k^T / sqrt(d)) * v for each head. Rows are ld floats apart and head h owns
// columns h * d to h * d + d - 1, so the heads run in parallel and write separate columns of out.
// out must not overlap the inputs.
void attention(const float *q, const float *k, const float *v, int64_t T, int64_t heads,
               int64_t d, int64_t ld, float *out)
{
    ComputePool &pool = ComputePool::shared();
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    if (linearTakesAmx(T)) {
        // The same on tiles: q pre-scaled, v transposed so that both products are linear layers.
        pool.parallelFor(heads, [&](int64_t h, int) {
            // One set per thread, kept between calls, so a thread allocates only when a longer
            // sequence arrives.
            static thread_local ScratchBuffer scoreBuffer, qBuffer, vBuffer;
            float *scores = scoreBuffer.reserve(static_cast<size_t>(T * T));
            float *qs = qBuffer.reserve(static_cast<size_t>(T * d));
            float *vt = vBuffer.reserve(static_cast<size_t>(T * d));
            const int64_t off = h * d;
            for (int64_t t = 0; t < T; ++t)
                for (int64_t j = 0; j < d; ++j) {
                    // The scale goes into q because the tile call takes no factor for the product.
                    // v is stored as [d, T] because the call multiplies by the transpose of its
                    // weight, which turns it back into scores * v.
                    qs[t * d + j] = scale * q[t * ld + off + j];
                    vt[j * T + t] = v[t * ld + off + j];
                }
            amx::linear(T, T, d, qs, d, k + off, ld, nullptr, 0.0f, scores, T);
            softmaxRows(scores, T, T);
            amx::linear(T, d, T, scores, T, vt, T, nullptr, 0.0f, out + off, ld);
        });
        return;
    }
    pool.parallelFor(heads, [&](int64_t h, int) {
        // One score matrix per thread, kept between calls.
        static thread_local ScratchBuffer scratch;
        float *scores = scratch.reserve(static_cast<size_t>(T * T));
        const int64_t off = h * d;
        // The single-threaded product is used because the heads already occupy the pool. The scale
        // is passed as alpha, and k is transposed by the call, so q and k are read in place.
        gemmSingle(T, T, d, scale, q + off, ld, k + off, ld, true, 0.0f, scores, T);
        softmaxRows(scores, T, T);
        gemmSingle(T, d, T, 1.0f, scores, T, v + off, ld, false, 0.0f, out + off, ld);
    });
}

} // namespace ops
} // namespace gigaam
