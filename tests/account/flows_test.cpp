// Sign-in, sign-up, confirmation, the message table, password recovery and link handling,
// against the fake hosted backend on the virtual clock.

#include "accounttestsupport.h"
#include "typedsettings.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <nlohmann/json.hpp>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

// Settings key of the reset stamp. requestPasswordReset writes it as seconds since the epoch, a
// finished password change removes it, and some tests write it directly to move the request in
// time.
const QString kResetAt = QStringLiteral("Vesko.passwordResetRequestedAt");
// The expected link texts come from AuthLinkFailure itself, so the tests check which kind of
// failure is reported and don't repeat its wording.
const QString kExpired = AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink);
const QString kInvalid = AuthLinkFailure::description(AuthLinkFailure::Kind::invalidLink);

// Fixture shared by all tests here. It adds form filling, a recovery link and canned replies to
// AuthRig. GoogleTest builds a new fixture object for each test, so form values, stored accounts
// and queued replies don't carry over from one test to the next.
class FlowTest : public AuthRig {
protected:
    // The name and the email carry stray blanks on purpose: the request must hold them trimmed,
    // while the form must still show them as typed.
    void fillSignUp()
    {
        auth.setAuthFirstName(QStringLiteral("  Анна "));
        auth.setAuthEmail(QStringLiteral(" new@example.com "));
        auth.setAuthPassword(QStringLiteral("password1"));
        auth.setAuthConfirmPassword(QStringLiteral("password1"));
    }
    // Gives the body of the latest sign-up request, or a null JSON value if none was sent, so a
    // caller should check for an object before reading keys.
    nlohmann::json lastSignUpBody()
    {
        const auto requests = backend.http().requests("POST", QStringLiteral("/auth/v1/signup"));
        return requests.empty() ? nlohmann::json() : nlohmann::json::parse(requests.back().body.toStdString());
    }
    /// A recovery requested here, and the letter's code link for Anna.
    QString requestRecoveryLink()
    {
        // The order matters: the reset request is what leaves a code challenge and a redirect in
        // the backend, and the next lines read both. A second call therefore builds a link for the
        // second request.
        auth.setAuthEmail(QStringLiteral("anna@example.com"));
        runTask(auth.requestPasswordReset());
        const QString code = backend.issueAuthCode(kAnna, backend.lastCodeChallenge());
        // The redirect already ends in a query with the state, so the code is appended with an
        // ampersand, as in ...recovery?state=S&code=C.
        return backend.lastRedirect() + QStringLiteral("&code=") + code;
    }
    // Builds a successful token reply for the given user, to be queued on the token endpoint. The
    // refresh token is derived from the user, so two users never share one. A delay holds the
    // reply back, which leaves the link resolving while the test does something else.
    static FakeResponse sessionReply(const QString &user, std::chrono::milliseconds delay = {})
    {
        FakeResponse r = FakeResponse::json(
            200, QByteArray::fromStdString(nlohmann::json{{"access_token", tokenFor(user, 1'900'000'000).toStdString()},
                                                          {"refresh_token", "r-" + user.toStdString()},
                                                          {"expires_in", 3600},
                                                          {"user", {{"id", user.toStdString()}}}}
                                               .dump()));
        r.delay = delay;
        return r;
    }
    // Builds a 400 reply whose message is the text under test. The error code counts towards the
    // description that picks the user's message, so it is a neutral "x" that matches no entry in
    // the table.
    static FakeResponse errorReply(const char *message, std::chrono::milliseconds delay = {})
    {
        FakeResponse r = FakeResponse::json(400, QByteArray::fromStdString(nlohmann::json{{"error_code", "x"}, {"msg", message}}.dump()));
        r.delay = delay;
        return r;
    }
};

// --- sign-in --------------------------------------------------------------------------------

TEST_F(FlowTest, SignInChecksTheFormBeforeTheNetwork)
{
    // An email of blanks and a line break counts as empty. The password is filled in, so the email
    // alone can cause the refusal.
    auth.setAuthEmail(QStringLiteral("  \n"));
    auth.setAuthPassword(QStringLiteral("x"));
    runTask(auth.signIn());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Введи email"));
    auth.setAuthEmail(QStringLiteral("anna@example.com"));
    auth.setAuthPassword(QString());
    runTask(auth.signIn());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Введи пароль"));
    EXPECT_EQ(hostedRequests(), 0);
    EXPECT_FALSE(auth.isAuthenticating());

    // A password of one space is a password.
    auth.setAuthPassword(QStringLiteral(" "));
    runTask(auth.signIn());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Неверный email или пароль"));
    // The two refused attempts added nothing to the count, so this single request belongs to the
    // one-blank password. The email is trimmed before the check, the password is not.
    EXPECT_EQ(hostedRequests(), 1);
}

TEST_F(FlowTest, SignInHandsTheSessionOnOnceAndKeepsNoTokenInTheSettings)
{
    // The client's own event for this sign-in goes through the manager as the model does it.
    HostedAuthEvents events(client);
    int activatedByEvents = 0;
    // Counts the events for which handleAuthStateChange returns true, meaning the caller should
    // activate the session. The event of the sign-in itself must not count, because signIn already
    // hands its session over through readySessions and the model would otherwise activate it
    // twice.
    QObject::connect(&events, &HostedAuthEvents::authStateChanged, [&](AuthEvent e, std::optional<HostedSession> s) {
        if (auth.handleAuthStateChange(e, s))
            ++activatedByEvents;
    });
    events.start();

    bool busyDuringRequest = false;
    // The busy flag is sampled at the moment the server receives the request. It is down again
    // once runTask returns, so a check after the call could not see it.
    QObject::connect(&backend.http(), &FakeHttpServer::requestReceived, [&] { busyDuringRequest = auth.isAuthenticating(); });
    auth.setAuthEmail(QStringLiteral(" anna@example.com "));
    auth.setAuthPassword(QStringLiteral("secret-1"));
    runTask(auth.signIn());
    EXPECT_TRUE(busyDuringRequest);
    EXPECT_FALSE(auth.isAuthenticating());
    // This has to be an ASSERT: the lines below index the first element, which would be undefined
    // behaviour on an empty list.
    ASSERT_EQ(readySessions.size(), 1u);
    EXPECT_EQ(readySessions[0].user.id, kAnna);
    EXPECT_EQ(activatedByEvents, 0);
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_EQ(auth.authPassword(), QStringLiteral("secret-1")) << "the form keeps its values";

    // The model stores it; the settings file then holds the account but no token.
    auth.storeSession(readySessions[0].accessToken, readySessions[0].user.id);
    runTask(client.refreshSession());
    EXPECT_EQ(activatedByEvents, 1) << "a refreshed token is the model's to adopt";
    // The raw file is read instead of asking the settings for known keys, so a token saved under
    // any key would show up.
    QFile file(settingsPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // Finding the account ID proves that the file has been written. Without it the three absence
    // checks below would also pass on an empty file.
    EXPECT_TRUE(text.contains(kAnna.toUtf8()));
    EXPECT_FALSE(text.contains(readySessions[0].accessToken.toUtf8()));
    EXPECT_FALSE(text.contains(readySessions[0].refreshToken.toUtf8()));
    EXPECT_FALSE(text.contains("secret-1"));
}

TEST_F(FlowTest, SignInOfAnUnconfirmedAccountAwaitsTheLetter)
{
    // These credentials sign in normally in the test above. The queued reply takes the place of
    // the backend's own answer and forces the unconfirmed case.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"),
                           FakeResponse::json(400, R"({"error_code":"email_not_confirmed","msg":"Email not confirmed"})"));
    auth.setAuthEmail(QStringLiteral("anna@example.com"));
    auth.setAuthPassword(QStringLiteral("secret-1"));
    runTask(auth.signIn());
    EXPECT_FALSE(auth.authErrorText());
    // Sign-in handles this failure apart from the general message table: the text goes to the info
    // line and not to the error line, and it differs from what userMessage gives for the same
    // description.
    EXPECT_EQ(auth.authInfoText(), QStringLiteral("Подтверди email по письму, затем войди снова"));
    EXPECT_TRUE(auth.isAwaitingEmailConfirmation());
    EXPECT_TRUE(readySessions.empty());
}

// --- sign-up --------------------------------------------------------------------------------

TEST_F(FlowTest, SignUpValidatesInOrder)
{
    // One row is one filled form and the first complaint expected from it.
    struct Case {
        const char *first, *email, *password, *repeat, *message;
    };
    // Rows pass one more check each time while later fields may still be wrong, which fixes the
    // order name, email, password length, repeat. In the first row everything is missing, yet the
    // name is reported. In the fourth the repeat differs too, but length wins: seven letters with
    // a combining accent are 14 UTF-16 units and still count as 7, below 8. The last password has
    // exactly 8 characters, so it gets as far as the comparison.
    const Case cases[] = {
        {" \n", "", "", "", "Введи имя"},
        {"Анна", " ", "", "", "Введи email"},
        {"Анна", "a@b.c", "1234567", "1234567", "Пароль слишком простой. Минимум 8 символов"},
        // Seven user-perceived characters, more code units.
        {"Анна", "a@b.c", "e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301e\u0301", "", "Пароль слишком простой. Минимум 8 символов"},
        {"Анна", "a@b.c", "12345678", "12345679", "Пароли не совпадают"},
    };
    for (const auto &c : cases) {
        auth.setAuthFirstName(QString::fromUtf8(c.first));
        auth.setAuthEmail(QString::fromUtf8(c.email));
        auth.setAuthPassword(QString::fromUtf8(c.password));
        auth.setAuthConfirmPassword(QString::fromUtf8(c.repeat));
        runTask(auth.signUp());
        EXPECT_EQ(auth.authErrorText(), QString::fromUtf8(c.message));
    }
    // Neither the hosted backend nor the service that validates referral codes may be contacted
    // for a form that fails these checks.
    EXPECT_EQ(hostedRequests(), 0);
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(FlowTest, SignUpSendsTheMetadataAndWaitsForTheConfirmation)
{
    fillSignUp();
    auth.setAuthMarketingConsent(true);
    // Two blanks and 80 letters must arrive as exactly 64 letters. That also fixes the order of
    // the steps: cutting to 64 before trimming would leave only 62.
    auth.setAuthReferralCode(QStringLiteral("  ") + QString(80, u'R'));
    // A filled referral code is validated with the service before the account is created, so the
    // approval must be queued before signUp runs.
    service.enqueue("POST", QStringLiteral("/v1/referrals/validate"), FakeResponse::json(200, "{}"));
    runTask(auth.signUp());

    const auto body = lastSignUpBody();
    ASSERT_TRUE(body.is_object());
    EXPECT_EQ(body["email"], "new@example.com");
    EXPECT_EQ(body["password"], "password1");
    const auto &data = body["data"];
    EXPECT_EQ(data["first_name"], "Анна");
    // A last name that was not filled in is left out of the metadata, not sent as an empty string.
    EXPECT_FALSE(data.contains("last_name"));
    EXPECT_EQ(data["referral_code_submitted"], std::string(64, 'R'));
    EXPECT_EQ(data["marketing_consent"], true);
    EXPECT_EQ(data["marketing_consent_version"], "welcome-2026-11-20");
    EXPECT_EQ(data["marketing_consent_source"], "macos-registration");
    // The type alone is checked, because the value may depend on the machine that runs the test.
    EXPECT_TRUE(data["locale"].is_string());
    EXPECT_TRUE(backend.lastRedirect().startsWith(QStringLiteral("vesko://auth/callback")));

    EXPECT_TRUE(auth.isAwaitingEmailConfirmation());
    EXPECT_FALSE(auth.authErrorText());
    // Once the letter is on its way, the passwords, the referral code and the consent are cleared.
    // The name and the email stay exactly as typed, blanks included, so resending the letter needs
    // no new input.
    EXPECT_TRUE(auth.authPassword().isEmpty());
    EXPECT_TRUE(auth.authConfirmPassword().isEmpty());
    EXPECT_TRUE(auth.authReferralCode().isEmpty());
    EXPECT_FALSE(auth.authMarketingConsent());
    EXPECT_EQ(auth.authFirstName(), QStringLiteral("  Анна "));
    EXPECT_EQ(auth.authEmail(), QStringLiteral(" new@example.com "));
    EXPECT_TRUE(readySessions.empty());
    EXPECT_FALSE(auth.isAuthenticating());
}

TEST_F(FlowTest, SignUpWithoutReferralSendsNoReferralKey)
{
    fillSignUp();
    auth.setAuthLastName(QStringLiteral(" Каренина "));
    runTask(auth.signUp());
    // The metadata is copied, not bound by reference, because the body it belongs to is a
    // temporary that is gone after this statement.
    const auto data = lastSignUpBody()["data"];
    EXPECT_EQ(data["last_name"], "Каренина");
    EXPECT_FALSE(data.contains("referral_code_submitted"));
    // With no code entered, the validation step is skipped altogether.
    EXPECT_EQ(service.requests().size(), 0u);
}

TEST_F(FlowTest, ARejectedReferralCodeCreatesNoAccount)
{
    fillSignUp();
    auth.setAuthReferralCode(QStringLiteral("nope"));
    service.enqueue("POST", QStringLiteral("/v1/referrals/validate"),
                    FakeResponse::json(400, R"({"error":{"code":"referral_not_found","message":"Промокод не найден"}})"));
    runTask(auth.signUp());
    // Validation runs first, so a refused code stops the flow before an account exists at the
    // backend.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/signup")), 0);
    ASSERT_TRUE(auth.authReferralError());
    EXPECT_FALSE(auth.authReferralError()->isEmpty());
    // The same text appears beside the referral field and as the form's error, and the password
    // below is kept so that the user can correct the code and try again.
    EXPECT_EQ(auth.authErrorText(), auth.authReferralError());
    EXPECT_FALSE(auth.isAuthenticating());
    EXPECT_EQ(auth.authPassword(), QStringLiteral("password1"));
}

TEST_F(FlowTest, AFailedSignUpChecksTheReferralAgain)
{
    fillSignUp();
    // First pass, without a referral code: the failure is reported as it is and no validation
    // takes place.
    auth.setAuthEmail(QStringLiteral("anna@example.com")); // already registered
    runTask(auth.signUp());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Пользователь с таким email уже существует"));

    auth.setAuthReferralCode(QStringLiteral("FRIEND"));
    // The replies are used in the order they were queued. The first approves the code before
    // sign-up. The second answers the repeated check made after the backend has refused the
    // account.
    service.enqueue("POST", QStringLiteral("/v1/referrals/validate"), FakeResponse::json(200, "{}"));
    service.enqueue("POST", QStringLiteral("/v1/referrals/validate"),
                    FakeResponse::json(400, R"({"error":{"code":"referral_self","message":"Нельзя пригласить себя"}})"));
    runTask(auth.signUp());
    EXPECT_EQ(service.count("POST", QStringLiteral("/v1/referrals/validate")), 2);
    ASSERT_TRUE(auth.authReferralError());
    // The referral's reason replaces the message about the existing account, which would otherwise
    // be shown as in the first pass.
    EXPECT_EQ(auth.authErrorText(), auth.authReferralError());
}

TEST_F(FlowTest, ResendConfirmation)
{
    auth.setAuthEmail(QStringLiteral("   "));
    runTask(auth.resendConfirmation());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Введи email, для которого нужно повторить письмо"));
    // The request below must carry the address without the leading blank, though the form field
    // has it.
    auth.setAuthEmail(QStringLiteral(" new@example.com"));
    runTask(auth.resendConfirmation());
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_EQ(auth.authInfoText(), QStringLiteral("Письмо отправлено повторно"));
    const auto requests = backend.http().requests("POST", QStringLiteral("/auth/v1/resend"));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body.toStdString())["email"], "new@example.com");
    EXPECT_EQ(nlohmann::json::parse(requests[0].body.toStdString())["type"], "signup");

    backend.http().enqueue("POST", QStringLiteral("/auth/v1/resend"),
                           FakeResponse::json(429, R"({"error_code":"over_email_send_rate_limit","msg":"Email rate limit exceeded"})"));
    runTask(auth.resendConfirmation());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Слишком много писем подряд. Попробуй чуть позже"));
    // A failed resend must also clear the success text left by the previous one, or the form would
    // show both at once.
    EXPECT_FALSE(auth.authInfoText());
}

// --- messages -------------------------------------------------------------------------------

TEST_F(FlowTest, MessageTableInOrder)
{
    // Shared by the first rows, where the session, the code verifier or the flow state does not
    // fit the link. They ask for a new letter to be opened on this computer.
    const QString retry = QStringLiteral("Не удалось подтвердить восстановление. Запроси новое письмо и открой ссылку на этом компьютере.");
    // Descriptions are matched by fragments regardless of letter case, and the first matching rule
    // wins. "expired and weak password" fits two rules and must give the expired text, so that
    // rule has to stay ahead of the weak password rule. The last two rows match nothing: the text
    // passes through, and a final full stop is dropped, so both variants give the same result.
    const std::pair<const char *, QString> cases[] = {
        {"Auth session missing!", retry},
        {"Session Not Found", retry},
        {"invalid code verifier", retry},
        {"invalid flow state, no valid flow state found", retry},
        {"PKCE failed", retry},
        {"Token has EXPIRED or is invalid", kExpired},
        {"otp_expired", kExpired},
        {"Invalid token: signature", kExpired},
        {"expired and weak password", kExpired},
        {"New password should be different from the old password.", QStringLiteral("Новый пароль должен отличаться от прежнего.")},
        {"same password", QStringLiteral("Новый пароль должен отличаться от прежнего.")},
        {"Weak password", QStringLiteral("Выбери более надёжный пароль: не менее 8 символов.")},
        {"weak_password", QStringLiteral("Выбери более надёжный пароль: не менее 8 символов.")},
        {"Invalid login credentials", QStringLiteral("Неверный email или пароль")},
        {"User already registered", QStringLiteral("Пользователь с таким email уже существует")},
        {"EMAIL RATE LIMIT EXCEEDED", QStringLiteral("Слишком много писем подряд. Попробуй чуть позже")},
        {"over_email_send_rate_limit", QStringLiteral("Слишком много писем подряд. Попробуй чуть позже")},
        {"Email not confirmed", QStringLiteral("Сначала подтверди email по письму")},
        {"email_not_confirmed", QStringLiteral("Сначала подтверди email по письму")},
        {"Signup is disabled", QStringLiteral("Регистрация сейчас недоступна")},
        {"Network unreachable", QStringLiteral("Проблема с сетью. Проверь подключение")},
        {"no internet", QStringLiteral("Проблема с сетью. Проверь подключение")},
        {"Something odd happened.", QStringLiteral("Something odd happened")},
        {"Something odd happened", QStringLiteral("Something odd happened")},
    };
    for (const auto &[description, message] : cases) {
        SCOPED_TRACE(description);
        EXPECT_EQ(auth.userMessage(QString::fromUtf8(description)), message);
        // Each row goes through both overloads, so a plain description and an exception that
        // carries it must not drift apart.
        const auto failure = std::make_exception_ptr(HostedBackendError(400, QString(), QString::fromUtf8(description)));
        EXPECT_EQ(auth.userMessage(failure), message);
    }
    EXPECT_EQ(auth.userMessage(std::make_exception_ptr(AuthLinkFailure(AuthLinkFailure::Kind::invalidLink))), kInvalid);
    // The backend's error code counts as part of its description.
    EXPECT_EQ(auth.userMessage(std::make_exception_ptr(HostedBackendError(422, QStringLiteral("weak_password"), QStringLiteral("Nope.")))),
              QStringLiteral("Выбери более надёжный пароль: не менее 8 символов."));

    // In recovery mode an unknown failure reads as the recovery text.
    auth.enterPasswordRecoveryMode();
    EXPECT_EQ(auth.userMessage(QStringLiteral("Something odd happened.")),
              QStringLiteral("Не удалось сохранить новый пароль. Попробуй ещё раз или запроси новое письмо."));
}

// --- recovery -------------------------------------------------------------------------------

TEST_F(FlowTest, RequestPasswordReset)
{
    auth.setAuthEmail(QStringLiteral("  "));
    runTask(auth.requestPasswordReset());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Введи email, чтобы восстановить пароль"));
    // A refused request must leave no stamp, since the stamp is what opens the window in which
    // recovery links are accepted.
    EXPECT_FALSE(settings.contains(kResetAt));

    // The address given as an argument is written into the form already trimmed, unlike text set
    // through setAuthEmail, which keeps its blanks.
    runTask(auth.requestPasswordReset(QStringLiteral("  anna@example.com \n")));
    EXPECT_EQ(auth.authEmail(), QStringLiteral("anna@example.com"));
    EXPECT_EQ(auth.authInfoText(), QStringLiteral("Письмо для восстановления пароля отправлено"));
    // Both sides read the test clock, so the stamp can be compared with the current second
    // directly.
    EXPECT_DOUBLE_EQ(settings.doubleValue(kResetAt), double(clock.wallNow().toSecsSinceEpoch()));
    EXPECT_TRUE(backend.lastRedirect().startsWith(QStringLiteral("vesko://auth/recovery?state=")));
    EXPECT_FALSE(auth.isAuthenticating());
}

TEST_F(FlowTest, RecoveryToANewPasswordNeverSignsTheRecoverySessionIn)
{
    const QString link = requestRecoveryLink();
    int entered = 0, completed = 0;
    auth.onRecoveryModeEntered = [&] { ++entered; };
    auth.onRecoveryCompleted = [&] { ++completed; };
    auth.handleAuthLink(link);
    // handleAuthLink only starts the resolution and returns. Until waitForAuthLink has run, the
    // link is pending and the mode must not have changed.
    EXPECT_TRUE(auth.isResolvingAuthLink());
    EXPECT_FALSE(auth.isPasswordRecoveryMode()) << "recovery begins once the link has yielded a session";
    runTask(auth.waitForAuthLink());

    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_TRUE(auth.isPasswordRecoveryMode());
    EXPECT_TRUE(auth.isRecoverySessionReady());
    EXPECT_EQ(auth.recoveryUserID(), parseUuid(kAnna));
    EXPECT_EQ(auth.authInfoText(), QStringLiteral("Ссылка проверена. Придумай новый пароль."));
    EXPECT_EQ(entered, 1);
    EXPECT_TRUE(readySessions.empty());
    EXPECT_FALSE(storage.retrieve(QStringLiteral("session"))) << "the recovery session lives in memory only";
    EXPECT_FALSE(settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    // The recovery session is reachable through this separate client, while readySessions, the
    // storage and the settings have just been shown to hold nothing of it.
    ASSERT_TRUE(auth.recoveryClient());
    EXPECT_TRUE(auth.recoveryClient()->storedSession());

    // Too short: refused, the recovery session stays.
    auth.setAuthRecoveryPassword(QStringLiteral("1234567"));
    auth.setAuthRecoveryConfirmPassword(QStringLiteral("1234567"));
    runTask(auth.updatePassword());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("Пароль слишком простой. Минимум 8 символов"));
    EXPECT_TRUE(auth.isRecoverySessionReady());

    auth.setAuthRecoveryPassword(QStringLiteral("new-secret"));
    auth.setAuthRecoveryConfirmPassword(QStringLiteral("new-secret"));
    runTask(auth.updatePassword());
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_TRUE(auth.isPasswordRecoveryCompleted());
    EXPECT_FALSE(auth.isPasswordRecoveryMode());
    EXPECT_FALSE(auth.isRecoverySessionReady());
    // Removing the stamp closes the window, so the finished request cannot let in another token
    // link.
    EXPECT_FALSE(settings.contains(kResetAt));
    EXPECT_FALSE(settings.contains(QStringLiteral("Vesko.sessionAccountID")));
    EXPECT_TRUE(auth.authRecoveryPassword().isEmpty());
    EXPECT_EQ(completed, 1);
    EXPECT_FALSE(auth.isAuthenticating());
    // The recovery session is ended at the backend as well, with exactly one logout.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/logout")), 1);
    EXPECT_TRUE(readySessions.empty());

    // The new password signs in.
    auth.setAuthEmail(QStringLiteral("anna@example.com"));
    auth.setAuthPassword(QStringLiteral("new-secret"));
    runTask(auth.signIn());
    // A count of one covers the whole test: recovery added no session, and this ordinary sign-in
    // added the first.
    EXPECT_EQ(readySessions.size(), 1u);
}

TEST_F(FlowTest, ARecoveryLinkSignsTheCurrentAccountOutOnlyOnceItResolved)
{
    // Another account is signed in before the recovery link is opened. It must survive a link that
    // fails to resolve.
    auth.storeSession(QStringLiteral("t"), kBoris);
    const QString link = requestRecoveryLink();
    // The link itself carries a properly issued code. The queued error makes the exchange fail,
    // and its text falls under the "open the link on this computer" message.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), errorReply("invalid flow state"));
    auth.handleAuthLink(link);
    runTask(auth.waitForAuthLink());
    EXPECT_EQ(auth.authErrorText(),
              QStringLiteral("Не удалось подтвердить восстановление. Запроси новое письмо и открой ссылку на этом компьютере."));
    EXPECT_FALSE(auth.isPasswordRecoveryMode());
    EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.sessionAccountID")), kBoris);
}

TEST_F(FlowTest, TokenLinksOnlyInsideTheWindowAfterARequestMadeHere)
{
    // This link carries its tokens in the fragment instead of a code to exchange, so it is
    // accepted only shortly after a reset requested here.
    QString tokens = QStringLiteral("vesko://auth/recovery?state=s#access_token=A&refresh_token=R&type=recovery");
    // No request made here: refused before any network call.
    auth.handleAuthLink(tokens);
    EXPECT_EQ(auth.authErrorText(), kExpired);
    // The refusal happens inside handleAuthLink itself: no resolution is started, so there is
    // nothing to wait for.
    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_EQ(hostedRequests(), 0);

    auth.setAuthEmail(QStringLiteral("anna@example.com"));
    runTask(auth.requestPasswordReset());
    const int afterRequest = hostedRequests();
    // The link now carries the state of the request just made, which leaves the age of the request
    // as the one thing that varies below.
    tokens.replace(QStringLiteral("state=s"), QStringLiteral("state=") + lastState());
    const QString code = QStringLiteral("vesko://auth/callback?code=X");

    // 1799 s after the request the window is still open. The 2 s added further down make 1801 s,
    // and it is closed.
    clock.advance(std::chrono::seconds(1799));
    EXPECT_TRUE(auth.isPasswordResetExpected());
    // A callback link with a code does not say what it is for, so it counts as recovery while a
    // reset is expected and stops doing so after the window.
    EXPECT_TRUE(auth.isPasswordRecoveryLink(code));
    auth.handleAuthLink(tokens);
    EXPECT_TRUE(auth.isResolvingAuthLink()) << "accepted at 1799 s";
    // The resolution is cancelled so that the same link can be offered again once the window has
    // closed.
    auth.cancelAuthLink();

    clock.advance(std::chrono::seconds(2));
    EXPECT_FALSE(auth.isPasswordResetExpected());
    EXPECT_FALSE(auth.isPasswordRecoveryLink(code));
    // The recovery path marks a link as recovery at any time, and its letter case does not matter.
    EXPECT_TRUE(auth.isPasswordRecoveryLink(QStringLiteral("vesko://auth/Recovery?code=X")));
    // The cancelled resolution has to finish before the requests are counted, otherwise one of its
    // own could fall between the two counts.
    runTask(auth.waitForAuthLink());
    const int before = hostedRequests();
    auth.handleAuthLink(tokens);
    EXPECT_EQ(auth.authErrorText(), kExpired);
    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_EQ(hostedRequests(), before);
    EXPECT_GE(before, afterRequest);
}

TEST_F(FlowTest, AResetRequestStampedInTheFutureIsNotExpected)
{
    const double now = double(clock.wallNow().toSecsSinceEpoch());
    // The stamp is set by hand to imitate a clock that was moved back after the request. 60 s
    // ahead is tolerated and 3600 s ahead is not, so the limit lies somewhere between.
    settings.setValue(kResetAt, now + 60);
    EXPECT_TRUE(auth.isPasswordResetExpected()) << "a small skew is tolerated";
    settings.setValue(kResetAt, now + 3600);
    EXPECT_FALSE(auth.isPasswordResetExpected());
    settings.setValue(kResetAt, 0.0);
    EXPECT_FALSE(auth.isPasswordResetExpected());
}

TEST_F(FlowTest, ALinkOpenedWhileAnotherResolvesSilencesTheFirst)
{
    // Going through the client gives lastState() a state for the callback links without touching
    // the form in auth.
    runTask(client.resendSignupConfirmation(QStringLiteral("anna@example.com")));
    const QString state = lastState();
    // The replies are taken in the order the requests arrive: A gets a session after 150 ms, B an
    // error after 600 ms. A's answer therefore lands while B is still pending.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), sessionReply(kAnna, std::chrono::milliseconds(150)));
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), errorReply("B went wrong.", std::chrono::milliseconds(600)));
    const QString a = QStringLiteral("vesko://auth/callback?state=%1&code=a").arg(state);
    const QString b = QStringLiteral("vesko://auth/callback?state=%1&code=b").arg(state);

    // A's session comes back while B's link still resolves.
    int replies = 0;
    // Context object for the connection below. It is declared after the counter and so destroyed
    // before it, which breaks the connection while the counter still exists.
    QObject watch;
    // The server's count shows only that a request has arrived. Watching the client's own network
    // manager tells when A's reply has come back.
    auto *network = client.findChild<QNetworkAccessManager *>();
    ASSERT_TRUE(network);
    QObject::connect(network, &QNetworkAccessManager::finished, &watch, [&] { ++replies; });
    auth.handleAuthLink(a);
    // B may be opened only after A's request has arrived, or the two queued replies could go to
    // the wrong links.
    spinUntil([&] { return backend.http().count("POST", QStringLiteral("/auth/v1/token")) == 1; });
    auth.handleAuthLink(b);
    spinUntil([&] { return backend.http().count("POST", QStringLiteral("/auth/v1/token")) == 2; });
    ASSERT_TRUE(vesko::test::spinUntil([&] { return replies >= 1; })) << "A's session never came back";
    // One more pass of the event loop lets handlers queued by A's reply run, so the checks below
    // don't pass merely because they came too early.
    QCoreApplication::processEvents();
    EXPECT_TRUE(readySessions.empty());
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_TRUE(auth.isResolvingAuthLink());
    EXPECT_EQ(auth.activeAuthLink(), b);

    runTask(auth.waitForAuthLink());
    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_EQ(auth.authErrorText(), QStringLiteral("B went wrong"));
    EXPECT_TRUE(readySessions.empty());
}

