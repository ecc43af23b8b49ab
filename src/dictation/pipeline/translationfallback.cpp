// The translator the pipeline hands to the output stage: the one translation routing, with
// the pipeline's stylizer as its cloud stage.
#include "recordingpipeline.h"

namespace vesko {

// Builds the routing dependencies anew for each call and leaves the choice between device and
// cloud to TranslationRouting. The parameters are taken by value because the coroutine can suspend
// and outlive the caller's arguments.
QCoro::Task<pipeline::RoutedTranslation> StandardRecordingPipeline::translate(QString text, QString target, QString requestID, QString source,
                                                                         QString ownerID, bool transcriptDeviceOnly, QString baseURL,
                                                                         QString accessToken, CancellationToken token)
{
    TranslationRouting::Dependencies routing;
    routing.local = m_deps.onDeviceTranslation;
    routing.record = m_deps.recordTranslation;
    routing.clock = m_deps.clock;
    PipelineStylizer *stylizer = m_deps.stylizer;
    // Copies requestID into the closure before the call below moves the original, so the cloud
    // stage and the route carry the same id.
    routing.cloud = [stylizer, baseURL, accessToken, requestID](QString input, QString instruction,
                                                               CancellationToken stageToken) -> QCoro::Task<QString> {
        return stylizer->stylize(std::move(input), SharedTextStyle::custom, std::move(instruction), QStringLiteral("openai"),
                                 baseURL, accessToken, requestID, std::move(stageToken));
    };
    // Either source is enough to restrict the route to the device. The host's policy is read at
    // each call, and not at all when the transcript already demands it.
    const bool deviceOnly = transcriptDeviceOnly || m_deps.host->isDeviceOnlyPolicyEnabled();
    co_return co_await TranslationRouting::route(std::move(routing), std::move(text), std::move(source), std::move(target),
                                                 deviceOnly, std::move(requestID), std::move(ownerID), std::move(token));
}

} // namespace vesko
