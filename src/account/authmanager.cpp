/*
 * Runs sign-in, sign-up, password recovery and the opening of authentication links, and publishes
 * their progress through properties and changed(). The form flows check the input, await the
 * hosted client and then either show a message or pass the session to handOn, which calls
 * onSessionReady. The settings keep the account id, the session generation and the user, while the
 * access token goes to setMemoryToken. Each link gets a new m_linkRevision, so the late answer of
 * a replaced or cancelled link changes nothing in the manager. handleAuthStateChange holds back
 * the client's own events while a flow or a link is at work, so one sign-in is not activated
 * twice. Recovery mode begins with a proven link or a recovery event and ends in updatePassword or
 * resetAuthFlow.
 */
#include "authmanager.h"

#include <QScopeGuard>

#include <support/clock.h>
#include <support/graphemes.h>
#include <support/identifiers.h>
#include <support/logging.h>
#include <support/shownerror.h>
#include <support/typedsettings.h>

#include <QLocale>

namespace vesko::account {

namespace {

const QString kAccount = QStringLiteral("Vesko.sessionAccountID");
// A random id made anew when another account is stored, and removed with the session; a new access
// token for the same account leaves it alone.
const QString kGeneration = QStringLiteral("Vesko.sessionGeneration");
const QString kUser = QStringLiteral("Vesko.currentUser");
const QString kLegacyToken = QStringLiteral("Vesko.sessionToken");
// Seconds since the epoch, written once a recovery letter has been sent and removed after the
// password change.
const QString kResetAt = QStringLiteral("Vesko.passwordResetRequestedAt");
// The hosted client's own storage keys (hostedbackend.h).
const QString kHostedSession = QStringLiteral("session");
const QString kHostedFlow = QStringLiteral("pending-flow");

const QString kRecoveryRetry = QStringLiteral("Не удалось подтвердить восстановление. Запроси новое письмо и открой ссылку на этом компьютере.");
const QString kSamePassword = QStringLiteral("Новый пароль должен отличаться от прежнего.");
const QString kWeakPassword = QStringLiteral("Выбери более надёжный пароль: не менее 8 символов.");
const QString kNetwork = QStringLiteral("Проблема с сетью. Проверь подключение");
const QString kTooSimple = QStringLiteral("Пароль слишком простой. Минимум 8 символов");
const QString kMismatch = QStringLiteral("Пароли не совпадают");

struct Fragment {
    // Compared with lower-cased text, so a row must be written in lower case to match at all.
    const char *text;
    QString message;
};

// Rows are tried from the top and the first match wins. A text with both "code verifier" and
// "expired" therefore gives the advice to request a new letter, not the expired-link text.
const std::vector<Fragment> &messageTable()
{
    static const std::vector<Fragment> table = {
        {"session missing", kRecoveryRetry},
        {"session not found", kRecoveryRetry},
        {"code verifier", kRecoveryRetry},
        {"flow state", kRecoveryRetry},
        {"pkce", kRecoveryRetry},
        {"expired", AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink)},
        {"otp_expired", AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink)},
        {"invalid token", AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink)},
        {"same password", kSamePassword},
        {"different from the old", kSamePassword},
        {"weak password", kWeakPassword},
        {"weak_password", kWeakPassword},
        {"invalid login credentials", QStringLiteral("Неверный email или пароль")},
        {"user already registered", QStringLiteral("Пользователь с таким email уже существует")},
        {"email rate limit exceeded", QStringLiteral("Слишком много писем подряд. Попробуй чуть позже")},
        {"over_email_send_rate_limit", QStringLiteral("Слишком много писем подряд. Попробуй чуть позже")},
        {"email not confirmed", QStringLiteral("Сначала подтверди email по письму")},
        {"email_not_confirmed", QStringLiteral("Сначала подтверди email по письму")},
        {"signup is disabled", QStringLiteral("Регистрация сейчас недоступна")},
        {"network", kNetwork},
        {"internet", kNetwork},
    };
    return table;
}

/// The text the failure tables look at: a backend error's message and its code.
QString matchText(const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const HostedBackendError &e) {
        // The code is joined to the message so that a row can match either: "weak_password" is
        // found even if the message words it differently. The space keeps the two from forming a
        // match across their border.
        return e.message() + u' ' + e.code();
    } catch (...) {
        return AuthManager::failureDescription(failure);
    }
}

/// Sets an event when the coroutine that owns it ends, whichever way.
struct SetOnExit {
    // Shared with those who wait, so the event outlives the manager if the application quits.
    std::shared_ptr<AsyncEvent> event;
    ~SetOnExit()
    {
        if (event)
            event->set();
    }
};

