#pragma once
// @brief What conversations need installed before the first recording, as the model asks it.
//
// One download: the on-device engine conversations are recognised with (GigaAM where it can be
// had, else Parakeet: localengine::conversationEngine()), which the application fills in from its
// recognition service once that exists; and whether the speaker pack (the diarizer's and the
// voice printer's encoder) is in place, which the application installs beside it.
//
//   ConversationAssets assets;
//   assets.engineInstalled = [&service] { return service.isInstalled(localengine::conversationEngine()); };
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
    /// The speaker pack is installed: processing splits by a speaker count. Absent: it is not.
    std::function<bool()> speakersInstalled;
};

} // namespace vesko
