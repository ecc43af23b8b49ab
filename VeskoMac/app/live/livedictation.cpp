/*
 * Builds the dictation flow and ties it to the application model in both directions. Small view
 * classes translate between the flow's and the pipeline's interfaces, the model's interfaces and
 * the shared engine classes, and Parts owns the objects in dependency order. The constructor wires
 * them and fills the model's services; attach() runs later, once the model exists, and sets the
 * model pointers that are null until then. From there model changes go into the flow through
 * syncInputs(), and flow changes come back through mirrorState(). Destruction cuts the callbacks
 * first and then drops the flow.
 */
#include "livedictation.h"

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
#include <dictation/pipeline/attemptoutbox.h>
#include <dictation/pipeline/cloudtranscriber.h>
#include <dictation/pipeline/pipelineadapters.h>
#include <dictation/pipeline/recordingpipeline.h>
#include <dictation/pipeline/recordingstore.h>
#include <dictionary/dictionarymanager.h>
#include <overlay/flowoverlayadapter.h>
#include <overlay/overlaymanager.h>
#include <overlay/fakeoverlaywindowing.h>
#include <overlay/quickoverlaywindowing.h>
#include <recognition/downloadconnection.h>
#include <recognition/gigaamdownload.h>
#include <recognition/gigaamrecognizers.h>
#include <recognition/localrecognitionservice.h>
#include <recognition/machineconditions.h>
#include <service/cloudupload.h>
#include <shared/appgroupsuite.h>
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

#include <unistd.h>

