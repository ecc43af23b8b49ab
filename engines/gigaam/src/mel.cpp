/*
 * Turns raw audio samples into log-mel features stored band-major, as [mels, frames]. The
 * constructor reads a window and a mel filterbank from the assets folder, checks their sizes
 * against the config and tabulates cosines and sines; after that the methods are const and only
 * read these tables. computeFlat does the signal work through matrix products: window, spectrum,
 * power, bands, logarithm. compute splits its flat result into one row per band, and features
 * pairs it with a shape for the model.
 */
#include "gigaam/mel.h"

#include <tensor/fileio.h>
#include "gigaam/tensorlayer.h"
#include "gigaam/tensorlayer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gigaam {

int64_t MelSpectrogramConfig::frameCount(int64_t sampleCount) const
{
    if (center)
        return sampleCount / hopLength + 1;
    // Counts only windows that fit whole: 1000 samples with a window of 320 and a hop of 160 give
    // 680 / 160 + 1 = 5 frames. Division truncates toward zero, so 300 samples would still give 1
    // frame; a caller must therefore compare the count with winLength first, as computeFlat does.
    return (sampleCount - winLength) / hopLength + 1;
}

std::vector<float> MelSpectrogramProcessor::loadFloat32File(const std::filesystem::path &path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        throw GigaAMError::fileNotFound(path.string());
    std::vector<char> bytes = tensor::readWholeFile(path);
    if (bytes.size() % 4 != 0)
        throw GigaAMError::invalidArguments("Float32 binary size is not divisible by 4: " + path.string());
    // The bytes are copied as they are, so the file must hold floats in the machine's own byte
    // order. An empty file gives an empty vector, which the constructor's size checks refuse.
    std::vector<float> values(bytes.size() / 4);
    if (!values.empty())
        std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
}

MelSpectrogramProcessor::MelSpectrogramProcessor(const MelSpectrogramConfig &config,
                                                 const std::filesystem::path &assetsDirectory)
{
    if (config.center)
        throw GigaAMError::notImplemented("MelSpectrogram.center=true is not implemented");
    if (config.nFFT != config.winLength)
        throw GigaAMError::notImplemented("nFFT != winLength is not implemented");
    if (config.nFFT <= 0 || config.hopLength <= 0 || config.nMels <= 0)
        throw GigaAMError::invalidArguments("MelSpectrogram sizes must be positive");
    m_config = config;
    // The spectrum of a real signal is mirrored, so nFFT / 2 + 1 bins carry all of it: 320 points
    // give 161.
    m_nFreqs = config.nFFT / 2 + 1;
    m_window = loadFloat32File(assetsDirectory / "hann_window.f32.bin");
    m_filterbank = loadFloat32File(assetsDirectory / "mel_filterbank_mel_freq.f32.bin");
    if (static_cast<int64_t>(m_window.size()) != config.nFFT)
        throw GigaAMError::invalidArguments("Invalid hann window size: " + std::to_string(m_window.size()) +
                                            ", expected " + std::to_string(config.nFFT));
    if (static_cast<int64_t>(m_filterbank.size()) != config.nMels * m_nFreqs)
        throw GigaAMError::invalidArguments("Invalid mel filterbank size: " + std::to_string(m_filterbank.size()) +
                                            ", expected " + std::to_string(config.nMels * m_nFreqs));
    const int64_t n = config.nFFT;
    m_cosTable.resize(static_cast<size_t>(m_nFreqs * n));
    m_sinTable.resize(static_cast<size_t>(m_nFreqs * n));
    for (int64_t k = 0; k < m_nFreqs; ++k)
        for (int64_t i = 0; i < n; ++i) {
            // The angle is computed in double from an integer product; only the finished cosine
            // and sine are rounded to float.
            double angle = static_cast<double>(k * i) * 2.0 * M_PI / static_cast<double>(n);
            m_cosTable[static_cast<size_t>(k * n + i)] = static_cast<float>(std::cos(angle));
            m_sinTable[static_cast<size_t>(k * n + i)] = static_cast<float>(std::sin(angle));
        }
}

