#include "livedictation.h"

#include "flowmirror.h"
#include "flowviews.h"
#include "idlepill.h"
#include "momenthost.h"
#include "modelviews.h"

#include "neighbours/transcripthistory.h"
#include "notereprocessing.h"
#include "overlaynotices.h"
#include "servicecontext.h"

#include <audio/audiocapture.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/flow/flowadapters.h>
#include <dictation/flow/musiccontroller.h>
#include <dictation/flow/pipelineadapter.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <diagnostics/veskoinsights.h>
#include <dictation/pipeline/attemptoutbox.h>
#include <dictation/pipeline/cloudtranscriber.h>
#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recordingpipeline.h>
#include <dictation/pipeline/recordingstore.h>
#include <dictionary/dictionarymanager.h>
#include <overlay/flowoverlayadapter.h>
#include <overlay/overlaymanager.h>
#include <overlay/momentpanels.h>
#include <conversations/capture/callapps.h>
#include <conversations/capture/callsite.h>
#include <overlay/quickoverlaywindowing.h>
#include <overlay/windowlessoverlay.h>
#include <recognition/localrecognitionservice.h>
#include <recognition/standardlocalrecognition.h>
#include <service/cloudupload.h>
#include <shared/appgroupsuite.h>
#include <support/applicationconfiguration.h>
#include <shared/deviceonlypolicy.h>
#include <service/networkreachability.h>
#include <text/insertion/textinserter.h>
#include <text/insertion/x11desktop.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/correctiontracker.h>
#include <text/processing/translationrecords.h>
#include <transcripts/cache/transcriptioncache.h>

#include <support/applicationconfiguration.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <QCoreApplication>
#include <QPointer>

#include <algorithm>

#include <unistd.h>

namespace vesko::app::live {

namespace {

/// The journal of the dictation being recorded, as the quit seals it.
class RecordingJournalSeal final : public AppCaptureJournal {
public:
    explicit RecordingJournalSeal(flow::DictationFlow &flow) : m_flow(&flow) {}
    void finish(bool interrupted, bool discard) override
    {
        const auto journal = m_flow ? m_flow->recording().journal : nullptr;
        if (!journal)
            return;
        if (discard)
            journal->discard();
        else
            journal->finish(interrupted, false);
    }

private:
    QPointer<flow::DictationFlow> m_flow;
};

} // namespace

struct LiveDictation::Parts {
    TypedSettings *defaults = nullptr;
    QString baseURL;
    hotkey::HotkeyManager *hotkeys = nullptr;
    std::shared_ptr<ServiceContext> context;
    std::unique_ptr<::vesko::VeskoAPIClient> client;
    std::shared_ptr<::vesko::AudioCapture> capture;
    std::unique_ptr<flow::AudioCaptureAdapter> captureAdapter;
    std::unique_ptr<flow::CaptureJournals> journals;
    std::unique_ptr<StandardLocalRecognition> local;
    ::vesko::LocalRecognitionService *recognition = nullptr;
    std::unique_ptr<LocalRecognitionAdapter> localAdapter;
    std::unique_ptr<DictionaryAdapter> dictionaryAdapter;
    std::unique_ptr<TextCorrectionsAdapter> corrections;
    std::unique_ptr<CloudUploader> uploader;
    std::unique_ptr<CloudTranscriber> cloud;
    std::unique_ptr<StylizerView> stylizer;
    ::vesko::TranscriptManager *history = nullptr;
    TranscriptDatabase *transcriptDB = nullptr;
    std::unique_ptr<TranscriptDatabaseAdapter> transcriptAdapter;
    std::unique_ptr<AccountView> account;
    std::unique_ptr<LivePipelineHost> host;
    std::unique_ptr<StandardRecordingPipeline> pipeline;
    std::unique_ptr<flow::PipelineAdapter> pipelineAdapter;
    // Outlives the overlay, whose idle pill reads it.
    std::unique_ptr<IdlePillActions> idleActions;
    std::shared_ptr<overlay::OverlayWindowing> windowing;
    std::unique_ptr<overlay::OverlayManager> overlay;
    std::shared_ptr<IdlePillHooks> idleHooks;
    std::unique_ptr<overlay::FlowOverlayAdapter> overlayAdapter;
    std::unique_ptr<overlay::DictationMoment> moment;
    std::shared_ptr<AppMomentHost> momentHost;
    std::shared_ptr<flow::MusicController> music;
    std::unique_ptr<DictationAttemptAnalytics> outbox;
    std::unique_ptr<AttemptSessionOutbox> attemptSessions;
    std::unique_ptr<::vesko::VeskoInsights> insights;
    ::vesko::AnalyticsClient *analyticsClient = nullptr; ///< hands the session to `outbox`
    std::unique_ptr<AttemptsView> attempts;
    std::unique_ptr<AnalyticsView> analytics;
    std::unique_ptr<EnginesView> engines;
    std::unique_ptr<RegistrarView> registrar;
    std::unique_ptr<ConversationsView> conversations;
    std::unique_ptr<CompanionsView> companions;
    std::unique_ptr<VoiceEditingWindow> voiceEditingWindow;
    bool panelsOnScreen = true;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<CorrectionsView> correctionHandoff;
    std::unique_ptr<TranscriptionCache> cache;
    std::unique_ptr<SoundFeedback> feedback;
    std::unique_ptr<flow::DictationFlow> flow;
    std::unique_ptr<FlowMirror> mirror;
    QPointer<AppModel> model;
    QList<QMetaObject::Connection> connections;

