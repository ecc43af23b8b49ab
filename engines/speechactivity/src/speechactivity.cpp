/*
 * Turns audio samples into speech probabilities with a small neural network whose weights are
 * compiled into the program. Construction checks the model bytes against the pinned size and
 * digest, and only then parses them into a Weights that inference reads and does not change.
 * Inference cuts the samples into steps, runs the transform and convolutions a block of steps at a
 * time, then takes the LSTM through the steps strictly in order. The recurrent state is local to a
 * call, so each call starts from silence. The coarser per-frame result averages consecutive step
 * probabilities.
 */
#include "speechactivity/speechactivity.h"

#include "speechactivity/weights.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

// The model file, compiled in as it is published (the build names its path).
__asm__(".section .rodata\n"
        ".balign 64\n"
        ".global vesko_speechactivity_model_begin\n"
        "vesko_speechactivity_model_begin:\n"
        ".incbin \"" VESKO_SPEECHACTIVITY_MODEL "\"\n"
        ".global vesko_speechactivity_model_end\n"
        "vesko_speechactivity_model_end:\n"
        ".previous\n");
// Declared as arrays, not pointers, so that each name is the address of its assembler label;
// extern "C" keeps the names unmangled to match those labels.
extern "C" const uint8_t vesko_speechactivity_model_begin[];
extern "C" const uint8_t vesko_speechactivity_model_end[];

namespace speechactivity {

using tensor::EngineError;
using tensor::Tensor;

// The span refers to the program's own read-only data, so it stays valid for the life of the
// process and nobody frees it.
std::span<const uint8_t> builtinModel()
{
    return {vesko_speechactivity_model_begin, vesko_speechactivity_model_end};
}

// ---- The file -----------------------------------------------------------------------------

namespace {

// Lower-case hexadecimal, high half of each byte first (0xa7 gives "a7"), so 64 characters for a
// SHA-256; the pinned text it is compared with must have the same form.
std::string sha256Hex(std::span<const uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw EngineError::invalidManifest("the speech-activity model's SHA-256 could not be computed");
    static const char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 15];
    }
    return text;
}

// Being noreturn, it lets the checks below go straight on to use the value they have just tested.
[[noreturn]] void refuse(const std::string &why)
{
    throw EngineError::invalidManifest("speech-activity model: " + why);
}

/// The F32 tensor `name` of `shape`, copied out of the file.
Tensor tensorOf(const nlohmann::json &header, std::span<const uint8_t> data, const std::string &name,
                const std::vector<int64_t> &shape)
{
    const auto entry = header.find(name);
    if (entry == header.end() || !entry->is_object())
        refuse(name + " is missing");
    const auto dtype = entry->find("dtype"), dims = entry->find("shape"), offsets = entry->find("data_offsets");
    if (dtype == entry->end() || !dtype->is_string() || dtype->get<std::string>() != "F32")
        refuse(name + " is not F32");
    if (dims == entry->end() || !dims->is_array() || dims->size() != shape.size())
        refuse(name + " is not of shape " + Tensor::shapeText(shape));
    // Only unsigned JSON integers count, so a negative or fractional dimension is refused before
    // the conversion to uint64_t.
    for (size_t i = 0; i < shape.size(); ++i)
        if (!(*dims)[i].is_number_unsigned() || (*dims)[i].get<uint64_t>() != static_cast<uint64_t>(shape[i]))
            refuse(name + " is not of shape " + Tensor::shapeText(shape));
    if (offsets == entry->end() || !offsets->is_array() || offsets->size() != 2 || !(*offsets)[0].is_number_unsigned()
        || !(*offsets)[1].is_number_unsigned())
        refuse(name + " has no data offsets");
    const uint64_t begin = (*offsets)[0].get<uint64_t>(), end = (*offsets)[1].get<uint64_t>();
    int64_t count = 1;
    for (int64_t d : shape)
        count *= d;
    // The order matters: begin <= end keeps the subtraction from wrapping, and end within the data
    // keeps the copy inside the file. The length must also match exactly: a 258 x 1 x 256 tensor
    // needs 66048 floats, or 264192 bytes.
    if (begin > end || end > data.size() || end - begin != static_cast<uint64_t>(count) * sizeof(float))
        refuse(name + " lies outside the file");
    Tensor t = Tensor::uninitialized(shape);
    // Copied bytewise because nothing aligns the file's data for float; the values are taken in
    // the machine's own byte order, which must be little-endian like the file's.
    std::memcpy(t.data(), data.data() + begin, static_cast<size_t>(count) * sizeof(float));
    return t;
}

} // namespace

