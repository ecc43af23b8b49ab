#pragma once
// The public face of the GigaAM v3 engine: open a model folder once, then recognise files or
// sample buffers. Also the front that cuts long recordings into 20 s windows at quiet points.
//
//   gigaam::GigaAMConfiguration config;
//   config.modelDirectory = "/path/to/gigaam-v3-mlx-fp16";
//   gigaam::GigaAMRecognizer recognizer(config);
//   gigaam::GigaAMResult result = recognizer.transcribe(std::filesystem::path("speech.wav"));

#include "gigaam/audio.h"
#include "gigaam/bundle.h"
#include "gigaam/errors.h"
#include "gigaam/model.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gigaam {

struct GigaAMSegment {
    std::string text;
    std::optional<double> start, end;
};

struct GigaAMResult {
    std::string text;
    std::vector<GigaAMSegment> segments;
    std::vector<GigaAMProWord> words;
    std::optional<double> duration;
};

nlohmann::ordered_json toJson(const GigaAMProWord &word);
nlohmann::ordered_json toJson(const GigaAMSegment &segment);
nlohmann::ordered_json toJson(const GigaAMResult &result);
GigaAMResult resultFromJson(const nlohmann::json &json);
GigaAMSegment segmentFromJson(const nlohmann::json &json);

class GigaAMRecognizer {
public:
    explicit GigaAMRecognizer(const GigaAMConfiguration &configuration, const GigaAMHyperParams &hp = {});

    GigaAMResult transcribe(const std::filesystem::path &fileURL) const;
    GigaAMResult transcribe(const std::vector<float> &samples, int sampleRate) const;
    GigaAMProTranscription transcribe(const std::vector<float> &features, const std::vector<int64_t> &shape,
                                      int64_t frameCount) const;
    GigaAMProTimedTranscription transcribeTimed(const std::vector<float> &features, const std::vector<int64_t> &shape,
                                                int64_t frameCount) const;
    std::string runtimeSummary() const;

    const GigaAMConfiguration &configuration() const { return m_configuration; }
    const ModelBundle &bundle() const { return *m_bundle; }
    const GigaAMProModel &model() const { return *m_model; }

private:
    GigaAMConfiguration m_configuration;
    std::unique_ptr<ModelBundle> m_bundle;
    std::unique_ptr<GigaAMProModel> m_model;
};

/// Runtime summary of a bundle (shared by the recognizer and tests of bundles without files).
std::string runtimeSummary(const ModelBundle &bundle);

/// Thrown between windows when the caller's cancellation check says stop.
class GigaAMCancelled : public std::exception {
public:
    const char *what() const noexcept override { return "cancelled"; }
};

/// The front used by local recognition: 20 s windows cut at the quietest 100 ms of their last
/// 3 s, window texts joined. Calls may run from any thread; the compute pool is shared.
class GigaAMLocalRecognizer {
public:
    /// Checks for cancellation; returning true ends the transcription with GigaAMCancelled.
    using CancelCheck = std::function<bool()>;

    explicit GigaAMLocalRecognizer(const std::filesystem::path &modelFolder, const GigaAMHyperParams &hp = {});
    std::string transcribe(const std::filesystem::path &fileURL, const CancelCheck &isCancelled = {}) const;
    /// The windowing on samples already loaded (rate r).
    std::string transcribeSamples(const std::vector<float> &samples, int rate, const CancelCheck &isCancelled = {}) const;

    /// Window cut points for n samples at rate r (the last one is n).
    static std::vector<int64_t> windowCuts(const std::vector<float> &samples, int rate);
    /// Joins window texts, lower-casing the first word of a text that follows a non-final one.
    static std::string joinTexts(const std::vector<std::string> &texts);

    const GigaAMRecognizer &recognizer() const { return *m_recognizer; }

private:
    std::unique_ptr<GigaAMRecognizer> m_recognizer;
};

} // namespace gigaam
