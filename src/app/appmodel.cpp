#include "appmodel.h"

#include "neighbours/transcripthistory.h"
#include "backendauthentication.h"
#include "servicecontext.h"

#include <account/authmanager.h>
#include <dictation/flow/dictationflow.h>
#include <dictionary/dictionarymanager.h>
#include <service/networkreachability.h>
#include <service/sessionstorage.h>
#include <audio/audioinputinventory.h>
#include <audio/microphoneissue.h>
#include <diagnostics/metrickitcollector.h>
#include <engagement/communitylinks.h>

#include "async.h"
#include "checkednumbers.h"
#include "diagnosticlogger.h"
#include "logging.h"
#include "paths.h"
#include "typedsettings.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QUrl>
#include <QtConcurrent>

#include <stdexcept>

VESKO_LOGGING_CATEGORY(lcAppModel, "MacAppModel")

namespace vesko::app {

namespace {

const QString kHotkeyKeyCode = QStringLiteral("VeskoMac.hotkeyKeyCode");
const QString kHotkeyModifiers = QStringLiteral("VeskoMac.hotkeyModifiers");
const QString kRecordingMode = QStringLiteral("VeskoMac.recordingMode");
const QString kDictationLanguage = QStringLiteral("VeskoMac.dictationLanguage");
const QString kOnboarding = QStringLiteral("VeskoMac.hasCompletedOnboarding");
const QString kPreferOffline = QStringLiteral("VeskoMac.preferOfflineTranscription");
const QString kRetention = QStringLiteral("VeskoMac.audioRetentionDays");

constexpr AppModel::Hotkey kDefaultHotkey{54, 0x100000};

bool isIntegerType(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        return true;
    default:
        return false;
    }
}

/// Typed read: the stored Boolean, or the fallback when absent or of another kind.
bool typedBool(const TypedSettings &defaults, const QString &key, bool fallback)
{
    const QVariant value = defaults.value(key);
    return value.typeId() == QMetaType::Bool ? value.toBool() : fallback;
}

std::optional<QString> typedString(const TypedSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

/// The platform's plain integer read: 0 when absent or not a number.
qint64 plainInteger(const TypedSettings &defaults, const QString &key)
{
    const QVariant value = defaults.value(key);
    if (value.typeId() == QMetaType::ULongLong)
        return numbers::exactInteger<qint64>(value.toULongLong()).value_or(0);
    if (isIntegerType(value))
        return value.toLongLong();
    if (value.typeId() == QMetaType::Double)
        return numbers::exactInteger<qint64>(value.toDouble()).value_or(0);
    return 0;
}

/// Starts a coroutine nobody awaits; the frame keeps its arguments alive.
template<typename F>
void spawn(F work)
{
    [](F work) -> QCoro::Task<> { co_await work(); }(std::move(work));
}

} // namespace

QString AppModel::rawValue(SidebarTab tab)
{
    switch (tab) {
    case SidebarTab::Dashboard:
        return QStringLiteral("Статистика");
    case SidebarTab::History:
        return QStringLiteral("Заметки");
    case SidebarTab::Conversations:
        return QStringLiteral("Разговоры");
    case SidebarTab::Dictionary:
        return QStringLiteral("Словарь");
    case SidebarTab::Trash:
        return QStringLiteral("Корзина");
    case SidebarTab::Settings:
        return QStringLiteral("Настройки");
    }
    return {};
}

std::optional<AppModel::SidebarTab> AppModel::sidebarTabFromRaw(const QString &raw)
{
    for (int i = 0; i <= int(SidebarTab::Settings); ++i) {
        if (rawValue(SidebarTab(i)) == raw)
            return SidebarTab(i);
    }
    return std::nullopt;
}

QString AppModel::rawValue(OverlayPosition position)
{
    switch (position) {
    case OverlayPosition::None:
        return QStringLiteral("Нет");
    case OverlayPosition::Top:
        return QStringLiteral("Сверху");
    case OverlayPosition::Bottom:
        return QStringLiteral("Снизу");
    }
    return {};
}

std::optional<AppModel::OverlayPosition> AppModel::overlayPositionFromRaw(const QString &raw)
{
    for (auto p : {OverlayPosition::None, OverlayPosition::Top, OverlayPosition::Bottom}) {
        if (rawValue(p) == raw)
            return p;
    }
    return std::nullopt;
}

std::optional<QString> AppModel::validatedDictationLanguage(const QString &language)
{
    if (language == QLatin1String("auto") || textOutputLanguageIDs().contains(language))
        return language;
    return std::nullopt;
}

AppModel::AppModel(TypedSettings &defaults, Services services, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_services(std::move(services))
{
    // Stored state and the feature state.
    m_features = std::make_unique<FeatureState>(m_defaults, *m_services.recognition, m_services.caches, this);
    configureRecognitionAssets();
    m_companion = std::make_unique<engagement::CompanionDevices>(
        m_defaults,
        [this](QString baseURL, QString token) -> QCoro::Task<QStringList> {
            // The store treats a throw like a failed request: the set stays as it was.
            if (!m_services.api)
                throw std::runtime_error("no service client");
            return m_services.api->listDevicePlatforms(std::move(baseURL), std::move(token));
        },
        *m_services.clock);
    m_notifPrefs = std::make_unique<statistics::NotificationPreferencesEditor>(
        m_services.api.get(), [this]() -> std::optional<statistics::NotificationPreferencesEditor::Account> {
            const auto user = m_services.auth->currentUser();
            const auto token = m_services.auth->memoryToken();
            if (!user || !token)
                return std::nullopt;
            return statistics::NotificationPreferencesEditor::Account{user->id, apiBaseURL(), *token};
        });
    connect(m_notifPrefs.get(), &statistics::NotificationPreferencesEditor::changed, this,
            &AppModel::notificationPreferencesChanged);
    installHistoryRefresh();
    if (const auto stored = typedString(m_defaults, kDictationLanguage))
        m_dictationLanguage = validatedDictationLanguage(*stored).value_or(QStringLiteral("ru"));

    if (!m_services.conversationLibrary)
        m_services.conversationLibrary = std::make_shared<ConversationLibrary>();
    m_services.auth->session = this;
    // Views bound to the model redraw when a manager changes.
    connect(m_services.auth.get(), &AuthManagerInterface::changed, this, &AppModel::changed);
    m_services.transcripts->setOnStatisticsChange([this] { Q_EMIT transcriptStatisticsChanged(); });
    m_services.transcripts->setOnStoreMovedAside([this](const QString &) {
        // Found while the model is still being built: shown once the event loop runs.
        QMetaObject::invokeMethod(this, [this] { showDamagedHistoryNotice(); }, Qt::QueuedConnection);
    });
    connect(m_services.dictionary.get(), &DictionaryManager::dictionaryChanged, this, &AppModel::changed);
    connect(m_services.conversations.get(), &ConversationsService::changed, this, [this] {
        updateRecordingActivity();
        Q_EMIT changed();
    });
    if (m_services.makeConversationPanel)
        m_conversationPanel = m_services.makeConversationPanel(*this);
    connect(m_features.get(), &FeatureState::changed, this, &AppModel::changed);
    if (m_services.updater)
        connect(m_services.updater.get(), &Updater::changed, this, &AppModel::changed);

    // Stored settings and clean-up.
    m_hasCompletedOnboarding = typedBool(m_defaults, kOnboarding, false);
    {
        QSignalBlocker block(m_services.auth.get());
        m_services.auth->setCurrentUser(m_services.auth->restoreCurrentUser());
        m_services.auth->readLegacySessionToken();
    }
    const auto token = m_services.auth->memoryToken();
    m_isAuthenticated = m_services.auth->currentUser().has_value() && token && !token->isEmpty();
    setPreferOfflineTranscription(typedBool(m_defaults, kPreferOffline, false));
    for (const char *key : {"VeskoMac.offlineModelDecision", "VeskoMac.offlineWhisperModel", "VeskoMac.pendingModelDownload",
                            "VeskoMac.modelIdleTimeout", "VeskoMac.dailyGoal"})
        m_defaults.remove(QString::fromLatin1(key));
    m_defaults.removeWithPrefix(QStringLiteral("VeskoMac.statsCache."));
    m_services.transcripts->activateAccount(currentOwnerID());
    runLaunchMaintenance(audioRetentionDays());

    // Account hooks and system triggers.
    installAccountHooks();
    installProfileHooks();
    installConversationHooks();
    if (m_services.makeConversationSync)
        m_conversationSync = m_services.makeConversationSync(*this);
    applyLaunchOwner();
    // A later owner drops a pending learning plan and a dictionary notice on screen.
    connect(m_features.get(), &FeatureState::ownerIDChanged, this, &AppModel::dropPendingLearningForOwnerChange);
    if (m_services.watchSystem) {
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                             this, SLOT(onPrepareForSleep(bool)));
    }
    // Without a backend the network counts as reachable. The state at launch is read too:
    // started offline, coming online is a return from offline.
    NetworkReachability *path = m_services.reachability;
    if (!path && m_services.watchSystem)
        path = &NetworkReachability::system();
    if (path) {
        connect(path, &NetworkReachability::availabilityChanged, this, [this](NetworkReachability::Availability a) {
            handleNetworkPath(a != NetworkReachability::Availability::unavailable);
        });
        handleNetworkPath(path->availability() != NetworkReachability::Availability::unavailable);
    }

    // Diagnostics and launch tasks.
    logger().info(QStringLiteral("MacAppModel"), QStringLiteral("Linux app launched"));
    m_services.hostedAuth->installTokenRefreshHandler();
    m_services.hostedAuth->startAutoRefresh();
    startAuthObserver();
    m_services.hostedAuth->beginEvents();
    QPointer<AppModel> weak(this);
    // New diagnostics are sent at once, not at the next scheduled pass; they may arrive on any thread.
    MetricKitCollector::shared().onNewDiagnostics = [weak] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), [weak] {
            if (weak)
                weak->uploadCrashReports(true);
        }, Qt::QueuedConnection);
    };
    spawn([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->resolveInitialSession();
    });
    spawn([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->refreshCommunityLink();
    });
    if (m_services.attach)
        m_services.attach(*this);
}

