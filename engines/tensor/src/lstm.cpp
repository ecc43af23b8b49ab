// An LSTM layer as products: the input side of every frame at once, then one product of the
// batch's previous states per step, then the gates elementwise.

#include <tensor/errors.h>
#include <tensor/tensor.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace tensor::ops {

namespace {

float logistic(float v) { return 1.0f / (1.0f + std::exp(-v)); }

} // namespace

void lstm(const float *x, int64_t batch, int64_t steps, const Tensor &wIH, const Tensor &wHH, const Tensor *bIH,
          const Tensor *bHH, float *y)
{
    if (wIH.rank() != 2 || wHH.rank() != 2 || wIH.dim(0) % 4 != 0 || wHH.dim(0) != wIH.dim(0) ||
        wHH.dim(1) * 4 != wHH.dim(0) || (bIH && bIH->size() != wIH.dim(0)) || (bHH && bHH->size() != wIH.dim(0)))
        throw EngineError::invalidArguments("LSTM weights of shapes " + Tensor::shapeText(wIH.shape()) + " and " +
                                            Tensor::shapeText(wHH.shape()) + " do not make one layer");
    if (batch <= 0 || steps <= 0)
        return;
    const int64_t H = wHH.dim(1), G = 4 * H;
    // gates[b, t] = x[b, t] · Wihᵀ + bih + bhh, for every frame in one product.
    std::vector<float> gates(static_cast<size_t>(batch * steps * G));
    linear(x, batch * steps, wIH, bIH, gates.data());
    if (bHH)
        for (int64_t r = 0; r < batch * steps; ++r)
            addScaled(gates.data() + r * G, bHH->data(), G, 1.0f);
    std::vector<float> c(static_cast<size_t>(batch * H), 0.0f), recurrent(static_cast<size_t>(batch * G));
    for (int64_t t = 0; t < steps; ++t) {
        if (t > 0) {
            // The previous outputs of the batch are rows of y with a stride of steps·H.
            gemm(batch, G, H, 1.0f, y + (t - 1) * H, steps * H, wHH.data(), H, true, 0.0f, recurrent.data(), G);
        }
        for (int64_t b = 0; b < batch; ++b) {
            const float *g = gates.data() + (b * steps + t) * G;
            const float *r = t > 0 ? recurrent.data() + b * G : nullptr;
            float *cell = c.data() + b * H;
            float *out = y + (b * steps + t) * H;
            for (int64_t j = 0; j < H; ++j) {
                const float gi = g[j] + (r ? r[j] : 0.0f), gf = g[H + j] + (r ? r[H + j] : 0.0f),
                            gc = g[2 * H + j] + (r ? r[2 * H + j] : 0.0f), go = g[3 * H + j] + (r ? r[3 * H + j] : 0.0f);
                cell[j] = logistic(gf) * cell[j] + logistic(gi) * std::tanh(gc);
                out[j] = logistic(go) * std::tanh(cell[j]);
            }
        }
    }
}

} // namespace tensor::ops
