#pragma once
// The "Core ML" GigaAM v3 engine: encoder, decoder-step and joint-step models, the log-mel
// front end and the vocabulary. Audio is cut into windows the encoder accepts (20 s), each
// window is padded to the encoder's fixed input, encoded once, and searched greedily
// (RNN-T: blank 1024, at most 10 symbols per encoder frame of 0.04 s).
//
// Not safe for concurrent use: tokenEvents and chunkOffset are per-call scratch state. The
// recognizer runs every call on its serial queue.

#include "acceleratedgigafrontend.h"
#include "gigaamtensormodels.h"
#include "mlmodel.h"

#include "cancellation.h"
#include "clock.h"

#include <gigaam/tokenizer.h>

#include <QString>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vesko::localrecognition {

struct GigaAMTimedWord {
    QString text;
    double start = 0; // seconds from the first transcribed sample
    double end = 0;
    bool operator==(const GigaAMTimedWord &) const = default;
};

class GigaAMCoreMLError : public std::exception {
public:
    enum class Kind { invalid };
    static GigaAMCoreMLError invalid(std::string message) { return GigaAMCoreMLError(std::move(message)); }
    Kind kind() const { return Kind::invalid; }
    const std::string &message() const { return m_message; }
    const char *what() const noexcept override { return m_message.c_str(); }

private:
    explicit GigaAMCoreMLError(std::string message)
        : m_message(std::move(message))
    {
    }
    std::string m_message;
};

/// A request ran past its time budget.
class LocalInferenceDeadline : public std::exception {
public:
    enum class Kind { exceeded };
    Kind kind() const { return Kind::exceeded; }
    const char *what() const noexcept override { return "local inference deadline exceeded"; }
};

/// One request's stop conditions: the caller's cancellation and the uptime deadline.
class InferenceCancellation {
public:
    /// budgetSeconds: infinity for no budget; negative counts as 0.
    InferenceCancellation(const Clock &clock, double budgetSeconds);
    void cancel();
    /// CancelledError when cancelled, else LocalInferenceDeadline once the deadline is reached.
    void check() const;

private:
    const Clock &m_clock;
    mutable std::mutex m_lock;
    bool m_cancelled = false;
    double m_deadline = std::numeric_limits<double>::infinity();
};

class GigaAMCoreML {
public:
    using Statistics = std::map<std::string, double>;

    struct Options {
        gigaam::GigaAMHyperParams hyperParams; // the network's shape; the full model by default
        int64_t featureFrames = GigaAMTensorModelSource::defaultFeatureFrames;
        const Clock *clock = nullptr; // uptime for the statistics; the system clock when null
    };

    /// Loads encoder, decoder step and joint step (in that order), the front end and the
    /// tokenizer ("tokenizer.model" of resourceFolder). Load errors pass unchanged.
    GigaAMCoreML(const std::filesystem::path &modelFolder, const std::filesystem::path &resourceFolder, bool cpuOnly,
                 const Options &options);
    GigaAMCoreML(const std::filesystem::path &modelFolder, const std::filesystem::path &resourceFolder, bool cpuOnly)
        : GigaAMCoreML(modelFolder, resourceFolder, cpuOnly, Options{})
    {
    }
    /// The same over any model source (tests script the models).
    GigaAMCoreML(GigaAMCoreMLModelSource &models, const std::filesystem::path &resourceFolder, bool cpuOnly,
                 const Clock *clock = nullptr);
    ~GigaAMCoreML();

    struct Result {
        QString text;
        Statistics statistics;
    };
    /// Windows of windowSeconds, each checked before decoding; texts joined.
    Result transcribe(const std::vector<float> &samples, double windowSeconds, const InferenceCancellation &cancellation);
    Result decodeWindow(const std::vector<float> &window, const InferenceCancellation &cancellation);
    /// The encoder's outputs ("encoded" [1, width, frames], "encoded_len") for one window.
    MLFeatureProvider encodeWindow(const std::vector<float> &window);
    /// Words of the tokens of the last call; duration: the seconds it transcribed.
    std::vector<GigaAMTimedWord> timedWords(double duration) const;

    int64_t featureFrames() const { return m_featureFrames; }
    /// Samples one window may hold: (featureFrames − 1) · 160 + 320.
    int64_t windowCapacity() const { return (m_featureFrames - 1) * 160 + 320; }
    int64_t blankId() const { return m_blank; }
    const Statistics &loadingTimings() const { return m_loadingTimings; }
    const std::filesystem::path &encoderURL() const { return m_encoderURL; }
    const std::vector<std::pair<int64_t, double>> &tokenEvents() const { return m_tokenEvents; }

    static constexpr double secondsPerFrame = 0.04;
    static constexpr int maxSymbolsPerFrame = 10;
    static constexpr int checkInterval = 32;

private:
    void load(GigaAMCoreMLModelSource &models, const std::filesystem::path &resourceFolder, bool cpuOnly);
    /// The window padded to the fixed input, its mel features and valid length.
    MLFeatureProvider encoderInputs(const std::vector<float> &window) const;
    double uptime() const;

    const Clock *m_clock;
    std::unique_ptr<MLModel> m_encoder, m_decoder, m_joint;
    std::unique_ptr<AcceleratedGigaFrontend> m_frontend;
    std::unique_ptr<gigaam::SentencePieceTokenizer> m_tokenizer;
    int64_t m_featureFrames = 0;
    int64_t m_encoderWidth = 768, m_predictionWidth = 320, m_classes = 1025, m_blank = 1024;
    std::vector<std::pair<int64_t, double>> m_tokenEvents;
    double m_chunkOffset = 0;
    std::filesystem::path m_encoderURL;
    Statistics m_loadingTimings;
};

} // namespace vesko::localrecognition