namespace vesko::app::live {

namespace {

const QString kCategory = QStringLiteral("LiveDictation");

void logLine(const QString &line) { DiagnosticLogger::shared().info(kCategory, line); }

/// The signed-in account: the history's revision counts only while it serves that account
/// and the session holds a token.
class AccountView final : public flow::FlowAccount {
public:
    AccountView(AuthManager &auth, TranscriptManager &transcripts) : m_auth(auth), m_transcripts(transcripts) {}
    std::optional<QString> currentUserID() const override
    {
        // An account without an ID counts as signed out. The ID is lower-cased so that it compares
        // equal to other spellings of the same ID further down.
        const auto user = m_auth.currentUser();
        if (!user || user->id.isEmpty())
            return std::nullopt;
        return user->id.toLower();
    }
    std::optional<QUuid> currentAccountRevision() const override
    {
        // The session and the transcript manager each name an account, and the revision is given
        // out only when both name the same one. User AB12 matches active account ab12; an empty
        // token or no active account gives nullopt.
        const auto user = currentUserID();
        const auto token = m_auth.memoryToken();
        const auto active = m_transcripts.activeAccountID();
        if (!user || !token || token->isEmpty() || !active || active->toLower() != *user)
            return std::nullopt;
        return m_transcripts.accountRevision();
    }
    std::optional<QString> memoryToken() const override { return m_auth.memoryToken(); }

private:
    AuthManager &m_auth;
    TranscriptManager &m_transcripts;
};

class EnginesView final : public flow::LocalEngines {
public:
    explicit EnginesView(::vesko::LocalRecognitionService &service) : m_service(service) {}
    // Engine names travel as raw strings on the flow's side. A name that does not parse makes the
    // queries answer false and the coroutines finish without calling the service.
    static std::optional<::vesko::LocalRecognitionEngine> engine(const QString &raw) { return localengine::fromRawValue(raw); }
    bool isInstalled(const QString &raw) const override
    {
        const auto e = engine(raw);
        return e && m_service.isInstalled(*e);
    }
    bool supports(const QString &raw, const QString &language) const override
    {
        const auto e = engine(raw);
        return e && localengine::supports(*e, language);
    }
    QCoro::Task<> retainSession(QString sessionID, QString raw) override
    {
        const auto e = engine(raw);
        if (!e)
            co_return;
        co_await m_service.retainSession(sessionID, *e);
    }
    void releaseSession(const QString &sessionID) override { m_service.releaseSession(sessionID); }
    QCoro::Task<> prepare(QString raw) override
    {
        const auto e = engine(raw);
        if (!e)
            co_return;
        co_await m_service.prepare(*e);
    }
    std::optional<QString> loadedEngine() const override
    {
        const auto loaded = m_service.loadedEngine();
        return loaded ? std::optional<QString>(localengine::rawValue(*loaded)) : std::nullopt;
    }
    bool busy() const override { return m_service.isBusy(); }

private:
    ::vesko::LocalRecognitionService &m_service;
};

/// The model's recognition service: the one the flow and the pipeline recognise with, so the
/// installed engines, the preference and the model preparation all see the same models.
class RecognitionServiceView final : public LocalRecognitionService {
public:
    // Two sets of types share the same names here: unqualified ones are the model's, those under
    // ::vesko belong to the engine. The helpers below convert between the two enums by raw string,
    // not by number, so their order may differ.
    explicit RecognitionServiceView(::vesko::LocalRecognitionService &service) : m_service(&service) {}
    static std::optional<::vesko::LocalRecognitionEngine> real(app::LocalRecognitionEngine engine)
    {
        return localengine::fromRawValue(rawValue(engine));
    }
    // An engine the model's enum does not know reads as Automatic, whereas real() gives no value
    // for the opposite case and leaves the choice to its caller.
    static app::LocalRecognitionEngine ours(::vesko::LocalRecognitionEngine engine)
    {
        return engineFromRaw(localengine::rawValue(engine)).value_or(app::LocalRecognitionEngine::Automatic);
    }
    bool isInstalled(app::LocalRecognitionEngine engine) const override
    {
        const auto e = real(engine);
        return m_service && e && m_service->isInstalled(*e);
    }
    app::LocalRecognitionEngine storedPreference(std::optional<QString> accountID, TypedSettings &defaults) const override
    {
        return ours(localengine::preference(accountID, defaults));
    }
    void savePreference(app::LocalRecognitionEngine engine, std::optional<QString> accountID, TypedSettings &defaults) override
    {
        const auto e = real(engine);
        if (!e)
            return;
        // The suite must stay open until setPreference returns, since it is handed over as a plain
        // pointer. The callback posts the privacy notice.
        const auto suite = openAppGroupSuite();
        localengine::setPreference(*e, accountID, defaults, suite.get(), [] { DictationPrivacyNotifier::shared()->post(); });
    }
    bool isBusy() const override { return m_service && m_service->availability().isBusy(); }
    QCoro::Task<> install(app::LocalRecognitionEngine engine, std::function<void(std::optional<double>, const QString &)> progress,
                          CancellationToken token) override
    {
        const auto e = real(engine);
        // An unknown engine is told apart from a service that has gone: the first is an error to
        // the caller, the second looks like a cancelled install.
        if (!e)
            throw ::vesko::LocalRecognitionError(::vesko::LocalRecognitionError::Code::unknownEngine);
        if (!m_service)
            throw CancelledError();
        const ::vesko::LocalRecognitionEngine chosen = *e;
        const ModelProgress report = std::move(progress);
        co_await m_service->install(chosen, report, token);
    }

private:
    // The service belongs to LiveDictation while this view sits in the model's services, so the
    // view may outlive it; isInstalled() and isBusy() then answer false and install() reports a
    // cancellation.
    QPointer<::vesko::LocalRecognitionService> m_service;
};

class AttemptsView final : public flow::AttemptRecorder {
public:
    explicit AttemptsView(DictationAttemptAnalytics &outbox) : m_outbox(outbox) {}
    void record(const flow::AttemptEvent &e) override
    {
        using A = DictationAttemptAnalytics;
        // The position in each list is cast straight to the enum, so the strings must stand in the
        // enumerators' order. For example failed is index 2 and becomes Phase(2), and no_speech is
        // index 4 and becomes Code(4). Adding or moving an entry means changing both places.
        static const QStringList phases{QStringLiteral("started"), QStringLiteral("succeeded"), QStringLiteral("failed"),
                                        QStringLiteral("cancelled")};
        static const QStringList codes{QStringLiteral("unknown"), QStringLiteral("network"), QStringLiteral("no_signal"),
                                       QStringLiteral("no_frames"), QStringLiteral("no_speech"),
                                       QStringLiteral("input_unavailable"), QStringLiteral("local_model"),
                                       QStringLiteral("storage")};
        // An event with an unknown phase or no owner is dropped, while an unknown code is kept as
        // Code::unknown; an event without a code stays without one.
        const auto phase = phases.indexOf(e.phase);
        if (phase < 0 || e.ownerID.isEmpty())
            return;
        std::optional<A::Code> code;
        if (e.code) {
            const auto index = codes.indexOf(*e.code);
            code = index < 0 ? A::Code::unknown : A::Code(index);
        }
        // A standard exception from the outbox ends as a log line, so a failed record does not
        // stop the dictation that reported it.
        try {
            m_outbox.record(e.ownerID, e.clientID, e.attemptID, A::Phase(phase), e.at, A::Source::macos, code);
        } catch (const std::exception &error) {
            logLine(QStringLiteral("attempt not recorded: %1").arg(QString::fromUtf8(error.what())));
        }
    }

private:
    DictationAttemptAnalytics &m_outbox;
};

class AnalyticsView final : public flow::FlowAnalytics {
public:
    explicit AnalyticsView(std::shared_ptr<AnalyticsClient> client) : m_client(std::move(client)) {}
    void track(const QString &event, const QVariantMap &properties) override
    {
        if (m_client)
            m_client->track(event, properties);
    }

private:
    std::shared_ptr<AnalyticsClient> m_client;
};

class RegistrarView final : public flow::DeviceRegistrar {
public:
    RegistrarView(std::shared_ptr<ServiceContext> context, QString baseURL)
        : m_context(std::move(context))
        , m_baseURL(std::move(baseURL))
    {
    }
    QString baseURL() const override { return m_baseURL; }
    QUuid deviceID(const std::optional<QString> &accountID) override { return m_context->identity().resolve(accountID).id; }
    QCoro::Task<> registerDevice(QString baseURL, QString token, QUuid deviceID, std::optional<QString> pushToken) override
    {
        const ::vesko::VeskoAPIClient client = m_context->client(10, 15);
        co_await client.registerDevice(baseURL, token, deviceID, pushToken);
    }

private:
    std::shared_ptr<ServiceContext> m_context;
    QString m_baseURL;
};

class ConversationsView final : public flow::ConversationState {
public:
    explicit ConversationsView(ConversationsModel &model) : m_model(model) {}
    bool isRecording() const override { return m_model.isRecording(); }
    bool isPreparing() const override { return m_model.isPreparingAssets(); }
    bool ownsAudio() const override { return m_model.ownsAudio(); }

private:
    ConversationsModel &m_model;
};

/// Where a finished dictation goes besides the field; follows the model once attached.
class CompanionsView final : public flow::DeliveryCompanions {
public:
    explicit CompanionsView(DictionaryManager &dictionary) : m_dictionary(dictionary) {}
    QStringList customWords() const override
    {
        QStringList words;
        for (const QString &word : m_dictionary.customWords())
            words.append(word);
        return words;
    }
    QStringList correctionReplacements() const override
    {
        QStringList words;
        // Just the corrected side of a pair is wanted: helo corrected to hello contributes hello.
        for (const auto &[wrong, right] : m_dictionary.correctionPairs())
            words.append(right);
        return words;
    }
    void requestOpenMain() override
    {
        if (model)
            model->setMenuBarAction(MacAppModel::MenuBarAction::OpenMain);
    }
    QCoro::Task<> refreshHistoryAfterDictation() override
    {
        const QPointer<MacAppModel> target = model;
        if (target)
            co_await target->refreshHistoryAfterDictation();
    }
    // Null until attach() and again after the model is destroyed; both calls that use it then do
    // nothing.
    QPointer<MacAppModel> model;

private:
    DictionaryManager &m_dictionary;
};

/// The correction tracker of the dictionary learning: it watches the field after a paste and
/// hands the words the user replaced to the model (see attach()).
class CorrectionsView final : public flow::CorrectionHandoff {
public:
    CorrectionsView(TypedSettings &defaults, Clock &clock, WindowSystem &windows)
        : m_reader(windows)
        , m_tracker(CorrectionTracker::defaultSession(defaults), clock, m_reader)
    {
    }
    void track(std::shared_ptr<MacTextDeliveryTarget> target, const QString &ownerID, bool deviceOnly) override
    {
        m_tracker.track(std::move(target), ownerID, deviceOnly);
    }
    void reset() override { m_tracker.reset(); }
    // The step runs on its own; the tracker lives as long as the dictation.
    void checkNow() override { m_tracker.check(); }
    CorrectionTracker &tracker() { return m_tracker; }

private:
    // Must stay above the tracker: members are built in this order, and the tracker's constructor
    // is given the reader.
    AccessibilityFieldReader m_reader;
    CorrectionTracker m_tracker;
};

class StylizerView final : public PipelineStylizer {
public:
    explicit StylizerView(::vesko::VeskoAPIClient client) : m_stylization(std::move(client)) {}
    QCoro::Task<QString> stylize(QString text, SharedTextStyle style, std::optional<QString> customPrompt,
                                 std::optional<QString> provider, QString baseURL, QString accessToken, QString requestID,
                                 CancellationToken token) override
    {
        std::optional<StylizationProvider> chosen;
        if (provider)
            chosen = coding::enumFromRaw<StylizationProvider>(*provider);
        co_return co_await m_stylization.stylize(text, style, customPrompt, baseURL, accessToken, requestID, chosen, token);
    }

private:
    CloudStylization m_stylization;
};

/// Linux has no on-device translator: every translation goes to the cloud fallback.
class CloudOnlyTranslation final : public PipelineTranslationRouting {
public:
    QCoro::Task<pipeline::RoutedTranslation> translateOnDevice(QString, QString source, QString target, QString, QString,
                                                               QString, CancellationToken) override
    {
        // The error is stored in the task and surfaces when the caller awaits it. The co_return
        // below is not reached, but it is what makes this function a coroutine; without it the
        // throw would escape from the call itself.
        throw LocalTranslationUnavailable(
            TranslationReason{QStringLiteral("unsupported_platform"), QStringLiteral("Перевод на устройстве недоступен.")}, source,
            target);
        co_return pipeline::RoutedTranslation{};
    }
    // Turns the stored error into a code and a message. The exception pointer must not be null, as
    // rethrowing a null one is undefined; something that is not a standard exception ends as
    // unknown with an empty message.
    std::pair<QString, QString> localFailure(std::exception_ptr error) const override
    {
        try {
            std::rethrow_exception(error);
        } catch (const LocalTranslationUnavailable &e) {
            return {e.reason().code, e.reason().message};
        } catch (const std::exception &e) {
            return {QStringLiteral("unknown"), QString::fromUtf8(e.what())};
        } catch (...) {
        }
        return {QStringLiteral("unknown"), QString()};
    }
    QString errorCode(std::exception_ptr error) const override
    {
        // Handlers are tried from the top, so a diagnostic code wins over a reason code; other
        // errors fall through to the return below.
        try {
            std::rethrow_exception(error);
        } catch (const TranslationDiagnosticError &e) {
            return e.diagnosticCode();
        } catch (const LocalTranslationUnavailable &e) {
            return e.reason().code;
        } catch (...) {
        }
        return QStringLiteral("unknown");
    }
    void record(const pipeline::TranslationAttempt &attempt, const QString &requestID, const QString &) override
    {
        logLine(QStringLiteral("translation %1 via %2 for %3").arg(attempt.stage, attempt.provider, requestID));
    }
};

// The model-side interfaces over the real shared services.
class CaptureView final : public MacAudioCapture {
public:
    explicit CaptureView(std::shared_ptr<::vesko::MacAudioCapture> capture) : m_capture(std::move(capture)) {}
    void stop(std::optional<QString> sessionID) override
    {
        // nullopt and a bad ID are different requests: a string that does not parse becomes a null
        // QUuid and is passed on as a value, not as nullopt.
        m_capture->stop(sessionID ? std::optional<QUuid>(QUuid::fromString(*sessionID)) : std::nullopt);
    }
    void setPreferredDevice(std::optional<QString> uid) override { m_capture->setPreferredInputDevice(uid); }

private:
    std::shared_ptr<::vesko::MacAudioCapture> m_capture;
};

class InserterView final : public TextInserter {
public:
    void cancelActivePaste() override { ::vesko::TextInserter::shared().cancelActivePaste(); }
};

class VolumeView final : public MusicController {
public:
    explicit VolumeView(std::shared_ptr<flow::MusicController> music) : m_music(std::move(music)) {}
    void restoreNow() override { m_music->restoreVolumeNow(); }

private:
    std::shared_ptr<flow::MusicController> m_music;
};

class HotkeyView final : public HotkeyManager {
public:
    explicit HotkeyView(hotkey::HotkeyManager &manager) : m_manager(manager) {}
    void setCancellationEnabled(bool enabled) override { m_manager.setCancellationEnabled(enabled); }
    void syncToggleActive(bool recording) override { m_manager.setRecordingActive(recording); }

private:
    // Borrowed: the manager is the shared one or the caller's, and must outlive this view.
    hotkey::HotkeyManager &m_manager;
};

class RecordingsView final : public RecordingStore {
public:
    int purgeExpiredRecordings(RetentionDays days) override
    {
        // A retention value the store does not recognise deletes nothing and reports 0.
        const auto retention = ::vesko::RecordingStore::retentionFromRaw(qint64(days));
        return retention ? ::vesko::RecordingStore::purgeExpiredRecordings(*retention) : 0;
    }
    void setCurrentUserID(std::optional<QString> accountID) override { ::vesko::RecordingStore::setCurrentUserID(accountID); }
};

} // namespace

/// The model as the pipeline sees it; the session is the flow's own.
class LivePipelineHost final : public PipelineHost {
public:
    LivePipelineHost(AuthManager &auth, AccountView &account, TypedSettings &defaults, QString baseURL)
        : m_auth(auth)
        , m_account(account)
        , m_defaults(defaults)
        , m_baseURL(std::move(baseURL))
    {
    }
    std::optional<QUuid> currentAccountRevision() const override { return m_account.currentAccountRevision(); }
    std::optional<QString> accessToken() const override { return m_auth.memoryToken(); }
    std::optional<QString> signedInUserID() const override { return m_account.currentUserID(); }
    QString serviceBaseURL() const override { return m_baseURL; }
    ::vesko::MacDictationSession &dictationSession() override { return flow->pipelineSession(); }
    // Before a model is attached the connection is assumed to be there, so a missing model does
    // not look like being offline.
    bool hasInternet() const override { return !model || model->hasInternet(); }
    bool isDeviceOnlyPolicyEnabled() const override
    {
        return isDeviceOnlyRecognitionEnabled(m_account.currentUserID(), m_defaults);
    }
    bool saveAudioLocally() const override { return m_defaults.boolValue(QStringLiteral("VeskoMac.saveAudioLocally"), true); }
    void requestAssetPreparation() override {}
    // The reload finishes at once: after a dictation the history is brought up to date through
    // CompanionsView instead.
    QCoro::Task<> reloadLocalTranscripts() override { co_return; }
    void requestTranslationPreparation(const QString &, const QString &, const QString &) override {}
    void publishResult(const std::optional<QString> &provider, const QString &noteID,
                       const std::optional<QString> &versionID) override
    {
        logLine(QStringLiteral("result published: note %1 by %2").arg(noteID, provider.value_or(QStringLiteral("-"))));
        if (!model)
            return;
        // Note and version are set together, so a result without a version also clears the one
        // selected before.
        model->features().selectedNoteID = noteID;
        model->features().selectedVersionID = versionID;
    }

