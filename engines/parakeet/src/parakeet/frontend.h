#pragma once
// The log-mel front end: pre-emphasis, a centred short-time Fourier transform with the stored
// window (zero beyond the audio), power, the stored mel filterbank, log(x + 2⁻²⁴), and each mel
// band normalised to zero mean and unit deviation over the frames of the window.

#include "parakeet/folder.h"

#include <tensor/tensor.h>

#include <memory>

namespace parakeet {

/// The window (Hann of windowLength, symmetric, centred in fftSize) and the mel filterbank
/// [mels, bins] (Slaney's mel scale and area normalisation, 0 Hz to half the rate) the
/// installer stores for `shape`.
tensor::Tensor frontEndWindow(const NetworkShape &shape);
tensor::Tensor frontEndFilterbank(const NetworkShape &shape);

class FrontEnd {
public:
    /// window [fftSize], filterbank [mels, bins]; invalidManifest for other shapes.
    FrontEnd(const NetworkShape &shape, const tensor::Tensor &window, const tensor::Tensor &filterbank);

    /// Frames of `samples` samples: one every hop, the last whole hop's included.
    int64_t frames(int64_t samples) const;
    /// The normalised features [frames(count), mels] of the samples into out. Allocates nothing
    /// once a window of the length has passed.
    void features(const float *samples, int64_t count, float *out) const;

private:
    NetworkShape m_shape;
    int64_t m_first = 0, m_taps = 0; // the window's non-zero span within the FFT frame
    tensor::Tensor m_window;         // [m_taps]
    // The transform over the span as a linear layer [2·bins, taps] (cosines, then sines), and
    // the filterbank [mels, bins].
    tensor::Tensor m_fourier, m_filterbank;
    std::shared_ptr<const tensor::PackedWeight> m_fourierPacked, m_filterbankPacked;
    mutable tensor::ScratchBuffer m_frames, m_spectrum, m_power, m_emphasised;
};

} // namespace parakeet