AppModel::~AppModel()
{
    m_lifetime.cancel();
    stopAuthObserver();
    m_services.auth->onAccountChanged = nullptr;
    m_services.auth->onRecoveryModeEntered = nullptr;
    m_services.auth->onSessionReady = nullptr;
    m_services.auth->session = nullptr;
    m_services.transcripts->setOnStatisticsChange(nullptr);
    m_services.transcripts->setOnStoreMovedAside(nullptr);
    waitForBackgroundWork();
    if (!m_services.owned.empty()) {
        // The sign-in manager and the events refer to the backend client: they go first.
        m_services.hostedAuth.reset();
        m_services.auth.reset();
        setSharedBackendClient(nullptr);
    }
}

DiagnosticLogger &AppModel::logger() const
{
    return m_services.logger ? *m_services.logger : DiagnosticLogger::shared();
}

void AppModel::applyLaunchOwner()
{
    const auto owner = currentOwnerID();
    m_features->setOwner(owner);
    m_services.recordings->setCurrentUserID(owner);
    m_services.flow->refreshPendingCloudRetryCount(owner);
}

void AppModel::runLaunchMaintenance(RetentionDays retention)
{
    // Off the main thread with values only: the model may be gone before it ends.
    auto recordings = m_services.recordings;
    DiagnosticLogger *log = &logger();
    const QString support = paths::applicationSupport();
    m_background.append(QtConcurrent::run([recordings, log, support, retention] {
        if (!support.isEmpty()) {
            const QString legacy = support + QStringLiteral("/Vesko/anon-debug");
            QFileInfo info(legacy);
            if (info.exists() || info.isSymLink()) {
                const bool removed = info.isDir() && !info.isSymLink() ? QDir(legacy).removeRecursively() : QFile::remove(legacy);
                if (!removed)
                    log->warn(QStringLiteral("Privacy"), QStringLiteral("legacy audio diagnostics cleanup failed"));
            }
        }
        const int removed = recordings->purgeExpiredRecordings(retention);
        if (removed > 0)
            log->info(QStringLiteral("AppRecordings"), QStringLiteral("launch prune removed %1 file(s) older than %2 day(s)")
                                                             .arg(removed)
                                                             .arg(int(retention)));
    }));
}

