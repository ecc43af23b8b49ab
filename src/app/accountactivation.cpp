// Sign-in state and account activation of the central model and the observer of the hosted
// backend's authentication events (the account hooks are in accounthooks.cpp).
#include "appmodel.h"

#include "async.h"
#include "backoff.h"
#include "cancellation.h"
#include "diagnosticlogger.h"
#include "logging.h"
#include "typedsettings.h"

#include <service/veskoapierror.h>

#include <algorithm>
#include <deque>

namespace vesko::app {

namespace {
const QString kSessionGeneration = QStringLiteral("Vesko.sessionGeneration");
const QString kAccountLoadFailed = QStringLiteral("Не удалось загрузить аккаунт. Повтори вход.");
} // namespace

/// One activation: the task's end is the event set.
struct AppModel::Activation {
    AsyncEvent done;
};

/// After a failed load the account waits before an authentication event loads it again:
/// every load renews an expiring token, and the renewal's own event would otherwise start the
/// next load at once, again and again. Explicit sign-ins do not wait.
struct AppModel::LoadBackoff {
    QString account;
    int failures = 0;
    Duration until{0};
};

namespace {
Duration loadBackoffAfter(int failures)
{
    return exponentialBackoff(failures, std::chrono::seconds(5), std::chrono::seconds(300));
}
} // namespace

/// The observer's queue: events are handled one at a time, in arrival order.
struct AppModel::AuthObserver {
    struct Queued {
        AuthEvent event;
        std::optional<HostedSession> session;
        quint64 signOutsBefore; // the model's sign-out count when the event arrived
    };
    std::deque<Queued> pending;
    std::unique_ptr<AsyncEvent> wake = std::make_unique<AsyncEvent>();
    bool cancelled = false;
};

QCoro::Task<> AppModel::observeAuthEvents(QPointer<AppModel> weak, std::shared_ptr<AuthObserver> observer)
{
    while (true) {
        while (observer->pending.empty() && !observer->cancelled) {
            AsyncEvent *wake = observer->wake.get();
            co_await wake->wait();
            observer->wake = std::make_unique<AsyncEvent>();
        }
        if (observer->cancelled)
            co_return;
        const AuthObserver::Queued queued = observer->pending.front();
        observer->pending.pop_front();
        if (!weak)
            continue;
        // A session that arrived before or during a sign-out must not sign the account in again
        // (a refresh or the sign-in's own event still queued when the user signed out).
        if (queued.session && (weak->m_signingOut || queued.signOutsBefore != weak->m_signOuts)) {
            weak->logger().info(QStringLiteral("MacAppModel"), QStringLiteral("session event from before a sign-out dropped"));
            continue;
        }
        co_await weak->handleAuthStateChange(queued.event, queued.session);
    }
}

std::optional<QString> AppModel::sessionGeneration() const { return m_defaults.optionalString(kSessionGeneration); }

std::optional<QString> AppModel::activationToken() const
{
    return m_sessionActivation ? std::optional<QString>(m_sessionActivation->first) : std::nullopt;
}

QString AppModel::apiBaseURL() const
{
    return m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString();
}

QCoro::Task<> AppModel::activateSession(HostedSession session)
{
    if (m_services.auth->isPasswordRecoveryMode())
        co_return;
    if (m_sessionActivation && m_sessionActivation->first == session.accessToken) {
        const std::shared_ptr<Activation> running = m_sessionActivation->second;
        co_await running->done.wait();
        co_return;
    }
    // Recorded before the task starts: the task may finish before it first suspends.
    auto activation = std::make_shared<Activation>();
    m_sessionActivation = std::make_pair(session.accessToken, activation);
    runActivation(QPointer<AppModel>(this), session, activation);
    co_await activation->done.wait();
}

QCoro::Task<> AppModel::runActivation(QPointer<AppModel> weak, HostedSession session, std::shared_ptr<Activation> activation)
{
    if (weak) {
        try {
            co_await weak->activateAccount(session);
        } catch (...) {
            // An activation never fails; anything unexpected leaves the state as it stands.
        }
    }
    activation->done.set();
}

QCoro::Task<> AppModel::activateAccount(HostedSession session)
{
    QPointer<AppModel> weak(this);
    AuthManagerInterface &auth = *m_services.auth;
    const QString key = accountKey(session);
    const QString token = session.accessToken;
    {
        const auto user = auth.currentUser();
        if (!user || user->id.toLower() != key)
            notificationPreferences().reset();
    }
    auth.storeSession(token, key);
    const auto before = sessionGeneration();
    if (m_services.profile)
        m_services.profile->loadCachedAvatar();

    const QString base = apiBaseURL();
    std::optional<SessionUser> loaded;
    bool refused = false;
    try {
        SessionUser user = co_await m_services.api->fetchCurrentUser(base, token);
        loaded = std::move(user);
    } catch (const VeskoAPIError &error) {
        // The service client has already renewed the token and retried once.
        refused = error.kind() == VeskoAPIError::Kind::api && (error.statusCode() == 401 || error.statusCode() == 403);
    } catch (...) {
    }
    if (!weak || sessionGeneration() != before)
        co_return;
    if (loaded) {
        auth.applyCurrentUser(*loaded);
        if (sessionGeneration() != before)
            co_return;
    } else if (refused) {
        // A revoked session must not stay signed in on the strength of the stored user.
        logger().warn(QStringLiteral("MacAppModel"), QStringLiteral("account request refused; signing out"));
        if (m_sessionActivation && m_sessionActivation->first == token)
            m_sessionActivation.reset();
        co_await auth.signOut();
        if (!weak)
            co_return;
        resetSignedOutState();
        auth.setAuthErrorText(kAccountLoadFailed);
        co_return;
    }

    const auto user = auth.currentUser();
    if (!user) {
        setAuthenticated(false);
        if (m_sessionActivation && m_sessionActivation->first == token)
            m_sessionActivation.reset();
        if (!m_loadBackoff || m_loadBackoff->account != key)
            m_loadBackoff = std::make_shared<LoadBackoff>(LoadBackoff{key});
        ++m_loadBackoff->failures;
        m_loadBackoff->until = m_services.clock->uptimeNow() + loadBackoffAfter(m_loadBackoff->failures);
        auth.setAuthErrorText(kAccountLoadFailed);
        co_return;
    }
    m_loadBackoff.reset();
    const QString owner = user->id.toLower();
    const QString baseNow = apiBaseURL();
    m_services.transcripts->activateAccount(owner);
    m_services.conversations->setAccount(owner);
    m_services.analytics->updateSession(baseNow, token, owner);
    m_services.dictionary->requestSync(owner, baseNow, token);
    m_services.recordings->setCurrentUserID(owner);
    m_services.flow->refreshPendingCloudRetryCount(owner);
    setAuthenticated(true);
    m_services.flow->scheduleAutomaticRetry();
    switchEngagementOwner(owner);
    m_services.transcripts->startRealtimeSync();
    if (m_services.profile)
        m_services.profile->applyAccountProfile(*user);
    auth.resetAuthFlow();
    uploadCrashReports(false);
}

QCoro::Task<> AppModel::handleAuthStateChange(AuthEvent event, std::optional<HostedSession> session)
{
    QPointer<AppModel> weak(this);
    AuthManagerInterface &auth = *m_services.auth;
    const auto user = auth.currentUser();
    if (event == AuthEvent::tokenRefreshed && session && m_isAuthenticated && m_sessionActivation && !auth.isPasswordRecoveryMode()
        && !auth.isResolvingAuthLink() && user && user->id.toLower() == accountKey(*session)) {
        adoptRefreshedSession(*session);
    } else if (const auto target = auth.handleAuthStateChange(event, session)) {
        const bool waits = m_loadBackoff && m_loadBackoff->account == accountKey(*target)
                           && m_services.clock->uptimeNow() < m_loadBackoff->until;
        if (waits)
            logger().info(QStringLiteral("MacAppModel"), QStringLiteral("account load failed recently; not loading it again yet"));
        else
            co_await activateSession(*target);
        if (!weak)
            co_return;
        if (event == AuthEvent::signedOut)
            resetSignedOutState();
    } else if (event == AuthEvent::signedOut) {
        resetSignedOutState();
    }
    m_services.auth->setResolvingInitialSession(false);
}

void AppModel::adoptRefreshedSession(const HostedSession &session)
{
    auto finished = std::make_shared<Activation>();
    finished->done.set();
    m_sessionActivation = std::make_pair(session.accessToken, finished);
    AuthManagerInterface &auth = *m_services.auth;
    auth.storeSession(session.accessToken, accountKey(session));
    const QString base = apiBaseURL();
    const auto owner = currentOwnerID();
    m_services.analytics->updateSession(base, session.accessToken, owner);
    if (owner)
        m_services.dictionary->requestSync(*owner, base, session.accessToken);
    m_services.transcripts->startRealtimeSync();
    m_services.flow->scheduleAutomaticRetry();
}

QCoro::Task<> AppModel::resolveInitialSession()
{
    QPointer<AppModel> weak(this);
    if (!m_services.auth->isPasswordRecoveryMode()) {
        if (const auto session = m_services.hostedAuth->currentSession())
            co_await activateSession(*session);
    }
    if (weak)
        m_services.auth->setResolvingInitialSession(false);
}

void AppModel::resetSignedOutState()
{
    m_sessionActivation.reset();
    m_services.transcripts->stopRealtimeSync();
    if (m_services.profile)
        m_services.profile->clearCachedAvatar();
    notificationPreferences().reset();
    m_services.dictionary->openAccountStorage(std::nullopt);
    m_services.conversations->setAccount(std::nullopt);
    setAuthenticated(false);
    switchEngagementOwner(std::nullopt);
}

void AppModel::switchEngagementOwner(const std::optional<QString> &owner)
{
    if (m_services.achievements)
        m_services.achievements->switchAccount(owner);
    if (m_services.notificationManager)
        m_services.notificationManager->setOwner(owner);
}

QCoro::Task<> AppModel::signOut()
{
    QPointer<AppModel> weak(this);
    ++m_signOuts;
    m_signingOut = true;
    m_services.transcripts->stopRealtimeSync();
    try {
        co_await m_services.auth->signOut();
    } catch (...) {
        if (weak)
            m_signingOut = false;
        throw;
    }
    if (!weak)
        co_return;
    m_signingOut = false;
    resetSignedOutState();
}

void AppModel::stopAuthObserver()
{
    // Takes effect when the observer next wakes; a running handler finds the model gone.
    if (m_authObserver) {
        m_authObserver->cancelled = true;
        m_authObserver->wake->set();
    }
}

void AppModel::startAuthObserver()
{
    m_authObserver = std::make_shared<AuthObserver>();
    std::weak_ptr<AuthObserver> queue = m_authObserver;
    connect(m_services.hostedAuth.get(), &HostedAuthentication::authStateChanged, this,
            [this, queue](AuthEvent event, std::optional<HostedSession> session) {
                if (const auto observer = queue.lock()) {
                    observer->pending.push_back({event, std::move(session), m_signOuts});
                    observer->wake->set();
                }
            });
    observeAuthEvents(QPointer<AppModel>(this), m_authObserver);
}

} // namespace vesko::app
