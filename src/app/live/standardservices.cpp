// The services the application runs on.
#include "standardservices.h"

#include <conversations/views/favicons.h>

#include "liveengagement.h"
#include "liveconversations.h"
#include "livedictation.h"
#include "modelviews.h"

#include <account/backendauthentication.h>
#include "conversationwiring.h"
#include <shell/desktopnotices.h>
#include <shell/desktopshare.h>
#include <transcripts/history/transcripthistory.h>
#include "serviceapiclient.h"
#include <diagnostics/linuxupdater.h>

#include <account/authmanager.h>
#include <account/profilemanager.h>
#include <controls/pulsesoundeffectplayer.h>
#include <conversations/capture/calldetectorservice.h>
#include <conversations/panel/conversationpanel.h>
#include <conversations/panel/quickconversationpanel.h>
#include <conversations/views/conversationviews.h>
#include <conversations/views/recordingstatus.h>
#include <conversations/capture/capturestarter.h>
#include <conversations/records/conversationdisplay.h>
#include <conversations/processing/conversationcapturecontrol.h>
#include <conversations/processing/conversationmodelpack.h>
#include <conversations/processing/conversationprocessing.h>
#include <recognition/standardlocalrecognition.h>

#include <QNetworkAccessManager>
#include <QPointer>
#include <conversations/sync/conversationsmodelsync.h>
#include <conversations/sync/conversationsyncconnection.h>
#include <diagnostics/veskoinsights.h>
#include <dictionary/dictionarymanager.h>
#include <recognition/localrecognitionengine.h>
#include <recognition/machineconditions.h>
#include <service/analyticsclient.h>
#include <service/hostedbackend.h>
#include <service/networkreachability.h>
#include <service/sessionstorage.h>

#include <support/applicationconfiguration.h>
#include <support/clock.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <text/insertion/waylandclipboard.h>
#include <text/insertion/x11clipboard.h>

#include <QGuiApplication>
#include <QUrl>

