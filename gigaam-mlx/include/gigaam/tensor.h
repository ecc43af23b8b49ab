#pragma once
// A small CPU tensor layer for the GigaAM engines: F32 compute over OpenBLAS, one compute pool.
//
// Conventions
//   - A Tensor is dense, row-major and contiguous, always 32-bit float. Storage is shared:
//     copies and reshapes alias the same buffer; clone() makes an independent copy. Buffers are
//     64-byte aligned.
//   - Sequences are channels-last: a [T, C] matrix holds frame t at row t. Weights of linear
//     layers are [out, in] (y = x · Wᵀ + b); 1-D convolution weights are [out, kernel, in/groups].
//   - 16-bit float data (safetensors "F16") is converted to F32 once, at load (halfToFloat).
//   - All parallel work runs on ComputePool::shared(). OpenBLAS itself is kept single-threaded
//     (the pool splits big products into tiles and runs per-head products side by side), so the
//     two never compete for the cores. Call ComputePool::shared().setThreadCount(n) to choose n;
//     the default is the number of online CPUs.
//
// Example: a feed-forward block on T frames
//
//   gigaam::Tensor h = gigaam::ops::linear(x, w1, &b1);   // [T, 3072]
//   gigaam::ops::silu(h.data(), h.size());
//   gigaam::Tensor y = gigaam::ops::linear(h, w2, &b2);   // [T, 768]

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace gigaam {

/// Dense row-major F32 tensor with shared, 64-byte aligned storage.
class Tensor {
public:
    Tensor() = default;
    /// Zero-filled tensor of the given shape.
    explicit Tensor(std::vector<int64_t> shape);
    /// Copies shape-product values from `values`.
    Tensor(std::vector<int64_t> shape, const float *values);
    /// Tensor whose values are left unset (every one must be written before it is read).
    static Tensor uninitialized(std::vector<int64_t> shape);

    const std::vector<int64_t> &shape() const { return m_shape; }
    int rank() const { return static_cast<int>(m_shape.size()); }
    /// Size of an axis; a negative axis counts from the end.
    int64_t dim(int axis) const;
    /// Number of elements (1 for a rank-0 tensor with storage, 0 for a default tensor).
    int64_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    float *data() { return m_data.get(); }
    const float *data() const { return m_data.get(); }

    /// Same storage seen with another shape of the same element count.
    Tensor reshaped(std::vector<int64_t> shape) const;
    /// Independent copy.
    Tensor clone() const;
    /// The same shape without storage (data() is null): for a weight that lives only in the
    /// layout of packWeight().
    Tensor withoutValues() const;
    /// Axis permutation; shares storage when the permutation keeps the memory order
    /// (for example (0, 2, 1) on [out, in, 1]).
    Tensor permuted(const std::vector<int> &axes) const;
    bool sharesStorageWith(const Tensor &other) const { return m_data && m_data == other.m_data; }

    static std::string shapeText(const std::vector<int64_t> &shape); // "[1, 64, 10]"

private:
    std::vector<int64_t> m_shape;
    int64_t m_size = 0;
    std::shared_ptr<float> m_data;
};

/// A buffer that only grows: reused between calls so that pages are touched once.
class ScratchBuffer {
public:
    float *reserve(size_t count);
    size_t capacity() const { return m_capacity; }

private:
    std::shared_ptr<float> m_data;
    size_t m_capacity = 0;
};

/// The one pool of compute threads of the process. The calling thread takes part in every job;
/// jobs from several threads run one after another; a job started from inside a job runs inline.
class ComputePool {
public:
    static ComputePool &shared();
    /// Number of threads that run a job, the caller included (at least 1).
    int threadCount() const;
    void setThreadCount(int count);
    /// Runs body(i, worker) for every i in [0, n), items taken dynamically; `worker` is in
    /// [0, threadCount()) and unique among the bodies running at one time.
    void parallelFor(int64_t n, const std::function<void(int64_t i, int worker)> &body);
    /// Splits [0, n) into at most threadCount() contiguous ranges of about equal size.
    void parallelRanges(int64_t n, const std::function<void(int64_t begin, int64_t end)> &body,
                        int64_t minPerRange = 1);

    ~ComputePool();
    ComputePool(const ComputePool &) = delete;
    ComputePool &operator=(const ComputePool &) = delete;

private:
    ComputePool();
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

/// IEEE 754 binary16 to binary32, exact for every value (subnormals, ±inf, NaN kept).
float halfToFloat(uint16_t half);
/// Bulk conversion; uses the CPU's F16C instructions where present.
void halfToFloat(const uint16_t *src, float *dst, size_t count);
/// binary32 to binary16, rounding to nearest even (used to write test models).
uint16_t floatToHalf(float value);

/// A linear layer's weight [out, in] laid out once for the product kernel of this CPU.
struct PackedWeight;

/// Text naming the kernels in use (OpenBLAS core and configuration, vector extensions).
std::string kernelDescription();

namespace ops {

/// C[M, N] = alpha · A[M, K] · op(B) + beta · C, op(B) = Bᵀ for B [N, K] when transB, else B [K, N].
/// Leading dimensions are row strides. Large products are tiled over the compute pool.
void gemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
          const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc);
/// The same product on the calling thread only (for work already running on the pool).
void gemmSingle(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc);

/// weight [out, in] laid out for linear(); null where the kernel in use lays out per call.
/// linear() with the layout never reads the weight's values again.
std::shared_ptr<const PackedWeight> packWeight(const Tensor &weight);

/// y[rows, out] = x[rows, in] · weightᵀ + bias; weight [out, in], bias [out] or null; `packed`
/// (from packWeight(weight)) saves laying the weight out again.
void linear(const float *x, int64_t rows, const Tensor &weight, const Tensor *bias, float *y,
            const PackedWeight *packed = nullptr);
/// Linear over the last axis of x; leading axes are kept.
Tensor linear(const Tensor &x, const Tensor &weight, const Tensor *bias);

/// y[out] = W[out, in] · x[in] + b (single-threaded, for per-step recurrent work).
void matVec(const Tensor &weight, const float *x, const float *bias, float *y);

/// 1-D convolution on channels-last input x [T, Cin] with weight [Cout, K, Cin/groups] and
/// optional bias [Cout]; returns [Tout, Cout], Tout = (T + 2·padding − K) / stride + 1.
Tensor conv1d(const Tensor &x, const Tensor &weight, const Tensor *bias, int stride, int padding,
              int groups);

/// Layer normalisation of each row of x [rows, n] in place (biased variance, eps inside sqrt).
void layerNorm(float *x, int64_t rows, int64_t n, const float *weight, const float *bias,
               float eps);
/// The same from src into dst (which may be src).
void layerNormInto(const float *src, float *dst, int64_t rows, int64_t n, const float *weight,
                   const float *bias, float eps);
void relu(float *x, int64_t n);
void silu(float *x, int64_t n);
void sigmoid(float *x, int64_t n);
/// Gated linear unit over rows: y[rows, C] = a · sigmoid(b) with x[rows, 2C] = [a | b].
void glu(const float *x, int64_t rows, int64_t channels, float *y);
/// Softmax of each row of x [rows, n] in place.
void softmaxRows(float *x, int64_t rows, int64_t n);
/// x − logsumexp(x) over n values, in place.
void logSoftmax(float *x, int64_t n);

/// Rotary tables for L positions and head width d (double precision, stored as float):
/// dimension j and j + d/2 share the frequency base^(−2j/d); cos and sin are [L, d].
void rotaryTables(int64_t L, int64_t d, int base, std::vector<float> &cos, std::vector<float> &sin);
/// y = x · cos + rotate_half(x) · sin for x [L, heads·d] (heads side by side), into y.
void applyRotary(const float *x, int64_t L, int64_t heads, int64_t d, const float *cos,
                 const float *sin, float *y);

/// Multi-head scaled dot-product attention without mask. q, k, v, out are [T, heads·d] with
/// row stride ld; head h occupies columns [h·d, (h+1)·d). The heads run side by side on the pool
/// with single-threaded products.
void attention(const float *q, const float *k, const float *v, int64_t T, int64_t heads,
               int64_t d, int64_t ld, float *out);

} // namespace ops
} // namespace gigaam
