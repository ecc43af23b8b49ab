/*
 * Decodes encoded frames into tokens with durations. begin() projects the frames of a window once,
 * start() resets the LSTM and makes the first prediction, and then greedySearch() alternates
 * joint(), which scores a frame against the current prediction, with predict(), which advances the
 * LSTM by one emitted token. The prediction stays in a member between calls, so blanks reuse it
 * unchanged. Buffers of the decoder are sized in the constructor and overwritten at each step.
 */
#include "parakeet/transducer.h"

#include <tensor/errors.h>
#include <tensor/vectors.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace parakeet {

using tensor::ComputePool;
using tensor::EngineError;
using tensor::Tensor;
namespace ops = tensor::ops;

// The strict comparison keeps the earlier of equal values. A NaN in the lead gives way to the
// first number after it: {NaN, 1, 3, 3} goes 0, 1, 2 and returns 2.
int64_t largest(const float *values, int64_t n)
{
    int64_t best = 0;
    for (int64_t i = 1; i < n; ++i)
        if (values[i] > values[best] || (std::isnan(values[best]) && !std::isnan(values[i])))
            best = i;
    return best;
}

void greedySearch(StepNetwork &network, int64_t T, const NetworkShape &shape, std::vector<Emission> &out)
{
    out.clear();
    const int64_t V = shape.vocabulary, durations = static_cast<int64_t>(shape.durations.size());
    network.start();
    int64_t symbols = 0;
    for (int64_t t = 0; t < T;) {
        const float *logits = network.joint(t);
        const int64_t token = largest(logits, V);
        // The duration logits follow the V token logits, and their best index is looked up in
        // shape.durations for the number of frames. Both choices are read before predict() and the
        // next joint(), as the logits are valid only until the next call.
        int64_t duration = shape.durations[static_cast<size_t>(largest(logits + V, durations))];
        if (token != shape.blank) {
            out.push_back({token, t, duration});
            network.predict(token);
            // The emission above keeps the predicted duration; only the step is forced to 1 here,
            // so that a frame cannot emit without end. With maxSymbols 3, a third token of
            // duration 0 on one frame moves the search on.
            if (++symbols >= shape.maxSymbols && duration == 0)
                duration = 1;
        } else if (duration == 0) {
            // The prediction does not change after a blank, so staying on the frame would give the
            // same logits again.
            duration = 1;
        }
        if (duration > 0)
            symbols = 0;
        t += duration;
    }
}

void HalfMatrix::apply(const float *x, const float *bias, float *y) const
{
    // Below about 16k products a range costs more to hand over than it saves.
    const int64_t perRange = std::max<int64_t>(8, 16384 / std::max<int64_t>(1, cols));
    const tensor::VectorLoops &vec = tensor::vectorLoops();
    ComputePool::shared().parallelRanges(rows, [&](int64_t r0, int64_t r1) {
        vec.halfRows(values.data() + r0 * cols, cols, r1 - r0, cols, x, cols, 1, bias ? bias + r0 : nullptr, y + r0, 0);
    }, perRange);
}

Transducer::Transducer(tensor::TensorStore &store, const NetworkShape &s)
    : m_shape(s)
{
    const int64_t H = s.decoderHidden, J = s.jointHidden, L = s.decoderLayers;
    const int64_t outputs = s.vocabulary + static_cast<int64_t>(s.durations.size());
    auto half = [&](const std::string &name, int64_t rows, int64_t cols) {
        const auto info = store.info(name);
        // Type and shape are checked before the values are read, because apply() and predict()
        // index by rows and cols without further checks. The values are copied, so the matrices do
        // not depend on the store afterwards.
        if (!info || info->dtype != "F16" || info->shape != std::vector<int64_t>{rows, cols})
            throw EngineError::invalidManifest(name + " is not F16 " + Tensor::shapeText({rows, cols}));
        const std::optional<tensor::HalfTensorView> view = store.halfValues(name);
        return HalfMatrix{std::vector<uint16_t>(view->data(), view->data() + view->size()), rows, cols};
    };
    m_embedding = half("decoder.embedding", s.vocabulary, H);
    for (int64_t l = 0; l < L; ++l) {
        m_lstm.push_back(half("decoder.lstm." + std::to_string(l) + ".weight", 4 * H, 2 * H));
        m_lstmBias.push_back(loadTensor(store, "decoder.lstm." + std::to_string(l) + ".bias", {4 * H}));
    }
    m_decoder = half("joint.decoder", J, H);
    m_decoderBias = loadTensor(store, "joint.decoder_bias", {J});
    m_encoder = loadLinear(store, "joint.encoder", "joint.encoder_bias", {J, s.hidden});
    m_head = half("joint.head", outputs, J);
    m_headBias = loadTensor(store, "joint.head_bias", {outputs});
    m_h.assign(static_cast<size_t>(L * H), 0.0f);
    m_c.assign(static_cast<size_t>(L * H), 0.0f);
    m_input.assign(static_cast<size_t>(2 * H), 0.0f);
    m_embedded.assign(static_cast<size_t>(H), 0.0f);
    m_gates.assign(static_cast<size_t>(4 * H), 0.0f);
    m_predicted.assign(static_cast<size_t>(J), 0.0f);
    m_hidden.assign(static_cast<size_t>(J), 0.0f);
    m_logits.assign(static_cast<size_t>(outputs), 0.0f);
}

