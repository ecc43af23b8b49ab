// The speaker encoder: mel power frames, the LSTM stack over windows of them, the last
// frame's output through the projection and ReLU, unit length.

#include "speaker/torchpickle.h"

#include <speaker/speaker.h>

#include <tensor/errors.h>
#include <tensor/safetensors.h>
#include <tensor/safetensorswriter.h>
#include <tensor/tensor.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>

namespace speaker {

using tensor::EngineError;
using tensor::Tensor;

namespace {

double hzToMel(double hz)
{
    // Linear below 1 kHz, logarithmic above.
    constexpr double step = 200.0 / 3.0, logStep = 0.06875177742094912; // ln(6.4) / 27
    return hz < 1000.0 ? hz / step : 15.0 + std::log(hz / 1000.0) / logStep;
}

double melToHz(double mel)
{
    constexpr double step = 200.0 / 3.0, logStep = 0.06875177742094912;
    return mel < 15.0 ? mel * step : 1000.0 * std::exp(logStep * (mel - 15.0));
}

// Triangles evenly spaced on that scale from 0 Hz to half the rate, each of unit area.
std::vector<float> melFilters(int64_t mels)
{
    const int64_t bins = SpeakerEncoder::fftLength / 2 + 1;
    const double rate = SpeakerEncoder::sampleRate, top = hzToMel(rate / 2);
    std::vector<double> edges(static_cast<size_t>(mels + 2));
    for (int64_t i = 0; i < mels + 2; ++i)
        edges[static_cast<size_t>(i)] = melToHz(top * static_cast<double>(i) / static_cast<double>(mels + 1));
    std::vector<float> filters(static_cast<size_t>(mels * bins));
    for (int64_t m = 0; m < mels; ++m) {
        const double lo = edges[static_cast<size_t>(m)], mid = edges[static_cast<size_t>(m + 1)],
                     hi = edges[static_cast<size_t>(m + 2)];
        for (int64_t k = 0; k < bins; ++k) {
            const double f = static_cast<double>(k) * rate / static_cast<double>(SpeakerEncoder::fftLength);
            const double w = std::max(0.0, std::min((f - lo) / (mid - lo), (hi - f) / (hi - mid)));
            filters[static_cast<size_t>(m * bins + k)] = static_cast<float>(w * 2.0 / (hi - lo));
        }
    }
    return filters;
}

const char *const lstmParts[] = {"weight_ih_l", "weight_hh_l", "bias_ih_l", "bias_hh_l"};

constexpr int64_t maxGroup = 64;
// Steps whose input side is one product: the gates of a chunk stay small ([steps][B][4H]), and
// a chunk has the rows of a kernel tile or more, as a whole window has (kernel paths choose
// their products by the rows).
constexpr int64_t chunkSteps = 16;

struct LayerWeights {
    const Tensor *wIH, *wHH, *bIH, *bHH;
    // Laid out once where the path's products are F32 ones (null elsewhere): each of a window
    // group's 160 steps laid the recurrent weights out anew for its small product.
    const tensor::PackedWeight *wIHLaid, *wHHLaid;
};

// The top layer's output at the last of T steps of B sequences (as [B, H]), on the calling
// thread, from zero states: the arithmetic of tensor::ops::lstm layer by layer, a chunk of steps
// at a time through every layer, so that no layer's output over all T steps is held.
// frames(t0, S, x) writes the input of steps [t0, t0 + S) as x [S][B][in].
std::vector<float> lastFrames(const std::vector<LayerWeights> &layers, int64_t B, int64_t T,
                              const std::function<void(int64_t, int64_t, float *)> &frames)
{
    const int64_t H = layers.front().wHH->dim(1), G = 4 * H, L = static_cast<int64_t>(layers.size());
    const int64_t in0 = layers.front().wIH->dim(1);
    std::vector<float> x(static_cast<size_t>(chunkSteps * B * in0));
    std::vector<float> gates(static_cast<size_t>(chunkSteps * B * G)), recurrent(static_cast<size_t>(B * G));
    std::vector<std::vector<float>> cells(static_cast<size_t>(L), std::vector<float>(static_cast<size_t>(B * H), 0.0f));
    std::vector<std::vector<float>> previous(static_cast<size_t>(L), std::vector<float>(static_cast<size_t>(B * H)));
    // A layer reads the chunk of the layer below and writes its own: two buffers in turn.
    std::vector<float> outputs[2] = {std::vector<float>(static_cast<size_t>(chunkSteps * B * H)),
                                     std::vector<float>(static_cast<size_t>(chunkSteps * B * H))};
    for (int64_t t0 = 0; t0 < T; t0 += chunkSteps) {
        const int64_t S = std::min(chunkSteps, T - t0);
        frames(t0, S, x.data());
        const float *in = x.data();
        for (int64_t l = 0; l < L; ++l) {
            const LayerWeights &layer = layers[static_cast<size_t>(l)];
            tensor::ops::linear(in, S * B, *layer.wIH, layer.bIH, gates.data(), layer.wIHLaid);
            for (int64_t r = 0; r < S * B; ++r)
                tensor::ops::addScaled(gates.data() + r * G, layer.bHH->data(), G, 1.0f);
            float *cell0 = cells[static_cast<size_t>(l)].data();
            float *y = outputs[l % 2].data();
            float *before = previous[static_cast<size_t>(l)].data();
            for (int64_t s = 0; s < S; ++s) {
                const int64_t t = t0 + s;
                const float *last = s > 0 ? y + (s - 1) * B * H : before;
                if (t > 0 && layer.wHHLaid)
                    tensor::ops::linear(last, B, *layer.wHH, nullptr, recurrent.data(), layer.wHHLaid);
                else if (t > 0)
                    tensor::ops::gemm(B, G, H, 1.0f, last, H, layer.wHH->data(), H, true, 0.0f, recurrent.data(), G);
                for (int64_t b = 0; b < B; ++b) {
                    float *g = gates.data() + (s * B + b) * G;
                    if (t > 0)
                        tensor::ops::addScaled(g, recurrent.data() + b * G, G, 1.0f);
                    tensor::ops::lstmCell(g, H, cell0 + b * H, y + (s * B + b) * H);
                }
            }
            std::copy(y + (S - 1) * B * H, y + S * B * H, before);
            in = y;
        }
    }
    return previous.back();
}

} // namespace

struct SpeakerEncoder::Weights {
    struct Layer {
        Tensor wIH, wHH, bIH, bHH;
        std::shared_ptr<const tensor::PackedWeight> wIHLaid, wHHLaid;
    };
    std::vector<Layer> layers;
    tensor::KernelPath laidFor = tensor::KernelPath::Blas; // the path the layouts are for
    Tensor projection, projectionBias;
    int64_t mels = 0, hidden = 0, embedding = 0;
    std::vector<float> filters;       // [mels, bins]
    Tensor dft;                       // [2·bins, fftLength]: Hann-windowed cosines, then sines
};

float loudnessGain(double meanSquare)
{
    constexpr double target = 0.001; // −30 dBFS as a mean square
    if (!(meanSquare > 1e-10))
        return 0.0f;
    return static_cast<float>(target / meanSquare);
}

std::optional<std::vector<float>> unitLength(std::vector<float> v)
{
    float sum = 0;
    for (const float x : v)
        sum += x * x;
    const float norm = std::sqrt(sum);
    if (!(norm > 0) || !std::isfinite(norm))
        return std::nullopt;
    for (float &x : v)
        x /= norm;
    return v;
}

void installSpeakerEncoder(const std::string &publishedFile, const std::filesystem::path &folder)
{
    const auto tensors = readTorchTensors(publishedFile);
    // The encoder's own tensors; the training loss's scale and bias are left behind.
    std::vector<tensor::SafetensorsWriter::Entry> entries;
    std::vector<const TorchTensor *> values;
    auto take = [&](const std::string &name) {
        const auto found = tensors.find(name);
        if (found == tensors.end())
            throw EngineError::invalidManifest("the speaker model file lacks " + name);
        entries.push_back({name, "F32", found->second.shape});
        values.push_back(&found->second);
    };
    for (int layer = 0; tensors.count("lstm.weight_ih_l" + std::to_string(layer)); ++layer)
        for (const char *part : lstmParts)
            take("lstm." + std::string(part) + std::to_string(layer));
    take("linear.weight");
    take("linear.bias");
    std::filesystem::create_directories(folder);
    const auto target = folder / speakerEncoderFile, partial = folder / (std::string(speakerEncoderFile) + ".partial");
    try {
        tensor::SafetensorsWriter out(partial, entries);
        for (const TorchTensor *t : values)
            out.write(t->values.data(), static_cast<int64_t>(t->values.size()));
        out.finish();
        std::filesystem::rename(partial, target);
    } catch (...) {
        std::filesystem::remove(partial);
        throw;
    }
    // The shapes must make an encoder, or the file is not kept.
    try {
        SpeakerEncoder check(folder);
    } catch (...) {
        std::filesystem::remove(target);
        throw;
    }
}

SpeakerEncoder::SpeakerEncoder(const std::filesystem::path &folder) : m_weights(std::make_unique<Weights>())
{
    const auto path = folder / speakerEncoderFile;
    if (!std::filesystem::is_regular_file(path))
        throw EngineError::weightsNotFound(path.string());
    tensor::TensorStore store(path);
    Weights &w = *m_weights;
    auto shaped = [&](const std::string &name, std::vector<int64_t> shape) {
        if (!store.contains(name))
            throw EngineError::invalidManifest("the speaker encoder lacks " + name);
        Tensor t = store.array(name, false);
        if (t.shape() != shape)
            throw EngineError::invalidManifest("the speaker encoder's " + name + " is " + Tensor::shapeText(t.shape()) +
                                               ", not " + Tensor::shapeText(shape));
        return t;
    };
    if (!store.contains("lstm.weight_hh_l0") || !store.contains("lstm.weight_ih_l0"))
        throw EngineError::invalidManifest("the speaker encoder lacks its first LSTM layer");
    const auto first = store.info("lstm.weight_ih_l0")->shape, recurrent = store.info("lstm.weight_hh_l0")->shape;
    if (first.size() != 2 || recurrent.size() != 2 || recurrent[0] != 4 * recurrent[1] || first[0] != recurrent[0] ||
        first[1] <= 0 || first[1] > 256 || recurrent[1] <= 0 || recurrent[1] > 4096)
        throw EngineError::invalidManifest("the speaker encoder's first LSTM layer has no usable shape");
    w.mels = first[1];
    w.hidden = recurrent[1];
    const int64_t H = w.hidden;
    for (int layer = 0; store.contains("lstm.weight_ih_l" + std::to_string(layer)); ++layer) {
        const std::string n = std::to_string(layer);
        w.layers.push_back({shaped("lstm.weight_ih_l" + n, {4 * H, layer == 0 ? w.mels : H}),
                            shaped("lstm.weight_hh_l" + n, {4 * H, H}), shaped("lstm.bias_ih_l" + n, {4 * H}),
                            shaped("lstm.bias_hh_l" + n, {4 * H}), nullptr, nullptr});
    }
    // The F32 paths' products over a layout are the products gemm() makes, to the bit; the
    // bf16 ones would round the weights, so those keep laying them out per product.
    w.laidFor = tensor::kernelPath();
    if (w.laidFor == tensor::KernelPath::Avx2 || w.laidFor == tensor::KernelPath::Avx512)
        for (Weights::Layer &layer : w.layers) {
            layer.wIHLaid = tensor::ops::packWeight(layer.wIH);
            layer.wHHLaid = tensor::ops::packWeight(layer.wHH);
        }
    if (!store.contains("linear.weight") || store.info("linear.weight")->shape.size() != 2)
        throw EngineError::invalidManifest("the speaker encoder lacks its projection");
    w.embedding = store.info("linear.weight")->shape[0];
    w.projection = shaped("linear.weight", {w.embedding, H});
    w.projectionBias = shaped("linear.bias", {w.embedding});

    w.filters = melFilters(w.mels);
    const int64_t bins = fftLength / 2 + 1;
    w.dft = Tensor({2 * bins, fftLength});
    for (int64_t k = 0; k < bins; ++k)
        for (int64_t i = 0; i < fftLength; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / fftLength);
            const double angle = 2.0 * M_PI * static_cast<double>(k * i % fftLength) / fftLength;
            w.dft.data()[k * fftLength + i] = static_cast<float>(hann * std::cos(angle));
            w.dft.data()[(bins + k) * fftLength + i] = static_cast<float>(hann * std::sin(angle));
        }
}