    // Set by the constructor after the flow is built, because the flow needs the pipeline and the
    // pipeline needs this host. dictationSession() relies on it, so no recording may be processed
    // before that.
    flow::DictationFlow *flow = nullptr;
    QPointer<MacAppModel> model;

private:
    AuthManager &m_auth;
    AccountView &m_account;
    TypedSettings &m_defaults;
    QString m_baseURL;
};

// Owns the objects the dictation is made of. Members are destroyed from the bottom up, so a part
// that borrows another stands below it: recognition below its recognizers, machine and network,
// the host below the account, the flow below the adapters it is given. Keep that order when adding
// a part.
struct LiveDictation::Parts {
    TypedSettings *defaults = nullptr;
    QString baseURL;
    hotkey::HotkeyManager *hotkeys = nullptr;
    std::shared_ptr<ServiceContext> context;
    std::unique_ptr<::vesko::VeskoAPIClient> client;
    std::shared_ptr<::vesko::MacAudioCapture> capture;
    std::unique_ptr<flow::AudioCaptureAdapter> captureAdapter;
    std::unique_ptr<flow::CaptureJournals> journals;
    std::unique_ptr<SystemMachineConditions> machine;
    std::unique_ptr<GigaAMRecognizerFactory> recognizers;
    std::unique_ptr<QNetworkAccessManager> modelNetwork;
    std::unique_ptr<SystemNetworkPathMonitor> modelPath;
    std::unique_ptr<::vesko::LocalRecognitionService> recognition;
    std::unique_ptr<LocalRecognitionAdapter> localAdapter;
    std::unique_ptr<DictionaryAdapter> dictionaryAdapter;
    std::unique_ptr<TextCorrectionsAdapter> corrections;
    std::unique_ptr<CloudUploader> uploader;
    std::unique_ptr<CloudTranscriber> cloud;
    std::unique_ptr<StylizerView> stylizer;
    std::unique_ptr<CloudOnlyTranslation> translation;
    ::vesko::TranscriptManager *history = nullptr;
    TranscriptDatabase *transcriptDB = nullptr;
    std::unique_ptr<TranscriptDatabaseAdapter> transcriptAdapter;
    std::unique_ptr<AccountView> account;
    std::unique_ptr<LivePipelineHost> host;
    std::unique_ptr<MacRecordingPipeline> pipeline;
    std::unique_ptr<flow::PipelineAdapter> pipelineAdapter;
    std::unique_ptr<overlay::OverlayManager> overlay;
    std::unique_ptr<overlay::FlowOverlayAdapter> overlayAdapter;
    std::shared_ptr<flow::MusicController> music;
    std::unique_ptr<DictationAttemptAnalytics> outbox;
    std::unique_ptr<AttemptsView> attempts;
    std::unique_ptr<AnalyticsView> analytics;
    std::unique_ptr<EnginesView> engines;
    std::unique_ptr<RegistrarView> registrar;
    std::unique_ptr<ConversationsView> conversations;
    std::unique_ptr<CompanionsView> companions;
    std::unique_ptr<X11WindowSystem> windows;
    std::unique_ptr<CorrectionsView> correctionHandoff;
    std::unique_ptr<TranscriptionCache> cache;
    std::unique_ptr<flow::DictationFlow> flow;
    QPointer<MacAppModel> model;
    QList<QMetaObject::Connection> connections;
    std::optional<QString> mirroredError; ///< the flow's error as last given to the model

