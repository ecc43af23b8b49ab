// The services the application runs on.
#include "standardservices.h"

#include "livedictation.h"

#include "backendauthentication.h"
#include "desktopnotices.h"
#include "desktopshare.h"
#include "neighbours/transcripthistory.h"
#include "servicecontext.h"

#include <account/authmanager.h>
#include <dictionary/dictionarymanager.h>
#include <recognition/machineconditions.h>
#include <service/hostedbackend.h>
#include <service/networkreachability.h>
#include <service/sessionstorage.h>

#include <support/applicationconfiguration.h>
#include <support/diagnosticlogger.h>
#include <support/typedsettings.h>

#include <text/insertion/x11clipboard.h>

#include <QGuiApplication>
#include <QUrl>

namespace vesko::app {

MacAppModel::Services MacAppModel::Services::standard(TypedSettings &defaults)
{
    // With empty options the base URL, the backend address and the key all come from the
    // configuration, and a session, if a backend exists, is kept in SecretSessionStorage.
    return live::standardServices(defaults, {});
}

namespace live {

// Starts from the fakes and replaces members one by one, so whatever is not assigned below stays
// as fakes() made it. The order matters: the history needs s.auth and the shared backend client,
// so the backend block has to run before it.
MacAppModel::Services standardServices(TypedSettings &defaults, StandardOptions options)
{
    using Config = ApplicationConfiguration;
    auto s = MacAppModel::Services::fakes(defaults);
    // An option that is present wins even when it is blank; the configuration is read only when
    // the option is absent. The option is trimmed here, the configured string is taken as it
    // comes.
    const QString baseURL = options.dictation.apiBaseURL ? options.dictation.apiBaseURL->trimmed()
                                                         : Config::string(Config::apiBaseURLKey);
    s.configuredBaseURL = [baseURL] { return baseURL; };
    s.api = std::make_unique<ServiceAPIClient>(s.serviceContext);
    s.dictionary = std::make_unique<DictionaryManager>(s.serviceContext->client(), defaults, DictionaryManager::Options{},
                                                       &NetworkReachability::system());
    // Both values or none: a half-configured backend would sign nobody in.
    const QString projectText = options.hostedBackendURL ? *options.hostedBackendURL : Config::string(Config::hostedBackendURLKey);
    const QString key = options.hostedBackendKey ? *options.hostedBackendKey : Config::string(Config::hostedBackendKeyKey);
    // Strict parsing makes a malformed address invalid instead of repairing it. The scheme is
    // tested separately below because a relative reference such as "host/path" is still a valid
    // QUrl.
    const QUrl project(projectText, QUrl::StrictMode);
    auto &log = DiagnosticLogger::shared();
    if (project.isValid() && !project.scheme().isEmpty() && !key.isEmpty()) {
        std::shared_ptr<SessionStorage> storage = options.sessionStorage;
        if (!storage)
            storage = std::make_shared<SecretSessionStorage>();
        HostedBackendConfig config;
        config.projectURL = project;
        config.anonKey = key;
        auto backend = std::make_shared<HostedBackendClient>(config, *storage, Clock::system());
        // Registered as a plain pointer, without ownership. The history setup further down finds
        // the backend through sharedBackendClient(), since the local variable ends with this
        // block.
        setSharedBackendClient(backend.get());
        auto client = std::make_shared<vesko::VeskoAPIClient>(s.serviceContext->client());
        s.auth = std::make_unique<account::AuthManager>(account::AuthManager::Backend{*backend, *storage}, defaults, Clock::system(),
                                                        client.get());
        s.hostedAuth = std::make_unique<BackendAuthentication>(*backend);
        // The objects built above were given *storage, *backend and client.get(), not shared
        // pointers. Without these entries the local owners would release all three at the end of
        // the block.
        s.owned.push_back(storage);
        s.owned.push_back(backend);
        s.owned.push_back(client);
        log.info(QStringLiteral("LiveDictation"), QStringLiteral("hosted backend %1").arg(project.toString()));
    } else {
        log.warn(QStringLiteral("LiveDictation"), QStringLiteral("no hosted backend configured: sign-in is unavailable"));
    }
    // The history and statistics caches live in their own file.
    auto caches = std::make_shared<TypedSettings>(TypedSettings::cachesPath());
    TranscriptManagerOptions history;
    history.api = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client());
    history.stats = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client(10, 15));
    history.offline = std::make_shared<ApiTranscriptHistoryService>(s.serviceContext->client(30, 60));
    history.defaults = &defaults;
    // A plain pointer again: the cache settings stay alive through s.owned, where they are added
    // once the history is built.
    history.caches = caches.get();
    history.reachability = &NetworkReachability::system();
    history.logger = &DiagnosticLogger::shared();
    // Without a backend no realtime factory is set here. The factory builds a new feed on each
    // call and holds the backend by pointer and the settings by reference, so both must outlive
    // its last call.
    if (HostedBackendClient *backend = sharedBackendClient()) {
        history.makeRealtime = [backend, &defaults]() -> std::unique_ptr<TranscriptRealtime> {
            return std::make_unique<RealtimeSyncFeed>(std::make_unique<RealtimeSync>(
                QStringList{QStringLiteral("transcripts")}, QStringLiteral("user_id"), QStringLiteral("transcripts"),
                backend->realtime(), defaults, Clock::system()));
        };
    }
    s.transcripts = std::make_unique<TranscriptHistory>(*s.auth, s.configuredBaseURL, std::move(history));
    s.owned.push_back(caches);
    // Conversation notices, push taps and note actions on the desktop.
    s.userNotifications = std::make_shared<DesktopUserNotifications>();
    s.clipboard = std::make_shared<X11Clipboard>();
    s.sounds.reset();
    s.sharePicker = std::make_shared<DesktopSharePicker>();
    s.isApplicationActive = [] { return QGuiApplication::applicationState() == Qt::ApplicationActive; };
    s.clearBadge = clearLauncherBadge;
    // The model keeps the history and the statistics current itself, and never runs on a
    // stand-in that would report a reprocessed note it did not touch.
    s.refresh.reset();
    s.noteReprocessor.reset();
    auto machine = std::make_shared<SystemMachineConditions>();
    // The lambda shares ownership of the machine conditions and reads the thermal state anew on
    // each call. Serious and critical count as hot, anything else does not.
    s.isMachineHot = [machine] {
        const ThermalState thermal = machine->thermalState();
        return thermal == ThermalState::serious || thermal == ThermalState::critical;
    };
    LiveOptions dictation = options.dictation;
    // Writes the resolved address back, so the dictation and configuredBaseURL agree even when the
    // option was absent.
    dictation.apiBaseURL = baseURL;
    installLiveDictation(s, defaults, std::move(dictation));
    return s;
}

} // namespace live
} // namespace vesko::app