SpeakerEncoder::~SpeakerEncoder() = default;

int64_t SpeakerEncoder::mels() const { return m_weights->mels; }
int64_t SpeakerEncoder::embeddingSize() const { return m_weights->embedding; }

std::vector<float> SpeakerEncoder::melFrames(const float *samples, int64_t n) const
{
    const Weights &w = *m_weights;
    const int64_t frames = n / hop + 1, bins = fftLength / 2 + 1, half = fftLength / 2;
    std::vector<float> out(static_cast<size_t>(frames * w.mels));
    auto sample = [&](int64_t i) {
        // Reflected at the ends (without repeating the edge); zeros where n is too short.
        if (n < 2)
            return i == 0 && n == 1 ? samples[0] : 0.0f;
        while (i < 0 || i >= n)
            i = i < 0 ? -i : 2 * (n - 1) - i;
        return samples[i];
    };
    constexpr int64_t block = 1024;
    std::vector<float> rows(static_cast<size_t>(block * fftLength)), spectrum(static_cast<size_t>(block * 2 * bins)),
        power(static_cast<size_t>(block * bins));
    for (int64_t f0 = 0; f0 < frames; f0 += block) {
        const int64_t count = std::min(block, frames - f0);
        for (int64_t f = 0; f < count; ++f) {
            const int64_t start = (f0 + f) * hop - half;
            float *row = rows.data() + f * fftLength;
            if (start >= 0 && start + fftLength <= n)
                std::copy(samples + start, samples + start + fftLength, row);
            else
                for (int64_t i = 0; i < fftLength; ++i)
                    row[i] = sample(start + i);
        }
        tensor::ops::gemm(count, 2 * bins, fftLength, 1.0f, rows.data(), fftLength, w.dft.data(), fftLength, true, 0.0f,
                          spectrum.data(), 2 * bins);
        for (int64_t f = 0; f < count; ++f)
            for (int64_t k = 0; k < bins; ++k) {
                const float re = spectrum[static_cast<size_t>(f * 2 * bins + k)],
                            im = spectrum[static_cast<size_t>(f * 2 * bins + bins + k)];
                power[static_cast<size_t>(f * bins + k)] = re * re + im * im;
            }
        tensor::ops::gemm(count, w.mels, bins, 1.0f, power.data(), bins, w.filters.data(), bins, true, 0.0f,
                          out.data() + f0 * w.mels, w.mels);
    }
    return out;
}