    PipelineTranscripts *currentTranscripts()
    {
        TranscriptDatabase *db = history ? history->transcriptDB() : nullptr;
        if (db != transcriptDB) {
            transcriptDB = db;
            transcriptAdapter = db ? std::make_unique<TranscriptDatabaseAdapter>(*db) : nullptr;
        }
        return transcriptAdapter.get();
    }
};

LiveDictation::LiveDictation(AppModel::Services &s, TypedSettings &defaults, LiveOptions options)
    : m_parts(std::make_unique<Parts>())
{
    auto &p = *m_parts;
    Clock &clock = *options.clock;
    p.defaults = &defaults;
    p.baseURL = options.apiBaseURL ? options.apiBaseURL->trimmed()
                                   : ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey);
    p.hotkeys = options.hotkeys ? options.hotkeys : &hotkey::HotkeyManager::shared();
    p.context = s.serviceContext;
    p.client = std::make_unique<::vesko::VeskoAPIClient>(p.context->client());

    // Capture and its journals.
    p.capture = std::make_shared<::vesko::AudioCapture>();
    p.captureAdapter = std::make_unique<flow::AudioCaptureAdapter>(*p.capture);
    p.journals = std::make_unique<flow::CaptureJournals>(options.journalFolder);
    flow::installRecoveryStore(&flow::CloudRetryDraftStore::open);

    // Recognition: the local engines and the cloud.
    p.local = std::make_unique<StandardLocalRecognition>(clock);
    p.recognition = &p.local->service();
    p.localAdapter = std::make_unique<LocalRecognitionAdapter>(*p.recognition);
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
    p.cloud = std::make_unique<CloudTranscriber>(QStringLiteral("Cloud"), p.baseURL, cloud);
    p.stylizer = std::make_unique<StylizerView>(p.context->client(75, 75));

    // The pipeline and its host.
    p.history = s.transcripts->historyManager();
    p.account = std::make_unique<AccountView>(*s.auth, *s.transcripts);
    p.host = std::make_unique<LivePipelineHost>(*s.auth, *p.account, defaults, p.baseURL);
    StandardRecordingPipeline::Dependencies pipeline;
    pipeline.host = p.host.get();
    pipeline.local = p.localAdapter.get();
    pipeline.cloud = p.cloud.get();
    pipeline.dictionary = p.dictionaryAdapter.get();
    pipeline.corrections = p.corrections.get();
    pipeline.stylizer = p.stylizer.get();
    pipeline.machine = &p.local->machine();
    pipeline.clock = &clock;
    pipeline.currentTranscripts = [parts = &p] { return parts->currentTranscripts(); };
    p.pipeline = std::make_unique<StandardRecordingPipeline>(std::move(pipeline));
    p.pipelineAdapter = std::make_unique<flow::PipelineAdapter>(*p.pipeline);
    if (p.history)
        s.noteReprocessor = std::make_unique<PipelineNoteReprocessor>(
            DeviceOnlyReprocessor::Dependencies{p.localAdapter.get(), p.dictionaryAdapter.get(), p.corrections.get(), {}}, *p.history);