    // Asked for each time instead of once, because the manager can change to another database or
    // have none. The adapter is rebuilt when the pointer differs, so a pointer returned earlier
    // must not be kept past a later call; no database gives null.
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

LiveDictation::LiveDictation(MacAppModel::Services &s, TypedSettings &defaults, LiveOptions options)
    : m_parts(std::make_unique<Parts>())
{
    auto &p = *m_parts;
    // The clock must be set in the options. Its address is handed to many of the parts, so it has
    // to outlive them.
    Clock &clock = *options.clock;
    p.defaults = &defaults;
    // An address given in the options wins even when it is empty; the configuration is read only
    // when none was given.
    p.baseURL = options.apiBaseURL ? options.apiBaseURL->trimmed()
                                   : ApplicationConfiguration::string(ApplicationConfiguration::apiBaseURLKey);
    p.hotkeys = options.hotkeys ? options.hotkeys : &hotkey::HotkeyManager::shared();
    p.context = s.serviceContext;
    p.client = std::make_unique<::vesko::VeskoAPIClient>(p.context->client());

    // Capture and its journals.
    p.capture = std::make_shared<::vesko::MacAudioCapture>();
    p.captureAdapter = std::make_unique<flow::AudioCaptureAdapter>(*p.capture);
    p.journals = std::make_unique<flow::CaptureJournals>(options.journalFolder);
    flow::installRecoveryStore(&flow::CloudRetryDraftStore::open);

    // Recognition: the local engines and the cloud.
    p.machine = std::make_unique<SystemMachineConditions>();
    p.recognizers = std::make_unique<GigaAMRecognizerFactory>();
    ::vesko::LocalRecognitionService::Dependencies recognition;
    recognition.clock = &clock;
    recognition.recognizers = p.recognizers.get();
    recognition.machine = p.machine.get();
    // Model installs download from the hub with the built-in asset table, on an unmetered path.
    p.modelNetwork = std::make_unique<QNetworkAccessManager>();
    p.modelPath = std::make_unique<SystemNetworkPathMonitor>();
    recognition.downloads.network = p.modelNetwork.get();
    recognition.downloads.clock = &clock;
    recognition.downloads.pathMonitor = p.modelPath.get();
    // hub is copied into the closure now, because recognition is moved into the service a few
    // lines below. The table is parsed when the closure is called.
    recognition.downloads.table = [hub = recognition.downloads.hub] {
        return GigaAMAssetTable::parse(GigaAMAssetTable::builtinDocument(), hub);
    };
    p.recognition = std::make_unique<::vesko::LocalRecognitionService>(std::move(recognition));
    p.localAdapter = std::make_unique<LocalRecognitionAdapter>(*p.recognition);
    p.dictionaryAdapter = std::make_unique<DictionaryAdapter>(*s.dictionary);
    p.corrections = std::make_unique<TextCorrectionsAdapter>();
    p.uploader = std::make_unique<CloudUploader>(*p.client, std::make_shared<RecordingUploadAudioPreparer>(),
                                                 NetworkReachability::system());
    // The closure may run late, so it holds the context weakly and gives an empty string once the
    // context is gone. Otherwise it yields the device ID of the current user, or of no account
    // when signed out, in upper case and without braces.
    std::weak_ptr<ServiceContext> context = p.context;
    AuthManager *auth = s.auth.get();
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
    p.translation = std::make_unique<CloudOnlyTranslation>();

    // The pipeline and its host.
    if (auto *history = dynamic_cast<TranscriptHistory *>(s.transcripts.get()))
        p.history = &history->manager();
    p.account = std::make_unique<AccountView>(*s.auth, *s.transcripts);
    p.host = std::make_unique<LivePipelineHost>(*s.auth, *p.account, defaults, p.baseURL);
    MacRecordingPipeline::Dependencies pipeline;
    pipeline.host = p.host.get();
    pipeline.local = p.localAdapter.get();
    pipeline.cloud = p.cloud.get();
    pipeline.dictionary = p.dictionaryAdapter.get();
    pipeline.corrections = p.corrections.get();
    pipeline.stylizer = p.stylizer.get();
    pipeline.translation = p.translation.get();
    pipeline.machine = p.machine.get();
    pipeline.clock = &clock;
    // Captures the address of the heap-held Parts, not of a local, so it stays valid after the
    // constructor returns.
    pipeline.currentTranscripts = [parts = &p] { return parts->currentTranscripts(); };
    p.pipeline = std::make_unique<MacRecordingPipeline>(std::move(pipeline));
    p.pipelineAdapter = std::make_unique<flow::PipelineAdapter>(*p.pipeline);
    // The reprocessor is installed only when the transcripts service is a TranscriptHistory; with
    // another kind history stays null, s.noteReprocessor is left as it was, and the pipeline is
    // given no database. The reprocessor borrows adapters from Parts, so it is bound to their
    // lifetime.
    if (p.history)
        s.noteReprocessor = std::make_unique<PipelineNoteReprocessor>(
            DeviceOnlyReprocessor::Dependencies{p.localAdapter.get(), p.dictionaryAdapter.get(), p.corrections.get(), {}}, *p.history);

    // Overlay, volume, attempts and the rest of the flow's neighbours.
    std::shared_ptr<overlay::OverlayWindowing> windowing;
    // Without overlay windows the manager still gets a windowing object, so the rest of the wiring
    // is the same in both cases.
    if (options.overlayWindows)
        windowing = std::make_shared<overlay::QuickOverlayWindowing>();
    else
        windowing = std::make_shared<overlay::FakeOverlayWindowing>();
    p.overlay = std::make_unique<overlay::OverlayManager>(clock, windowing);
    p.overlayAdapter = std::make_unique<overlay::FlowOverlayAdapter>(*p.overlay);
    s.notices = std::make_shared<OverlayNotices>(*p.overlay);
    p.music = std::make_shared<flow::MusicController>(std::make_shared<flow::PulseVolumeBackend>(), &defaults);
    // Runs before the flow has the controller, so it comes ahead of any volume change this flow
    // makes.
    p.music->restoreAfterCrash();
    DictationAttemptAnalytics::Options outbox;
    outbox.clock = &clock;
    outbox.privacyDefaults = &defaults;
    // An empty application version is reported as missing, not as an empty string.
    outbox.appVersion = QCoreApplication::applicationVersion().isEmpty() ? std::nullopt
                                                                         : std::optional(QCoreApplication::applicationVersion());
    p.outbox = std::make_unique<DictationAttemptAnalytics>(outbox);
    p.attempts = std::make_unique<AttemptsView>(*p.outbox);
    p.analytics = std::make_unique<AnalyticsView>(s.analytics);
    p.engines = std::make_unique<EnginesView>(*p.recognition);
    p.registrar = std::make_unique<RegistrarView>(p.context, p.baseURL);
    p.conversations = std::make_unique<ConversationsView>(*s.conversations);
    p.companions = std::make_unique<CompanionsView>(*s.dictionary);
    p.windows = std::make_unique<X11WindowSystem>();
    p.correctionHandoff = std::make_unique<CorrectionsView>(defaults, clock, *p.windows);
    p.cache = std::make_unique<TranscriptionCache>(clock);

    // The pointers are borrowed; the parts behind them must be complete by now and must outlive
    // the flow, which the destructor sees to by dropping the flow first. A new neighbour therefore
    // has to be built above this block.
    flow::DictationFlow::Services f;
    f.clock = &clock;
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
    // No permission step exists on this path: the question is answered authorized, and a request
    // calls back with true before it returns.
    f.microphonePermission = [] { return flow::MicrophonePermission::authorized; };
    f.requestMicrophoneAccess = [](std::function<void(bool)> answer) { answer(true); };
    p.flow = std::make_unique<flow::DictationFlow>(std::move(f));
    p.host->flow = p.flow.get();
    p.captureAdapter->connectReports(*p.flow);
    // The overlay adapter outlives the flow, which is dropped first, so both controls hold the
    // flow through a guarded pointer and do nothing once it is gone.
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
    // Some of these connections run lambdas that hold this object's address, so they are cut
    // before anything is torn down.
    for (const auto &c : p.connections)
        QObject::disconnect(c);
    // The callbacks go before the reset, so that a last check cannot publish corrections to the
    // model while things are being taken down.
    if (p.correctionHandoff) {
        p.correctionHandoff->tracker().onCorrectionsFound = nullptr;
        p.correctionHandoff->tracker().canPublish = nullptr;
        p.correctionHandoff->reset();
    }
    // Other receivers of the flow's signals are cut as well, so that nothing it emits while being
    // destroyed reaches them.
    if (p.flow)
        QObject::disconnect(p.flow.get(), nullptr, nullptr, nullptr);
    // Dropped by hand while the parts it borrows still exist; the remaining members follow with
    // Parts in reverse order.
    p.flow.reset();
}

// Needs a model that runs on the services the constructor filled. The model pointers are set
// first, because the syncInputs() and mirrorState() calls at the end return at once without them.
void LiveDictation::attach(MacAppModel &model)
{
    auto &p = *m_parts;
    p.model = &model;
    p.host->model = &model;
    p.companions->model = &model;
    QPointer<MacAppModel> weak(&model);
    // A ticket is current when the flow still exists, its session has the same ID and it is
    // transcribing; a ticket from an earlier dictation, or one already past transcription, is
    // refused.
    model.services().isCurrentProcessingTicket = [flow = QPointer<flow::DictationFlow>(p.flow.get())](const ProcessingTicket &t) {
        if (!flow)
            return false;
        const auto current = flow->session().current();
        return current && current->id == t.id && flow->isTranscribing();
    };
    // Holds the overlay as a plain pointer, so the model must not set a hint once this object is
    // gone.
    model.services().overlayProcessingHint = [overlay = p.overlay.get()](std::optional<QString> hint) {
        overlay->setProcessingHint(std::move(hint));
    };
    auto &tracker = p.correctionHandoff->tracker();
    // The model is checked on each run, as the tracker belongs to this object and can report after
    // the model has gone. Only the number of corrections is logged, not the words.
    tracker.onCorrectionsFound = [weak](const CorrectionTracker::Pairs &pairs) {
        if (!weak)
            return;
        std::vector<DictionaryReplacement> report;
        for (const auto &pair : pairs)
            report.push_back({pair.original, pair.corrected});
        logLine(QStringLiteral("%1 correction(s) found after a dictation").arg(report.size()));
        weak->learnFromCorrections(report);
    };
    // The flow decides at that moment whether corrections may go out; without a flow the answer is
    // no.
    tracker.canPublish = [flow = QPointer<flow::DictationFlow>(p.flow.get())] { return flow && flow->correctionsMayPublish(); };
    // The model is the context object, so Qt drops the connection if the model dies first; the
    // stored handles let the destructor drop it if this object does.
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::stateChanged, &model, [this] { mirrorState(); }));
    p.connections.append(QObject::connect(p.flow.get(), &flow::DictationFlow::openMainRequested, &model, [weak] {
        if (weak)
            weak->setMenuBarAction(MacAppModel::MenuBarAction::OpenMain);
    }));
    // mirrorState() can make the model emit changed, which leads here. That does not go round in a
    // circle, because syncInputs() writes to the flow and sets nothing on the model.
    p.connections.append(QObject::connect(&model, &MacAppModel::changed, p.flow.get(), [this] { syncInputs(); }));
    p.connections.append(QObject::connect(&model, &MacAppModel::isAuthenticatedChanged, p.flow.get(), [this] { syncInputs(); }));
    // A first pass in both directions, since changes before the connections were made went unseen;
    // inputs go first, then the flow's state.
    syncInputs();
    mirrorState();
    logLine(QStringLiteral("live dictation attached to the model"));
}

