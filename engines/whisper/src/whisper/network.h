#pragma once
// The network: the audio encoder (two convolutions with GELU, the positions, pre-norm
// transformer blocks, a final norm) and the text decoder (token and position embeddings, causal
// self-attention over a cache of keys and values, cross-attention over the encoder's output
// whose keys and values are made once a window, the output projection tied to the token
// embedding). Weights are 16-bit floats: the encoder's laid out for the products, the
// decoder's read where the file's mapping holds them.

#include "whisper/model.h"

#include <tensor/safetensors.h>
#include <tensor/tensor.h>

#include <memory>
#include <string>
#include <vector>

namespace whisper {

/// A weight of the network by its published name and shape.
struct WeightShape {
    std::string name;
    std::vector<int64_t> shape; // as published: convolutions [out, in, kernel]
    bool optional = false;      // a bias the network may leave out (the keys' projections)
    bool convolution = false;
};

/// Every weight of a network of these sizes.
std::vector<WeightShape> weightShapes(const Dimensions &dims);
/// The shape the engine's file gives a weight: convolutions [out, kernel, in], the rest as published.
std::vector<int64_t> installedShape(const WeightShape &wanted);

/// The encoder positions a window is heard over. Past its audio a window holds quiet, whose
/// positions differ only by where they are: every position the audio covers and a second of
/// the quiet after it are heard, then one in `stride` of the rest, each standing for itself and
/// the ones after it up to the next (its weight in the attention, kept as its log). The whole
/// window: every position, no weights.
struct WindowRows {
    std::vector<int64_t> positions;
    std::vector<float> logWeights; // [positions] or empty
    int64_t size() const { return static_cast<int64_t>(positions.size()); }
    const float *weightsOrNull() const { return logWeights.empty() ? nullptr : logWeights.data(); }
};
/// The rows for `samples` of audio (a window's or fewer); the whole window when `whole`.
WindowRows windowRows(int64_t samples, const Dimensions &dims, const FrontEndSettings &frontEnd, bool whole = false,
                      int64_t stride = 8);

/// A linear layer laid out for the products (the encoder's, and the decoder's keys and values of
/// the audio).
struct PackedLinear {
    tensor::Tensor shape; // [out, in], no values
    tensor::Tensor bias;  // [out] or empty
    std::shared_ptr<const tensor::PackedWeight> packed;
    const tensor::Tensor *biasOrNull() const { return bias.empty() ? nullptr : &bias; }
};

/// A linear layer read one row at a time where the file holds it (the decoder's steps).
struct RowLinear {
    tensor::HalfTensorView rows; // [out, in]
    tensor::Tensor bias;         // [out] or empty
    int64_t out = 0, in = 0;
};

struct Norm {
    tensor::Tensor weight, bias;
};

class Encoder {
public:
    Encoder(tensor::TensorStore &store, const Dimensions &dims);
    /// out [rows][width] of a window's mel [2·audioContext][mels], at the rows' positions (none:
    /// every position).
    void encode(const float *mel, float *out, const WindowRows *rows = nullptr) const;
    const Dimensions &dims() const { return m_dims; }

private:
    struct Layer {
        Norm attentionNorm, feedForwardNorm;
        PackedLinear query, key, value, output, hidden, back;
    };
    Dimensions m_dims;
    PackedLinear m_conv1, m_conv2;
    tensor::Tensor m_positions;
    std::vector<Layer> m_layers;
    Norm m_finalNorm;
    mutable tensor::ScratchBuffer m_rows, m_a, m_b, m_x, m_h, m_q, m_k, m_v, m_attended, m_hidden;
};

class Decoder {
public:
    /// Tokens appended at once, at most.
    static constexpr int64_t kMaxStep = 4;

    Decoder(tensor::TensorStore &store, const Dimensions &dims);
    /// The cross-attention's keys and values of every layer, from the encoder's output
    /// [rows][width] (none: [audioContext][width]); the cache is emptied.
    void setAudio(const float *audio, const WindowRows *rows = nullptr);
    /// Appends n (1 ... kMaxStep) tokens at the next positions: the logits [vocabulary] that follow
    /// the last of them, valid until the next call. tensor::EngineError::invalidArguments past
    /// the context or for a token outside the vocabulary.
    const float *append(const int64_t *tokens, int64_t n);
    /// Forgets every position from `length` on.
    void truncate(int64_t length);
    int64_t length() const { return m_length; }
    const Dimensions &dims() const { return m_dims; }

private:
    struct Layer {
        Norm selfNorm, crossNorm, feedForwardNorm;
        RowLinear selfQuery, selfKey, selfValue, selfOutput, crossQuery, crossOutput, hidden, back;
        PackedLinear crossKey, crossValue;
        tensor::Tensor keys, values; // [textContext][width]
        // [audioContext][width] as 16-bit floats: every step reads them all.
        std::vector<uint16_t> audioKeys, audioValues;
    };
    void rows(const RowLinear &l, const float *x, int64_t n, float *y);
    void attend(const float *q, int64_t n, const float *keys, const float *values, int64_t firstVisible, float *out);
    void attendAudio(const float *q, int64_t n, const Layer &l, float *out);

    Dimensions m_dims;
    tensor::HalfTensorView m_tokens; // [vocabulary][width]
    tensor::Tensor m_positions;      // [textContext][width]
    std::vector<Layer> m_layers;
    Norm m_finalNorm;
    int64_t m_length = 0;
    int64_t m_audioPositions = 0;
    std::vector<float> m_audioWeights; // the rows' log-weights, or empty
    tensor::Tensor m_x, m_h, m_q, m_k, m_v, m_attended, m_hidden, m_logits, m_audioKeys, m_audioValues;
};

} // namespace whisper