void AppModel::waitForBackgroundWork()
{
    for (auto &future : m_background)
        future.waitForFinished();
    m_background.clear();
}

std::optional<QString> AppModel::currentOwnerID() const
{
    const auto user = m_services.auth->currentUser();
    if (!user || user->id.isEmpty())
        return std::nullopt;
    return user->id.toLower();
}

QString AppModel::accountEmail() const
{
    const auto user = m_services.auth->currentUser();
    return user ? user->email : QString();
}

void AppModel::setAuthenticated(bool value)
{
    if (m_isAuthenticated == value)
        return;
    m_isAuthenticated = value;
    Q_EMIT isAuthenticatedChanged();
    Q_EMIT changed();
}

void AppModel::setHasCompletedOnboarding(bool value)
{
    m_defaults.setValue(kOnboarding, value);
    if (m_hasCompletedOnboarding == value)
        return;
    m_hasCompletedOnboarding = value;
    Q_EMIT hasCompletedOnboardingChanged();
    Q_EMIT changed();
}

void AppModel::setRecording(bool value)
{
    const bool was = m_isRecording;
    m_isRecording = value;
    updateHotkeyCancellation();
    updateRecordingActivity();
    if (was != value) {
        Q_EMIT isRecordingChanged();
        Q_EMIT changed();
    }
}

