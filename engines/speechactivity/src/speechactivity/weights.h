#pragma once
// The network's weights as the forward pass uses them, read from a model file's bytes.

#include <tensor/tensor.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace speechactivity {

/// The network: a short-time Fourier transform as a convolution (a periodic Hann window of 256
/// samples, hop 128; rows 0-128 the cosines, 129-257 the negated sines), its magnitudes through
/// four 3-tap convolutions with ReLU (129 -> 128, 128 -> 64 at stride 2, 64 -> 64 at stride 2,
/// 64 -> 128), one LSTM cell of 128 carried across steps, and ReLU, a 1x1 convolution and a
/// sigmoid at its output.
struct Weights {
    static constexpr int64_t fftSize = 256, hop = 128, bins = 129, hidden = 128;
    struct Convolution {
        int64_t in = 0, out = 0, stride = 1;
        tensor::Tensor weight; // [out, 3 * in]: tap k of input channel c at k * in + c
        tensor::Tensor bias;   // [out]
    };
    tensor::Tensor stft; // [2 * bins, fftSize]
    std::array<Convolution, 4> convolutions;
    tensor::Tensor inputWeight, hiddenWeight; // [4 * hidden, hidden], gates input, forget, cell, output
    tensor::Tensor gateBias;                  // [4 * hidden]: both biases summed
    tensor::Tensor outputWeight;              // [1, hidden]
    float outputBias = 0;
};

/// The size and SHA-256 of the pinned file; tensor::EngineError (invalidManifest) otherwise.
void checkPinned(std::span<const uint8_t> file);
/// Every tensor of the network by its name, F32 of its shape, inside the file; any other file
/// (a header that is not the format's, a tensor missing, of another type or shape, or past the
/// end) is refused with tensor::EngineError (invalidManifest). Reads nothing but those bytes.
Weights readWeights(std::span<const uint8_t> file);
/// The network's probability of every 512-sample step of the samples (SpeechActivity's).
std::vector<float> stepProbabilities(const Weights &weights, const float *samples, int64_t count);

} // namespace speechactivity
