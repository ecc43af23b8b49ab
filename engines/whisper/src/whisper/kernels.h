#pragma once
// The network's own vector loops beside the tensor layer's: products of rows of 16-bit floats
// with a few vectors (the decoder's steps read every weight once a token, as it lies in the
// file), GELU, and the dot products and sums of one query's attention. AVX2 with FMA and F16C
// where the CPU has them, plain loops elsewhere.

#include <cstdint>

namespace whisper::kernels {

struct Set {
    /// y[j·ldy + r] = bias[r] + W[r, :] · x_j for rows r < rows and vectors j < nx (at most 4);
    /// W holds 16-bit floats, rows of `in` values ldw apart; x_j starts at x + j·ldx.
    void (*halfRows)(const uint16_t *W, int64_t ldw, int64_t rows, int64_t in, const float *x, int64_t ldx,
                     int64_t nx, const float *bias, float *y, int64_t ldy);
    /// x = x · Φ(x) (the error-function form), in place.
    void (*gelu)(float *x, int64_t n);
    float (*dot)(const float *a, const float *b, int64_t n);
    /// y += a · x.
    void (*axpy)(float a, const float *x, float *y, int64_t n);
    /// The same with x of 16-bit floats.
    void (*axpyHalf)(float a, const uint16_t *x, float *y, int64_t n);
    /// 16-bit floats of x, rounded to nearest even.
    void (*narrow)(const float *x, uint16_t *y, int64_t n);
};

const Set &current();
/// The plain loops, whatever the CPU has (for tests that compare the two).
const Set &plain();

} // namespace whisper::kernels
