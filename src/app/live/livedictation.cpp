/*
 * Assembles one dictation system from capture, pipeline, overlay, paste and hotkey parts, and
 * joins it to the application model in two stages. The constructor runs before the model exists:
 * it builds the parts, lends them to the flow as plain pointers and publishes views of them in the
 * shared services. attach() then fills in the model wherever a part was built without one, and
 * setupRecordingFlow() starts the flow and the idle pill at sign-in. After that most public
 * methods simply forward to the flow, while status changes travel back through one follower slot.
 * All state sits in one Parts object, whose teardown begins with the flow because the flow borrows
 * nearly everything else.
 */
#include "livedictation.h"

#include "flowviews.h"
#include "idlepill.h"
#include "liveoutboxes.h"
#include "livepipeline.h"
#include "momenthost.h"
#include "momentpanelkey.h"
#include "modelviews.h"

#include <overlay/overlaynotices.h>
#include <service/servicecontext.h>

#include <audio/audiocapture.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/flow/flowadapters.h>
#include <dictation/flow/musiccontroller.h>
#include <dictation/hotkey/desktopshortcutoffer.h>
#include <dictation/hotkey/hotkeymanager.h>
#include <dictation/flow/pipelineadapter.h>
#include <dictation/pipeline/attemptoutbox.h>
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
#include <shared/appgroupsuite.h>
#include <shared/deviceonlypolicy.h>
#include <text/insertion/textinserter.h>
#include <text/insertion/x11desktop.h>
#include <text/processing/cloudstylization.h>
#include <text/processing/correctiontracker.h>
#include <text/processing/translationrecords.h>
#include <transcripts/cache/transcriptioncache.h>

#include <support/applicationconfiguration.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <QPointer>

#include <algorithm>

#include <unistd.h>

