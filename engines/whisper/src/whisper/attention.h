#pragma once
// The encoder's self-attention of every head, fused: for a block of query rows of one head the
// scores against all keys stay in the thread's cache, pass through the softmax there and weigh
// the values in register tiles as wide as the head (64 values: four AVX-512 vectors), so that
// neither the scores nor the products go through memory.

#include <cstdint>

namespace whisper {

/// out = softmax(q·kᵀ / √d + w) · v for every head: q, k, v and out are [T, heads·d] with row
/// stride ld, head h in columns [h·d, (h+1)·d); w (or none: zeros) the keys' log-weights [T], a key
/// of weight m counting as m keys alike. On the compute pool.
void encoderAttention(const float *q, const float *k, const float *v, int64_t T, int64_t heads, int64_t d, int64_t ld,
                      float *out, const float *logWeights = nullptr);

} // namespace whisper