std::vector<float> SpeakerEncoder::embedWindows(const std::vector<float> &mel, int64_t frames,
                                                const std::vector<int64_t> &starts, const std::vector<float> &gains) const
{
    const Weights &w = *m_weights;
    const int64_t M = w.mels, H = w.hidden, E = w.embedding, T = windowFrames;
    if (static_cast<int64_t>(mel.size()) < frames * M || gains.size() != starts.size())
        throw EngineError::invalidArguments("speaker windows without their frames or gains");
    const auto W = static_cast<int64_t>(starts.size());
    std::vector<float> out(static_cast<size_t>(W * E));
    if (W == 0)
        return out;
    std::vector<float> tops(static_cast<size_t>(W * H)); // the top layer's last frame of each window
    std::vector<LayerWeights> layers;
    const bool laid = tensor::kernelPath() == w.laidFor; // tests switch paths
    for (const auto &layer : w.layers)
        layers.push_back({&layer.wIH, &layer.wHH, &layer.bIH, &layer.bHH, laid ? layer.wIHLaid.get() : nullptr,
                          laid ? layer.wHHLaid.get() : nullptr});
    // Each thread runs whole groups of windows, every step of them on its own: a step's product
    // is too small to share out (sharing it cost a wait per step and left the gates to one
    // thread). Groups of at most 64, as many in each round as there are threads.
    tensor::ComputePool &pool = tensor::ComputePool::shared();
    const int64_t threads = pool.threadCount();
    const int64_t rounds = (W + threads * maxGroup - 1) / (threads * maxGroup);
    const int64_t group = std::min<int64_t>(maxGroup, (W + rounds * threads - 1) / (rounds * threads));
    const int64_t groups = (W + group - 1) / group;
    pool.parallelFor(groups, [&](int64_t g, int) {
        const int64_t s0 = g * group, B = std::min(group, W - s0);
        // The group's frames, each window's at its gain; zeros past the end.
        const std::vector<float> last = lastFrames(layers, B, T, [&](int64_t t0, int64_t S, float *x) {
            std::fill(x, x + S * B * M, 0.0f);
            for (int64_t i = 0; i < B; ++i) {
                const int64_t start = starts[static_cast<size_t>(s0 + i)];
                const float gain = gains[static_cast<size_t>(s0 + i)];
                for (int64_t t = t0; t < t0 + S; ++t) {
                    const int64_t f = start + t;
                    if (f < 0 || f >= frames)
                        continue;
                    for (int64_t m = 0; m < M; ++m)
                        x[((t - t0) * B + i) * M + m] = mel[static_cast<size_t>(f * M + m)] * gain;
                }
            }
        });
        std::copy(last.begin(), last.end(), tops.begin() + s0 * H);
    });
    // The projection of every window at once, as one product.
    tensor::ops::linear(tops.data(), W, w.projection, &w.projectionBias, out.data());
    tensor::ops::relu(out.data(), W * E);
    for (int64_t i = 0; i < W; ++i) {
        float *y = out.data() + i * E;
        std::vector<float> v(y, y + E);
        const auto unit = unitLength(std::move(v));
        std::fill(y, y + E, 0.0f);
        if (unit)
            std::copy(unit->begin(), unit->end(), y);
    }
    return out;
}