namespace vesko::app::live {

namespace {

/// The journal of the dictation being recorded, as the quit seals it.
class RecordingJournalSeal final : public CaptureJournalService {
public:
    explicit RecordingJournalSeal(flow::DictationFlow &flow) : m_flow(&flow) {}
    void finish(bool interrupted, bool discard) override
    {
        // The journal is looked up when the seal is used, not when it is made, so it acts on
        // whatever the flow is recording at that moment. If the flow is gone or has no journal,
        // the call does nothing.
        const auto journal = m_flow ? m_flow->recording().journal : nullptr;
        if (!journal)
            return;
        // Discarding wins over finishing: with discard set, the interrupted flag has no effect.
        if (discard)
            journal->discard();
        else
            journal->finish(interrupted, false);
    }

private:
    // Becomes null when the flow is destroyed, so a seal kept longer than the flow turns into a
    // no-op instead of reaching a dead object.
    QPointer<flow::DictationFlow> m_flow;
};

/// What decides the engine loaded ahead of a dictation, as one comparable text.
QString engineChoice(AppModel &model)
{
    // Two texts are compared for equality to decide whether the engine inputs changed, so
    // everything that matters to that decision has to be part of the text.
    const FeatureState &features = model.features();
    QList<int> installed = features.installedEngines().values();
    // Sorted so that the same engines give the same text whatever order values() returns them in.
    // Otherwise a mere reordering would look like a new choice.
    std::sort(installed.begin(), installed.end());
    // With a preference of "x", the language "en" and engines 3 and 1 installed, the result is
    // "x|en|1|3". Removing engine 3 gives "x|en|1", which no longer compares equal.
    QString choice = rawValue(features.recognition()) + u'|' + model.dictationLanguage();
    for (const int engine : std::as_const(installed))
        choice += u'|' + QString::number(engine);
    return choice;
}

/// The diagnostic log's lines of a status change.
void logStatusChange(const flow::DictationStatus &previous, const flow::DictationStatus &now)
{
    // Logs transitions, not states. A change that ends recording and begins transcribing at once
    // writes "recording ended" and then "transcribing"; a change that touches neither flag writes
    // neither line.
    if (now.recording != previous.recording)
        logLine(now.recording ? QStringLiteral("recording") : QStringLiteral("recording ended"));
    if (now.transcribing && !previous.transcribing)
        logLine(QStringLiteral("transcribing"));
    // An error is logged when it appears or its text changes. Clearing it logs nothing, and
    // neither does a status change that still carries the same error.
    if (now.lastError && now.lastError != previous.lastError)
        logLine(QStringLiteral("error: %1").arg(*now.lastError));
}

} // namespace

// Members are destroyed in reverse order of declaration, so a part that borrows another belongs
// below it. The flow is the exception: inputs is declared after it although the flow points to it,
// which is why the destructor resets the flow by hand before the members go.
struct LiveDictation::Parts {
    TypedSettings *defaults = nullptr;
    QString baseURL;
    // Borrowed: either the manager from the options or the process-wide one.
    hotkey::HotkeyManager *hotkeys = nullptr;
    std::shared_ptr<ServiceContext> context;
    std::shared_ptr<::vesko::AudioCapture> capture;
    std::unique_ptr<flow::AudioCaptureAdapter> captureAdapter;
    std::unique_ptr<flow::CaptureJournals> journals;
    std::unique_ptr<LivePipeline> pipeline;
    // Outlives the overlay, whose idle pill reads it.
    std::unique_ptr<IdlePillActions> idleActions;
    // Shared by the overlay manager and the moment, so both put their panels through the same
    // windowing.
    std::shared_ptr<overlay::OverlayWindowing> windowing;
    overlay::QuickOverlayWindowing *onScreen = nullptr; ///< `windowing` when the overlay is on screen
    std::unique_ptr<overlay::OverlayManager> overlay;
    std::shared_ptr<IdlePillHooks> idleHooks;
    std::unique_ptr<overlay::FlowOverlayAdapter> overlayAdapter;
    std::unique_ptr<overlay::DictationMoment> moment;
    std::shared_ptr<AppMomentHost> momentHost;
    std::unique_ptr<app::MomentPanelKey> momentKey; ///< goes before the moment
    std::shared_ptr<flow::MusicController> music;
    std::unique_ptr<LiveOutboxes> outboxes;
    std::unique_ptr<AttemptsView> attempts;
    std::unique_ptr<AnalyticsView> analytics;
    std::unique_ptr<EnginesView> engines;
    std::unique_ptr<RegistrarView> registrar;
    std::unique_ptr<ConversationsView> conversations;
    std::unique_ptr<CompanionsView> companions;
    std::unique_ptr<VoiceEditingWindow> voiceEditingWindow;
    bool panelsOnScreen = true;
    // Filled only when the options bring no window system of their own; `windows` points to
    // whichever of the two is in use and owns neither.
    std::unique_ptr<X11WindowSystem> x11Windows;
    WindowSystem *windows = nullptr;
    TextInserter *inserter = nullptr;
    std::unique_ptr<CorrectionsView> correctionHandoff;
    std::unique_ptr<TranscriptionCache> cache;
    std::unique_ptr<SoundFeedback> feedback;
    std::unique_ptr<flow::DictationFlow> flow;
    std::unique_ptr<ModelInputs> inputs;
    // Empty until attach(), and null again once the model is destroyed; followEngineChoice() and
    // its handler check it before use.
    QPointer<AppModel> model;
    QList<QMetaObject::Connection> connections;
    QList<QMetaObject::Connection> engineChoiceSubscriptions;
    QString engineChoice; ///< preference, language and installed engines, as last seen
    // A single slot, read afresh at each status change, so it can be set or replaced after the
    // flow is connected.
    std::function<void(const flow::DictationStatus &)> followStatus;
};

// The conversations and dictionary services are dereferenced here and must be set beforehand.
// Analytics may be absent, in which case the outboxes get a null client. The order of construction
// matters throughout, as later parts take references to earlier ones.
LiveDictation::LiveDictation(AppModel::Services &s, TypedSettings &defaults, LiveOptions options)
    : m_parts(std::make_unique<Parts>())
{
    auto &p = *m_parts;
    Clock &clock = *options.clock;
    p.defaults = &defaults;
    // Only a missing option falls back to the configuration. An option of " abc " becomes "abc",
    // and one that is blank stays an empty URL, which the closing log line shows as "(none)".
    p.baseURL = options.apiBaseURL ? options.apiBaseURL->trimmed()
                                   : ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey);
    p.hotkeys = options.hotkeys ? options.hotkeys : &hotkey::HotkeyManager::shared();
    // GNOME's shortcut settings are read from the start: the onboarding and the settings say
    // whether the desktop's own shortcut is there before they show.
    if (hotkey::HotkeyManager::inWaylandSession())
        hotkey::DesktopShortcutOffer::of(*p.hotkeys);
    p.context = s.serviceContext;

