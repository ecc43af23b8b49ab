/*
 * Turns the state of AuthManager, together with the local page, focus and error, into what the
 * sign-in card shows, and passes the user's actions back to the manager. The manager's password
 * recovery flags outrank m_page when content is chosen. submit() and resendLetter() refuse while
 * isBusy(), then start coroutines that hold this object through a QPointer, because it may be
 * destroyed while a request runs. Requests give no result here: success is read from the manager's
 * error texts and flags afterwards. The simple setters emit changed() just on a real change.
 */
#include "authenticationcontent.h"

#include <artwork/ribbonauthscene.h>

#include <support/clock.h>
#include <support/desktopentry.h>
#include <support/graphemes.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaProperty>
#include <QProcess>
#include <QStandardPaths>

#include <cmath>

namespace vesko::account {

namespace {
// Seconds before another letter may be requested.
constexpr int kResendInterval = 30;
} // namespace

AuthenticationContent::AuthenticationContent(AuthManager &auth, Clock &clock, Options options, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_clock(clock)
    , m_options(std::move(options))
{
    // The fallbacks are filled in before the lookup below calls one of them, and later calls can
    // rely on both being set.
    if (!m_options.findMailApplication)
        m_options.findMailApplication = findDefaultMailApplication;
    if (!m_options.openMailApplication)
        m_options.openMailApplication = [](const QString &path) { vesko::launchDesktopEntry(path); };
    // Looked up once, here. The default lookup waits for a child process, so construction may
    // block for about a second.
    m_mailApplication = m_options.findMailApplication();
    connect(&m_auth, &AuthManagerInterface::changed, this, &AuthenticationContent::changed);
    connect(&m_auth, &AuthManagerInterface::changed, this, &AuthenticationContent::resendChanged);
    // The resend title and its block depend on isBusy() and m_resending, so a change of state has
    // to refresh them too.
    connect(this, &AuthenticationContent::changed, this, &AuthenticationContent::resendChanged);
    connect(&m_auth, &AuthManager::authLinkOpened, this, [this] {
        // The callback is optional.
        if (m_options.onLinkArrived)
            m_options.onLinkArrived();
    });
}

AuthenticationContent::~AuthenticationContent() = default;

// --- derived state --------------------------------------------------------------------------

int AuthenticationContent::content() const
{
    // Tested first, so the completed screen wins when both recovery flags are set. m_page keeps
    // its value underneath and shows again once the flags are cleared.
    if (m_auth.isPasswordRecoveryCompleted())
        return PasswordChangedContent;
    if (m_auth.isPasswordRecoveryMode())
        return NewPasswordContent;
    switch (m_page) {
    case Login:
        return LoginContent;
    case Identity:
        return IdentityContent;
    case Password:
        return PasswordContent;
    case Reset:
        return ResetContent;
    case Confirmation:
    // Both pages share one screen; mailSubtitle() tells them apart.
    case ResetSent:
        return MailContent;
    }
    return LoginContent;
}

bool AuthenticationContent::isBusy() const { return m_auth.isAuthenticating() || m_auth.isResolvingAuthLink() || m_resending; }

bool AuthenticationContent::backVisible() const
{
    // Without a callback there is nowhere to go back to, so the button is hidden.
    return m_options.onBack && !m_auth.isPasswordRecoveryMode() && !m_auth.isPasswordRecoveryCompleted();
}

QString AuthenticationContent::sceneKind() const
{
    if (m_auth.isPasswordRecoveryMode() || m_auth.isPasswordRecoveryCompleted())
        return QStringLiteral("login");
    switch (m_page) {
    case Login:
        return QStringLiteral("login");
    case Identity:
        return QStringLiteral("identity");
    case Password:
        return QStringLiteral("password");
    case Confirmation:
    // The reset form already uses the mail scene, before a letter is sent; sceneSent() marks the
    // difference.
    case Reset:
    case ResetSent:
        return QStringLiteral("mail");
    }
    return QStringLiteral("login");
}

bool AuthenticationContent::sceneSent() const
{
    // m_page may still be Confirmation or ResetSent while recovery shows the "login" scene, so the
    // page alone isn't enough.
    return sceneKind() == u"mail" && (m_page == Confirmation || m_page == ResetSent);
}

double AuthenticationContent::passwordStrength() const
{
    return artwork::ribbonPasswordStrength(m_auth.authPassword());
}

QString AuthenticationContent::feedbackError() const
{
    // A local error hides the manager's until it is cleared.
    if (m_localError)
        return *m_localError;
    return m_auth.authErrorText().value_or(QString());
}

QString AuthenticationContent::feedbackInfo() const { return m_auth.authInfoTextOrEmpty(); }

QString AuthenticationContent::resendTitle() const
{
    return resendTitleAt(m_clock.wallNow());
}

bool AuthenticationContent::resendBlocked() const
{
    return resendBlockedAt(m_clock.wallNow());
}

// Seconds are rounded up, so 12.3 s left reads as 13 and the count ends at 1, not 0. Without a
// start time the value is -1, which gives the plain title. A running resend takes precedence over
// the countdown.
QString AuthenticationContent::resendTitleAt(const QDateTime &at) const
{
    if (m_resending)
        return QStringLiteral("Отправляем…");
    const double left = m_resendAt.isValid() ? double(at.msecsTo(m_resendAt)) / 1000.0 : -1;
    const auto remaining = static_cast<long long>(std::ceil(left));
    if (remaining < 1)
        return QStringLiteral("Отправить ещё раз");
    return QStringLiteral("Отправить ещё раз через %1 с").arg(remaining);
}

bool AuthenticationContent::resendBlockedAt(const QDateTime &at) const
{
    const double left = m_resendAt.isValid() ? double(at.msecsTo(m_resendAt)) / 1000.0 : -1;
    // Uses the same rounding as the title, so the block by time ends just when the number
    // disappears. Other requests block the button as well.
    return std::ceil(left) > 0 || isBusy();
}

QString AuthenticationContent::mailSubtitle() const
{
    return m_page == Confirmation ? QStringLiteral("Перейди по ссылке в письме, чтобы подтвердить аккаунт.")
                                  : QStringLiteral("Если аккаунт найден, мы отправили ссылку для нового пароля.");
}

QString AuthenticationContent::newPasswordSubtitle() const
{
    // While the link is being checked the session may not be ready yet; asking in this order keeps
    // the "not confirmed" text from showing too early.
    if (m_auth.isResolvingAuthLink())
        return QStringLiteral("Проверяем ссылку из письма…");
    if (m_auth.isRecoverySessionReady())
        return QStringLiteral("Придумай новый пароль для своего аккаунта.");
    return QStringLiteral("Ссылка не подтверждена. Запроси новое письмо.");
}

bool AuthenticationContent::saveEnabled() const
{
    // Length is counted in graphemes, so a letter with a combining accent is one of the eight. The
    // confirmation needs no length check of its own, as it must equal the password.
    return !isBusy() && m_auth.isRecoverySessionReady() && graphemeCount(m_auth.authRecoveryPassword()) >= 8
           && m_auth.authRecoveryPassword() == m_auth.authRecoveryConfirmPassword();
}

bool AuthenticationContent::showReferralNote() const { return !m_auth.authReferralCode().trimmed().isEmpty(); }

bool AuthenticationContent::showTermsNote() const { return !m_termsAccepted && !isBusy(); }

bool AuthenticationContent::primarySpinner() const { return isBusy() && m_page != Confirmation && m_page != ResetSent; }

bool AuthenticationContent::cardEnabled() const
{
    // The mail pages stay usable while a resend runs; the resend button disables itself.
    if (content() == MailContent)
        return true;
    return !isBusy();
}

// --- plain state ----------------------------------------------------------------------------

void AuthenticationContent::setTermsAccepted(bool value)
{
    if (m_termsAccepted == value)
        return;
    m_termsAccepted = value;
    Q_EMIT changed();
}

void AuthenticationContent::setPasswordVisible(bool value)
{
    if (m_passwordVisible == value)
        return;
    m_passwordVisible = value;
    Q_EMIT changed();
}

void AuthenticationContent::setConfirmationVisible(bool value)
{
    if (m_confirmationVisible == value)
        return;
    m_confirmationVisible = value;
    Q_EMIT changed();
}

void AuthenticationContent::setFocusField(int field)
{
    // An unknown field clears the focus instead of leaving it where it was.
    if (field < NoField || field > FieldConfirmation)
        field = NoField;
    if (m_focus == field)
        return;
    m_focus = field;
    Q_EMIT changed();
}

void AuthenticationContent::setReduceMotion(bool value)
{
    if (m_reduceMotion == value)
        return;
    m_reduceMotion = value;
    Q_EMIT changed();
}

void AuthenticationContent::setLocalError(std::optional<QString> text)
{
    // No error and an empty text are different values here: an empty one still hides the manager's
    // error.
    if (m_localError == text)
        return;
    m_localError = std::move(text);
    Q_EMIT changed();
}

// Changes the page and nothing else. Unlike goTo() it keeps messages, focus and accepted terms, so
// what the manager reported with a request stays visible on the page that follows.
void AuthenticationContent::setPageDirectly(Page page)
{
    if (m_page == page)
        return;
    m_page = page;
    Q_EMIT changed();
}

void AuthenticationContent::setResending(bool value)
{
    if (m_resending == value)
        return;
    m_resending = value;
    Q_EMIT changed();
}

// --- navigation and actions -----------------------------------------------------------------

void AuthenticationContent::goTo(int page)
{
    // Relies on Login being the first and ResetSent the last page of the enum; it also makes the
    // cast below valid.
    if (page < Login || page > ResetSent)
        return;
    // Messages belong to the page being left. Callers that want an error or focus on the new page
    // must set it after goTo(), as it would be wiped here.
    m_auth.setAuthErrorText(std::nullopt);
    m_auth.setAuthInfoText(std::nullopt);
    m_auth.setAuthReferralError(std::nullopt);
    setLocalError(std::nullopt);
    setPageDirectly(Page(page));
    setPasswordVisible(false);
    setConfirmationVisible(false);
    setFocusField(NoField);
    // Going back to the start of a sign-up withdraws the accepted terms; moving on from Identity
    // to Password doesn't touch them.
    if (page == Login || page == Identity)
        setTermsAccepted(false);
}

// Recovery is handled whatever m_page says, since the new password form is then on screen.
// Identity is checked locally and sends no request. The rest goes to performSubmit(), with the
// page copied so that a later change of m_page can't alter which request is handled.
void AuthenticationContent::submit()
{
    if (isBusy())
        return;
    setLocalError(std::nullopt);
    if (m_page == Identity && !m_auth.isPasswordRecoveryMode()) {
        identityCheck();
        return;
    }
    if (m_auth.isPasswordRecoveryMode()) {
        performPasswordUpdate(QPointer<AuthenticationContent>(this));
        return;
    }
    // Refused without a message of its own.
    if (m_page == Password && !m_termsAccepted)
        return;
    performSubmit(QPointer<AuthenticationContent>(this), m_page);
}

QCoro::Task<> AuthenticationContent::performPasswordUpdate(QPointer<AuthenticationContent> self)
{
    ++self->m_running;
    // Taken before the wait, so the manager is reached without going through an object that may be
    // gone. The manager itself has to outlive the request.
    AuthManager &auth = self->m_auth;
    co_await auth.updatePassword();
    if (self)
        --self->m_running;
}

// Runs the request that belongs to the page and moves on if it succeeded. After each wait self is
// tested before it is used, because the view may have been closed meanwhile.
QCoro::Task<> AuthenticationContent::performSubmit(QPointer<AuthenticationContent> self, Page page)
{
    ++self->m_running;
    AuthManager &auth = self->m_auth;
    switch (page) {
    case Login:
        co_await auth.signIn();
        break;
    case Password:
        co_await auth.signUp();
        if (!self)
            co_return;
        if (const auto referral = auth.authReferralError()) {
            // goTo() clears the referral error and the focus, so the text is copied first, and
            // both are set after the move. The user lands on the first step with the code field
            // focused and the reason still shown.
            const QString remembered = *referral;
            self->goTo(Identity);
            auth.setAuthReferralError(remembered);
            self->setFocusField(FieldCode);
        } else if (auth.isAwaitingEmailConfirmation() && !auth.authErrorText()) {
            // With an error, or when no confirmation is awaited, the page stays as it is.
            self->setPageDirectly(Confirmation);
            // Sign-up has just sent the first letter, so the wait starts before any resend.
            self->m_resendAt = self->m_clock.wallNow().addSecs(kResendInterval);
            Q_EMIT self->resendChanged();
        }
        break;
    case Reset:
        co_await auth.requestPasswordReset();
        if (!self)
            co_return;
        // On failure the reset form stays open with the manager's error and no wait starts.
        if (!auth.authErrorText()) {
            self->setPageDirectly(ResetSent);
            self->m_resendAt = self->m_clock.wallNow().addSecs(kResendInterval);
            Q_EMIT self->resendChanged();
        }
        break;
    // Pages without a request of their own end here with no effect.
    default:
        break;
    }
    if (self)
        --self->m_running;
}

// Stops at the first problem and focuses its field: the name is checked before the email. The
// password step opens if both pass; its focus is set after goTo(), which would clear it.
void AuthenticationContent::identityCheck()
{
    if (m_auth.authFirstName().trimmed().isEmpty()) {
        setLocalError(QStringLiteral("Введи своё имя"));
        setFocusField(FieldName);
        return;
    }
    if (isEmailValid(m_auth.authEmail())) {
        goTo(Password);
        setFocusField(FieldPassword);
        return;
    }
    setLocalError(QStringLiteral("Некорректный формат email"));
    setFocusField(FieldEmail);
}

bool AuthenticationContent::isEmailValid(const QString &email)
{
    const QString trimmed = email.trimmed();
    // Empty parts are kept so that "a@@b.c" gives three pieces and fails; without them it would
    // look like two valid ones.
    const QStringList pieces = trimmed.split(u'@', Qt::KeepEmptyParts);
    if (pieces.size() != 2 || pieces[0].isEmpty() || !pieces[1].contains(u'.'))
        return false;
    for (QChar c : trimmed) {
        if (c.isSpace())
            return false;
    }
    return true;
}

// Sets a manager property chosen by name. Names that are unknown, don't start with "auth", aren't
// writable or don't hold a QString are ignored, so a mistyped name has no visible effect.
void AuthenticationContent::editField(const QString &property, const QString &value)
{
    const QMetaObject *meta = m_auth.metaObject();
    const int index = meta->indexOfProperty(property.toLatin1().constData());
    if (index < 0 || !property.startsWith(QLatin1String("auth")))
        return;
    const QMetaProperty prop = meta->property(index);
    if (!prop.isWritable() || prop.metaType().id() != QMetaType::QString)
        return;
    const bool referral = property == u"authReferralCode";
    // Cut at 32 graphemes, not code units, so a composed character isn't split at the end.
    const QString text = referral ? graphemePrefix(value, 32).toString() : value;
    prop.write(&m_auth, text);
    setLocalError(std::nullopt);
    // Editing another field leaves the referral error standing, as it concerns the code alone.
    if (referral)
        m_auth.setAuthReferralError(std::nullopt);
    // Advances on each accepted edit, even if the text is the same as before.
    ++m_inputTick;
    Q_EMIT changed();
}

// Return walks through the identity form from name to last name, email and code, and submits from
// the last. On the login form it goes from email to password. Elsewhere it submits, and submit()
// may still refuse.
void AuthenticationContent::fieldReturn(int field)
{
    if (field == FieldPassword || field == FieldConfirmation) {
        passwordRowReturn(field);
        return;
    }
    if (content() == IdentityContent) {
        if (field == FieldName)
            setFocusField(FieldLastName);
        else if (field == FieldLastName)
            setFocusField(FieldEmail);
        else if (field == FieldEmail)
            setFocusField(FieldCode);
        else if (field == FieldCode)
            submit();
        return;
    }
    if (content() == LoginContent && field == FieldEmail) {
        setFocusField(FieldPassword);
        return;
    }
    submit();
}

void AuthenticationContent::passwordRowReturn(int field)
{
    // content() is asked as well because recovery can cover the Password page; Return in its first
    // field then submits at once.
    if (m_page == Password && field == FieldPassword && content() == PasswordContent) {
        setFocusField(FieldConfirmation);
        return;
    }
    submit();
}

void AuthenticationContent::resendLetter()
{
    if (isBusy())
        return;
    // The wait is checked here too, so the rule holds even when the button's state is out of date.
    if (m_resendAt.isValid() && m_clock.wallNow() < m_resendAt)
        return;
    // Set before the request starts, so that isBusy() turns a second press away.
    setResending(true);
    performResend(QPointer<AuthenticationContent>(this));
}

QCoro::Task<> AuthenticationContent::performResend(QPointer<AuthenticationContent> self)
{
    ++self->m_running;
    AuthManager &auth = self->m_auth;
    // The page decides which letter is repeated: the confirmation for a sign-up, otherwise the
    // password reset.
    if (self->m_page == Confirmation)
        co_await auth.resendConfirmation();
    else
        co_await auth.requestPasswordReset();
    if (!self)
        co_return;
    self->setResending(false);
    // A failed resend starts no new wait, so the user can try again at once.
    if (!auth.authErrorText()) {
        self->m_resendAt = self->m_clock.wallNow().addSecs(kResendInterval);
        Q_EMIT self->resendChanged();
    }
    --self->m_running;
}

void AuthenticationContent::requestNewLetter()
{
    m_auth.resetAuthFlow();
    // Comes after the manager's reset, so that messages left by it are cleared too.
    goTo(Reset);
}

void AuthenticationContent::confirmPasswordChanged()
{
    // This flag outranks m_page in content(); while it is set, the login page would stay hidden.
    m_auth.setPasswordRecoveryCompleted(false);
    goTo(Login);
}

void AuthenticationContent::back()
{
    if (m_options.onBack)
        m_options.onBack();
}

void AuthenticationContent::openMailApplication()
{
    // Does nothing when no mail application was found at construction.
    if (m_mailApplication)
        m_options.openMailApplication(*m_mailApplication);
}

QString AuthenticationContent::stepLabel(int step)
{
    // Steps count from zero: step 0 reads "шаг 1 из 2".
    return QStringLiteral("Создание аккаунта, шаг %1 из 2").arg(step + 1);
}

QString AuthenticationContent::visibilityLabel(const QString &label, bool visible)
{
    const QString verb = visible ? QStringLiteral("Скрыть ") : QStringLiteral("Показать ");
    // A label that begins with the verb "Повтори" doesn't fit after another verb, so a noun phrase
    // replaces it. Others are lowercased: "Пароль" becomes "Показать пароль".
    return verb + (label.startsWith(QStringLiteral("Повтори")) ? QStringLiteral("повтор пароля") : label.toLower());
}

QString AuthenticationContent::visibilityIdentifier(const QString &label) { return QStringLiteral("mac-auth-visibility-") + label; }

// --- the desktop's mail application ----------------------------------------------------------

std::optional<QString> findDefaultMailApplication()
{
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("x-scheme-handler/mailto")});
    // Also false when xdg-mime can't be started. Either way the result is "no mail application",
    // and the caller's thread waits about 1.2 s at worst.
    if (!query.waitForFinished(1000)) {
        query.kill();
        // Gives the killed process time to end before the QProcess is destroyed.
        query.waitForFinished(200);
        return std::nullopt;
    }
    const QString id = QString::fromUtf8(query.readAllStandardOutput()).trimmed();
    // A plain desktop file name is expected. The output is empty when no handler is set, and a
    // slash would make it a path.
    if (id.isEmpty() || id.contains(u'/') || !id.endsWith(QLatin1String(".desktop")))
        return std::nullopt;
    // sizeof counts the closing zero, so 9 - 1 = 8 characters are removed: "mail.desktop" is
    // looked up as "mail".
    return findDesktopEntry(id.chopped(int(sizeof(".desktop") - 1)));
}

} // namespace vesko::account

#include "moc_authenticationcontent.cpp"
