#pragma once
// The encoder: the subsampling (a 3 × 3 convolution of stride 2 over time and mel bands, then
// depthwise 3 × 3 and pointwise convolutions of stride 2, each followed by ReLU, and a linear
// layer over the channels of every band), then the conformer layers: ½ feed-forward,
// self-attention with relative positions, the convolution module (pointwise, GLU, depthwise with
// its batch norm folded in, SiLU, pointwise), ½ feed-forward and the output norm.
//
// Frames are rows: features [frames, mels] in, encoded frames [T, hidden] out.

#include "parakeet/folder.h"

#include <tensor/safetensors.h>
#include <tensor/tensor.h>

#include <array>
#include <memory>
#include <vector>

namespace parakeet {

/// A linear layer [out, in] laid out for the products.
struct Linear {
    tensor::Tensor weight; // the shape (values only where the path has no layout)
    tensor::Tensor bias;   // [out] or empty
    std::shared_ptr<const tensor::PackedWeight> packed;
    const tensor::Tensor *biasOrNull() const { return bias.empty() ? nullptr : &bias; }
};

struct Norm {
    tensor::Tensor weight, bias;
};

struct ConformerLayer {
    Norm ff1Norm, attentionNorm, convNorm, ff2Norm, outNorm;
    Linear ff1Up, ff1Down, q, k, v, o, position, pointwise1, pointwise2, ff2Up, ff2Down;
    tensor::Tensor u, w;              // [heads, headDim]
    tensor::Tensor convTaps, convBias; // [kernel, hidden], [hidden]
};

struct SubsamplingStage {
    tensor::Tensor taps, tapsBias; // [9, channels] (tap kt·3 + kf), [channels]
    Linear pointwise;             // the first stage has none: its taps take one input channel
};

/// Sinusoidal encodings of the distances T − 1 down to −(T − 1) (row r: T − 1 − r), [2T − 1, width],
/// sines at even columns and cosines at odd ones, frequencies 10000^(−2i/width).
void relativePositions(int64_t T, int64_t width, float *out);

/// Wall time of each part of the encoder, summed over the windows it ran, where the benchmark
/// asks for its breakdown (every part ends with its work done, so the clock between them is theirs).
struct StageTimes {
    enum Stage {
        Subsampling,
        FeedForward1,
        Projections,
        Positions,
        Attention,
        AttentionOut,
        Pointwise1,
        DepthwiseConvolution,
        Pointwise2,
        FeedForward2,
        OutNorm,
        Count
    };
    std::array<double, Count> seconds{};
    static const char *name(Stage stage);
};

class Encoder {
public:
    /// Reads the encoder's weights of the engine's layout; invalidManifest for a shape that is not
    /// the network's.
    Encoder(tensor::TensorStore &store, const NetworkShape &shape);
    ~Encoder();

    /// The encoded frames [T, hidden] of features [frames, mels] (T = subsampledFrames(frames)),
    /// valid until the next call. After the first window of a length, allocates nothing.
    const float *encode(const float *features, int64_t frames);
    int64_t outputFrames(int64_t frames) const { return m_shape.subsampledFrames(frames); }

    /// The parts, for the tests.
    float *subsample(const float *features, int64_t frames);
    void layer(const ConformerLayer &L, float *x, int64_t T);
    /// out += the module of x (normalised by `norm` first where given; out may be x then).
    void convolutionModule(const ConformerLayer &L, const float *x, int64_t T, float *out,
                           const tensor::ops::RowNorm *norm = nullptr);
    const std::vector<ConformerLayer> &layers() const { return m_layers; }
    const NetworkShape &shape() const { return m_shape; }
    /// Adds each part's wall time to `times` from now on (null: no clock is read).
    void setStageTimes(StageTimes *times) { m_times = times; }

private:
    void mark(StageTimes::Stage stage);

    struct Workspace;
    NetworkShape m_shape;
    std::vector<SubsamplingStage> m_stages;
    Linear m_subsamplingOut;
    std::vector<ConformerLayer> m_layers;
    std::unique_ptr<Workspace> m_ws;
    StageTimes *m_times = nullptr;
    double m_lastMark = 0;
};

/// A layer of the engine's layout: F16 weights laid out for the products, F32 biases.
Linear loadLinear(tensor::TensorStore &store, const std::string &name, const std::string &biasName,
                  const std::vector<int64_t> &shape);
/// An F32 tensor of the engine's layout of exactly `shape` (invalidManifest otherwise).
tensor::Tensor loadTensor(tensor::TensorStore &store, const std::string &name, const std::vector<int64_t> &shape);

} // namespace parakeet