std::vector<float> SpeakerEncoder::embedUtterance(const float *samples, int64_t n) const
{
    const int64_t frames = n / hop + 1, E = embeddingSize(), T = windowFrames;
    const std::vector<float> mel = melFrames(samples, n);
    double sum = 0;
    for (int64_t i = 0; i < n; ++i)
        sum += static_cast<double>(samples[i]) * samples[i];
    const float gain = loudnessGain(n > 0 ? sum / static_cast<double>(n) : 0);
    if (gain == 0)
        return {};
    // Half-overlapping windows; the last one ends with the audio.
    std::vector<int64_t> starts;
    for (int64_t s = 0; s + T < frames; s += T / 2)
        starts.push_back(s);
    if (starts.empty() || starts.back() + T < frames)
        starts.push_back(std::max<int64_t>(0, frames - T));
    const std::vector<float> each = embedWindows(mel, frames, starts, std::vector<float>(starts.size(), gain));
    std::vector<float> mean(static_cast<size_t>(E), 0.0f);
    for (size_t i = 0; i < starts.size(); ++i)
        for (int64_t j = 0; j < E; ++j)
            mean[static_cast<size_t>(j)] += each[i * static_cast<size_t>(E) + static_cast<size_t>(j)];
    return unitLength(std::move(mean)).value_or(std::vector<float>{});
}

} // namespace speaker