void checkPinned(std::span<const uint8_t> file)
{
    // The size is compared first, so a file of another length is refused without hashing it.
    if (file.size() != modelFileBytes)
        refuse(std::to_string(file.size()) + " bytes, not the " + std::to_string(modelFileBytes) + " of the pinned file");
    if (sha256Hex(file) != modelFileSha256)
        refuse("the SHA-256 is not the pinned file's");
}

Weights readWeights(std::span<const uint8_t> file)
{
    // Also keeps file.size() - 8 below from wrapping around.
    if (file.size() < 8)
        refuse("shorter than a header");
    // The length is a little-endian 64-bit number, so the bytes are taken from the last to the
    // first: 10 02 00 00 00 00 00 00 in hex gives 0x210, or 528.
    uint64_t headerBytes = 0;
    for (int i = 7; i >= 0; --i)
        headerBytes = headerBytes << 8 | file[static_cast<size_t>(i)];
    if (headerBytes == 0 || headerBytes > file.size() - 8)
        refuse("the header runs past the end");
    const auto *text = reinterpret_cast<const char *>(file.data() + 8);
    // With exceptions turned off, malformed JSON yields a discarded value, which is not an object
    // and so is refused by the next check.
    const nlohmann::json header = nlohmann::json::parse(text, text + headerBytes, nullptr, false);
    if (!header.is_object())
        refuse("the header is no JSON object");
    // The tensors' data_offsets count from the end of the header, not from the start of the file.
    const std::span<const uint8_t> data = file.subspan(8 + headerBytes);

    Weights w;
    const int64_t H = Weights::hidden;
    w.stft = tensorOf(header, data, "stft_conv.weight", {2 * Weights::bins, 1, Weights::fftSize})
                 .reshaped({2 * Weights::bins, Weights::fftSize});
    // Convolution i takes channels[i] to channels[i + 1], so each layer's output width is the next
    // one's input width.
    const int64_t channels[5] = {Weights::bins, 128, 64, 64, 128};
    const int64_t strides[4] = {1, 2, 2, 1};
    for (size_t i = 0; i < 4; ++i) {
        Weights::Convolution &c = w.convolutions[i];
        c.in = channels[i];
        c.out = channels[i + 1];
        c.stride = strides[i];
        const std::string name = "conv" + std::to_string(i + 1);
        // Published as [out, in, tap]; the product reads [out, tap, in].
        c.weight = tensorOf(header, data, name + ".weight", {c.out, c.in, 3}).permuted({0, 2, 1}).clone().reshaped({c.out, 3 * c.in});
        c.bias = tensorOf(header, data, name + ".bias", {c.out});
    }
    w.inputWeight = tensorOf(header, data, "lstm_cell.weight_ih", {4 * H, H});
    w.hiddenWeight = tensorOf(header, data, "lstm_cell.weight_hh", {4 * H, H});
    w.gateBias = tensorOf(header, data, "lstm_cell.bias_ih", {4 * H});
    const Tensor hiddenBias = tensorOf(header, data, "lstm_cell.bias_hh", {4 * H});
    // The cell adds both biases to the same gate sums, so adding them once here lets the forward
    // pass apply a single bias, with the input product.
    for (int64_t i = 0; i < 4 * H; ++i)
        w.gateBias.data()[i] += hiddenBias.data()[i];
    w.outputWeight = tensorOf(header, data, "final_conv.weight", {1, H, 1}).reshaped({1, H});
    w.outputBias = tensorOf(header, data, "final_conv.bias", {1}).data()[0];
    return w;
}