std::vector<float> MelSpectrogramProcessor::computeFlat(const float *x, int64_t count, int64_t &framesOut) const
{
    const MelSpectrogramConfig &c = m_config;
    if (count < c.winLength)
        throw GigaAMError::invalidArguments("Audio is shorter than winLength: samples=" + std::to_string(count) +
                                            ", winLength=" + std::to_string(c.winLength));
    const int64_t frames = c.frameCount(count);
    const int64_t n = c.nFFT, bins = m_nFreqs, mels = c.nMels;
    framesOut = frames;

    // Windowed frames [frames, n]; the transform is then two products with the tables. The
    // buffers stay with the thread for its next window.
    static thread_local ScratchBuffer windowed, real, imaginary, energies;
    // The lambda must use the plain pointer w: the buffers are thread_local, so naming windowed
    // inside it would reach a worker thread's own buffer.
    float *w = windowed.reserve(static_cast<size_t>(frames * n));
    ComputePool::shared().parallelRanges(frames, [&](int64_t t0, int64_t t1) {
        for (int64_t t = t0; t < t1; ++t)
            for (int64_t i = 0; i < n; ++i)
                w[t * n + i] = x[t * c.hopLength + i] * m_window[static_cast<size_t>(i)];
    }, 64);
    float *power = real.reserve(static_cast<size_t>(frames * bins));
    float *imag = imaginary.reserve(static_cast<size_t>(frames * bins));
    // Both products give [frames, bins]. The power buffer first holds the cosine part, and the
    // loop below overwrites it with the sum of squares; the sign of the sine table does not
    // matter, as its product is squared.
    ops::gemm(frames, bins, n, 1.0f, w, n, m_cosTable.data(), n, true, 0.0f, power, bins);
    ops::gemm(frames, bins, n, 1.0f, w, n, m_sinTable.data(), n, true, 0.0f, imag, bins);
    for (int64_t i = 0; i < frames * bins; ++i)
        power[i] = power[i] * power[i] + imag[i] * imag[i];

    float *e = energies.reserve(static_cast<size_t>(frames * mels));
    ops::gemm(frames, mels, bins, 1.0f, power, bins, m_filterbank.data(), bins, true, 0.0f, e, mels);
    std::vector<float> out(static_cast<size_t>(mels * frames));
    for (int64_t t = 0; t < frames; ++t)
        for (int64_t m = 0; m < mels; ++m) {
            // The floor keeps the logarithm finite for a silent band: an energy of 0 becomes 1e-9,
            // whose log is about -20.7.
            float v = std::clamp(e[t * mels + m], 1e-9f, 1e9f);
            out[static_cast<size_t>(m * frames + t)] = std::log(v);
        }
    return out;
}

std::vector<std::vector<float>> MelSpectrogramProcessor::compute(const std::vector<float> &samples) const
{
    int64_t frames = 0;
    std::vector<float> flat = computeFlat(samples.data(), static_cast<int64_t>(samples.size()), frames);
    std::vector<std::vector<float>> rows(static_cast<size_t>(m_config.nMels));
    for (int64_t m = 0; m < m_config.nMels; ++m)
        rows[static_cast<size_t>(m)].assign(flat.begin() + m * frames, flat.begin() + (m + 1) * frames);
    return rows;
}

MelFeatures MelSpectrogramProcessor::features(const std::vector<float> &samples) const
{
    MelFeatures f;
    f.values = computeFlat(samples.data(), static_cast<int64_t>(samples.size()), f.frameCount);
    f.shape = {1, m_config.nMels, f.frameCount};
    return f;
}

// Builds a processor for this one call, which reads both asset files and fills the tables again;
// keep a MelSpectrogramProcessor for repeated use.
std::vector<std::vector<float>> MelSpectrogram::compute(const std::vector<float> &samples,
                                                        const MelSpectrogramConfig &config,
                                                        const std::filesystem::path &assetsDirectory)
{
    return MelSpectrogramProcessor(config, assetsDirectory).compute(samples);
}

} // namespace gigaam