    // Capture and its journals.
    p.capture = std::make_shared<::vesko::AudioCapture>();
    p.captureAdapter = std::make_unique<flow::AudioCaptureAdapter>(*p.capture);
    p.journals = std::make_unique<flow::CaptureJournals>(options.journalFolder);
    // The flow receives this same opener below as openStore, so recovery and the flow open drafts
    // in the same way.
    flow::installRecoveryStore(&flow::CloudRetryDraftStore::open);

    // Recognition and the recording pipeline.
    p.pipeline = std::make_unique<LivePipeline>(s, defaults, p.baseURL, clock, options.localRecognition);

    // Overlay, volume, attempts and the rest of the flow's neighbours.
    std::shared_ptr<overlay::OverlayWindowing> windowing;
    if (options.overlayWindows) {
        auto onScreen = std::make_shared<overlay::QuickOverlayWindowing>();
        // The concrete pointer is kept before the object moves into the interface pointer, because
        // attach() needs it to set the idle pill's properties. Without overlay windows it stays
        // null, and attach() skips that step.
        p.onScreen = onScreen.get();
        windowing = std::move(onScreen);
    } else {
        windowing = std::make_shared<overlay::WindowlessOverlayWindowing>();
    }
    p.windowing = windowing;
    p.panelsOnScreen = options.overlayWindows;
    p.overlay = std::make_unique<overlay::OverlayManager>(clock, windowing);
    p.overlayAdapter = std::make_unique<overlay::FlowOverlayAdapter>(*p.overlay);
    s.notices = std::make_shared<overlay::OverlayNotices>(*p.overlay);
    p.moment = std::make_unique<overlay::DictationMoment>(clock, windowing, overlay::momentPanelsFor(windowing));
    p.moment->setOverlayManager(p.overlay.get());
    if (options.overlayWindows)
        p.momentKey = std::make_unique<app::MomentPanelKey>(*p.moment);
    p.music = std::make_shared<flow::MusicController>(std::make_shared<flow::PulseVolumeBackend>(), &defaults);
    // Runs before the flow is handed the controller, so what it restores cannot mix with a volume
    // change made by a new dictation.
    p.music->restoreAfterCrash();
    p.outboxes = std::make_unique<LiveOutboxes>(clock, defaults, s.analytics ? s.analytics->client() : nullptr);
    p.attempts = std::make_unique<AttemptsView>(p.outboxes->attempts());
    p.analytics = std::make_unique<AnalyticsView>(s.analytics);
    p.engines = std::make_unique<EnginesView>(p.pipeline->recognition());
    p.registrar = std::make_unique<RegistrarView>(p.context, p.baseURL);
    p.conversations = std::make_unique<ConversationsView>(*s.conversations);
    p.companions = std::make_unique<CompanionsView>(*s.dictionary);
    if (options.windows) {
        p.windows = options.windows;
    } else {
        p.x11Windows = std::make_unique<X11WindowSystem>();
        p.windows = p.x11Windows.get();
    }
    p.inserter = options.inserter ? options.inserter : &::vesko::TextInserter::shared();
    p.correctionHandoff = std::make_unique<CorrectionsView>(defaults, clock, *p.windows);
    p.cache = std::make_unique<TranscriptionCache>(clock);

    p.feedback = std::make_unique<SoundFeedback>(s.sounds);

