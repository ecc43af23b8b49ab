// The vector kernels as plain loops, for CPUs without AVX2 (their products go to OpenBLAS).

#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace tensor::kernels {

namespace {

#define KT

using V = float;
constexpr int64_t kLanes = 1;

inline V zero() { return 0.0f; }
inline V set1(float x) { return x; }
inline V load(const float *p) { return *p; }
// With one lane there is no partial vector, so the count is ignored and one value is read; callers
// must not pass a count of zero at the end of a buffer.
inline V loadN(const float *p, int64_t) { return *p; }
inline V loadHalf(const uint16_t *p) { return halfToFloat(*p); }
inline void storeHalf(uint16_t *p, V v) { *p = floatToHalf(v); }
inline void store(float *p, V v) { *p = v; }
inline V add(V a, V b) { return a + b; }
inline V sub(V a, V b) { return a - b; }
inline V mul(V a, V b) { return a * b; }
inline V div(V a, V b) { return a / b; }
inline V max(V a, V b) { return std::max(a, b); }
inline V min(V a, V b) { return std::min(a, b); }
inline V absV(V a) { return std::fabs(a); }
// The product may be rounded before the sum, whereas the AVX-512 wrapper rounds once, so last bits
// can differ between the paths.
inline V fmadd(V a, V b, V c) { return a * b + c; }
inline V fnmadd(V a, V b, V c) { return c - a * b; }
inline float reduceAdd(V v) { return v; }
inline float reduceMax(V v) { return v; }
// Follows the current rounding mode, by default ties to even: 2.5 gives 2.
inline V roundNearest(V v) { return std::nearbyint(v); }
// The cast drops any fraction, so n is expected to be a whole number already.
inline V scale2(V y, V n) { return std::ldexp(y, static_cast<int>(n)); }

#include "kernels.inc"

} // namespace

const Set &scalar()
{
    return makeSet();
}

} // namespace tensor::kernels
