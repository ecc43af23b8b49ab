#pragma once
// @brief The recording pipeline of the live dictation: the local engines, the cloud transcriber
// over the service client, the stylizer, the dictionary and correction adapters, and the host
// through which the pipeline reads the account and the model.
//
// Built with the other services, before the model exists; the live dictation hands the flow
// the pipeline's adapter and joins the host to the flow and the model once both are there.
//
//   LivePipeline pipeline(services, defaults, baseURL, clock);
//   flowServices.pipeline = &pipeline.adapter();

#include "appmodel.h"

#include <QString>

#include <memory>

namespace vesko {
class Clock;
class LocalRecognitionService;
class PipelineLocalRecognition;
class StandardLocalRecognition;
class TypedSettings;
namespace flow {
class PipelineAdapter;
}
} // namespace vesko

namespace vesko::app::live {

class AccountView;
class LivePipelineHost;

class LivePipeline {
public:
    /// `services.auth`, `transcripts`, `dictionary` and `serviceContext` must be set; sets
    /// `services.noteReprocessor` when the account keeps a history. `local`: what the pipeline
    /// recognises on this computer with, the machine's engines when null.
    LivePipeline(AppModel::Services &services, TypedSettings &defaults, const QString &baseURL, Clock &clock,
                 PipelineLocalRecognition *local = nullptr);
    ~LivePipeline();
    LivePipeline(const LivePipeline &) = delete;
    LivePipeline &operator=(const LivePipeline &) = delete;

    /// The engines that recognise on this device.
    ::vesko::LocalRecognitionService &recognition();
    /// The signed-in account as the flow and the pipeline see it.
    AccountView &account();
    /// What the pipeline asks of the flow and the model (both joined later).
    LivePipelineHost &host();
    /// The pipeline as the flow drives it.
    flow::PipelineAdapter &adapter();

    struct Parts;

private:
    std::unique_ptr<Parts> m_parts;
};

} // namespace vesko::app::live