void LiveDictation::syncInputs()
{
    auto &p = *m_parts;
    // Without a model the flow keeps the inputs it has, so callers need not check first.
    if (!p.model)
        return;
    MacAppModel &model = *p.model;
    flow::DictationFlow &f = *p.flow;
    // Compared before the assignment below, which would hide the change from the log.
    if (f.isAuthenticated != model.isAuthenticated())
        logLine(QStringLiteral("signed in: %1").arg(model.isAuthenticated() ? QStringLiteral("yes") : QStringLiteral("no")));
    f.isAuthenticated = model.isAuthenticated();
    f.hasCompletedOnboarding = model.hasCompletedOnboarding();
    f.hasInternet = model.hasInternet();
    f.dictationLanguage = model.dictationLanguage();
    const auto &features = model.features();
    // The enum crosses as its raw string, the form EnginesView parses again on the other side.
    f.recognition = rawValue(features.recognition());
    f.outputLanguage = features.outputLanguage();
    f.outputStyle = features.outputStyle();
    f.contextAwareness = features.contextAwareness();
}

void LiveDictation::mirrorState()
{
    auto &p = *m_parts;
    if (!p.model)
        return;
    MacAppModel &model = *p.model;
    const flow::DictationFlow &f = *p.flow;
    // Taken before the setters run: the model's old value is what reveals the start, and
    // setTranscribing() overwrites it. The recording log line below depends on the same order.
    const bool startedTranscribing = f.isTranscribing() && !model.isTranscribing();
    if (f.isRecording() != model.isRecording())
        logLine(f.isRecording() ? QStringLiteral("recording") : QStringLiteral("recording ended"));
    model.setPreparingMicrophone(f.isPreparingMicrophone());
    model.setRecording(f.isRecording());
    model.setTranscribing(f.isTranscribing());
    model.setDelivering(f.isDelivering());
    model.setAutomaticRetryRunning(f.automaticRetryRunning());
    model.setTranscribingStartedAt(f.transcribingStartedAt());
    // The hint starts once per transcription and only with a current session; when transcription
    // is over, a hint still shown is cleared. While it goes on, neither branch runs.
    if (startedTranscribing) {
        logLine(QStringLiteral("transcribing"));
        if (const auto ticket = f.session().current())
            model.startProcessingHint(ProcessingTicket{ticket->id, ticket->accountRevision});
    } else if (!f.isTranscribing() && model.processingDurationHint()) {
        model.clearProcessingHint();
    }
    // The flow's changes, clearing included, reach the model; an error the model got from
    // elsewhere stays until the flow changes its own.
    if (f.lastError() != p.mirroredError) {
        // The remembered error decides, not the model's. Say the flow reports A and the model
        // later gets B from elsewhere: with the flow still at A nothing happens and B stays; when
        // the flow clears its error, nullopt differs from A and the model is cleared.
        p.mirroredError = f.lastError();
        if (f.lastError())
            logLine(QStringLiteral("error: %1").arg(*f.lastError()));
        model.setLastError(f.lastError());
    }
}