namespace vesko::app {

ModelServices ModelServices::standard(TypedSettings &defaults)
{
    return live::standardServices(defaults, {});
}

namespace live {

namespace {

/// Summary ratings go to the application's product-insight outbox (made with the dictation).
class InsightsSummaryFeedback final : public ::vesko::SummaryFeedbackRecorder {
public:
    void recordFeedback(const QString &conversationID, const QString &version, bool liked,
                        const std::optional<QString> &reason) override
    {
        if (auto *insights = ::vesko::VeskoInsights::shared())
            insights->recordFeedback(conversationID, version, liked, reason);
    }
};

/// The sign-in manager and the hosted authentication over the configured backend, or over a
/// backend without an address (every sign-in fails at once: sign-in is unavailable).
void installSignIn(AppModel::Services &s, TypedSettings &defaults, const StandardOptions &options)
{
    using Config = ApplicationConfiguration;
    // Both values or none: a half-configured backend would sign nobody in.
    const QString projectText = options.hostedBackendURL ? *options.hostedBackendURL : Config::string(Config::hostedBackendURLKey);
    const QString key = options.hostedBackendKey ? *options.hostedBackendKey : Config::string(Config::hostedBackendKeyKey);
    HostedBackendConfig config;
    config.projectURL = QUrl(projectText, QUrl::StrictMode);
    config.anonKey = key;
    auto &log = DiagnosticLogger::shared();
    std::shared_ptr<SessionStorage> storage = options.sessionStorage;
    const bool configured = config.projectURL.isValid() && !config.projectURL.scheme().isEmpty() && !key.isEmpty();
    if (!configured) {
        // Nothing of a keyring session is read for a backend that cannot be reached.
        config = {};
        storage = std::make_shared<MemorySessionStorage>();
    } else if (!storage) {
        storage = std::make_shared<SecretSessionStorage>();
    }
    auto backend = std::make_shared<HostedBackendClient>(config, *storage, Clock::system());
    if (configured) {
        setSharedBackendClient(backend.get());
        log.info(QStringLiteral("LiveDictation"), QStringLiteral("hosted backend %1").arg(config.projectURL.toString()));
    } else {
        log.warn(QStringLiteral("LiveDictation"), QStringLiteral("no hosted backend configured: sign-in is unavailable"));
    }
    auto client = std::make_shared<vesko::VeskoAPIClient>(s.serviceContext->client());
    s.auth = std::make_unique<account::AuthManager>(account::AuthManager::Backend{*backend, *storage}, defaults, Clock::system(),
                                                    client.get());
    s.hostedAuth = std::make_unique<account::BackendAuthentication>(*backend);
    s.sessionStorage = storage;
    s.owned.push_back(storage);
    s.owned.push_back(backend);
    s.owned.push_back(client);
}

QCoro::Task<> installSpeakerPack(std::shared_ptr<QNetworkAccessManager> network, QString base)
{
    auto &log = DiagnosticLogger::shared();
    try {
        co_await ::vesko::ConversationModelPack::download(*network, Clock::system(), {}, {}, base);
        log.info(QStringLiteral("conversation"), QStringLiteral("speakers: pack installed"));
    } catch (const std::exception &error) {
        log.warn(QStringLiteral("conversation"), QStringLiteral("speakers: pack not installed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        log.warn(QStringLiteral("conversation"), QStringLiteral("speakers: pack not installed"));
    }
}

/// The speaker pack is installed beside the conversation engine, once, in the background: until
/// it is (or when it cannot be), conversations are processed without telling voices apart. A
/// configured model hub (a test's) serves it in place of the makers' package index.
void installSpeakerPackLater(QObject *owner)
{
    static bool started = false;
    if (started || ::vesko::ConversationModelPack::isReady())
        return;
    started = true;
    const ::vesko::ModelHub hub = ::vesko::StandardLocalRecognition::configuredHub();
    const QString base = hub.baseUrl == ::vesko::ModelHub().baseUrl ? QString() : hub.baseUrl.toString() + QStringLiteral("/speakers");
    auto network = std::make_shared<QNetworkAccessManager>();
    QCoro::connect(installSpeakerPack(network, base), owner, [] { started = false; });
}

QCoro::Task<> installEngineThenSpeakers(OnDeviceRecognitionService *recognition, RecognitionEngineChoice choice,
                                        ::vesko::ModelProgress progress, CancellationToken token, QPointer<QObject> owner)
{
    co_await recognition->install(choice, std::move(progress), token);
    if (owner)
        installSpeakerPackLater(owner);
}

/// Conversations are recognised by an on-device engine of the recognition service: GigaAM where
/// it can be had, else Parakeet (asked anew each time, so an install of GigaAM takes over).
void installConversationAssets(::vesko::ConversationsModel &engine, OnDeviceRecognitionService *recognition)
{
    if (!recognition)
        return;
    const auto conversationEngine = [] {
        return engineFromRaw(::vesko::localengine::rawValue(::vesko::localengine::conversationEngine())).value_or(RecognitionEngineChoice::Parakeet);
    };
    ::vesko::ConversationAssets assets;
    assets.engineInstalled = [recognition, conversationEngine] { return recognition->isInstalled(conversationEngine()); };
    assets.installEngine = [recognition, conversationEngine, owner = QPointer<QObject>(&engine)](
                               ::vesko::ModelProgress progress, CancellationToken token) {
        return installEngineThenSpeakers(recognition, conversationEngine(), std::move(progress), token, owner);
    };
    assets.speakersInstalled = [] { return ::vesko::ConversationModelPack::isReady(); };
    if (assets.engineInstalled())
        installSpeakerPackLater(&engine);
    engine.setAssets(std::move(assets));
}

} // namespace

/// The conversation panel with its window and the status its views read.
class RecordingPanel final : public QObject {
public:
    RecordingPanel(::vesko::ConversationsModel &engine, TypedSettings &defaults, bool windows)
        : service(engine, defaults, Clock::system())
        , source(makeRecordingSource(engine, *service.panel().detector(), service.panel(), defaults))
        , status(*source)
    {
        overlay::IdleConversation::setCurrent(&status);
        if (windows)
            service.panel().setWindows(std::make_unique<QuickConversationPanelWindows>(
                ConversationRecordingStatus::floatingView().toString(),
                QVariantMap{{QStringLiteral("status"), QVariant::fromValue(&status)}}, registerConversationViews));
    }
    ~RecordingPanel() override
    {
        // The card goes before the status it reads.
        service.panel().setWindows(nullptr);
        overlay::IdleConversation::setCurrent(nullptr);
    }

    ConversationPanelService service;
    std::unique_ptr<RecordingSource> source;
    ConversationRecordingStatus status;
};

AppModel::Services standardServices(TypedSettings &defaults, StandardOptions options)
{
    using Config = ApplicationConfiguration;
    AppModel::Services s;
    s.serviceContext = std::make_shared<ServiceContext>(defaults);
    const QString baseURL = options.dictation.apiBaseURL ? options.dictation.apiBaseURL->trimmed()
                                                         : Config::string(Config::apiBaseURLKey);
    s.configuredBaseURL = [baseURL] { return baseURL; };
    s.api = std::make_unique<ServiceAPIClient>(s.serviceContext);
    s.dictionary = std::make_unique<DictionaryManager>(s.serviceContext->client(), defaults, DictionaryManager::Options{},
                                                       &NetworkReachability::system());
    installSignIn(s, defaults, options);

    // Analytics, and the crash reports stored since the last run.
    auto analytics = std::make_shared<::vesko::AnalyticsClient>(defaults, &s.serviceContext->identity());
    s.analytics = std::make_shared<AnalyticsClientView>(analytics);
    s.crashReports = std::make_shared<CrashReportsView>(s.serviceContext, defaults, Clock::system());

    // The history and statistics caches live in their own file, in the cache folder; an
    // earlier version kept it beside the settings.
    TypedSettings::moveFormerCaches(TypedSettings::formerCachesPath(), TypedSettings::cachesPath());
    auto caches = std::make_shared<TypedSettings>(TypedSettings::cachesPath());
    TranscriptManagerOptions history;
    history.api = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client(), s.serviceContext);
    history.stats = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client(10, 15), s.serviceContext);
    history.offline = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client(30, 60), s.serviceContext);
    history.defaults = &defaults;
    history.caches = caches.get();
    s.caches = caches.get();
    history.reachability = &NetworkReachability::system();
    history.logger = &DiagnosticLogger::shared();
    history.achievements = installEngagement(s, defaults, sharedBackendClient(), DiagnosticLogger::shared());
    if (HostedBackendClient *backend = sharedBackendClient()) {
        history.makeRealtime = [backend, &defaults]() -> std::unique_ptr<TranscriptRealtime> {
            return std::make_unique<RealtimeSyncFeed>(std::make_unique<RealtimeSync>(
                QStringList{QStringLiteral("transcripts")}, QStringLiteral("user_id"), QStringLiteral("transcripts"),
                backend->realtime(), defaults, Clock::system()));
        };
    }
    TranscriptHistory::Session session;
    session.userID = [auth = s.auth.get()]() -> std::optional<QString> {
        const auto user = auth->currentUser();
        return user ? std::optional<QString>(user->id) : std::nullopt;
    };
    session.memoryToken = [auth = s.auth.get()] { return auth->memoryToken(); };
    auto transcripts = std::make_unique<TranscriptHistory>(std::move(session), s.configuredBaseURL, std::move(history));
    // Restyles and translations of saved dictations: the account's database and the service.
    s.textJobs = std::make_unique<TextJobsView>(transcripts->manager());
    s.stylizer = std::make_unique<StylizationView>(s.serviceContext->client(75, 75));
    s.transcripts = std::move(transcripts);
    s.owned.push_back(caches);

