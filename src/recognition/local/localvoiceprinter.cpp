/*
 * Turns one speaker's samples into two unit-length vectors by chaining three models: the
 * preprocessor's output goes to the embedder together with a speaker mask, and the embedder's
 * output goes to the projector. The constructor loads all three or throws, and createIfAvailable()
 * turns a standard exception into a null pointer, so a constructed object has its three models. A
 * missing output, too few values or an unusable norm ends the chain with none, while an exception
 * from a prediction passes on to the caller.
 */
#include "localvoiceprinter.h"

#include "localrecognitionlog.h"

#include <algorithm>
#include <cmath>

namespace vesko::localrecognition {

namespace {

/// Element [0, 0, i] of an array.
float element00(const MLMultiArray &a, int64_t i)
{
    // With the leading indices at zero, the last stride alone places the element: for a last
    // stride of 2, element 3 lies at storage offset 6.
    const auto &s = a.strides();
    const int64_t stride = s.empty() ? 1 : s.back();
    return static_cast<float>(a.number(i * stride));
}

std::optional<std::vector<float>> read00(const MLMultiArray &a, int64_t count)
{
    // Too few elements give none instead of a read past the end; a larger array is accepted and
    // the rest ignored.
    if (a.count() < count)
        return std::nullopt;
    std::vector<float> v(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i)
        v[static_cast<size_t>(i)] = element00(a, i);
    return v;
}

} // namespace

LocalVoicePrinter::LocalVoicePrinter(const std::filesystem::path &modelFolder, const MLModelLoader &load)
{
    const std::filesystem::path embedder = modelFolder / "speaker_embedder" / "pyannote-v3" / "W8A16";
    m_preprocessor = load(embedder / "SpeakerEmbedderPreprocessor.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
    m_embedder = load(embedder / "SpeakerEmbedder.mlmodelc", MLComputeUnits::cpuAndNeuralEngine);
    m_projector = load(modelFolder / "speaker_clusterer" / "pyannote-v4" / "W32A32" / "PldaProjector.mlmodelc",
                       MLComputeUnits::cpuAndNeuralEngine);
    // A loader may also return null without throwing. embeddings() dereferences the three pointers
    // unchecked, so that case must end here.
    if (!m_preprocessor || !m_embedder || !m_projector)
        throw MLModelError("speaker model not loaded");
}

std::unique_ptr<LocalVoicePrinter> LocalVoicePrinter::createIfAvailable(const std::filesystem::path &modelFolder,
                                                                         const MLModelLoader &load)
{
    try {
        return std::make_unique<LocalVoicePrinter>(modelFolder, load);
    } catch (const std::exception &e) {
        qCInfo(lcLocalEngines) << "voice printer: none:" << e.what();
        return nullptr;
    }
}

std::optional<std::vector<float>> LocalVoicePrinter::normalized(std::vector<float> values)
{
    float sum = 0;
    for (float v : values)
        sum += v * v;
    const float norm = std::sqrt(sum);
    // An empty or all-zero vector has norm 0, and a NaN or an overflowing sum gives a non-finite
    // one; dividing by either would spoil the values. {3, 4} has norm 5 and becomes {0.6, 0.8}.
    if (norm == 0.0f || !std::isfinite(norm))
        return std::nullopt;
    for (float &v : values)
        v /= norm;
    return values;
}

std::optional<LocalVoicePrinter::Embeddings> LocalVoicePrinter::embeddings(const std::vector<float> &samples)
{
    const int64_t n = static_cast<int64_t>(samples.size());
    if (n < minimumSamples)
        return std::nullopt;
    // Samples past the window are dropped. A shorter recording leaves the tail at zero, because
    // the array starts zero-filled.
    const int64_t m = std::min(n, windowSamples);
    MLMultiArray waveform({1, windowSamples}, MLDataType::float32);
    std::copy_n(samples.begin(), m, waveform.float32());

    const MLFeatureProvider pre = m_preprocessor->prediction({{"waveform", waveform}});
    auto preOut = pre.find("preprocessor_output_1");
    if (preOut == pre.end())
        return std::nullopt;

    MLMultiArray masks({1, speakerSlots, embeddingFrames}, MLDataType::float32);
    // The mask covers the share of frames that hold real audio, rounded down: 48000 samples give
    // 48000 * 1767 / 480000 = 176 frames, a full window 1767. It never exceeds one slot's frames,
    // so the fill stays in slot 0 and the other slots remain zero.
    const int64_t active = m * embeddingFrames / windowSamples;
    std::fill_n(masks.float32(), active, 1.0f);
    const MLFeatureProvider embedded =
        m_embedder->prediction({{"preprocessor_output_1", preOut->second}, {"speaker_masks", masks}});
    auto speaker = embedded.find("speaker_embeddings");
    if (speaker == embedded.end())
        return std::nullopt;

    const MLFeatureProvider projected = m_projector->prediction({{"embeddings", speaker->second}});
    auto plda = projected.find("plda_embeddings");
    if (plda == projected.end())
        return std::nullopt;

    auto speakerValues = read00(speaker->second, embeddingLength);
    auto printValues = read00(plda->second, printLength);
    if (!speakerValues || !printValues)
        return std::nullopt;
    auto speakerUnit = normalized(std::move(*speakerValues));
    auto printUnit = normalized(std::move(*printValues));
    if (!speakerUnit || !printUnit)
        return std::nullopt;
    return Embeddings{std::move(*speakerUnit), std::move(*printUnit)};
}

std::optional<std::vector<float>> LocalVoicePrinter::voicePrint(const std::vector<float> &samples)
{
    auto e = embeddings(samples);
    if (!e)
        return std::nullopt;
    return std::move(e->print);
}

} // namespace vesko::localrecognition
