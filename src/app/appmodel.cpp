/*
 * Holds the state the windows and the delegate read, and passes its changes on as signals. The
 * constructor works in a fixed order: feature state and clients, then the stored user and owner,
 * then hooks, and last the sign-in events and detached launch tasks, so that each step finds what
 * it reads. The dictation's state stays in the flow; followDictationStatus() compares each new
 * status with the previous one and emits what changed. The destructor takes the hooks off the
 * services again before the model goes.
 */
#include "appmodel.h"

#include <conversations/engine/summarynotices.h>

#include "typedsettings.h"

#include <transcripts/history/transcripthistory.h>
#include <account/backendauthentication.h>
#include "conversationwiring.h"
#include <service/servicecontext.h>
#include <shell/systemtriggers.h>

#include <account/authmanager.h>
#include <dictation/flow/dictationflow.h>
#include <dictation/pipeline/recordingpurges.h>
#include <dictionary/dictionarymanager.h>
#include <service/sessionstorage.h>
#include <audio/audioinputinventory.h>
#include <audio/microphoneissue.h>
#include <diagnostics/metrickitcollector.h>
#include <engagement/communitylinks.h>

#include "async.h"
#include "diagnosticlogger.h"
#include "logging.h"
#include "paths.h"
#include "typedsettings.h"

#include <QUrl>

VESKO_LOGGING_CATEGORY(lcAppModel, "MacAppModel")

