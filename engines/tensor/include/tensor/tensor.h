#pragma once
// A small CPU tensor layer for the speech networks: F32 compute on kernels of this CPU's class,
// one compute pool.
//
// Conventions
//   - A Tensor is dense, row-major and contiguous, always 32-bit float. Storage is shared:
//     copies and reshapes alias the same buffer; clone() makes an independent copy. Buffers are
//     64-byte aligned.
//   - Sequences are channels-last: a [T, C] matrix holds frame t at row t. Weights of linear
//     layers are [out, in] (y = x · Wᵀ + b); 1-D convolution weights are [out, kernel, in/groups].
//   - Weights of 16-bit floats (safetensors "F16") stay at that precision in their layout
//     (packHalfWeight) and are widened exactly as the products read them; other F16 data is
//     converted to F32 once, at load (halfToFloat).
//   - The products run on the kernels of one path (KernelPath), chosen at start from what the
//     CPU has: AMX tiles, AVX-512 with BF16, AVX-512F, AVX2 with FMA, or OpenBLAS. Every path
//     gives F32 results within the same tolerance of an exact product. VESKO_GEMM (amx,
//     avx512-bf16, avx512, avx2, blas) forces one for tests and benchmarks; the loops the
//     networks run on their own threads (tensor/vectors.h) follow the same path, so no engine
//     asks the CPU itself.
//   - All parallel work runs on ComputePool::shared(); OpenBLAS itself is kept single-threaded so
//     that the two never compete for the cores. Call ComputePool::shared().setThreadCount(n) to
//     choose n; the default is the number of online CPUs.
//
// Example: a feed-forward block on T frames
//
//   tensor::Tensor h = tensor::ops::linear(x, w1, &b1);   // [T, 3072]
//   tensor::ops::silu(h.data(), h.size());
//   tensor::Tensor y = tensor::ops::linear(h, w2, &b2);   // [T, 768]

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace tensor {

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
    /// The same for a weight's layout that lives as long as its model: storage packed with the
    /// other weights on huge pages, so that laying out a model faults few pages.
    static Tensor uninitializedWeight(std::vector<int64_t> shape);
    /// A shape without storage, as withoutValues() gives: a weight that lives only in its layout.
    static Tensor shapeOnly(std::vector<int64_t> shape);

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
    /// No other tensor shares the storage (it may be written without being seen elsewhere).
    bool ownsStorageAlone() const { return m_data && m_data.use_count() == 1; }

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

/// A callable seen through a reference: passing a lambda neither copies nor allocates it.
template <class Signature>
class FunctionRef;

template <class R, class... Args>
class FunctionRef<R(Args...)> {
public:
    template <class F, class = std::enable_if_t<!std::is_same_v<std::decay_t<F>, FunctionRef>>>
    FunctionRef(F &&f) // NOLINT: built implicitly from any callable, like std::function
        : m_object(const_cast<void *>(static_cast<const void *>(&f)))
        , m_call([](void *object, Args... args) -> R {
            return (*static_cast<std::remove_reference_t<F> *>(object))(std::forward<Args>(args)...);
        })
    {
    }
    R operator()(Args... args) const { return m_call(m_object, std::forward<Args>(args)...); }

private:
    void *m_object;
    R (*m_call)(void *, Args...);
};

/// The one pool of compute threads of the process. The calling thread takes part in every job;
/// jobs from several threads run one after another; a job started from inside a job runs inline.
/// Between jobs that follow each other closely (the steps of a decode) the threads wait awake
/// for a moment, so a short job does not pay for waking them.
///
/// A caller that runs several calls side by side gives each its own pool (a share of the
/// threads) and puts it in place on the call's thread with a Use: while the Use lives, shared()
/// on that thread is that pool.
class ComputePool {
public:
    /// The calling thread's pool: the one a Use put in place, else the process's.
    static ComputePool &shared();
    /// A pool of `threads` threads (the caller included) besides the process's.
    explicit ComputePool(int threads);

    class Use {
    public:
        explicit Use(ComputePool &pool);
        ~Use();
        Use(const Use &) = delete;
        Use &operator=(const Use &) = delete;

    private:
        ComputePool *m_previous;
    };
    /// Number of threads that run a job, the caller included (at least 1).
    int threadCount() const;
    void setThreadCount(int count);
    /// Runs body(i, worker) for every i in [0, n), items taken dynamically; `worker` is in
    /// [0, threadCount()) (a helper's above) and unique among the bodies running at one time.
    void parallelFor(int64_t n, FunctionRef<void(int64_t i, int worker)> body);
    /// Splits [0, n) into contiguous ranges of about equal size (of at least minPerRange, up to
    /// four a thread). Thread p's share of [0, n) goes to thread p first, range by range (its
    /// data stays in that thread's cache from one call to the next); a range of a thread that
    /// is late goes to whichever thread is free.
    void parallelRanges(int64_t n, FunctionRef<void(int64_t begin, int64_t end)> body, int64_t minPerRange = 1);
    /// As parallelFor, but thread p takes the items of the p-th of threadCount() equal shares of
    /// [0, n) first, in order, so that the data its items share stays in its cache; an item of a
    /// thread that is late goes to whichever thread is free, the lowest first.
    void parallelForOwned(int64_t n, FunctionRef<void(int64_t i, int worker)> body);
    /// Lends the calling thread (of another pool, or none) to this pool's jobs until stopped()
    /// holds and wakeHelpers() has been called since: it takes what is left of each job as a free
    /// thread would, as `worker` (>= threadCount(), unique among the helpers), owning no items.
    void help(FunctionRef<bool()> stopped, int worker);
    /// Wakes the helpers that wait for a job, so that they look at stopped() again.
    void wakeHelpers();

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

/// The kernels of one CPU class.
enum class KernelPath {
    Blas,       // OpenBLAS products and plain loops, for any x86-64
    Avx2,       // own F32 kernels on AVX2 with FMA
    Avx512,     // own F32 kernels on AVX-512F
    Avx512Bf16, // linear layers as three bf16 products per F32 product on AVX512-BF16
    Amx,        // linear layers and attention as three bf16 products per F32 product on AMX tiles
};
/// "blas", "avx2", "avx512", "avx512-bf16", "amx": the names VESKO_GEMM takes.
const char *kernelPathName(KernelPath path);
/// Every path, whether this CPU has it or not, in the order above.
std::vector<KernelPath> allKernelPaths();
bool kernelPathAvailable(KernelPath path);
/// The path in use: the one VESKO_GEMM names where the CPU has it, else the fastest.
KernelPath kernelPath();
/// Chooses the path (tests and benchmarks; the CPU must have it). Weights laid out by
/// packWeight() under another path are not used by this one.
void setKernelPath(KernelPath path);

/// A linear layer's weight [out, in] laid out once for the product kernel of the path in use.
struct PackedWeight;

/// Text naming the kernels in use (the path, OpenBLAS core and configuration, vector extensions).
std::string kernelDescription();

namespace ops {

/// C[M, N] = alpha · A[M, K] · op(B) + beta · C, op(B) = Bᵀ for B [N, K] when transB, else B [K, N].
/// Leading dimensions are row strides. Large products are tiled over the compute pool.
void gemm(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
          const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc);
/// The same product on the calling thread only (for work already running on the pool).
void gemmSingle(int64_t M, int64_t N, int64_t K, float alpha, const float *A, int64_t lda,
                const float *B, int64_t ldb, bool transB, float beta, float *C, int64_t ldc);

/// weight [out, in] laid out for linear() under the path in use; null where the path lays out
/// per call (OpenBLAS). linear() with the layout never reads the weight's values again.
std::shared_ptr<const PackedWeight> packWeight(const Tensor &weight);

/// The same for a weight of 16-bit floats [out, in] (row-major), never null. Every path but AMX
/// keeps it at that precision and widens it as the product reads it (half the memory, the same
/// results as from its F32 values); the AMX tiles are laid out from its F32 values.
std::shared_ptr<const PackedWeight> packHalfWeight(const uint16_t *half, int64_t out, int64_t in);

/// What a linear layer does with its result r = x · weightᵀ + bias.
struct LinearOutput {
    enum Kind {
        Store, // y = r
        Silu,  // y = SiLU(r)
        Add,   // y += scale · r (a residual connection)
    };
    Kind kind = Store;
    float scale = 1.0f;
};

/// A layer normalisation of a product's input rows (weight and bias of the row's width), applied
/// as the rows are laid out for the kernels: the same values as layerNormInto() first, without a
/// pass over the rows of its own.
struct RowNorm {
    const float *weight;
    const float *bias;
    float eps;
};

/// y[rows, out] = x[rows, in] · weightᵀ + bias; weight [out, in], bias [out] or null; `packed`
/// (from packWeight(weight)) saves laying the weight out again. `output` applies SiLU or adds to
/// y inside the product where the kernels can (no pass over y of its own). Row r of x starts at
/// x + r·ldx (0: rows packed, ldx = in); rows may overlap, as the rows of a convolution do.
void linear(const float *x, int64_t rows, const Tensor &weight, const Tensor *bias, float *y,
            const PackedWeight *packed = nullptr, LinearOutput output = {}, int64_t ldx = 0,
            const RowNorm *norm = nullptr);
/// y += scale · (SiLU(x · w1ᵀ + b1) · w2ᵀ + b2), the feed-forward block of a residual layer, of
/// x's rows normalised first where `norm` is given. Where the kernels can, the hidden layer is
/// written as the second product's operand as it is computed and never exists in rows.
void feedForward(const float *x, int64_t rows, const Tensor &w1, const Tensor *b1, const PackedWeight *p1,
                 const Tensor &w2, const Tensor *b2, const PackedWeight *p2, float scale, float *y,
                 const RowNorm *norm = nullptr);
/// One layer of linearTogether(): y[rows, out] = x[rows, in] · weightᵀ + bias.
struct LinearLayer {
    const float *x;
    const Tensor *weight;
    const Tensor *bias; // or null
    const PackedWeight *packed;
    float *y;
};
/// Up to three linear layers over the same rows (their inputs may be shared, no output is an
/// input), as linear() would compute them; where the kernels can, each input is laid out once and
/// the products' tiles are taken together in one job. Where `norm` is given, every input's rows
/// are normalised first (as they are laid out, where the kernels can).
void linearTogether(const LinearLayer *layers, int count, int64_t rows, const RowNorm *norm = nullptr);
/// Linear over the last axis of x; leading axes are kept.
Tensor linear(const Tensor &x, const Tensor &weight, const Tensor *bias);

/// y[out] = W[out, in] · x[in] + b, the outputs split over the pool where they are many (the
/// per-step products of the decoding: each thread keeps its rows of W in its cache).
void matVec(const Tensor &weight, const float *x, const float *bias, float *y);
/// The same for rows [begin, end) of W only, on the calling thread: y[r − begin].
void matVecRows(const Tensor &weight, int64_t begin, int64_t end, const float *x, const float *bias, float *y);

/// One LSTM layer over `batch` sequences of `steps` frames: x [batch, steps, in] →
/// y [batch, steps, hidden], starting from zero state. wIH [4·hidden, in], wHH [4·hidden,
/// hidden], biases [4·hidden] or null; gates in the order input, forget, cell, output. The
/// input products of every frame are one product; each step is one product over the batch.
void lstm(const float *x, int64_t batch, int64_t steps, const Tensor &wIH, const Tensor &wHH, const Tensor *bIH,
          const Tensor *bHH, float *y);

/// The rows of a one-group convolution as a product: row t of dst [Tout, K·Cin] holds the input
/// frames t·stride − padding + k for k < K, zero outside x [T, Cin].
void convolutionRows(const float *x, int64_t T, int64_t cin, int64_t K, int stride, int padding, int64_t Tout,
                     float *dst);

/// 1-D convolution on channels-last input x [T, Cin] with weight [Cout, K, Cin/groups] and
/// optional bias [Cout]; returns [Tout, Cout], Tout = (T + 2·padding − K) / stride + 1. With one
/// group the weight may be given as `packed`, packWeight() of it seen as [Cout, K·Cin].
Tensor conv1d(const Tensor &x, const Tensor &weight, const Tensor *bias, int stride, int padding,
              int groups, const PackedWeight *packed = nullptr);

/// Depthwise 1-D convolution, stride 1, of x [T, C] with taps [K, C] (tap k of every channel in
/// row k) and bias [C] into y [T, C] (not x); zero outside the input.
void depthwiseConv1d(const float *x, int64_t T, int64_t C, const float *taps, int64_t K, const float *bias,
                     int padding, float *y);

/// The middle of a convolution module in one pass over row ranges: y [T, C] = SiLU(layer norm(
/// depthwiseConv1d(glu(x))))) of x [T, 2C], the bits of the three steps one after another; each
/// range makes the gated rows its taps reach for itself. Without normWeight there is no norm
/// (a batch norm folded into the taps): SiLU(depthwiseConv1d(glu(x))).
void gluDepthwiseNormSilu(const float *x, int64_t T, int64_t C, const float *taps, int64_t K, const float *bias,
                          int padding, const float *normWeight, const float *normBias, float eps, float *y);

/// Layer normalisation of each row of x [rows, n] in place (biased variance, eps inside sqrt).
void layerNorm(float *x, int64_t rows, int64_t n, const float *weight, const float *bias,
               float eps);
/// The same from src into dst (which may be src).
void layerNormInto(const float *src, float *dst, int64_t rows, int64_t n, const float *weight,
                   const float *bias, float eps);
/// Layer normalisation, then SiLU, of each row of x in place, in one pass.
void layerNormSilu(float *x, int64_t rows, int64_t n, const float *weight, const float *bias, float eps);
/// Each row of x normalised in place, then that row normalised again (next weight, bias and eps)
/// into dst, in one pass.
void layerNormChain(float *x, float *dst, int64_t rows, int64_t n, const float *weight, const float *bias, float eps,
                    const float *nextWeight, const float *nextBias, float nextEps);
void relu(float *x, int64_t n);
/// x += scale · y.
void addScaled(float *x, const float *y, int64_t n, float scale);
void silu(float *x, int64_t n);
void sigmoid(float *x, int64_t n);
/// One step of an LSTM cell from its gate pre-activations [4·hidden] (input, forget, cell and
/// output gates, each hidden wide): c = σ(f)·c + σ(i)·tanh(g), then h = σ(o)·tanh(c), in place.
void lstmCell(const float *gates, int64_t hidden, float *c, float *h);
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
/// Layer normalisation of src into dst, then the rotation of dst into rotated, in one pass
/// (src [L, heads·d]).
void layerNormRotary(const float *src, float *dst, float *rotated, int64_t L, int64_t heads, int64_t d,
                     const float *cos, const float *sin, const float *weight, const float *bias, float eps);

/// Multi-head scaled dot-product attention without mask. q, k, v, out are [T, heads·d] with
/// row stride ld; head h occupies columns [h·d, (h+1)·d). keyLogWeights (or null) [T] is added to
/// every query's scaled scores before the softmax: a key of log-weight log(m) counts as m keys
/// alike. Blocks of query rows of every head run side by side on the pool.
void attention(const float *q, const float *k, const float *v, int64_t T, int64_t heads,
               int64_t d, int64_t ld, float *out, const float *keyLogWeights = nullptr);

/// Multi-head self-attention with relative positions, without mask: for query i and key j of
/// head h the score is ((q_i + u_h)·k_j + (q_i + w_h)·p_{T−1−i+j}) / √d, where row r of p
/// [2T − 1, heads·d] (row stride ldp) holds the projected encoding of the distance T − 1 − r.
/// q, k, v, out are [T, heads·d] with row stride ld; u and w [heads, d]. Blocks of query rows of
/// every head run side by side on the pool; each block scores only the distances it meets.
void relativeAttention(const float *q, const float *k, const float *v, const float *p, int64_t ldp, const float *u,
                       const float *w, int64_t T, int64_t heads, int64_t d, int64_t ld, float *out);

} // namespace ops
} // namespace tensor