void AppModel::setHasMicrophonePermission(bool value)
{
    if (m_hasMicrophonePermission == value)
        return;
    m_hasMicrophonePermission = value;
    Q_EMIT hasMicrophonePermissionChanged();
}

void AppModel::setHasAccessibilityPermission(bool value)
{
    if (m_hasAccessibilityPermission == value)
        return;
    m_hasAccessibilityPermission = value;
    Q_EMIT hasAccessibilityPermissionChanged();
}

void AppModel::setTranscribing(bool value)
{
    const bool was = m_isTranscribing;
    m_isTranscribing = value;
    updateHotkeyCancellation();
    updateRecordingActivity();
    if (was != value) {
        Q_EMIT isTranscribingChanged();
        Q_EMIT changed();
    }
}

void AppModel::setDelivering(bool value)
{
    if (m_isDelivering == value)
        return;
    m_isDelivering = value;
    updateRecordingActivity();
    Q_EMIT changed();
}

void AppModel::setPreparingMicrophone(bool value)
{
    if (m_isPreparingMicrophone == value)
        return;
    m_isPreparingMicrophone = value;
    updateRecordingActivity();
    Q_EMIT changed();
}

QStringList AppModel::keepCaseWords() const
{
    const auto &dictionary = *m_services.dictionary;
    QStringList words;
    for (const QString &word : dictionary.customWords())
        words.append(word);
    for (const auto &[wrong, right] : dictionary.correctionPairs())
        words.append(right);
    return words;
}

bool AppModel::recordingActivity() const
{
    const auto &conversations = *m_services.conversations;
    const bool conversationBusy = conversations.isRecording()
                                  || (conversations.runID().has_value() && (conversations.ownsAudio() || conversations.isPreparingAssets()));
    return m_isPreparingMicrophone || m_isRecording || m_isTranscribing || m_isDelivering || conversationBusy;
}

void AppModel::updateRecordingActivity()
{
    const bool active = recordingActivity();
    if (active == m_recordingActivity)
        return;
    m_recordingActivity = active;
    if (m_services.updater)
        m_services.updater->followRecordingActivity(active);
    Q_EMIT recordingActivityChanged(active);
}

void AppModel::setAutomaticRetryRunning(bool value)
{
    const bool was = m_automaticRetryRunning;
    m_automaticRetryRunning = value;
    updateHotkeyCancellation();
    if (was != value)
        Q_EMIT changed();
}

void AppModel::setCaptureUsingFallback(bool value)
{
    if (m_captureUsingFallback == value)
        return;
    m_captureUsingFallback = value;
    Q_EMIT changed();
}

void AppModel::setLastTranscript(std::optional<QString> text)
{
    if (m_lastTranscript == text)
        return;
    m_lastTranscript = std::move(text);
    Q_EMIT changed();
}

void AppModel::setSelectedTab(SidebarTab tab)
{
    if (m_selectedTab == tab)
        return;
    m_selectedTab = tab;
    Q_EMIT selectedTabChanged();
    Q_EMIT changed();
}

void AppModel::setSelectedTabIndex(int index)
{
    if (index >= 0 && index <= int(SidebarTab::Settings))
        setSelectedTab(SidebarTab(index));
}

QStringList AppModel::sidebarTitles() const
{
    QStringList titles;
    for (int i = 0; i <= int(SidebarTab::Settings); ++i)
        titles.append(rawValue(SidebarTab(i)));
    return titles;
}

void AppModel::setTrayAction(TrayAction action)
{
    m_trayAction = action;
    Q_EMIT trayActionChanged(action);
}