TEST_F(FlowTest, TheSameLinkTwiceResolvesOnceUnlessItFailed)
{
    runTask(client.resendSignupConfirmation(QStringLiteral("anna@example.com")));
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), errorReply("bad code", std::chrono::milliseconds(100)));
    const QString link = QStringLiteral("vesko://auth/callback?state=%1&code=a").arg(lastState());
    // The link is offered twice without running the event loop in between, so the second call
    // meets a resolution that is still pending.
    auth.handleAuthLink(link);
    const QUuid revision = auth.authLinkRevision();
    auth.handleAuthLink(link);
    // An unchanged revision shows that the repeat started no new resolution, and the single
    // request counted below confirms it.
    EXPECT_EQ(auth.authLinkRevision(), revision);
    runTask(auth.waitForAuthLink());
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/token")), 1);
    // After a failure the same link is not treated as a repeat: the user may try it again, and a
    // second request goes out.
    auth.handleAuthLink(link);
    runTask(auth.waitForAuthLink());
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/token")), 2);
}

TEST_F(FlowTest, AConfirmationLinkHandsItsSessionOn)
{
    runTask(client.resendSignupConfirmation(QStringLiteral("anna@example.com")));
    const QString code = backend.issueAuthCode(kAnna, QString());
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), sessionReply(kAnna));
    auth.handleAuthLink(QStringLiteral("vesko://auth/callback?state=%1&code=%2").arg(lastState(), code));
    // No reset was requested in this test, so the callback link is taken as a confirmation, and
    // its session goes to readySessions instead of starting recovery.
    EXPECT_FALSE(auth.isPasswordRecoveryMode());
    runTask(auth.waitForAuthLink());
    ASSERT_EQ(readySessions.size(), 1u);
    EXPECT_EQ(readySessions[0].user.id, kAnna);
    EXPECT_FALSE(auth.authErrorText());
}

