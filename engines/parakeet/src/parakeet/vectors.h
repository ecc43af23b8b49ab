#pragma once
// The few element-wise loops of the network that the tensor layer has no operation for (the
// subsampling's 2-D taps, the transducer's products of 16-bit weights with one vector), on AVX2
// with FMA and F16C where the CPU has them.

#include <cstdint>

namespace parakeet {

struct Vectors {
    void (*axpy)(float *o, const float *a, float s, int64_t n);       // o += s · a
    void (*mulAdd)(float *o, const float *a, const float *b, int64_t n); // o += a · b
    void (*relu)(float *x, int64_t n);
    void (*scale)(float *x, float s, int64_t n);
    /// y[r] = W[r, :] · x + bias[r] for rows r of W [rows, in] of 16-bit floats (bias may be null).
    void (*halfRows)(const uint16_t *W, int64_t rows, int64_t in, const float *x, const float *bias, float *y);
};

const Vectors &vectors();

} // namespace parakeet