/// Counts a running flow while it lives.
/// Counts a running sign-in flow; the manager may be gone when the flow ends.
struct FlowScope {
    QPointer<QObject> owner;
    int &count;
    FlowScope(QObject *o, int &c) : owner(o), count(c) { ++count; }
    ~FlowScope()
    {
        // count refers to a member of the owner, so it may be written only while the owner lives.
        if (owner)
            --count;
    }
};

// The strings are taken by value because the caller does not await the task: the coroutine frame
// must own them while the request runs. The client has to outlive it.
QCoro::Task<> syncNamesQuietly(HostedBackendClient *client, QString userId, QString firstName, std::optional<QString> lastName)
{
    try {
        co_await syncUserName(*client, userId, firstName, lastName);
    } catch (...) {
        // The name copy in the account's metadata is a convenience; nothing to report.
    }
}

} // namespace

AuthManager::AuthManager(Backend backend, TypedSettings &defaults, Clock &clock, const VeskoAPIClient *apiClient,
                         double passwordResetExpectationWindow, QObject *parent)
    : AuthManagerInterface(parent)
    , m_backend(backend)
    , m_defaults(defaults)
    , m_clock(clock)
    , m_api(apiClient)
    , m_window(passwordResetExpectationWindow)
{
}

AuthManager::~AuthManager()
{
    // A link still being resolved sees the cancelled token, or the cleared QPointer, when it
    // resumes and drops its result.
    if (m_linkCancel)
        m_linkCancel->cancel();
}

// Seconds with a fraction: 1500 ms after the epoch gives 1.5. The reset stamp uses the same unit.
double AuthManager::now() const { return double(m_clock.wallNow().toMSecsSinceEpoch()) / 1000.0; }

QString AuthManager::serviceBaseURL() const { return session ? session->serviceBaseURL() : QString(); }

// --- published state ----------------------------------------------------------------------

void AuthManager::setAuthMarketingConsent(bool value)
{
    // An equal value emits nothing, here and in the setters below, so a flow can clear its
    // messages repeatedly without waking the bindings.
    if (m_marketingConsent == value)
        return;
    m_marketingConsent = value;
    Q_EMIT changed();
}

void AuthManager::setAuthReferralError(std::optional<QString> text)
{
    if (m_referralError == text)
        return;
    m_referralError = std::move(text);
    Q_EMIT changed();
}

void AuthManager::setAuthInfoText(std::optional<QString> text)
{
    if (m_infoText == text)
        return;
    m_infoText = std::move(text);
    Q_EMIT changed();
}

void AuthManager::setAwaitingEmailConfirmation(bool value)
{
    if (m_awaitingConfirmation == value)
        return;
    m_awaitingConfirmation = value;
    Q_EMIT changed();
}

void AuthManager::setRecoverySessionReady(bool value)
{
    if (m_recoverySessionReady == value)
        return;
    m_recoverySessionReady = value;
    Q_EMIT changed();
}

void AuthManager::setAuthenticating(bool value)
{
    if (m_authenticating == value)
        return;
    m_authenticating = value;
    Q_EMIT changed();
}

// --- session and current user -------------------------------------------------------------

void AuthManager::storeSession(const QString &accessToken, const QString &accountID)
{
    // Accounts are compared by UUID, so an id that cannot be parsed counts as no session and ends
    // the current one.
    const auto uuid = parseUuid(accountID);
    if (!uuid) {
        clearSession();
        return;
    }
    const QString normalised = lowerUuid(*uuid);
    const auto stored = m_defaults.optionalString(kAccount);
    const auto storedUuid = stored ? parseUuid(*stored) : std::nullopt;
    // Both sides are normalised first, so a difference in letter case is no account change. A
    // missing generation counts as a change even for the same account.
    const bool unchanged = storedUuid && lowerUuid(*storedUuid) == normalised && m_defaults.contains(kGeneration);
    if (!unchanged) {
        m_defaults.setValue(kGeneration, upperUuid(QUuid::createUuid()));
        const auto user = currentUser();
        // A user already loaded for this very account survives a new generation; anyone else's
        // name must not show under the new account.
        if (!user || user->id.toLower() != normalised) {
            setCurrentUser(std::nullopt);
            m_defaults.remove(kUser);
        }
        // The hook runs before the new id is written to the settings, so it has to take the
        // account from its argument.
        if (onAccountChanged)
            onAccountChanged(normalised);
    }
    m_defaults.setValue(kAccount, normalised);
    setMemoryToken(accessToken);
    Q_EMIT changed();
}

void AuthManager::clearSession()
{
    // The generation goes first, but the account id, the token and the user are still in place
    // while the hook runs.
    m_defaults.remove(kGeneration);
    if (onAccountChanged)
        onAccountChanged(std::nullopt);
    m_defaults.remove(kAccount);
    m_defaults.remove(kLegacyToken);
    setMemoryToken(std::nullopt);
    // Without this, a later client event with the same token would be taken for one already handed
    // on and ignored.
    m_handedToken.reset();
    m_defaults.remove(kUser);
    setCurrentUser(std::nullopt);
}