// ---- The network ----------------------------------------------------------------------------

SpeechActivity::SpeechActivity()
    : SpeechActivity(builtinModel())
{
}

SpeechActivity::SpeechActivity(std::span<const uint8_t> modelFile)
{
    // Must come before parsing, so that no header is interpreted unless the bytes are the pinned
    // ones.
    checkPinned(modelFile);
    m_weights = std::make_unique<const Weights>(readWeights(modelFile));
}

// Defaulted here, where weights.h has made Weights a complete type, which deleting it through a
// std::unique_ptr requires.
SpeechActivity::~SpeechActivity() = default;
SpeechActivity::SpeechActivity(SpeechActivity &&) noexcept = default;
SpeechActivity &SpeechActivity::operator=(SpeechActivity &&) noexcept = default;

namespace {

// Steps per pass of the convolutions: their rows of 32 s of audio take about 4 MB.
constexpr int64_t kBlockSteps = 1000;
// A step's input: its context, its samples, and the reflection of its last 64 samples that
// gives the transform's fourth window.
constexpr int64_t kInput = contextSamples + stepSamples;
constexpr int64_t kWindows = (kInput + contextSamples - Weights::fftSize) / Weights::hop + 1; // 4

/// One convolution over `steps` independent sequences of `length` frames each (rows of x),
/// ReLU after; returns the rows of its output, `outLength` per step.
Tensor convolve(const Tensor &x, int64_t steps, int64_t length, const Weights::Convolution &c, int64_t &outLength)
{
    // One zero frame of padding on each side and three taps: 4 frames stay 4 at stride 1, become 2
    // at stride 2, and 2 become 1 at the next stride 2.
    outLength = (length + 2 - 3) / c.stride + 1;
    Tensor rows = Tensor::uninitialized({steps * outLength, 3 * c.in});
    // Rows are laid out one step at a time, so the padding at a step's edges is zeros and never a
    // neighbouring step's frames; a single product then covers them all.
    for (int64_t s = 0; s < steps; ++s)
        tensor::ops::convolutionRows(x.data() + s * length * c.in, length, c.in, 3, static_cast<int>(c.stride), 1, outLength,
                                     rows.data() + s * outLength * 3 * c.in);
    Tensor y = tensor::ops::linear(rows, c.weight, &c.bias);
    tensor::ops::relu(y.data(), y.size());
    return y;
}

} // namespace

std::vector<float> SpeechActivity::stepProbabilities(const float *samples, int64_t count) const
{
    // The namespace is spelled out because the bare name would find this member function instead
    // of the free one.
    return speechactivity::stepProbabilities(*m_weights, samples, count);
}