void LiveDictation::setupRecordingFlow()
{
    logLine(QStringLiteral("recording flow set up"));
    // The inputs are brought up to date first, because the flow works from its own copies and not
    // from the model.
    syncInputs();
    m_parts->flow->setupRecordingFlow();
}

void LiveDictation::startRecording()
{
    syncInputs();
    m_parts->flow->startRecording();
}

QCoro::Task<> LiveDictation::processRecording()
{
    QPointer<flow::DictationFlow> flow(m_parts->flow.get());
    co_await flow->processRecording();
}

void LiveDictation::prepareLocalRecognition()
{
    // The engine choice is one of the inputs, so it has to be current before the preparation
    // starts.
    syncInputs();
    m_parts->flow->prepareLocalRecognition();
}

void LiveDictation::scheduleAutomaticRetry() { m_parts->flow->scheduleAutomaticRetry(); }

void LiveDictation::refreshPendingCloudRetryCount(std::optional<QString> ownerID)
{
    m_parts->flow->refreshPendingCloudRetryCount(ownerID);
}

void LiveDictation::resetRecordingState() { m_parts->flow->resetRecordingState(); }

// Valid until the destructor drops the flow; callers must not keep the reference longer.
flow::DictationFlow &LiveDictation::flow() { return *m_parts->flow; }

::vesko::MacAudioCapture &LiveDictation::capture() { return *m_parts->capture; }

hotkey::HotkeyManager &LiveDictation::hotkeys() { return *m_parts->hotkeys; }

QString LiveDictation::baseURL() const { return m_parts->baseURL; }

void installLiveDictation(MacAppModel::Services &s, TypedSettings &defaults, LiveOptions options)
{
    auto live = std::make_unique<LiveDictation>(s, defaults, std::move(options));
    // Taken before the move, for the closure below. It stays valid as long as s.flow keeps this
    // object.
    LiveDictation *raw = live.get();
    s.flow = std::move(live);
    // An attach step installed earlier is kept and runs first, so several installers can be
    // stacked: with A in place, the new step calls A and then this one.
    auto previous = std::move(s.attach);
    s.attach = [raw, previous = std::move(previous)](MacAppModel &model) {
        if (previous)
            previous(model);
        raw->attach(model);
    };
}

// Null when the model's flow is some other implementation or is not set.
LiveDictation *liveDictation(MacAppModel &model) { return dynamic_cast<LiveDictation *>(model.services().flow.get()); }

} // namespace vesko::app::live