void AppModel::setDictationLanguage(const QString &language)
{
    m_dictationLanguage = language;
    m_defaults.setValue(kDictationLanguage, language);
    Q_EMIT changed();
}

void AppModel::setPreferOfflineTranscription(bool value)
{
    m_preferOfflineTranscription = value;
    m_defaults.setValue(kPreferOffline, value);
    Q_EMIT changed();
}

void AppModel::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT changed();
}

void AppModel::presentMicrophoneIssue(std::optional<MicrophoneIssue> issue)
{
    m_lastMicrophoneIssue = issue;
    if (issue)
        m_lastError = issue->description;
    Q_EMIT changed();
}

void AppModel::updateHotkeyCancellation()
{
    m_services.hotkeys->setCancellationEnabled(m_isRecording || (m_isTranscribing && !m_automaticRetryRunning));
}

bool AppModel::isHistoryReady() const
{
    const auto &transcripts = *m_services.transcripts;
    if (!transcripts.activeAccountID())
        return false;
    if (m_historyRefresh->syncedRevision() == transcripts.accountRevision())
        return true;
    return transcripts.hasLoadedHistoryForAccount();
}

bool AppModel::canPrepareTranslationInBackground() const
{
    if (!m_isAuthenticated || m_isRecording || m_isTranscribing || m_isDelivering)
        return false;
    const auto &moment = m_features->moment;
    if (moment && (moment->expanded() || moment->busy() || moment->isAwaitingDelivery()))
        return false;
    return !m_features->processingNoteID.has_value();
}

// --- Settings accessors ---------------------------------------------------------------------

AppModel::Hotkey AppModel::hotkey() const
{
    const QVariant code = m_defaults.value(kHotkeyKeyCode);
    if (!isIntegerType(code))
        return kDefaultHotkey;
    const qint64 keyCode = code.toLongLong();
    // A code outside the key-code space is never written by the application; treat it as unset.
    if (keyCode < 0 || keyCode > 65535)
        return kDefaultHotkey;
    if (const auto implied = AppHotkeys::modifierFlags(std::uint16_t(keyCode)))
        return {std::uint16_t(keyCode), *implied};
    const QVariant flags = m_defaults.value(kHotkeyModifiers);
    if (!isIntegerType(flags))
        return kDefaultHotkey;
    if (flags.typeId() == QMetaType::LongLong && flags.toLongLong() < 0)
        return kDefaultHotkey;
    return {std::uint16_t(keyCode), flags.toULongLong()};
}

AppHotkeys::RecordingMode AppModel::recordingMode() const
{
    return typedString(m_defaults, kRecordingMode) == QStringLiteral("Нажатие") ? AppHotkeys::RecordingMode::Toggle
                                                                                 : AppHotkeys::RecordingMode::HoldToTalk;
}

bool AppModel::pasteLastDictationShortcut() const
{
    return typedBool(m_defaults, QStringLiteral("VeskoMac.pasteLastDictationShortcut"), true);
}

bool AppModel::autoLearnCorrections() const
{
    return typedBool(m_defaults, QStringLiteral("VeskoMac.autoLearnCorrections"), true);
}

bool AppModel::muteMusicWhileDictating() const
{
    return typedBool(m_defaults, QStringLiteral("VeskoMac.muteMusicWhileDictating"), false);
}

bool AppModel::soundEnabled() const { return typedBool(m_defaults, QStringLiteral("VeskoMac.soundEnabled"), true); }

double AppModel::soundVolume() const
{
    const QVariant value = m_defaults.value(QStringLiteral("VeskoMac.soundVolume"));
    if (value.typeId() == QMetaType::Double || isIntegerType(value))
        return value.toDouble();
    return 0.8;
}

bool AppModel::hapticsEnabled() const { return controls::hapticsEnabled(m_defaults); }

bool AppModel::saveAudioLocally() const
{
    return typedBool(m_defaults, QStringLiteral("VeskoMac.saveAudioLocally"), true);
}

bool AppModel::showInDock() const { return typedBool(m_defaults, QStringLiteral("VeskoMac.showInDock"), false); }

QString AppModel::keepFinalDictationPeriodKey() const
{
    return QStringLiteral("VeskoMac.") + currentOwnerID().value_or(QStringLiteral("signed-out"))
           + QStringLiteral(".keepFinalDictationPeriod");
}

