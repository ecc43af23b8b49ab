#pragma once
// Loops over vectors on the calling thread, on the kernels of the path in use (the one VESKO_GEMM
// or setKernelPath() chose): for the parts of a network that are already split over the compute
// pool, or too short to split (a decoding step's products on its 16-bit weights, a convolution's
// taps). Take the set once for a run of short calls: the path is looked up on every vectorLoops().

#include <cstdint>

namespace tensor {

struct VectorLoops {
    /// x += scale · y.
    void (*addScaled)(float *x, const float *y, int64_t n, float scale);
    /// The same with y of 16-bit floats.
    void (*addScaledHalf)(float *x, const uint16_t *y, int64_t n, float scale);
    /// o += a · b.
    void (*mulAdd)(float *o, const float *a, const float *b, int64_t n);
    /// x *= scale.
    void (*scale)(float *x, int64_t n, float scale);
    void (*relu)(float *x, int64_t n);
    /// x = x · Φ(x) (the error-function form of GELU), in place.
    void (*gelu)(float *x, int64_t n);
    float (*dot)(const float *a, const float *b, int64_t n);
    /// y = x as 16-bit floats, rounded to nearest even.
    void (*toHalf)(const float *x, uint16_t *y, int64_t n);
    /// y[j·ldy + r] = bias[r] + W[r, :] · x_j for rows r < rows and vectors j < count: W holds
    /// 16-bit floats, rows of `in` values ldw apart, widened as they are read; x_j starts at
    /// x + j·ldx; bias may be null. Up to four vectors share each pass over W.
    void (*halfRows)(const uint16_t *W, int64_t ldw, int64_t rows, int64_t in, const float *x, int64_t ldx,
                     int64_t count, const float *bias, float *y, int64_t ldy);
};

/// The loops of the kernel path in use.
const VectorLoops &vectorLoops();

} // namespace tensor