TEST_F(FlowTest, AnUnreadableLinkChangesNothing)
{
    auth.storeSession(QStringLiteral("t"), kAnna);
    runTask(client.resendSignupConfirmation(QStringLiteral("anna@example.com")));
    // The delayed error keeps the good link pending while the unreadable ones are tried. The
    // revision and the request count taken below are the state they must leave alone.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), errorReply("slow", std::chrono::milliseconds(100)));
    const QString good = QStringLiteral("vesko://auth/callback?state=%1&code=a").arg(lastState());
    auth.handleAuthLink(good);
    const QUuid revision = auth.authLinkRevision();
    const int requests = hostedRequests();

    // An empty code, a code given twice, and a recovery link with neither code nor tokens. While
    // another link resolves, they must not even set the form's error.
    for (const char *bad : {"vesko://auth/callback?code=", "vesko://auth/callback?code=a&code=b", "vesko://auth/recovery?type=recovery"}) {
        auth.handleAuthLink(QString::fromUtf8(bad));
        EXPECT_EQ(auth.authLinkRevision(), revision);
        EXPECT_EQ(auth.activeAuthLink(), good);
        EXPECT_TRUE(auth.isResolvingAuthLink());
        EXPECT_FALSE(auth.isPasswordRecoveryMode());
        EXPECT_FALSE(auth.authErrorText());
        EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.sessionAccountID")), kAnna);
    }
    EXPECT_EQ(hostedRequests(), requests);
    runTask(auth.waitForAuthLink());

    // Idle, the form learns why the link is no good, and nothing else changes.
    auth.handleAuthLink(QStringLiteral("vesko://auth/callback?error=access_denied"));
    EXPECT_EQ(auth.authErrorText(), kExpired);
    EXPECT_EQ(settings.stringValue(QStringLiteral("Vesko.sessionAccountID")), kAnna);
    EXPECT_FALSE(auth.isResolvingAuthLink());
}

