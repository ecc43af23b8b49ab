/*
 * Looks for the resource bundle, loads the model inside it and hands that model to a factory that
 * builds the voice-activity manager. create() runs these steps in order, and a failed step logs
 * its own reason and returns null. probabilities() likewise turns a failure of the manager into
 * none, so callers need to handle just the absence of a result.
 */
#include "speechactivity.h"

#include "localrecognitionlog.h"

#include <unistd.h>

#include <climits>

VESKO_LOGGING_CATEGORY(lcLocalEngines, "LocalRecognition")

namespace vesko::localrecognition {

namespace {

std::filesystem::path executableFolder()
{
    std::error_code ec;
    // The link names the running binary, so the result does not depend on the working directory,
    // which serves as the fallback when the link cannot be read.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

} // namespace

std::vector<std::filesystem::path> SpeechActivity::defaultBundleCandidates()
{
    const std::filesystem::path folder = executableFolder();
    // Order matters, because locateBundle() stops at the first match. For a binary in /opt/app/bin
    // the first candidate is /opt/app/bin/../share/vesko.
    return {folder / ".." / "share" / "vesko", folder / ".." / "lib" / "vesko", folder};
}

std::optional<std::filesystem::path> SpeechActivity::locateBundle(const std::vector<std::filesystem::path> &candidates)
{
    for (const auto &candidate : candidates) {
        std::error_code ec;
        const std::filesystem::path bundle = candidate / bundleName;
        // An unreadable candidate counts as no folder, and the search goes on.
        if (std::filesystem::is_directory(bundle, ec))
            return bundle;
    }
    return std::nullopt;
}

std::unique_ptr<SpeechActivity> SpeechActivity::create()
{
    // No voice-activity toolkit on this platform.
    const ManagerFactory none = [](std::unique_ptr<MLModel>) { return std::unique_ptr<VoiceActivityManager>(); };
    return create(defaultBundleCandidates(), loadCompiledModel, none);
}

std::unique_ptr<SpeechActivity> SpeechActivity::create(const std::vector<std::filesystem::path> &bundleCandidates,
                                                       const MLModelLoader &loadModel, const ManagerFactory &makeManager)
{
    const auto bundle = locateBundle(bundleCandidates);
    if (!bundle) {
        qCWarning(lcLocalEngines) << "unable to find bundle named VeskoLocalRecognition_VeskoLocalRecognition";
        return nullptr;
    }
    const std::filesystem::path model = *bundle / modelName;
    std::error_code ec;
    if (!std::filesystem::exists(model, ec)) {
        qCInfo(lcLocalEngines) << "speech activity: no model" << modelName;
        return nullptr;
    }
    std::unique_ptr<MLModel> loaded;
    try {
        loaded = loadModel(model, MLComputeUnits::cpuAndNeuralEngine);
    } catch (const std::exception &e) {
        qCInfo(lcLocalEngines) << "speech activity: model not loaded:" << e.what();
        return nullptr;
    }
    // Ownership of the model passes to the factory. A null model skips the factory, and both null
    // cases share the log line below.
    std::unique_ptr<VoiceActivityManager> manager = loaded ? makeManager(std::move(loaded)) : nullptr;
    if (!manager) {
        qCInfo(lcLocalEngines) << "speech activity: no voice-activity runtime";
        return nullptr;
    }
    return std::make_unique<SpeechActivity>(std::move(manager));
}

// The manager must not be null: probabilities() dereferences it unchecked, and create() tests it
// beforehand.
SpeechActivity::SpeechActivity(std::unique_ptr<VoiceActivityManager> manager)
    : m_manager(std::move(manager))
{
}

SpeechActivity::~SpeechActivity() = default;

std::optional<std::vector<float>> SpeechActivity::probabilities(const std::vector<float> &samples) const
{
    try {
        std::vector<float> p = m_manager->process(samples);
        // An empty result is treated like a failure, so a returned vector has at least one value.
        if (p.empty())
            return std::nullopt;
        return p;
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace vesko::localrecognition