    // Overlay, volume, attempts and the rest of the flow's neighbours.
    std::shared_ptr<overlay::OverlayWindowing> windowing;
    if (options.overlayWindows)
        windowing = std::make_shared<overlay::QuickOverlayWindowing>();
    else
        windowing = std::make_shared<overlay::WindowlessOverlayWindowing>();
    p.windowing = windowing;
    p.panelsOnScreen = options.overlayWindows;
    p.overlay = std::make_unique<overlay::OverlayManager>(clock, windowing);
    p.overlayAdapter = std::make_unique<overlay::FlowOverlayAdapter>(*p.overlay);
    s.notices = std::make_shared<OverlayNotices>(*p.overlay);
    p.moment = std::make_unique<overlay::DictationMoment>(clock, windowing, overlay::momentPanelsFor(windowing));
    p.moment->setOverlayManager(p.overlay.get());
    p.music = std::make_shared<flow::MusicController>(std::make_shared<flow::PulseVolumeBackend>(), &defaults);
    p.music->restoreAfterCrash();
    DictationAttemptAnalytics::Options outbox;
    outbox.clock = &clock;
    outbox.privacyDefaults = &defaults;
    outbox.appVersion = QCoreApplication::applicationVersion().isEmpty() ? std::nullopt
                                                                         : std::optional(QCoreApplication::applicationVersion());
    p.outbox = std::make_unique<DictationAttemptAnalytics>(outbox);
    // The analytics client hands the service session to the attempt outbox and flushes it.
    p.attemptSessions = std::make_unique<AttemptSessionOutbox>(*p.outbox);
    // The product-insight outbox gets the same session; onboarding and summary ratings record
    // through VeskoInsights::shared().
    p.insights = std::make_unique<::vesko::VeskoInsights>(::vesko::VeskoInsights::Options{});
    ::vesko::VeskoInsights::setShared(p.insights.get());
    if (::vesko::AnalyticsClient *analytics = s.analytics ? s.analytics->client() : nullptr) {
        p.analyticsClient = analytics;
        p.analyticsClient->setOutboxes(p.insights.get(), p.attemptSessions.get());
    }
    p.attempts = std::make_unique<AttemptsView>(*p.outbox);
    p.analytics = std::make_unique<AnalyticsView>(s.analytics);
    p.engines = std::make_unique<EnginesView>(*p.recognition);
    p.registrar = std::make_unique<RegistrarView>(p.context, p.baseURL);
    p.conversations = std::make_unique<ConversationsView>(*s.conversations);
    p.companions = std::make_unique<CompanionsView>(*s.dictionary);
    p.windows = std::make_unique<X11WindowSystem>();
    p.correctionHandoff = std::make_unique<CorrectionsView>(defaults, clock, *p.windows);
    p.cache = std::make_unique<TranscriptionCache>(clock);

    p.feedback = std::make_unique<SoundFeedback>(s.sounds);

    flow::DictationFlow::Services f;
    f.clock = &clock;
    f.feedback = p.feedback.get();
    f.defaults = &defaults;
    f.account = p.account.get();
    f.capture = p.captureAdapter.get();
    f.journals = p.journals.get();
    f.openStore = &flow::CloudRetryDraftStore::open;
    f.pipeline = p.pipelineAdapter.get();
    f.overlay = p.overlayAdapter.get();
    f.attempts = p.attempts.get();
    f.analytics = p.analytics.get();
    f.engines = p.engines.get();
    f.corrections = p.correctionHandoff.get();
    f.registrar = p.registrar.get();
    f.conversations = p.conversations.get();
    f.companions = p.companions.get();
    f.inserter = &::vesko::TextInserter::shared();
    f.windows = p.windows.get();
    f.ownPid = qint32(::getpid());
    f.hotkey = p.hotkeys;
    f.music = p.music.get();
    f.cache = p.cache.get();
    f.isBrowser = [](const QString &identity) {
        return CallApps::callApps().value(CallApps::knownCallBundle(identity)) == QStringLiteral("браузере");
    };
    f.browserSite = [](qint32 pid, QObject *context, std::function<void(std::optional<QString>)> done) {
        CallSite::resolve(pid, context, [done = std::move(done)](std::optional<CallSite::Site> site) {
            done(site ? std::optional(site->host) : std::nullopt);
        });
    };
    f.microphonePermission = [] { return flow::MicrophonePermission::authorized; };
    f.requestMicrophoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    p.flow = std::make_unique<flow::DictationFlow>(std::move(f));
    p.mirror = std::make_unique<FlowMirror>(*p.flow);
    p.host->flow = p.flow.get();
    p.captureAdapter->connectReports(*p.flow);
    p.overlayAdapter->setControls(
        [flow = QPointer<flow::DictationFlow>(p.flow.get())] {
            if (flow)
                flow->stopRecording(true, false);
        },
        [flow = QPointer<flow::DictationFlow>(p.flow.get())] {
            if (flow)
                flow->finishCurrentDictation();
        });