TEST_F(FlowTest, ResetAuthFlowDuringAResolutionSilencesIt)
{
    runTask(client.resendSignupConfirmation(QStringLiteral("anna@example.com")));
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), sessionReply(kAnna, std::chrono::milliseconds(100)));
    auth.handleAuthLink(QStringLiteral("vesko://auth/callback?state=%1&code=a").arg(lastState()));
    auth.setAuthPassword(QStringLiteral("typed"));
    auth.resetAuthFlow();
    // Checked before the event loop runs again, so the reset must take effect at once, although
    // the session reply is still on its way.
    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_TRUE(auth.authPassword().isEmpty());
    runTask(auth.waitForAuthLink());
    EXPECT_TRUE(readySessions.empty());
    EXPECT_FALSE(auth.isResolvingAuthLink());
    EXPECT_FALSE(auth.authErrorText());
}

TEST_F(FlowTest, UpdatePasswordNeedsTheRecoveringUsersSession)
{
    HostedSession recovering;
    recovering.accessToken = QStringLiteral("a");
    recovering.refreshToken = QStringLiteral("r");
    recovering.user.id = kAnna;
    // Recovery is entered here through the client's event and not through a link, which records
    // Anna as the user whose password may be changed.
    auth.handleAuthStateChange(AuthEvent::passwordRecovery, recovering);
    ASSERT_TRUE(auth.isRecoverySessionReady());
    // The hosted client holds another user's session.
    runTask(client.signInWithPassword(QStringLiteral("boris@example.com"), QStringLiteral("secret-2")));
    auth.setAuthRecoveryPassword(QStringLiteral("new-secret"));
    auth.setAuthRecoveryConfirmPassword(QStringLiteral("new-secret"));
    runTask(auth.updatePassword());
    // The session in use belongs to Boris while recovery was begun for Anna. The update is refused
    // before any request is sent, otherwise the new password would be set on his account. Recovery
    // also stops being ready, so a new link is needed.
    EXPECT_EQ(auth.authErrorText(), kInvalid);
    EXPECT_FALSE(auth.isRecoverySessionReady());
    EXPECT_EQ(backend.http().count("PUT", QStringLiteral("/auth/v1/user")), 0);
}

TEST_F(FlowTest, UpdatePasswordWaitsForTheLink)
{
    const QString link = requestRecoveryLink();
    auth.handleAuthLink(link);
    runTask(auth.waitForAuthLink());
    // A ready recovery session is required first: the update below can then be held back only by
    // the second link and not by a missing session.
    ASSERT_TRUE(auth.isRecoverySessionReady());
    // Queued before the second reset is requested, which is fine because that request goes to
    // another endpoint and leaves this reply for the link's code exchange.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/token"), errorReply("slow", std::chrono::milliseconds(100)));
    auth.handleAuthLink(requestRecoveryLink());
    auth.setAuthRecoveryPassword(QStringLiteral("new-secret"));
    auth.setAuthRecoveryConfirmPassword(QStringLiteral("new-secret"));
    runTask(auth.updatePassword());
    EXPECT_FALSE(auth.authErrorText()) << "nothing happens while a link resolves";
    EXPECT_EQ(backend.http().count("PUT", QStringLiteral("/auth/v1/user")), 0);
    // The pending link is allowed to finish so that its task does not outlive the test.
    runTask(auth.waitForAuthLink());
}

} // namespace