// Deletes the token kept in the settings without reading it and takes the one from the client's
// stored session instead, provided that session belongs to the stored account. On a mismatch the
// memory token stays as it was.
void AuthManager::readLegacySessionToken()
{
    m_defaults.remove(kLegacyToken);
    const auto stored = m_backend.client.storedSession();
    if (!stored)
        return;
    const auto account = m_defaults.optionalString(kAccount);
    const auto user = parseUuid(stored->user.id);
    if (account && user && account->toLower() == lowerUuid(*user))
        setMemoryToken(stored->accessToken);
}

std::optional<SessionUser> AuthManager::restoreCurrentUser()
{
    const auto json = m_defaults.jsonValue(kUser);
    const auto account = m_defaults.optionalString(kAccount);
    if (!json || !account)
        return std::nullopt;
    auto user = SessionUser::fromJson(*json);
    // A cached user of another account is not returned, so a half-finished account change cannot
    // bring back the wrong name.
    if (!user || user->id.toLower() != account->toLower())
        return std::nullopt;
    return user;
}

void AuthManager::applyCurrentUser(const SessionUser &user)
{
    // An answer that arrives after a sign-out or an account change no longer matches the stored id
    // and is dropped.
    const auto account = m_defaults.optionalString(kAccount);
    if (!account || account->toLower() != user.id.toLower())
        return;
    SessionUser result = user;
    // Names travel in one of two directions: a user with a first name is copied to the account's
    // metadata, and a user without one is filled from it.
    if (!user.firstName.trimmed().isEmpty()) {
        const std::optional<QString> last = user.lastName.isEmpty() ? std::nullopt : std::optional<QString>(user.lastName);
        // Not awaited: the user is published at once, whatever becomes of the copy.
        syncNamesQuietly(&m_backend.client, user.id, user.firstName, last);
    } else if (const auto hosted = m_backend.client.currentUser()) {
        const auto hostedId = parseUuid(hosted->id);
        const auto &meta = hosted->userMetadata;
        // Metadata that is no object yields end(), which the condition below reads as having no
        // name.
        const auto first = meta.is_object() ? meta.find("first_name") : meta.end();
        if (hostedId && lowerUuid(*hostedId) == user.id.toLower() && first != meta.end() && first->is_string()) {
            const QString firstName = QString::fromStdString(first->get<std::string>()).trimmed();
            if (!firstName.isEmpty()) {
                // The limit counts graphemes, so a character built from several code points is not
                // cut in half. The last name is replaced together with the first, and becomes
                // empty if the metadata has none.
                result.firstName = graphemePrefix(firstName, 60).toString();
                const auto last = meta.find("last_name");
                result.lastName = last != meta.end() && last->is_string()
                                      ? graphemePrefix(QString::fromStdString(last->get<std::string>()), 60).toString()
                                      : QString();
            }
        }
    }
    setCurrentUser(result);
    m_defaults.setJsonValue(kUser, result.toJson());
}

// The result is the session the caller still has to activate. Nothing means that the event was
// handled here or is to be ignored.
std::optional<HostedSession> AuthManager::handleAuthStateChange(AuthEvent event, std::optional<HostedSession> session)
{
    // While a link resolves, resolveAuthLink decides about the session itself, so even a signedOut
    // event is ignored.
    if (isResolvingAuthLink())
        return std::nullopt;
    if (session) {
        if (event == AuthEvent::passwordRecovery) {
            // Entering the mode clears the old session, so the user id and the ready flag that
            // updatePassword demands are set afterwards. No private client exists on this path,
            // and updatePassword falls back to the shared one.
            enterPasswordRecoveryMode();
            m_recoveryUserID = parseUuid(session->user.id);
            setRecoverySessionReady(true);
            return std::nullopt;
        }
        // A session that appears during recovery serves the password change and must not sign the
        // user in.
        if (isPasswordRecoveryMode())
            return std::nullopt;
        // A flow of this manager hands its session on itself: the client's own event for the
        // same sign-in is no second activation.
        if (m_runningFlows > 0 || (m_handedToken && *m_handedToken == session->accessToken))
            return std::nullopt;
        return session;
    }
    // Other events without a session leave the stored account alone.
    if (event == AuthEvent::signedOut)
        clearSession();
    return std::nullopt;
}

