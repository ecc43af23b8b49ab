// The encoder's fused attention: the kernels of the instruction set in use over blocks of rows
// of every head on the compute pool.

#include "whisper/attention.h"

#include <tensor/tensor.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace whisper {

#define WHISPER_ATTENTION_KERNELS(ns)                                                                                  \
    namespace ns {                                                                                                     \
    int64_t lanes();                                                                                                   \
    int64_t rows();                                                                                                    \
    void pack(const float *k, const float *v, int64_t T, int64_t d, int64_t ld, float *kp, float *vp);                 \
    void attend(const float *q, const float *kp, const float *v, int64_t T, int64_t d, int64_t ld, float scale,        \
                const float *bias, int64_t r0, int64_t r1, float *s, float *out);                                      \
    }
WHISPER_ATTENTION_KERNELS(attention512)
WHISPER_ATTENTION_KERNELS(attention256)
#undef WHISPER_ATTENTION_KERNELS

namespace {

struct AttentionKernels {
    int64_t (*lanes)();
    int64_t (*rows)();
    void (*pack)(const float *, const float *, int64_t, int64_t, int64_t, float *, float *);
    void (*attend)(const float *, const float *, const float *, int64_t, int64_t, int64_t, float, const float *, int64_t,
                   int64_t, float *, float *);
};

// The kernels of the path the products use (AVX-512 on its paths, AVX2 on the others where the
// CPU has it); none without AVX2.
const AttentionKernels *attentionKernels()
{
    static const AttentionKernels wide{attention512::lanes, attention512::rows, attention512::pack,
                                       attention512::attend};
    static const AttentionKernels narrow{attention256::lanes, attention256::rows, attention256::pack,
                                         attention256::attend};
    const tensor::KernelPath path = tensor::kernelPath();
    if ((path == tensor::KernelPath::Avx512 || path == tensor::KernelPath::Avx512Bf16 || path == tensor::KernelPath::Amx) &&
        __builtin_cpu_supports("avx512f"))
        return &wide;
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        return &narrow;
    return nullptr;
}

// Every key's score plus its log-weight, plainly (no kernels for this head size).
void weightedAttention(const float *q, const float *k, const float *v, int64_t T, int64_t heads, int64_t d, int64_t ld,
                       const float *logWeights, float *out)
{
    const double scale = 1.0 / std::sqrt(static_cast<double>(d));
    tensor::ComputePool::shared().parallelFor(heads * T, [&](int64_t item, int) {
        static thread_local std::vector<double> scores;
        scores.resize(static_cast<size_t>(T));
        const int64_t h = item % heads, i = item / heads;
        const float *qi = q + i * ld + h * d;
        double top = -INFINITY;
        for (int64_t t = 0; t < T; ++t) {
            double dot = 0;
            for (int64_t c = 0; c < d; ++c)
                dot += static_cast<double>(qi[c]) * static_cast<double>(k[t * ld + h * d + c]);
            scores[static_cast<size_t>(t)] = dot * scale + static_cast<double>(logWeights[t]);
            top = std::max(top, scores[static_cast<size_t>(t)]);
        }
        double total = 0;
        for (double &x : scores)
            total += (x = std::exp(x - top));
        float *o = out + i * ld + h * d;
        for (int64_t c = 0; c < d; ++c) {
            double sum = 0;
            for (int64_t t = 0; t < T; ++t)
                sum += scores[static_cast<size_t>(t)] * static_cast<double>(v[t * ld + h * d + c]);
            o[c] = static_cast<float>(sum / total);
        }
    });
}

} // namespace

void encoderAttention(const float *q, const float *k, const float *v, int64_t T, int64_t heads, int64_t d, int64_t ld,
                      float *out, const float *logWeights)
{
    const AttentionKernels *kernels = attentionKernels();
    if (!kernels || d % kernels->lanes() != 0 || T <= 0) {
        if (logWeights && T > 0)
            weightedAttention(q, k, v, T, heads, d, ld, logWeights, out);
        else
            tensor::ops::attention(q, k, v, T, heads, d, ld, out);
        return;
    }
    tensor::ComputePool &pool = tensor::ComputePool::shared();
    const int64_t lanes = kernels->lanes(), rows = kernels->rows();
    const int64_t padded = (T + lanes - 1) / lanes * lanes;
    // Each head's keys in panels and values in rows of their own, so that the blocks read them
    // as streams (a head's columns of v are one short run in every 3-5 KB row).
    static thread_local tensor::ScratchBuffer keyBuffer, valueBuffer; // the caller's: the workers only read them
    float *kp = keyBuffer.reserve(static_cast<size_t>(heads * padded * d));
    float *vp = valueBuffer.reserve(static_cast<size_t>(heads * T * d));
    pool.parallelFor(heads, [&](int64_t h, int) {
        kernels->pack(k + h * d, v + h * d, T, d, ld, kp + h * padded * d, vp + h * T * d);
    });
    const float scale = static_cast<float>(1.0 / std::sqrt(static_cast<double>(d)));
    // The log-weights in the units of the raw scores, which the softmax scales.
    static thread_local tensor::ScratchBuffer biasBuffer;
    float *bias = nullptr;
    if (logWeights) {
        bias = biasBuffer.reserve(static_cast<size_t>(T));
        for (int64_t t = 0; t < T; ++t)
            bias[t] = logWeights[t] / scale;
    }
    const int64_t blocks = (T + rows - 1) / rows;
    pool.parallelFor(heads * blocks, [&](int64_t item, int) {
        static thread_local tensor::ScratchBuffer scoreBuffer;
        float *s = scoreBuffer.reserve(static_cast<size_t>(rows * padded));
        const int64_t h = item / blocks, r0 = item % blocks * rows, r1 = std::min(T, r0 + rows);
        kernels->attend(q + h * d, kp + h * padded * d, vp + h * T * d, T, d, ld, scale, bias, r0, r1, s, out + h * d);
    });
}

} // namespace whisper