std::vector<float> stepProbabilities(const Weights &w, const float *samples, int64_t count)
{
    const int64_t H = Weights::hidden;
    // Rounded up, so a partial last step still gets a probability: 513 samples make 2 steps. A
    // count of zero or less gives an empty result.
    const int64_t steps = count > 0 ? (count + stepSamples - 1) / stepSamples : 0;
    std::vector<float> out;
    out.reserve(static_cast<size_t>(steps));
    // h and c live outside the block loop because the LSTM state must carry over from one block to
    // the next; resetting them per block would make the results depend on kBlockSteps. gates is
    // only scratch space.
    std::vector<float> h(static_cast<size_t>(H), 0.0f), c(static_cast<size_t>(H), 0.0f), gates(static_cast<size_t>(4 * H));
    std::vector<float> input(static_cast<size_t>(kInput + contextSamples));
    // Reads zero outside the samples, which supplies both the context before the first step and
    // the padding after the last.
    const auto sample = [&](int64_t i) { return i >= 0 && i < count ? samples[i] : 0.0f; };
    for (int64_t first = 0; first < steps; first += kBlockSteps) {
        const int64_t n = std::min(kBlockSteps, steps - first);
        // The transform's windows of every step of the block, as rows.
        Tensor windows = Tensor::uninitialized({n * kWindows, Weights::fftSize});
        for (int64_t s = 0; s < n; ++s) {
            // Each step begins contextSamples early, overlapping the end of the step before; step
            // 0 starts at -64 and step 1 at 448.
            const int64_t start = (first + s) * stepSamples - contextSamples;
            for (int64_t i = 0; i < kInput; ++i)
                input[static_cast<size_t>(i)] = sample(start + i);
            // The mirror leaves out the last sample itself: with 576 input samples, position 576
            // repeats 574 and position 639 repeats 511.
            for (int64_t i = 0; i < contextSamples; ++i)
                input[static_cast<size_t>(kInput + i)] = input[static_cast<size_t>(kInput - 2 - i)];
            for (int64_t k = 0; k < kWindows; ++k)
                std::copy_n(input.data() + k * Weights::hop, Weights::fftSize,
                            windows.data() + (s * kWindows + k) * Weights::fftSize);
        }
        // No window is multiplied in beforehand, since the rows of w.stft already contain it.
        const Tensor spectrum = tensor::ops::linear(windows, w.stft, nullptr);
        Tensor magnitude = Tensor::uninitialized({n * kWindows, Weights::bins});
        for (int64_t r = 0; r < n * kWindows; ++r) {
            // Each spectrum row holds all the cosine sums, then all the sine sums; the sign of the
            // sines vanishes in the squares.
            const float *re = spectrum.data() + r * 2 * Weights::bins, *im = re + Weights::bins;
            float *m = magnitude.data() + r * Weights::bins;
            for (int64_t b = 0; b < Weights::bins; ++b)
                m[b] = std::sqrt(re[b] * re[b] + im[b] * im[b]);
        }
        Tensor x = magnitude;
        int64_t length = kWindows;
        // The frames per step go 4, 4, 2, 1, 1, so the reshape after the loop finds one row of H
        // values for each step.
        for (const Weights::Convolution &conv : w.convolutions) {
            int64_t next = 0;
            x = convolve(x, n, length, conv, next);
            length = next;
        }
        // One frame a step is left; the cell's input products for the whole block at once.
        const Tensor inputGates = tensor::ops::linear(x.reshaped({n, length * H}), w.inputWeight, &w.gateBias);
        // This part cannot be batched over steps, because each step's gates need the h left by the
        // one before.
        for (int64_t s = 0; s < n; ++s) {
            // The step's input product, biases included, is passed as the bias, so gates becomes
            // the hidden product plus the input product.
            tensor::ops::matVecRows(w.hiddenWeight, 0, 4 * H, h.data(), inputGates.data() + s * 4 * H, gates.data());
            tensor::ops::lstmCell(gates.data(), H, c.data(), h.data());
            double logit = w.outputBias;
            // The ReLU is applied to the value read, not to h, which must go into the next step
            // with its negative values intact.
            for (int64_t i = 0; i < H; ++i)
                logit += static_cast<double>(w.outputWeight.data()[i]) * std::max(h[static_cast<size_t>(i)], 0.0f);
            out.push_back(static_cast<float>(1.0 / (1.0 + std::exp(-logit))));
        }
    }
    return out;
}

std::vector<float> SpeechActivity::probabilities(const std::vector<float> &samples) const
{
    const std::vector<float> steps = stepProbabilities(samples.data(), static_cast<int64_t>(samples.size()));
    std::vector<float> frames;
    frames.reserve((steps.size() + stepsPerFrame - 1) / stepsPerFrame);
    for (size_t first = 0; first < steps.size(); first += stepsPerFrame) {
        // The last frame may hold fewer steps; it is divided by the number it has, which is at
        // least one, so a short tail is not pulled towards zero.
        const size_t last = std::min(steps.size(), first + stepsPerFrame);
        double sum = 0;
        for (size_t i = first; i < last; ++i)
            sum += steps[i];
        frames.push_back(static_cast<float>(sum / static_cast<double>(last - first)));
    }
    return frames;
}

} // namespace speechactivity