    // Created without a model, since none exists yet. The flow keeps a pointer to this object, and
    // attach() later sets the model inside it, so the flow needs no rewiring.
    p.inputs = std::make_unique<ModelInputs>();

    // The raw pointers in this bundle are borrowed, mostly from Parts. Whatever they point to has
    // to stay alive until the flow has been reset.
    flow::DictationFlow::Services f;
    f.clock = &clock;
    f.inputs = p.inputs.get();
    f.feedback = p.feedback.get();
    f.defaults = &defaults;
    f.account = &p.pipeline->account();
    f.capture = p.captureAdapter.get();
    f.journals = p.journals.get();
    f.openStore = &flow::CloudRetryDraftStore::open;
    f.openHeldStore = &flow::CloudRetryDraftStore::openHeld;
    f.pipeline = &p.pipeline->adapter();
    f.overlay = p.overlayAdapter.get();
    f.attempts = p.attempts.get();
    f.analytics = p.analytics.get();
    f.engines = p.engines.get();
    f.corrections = p.correctionHandoff.get();
    f.registrar = p.registrar.get();
    f.conversations = p.conversations.get();
    f.companions = p.companions.get();
    f.inserter = p.inserter;
    f.windows = p.windows;
    f.ownPid = qint32(::getpid());
    f.hotkey = p.hotkeys;
    f.music = p.music.get();
    f.cache = p.cache.get();
    f.isBrowser = [](const QString &identity) { return CallApps::isBrowser(identity); };
    // The answer comes through the callback and carries just the host of the site; when no site is
    // resolved the callback receives an empty optional.
    f.browserSite = [](qint32 pid, QObject *context, std::function<void(std::optional<QString>)> done) {
        CallSite::resolve(pid, context, [done = std::move(done)](std::optional<CallSite::Site> site) {
            done(site ? std::optional(site->host) : std::nullopt);
        });
    };
    f.machineIsHot = s.isMachineHot;
    // Permission is reported as already granted, and a request is answered with true within the
    // call itself, so the flow has no prompt to wait for here.
    f.microphonePermission = [] { return flow::MicrophonePermission::authorized; };
    f.requestMicrophoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    p.flow = std::make_unique<flow::DictationFlow>(std::move(f));
    // The signal carries the previous status and the new one is read from the flow. The log line
    // comes first, then the follower. The raw captures hold because the flow is also the
    // connection's context and is destroyed before Parts.
    QObject::connect(p.flow.get(), &flow::DictationFlow::statusChanged, p.flow.get(),
                     [flow = p.flow.get(), parts = &p](const flow::DictationStatus &previous) {
                         logStatusChange(previous, flow->status());
                         if (parts->followStatus)
                             parts->followStatus(previous);
                     });
    // Closes a circle: the flow needs the pipeline's adapter to be built, so the pipeline is made
    // first and its host learns of the flow only now.
    p.pipeline->host().flow = p.flow.get();
    p.captureAdapter->connectReports(*p.flow);
    // The first control cancels the recording, with the same arguments as cancelRecording(); the
    // second finishes it and lets the dictation proceed. Both hold weak pointers because the
    // overlay adapter outlives the flow.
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
    s.textInserter = std::make_shared<InserterView>(*p.inserter);
    s.music = std::make_shared<VolumeView>(p.music);
    s.hotkeys = std::make_shared<HotkeyView>(*p.hotkeys);
    s.recordings = std::make_shared<RecordingsView>();
    s.recognition = std::make_unique<RecognitionServiceView>(p.pipeline->recognition());
    logLine(QStringLiteral("live dictation built; service %1").arg(p.baseURL.isEmpty() ? QStringLiteral("(none)") : p.baseURL));
}

