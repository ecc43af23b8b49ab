#include "livepipeline.h"

#include "flowviews.h"
#include "pipelinedictionary.h"

#include <transcripts/history/transcripthistory.h>
#include <notes/pipelinenotereprocessor.h>
#include <service/servicecontext.h>

#include <dictation/flow/pipelineadapter.h>
#include <dictation/pipeline/cloudtranscriber.h>
#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recordingpipeline.h>
#include <dictation/pipeline/recordingstore.h>
#include <recognition/localrecognitionservice.h>
#include <recognition/standardlocalrecognition.h>
#include <service/cloudupload.h>
#include <service/networkreachability.h>
#include <shared/deviceonlypolicy.h>

#include <support/typedsettings.h>

namespace vesko::app::live {

struct LivePipeline::Parts {
    std::shared_ptr<ServiceContext> context;
    std::unique_ptr<::vesko::VeskoAPIClient> client;
    std::unique_ptr<StandardLocalRecognition> local;
    std::unique_ptr<LocalRecognitionAdapter> localAdapter;
    std::unique_ptr<DictionaryAdapter> dictionaryAdapter;
    std::unique_ptr<TextCorrectionsAdapter> corrections;
    std::unique_ptr<CloudUploader> uploader;
    std::unique_ptr<CloudTranscriber> cloud;
    std::unique_ptr<StylizerView> stylizer;
    ::vesko::TranscriptManager *history = nullptr;
    std::unique_ptr<AccountView> account;
    std::unique_ptr<LivePipelineHost> host;
    std::unique_ptr<StandardRecordingPipeline> pipeline;
    std::unique_ptr<flow::PipelineAdapter> adapter;

    /// The account's transcript store may be reopened (a sign-in, an account change): the
    /// adapter follows the one the history holds now, and a run that still awaits the one
    /// before keeps it open until it ends.
    std::shared_ptr<PipelineTranscripts> currentTranscripts()
    {
        std::shared_ptr<TranscriptDatabase> db = history ? history->sharedTranscriptDB() : nullptr;
        return db ? std::make_shared<TranscriptDatabaseAdapter>(std::move(db)) : nullptr;
    }
};

LivePipeline::LivePipeline(AppModel::Services &s, TypedSettings &defaults, const QString &baseURL, Clock &clock,
                           PipelineLocalRecognition *local)
    : m_parts(std::make_unique<Parts>())
{
    auto &p = *m_parts;
    p.context = s.serviceContext;
    p.client = std::make_unique<::vesko::VeskoAPIClient>(p.context->client());

    // Recognition: the local engines and the cloud.
    p.local = std::make_unique<StandardLocalRecognition>(clock);
    p.localAdapter = std::make_unique<LocalRecognitionAdapter>(p.local->service());
    PipelineLocalRecognition *recognises = local ? local : p.localAdapter.get();
    p.dictionaryAdapter = std::make_unique<DictionaryAdapter>(*s.dictionary);
    p.corrections = std::make_unique<TextCorrectionsAdapter>();
    p.uploader = std::make_unique<CloudUploader>(*p.client, std::make_shared<RecordingUploadAudioPreparer>(),
                                                 NetworkReachability::system());
    std::weak_ptr<ServiceContext> context = p.context;
    AuthManagerInterface *auth = s.auth.get();
    CloudTranscriber::Dependencies cloud{p.client.get(), p.uploader.get(), &defaults, [context, auth] {
                                             const auto shared = context.lock();
                                             if (!shared)
                                                 return QString();
                                             const auto user = auth->currentUser();
                                             const auto owner = user ? std::optional<QString>(user->id.toLower()) : std::nullopt;
                                             return shared->identity().resolve(owner).id.toString(QUuid::WithoutBraces).toUpper();
                                         }};
    p.cloud = std::make_unique<CloudTranscriber>(QStringLiteral("Cloud"), baseURL, cloud);
    p.stylizer = std::make_unique<StylizerView>(p.context->client(75, 75));

    // The pipeline and its host.
    p.history = s.transcripts->historyManager();
    p.account = std::make_unique<AccountView>(*s.auth, *s.transcripts);
    p.host = std::make_unique<LivePipelineHost>(*s.auth, *p.account, defaults, baseURL);
    StandardRecordingPipeline::Dependencies pipeline;
    pipeline.host = p.host.get();
    pipeline.local = recognises;
    pipeline.cloud = p.cloud.get();
    pipeline.dictionary = p.dictionaryAdapter.get();
    pipeline.corrections = p.corrections.get();
    pipeline.stylizer = p.stylizer.get();
    pipeline.machine = &p.local->machine();
    pipeline.clock = &clock;
    pipeline.currentTranscripts = [parts = &p] { return parts->currentTranscripts(); };
    p.pipeline = std::make_unique<StandardRecordingPipeline>(std::move(pipeline));
    p.adapter = std::make_unique<flow::PipelineAdapter>(*p.pipeline);
    if (p.history)
        s.noteReprocessor = std::make_unique<notes::PipelineNoteReprocessor>(
            DeviceOnlyReprocessor::Dependencies{recognises, p.dictionaryAdapter.get(), p.corrections.get(), {}}, *p.history);
}

LivePipeline::~LivePipeline() = default;

::vesko::LocalRecognitionService &LivePipeline::recognition() { return m_parts->local->service(); }
AccountView &LivePipeline::account() { return *m_parts->account; }
LivePipelineHost &LivePipeline::host() { return *m_parts->host; }
flow::PipelineAdapter &LivePipeline::adapter() { return *m_parts->adapter; }

} // namespace vesko::app::live