void Transducer::begin(const float *frames, int64_t T)
{
    const int64_t J = m_shape.jointHidden;
    // Projected once per window, since the search may ask for one frame several times. The pointer
    // holds until the next begin() reuses the buffer.
    m_projectedFrames = m_projected.reserve(static_cast<size_t>(std::max<int64_t>(1, T) * J));
    ops::linear(frames, T, m_encoder.weight, m_encoder.biasOrNull(), m_projectedFrames, m_encoder.packed.get());
    m_frames = T;
}

namespace {

float sigmoid(float x)
{
    // A large negative x makes exp overflow to infinity, and the quotient is then 0, the right
    // limit.
    return 1.0f / (1.0f + std::exp(-x));
}

} // namespace

void Transducer::run(const float *input)
{
    const int64_t H = m_shape.decoderHidden;
    // Each layer takes [input, its last output]; gates in the order input, forget, cell, output.
    std::memcpy(m_input.data(), input, static_cast<size_t>(H) * sizeof(float));
    for (size_t l = 0; l < m_lstm.size(); ++l) {
        float *h = m_h.data() + l * static_cast<size_t>(H), *c = m_c.data() + l * static_cast<size_t>(H);
        std::memcpy(m_input.data() + H, h, static_cast<size_t>(H) * sizeof(float));
        // All gates are computed into their own buffer before h and c change, so each one sees the
        // state of the previous token.
        m_lstm[l].apply(m_input.data(), m_lstmBias[l].data(), m_gates.data());
        const float *g = m_gates.data();
        for (int64_t j = 0; j < H; ++j) {
            const float in = sigmoid(g[j]), forget = sigmoid(g[H + j]), cell = std::tanh(g[2 * H + j]),
                        out = sigmoid(g[3 * H + j]);
            // The cell is updated first because the output uses its new value: with forget 0.5, c
            // 2, in 1 and cell 0.25, c becomes 1.25.
            c[j] = forget * c[j] + in * cell;
            h[j] = out * std::tanh(c[j]);
        }
        // The output becomes the input of the next layer; after the last layer it is what the
        // decoder projection reads from the first H values.
        std::memcpy(m_input.data(), h, static_cast<size_t>(H) * sizeof(float));
    }
    m_decoder.apply(m_input.data(), m_decoderBias.data(), m_predicted.data());
}

void Transducer::start()
{
    std::fill(m_h.begin(), m_h.end(), 0.0f);
    std::fill(m_c.begin(), m_c.end(), 0.0f);
    std::fill(m_embedded.begin(), m_embedded.end(), 0.0f);
    // Running the zero input gives joint() a prediction before any token has been emitted.
    run(m_embedded.data());
}

void Transducer::predict(int64_t token)
{
    const int64_t H = m_shape.decoderHidden;
    if (token < 0 || token >= m_shape.vocabulary)
        throw EngineError::invalidArguments("Token " + std::to_string(token) + " is outside the vocabulary");
    tensor::halfToFloat(m_embedding.values.data() + token * H, m_embedded.data(), static_cast<size_t>(H));
    // Advances the LSTM state, so it must be called exactly once per emitted token, in order.
    run(m_embedded.data());
}

const float *Transducer::joint(int64_t frame)
{
    const int64_t J = m_shape.jointHidden;
    if (frame < 0 || frame >= m_frames)
        throw EngineError::invalidArguments("Frame " + std::to_string(frame) + " is outside the window");
    // Reads the state but does not change it: the same frame can be scored again after another
    // predict().
    const float *e = m_projectedFrames + frame * J;
    for (int64_t j = 0; j < J; ++j) {
        const float x = e[j] + m_predicted[static_cast<size_t>(j)];
        m_hidden[static_cast<size_t>(j)] = x > 0.0f ? x : 0.0f;
    }
    m_head.apply(m_hidden.data(), m_headBias.data(), m_logits.data());
    return m_logits.data();
}

} // namespace parakeet