namespace vesko::app {

AppModel::AppModel(TypedSettings &defaults, Services services, QObject *parent)
    : QObject(parent)
    , m_defaults(defaults)
    , m_services(std::move(services))
    , m_preferences(defaults)
    , m_communityLink(defaults, [this](QString baseURL) { return m_services.api->fetchCommunityLink(baseURL); })
{
    // Made before the feature state, which is given a reference to the owner.
    m_owner = std::make_unique<account::AccountOwner>();
    m_accountActivation = std::make_unique<AccountActivation>(*this);
    // Stored state and the feature state.
    m_features = std::make_unique<FeatureState>(m_defaults, *m_services.recognition, *m_owner, m_services.caches, this);
    configureRecognitionAssets();
    installAccountClients();
    installHistoryRefresh();
    installCorrectionLearning();
    installTextJobs();
    installProcessingHint();
    m_dictationLanguage = m_preferences.dictationLanguage().value_or(QStringLiteral("ru"));

    if (!m_services.conversationLibrary)
        m_services.conversationLibrary = std::make_shared<ConversationLibrary>();
    m_services.auth->session = this;
    installRedraws();
    if (m_services.makeConversationPanel)
        m_conversationPanel = m_services.makeConversationPanel(*this);

    // Stored settings and clean-up.
    m_hasCompletedOnboarding = m_preferences.hasCompletedOnboarding();
    {
        // The stored user is loaded silently: the account hooks are installed only further down,
        // and listeners should not take the restored user for a new sign-in. The block ends with
        // this scope.
        QSignalBlocker block(m_services.auth.get());
        m_services.auth->setCurrentUser(m_services.auth->restoreCurrentUser());
        m_services.auth->readLegacySessionToken();
    }
    // The stored user names the owner at start; from here on the owner is the one answer.
    const auto token = m_services.auth->memoryToken();
    const auto storedUser = m_services.auth->currentUser();
    // An empty id is passed as no owner. The second value is true only with a stored user and a
    // non-empty token: user "u1" without a token gives "u1" and false.
    m_owner->restore(storedUser && !storedUser->id.isEmpty() ? std::optional<QString>(storedUser->id) : std::nullopt,
                     storedUser.has_value() && token && !token->isEmpty());
    // Goes through the setter, so the value just read is also written back and changed() is
    // emitted.
    setPreferOfflineTranscription(m_preferences.preferOfflineTranscription());
    m_preferences.removeObsoleteSettings();
    // Comes after the owner is restored, because currentOwnerID() takes the id from there.
    m_services.transcripts->activateAccount(currentOwnerID());
    // Has to exist before anything changes the retention or waits for background work, since both
    // use it without a test.
    m_purges = std::make_unique<RecordingPurges>(m_services.recordings, logger());
    m_purges->pruneAtLaunch(paths::applicationSupport(), audioRetentionDays());

    // Account hooks and system triggers.
    installAccountHooks();
    installProfileHooks();
    m_summaryNotices = std::make_unique<conversations::SummaryNotices>(
        *m_services.clock,
        conversations::SummaryNotices::Sources{
            .signedInUser = [this]() -> std::optional<QString> {
                const auto user = m_services.auth->currentUser();
                return user ? std::optional<QString>(user->id) : std::nullopt;
            },
            .ownerID = [this] { return m_services.conversations->ownerID(); },
            .hasRecord = [this](const QString &id) { return m_services.conversations->hasRecord(id); },
            .isPrivateMode = [this] { return m_services.conversations->isPrivateMode(); },
            .isApplicationActive = [this] { return isApplicationActive(); },
            .open =
                [this](const QString &id) {
                    // The tab and the conversation are set before the window is asked for, so the
                    // main window opens on them.
                    setSelectedTab(SidebarTab::Conversations);
                    m_services.conversations->openConversation(id);
                    setTrayAction(TrayAction::OpenMain);
                },
        },
        m_services.userNotifications);
    connect(m_summaryNotices.get(), &conversations::SummaryNotices::noticeChanged, this, &AppModel::changed);
    installConversationHooks(*this);
    if (m_services.makeConversationSync)
        m_conversationSync = m_services.makeConversationSync(*this);
    installOwnerFollowers();
    // Applied before the connection below is made, so the owner set at launch is not taken for a
    // change of owner that drops learning plans.
    m_accountActivation->applyLaunchOwner();
    // A later owner drops a pending learning plan and a dictionary notice on screen.
    connect(m_features.get(), &FeatureState::ownerIDChanged, m_learning.get(), &CorrectionLearning::dropPendingForOwnerChange);
    new shell::SystemTriggers({.networkPath = [this](bool reachable) { handleNetworkPath(reachable); },
                        .woke = [this] { handleWake(); }},
                       m_services.reachability, m_services.watchSystem, this);

    // Diagnostics and launch tasks.
    logger().info(QStringLiteral("MacAppModel"), QStringLiteral("Linux app launched"));
    m_services.hostedAuth->installTokenRefreshHandler();
    m_services.hostedAuth->startAutoRefresh();
    // The observer starts before the events begin, so the first event already finds a listener.
    m_accountActivation->startAuthObserver();
    m_services.hostedAuth->beginEvents();
    QPointer<AppModel> weak(this);
    // Detached, so the constructor does not wait for the session. The pointer is tested because
    // the task may begin after the model is gone.
    spawnDetached([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->accountActivation().resolveInitialSession();
    });
    spawnDetached([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->refreshCommunityLink();
    });
    // Followed only now, because followDictationStatus() uses the processing hint and the
    // conversations, which are set up above.
    if (m_services.flow)
        m_services.flow->followStatus([this](const flow::DictationStatus &previous) { followDictationStatus(previous); });
    // Comes last, so whatever attaches itself meets a fully wired model.
    if (m_services.attach)
        m_services.attach(*this);
}

AppModel::~AppModel()
{
    m_lifetime.cancel();
    // An empty follower replaces the one that captured this; a status change during the teardown
    // would otherwise call into a half-destroyed model.
    if (m_services.flow)
        m_services.flow->followStatus({});
    if (m_requestedPreparation)
        m_requestedPreparation->cancel();
    m_accountActivation->stopAuthObserver();
    // The services are held through pointers others may share, so they can live longer than the
    // model. Every callback that leads back here is taken off them.
    m_services.auth->onAccountChanged = nullptr;
    m_services.auth->onRecoveryModeEntered = nullptr;
    m_services.auth->onSessionReady = nullptr;
    m_services.auth->session = nullptr;
    m_services.transcripts->setOnStatisticsChange(nullptr);
    m_services.transcripts->setOnStoreMovedAside(nullptr);
    // Waits after the callbacks are gone and before any service is released, so a purge still
    // running keeps what it works on.
    waitForBackgroundWork();
    // Only a model whose services include owned objects takes them apart here; services lent from
    // outside are left as they are.
    if (!m_services.owned.empty()) {
        // The sign-in manager and the events refer to the backend client: they go first.
        m_services.hostedAuth.reset();
        m_services.auth.reset();
        // The shared pointer is cleared while the body still runs, before m_services and the
        // objects it owns are destroyed, so it does not point at a client that is gone.
        setSharedBackendClient(nullptr);
    }
}

DiagnosticLogger &AppModel::logger() const
{
    return m_services.logger ? *m_services.logger : DiagnosticLogger::shared();
}

void AppModel::waitForBackgroundWork() { m_purges->waitForAll(); }

std::optional<QString> AppModel::currentOwnerID() const
{
    // The id is the owner's; the signed-in user's record only says whether there is one.
    return m_services.auth->currentUser() ? m_owner->ownerID() : std::nullopt;
}

// Gives an empty string when nobody is signed in, so callers cannot tell that from a user without
// an address.
QString AppModel::accountEmail() const
{
    const auto user = m_services.auth->currentUser();
    return user ? user->email : QString();
}

void AppModel::setHasCompletedOnboarding(bool value)
{
    // Written before the comparison, so the stored setting is brought into line even when the
    // value in memory is already the same.
    m_preferences.setHasCompletedOnboarding(value);
    if (m_hasCompletedOnboarding == value)
        return;
    // Must be stored before the signals: the delegate reads it back in its handler and would
    // otherwise leave the person in the set-up.
    m_hasCompletedOnboarding = value;
    Q_EMIT hasCompletedOnboardingChanged();
    Q_EMIT changed();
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

// Custom words come first, then the right-hand side of each correction pair. Duplicates stay: the
// word "Qt" and a pair that corrects to "Qt" give it twice.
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
    // A conversation counts while it records, or while it has a run that owns the audio or
    // prepares assets. A run ID alone, or audio without a run, is not activity.
    const bool conversationBusy = conversations.isRecording()
                                  || (conversations.runID().has_value() && (conversations.ownsAudio() || conversations.isPreparingAssets()));
    return dictation().busy() || conversationBusy;
}

void AppModel::updateRecordingActivity()
{
    const bool active = recordingActivity();
    // Only a change passes. If recording goes straight over into processing and both count as
    // active, the updater and the listeners hear one true, and one false at the end.
    if (active == m_recordingActivity)
        return;
    m_recordingActivity = active;
    if (m_services.updater && m_services.updater->driver())
        m_services.updater->driver()->followRecordingActivity(active);
    Q_EMIT recordingActivityChanged(active);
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
    // Settings is the last index accepted, and anything outside is ignored, so the cast cannot
    // give a tab that does not exist. A tab added after Settings would need this bound moved.
    if (index >= 0 && index <= int(SidebarTab::Settings))
        setSelectedTab(SidebarTab(index));
}

void AppModel::setTrayAction(TrayAction action)
{
    // No test for an equal value: this is a request and not a state, and asking for the same
    // action twice has to be announced twice.
    m_trayAction = action;
    Q_EMIT trayActionChanged(action);
}

void AppModel::setDictationLanguage(const QString &language)
{
    m_dictationLanguage = language;
    m_preferences.setDictationLanguage(language);
    Q_EMIT changed();
}

void AppModel::setPreferOfflineTranscription(bool value)
{
    m_preferOfflineTranscription = value;
    m_preferences.setPreferOfflineTranscription(value);
    Q_EMIT changed();
}

void AppModel::setLastError(std::optional<QString> error)
{
    m_lastError = std::move(error);
    Q_EMIT changed();
}

void AppModel::dismissError()
{
    // An error can come from the model or from the dictation flow, so both are cleared; otherwise
    // the flow's error would remain after the model's is dismissed.
    m_lastError.reset();
    m_services.flow->dismissError();
    Q_EMIT changed();
}

const flow::DictationStatus &AppModel::dictation() const
{
    // Static, because the method returns a reference and must have something lasting to refer to
    // when there is no flow.
    static const flow::DictationStatus idle;
    return m_services.flow ? m_services.flow->status() : idle;
}

void AppModel::followDictationStatus(const flow::DictationStatus &previous)
{
    const flow::DictationStatus &now = dictation();
    // A new error of the dictation replaces the model's own on the notice bar.
    if (now.lastError && now.lastError != previous.lastError)
        m_lastError.reset();
    if (now.transcribing) {
        // The start time is set before the hint starts, so it counts from the real beginning of
        // the transcription.
        m_processingHint->setStartedAt(now.transcribingStartedAt);
        // Starts only on the step into transcribing; further updates of the same run do not
        // restart it. Without a session or an account revision there is no ticket to tie the hint
        // to, so none starts.
        if (!previous.transcribing && now.sessionID && now.accountRevision)
            m_processingHint->start(ProcessingTicket{*now.sessionID, *now.accountRevision});
    } else {
        m_processingHint->setStartedAt(now.transcribingStartedAt);
        if (m_processingHint->text())
            m_processingHint->clear();
    }
    // Brought up to date before the signals below, so their listeners find the cached activity in
    // step with the new status.
    updateRecordingActivity();
    if (now.recording != previous.recording)
        Q_EMIT isRecordingChanged();
    if (now.transcribing != previous.transcribing)
        Q_EMIT isTranscribingChanged();
    if (now.pendingCloudRetryCount != previous.pendingCloudRetryCount || now.retryBatchInProgress != previous.retryBatchInProgress)
        Q_EMIT pendingRetriesChanged();
    // Emitted for every status, also when none of the specific signals above applied, since other
    // fields may have changed.
    Q_EMIT changed();
}

void AppModel::setErrorShownInOverlay(std::optional<QString> text)
{
    if (m_services.flow)
        m_services.flow->setErrorShownInOverlay(std::move(text));
}

bool AppModel::isHistoryReady() const
{
    const auto &transcripts = *m_services.transcripts;
    if (!transcripts.activeAccountID())
        return false;
    // A history synced for this revision is ready even when it is empty. With the account at
    // revision 4 and the last sync at 3, the answer depends on whether stored history was loaded
    // for the account.
    if (m_historyRefresh->syncedRevision() == transcripts.accountRevision())
        return true;
    return transcripts.hasLoadedHistoryForAccount();
}

bool AppModel::canPrepareTranslationInBackground() const
{
    // Background translation gives way to everything the person is waiting for: a dictation in any
    // stage, an open or busy moment, or a note in processing. A missing moment is no obstacle.
    if (!isAuthenticated() || isRecording() || isTranscribing() || isDelivering())
        return false;
    const auto &moment = m_features->moment;
    if (moment && (moment->expanded() || moment->busy() || moment->isAwaitingDelivery()))
        return false;
    return !m_features->processingNoteID.has_value();
}

void AppModel::setAudioRetentionDays(RetentionDays days)
{
    m_preferences.setAudioRetentionDays(days);
    // The new limit is applied at once and not left to the next launch, so shortening it can
    // remove recordings right away.
    m_purges->purge(days);
}

void AppModel::selectInputDevice(std::optional<QString> uid)
{
    Q_EMIT changed();
    // The flow clears the issue with the error it put there; an error of another origin stays.
    m_services.flow->clearMicrophoneIssueForDeviceChoice();
    // The choice is stored and also passed to the capture, so it holds for this run as well as the
    // next. An empty value means that no device is preferred.
    storeInputDeviceChoice(m_defaults, uid);
    m_services.audioCapture->setPreferredDevice(uid);
}

QCoro::Task<> AppModel::refreshCommunityLink()
{
    // This is a plain function that returns the task of another, so the base URL is read when it
    // is called and not when it is awaited. Without a configured source the URL is empty.
    return m_communityLink.refresh(m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString());
}

void AppModel::installProcessingHint()
{
    // The clock, the ticket test and the overlay callback are copied from the services now, so
    // replacing them there later has no effect here. The two lambdas ask the model afresh each
    // time.
    ProcessingHint::Sources hintSources;
    hintSources.clock = m_services.clock;
    hintSources.isCurrentTicket = m_services.isCurrentProcessingTicket;
    hintSources.accountRevision = [this] { return m_services.transcripts->accountRevision(); };
    // Delivery is left out, so the hint does not claim that processing goes on while the text is
    // already being inserted.
    hintSources.isProcessing = [this] { return isTranscribing() && !isDelivering(); };
    hintSources.show = m_services.overlayProcessingHint;
    m_processingHint = std::make_unique<ProcessingHint>(std::move(hintSources));
    connect(m_processingHint.get(), &ProcessingHint::changed, this, &AppModel::changed);
}

} // namespace vesko::app

#include "moc_appmodel.cpp"
