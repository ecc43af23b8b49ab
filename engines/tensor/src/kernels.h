#pragma once
// The vector kernels of one instruction set, chosen by the kernel path in use. Each set is the
// same source (kernels.inc) compiled for its CPU class; the scalar set serves CPUs without AVX2.

#include "tensor/tensor.h"
#include "tensor/vectors.h"

#include <cstdint>

namespace tensor::kernels {

struct Set {
    // Register tile of the F32 product kernel (0 where the set has none: OpenBLAS serves it).
    int64_t mr = 0, nr = 0;
    /// C[mr, nn] tile over kc from A packed as [kc][mr] and B as [kc][nr]: on the first K block
    /// C = acc + bias + beta·C (beta 0 never reads C), on the others C += acc.
    void (*microKernel)(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr,
                        int64_t nn, float beta, bool first, const float *bias) = nullptr;
    /// The same with B of 16-bit floats [kc][nr], widened as the kernel loads them (CPUs with F16C).
    void (*microKernelHalf)(int64_t kc, const float *Ap, const uint16_t *Bp, float *C, int64_t ldc, int64_t mr,
                            int64_t nn, float beta, bool first, const float *bias) = nullptr;
    /// Both with SiLU applied to the finished values in registers as they are stored: for the last
    /// K block of a product whose result goes through SiLU.
    void (*microKernelSilu)(int64_t kc, const float *Ap, const float *Bp, float *C, int64_t ldc, int64_t mr,
                            int64_t nn, float beta, bool first, const float *bias) = nullptr;
    void (*microKernelHalfSilu)(int64_t kc, const float *Ap, const uint16_t *Bp, float *C, int64_t ldc, int64_t mr,
                                int64_t nn, float beta, bool first, const float *bias) = nullptr;
    /// One panel of rows (≤ mr) of A for the product kernel, dst[k][mr] = alpha·A[i][k], zero below
    /// the rows (null where the driver's own loop serves).
    void (*packA)(const float *A, int64_t lda, int64_t rows, int64_t K, float alpha, int64_t mr, float *dst) = nullptr;
    /// Rows [t0, t1) of x (T rows of d values, row stride ld; t0 a multiple of nr, t1 too or T) as
    /// B panels [panel][d][nr] of nr rows, zero beyond T: the operand of products with the rows as
    /// columns.
    void (*packRowPanels)(const float *x, int64_t T, int64_t d, int64_t ld, int64_t t0, int64_t t1,
                          float *dst) = nullptr;
    /// Floats that packHead lays out for one head of T rows of width d.
    int64_t (*headFloats)(int64_t T, int64_t d) = nullptr;
    /// Rows [t0, t1) of the keys and values of one head (T rows of d values each, row stride ld)
    /// laid out for attentionRows; t0 a multiple of nr, t1 too or T.
    void (*packHead)(const float *k, const float *v, int64_t T, int64_t d, int64_t ld, int64_t t0, int64_t t1,
                     float *dst) = nullptr;
    /// Query rows [r0, r1) of one head of attention on the calling thread, r0 a multiple of mr:
    /// out = softmax(scale · q·kᵀ + w) · v, rows of stride ld, keys and values laid out by packHead,
    /// w the keys' log-weights [T] (null: none).
    void (*attentionRows)(const float *q, const float *head, int64_t T, int64_t d, int64_t ld, float scale,
                          const float *keyLogWeights, int64_t r0, int64_t r1, float *out) = nullptr;

    /// y[r] = W[r, :] · x (+ bias[r]) for rows r of W [rows, in] with row stride ldw.
    void (*matVecRows)(const float *W, int64_t ldw, int64_t rows, int64_t in, const float *x, const float *bias,
                       float *y);
    void (*silu)(float *x, int64_t n);
    void (*sigmoid)(float *x, int64_t n);
    /// o = a · sigmoid(b).
    void (*glu)(const float *a, const float *b, float *o, int64_t n);
    void (*softmaxRow)(float *row, int64_t n);
    /// Largest value and the sum of exp(x − largest) of n values.
    void (*maxAndExpSum)(const float *x, int64_t n, float *max, float *sum);
    void (*layerNormRow)(const float *src, float *dst, int64_t n, const float *weight, const float *bias, float eps);
    /// The loops the networks call on their own threads (vectorLoops()).
    VectorLoops loops;
};

const Set &avx512();
const Set &avx2();
const Set &scalar();

/// The set of the kernel path in use.
const Set &current();

} // namespace tensor::kernels
