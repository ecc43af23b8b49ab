#pragma once
// The token-and-duration transducer: an LSTM prediction network over the tokens emitted so far,
// a joint network (both projections added, ReLU, one layer) that gives every frame the logits of
// the tokens and, after them, of the durations, and the greedy search that walks the frames by
// the durations it predicts.

#include "parakeet/encoder.h"
#include "parakeet/folder.h"

#include <tensor/safetensors.h>
#include <tensor/tensor.h>

#include <cstdint>
#include <vector>

namespace parakeet {

/// A token of the search: the frame it was emitted at and the frames its duration covers.
struct Emission {
    int64_t token = 0;
    int64_t frame = 0;
    int64_t duration = 0;
    bool operator==(const Emission &) const = default;
};

/// What the greedy search needs of the network; tests script it.
class StepNetwork {
public:
    virtual ~StepNetwork() = default;
    /// The encoded frames [T, hidden] of the window, before any joint.
    virtual void begin(const float *frames, int64_t T) = 0;
    /// The prediction network at the start: zero state, zero input.
    virtual void start() = 0;
    /// The prediction network after `token`.
    virtual void predict(int64_t token) = 0;
    /// The logits of frame `frame` with the last prediction: the vocabulary's, then the
    /// durations'. Valid until the next call.
    virtual const float *joint(int64_t frame) = 0;
};

/// Index of the first largest of n values; a NaN never wins. 0 for none.
int64_t largest(const float *values, int64_t n);

/// Greedy search over T frames: at each step the best token and the best duration; a token other
/// than the blank is emitted and fed to the prediction network; the frame advances by the
/// duration (a blank's duration of 0 counts as 1, and so does any once a frame has had
/// shape.maxSymbols tokens). `out` is cleared first; allocates nothing once it has room.
void greedySearch(StepNetwork &network, int64_t T, const NetworkShape &shape, std::vector<Emission> &out);

/// A matrix of 16-bit floats [rows, cols] and its product with one vector, rows split over the
/// compute pool.
struct HalfMatrix {
    std::vector<uint16_t> values;
    int64_t rows = 0, cols = 0;
    void apply(const float *x, const float *bias, float *y) const;
};

class Transducer final : public StepNetwork {
public:
    /// Reads the prediction and joint networks of the engine's layout (invalidManifest for a
    /// shape that is not the network's).
    Transducer(tensor::TensorStore &store, const NetworkShape &shape);

    void begin(const float *frames, int64_t T) override;
    void start() override;
    void predict(int64_t token) override;
    const float *joint(int64_t frame) override;

private:
    void run(const float *input);

    NetworkShape m_shape;
    // The weights stay at 16 bits: a step reads them all, and reads half the bytes so.
    HalfMatrix m_embedding;                 // [vocabulary, H], a row widened per token
    std::vector<HalfMatrix> m_lstm;         // [4H, 2H] per layer: input weights, then hidden weights
    std::vector<tensor::Tensor> m_lstmBias; // [4H]
    HalfMatrix m_decoder, m_head;
    tensor::Tensor m_decoderBias, m_headBias;
    Linear m_encoder;
    // State and buffers of the search.
    std::vector<float> m_h, m_c, m_embedded, m_input, m_gates, m_predicted, m_hidden, m_logits;
    tensor::ScratchBuffer m_projected; // every frame's encoder projection [T, J]
    float *m_projectedFrames = nullptr;
    int64_t m_frames = 0;
};

} // namespace parakeet