    // The model's views of the shared services.
    s.audioCapture = std::make_shared<CaptureView>(p.capture);
    s.textInserter = std::make_shared<InserterView>();
    s.music = std::make_shared<VolumeView>(p.music);
    s.hotkeys = std::make_shared<HotkeyView>(*p.hotkeys);
    s.recordings = std::make_shared<RecordingsView>();
    s.recognition = std::make_unique<RecognitionServiceView>(*p.recognition);
    logLine(QStringLiteral("live dictation built; service %1").arg(p.baseURL.isEmpty() ? QStringLiteral("(none)") : p.baseURL));
}

LiveDictation::~LiveDictation()
{
    auto &p = *m_parts;
    if (p.analyticsClient)
        p.analyticsClient->setOutboxes(nullptr, nullptr);
    if (::vesko::VeskoInsights::shared() == p.insights.get())
        ::vesko::VeskoInsights::setShared(nullptr);
    for (const auto &c : p.connections)
        QObject::disconnect(c);
    if (p.correctionHandoff) {
        p.correctionHandoff->tracker().onCorrectionsFound = nullptr;
        p.correctionHandoff->tracker().canPublish = nullptr;
        p.correctionHandoff->reset();
    }
    p.mirror.reset();
    if (p.flow)
        QObject::disconnect(p.flow.get(), nullptr, nullptr, nullptr);
    p.flow.reset();
}

void LiveDictation::attach(AppModel &model)
{
    auto &p = *m_parts;
    p.model = &model;
    p.host->model = &model;
    p.companions->model = &model;
    // The moment reaches the model, its feature state and the owner's tips through the host.
    p.momentHost = std::make_shared<AppMomentHost>(model);
    p.momentHost->setDeliveryServices(p.cache.get(), p.correctionHandoff.get());
    p.companions->moment = p.moment.get();
    p.companions->momentHost = p.momentHost;
    p.companions->inserter = &::vesko::TextInserter::shared();
    p.companions->voiceEditingHost = std::make_shared<AppVoiceEditingHost>(model);
    if (p.panelsOnScreen)
        p.voiceEditingWindow = std::make_unique<VoiceEditingWindow>(model.features().voiceEditing);
    model.features().moment = p.moment.get();
    model.features().captureJournal = std::make_shared<RecordingJournalSeal>(*p.flow);
    // The idle pill's buttons act on the model; the manager asks it before showing the pill.
    p.idleActions = std::make_unique<IdlePillActions>(model, *p.defaults, p.moment.get(), p.momentHost);
    p.idleHooks = std::make_shared<IdlePillHooks>(model, p.moment.get());
    if (auto quick = std::dynamic_pointer_cast<overlay::QuickOverlayWindowing>(p.windowing))
        quick->setIdleProperties({{QStringLiteral("actions"), QVariant::fromValue(static_cast<QObject *>(p.idleActions.get()))}});
    QPointer<AppModel> weak(&model);
    model.services().isCurrentProcessingTicket = [flow = QPointer<flow::DictationFlow>(p.flow.get())](const ProcessingTicket &t) {
        if (!flow)
            return false;
        const auto current = flow->session().current();
        return current && current->id == t.id && flow->isTranscribing();
    };
    model.services().overlayProcessingHint = [overlay = p.overlay.get()](std::optional<QString> hint) {
        overlay->setProcessingHint(std::move(hint));
    };
    auto &tracker = p.correctionHandoff->tracker();
    tracker.onCorrectionsFound = [weak](const CorrectionTracker::Pairs &pairs) {
        if (!weak)
            return;
        std::vector<DictionaryReplacement> report;
        for (const auto &pair : pairs)
            report.push_back({pair.original, pair.corrected});
        logLine(QStringLiteral("%1 correction(s) found after a dictation").arg(report.size()));
        weak->learning().learnFromCorrections(report);
    };
    tracker.canPublish = [flow = QPointer<flow::DictationFlow>(p.flow.get())] { return flow && flow->correctionsMayPublish(); };
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::openMainRequested, &model, [weak] {
        if (weak)
            weak->setTrayAction(AppModel::TrayAction::OpenMain);
    }));
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::microphonePickerRequested, &model, [weak] {
        if (weak)
            weak->setMicrophonePickerPresented(true);
    }));
    p.mirror->attach(model);
    logLine(QStringLiteral("live dictation attached to the model"));
}