    // Conversation notices, push taps and note actions on the desktop.
    s.userNotifications = std::make_shared<shell::DesktopUserNotifications>();
    s.clipboard = std::make_shared<X11Clipboard>();
    s.waylandCopy = &wayland::copyText;
    s.sounds = controls::PulseSoundEffectPlayer::sharedHandle();
    s.sharePicker = std::make_shared<shell::DesktopSharePicker>();
    s.favicons = &Favicons::shared();
    s.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    s.clearBadge = shell::clearLauncherBadge;
    // The conversations of the signed-in account, over the one library on the default root,
    // recorded from the microphone and the default output's monitor, and processed on the
    // recognition service made with the dictation below.
    s.conversationLibrary = std::make_shared<ConversationLibrary>();
    auto conversationRecognition = std::make_shared<LocalConversationRecognition>();
    vesko::ConversationsModelOptions conversationOptions;
    // The diarizer and the voice printer run once the speaker pack is installed; so are the
    // voice prints of saved records learnt again after their speakers are edited.
    auto processingServices = ConversationProcessingServices::standard(conversationRecognition);
    processingServices->speakerPack = []() -> std::optional<QString> {
        if (!::vesko::ConversationModelPack::isReady())
            return std::nullopt;
        return ::vesko::ConversationModelPack::packFolder();
    };
    conversationOptions.pipeline = conversationPipeline(std::move(processingServices));
    conversationOptions.voicePrints = [](QString folder, ConversationRecord record,
                                         std::optional<int> me) -> std::optional<std::map<int, QList<float>>> {
        if (!::vesko::ConversationModelPack::isReady())
            return std::nullopt;
        return recordVoicePrints(::vesko::ConversationModelPack::packFolder(), folder, record, me);
    };
    conversationOptions.dictionarySuggestion = dictionarySuggestion;
    conversationOptions.insights = std::make_shared<InsightsSummaryFeedback>();
    conversationOptions.startCapture =
        ConversationCaptureControl(Clock::system(), makeConversationRecorders(pulseCaptureDevices(defaults))).starter();
    auto syncSlot = std::make_shared<ConversationSyncTransportSlot>();
    conversationOptions.makeSync = conversationsModelSync(syncSlot, s.conversationLibrary);
    auto conversations = std::make_unique<LiveConversations>(
        std::make_unique<::vesko::ConversationsModel>(s.conversationLibrary, defaults, std::move(conversationOptions)));
    // The floating panel and its hot keys (Ctrl+Alt+R, Ctrl+Alt+M) with the call detector: a
    // recording follows its call to the end and stops before sleep.
    // The panel's window, the idle pill's capsule and the live view share one recording status.
    s.makeConversationPanel = [&defaults, windows = options.dictation.overlayWindows](AppModel &app) -> std::shared_ptr<QObject> {
        ::vesko::ConversationsModel *engine = app.conversations().conversationsEngine();
        if (!engine)
            return nullptr;
        auto recording = std::make_shared<RecordingPanel>(*engine, defaults, windows);
        const ConversationPanelHooks hooks = conversationPanelHooks(app);
        recording->service.panel().requestStart = hooks.requestStart;
        recording->service.panel().openConversation = hooks.openConversation;
        return recording;
    };
    ::vesko::ConversationsModel &conversationEngine = conversations->engine();
    s.conversations = std::move(conversations);
    // They meet the service through one connection, made by the application model once its
    // conversation hooks are in place; it leaves the service's operations in the slot.
    s.makeConversationSync = [syncSlot, context = s.serviceContext, &defaults](AppModel &app) -> std::shared_ptr<QObject> {
        ::vesko::ConversationsModel *engine = app.conversations().conversationsEngine();
        if (!engine)
            return nullptr;
        std::unique_ptr<RealtimeSync> realtime;
        if (HostedBackendClient *backend = sharedBackendClient())
            realtime = std::make_unique<RealtimeSync>(QStringList{QStringLiteral("conversation_sync_events")}, QStringLiteral("account_id"),
                                                      QStringLiteral("conversations"), backend->realtime(), defaults, Clock::system());
        auto connection = std::make_shared<ConversationSyncConnection>(
            *engine, syncSlot, conversationSyncCredentials(app), [context] { return context->client(60, 120); },
            std::move(realtime), defaults);
        if (qGuiApp) {
            ConversationSyncConnection *raw = connection.get();
            QObject::connect(qGuiApp, &QGuiApplication::applicationStateChanged, raw, [raw](Qt::ApplicationState state) {
                if (state == Qt::ApplicationActive)
                    raw->appDidBecomeActive();
            });
        }
        return connection;
    };
    account::ProfileManagerOptions profile;
    profile.hostedBackend = sharedBackendClient();
    profile.deviceIdentity = &s.serviceContext->identity();
    profile.appVersion = QCoreApplication::applicationVersion();
    s.profile = std::make_unique<account::ProfileManager>(s.serviceContext->client(), defaults, std::move(profile));
    s.updater = std::make_unique<LinuxUpdater>();
    auto machine = std::make_shared<SystemMachineConditions>();
    s.isMachineHot = [machine] {
        const ThermalState thermal = machine->thermalState();
        return thermal == ThermalState::serious || thermal == ThermalState::critical;
    };
    // The model keeps the history and the statistics current itself (no refresh service).
    LiveOptions dictation = options.dictation;
    dictation.apiBaseURL = baseURL;
    installLiveDictation(s, defaults, std::move(dictation));
    if (::vesko::LocalRecognitionService *recognition = s.recognition ? s.recognition->service() : nullptr)
        conversationRecognition->attach(recognition);
    installConversationAssets(conversationEngine, s.recognition.get());
    return s;
}

} // namespace live
} // namespace vesko::app
