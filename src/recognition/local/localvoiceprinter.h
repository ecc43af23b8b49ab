#pragma once
// A speaker's voice print: 128 floats of unit length from up to 30 s of that speaker's audio,
// through three models of the speaker-model pack (waveform preprocessor, speaker embedder,
// PLDA projector). Prints are compared by dot product.
//
// The pack's models are compiled Core ML models, which have no runtime here: creation fails
// and createIfAvailable() returns none with a log line, so conversations go on without prints.

#include "mlmodel.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vesko::localrecognition {

class LocalVoicePrinter {
public:
    static constexpr int64_t minimumSamples = 48000;
    static constexpr int64_t windowSamples = 480000;
    static constexpr int64_t embeddingFrames = 1767;
    static constexpr int64_t speakerSlots = 64;
    static constexpr int64_t embeddingLength = 256;
    static constexpr int64_t printLength = 128;

    /// Loads preprocessor, embedder and projector in that order; the first error passes on.
    explicit LocalVoicePrinter(const std::filesystem::path &modelFolder, const MLModelLoader &load = loadCompiledModel);
    static std::unique_ptr<LocalVoicePrinter> createIfAvailable(const std::filesystem::path &modelFolder,
                                                                const MLModelLoader &load = loadCompiledModel);

    struct Embeddings {
        std::vector<float> speaker; // 256, unit length
        std::vector<float> print;   // 128, unit length
    };
    /// None for fewer than 3 s, a missing output or a zero or non-finite vector.
    std::optional<Embeddings> embeddings(const std::vector<float> &samples);
    std::optional<std::vector<float>> voicePrint(const std::vector<float> &samples);

    /// Unit-length copy; none when the norm is zero, infinite or NaN.
    static std::optional<std::vector<float>> normalized(std::vector<float> values);

private:
    std::unique_ptr<MLModel> m_preprocessor, m_embedder, m_projector;
};

} // namespace vesko::localrecognition
