#pragma once
// Speech probability of every 256 ms (4,096 samples at 16 kHz) of a recording, for cutting
// dictations at pauses.
//
// The detector runs a voice-activity model from this package's resource bundle
// ("VeskoLocalRecognition_VeskoLocalRecognition.bundle", model
// "silero-vad-unified-256ms-v6.2.1.mlmodelc") through a voice-activity manager. Neither the
// compiled model format nor such a toolkit exists on this platform, so create() finds no
// detector here and says why in the log; the recognizer then cuts fixed 20 s windows. A
// missing bundle is logged as well and never stops the process.

#include "mlmodel.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vesko::localrecognition {

/// The voice-activity toolkit's manager: one speech probability (0–1) per 4,096-sample frame,
/// the last frame possibly partial, in time order. Throws on failure.
class VoiceActivityManager {
public:
    virtual ~VoiceActivityManager() = default;
    virtual std::vector<float> process(const std::vector<float> &samples) = 0;
};

class SpeechActivity final {
public:
    static constexpr const char *bundleName = "VeskoLocalRecognition_VeskoLocalRecognition.bundle";
    static constexpr const char *modelName = "silero-vad-unified-256ms-v6.2.1.mlmodelc";

    /// Makes the manager over the loaded model; none when no toolkit is available.
    using ManagerFactory = std::function<std::unique_ptr<VoiceActivityManager>(std::unique_ptr<MLModel>)>;

    /// The detector of this installation, or none (logged).
    static std::unique_ptr<SpeechActivity> create();
    static std::unique_ptr<SpeechActivity> create(const std::vector<std::filesystem::path> &bundleCandidates,
                                                  const MLModelLoader &loadModel, const ManagerFactory &makeManager);
    /// The application's resource folder, the folder of the code, the executable's folder.
    static std::vector<std::filesystem::path> defaultBundleCandidates();
    /// The first candidate holding the bundle folder.
    static std::optional<std::filesystem::path> locateBundle(const std::vector<std::filesystem::path> &candidates);

    explicit SpeechActivity(std::unique_ptr<VoiceActivityManager> manager);
    ~SpeechActivity();

    /// None when the manager fails or yields nothing; never throws.
    std::optional<std::vector<float>> probabilities(const std::vector<float> &samples) const;

private:
    std::unique_ptr<VoiceActivityManager> m_manager;
};

} // namespace vesko::localrecognition