// Callbacks are cut first and the flow goes next, while the parts it borrows still exist. Only
// then do the remaining members follow in reverse order of declaration.
LiveDictation::~LiveDictation()
{
    auto &p = *m_parts;
    for (const auto &c : p.connections)
        QObject::disconnect(c);
    for (const auto &c : p.engineChoiceSubscriptions)
        QObject::disconnect(c);
    // Emptied before the flow is torn down, so a late status change no longer reaches the
    // follower.
    p.followStatus = nullptr;
    if (p.correctionHandoff) {
        // Both callbacks were installed by attach() and lead to the model and the flow. They are
        // removed before the tracker's owner is reset, so that nothing found during the reset is
        // reported.
        p.correctionHandoff->tracker().onCorrectionsFound = nullptr;
        p.correctionHandoff->tracker().canPublish = nullptr;
        p.correctionHandoff->reset();
    }
    // Drops every connection to the flow's signals, including the status handler, so signals
    // emitted during its destruction reach no receiver.
    if (p.flow)
        QObject::disconnect(p.flow.get(), nullptr, nullptr, nullptr);
    p.flow.reset();
}

// Hands the model to the parts that were built without it, then creates those that need it from
// the start. It must come before setupRecordingFlow(), which otherwise finds neither a model to
// follow nor idle pill hooks to install.
void LiveDictation::attach(AppModel &model)
{
    auto &p = *m_parts;
    p.model = &model;
    p.inputs->model = &model;
    p.pipeline->host().model = &model;
    p.companions->model = &model;
    p.companions->flow = p.flow.get();
    // The moment reaches the model, its feature state and the owner's tips through the host.
    p.momentHost = std::make_shared<AppMomentHost>(model, p.flow.get());
    p.momentHost->setDeliveryServices(p.cache.get(), p.correctionHandoff.get());
    p.companions->moment = p.moment.get();
    p.companions->momentHost = p.momentHost;
    p.companions->inserter = p.inserter;
    p.companions->voiceEditingHost = std::make_shared<AppVoiceEditingHost>(model, p.flow.get());
    // The voice editing window follows the overlay option: without panels on screen it is not
    // created, though its host above still is.
    if (p.panelsOnScreen)
        p.voiceEditingWindow = std::make_unique<VoiceEditingWindow>(model.features().voiceEditing);
    model.features().moment = p.moment.get();
    // The idle pill's buttons act on the model; the manager asks it before showing the pill.
    p.idleActions = std::make_unique<IdlePillActions>(model, *p.defaults, p.moment.get(), p.momentHost);
    p.idleHooks = std::make_shared<IdlePillHooks>(model, p.moment.get());
    // The post-dictation panel, open for a choice, closes on Escape (stopping a restyle under
    // way first). It never takes the keyboard, or a replacement would paste into the panel
    // instead of the field: Escape is caught by the hotkeys for it, between dictations.
    QObject::connect(p.moment.get(), &overlay::DictationMoment::changed, p.flow.get(),
                     [moment = QPointer<overlay::DictationMoment>(p.moment.get()), flow = QPointer<flow::DictationFlow>(p.flow.get()),
                      held = std::make_shared<bool>(false)] {
                         if (!moment || !flow)
                             return;
                         const bool open = moment->hasPanel() && moment->expanded();
                         // Reacts to the panel opening or closing, not to each change. Two changes
                         // while it stays open install the handler once, and closing clears it
                         // once. The flag is shared because a lambda that is not mutable could not
                         // alter a plain captured copy.
                         if (open == *held)
                             return;
                         *held = open;
                         flow->setEscapeHandler(open ? std::function<void()>([moment] {
                             if (!moment)
                                 return;
                             // While an operation runs, Escape cancels it and leaves hiding to a
                             // later press. Closing the panel then triggers the change handler,
                             // which passes an empty function and so releases Escape.
                             if (moment->busy())
                                 moment->cancelOperation();
                             else
                                 moment->hide();
                         })
                                                     : std::function<void()>());
                     });
    if (p.onScreen)
        p.onScreen->setIdleProperties({{QStringLiteral("actions"), QVariant::fromValue(static_cast<QObject *>(p.idleActions.get()))}});
    QPointer<AppModel> weak(&model);
    // A ticket is current only while its session is still the flow's current one and transcription
    // is running. A ticket for session A is refused once session B has begun, and also when A is
    // still current but has finished transcribing.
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
    // Runs after a dictation, possibly when the model is already gone, hence the weak pointer.
    // Each pair keeps its direction, from the original text to the corrected one.
    tracker.onCorrectionsFound = [weak](const CorrectionTracker::Pairs &pairs) {
        if (!weak)
            return;
        std::vector<DictionaryReplacement> report;
        for (const auto &pair : pairs)
            report.push_back({pair.original, pair.corrected});
        logLine(QStringLiteral("%1 correction(s) found after a dictation").arg(report.size()));
        weak->learning().learnFromCorrections(report);
    };
    // Asked at the time of publishing, so it reflects the flow's state at that moment. With the
    // flow gone the answer is no.
    tracker.canPublish = [flow = QPointer<flow::DictationFlow>(p.flow.get())] { return flow && flow->correctionsMayPublish(); };
    // The model is the connection's context, so the handler also ends with the model. The
    // connection is kept as well, to let the destructor cut it from this side.
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::openMainRequested, &model, [weak] {
        if (weak)
            weak->setTrayAction(AppModel::TrayAction::OpenMain);
    }));
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::microphonePickerRequested, &model, [weak] {
        if (weak)
            weak->setMicrophonePickerPresented(true);
    }));
    logLine(QStringLiteral("live dictation attached to the model"));
}

