#pragma once
// The few element-wise loops of the network that the tensor layer has no operation for (the
// subsampling's 2-D taps), on AVX2 with FMA where the CPU has them.

#include <cstdint>

namespace parakeet {

struct Vectors {
    void (*axpy)(float *o, const float *a, float s, int64_t n);       // o += s · a
    void (*mulAdd)(float *o, const float *a, const float *b, int64_t n); // o += a · b
    void (*relu)(float *x, int64_t n);
    void (*scale)(float *x, float s, int64_t n);
};

const Vectors &vectors();

} // namespace parakeet
