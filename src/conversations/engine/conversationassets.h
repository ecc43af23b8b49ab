#pragma once
// @brief What conversations need installed before the first recording, as the model asks it.
//
// Two downloads: the on-device GigaAM engine of the local recognition service and the speaker
// model pack. The application fills the engine half from its recognition service once that
// exists; the pack half defaults to ConversationModelPack (not required on this platform, so
// it counts as ready and its download returns at once).
//
//   ConversationAssets assets;
//   assets.engineInstalled = [&service] { return service.isInstalled(LocalRecognitionEngine::gigaamCoreML); };
//   assets.installEngine = [&service](ModelProgress p, CancellationToken t) { return service.install(..., p, t); };
//   model.setAssets(std::move(assets));

#include <recognition/downloadwatchdog.h>
#include <support/cancellation.h>

#include <QCoroTask>

#include <functional>

namespace vesko {

struct ConversationAssets {
    using Step = std::function<QCoro::Task<>(ModelProgress progress, CancellationToken token)>;
    /// The recognition engine is installed; absent: it is not.
    std::function<bool()> engineInstalled;
    /// Installs the engine; progress may be reported from any thread. Absent: it cannot be.
    Step installEngine;
    /// The speaker pack is ready; absent: ConversationModelPack::isReady().
    std::function<bool()> packReady;
    /// Downloads what the pack lacks; absent: ConversationModelPack::download().
    Step downloadPack;
};

} // namespace vesko