void LiveDictation::setupRecordingFlow()
{
    logLine(QStringLiteral("recording flow set up"));
    auto &p = *m_parts;
    // Comes before the flow's own setup, so that the engine choice is already recorded and a
    // change made during setup is noticed.
    followEngineChoice();
    p.flow->setupRecordingFlow();
    // Once per sign-in: the overlay keeps the model's hooks and offers the idle pill.
    if (p.idleHooks)
        p.overlay->setup(p.idleHooks);
}

void LiveDictation::startRecording()
{
    m_parts->flow->startRecording();
}

void LiveDictation::finishCurrentDictation() { m_parts->flow->finishCurrentDictation(); }

void LiveDictation::presentRefusedStart(const QString &title, const QString &message)
{
    m_parts->flow->presentRefusedStart(title, message);
}

QCoro::Task<> LiveDictation::processRecording()
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    co_await flow->processRecording();
}

// Passed on as a deliberate cancel, not an accidental one.
void LiveDictation::cancelRecording() { m_parts->flow->stopRecording(/*cancel=*/true, /*accidental=*/false); }

void LiveDictation::prepareLocalRecognition()
{
    m_parts->flow->prepareLocalRecognition();
}

void LiveDictation::scheduleAutomaticRetry() { m_parts->flow->scheduleAutomaticRetry(); }

void LiveDictation::networkPathReturned() { m_parts->flow->networkPathReturned(); }
void LiveDictation::localRecognitionReturned() { m_parts->flow->localRecognitionReturned(); }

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
    co_return co_await flow->retryDraft(std::move(requestID), automatic);
}

QCoro::Task<> LiveDictation::retryPendingRecordings()
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    co_await flow->retryPendingRecordings();
}

QCoro::Task<> LiveDictation::deletePendingRecordings()
{
    flow::DictationFlow *flow = m_parts->flow.get();
    co_await flow->deletePendingRecordings();
}

void LiveDictation::resetRecordingState() { m_parts->flow->resetRecordingState(); }

void LiveDictation::clearMicrophoneIssueForDeviceChoice() { m_parts->flow->clearMicrophoneIssueForDeviceChoice(); }

const flow::DictationStatus &LiveDictation::status() const { return m_parts->flow->status(); }

// A new follower replaces the earlier one, and an empty function ends the following. The follower
// is handed the previous status and can read the new one through status().
void LiveDictation::followStatus(std::function<void(const flow::DictationStatus &previous)> changed)
{
    m_parts->followStatus = std::move(changed);
}

void LiveDictation::dismissError() { m_parts->flow->dismissError(); }