QCoro::Task<> AuthManager::resolveInitialSession()
{
    // The activation hook may run long enough for the manager to be destroyed, so the pointer is
    // checked before the next member access.
    const QPointer<AuthManager> self(this);
    if (!isPasswordRecoveryMode()) {
        if (const auto stored = m_backend.client.storedSession()) {
            const HostedSession s = *stored;
            co_await handOn(s);
            if (!self)
                co_return;
        }
    }
    // Reached without a stored session and in recovery mode too, so the initial state does not
    // stay unresolved.
    setResolvingInitialSession(false);
}

QCoro::Task<> AuthManager::handOn(HostedSession session)
{
    // Recorded before the hook runs, so that a client event for the same token arriving meanwhile
    // is recognised in handleAuthStateChange.
    m_handedToken = session.accessToken;
    // A local copy keeps the callable alive if the member is replaced or the manager destroyed
    // during the await. No member is used after it.
    auto hook = onSessionReady;
    if (!hook)
        co_return;
    try {
        co_await hook(session);
    } catch (...) {
        // Activation failures are the application model's to report.
    }
}

QCoro::Task<> AuthManager::signOut()
{
    // The link is cancelled and the local session cleared before the server is asked, so a slow or
    // failing answer does not keep the user signed in on screen.
    cancelAuthLink();
    clearSession();
    HostedBackendClient &client = m_backend.client;
    try {
        co_await client.signOut();
    } catch (...) {
        // Revoking on the server is best effort.
    }
    // The local session goes whatever the client managed.
    m_backend.storage.remove(kHostedSession);
    // Also cancels a link that was opened while the server was answering.
    resetAuthFlow();
}

// --- messages -----------------------------------------------------------------------------

QString AuthManager::failureDescription(const std::exception_ptr &failure)
{
    try {
        // Rethrowing lets the handlers choose by type. The first match wins, so the specific types
        // stand before std::exception.
        std::rethrow_exception(failure);
    } catch (const AuthLinkFailure &e) {
        return e.description();
    } catch (const HostedBackendError &e) {
        // A backend error without a message is shown by its code.
        return e.message().isEmpty() ? e.code() : e.message();
    } catch (const VeskoAPIError &e) {
        return e.description();
    } catch (const TransportError &e) {
        return mapURLError(e).description();
    } catch (const std::exception &e) {
        return unexpectedErrorText(e, QStringLiteral("Auth"));
    } catch (...) {
        return unknownErrorSentence();
    }
}

QString AuthManager::userMessage(const QString &description) const
{
    const QString lower = description.toLower();
    for (const auto &row : messageTable()) {
        if (lower.contains(QLatin1String(row.text)))
            return row.message;
    }
    // During recovery an unknown failure gets a fixed sentence; elsewhere the description itself
    // is shown, without one closing full stop.
    if (isPasswordRecoveryMode())
        return QStringLiteral("Не удалось сохранить новый пароль. Попробуй ещё раз или запроси новое письмо.");
    QString text = description;
    if (text.endsWith(u'.'))
        text.chop(1);
    return text;
}

QString AuthManager::userMessage(const std::exception_ptr &failure) const
{
    // Link failures carry their own text for the user and skip the table, where a word such as
    // "expired" could replace it.
    try {
        std::rethrow_exception(failure);
    } catch (const AuthLinkFailure &e) {
        return e.description();
    } catch (...) {
    }
    // The first pass sees the error's code as well. The overload below matches the plain
    // description and supplies the fallback text.
    const QString match = matchText(failure).toLower();
    for (const auto &row : messageTable()) {
        if (match.contains(QLatin1String(row.text)))
            return row.message;
    }
    return userMessage(failureDescription(failure));
}

// On a match the error text is cleared and true returned, so the caller shows a hint in place of
// an error. The message and the code spell the condition differently, hence two patterns.
bool AuthManager::noteUnconfirmedEmail(const std::exception_ptr &failure)
{
    const QString lower = matchText(failure).toLower();
    if (!lower.contains(QLatin1String("email not confirmed")) && !lower.contains(QLatin1String("email_not_confirmed")))
        return false;
    setAwaitingEmailConfirmation(true);
    setAuthErrorText(std::nullopt);
    return true;
}

// --- sign-in, sign-up, confirmation -------------------------------------------------------