bool AppModel::keepFinalDictationPeriod() const { return typedBool(m_defaults, keepFinalDictationPeriodKey(), false); }

void AppModel::setKeepFinalDictationPeriod(bool keep) { m_defaults.setValue(keepFinalDictationPeriodKey(), keep); }

RetentionDays AppModel::audioRetentionDays() const
{
    return retentionDaysFromRaw(plainInteger(m_defaults, kRetention)).value_or(RetentionDays::Seven);
}

void AppModel::setAudioRetentionDays(RetentionDays days)
{
    m_defaults.setValue(kRetention, qint64(days));
    auto recordings = m_services.recordings;
    m_background.append(QtConcurrent::run([recordings, days] { recordings->purgeExpiredRecordings(days); }));
}

void AppModel::selectInputDevice(std::optional<QString> uid)
{
    Q_EMIT changed();
    // Clear the error only when the microphone issue put it there.
    const std::optional<QString> issueText =
        m_lastMicrophoneIssue ? std::optional<QString>(m_lastMicrophoneIssue->description) : std::nullopt;
    if ((issueText && m_lastError == issueText) || (!m_lastMicrophoneIssue && !m_lastError)) {
        m_lastError.reset();
        errorShownInOverlay.reset();
        m_lastMicrophoneIssue.reset();
    }
    storeInputDeviceChoice(m_defaults, uid);
    m_services.audioCapture->setPreferredDevice(uid);
}

QCoro::Task<> AppModel::refreshCommunityLink()
{
    const QString base = m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString();
    if (base.isEmpty() || m_communityLinkRefreshing)
        co_return;
    m_communityLinkRefreshing = true;
    QPointer<AppModel> weak(this);
    TypedSettings &defaults = m_defaults;
    try {
        const auto link = co_await m_services.api->fetchCommunityLink(base);
        if (!weak)
            co_return;
        engagement::setCommunityChannelURL(link, defaults);
    } catch (...) {
        if (weak)
            weak->m_communityLinkRefreshing = false;
    }
}

void AppModel::uploadCrashReports(bool force)
{
    const auto token = m_services.auth->memoryToken();
    const QString base = m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString();
    if (!m_isAuthenticated || !token || token->isEmpty() || base.isEmpty() || !m_services.crashReports)
        return;
    // Values only: the upload may outlive the model.
    auto uploader = m_services.crashReports;
    Clock *clock = m_services.clock;
    spawn([uploader, clock, force, base, token = *token]() -> QCoro::Task<> {
        if (!force && !uploader->shouldScheduleRun(clock->wallNow()))
            co_return;
        co_await uploader->uploadPendingReports(base, token);
    });
}

// --- System triggers ------------------------------------------------------------------------

void AppModel::handleNetworkPath(bool satisfied)
{
    const bool wasOffline = !m_hasInternet;
    m_hasInternet = satisfied;
    Q_EMIT changed();
    if (!(wasOffline && satisfied))
        return;
    QPointer<AppModel> weak(this);
    spawn([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->m_services.refresh->resyncAfterReconnect();
    });
    m_services.flow->scheduleAutomaticRetry();
}

void AppModel::handleWake()
{
    QPointer<AppModel> weak(this);
    Clock *clock = m_services.clock;
    const CancellationToken lifetime = m_lifetime.token();
    spawn([weak, clock, lifetime]() -> QCoro::Task<> {
        const bool elapsed = co_await sleepFor(*clock, 5s, lifetime);
        if (elapsed && weak)
            co_await weak->m_services.refresh->syncAfterWake();
    });
}

void AppModel::onPrepareForSleep(bool sleeping)
{
    if (!sleeping)
        handleWake();
}

void AppModel::showDamagedHistoryNotice()
{
    LearningNotice notice;
    notice.id = QUuid::createUuid();
    notice.kind = LearningNoticeKind::Information;
    notice.title = QStringLiteral("История повреждена"); // short enough for the capsule beside its buttons
    notice.text = QStringLiteral("Повреждённый файл сохранён отдельно. Новые диктовки сохраняются, "
                                 "синхронизированные вернутся с сервера.");
    notice.duration = 15;
    notice.createdAt = m_services.clock->wallNow();
    if (m_services.notices)
        m_services.notices->show(notice);
}

} // namespace vesko::app

#include "moc_appmodel.cpp"