void LiveDictation::followEngineChoice()
{
    auto &p = *m_parts;
    // Setup runs again at each sign-in. Without this step a second sign-in would leave two sets of
    // handlers connected.
    for (const auto &connection : std::as_const(p.engineChoiceSubscriptions))
        QObject::disconnect(connection);
    p.engineChoiceSubscriptions.clear();
    if (!p.model)
        return;
    FeatureState &features = p.model->features();
    // The starting point is recorded before connecting, so the first signal is compared with the
    // present choice and not with one left from an earlier subscription.
    p.engineChoice = engineChoice(*p.model);
    const auto choiceChanged = [parts = &p] {
        if (!parts->model)
            return;
        const QString choice = engineChoice(*parts->model);
        // The signals may fire for changes that have nothing to do with the engine. Going from
        // "x|en|1" to "x|de|1" passes this test, whereas any change that leaves the text equal
        // stops here.
        if (choice == parts->engineChoice)
            return;
        // Stored before the flow is told, so a signal raised during that call finds the text
        // already up to date and does not notify the flow a second time.
        parts->engineChoice = choice;
        parts->flow->localRecognitionInputsChanged();
    };
    // One change may arrive through more than one of these signals; the first to see it updates
    // the text and the others then return early. With the flow as context, the handlers end when
    // it is destroyed.
    p.engineChoiceSubscriptions << QObject::connect(p.model, &AppModel::changed, p.flow.get(), choiceChanged)
                                << QObject::connect(&features, &FeatureState::recognitionChanged, p.flow.get(), choiceChanged)
                                << QObject::connect(&features, &FeatureState::changed, p.flow.get(), choiceChanged);
}

// Null means there was nothing to seal at the time of asking. A returned seal looks the journal up
// again when used, so it does nothing if the recording has ended without leaving a journal in the
// flow.
std::shared_ptr<CaptureJournalService> LiveDictation::runningJournal()
{
    if (!m_parts->flow || !m_parts->flow->recording().journal)
        return nullptr;
    return std::make_shared<RecordingJournalSeal>(*m_parts->flow);
}

void LiveDictation::setErrorShownInOverlay(std::optional<QString> text)
{
    if (m_parts->flow)
        m_parts->flow->setErrorShownInOverlay(std::move(text));
}

flow::DictationFlow &LiveDictation::flow() { return *m_parts->flow; }

::vesko::AudioCapture &LiveDictation::capture() { return *m_parts->capture; }

hotkey::HotkeyManager &LiveDictation::hotkeys() { return *m_parts->hotkeys; }
TranscriptionCache &LiveDictation::transcriptionCache() { return *m_parts->cache; }
overlay::DictationMoment &LiveDictation::moment() { return *m_parts->moment; }
overlay::OverlayManager &LiveDictation::overlay() { return *m_parts->overlay; }
// Null until attach() has created the actions, so callers must check it.
IdlePillActions *LiveDictation::idlePill() { return m_parts->idleActions.get(); }

QString LiveDictation::baseURL() const { return m_parts->baseURL; }

void installLiveDictation(AppModel::Services &s, TypedSettings &defaults, LiveOptions options)
{
    auto live = std::make_unique<LiveDictation>(s, defaults, std::move(options));
    // Taken before ownership moves into the services. The hooks and the cache pointer set here
    // rely on it, so they are valid only as long as the services, or whoever takes over their
    // flow, keep this object alive.
    LiveDictation *raw = live.get();
    s.transcriptionCache = &raw->transcriptionCache();
    s.removeQueuedAccountEvents = [raw](const QString &accountID) { raw->discardAccountEvents(accountID); };
    s.flow = std::move(live);
    // An attach hook installed earlier is kept and runs first, so several installers can add
    // theirs without losing one another's. Assigning the new hook directly would drop the earlier
    // one.
    auto previous = std::move(s.attach);
    s.attach = [raw, previous = std::move(previous)](AppModel &model) {
        if (previous)
            previous(model);
        raw->attach(model);
    };
}

void LiveDictation::discardAccountEvents(const QString &accountID)
{
    m_parts->outboxes->discardAccount(accountID);
}

} // namespace vesko::app::live