void LiveDictation::setupRecordingFlow()
{
    logLine(QStringLiteral("recording flow set up"));
    auto &p = *m_parts;
    p.mirror->syncInputs();
    p.mirror->followEngineInputs();
    p.flow->setupRecordingFlow();
    // Once per sign-in: the overlay keeps the model's hooks and offers the idle pill.
    if (p.idleHooks)
        p.overlay->setup(p.idleHooks);
}

void LiveDictation::startRecording()
{
    m_parts->mirror->syncInputs();
    m_parts->flow->startRecording();
}

void LiveDictation::finishCurrentDictation() { m_parts->flow->finishCurrentDictation(); }

QCoro::Task<> LiveDictation::processRecording()
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    co_await flow->processRecording();
}

void LiveDictation::cancelRecording() { m_parts->flow->stopRecording(/*cancel=*/true, /*accidental=*/false); }

void LiveDictation::prepareLocalRecognition()
{
    m_parts->mirror->syncInputs();
    m_parts->flow->prepareLocalRecognition();
}

void LiveDictation::scheduleAutomaticRetry() { m_parts->flow->scheduleAutomaticRetry(); }

void LiveDictation::refreshPendingCloudRetryCount(std::optional<QString> ownerID)
{
    m_parts->flow->refreshPendingCloudRetryCount(ownerID);
}

std::vector<flow::RetryDraft> LiveDictation::pendingRetryDrafts(const QString &ownerID)
{
    return m_parts->flow->pendingCloudRetryDrafts(ownerID);
}

QCoro::Task<bool> LiveDictation::retryDraft(std::optional<QString> requestID, bool automatic)
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    m_parts->mirror->syncInputs();
    co_return co_await flow->retryDraft(std::move(requestID), automatic);
}

QCoro::Task<> LiveDictation::retryPendingRecordings()
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    m_parts->mirror->syncInputs();
    co_await flow->retryPendingRecordings();
}

QCoro::Task<> LiveDictation::deletePendingRecordings()
{
    flow::DictationFlow *flow = m_parts->flow.get();
    co_await flow->deletePendingRecordings();
}

void LiveDictation::resetRecordingState() { m_parts->flow->resetRecordingState(); }

flow::DictationFlow &LiveDictation::flow() { return *m_parts->flow; }

::vesko::AudioCapture &LiveDictation::capture() { return *m_parts->capture; }

hotkey::HotkeyManager &LiveDictation::hotkeys() { return *m_parts->hotkeys; }
TranscriptionCache &LiveDictation::transcriptionCache() { return *m_parts->cache; }
overlay::DictationMoment &LiveDictation::moment() { return *m_parts->moment; }
overlay::OverlayManager &LiveDictation::overlay() { return *m_parts->overlay; }
IdlePillActions *LiveDictation::idlePill() { return m_parts->idleActions.get(); }

QString LiveDictation::baseURL() const { return m_parts->baseURL; }

void installLiveDictation(AppModel::Services &s, TypedSettings &defaults, LiveOptions options)
{
    auto live = std::make_unique<LiveDictation>(s, defaults, std::move(options));
    LiveDictation *raw = live.get();
    s.transcriptionCache = &raw->transcriptionCache();
    s.removeQueuedAccountEvents = [raw](const QString &accountID) { raw->discardAccountEvents(accountID); };
    s.flow = std::move(live);
    auto previous = std::move(s.attach);
    s.attach = [raw, previous = std::move(previous)](AppModel &model) {
        if (previous)
            previous(model);
        raw->attach(model);
    };
}

void LiveDictation::discardAccountEvents(const QString &accountID)
{
    m_parts->outbox->discardAccount(accountID);
    m_parts->insights->forgetAccount(accountID);
}

} // namespace vesko::app::live
