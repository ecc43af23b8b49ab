#pragma once
// Who spoke when in a conversation, on the device: an adapter over a speaker-diarization
// package that uses the speaker models already in a local folder (never downloading), and
// flattens its segments into spans.
//
// No such package exists on this platform: creation fails with SpeakerDiarizationUnavailable,
// and createIfAvailable() returns none with a log line, so conversations go on without
// speaker turns.

#include "cancellation.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vesko::localrecognition {

struct LocalSpeakerSpan {
    double start = 0, end = 0; // seconds from the first sample
    int speaker = 0;           // as numbered by the package; stable within one result
    bool operator==(const LocalSpeakerSpan &) const = default;
};

/// What the package is created with.
struct SpeakerDiarizationConfiguration {
    std::string modelRepository;
    std::string revision = "main";
    std::string hubEndpoint;
    std::filesystem::path localModelFolder;
    std::optional<std::string> downloadBase, accessToken;
    bool backgroundDownloads = false;
    bool allowDownloads = false;
    bool loadModelsAtCreation = true;
    bool verbose = false;
    bool fullRedundancySegmentation = true;
    int segmentationWorkers = 4;
    std::optional<int> embeddingWorkers; // the package default
};

struct SpeakerDiarizationOptions {
    std::optional<int> numberOfSpeakers;
    bool exclusiveReconciliation = false;
    std::optional<double> minActiveOffset, clusterDistanceThreshold;
    std::optional<int> minClusterSize;
    std::optional<std::vector<double>> clipTimestamps;
};

struct DiarizedSegment {
    float start = 0, end = 0;  // seconds
    std::vector<int> speakers; // none, one, or several overlapping
};

/// The diarization package.
class SpeakerDiarizationPackage {
public:
    virtual ~SpeakerDiarizationPackage() = default;
    virtual std::vector<DiarizedSegment> diarize(const std::vector<float> &samples,
                                                 const std::optional<SpeakerDiarizationOptions> &options) = 0;
    virtual void unload() = 0;
};

using SpeakerDiarizationPackageFactory =
    std::function<std::unique_ptr<SpeakerDiarizationPackage>(const SpeakerDiarizationConfiguration &)>;

class SpeakerDiarizationUnavailable : public std::exception {
public:
    const char *what() const noexcept override { return "no speaker-diarization package on this platform"; }
};

class LocalSpeakerDiarizer {
public:
    static constexpr const char *modelRepository = "orvantelisoft/speaker-models";
    static constexpr const char *hubEndpoint = "https://huggingface.co";

    /// The package's errors pass on; without a factory, SpeakerDiarizationUnavailable.
    explicit LocalSpeakerDiarizer(const std::filesystem::path &modelFolder,
                                  const SpeakerDiarizationPackageFactory &factory = {});
    /// None (logged) when the diarizer cannot be made.
    static std::unique_ptr<LocalSpeakerDiarizer> createIfAvailable(const std::filesystem::path &modelFolder,
                                                                   const SpeakerDiarizationPackageFactory &factory = {});
    static SpeakerDiarizationConfiguration configuration(const std::filesystem::path &modelFolder);

    /// CancelledError when the token is cancelled before or after the package runs.
    std::vector<LocalSpeakerSpan> diarize(const std::vector<float> &samples, std::optional<int> speakerCount,
                                          const CancellationToken &token = {});
    void unload();

private:
    std::unique_ptr<SpeakerDiarizationPackage> m_engine;
};

} // namespace vesko::localrecognition
