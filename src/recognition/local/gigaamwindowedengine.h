#pragma once
// The "Core ML" GigaAM v3 engine: the GigaAM network of the tensor layer (its log-mel front
// end, encoder and greedy RNN-T search) run window by window. Audio is cut into windows the
// encoder accepts (20 s), each window is encoded on its real frames and searched greedily
// (blank 1024, at most 10 symbols per encoder frame of 0.04 s); the tokens keep their times.
//
// Not safe for concurrent use: tokenEvents and chunkOffset are per-call scratch state. The
// recognizer runs every call on its serial queue.

#include "gigaamtimedword.h"

#include "cancellation.h"
#include "clock.h"

#include <gigaam/model.h>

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

/// What the engine runs on a window: the encoder and the step network of the greedy search.
class GigaAMWindowNetwork {
public:
    virtual ~GigaAMWindowNetwork() = default;
    /// Band-major features [64, frames], all of them real.
    virtual gigaam::GigaAMEncoderOutput encode(const float *features, int64_t frames) = 0;
    virtual gigaam::RNNTStepNetwork &stepNetwork() = 0;
    /// The blank token, the last class of the joint.
    virtual int64_t blankId() const = 0;
};

class GigaAMCoreML {
public:
    using Statistics = std::map<std::string, double>;

    static constexpr int64_t defaultFeatureFrames = 1999; // 20 s windows

    struct Options {
        gigaam::GigaAMHyperParams hyperParams; // the network's shape; the full model by default
        int64_t featureFrames = defaultFeatureFrames;
        const Clock *clock = nullptr; // uptime for the statistics; the system clock when null
    };

    /// Loads the network from the weights that modelFolder's "manifest.json" names, the front
    /// end and the tokenizer ("tokenizer.model") of resourceFolder. Load errors pass unchanged.
    GigaAMCoreML(const std::filesystem::path &modelFolder, const std::filesystem::path &resourceFolder, bool cpuOnly,
                 const Options &options);
    GigaAMCoreML(const std::filesystem::path &modelFolder, const std::filesystem::path &resourceFolder, bool cpuOnly)
        : GigaAMCoreML(modelFolder, resourceFolder, cpuOnly, Options{})
    {
    }
    /// The same over any network (tests script it); featureFrames sets the window capacity.
    GigaAMCoreML(std::unique_ptr<GigaAMWindowNetwork> network, const std::filesystem::path &resourceFolder,
                 int64_t featureFrames, const Clock *clock = nullptr);
    ~GigaAMCoreML();

    struct Result {
        QString text;
        Statistics statistics;
    };
    /// Windows of windowSeconds, each checked before decoding; texts joined.
    Result transcribe(const std::vector<float> &samples, double windowSeconds, const InferenceCancellation &cancellation);
    Result decodeWindow(const std::vector<float> &window, const InferenceCancellation &cancellation);
    /// Words of the tokens of the last call; duration: the seconds it transcribed.
    std::vector<GigaAMTimedWord> timedWords(double duration) const;

    int64_t featureFrames() const { return m_featureFrames; }
    /// Samples one window may hold: (featureFrames − 1) · 160 + 320.
    int64_t windowCapacity() const { return (m_featureFrames - 1) * 160 + 320; }
    int64_t blankId() const { return m_network->blankId(); }
    const Statistics &loadingTimings() const { return m_loadingTimings; }
    const std::filesystem::path &encoderURL() const { return m_encoderURL; }
    const std::vector<std::pair<int64_t, double>> &tokenEvents() const { return m_tokenEvents; }

    static constexpr double secondsPerFrame = 0.04;
    static constexpr int maxSymbolsPerFrame = 10;
    static constexpr int checkInterval = 32;

private:
    struct LoadedNetwork {
        std::unique_ptr<GigaAMWindowNetwork> network;
        std::filesystem::path location;
        Statistics timings;
    };
    static LoadedNetwork loadNetwork(const std::filesystem::path &modelFolder, const gigaam::GigaAMHyperParams &hp,
                                     const Clock &clock);
    GigaAMCoreML(LoadedNetwork loaded, const std::filesystem::path &resourceFolder, int64_t featureFrames,
                 const Clock *clock);
    void loadResources(const std::filesystem::path &resourceFolder);
    double uptime() const;

    const Clock *m_clock;
    std::unique_ptr<GigaAMWindowNetwork> m_network;
    std::unique_ptr<gigaam::MelSpectrogramProcessor> m_frontend;
    std::unique_ptr<gigaam::SentencePieceTokenizer> m_tokenizer;
    int64_t m_featureFrames = 0;
    std::vector<std::pair<int64_t, double>> m_tokenEvents;
    double m_chunkOffset = 0;
    std::filesystem::path m_encoderURL;
    Statistics m_loadingTimings;
};

} // namespace vesko::localrecognition
