// Sign-in state and account activation of the central model and the observer of the hosted
// backend's authentication events (the account hooks are in accounthooks.cpp).
#include "accountactivation.h"

#include "clock.h"

#include "appmodel.h"

#include "async.h"
#include "cancellation.h"
#include "diagnosticlogger.h"
#include "logging.h"
#include "typedsettings.h"

#include <account/activationrules.h>
#include <account/localpurge.h>
#include <account/recognitionmode.h>

#include <algorithm>
#include <deque>

namespace vesko::app {

using account::OwnerChange;

namespace {
// The settings key behind sessionGeneration(). An activation compares its value before and after
// the load to see whether the session changed meanwhile.
const QString kSessionGeneration = QStringLiteral("Vesko.sessionGeneration");
const QString kAccountLoadFailed = QStringLiteral("Не удалось загрузить аккаунт. Повтори вход.");
const QString kRecognitionModeUnknown = QStringLiteral(
    "Настройки распознавания не найдены: пока ты не выберешь иначе в настройках диктовки, речь распознаётся только на этом компьютере.");
} // namespace

/// One activation: the task's end is the event set.
struct AccountActivation::Activation {
    AsyncEvent done;
};

/// The observer's queue: events are handled one at a time, in arrival order.
struct AccountActivation::AuthObserver {
    // An event with the session it carried and the sign-out ledger's stamp from the moment it
    // arrived, which may be well before it is handled.
    struct Queued {
        AuthEvent event;
        std::optional<HostedSession> session;
        account::SignOutLedger::Stamp arrival;
    };
    std::deque<Queued> pending;
    // Held by pointer so that the observer can replace it with an unset one after each wake.
    std::unique_ptr<AsyncEvent> wake = std::make_unique<AsyncEvent>();
    bool cancelled = false;
};

// Runs until cancelled. The coroutine shares ownership of the queue and holds the model only
// weakly, so it keeps its queue valid without keeping the model alive; events that come up after
// the model is gone are discarded.
QCoro::Task<> AccountActivation::observeAuthEvents(QPointer<AppModel> weak, std::shared_ptr<AuthObserver> observer)
{
    while (true) {
        while (observer->pending.empty() && !observer->cancelled) {
            AsyncEvent *wake = observer->wake.get();
            co_await wake->wait();
            observer->wake = std::make_unique<AsyncEvent>();
        }
        // Looked at before the queue, so cancelling leaves the events still pending unhandled.
        if (observer->cancelled)
            co_return;
        const AuthObserver::Queued queued = observer->pending.front();
        observer->pending.pop_front();
        if (!weak)
            continue;
        // Judged by the arrival stamp, not by the present moment: an event that waited here while
        // a sign-out ran is still measured against that sign-out.
        if (weak->accountActivation().m_signOuts.drops(queued.session.has_value(), queued.arrival)) {
            weak->logger().info(QStringLiteral("MacAppModel"), QStringLiteral("session event from before a sign-out dropped"));
            continue;
        }
        // Awaited before the next event is taken, which is what keeps two handlers of this queue
        // from overlapping.
        co_await weak->accountActivation().handleAuthStateChange(queued.event, queued.session);
    }
}

std::optional<QString> AppModel::sessionGeneration() const { return m_defaults.optionalString(kSessionGeneration); }

QString AppModel::apiBaseURL() const
{
    return m_services.configuredBaseURL ? m_services.configuredBaseURL().trimmed() : QString();
}

AccountActivation::AccountActivation(AppModel &model)
    : m_model(model)
{
    // Every write of an account's recognition mode goes to the keyring beside its session too.
    connect(&model.defaults(), &TypedSettings::changed, this, [this](const QString &key) {
        // The signal comes for settings keys of other kinds too; a key that names no account's
        // recognition mode ends here. A removed value writes nothing below, so the keyring is left
        // as it was.
        const auto account = account::recognitionModeAccount(key);
        if (!account || !services().sessionStorage)
            return;
        if (const auto value = m_model.defaults().optionalString(key))
            account::keepRecognitionModeInKeyring(*account, *value, services().sessionStorage.get());
    });
}

ModelServices &AccountActivation::services() const { return m_model.services(); }

account::AccountOwner &AccountActivation::owner() const { return m_model.accountOwner(); }

std::optional<QString> AccountActivation::activationToken() const
{
    return m_sessionActivation ? std::optional<QString>(m_sessionActivation->first) : std::nullopt;
}

// Joins or starts the activation of this token and returns when it has ended, whether it succeeded
// or not; callers learn the outcome from the published owner. In password recovery mode nothing is
// started.
QCoro::Task<> AccountActivation::activateSession(HostedSession session)
{
    if (services().auth->isPasswordRecoveryMode())
        co_return;
    if (m_sessionActivation && m_sessionActivation->first == session.accessToken) {
        // A copy of the shared pointer, because the activation may clear m_sessionActivation while
        // this caller is still waiting on its event.
        const std::shared_ptr<Activation> running = m_sessionActivation->second;
        co_await running->done.wait();
        co_return;
    }
    // Recorded before the task starts: the task may finish before it first suspends.
    auto activation = std::make_shared<Activation>();
    m_sessionActivation = std::make_pair(session.accessToken, activation);
    // The returned task is dropped on purpose: the coroutine runs on by itself and owns its
    // arguments, so the end is learnt through the event. Nothing after the wait below touches a
    // member, as the model may be gone by then.
    runActivation(QPointer<AppModel>(&m_model), session, activation);
    co_await activation->done.wait();
}

QCoro::Task<> AccountActivation::runActivation(QPointer<AppModel> weak, HostedSession session, std::shared_ptr<Activation> activation)
{
    if (weak) {
        try {
            co_await weak->accountActivation().activateAccount(session);
        } catch (...) {
            // An activation never fails; anything unexpected leaves the state as it stands.
        }
    }
    // Reached with the model gone and after an exception as well; without it, callers waiting in
    // activateSession would never resume.
    activation->done.set();
}

// Stores the session, loads its user and then signs in, signs out or marks the load failed. After
// each await the model is checked before any member is used, and a result from a session that has
// since changed is dropped.
QCoro::Task<> AccountActivation::activateAccount(HostedSession session)
{
    QPointer<AppModel> weak(&m_model);
    AuthManagerInterface &auth = *services().auth;
    const QString key = account::accountKey(session);
    const QString token = session.accessToken;
    {
        // Another account, or none, was here before, so its notification preferences must not
        // carry over. The id is lower-cased first: a stored "AB1" matches the key "ab1" and keeps
        // them.
        const auto user = auth.currentUser();
        if (!user || user->id.toLower() != key)
            m_model.notificationPreferences().reset();
    }
    // Before anything of the account is sent: its recognition mode, from the settings or the
    // keyring; a restored session that has neither records only on this computer.
    const auto mode = account::keepRecognitionMode(key, m_model.defaults(), services().sessionStorage.get(),
                                                   auth.isResolvingInitialSession());
    auth.storeSession(token, key);
    // Read after storeSession, so whatever storing the session did to the generation is already
    // counted and only later changes stop this activation.
    const auto before = m_model.sessionGeneration();
    owner().publish(OwnerChange::Kind::loading, key, owner().isSignedIn());

    const QString base = m_model.apiBaseURL();
    std::optional<SessionUser> loaded;
    // Kept for use after the handler, since co_await is not allowed inside a catch block and the
    // sign-out branch needs it. Stays null when the fetch succeeds.
    std::exception_ptr error;
    try {
        SessionUser user = co_await services().api->fetchCurrentUser(base, token);
        loaded = std::move(user);
    } catch (...) {
        error = std::current_exception();
    }
    if (!weak || m_model.sessionGeneration() != before)
        co_return;
    const account::AccountLoad load = account::accountLoadOutcome(error);
    if (loaded) {
        auth.applyCurrentUser(*loaded);
        // Compared again because applying the user can itself move the generation on; this
        // activation then no longer speaks for the current session.
        if (m_model.sessionGeneration() != before)
            co_return;
    }
    const auto user = auth.currentUser();
    switch (account::afterAccountLoad(load, user.has_value())) {
    case account::AfterAccountLoad::signOut:
        m_model.logger().warn(QStringLiteral("MacAppModel"), QStringLiteral("account request refused; signing out"));
        // Cleared only if the entry is still this token's. If token A fails after B was started,
        // the entry holds B and stays; if it still holds A, clearing it lets a later request for A
        // load again.
        if (m_sessionActivation && m_sessionActivation->first == token)
            m_sessionActivation.reset();
        co_await auth.signOut();
        if (!weak)
            co_return;
        resetSignedOutState();
        auth.setAuthErrorText(kAccountLoadFailed);
        co_return;
    case account::AfterAccountLoad::markFailed:
        owner().setSignedIn(false);
        if (m_sessionActivation && m_sessionActivation->first == token)
            m_sessionActivation.reset();
        // Only handleAuthStateChange consults this wait. A direct activateSession, as at launch or
        // from the session-ready hook, loads regardless.
        m_loadBackoff.failed(key, services().clock->uptimeNow());
        auth.setAuthErrorText(kAccountLoadFailed);
        co_return;
    case account::AfterAccountLoad::signIn:
        break;
    }
    m_loadBackoff.succeeded();
    owner().publish(OwnerChange::Kind::signedIn, user->id, true, {m_model.apiBaseURL(), token});
    // Told once the account's own state is in place, which an owner change starts afresh.
    if (mode == account::RecognitionModeSource::unknown)
        m_model.features().setErrorText(kRecognitionModeUnknown);
    auth.resetAuthFlow();
    m_model.uploadCrashReports(false);
}

// Three cases: a refreshed token is adopted without a load, a session the sign-in manager hands
// back is activated, and a bare sign-out clears the state. Unless the model goes away, or
// something throws, each ends by closing the initial resolving phase.
QCoro::Task<> AccountActivation::handleAuthStateChange(AuthEvent event, std::optional<HostedSession> session)
{
    QPointer<AppModel> weak(&m_model);
    AuthManagerInterface &auth = *services().auth;
    const auto user = auth.currentUser();
    // Gathered before the sign-in manager handles the event, so the choice rests on the state the
    // event found.
    const account::RefreshContext context{m_model.isAuthenticated(), m_sessionActivation.has_value(), auth.isPasswordRecoveryMode(),
                                          auth.isResolvingAuthLink(), user ? std::optional<QString>(user->id) : std::nullopt};
    if (account::adoptsRefreshedToken(event, session, context)) {
        adoptRefreshedSession(*session);
    } else if (const auto target = auth.handleAuthStateChange(event, session)) {
        const bool waits = m_loadBackoff.waits(account::accountKey(*target), services().clock->uptimeNow());
        if (waits)
            m_model.logger().info(QStringLiteral("MacAppModel"), QStringLiteral("account load failed recently; not loading it again yet"));
        else
            co_await activateSession(*target);
        if (!weak)
            co_return;
        if (event == AuthEvent::signedOut)
            resetSignedOutState();
    } else if (event == AuthEvent::signedOut) {
        resetSignedOutState();
    }
    services().auth->setResolvingInitialSession(false);
}

// Takes over a new token for the account already signed in. The recorded activation is finished
// from the start, so a later activateSession with this token returns at once instead of loading
// the account again.
void AccountActivation::adoptRefreshedSession(const HostedSession &session)
{
    auto finished = std::make_shared<Activation>();
    finished->done.set();
    m_sessionActivation = std::make_pair(session.accessToken, finished);
    AuthManagerInterface &auth = *services().auth;
    auth.storeSession(session.accessToken, account::accountKey(session));
    owner().publish(OwnerChange::Kind::renewed, m_model.currentOwnerID(), true, {m_model.apiBaseURL(), session.accessToken});
}

// The resolving flag is cleared also when there is no stored session or recovery mode skips the
// activation; otherwise launch would stay in the resolving phase.
QCoro::Task<> AccountActivation::resolveInitialSession()
{
    QPointer<AppModel> weak(&m_model);
    if (!services().auth->isPasswordRecoveryMode()) {
        if (const auto session = services().hostedAuth->currentSession())
            co_await activateSession(*session);
    }
    if (weak)
        services().auth->setResolvingInitialSession(false);
}

void AccountActivation::resetSignedOutState()
{
    // Cleared before the publish, so whoever follows the owner finds no activation token, and
    // signing in again with the same token loads afresh.
    m_sessionActivation.reset();
    owner().publish(OwnerChange::Kind::signedOut, std::nullopt, false);
}

void AccountActivation::applyLaunchOwner()
{
    owner().publish(OwnerChange::Kind::launch, m_model.currentOwnerID(), owner().isSignedIn());
}

void AccountActivation::handleAccountChange(std::optional<QString> accountID)
{
    // Lower-cased once by the owner, so every store and every lookup agree.
    owner().publish(OwnerChange::Kind::switched, std::move(accountID), false);
}

QCoro::Task<> AccountActivation::signOut()
{
    QPointer<AppModel> weak(&m_model);
    // Read before the sign-out, after which the model may no longer name this account.
    const std::optional<QString> leaving = m_model.currentOwnerID();
    // Opened before the first await and closed on success and failure alike, so the ledger can
    // tell events that arrived around this sign-out.
    m_signOuts.begin();
    services().transcripts->stopRealtimeSync();
    try {
        co_await services().auth->signOut();
    } catch (...) {
        if (weak)
            m_signOuts.end();
        // The caller gets the failure; neither the cached texts nor the published owner have been
        // touched at this point.
        throw;
    }
    if (!weak)
        co_return;
    m_signOuts.end();
    // The dictated texts of the history cache go with the session; the service gives them back
    // at the next sign-in.
    if (leaving && services().caches)
        account::forgetCachedAccountData(*leaving, *services().caches);
    resetSignedOutState();
}

void AccountActivation::stopAuthObserver()
{
    // Takes effect when the observer next wakes; a running handler finds the model gone.
    if (m_authObserver) {
        m_authObserver->cancelled = true;
        m_authObserver->wake->set();
    }
}

void AccountActivation::startAuthObserver()
{
    m_authObserver = std::make_shared<AuthObserver>();
    std::weak_ptr<AuthObserver> queue = m_authObserver;
    // The connection holds the queue weakly, so it does not extend the queue's life. Each event is
    // queued before the wake is set, so the woken observer finds it.
    connect(services().hostedAuth.get(), &account::HostedAuthentication::authStateChanged, this,
            [this, queue](AuthEvent event, std::optional<HostedSession> session) {
                if (const auto observer = queue.lock()) {
                    observer->pending.push_back({event, std::move(session), m_signOuts.stamp()});
                    observer->wake->set();
                }
            });
    observeAuthEvents(QPointer<AppModel>(&m_model), m_authObserver);
}

} // namespace vesko::app