QCoro::Task<> AuthManager::signIn()
{
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    // The email is trimmed but the password is used as typed, since spaces may belong to it.
    const QString email = authEmail().trimmed();
    if (email.isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи email"));
        co_return;
    }
    if (authPassword().isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи пароль"));
        co_return;
    }
    setAuthenticating(true);
    // Copied before the await, so edits made in the field meanwhile do not reach the request.
    const QString password = authPassword();
    HostedBackendClient &client = m_backend.client;
    // The manager may go away while the backend or the activation answers (the application quits).
    const QPointer<AuthManager> self(this);
    std::exception_ptr failure;
    std::optional<HostedSession> session;
    {
        // While this scope lives, handleAuthStateChange ignores sessions reported by the client.
        // No suspension lies between its end and handOn, which records the token and takes over
        // that protection.
        FlowScope flow(this, m_runningFlows);
        try {
            session = co_await client.signInWithPassword(email, password);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!self)
        co_return;
    if (session) {
        const HostedSession s = *session;
        co_await handOn(s);
        if (!self)
            co_return;
    } else if (!noteUnconfirmedEmail(failure)) {
        setAuthErrorText(userMessage(failure));
    } else {
        setAuthInfoText(QStringLiteral("Подтверди email по письму, затем войди снова"));
    }
    // Each path past the checks that finds the manager alive ends here; a return above without
    // this would leave the form busy.
    setAuthenticating(false);
}

QCoro::Task<> AuthManager::signUp()
{
    setAuthReferralError(std::nullopt);
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    const QString firstName = authFirstName().trimmed();
    const QString lastName = authLastName().trimmed();
    const QString email = authEmail().trimmed();
    if (firstName.isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи имя"));
        co_return;
    }
    if (email.isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи email"));
        co_return;
    }
    // Counted in graphemes, so an emoji made of several code points is one character of the eight.
    if (graphemeCount(authPassword()) < 8) {
        setAuthErrorText(kTooSimple);
        co_return;
    }
    if (authPassword() != authConfirmPassword()) {
        setAuthErrorText(kMismatch);
        co_return;
    }
    setAuthenticating(true);

    const QString referral = authReferralCode().trimmed();
    const QString baseURL = serviceBaseURL();
    // A given code is checked before the account is created, so a refused code stops the
    // registration while nothing exists yet. Without an API client the check is skipped.
    if (!referral.isEmpty() && m_api) {
        std::exception_ptr refused;
        try {
            co_await m_api->validateReferralCode(baseURL, referral);
        } catch (...) {
            refused = std::current_exception();
        }
        if (refused) {
            const QString message = failureDescription(refused);
            // The same text goes to the code's own field and to the form's general message.
            setAuthReferralError(message);
            setAuthErrorText(message);
            setAuthenticating(false);
            co_return;
        }
    }

    nlohmann::json metadata = nlohmann::json::object();
    // The system's locale: the application's own default is always Russian.
    metadata["locale"] = QLocale::system().name().toStdString();
    metadata["marketing_consent"] = authMarketingConsent();
    metadata["marketing_consent_version"] = "welcome-2026-11-20";
    metadata["marketing_consent_source"] = "macos-registration";
    if (!firstName.isEmpty())
        metadata["first_name"] = firstName.toStdString();
    if (!lastName.isEmpty())
        metadata["last_name"] = lastName.toStdString();
    if (!referral.isEmpty())
        metadata["referral_code_submitted"] = graphemePrefix(referral, 64).toString().toStdString();

    const QString password = authPassword();
    HostedBackendClient &client = m_backend.client;
    // Kept for after the handler, because co_await is not allowed inside a catch block and the
    // failure path below awaits a second referral check.
    std::exception_ptr failure;
    std::optional<HostedSession> session;
    {
        FlowScope flow(this, m_runningFlows);
        try {
            session = co_await client.signUp(email, password, metadata);
        } catch (...) {
            failure = std::current_exception();
        }
    }
    if (!failure) {
        // The passwords, the code and the consent are used up now. The email stays in the form,
        // since resendConfirmation reads it.
        setAuthPassword(QString());
        setAuthConfirmPassword(QString());
        setAuthReferralCode(QString());
        setAuthMarketingConsent(false);
        // Success without a session means that the address must be confirmed first, so there is
        // nothing to activate yet.
        if (!session) {
            setAwaitingEmailConfirmation(true);
        } else if (const auto stored = client.storedSession()) {
            const HostedSession s = *stored;
            co_await handOn(s);
        }
        setAuthenticating(false);
        co_return;
    }

    // A code that passed the first check may be refused by now, and would then explain the failed
    // registration better than the backend's general error.
    if (!referral.isEmpty() && m_api) {
        std::exception_ptr again;
        try {
            co_await m_api->validateReferralCode(baseURL, referral);
        } catch (...) {
            again = std::current_exception();
        }
        if (again) {
            try {
                std::rethrow_exception(again);
            } catch (const VeskoAPIError &e) {
                // The code is blamed only for a 400 answer whose backend code begins with
                // "referral_". If this second check fails otherwise, say through the network, the
                // registration's own failure is shown.
                if (e.kind() == VeskoAPIError::Kind::api && e.statusCode() == 400 && e.backendCode()
                    && e.backendCode()->startsWith(QLatin1String("referral_")))
                    setAuthReferralError(e.description());
            } catch (...) {
            }
        }
    }
    setAuthErrorText(authReferralError() ? *authReferralError() : userMessage(failure));
    setAuthenticating(false);
}

QCoro::Task<> AuthManager::resendConfirmation()
{
    const QString email = authEmail().trimmed();
    if (email.isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи email, для которого нужно повторить письмо"));
        co_return;
    }
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    // The shared busy flag is not set in this flow; progress shows only through the error and info
    // texts.
    HostedBackendClient &client = m_backend.client;
    std::exception_ptr failure;
    try {
        co_await client.resendSignupConfirmation(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        setAuthErrorText(userMessage(failure));
    else
        setAuthInfoText(QStringLiteral("Письмо отправлено повторно"));
}

// --- recovery and links -------------------------------------------------------------------

QCoro::Task<> AuthManager::requestPasswordReset(std::optional<QString> address)
{
    const QString email = address.value_or(authEmail()).trimmed();
    if (email.isEmpty()) {
        setAuthErrorText(QStringLiteral("Введи email, чтобы восстановить пароль"));
        co_return;
    }
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    setAuthenticating(true);
    // An address passed in replaces the one in the form, so both agree from here on.
    setAuthEmail(email);
    HostedBackendClient &client = m_backend.client;
    std::exception_ptr failure;
    try {
        co_await client.sendPasswordRecovery(email);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        setAuthErrorText(userMessage(failure));
    } else {
        // Stamped only after the letter went out, so a failed request neither opens nor extends
        // the time in which a recovery link is expected.
        m_defaults.setValue(kResetAt, now());
        setAuthInfoText(QStringLiteral("Письмо для восстановления пароля отправлено"));
    }
    setAuthenticating(false);
}

bool AuthManager::isPasswordResetExpected() const
{
    const double requested = m_defaults.doubleValue(kResetAt, 0);
    // Written as a negation so that NaN is refused along with zero, a negative value and a missing
    // entry.
    if (!(requested > 0))
        return false;
    const double current = now();
    // A request stamped far in the future is a changed clock or a planted value, not ours.
    if (requested - current > kResetRequestSkew)
        return false;
    // The limit is inclusive: with a window of 3600 seconds and a request at 1000, a link is
    // expected at 4600 but not at 4601. A stamp slightly ahead of the clock gives a negative age
    // and passes.
    return m_window >= current - requested;
}

bool AuthManager::isPasswordRecoveryLink(const QString &link) const
{
    const QString lower = link.toLower();
    if (lower.contains(QLatin1String("type=recovery")))
        return true;
    if (const auto raw = RawURL::split(link); raw && raw->path.toLower().contains(QLatin1String("recovery")))
        return true;
    if (!isPasswordResetExpected())
        return false;
    for (const char *marker : {"access_token=", "refresh_token=", "code=", "token="}) {
        if (lower.contains(QLatin1String(marker)))
            return true;
    }
    return false;
}

// The fully encoded form keeps the percent escapes, which RawURL::split and queryItems need in
// order to separate the pieces before decoding them.
bool AuthManager::isPasswordRecoveryLink(const QUrl &url) const { return isPasswordRecoveryLink(url.toString(QUrl::FullyEncoded)); }

void AuthManager::handleAuthURL(const QUrl &url) { handleAuthLink(url.toString(QUrl::FullyEncoded)); }

void AuthManager::handleAuthLink(const QString &link)
{
    // Told as it comes: a link refused at once says why where the sign-in pages show.
    const auto opened = qScopeGuard([this] { Q_EMIT authLinkOpened(); });
    // The same link may be delivered twice. Starting over would cancel its running exchange or
    // throw away a recovery session that is already waiting for the new password.
    if (m_activeLink == link && (isResolvingAuthLink() || m_recoverySessionReady))
        return;
    const bool recovery = isPasswordRecoveryLink(link);
    try {
        const auto payload = AuthCallbackPayload::parse(link, recovery);
        // Tokens and hashes are accepted only as the answer to a recovery requested here.
        // "#access_token=a&refresh_token=b" without a pending request is reported as expired. A
        // code passes, since establishSession demands a pending flow for it.
        if (payload.credential.kind != AuthCallbackCredential::Kind::code && !(recovery && isPasswordResetExpected())) {
            setAuthErrorText(AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink));
            return;
        }
    } catch (const AuthLinkFailure &failure) {
        // A link that cannot be read leaves the running work and the session alone; only an
        // idle form learns why.
        if (!isResolvingAuthLink() && !m_recoverySessionReady)
            setAuthErrorText(failure.description());
        return;
    }

    if (m_linkCancel)
        m_linkCancel->cancel();
    // From here on the previous link is stale: its coroutine compares the revision it was given
    // with this one.
    m_linkRevision = QUuid::createUuid();
    const QUuid revision = m_linkRevision;
    m_linkCancel.emplace();
    m_activeLink = link;
    m_recoveryUserID.reset();
    m_recovery.reset();
    setRecoverySessionReady(false);
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    setResolvingAuthLink(true);
    // One event for each link: whoever waits for the previous link holds its event, which that
    // link's coroutine sets when it ends.
    m_linkDone = std::make_shared<AsyncEvent>();
    // Called last because the coroutine runs at once up to its first suspension and relies on the
    // revision, the token and the flags set above.
    resolveAuthLink(QPointer<AuthManager>(this), revision, link, recovery, m_linkCancel->token(), m_linkDone);
}

QCoro::Task<> AuthManager::waitForAuthLink()
{
    // The local copy keeps the event alive if another link replaces the member meanwhile. Before
    // any link has been opened, this returns at once.
    auto done = m_linkDone;
    if (done)
        co_await done->wait();
}

QCoro::Task<HostedSession> AuthManager::establishSession(std::shared_ptr<RecoveryClient> recovery, HostedBackendClient *shared,
                                                         AuthCallbackPayload payload)
{
    // The shared pointer lies in the coroutine frame, so the private client lives through the
    // exchange even if the manager lets go of it.
    HostedBackendClient &client = recovery ? *recovery->client : *shared;
    // Without a pending flow the exchange is refused before the service is asked. The message
    // contains "flow state", which the table turns into the advice to request a new letter.
    if (!client.hasPendingFlow())
        throw HostedBackendError(400, QStringLiteral("flow_state_not_found"), QStringLiteral("invalid flow state"));
    HostedSession session = co_await client.completeAuthLink(payload.credential);
    co_return session;
}

QCoro::Task<> AuthManager::resolveAuthLink(QPointer<AuthManager> self, QUuid revision, QString link, bool recovery,
                                           CancellationToken cancel, std::shared_ptr<AsyncEvent> done)
{
    // Declared first so that every return below releases those who wait in waitForAuthLink.
    SetOnExit finished{done};
    if (!self)
        co_return;
    // The manager's existence is tested first, since the last comparison reads one of its members.
    // A result is stale after destruction, after cancellation or when another link has taken over.
    auto stale = [&] { return !self || cancel.isCancelled() || self->m_linkRevision != revision; };

    AuthCallbackPayload payload;
    try {
        payload = AuthCallbackPayload::parse(link, recovery);
    } catch (const AuthLinkFailure &failure) {
        if (!stale())
            self->setAuthErrorText(failure.description());
        self->finishAuthLink(revision);
        co_return;
    }

    // A recovery link resolves on a client of its own whose session stays in memory; it takes
    // the pending flow (the verifier of the letter requested here) along.
    std::shared_ptr<RecoveryClient> recoveryClient;
    HostedBackendClient *shared = &self->m_backend.client;
    if (recovery) {
        recoveryClient = std::make_shared<RecoveryClient>();
        if (const auto flow = self->m_backend.storage.retrieve(kHostedFlow))
            recoveryClient->storage.store(kHostedFlow, *flow);
        recoveryClient->client = std::make_unique<HostedBackendClient>(shared->config(), recoveryClient->storage, self->m_clock);
    }

    std::exception_ptr failure;
    std::optional<HostedSession> session;
    try {
        session = co_await establishSession(recoveryClient, shared, payload);
    } catch (...) {
        failure = std::current_exception();
    }
    // Nothing may go through self between the await above and this check.
    if (!self)
        co_return;
    if (failure) {
        if (!stale())
            self->setAuthErrorText(self->userMessage(failure));
        self->finishAuthLink(revision);
        co_return;
    }
    if (stale()) {
        self->finishAuthLink(revision);
        co_return;
    }
    if (recovery) {
        // Recovery mode (which forgets the stored account) begins only now that the link's
        // credential has proved itself.
        self->m_backend.storage.remove(kHostedFlow);
        // Entering the mode clears the session and the password fields, so the recovery client,
        // the user id and the ready flag follow it.
        self->enterPasswordRecoveryMode();
        self->m_recovery = recoveryClient;
        self->m_recoveryUserID = parseUuid(session->user.id);
        self->setRecoverySessionReady(true);
        // Comes after the mode change, which sets an info text of its own on first entry.
        self->setAuthInfoText(QStringLiteral("Ссылка проверена. Придумай новый пароль."));
    } else {
        const HostedSession s = *session;
        co_await self->handOn(s);
    }
    if (self)
        self->finishAuthLink(revision);
}

void AuthManager::finishAuthLink(const QUuid &revision)
{
    // An older link must not clear the busy flag or the token of the one that replaced it.
    // m_activeLink is kept, so handleAuthLink can recognise a repeat.
    if (m_linkRevision != revision)
        return;
    setResolvingAuthLink(false);
    m_linkCancel.reset();
}

void AuthManager::enterPasswordRecoveryMode()
{
    // A repeated entry changes nothing, so the texts are not reset and the hook runs once for each
    // entry.
    if (isPasswordRecoveryMode())
        return;
    setPasswordRecoveryCompleted(false);
    storePasswordRecoveryMode(true);
    setAuthErrorText(std::nullopt);
    setAuthInfoText(QStringLiteral("Придумай новый пароль для аккаунта"));
    clearSession();
    setAuthPassword(QString());
    setAuthConfirmPassword(QString());
    if (onRecoveryModeEntered)
        onRecoveryModeEntered();
}

QCoro::Task<> AuthManager::updatePassword()
{
    if (!isPasswordRecoveryMode() || isAuthenticating() || isResolvingAuthLink())
        co_return;
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    // Holding a reference here keeps the private client alive through the awaits, even if
    // cancelAuthLink resets the member.
    const std::shared_ptr<RecoveryClient> recovery = m_recovery;
    // There is no private client when recovery came as a client event and not through a link
    // opened here.
    HostedBackendClient *client = recovery ? recovery->client.get() : &m_backend.client;
    const auto stored = client->storedSession();
    const auto storedUser = stored ? parseUuid(stored->user.id) : std::nullopt;
    // The password may be changed only for the user whom the recovery named: the ready flag, the
    // remembered id and the client's stored session must agree. Otherwise the recovery session no
    // longer counts as ready.
    if (!m_recoverySessionReady || !m_recoveryUserID || !storedUser || *storedUser != *m_recoveryUserID) {
        setRecoverySessionReady(false);
        setAuthErrorText(AuthLinkFailure::description(AuthLinkFailure::Kind::invalidLink));
        co_return;
    }
    if (graphemeCount(authRecoveryPassword()) < 8) {
        setAuthErrorText(kTooSimple);
        co_return;
    }
    if (authRecoveryPassword() != authRecoveryConfirmPassword()) {
        setAuthErrorText(kMismatch);
        co_return;
    }
    setAuthenticating(true);
    const QString password = authRecoveryPassword();
    std::exception_ptr failure;
    try {
        co_await vesko::updatePassword(*client, password);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The recovery session and the typed passwords stay, so the user can correct the password
        // and try again with the same link.
        setAuthErrorText(userMessage(failure));
        setAuthenticating(false);
        co_return;
    }
    setAuthRecoveryPassword(QString());
    setAuthRecoveryConfirmPassword(QString());
    setAuthPassword(QString());
    setAuthConfirmPassword(QString());
    // The request is answered, so a later link without a recovery marker is again taken for an
    // ordinary sign-in.
    m_defaults.remove(kResetAt);
    try {
        // The recovery session ends here and the user signs in with the new password. A failure is
        // ignored because the password has already been changed.
        co_await client->signOut();
    } catch (...) {
    }
    // A private client keeps its session in memory, so only the shared one leaves a stored session
    // to remove.
    if (!recovery)
        m_backend.storage.remove(kHostedSession);
    clearSession();
    setRecoverySessionReady(false);
    m_recoveryUserID.reset();
    m_recovery.reset();
    // Set before the mode is left, so no observer finds both flags false and falls back to the
    // ordinary login view in between.
    setPasswordRecoveryCompleted(true);
    storePasswordRecoveryMode(false);
    if (onRecoveryCompleted)
        onRecoveryCompleted();
    setAuthenticating(false);
}

void AuthManager::cancelAuthLink()
{
    // The new revision turns the running link's finishAuthLink into a no-op, which is why the busy
    // flag and the token are reset here.
    m_linkRevision = QUuid::createUuid();
    if (m_linkCancel)
        m_linkCancel->cancel();
    m_linkCancel.reset();
    // Forgotten so that opening the same link again is not dismissed as a repeat.
    m_activeLink.reset();
    setResolvingAuthLink(false);
    setRecoverySessionReady(false);
    m_recoveryUserID.reset();
    m_recovery.reset();
}

void AuthManager::resetAuthFlow()
{
    // Returns the form to its start but leaves the names and the email, so the user need not type
    // them again.
    cancelAuthLink();
    setAuthErrorText(std::nullopt);
    setAuthInfoText(std::nullopt);
    setAwaitingEmailConfirmation(false);
    storePasswordRecoveryMode(false);
    setPasswordRecoveryCompleted(false);
    setAuthReferralCode(QString());
    setAuthPassword(QString());
    setAuthConfirmPassword(QString());
    setAuthRecoveryPassword(QString());
    setAuthRecoveryConfirmPassword(QString());
}

} // namespace vesko::account

#include "moc_authmanager.cpp"
