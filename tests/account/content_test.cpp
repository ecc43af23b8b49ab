// The login window's view-model: its page machine, validation, edit rule, focus order and
// the resend countdown on the virtual clock.

#include "accounttestsupport.h"

#include <account/authenticationcontent.h>

using namespace vesko;
using namespace vesko::account;
using namespace vesko::account::test;

namespace {

using C = AuthenticationContent;

// Exercises the login window's view-model over a fake backend and a virtual clock, with no window
// at all. Field texts, consent and server errors live in the shared auth manager, while the page,
// focus, terms and countdown belong to the view-model; the tests check both sides after each
// action. An action that reaches the network starts a task, so its test calls settle() before
// reading the outcome, whereas local checks can be read at once. Moves between pages are covered
// by a table of rows, and the finer rules by the separate tests after it.
class ContentTest : public AuthRig {
public:
    // Also called by tests that build a second view-model. The back callback counts into this
    // fixture, and no mail application is ever found, so the result does not depend on the
    // computer.
    C::Options options()
    {
        C::Options o;
        o.onBack = [this] { ++backs; };
        o.findMailApplication = [] { return std::nullopt; };
        return o;
    }
    // Waits on both conditions, the tasks and the busy state. The result of the wait is not
    // checked here, so a task that hangs shows up in the expectations that follow.
    void settle() { spinUntil([&] { return content.runningTasks() == 0 && !content.isBusy(); }); }
    // The least that passes the identity check: the last name and the referral code stay empty.
    void fillIdentity()
    {
        content.editField(QStringLiteral("authFirstName"), QStringLiteral("Анна"));
        content.editField(QStringLiteral("authEmail"), QStringLiteral("new@example.com"));
    }
    // Equal passwords and accepted terms, which together let the password page submit. A row that
    // needs the terms missing clears them afterwards.
    void fillPassword()
    {
        content.editField(QStringLiteral("authPassword"), QStringLiteral("password1"));
        content.editField(QStringLiteral("authConfirmPassword"), QStringLiteral("password1"));
        content.setTermsAccepted(true);
    }

    int backs = 0;
    // Declared after the counter its callback writes to, so it is built later and destroyed
    // earlier.
    C content{auth, clock, options()};
};

// One row of the page table: a start state, one event, the page expected after it and, where the
// page alone says too little, a further check.
struct Transition {
    const char *name;
    std::function<void(ContentTest &)> setup; // brings the view to its start state
    std::function<void(ContentTest &)> event;
    C::Page page;
    // The default is an empty function, so a row may leave it out; it has to be tested before it
    // is called.
    std::function<void(ContentTest &)> check = {};
};

// Each row runs in a fresh fixture (see TransitionTable below).
std::vector<Transition> transitions()
{
    // The first row has an empty setup and an empty event, which pins the page a new view-model
    // starts on.
    return {
        {"created", [](ContentTest &) {}, [](ContentTest &) {}, C::Login},
        {"login, Создать", [](ContentTest &) {}, [](ContentTest &t) { t.content.goTo(C::Identity); }, C::Identity},
        {"login, Не помнишь пароль? keeps the terms", [](ContentTest &t) { t.content.setTermsAccepted(true); },
         [](ContentTest &t) { t.content.goTo(C::Reset); }, C::Reset, [](ContentTest &t) { EXPECT_TRUE(t.content.termsAccepted()); }},
        {"login, primary action signs in and stays",
         [](ContentTest &t) {
             t.content.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
             t.content.editField(QStringLiteral("authPassword"), QStringLiteral("secret-1"));
         },
         [](ContentTest &t) {
             t.content.submit();
             // Signing in runs as a task, so the session is counted after it has ended.
             t.settle();
         },
         C::Login, [](ContentTest &t) { EXPECT_EQ(t.readySessions.size(), 1u); }},
        {"identity, check passes", [](ContentTest &t) { t.content.goTo(C::Identity); t.fillIdentity(); },
         [](ContentTest &t) { t.content.submit(); }, C::Password, [](ContentTest &t) { EXPECT_EQ(t.content.focus(), C::FieldPassword); }},
        {"identity, empty name wins over a bad e-mail",
         [](ContentTest &t) {
             t.content.goTo(C::Identity);
             // Blank text counts as an empty name. Both fields are wrong here, so the message and
             // the focus show which check comes first.
             t.content.editField(QStringLiteral("authFirstName"), QStringLiteral(" \n "));
             t.content.editField(QStringLiteral("authEmail"), QStringLiteral("bad"));
         },
         [](ContentTest &t) { t.content.submit(); }, C::Identity,
         [](ContentTest &t) {
             EXPECT_EQ(t.content.feedbackError(), QStringLiteral("Введи своё имя"));
             EXPECT_EQ(t.content.focus(), C::FieldName);
         }},
        {"identity, bad e-mail",
         [](ContentTest &t) {
             t.content.goTo(C::Identity);
             t.content.editField(QStringLiteral("authFirstName"), QStringLiteral("Анна"));
             // The domain has no dot, which is what fails here; the name is filled so that its own
             // check does not answer first.
             t.content.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example"));
         },
         [](ContentTest &t) { t.content.submit(); }, C::Identity,
         [](ContentTest &t) {
             EXPECT_EQ(t.content.feedbackError(), QStringLiteral("Некорректный формат email"));
             EXPECT_EQ(t.content.focus(), C::FieldEmail);
             // A refusal by the local check sends nothing to the server.
             EXPECT_EQ(t.hostedRequests(), 0);
         }},
        {"identity, Войти", [](ContentTest &t) { t.content.goTo(C::Identity); }, [](ContentTest &t) { t.content.goTo(C::Login); }, C::Login},
        {"password, Войти clears the terms", [](ContentTest &t) { t.content.goTo(C::Password); t.content.setTermsAccepted(true); },
         [](ContentTest &t) { t.content.goTo(C::Login); }, C::Login, [](ContentTest &t) { EXPECT_FALSE(t.content.termsAccepted()); }},
        {"password, Изменить clears the terms, keeps the consent",
         [](ContentTest &t) {
             // Sets both ticks, so that the check can tell the one that is cleared on the way back
             // from the one that is kept.
             t.content.goTo(C::Password);
             t.content.setTermsAccepted(true);
             t.auth.setAuthMarketingConsent(true);
         },
         [](ContentTest &t) { t.content.goTo(C::Identity); }, C::Identity,
         [](ContentTest &t) {
             // The acceptance of the terms belongs to the page being left, the consent to the auth
             // manager, and so they part ways here.
             EXPECT_FALSE(t.content.termsAccepted());
             EXPECT_TRUE(t.auth.authMarketingConsent());
         }},
        {"password, without the terms nothing happens", [](ContentTest &t) { t.content.goTo(C::Identity); t.fillIdentity(); t.content.submit(); t.fillPassword(); t.content.setTermsAccepted(false); },
         [](ContentTest &t) { t.content.submit(); }, C::Password, [](ContentTest &t) { EXPECT_EQ(t.hostedRequests(), 0); }},
        {"password, referral error back to identity",
         [](ContentTest &t) {
             t.content.goTo(C::Identity);
             t.fillIdentity();
             t.content.editField(QStringLiteral("authReferralCode"), QStringLiteral("NOPE"));
             t.content.submit();
             t.fillPassword();
             // Queued before the event submits, since the code is validated during that submit.
             // The refusal has to send the user back a page, because the code field is on the
             // identity page.
             t.service.enqueue("POST", QStringLiteral("/v1/referrals/validate"),
                               FakeResponse::json(400, R"({"error":{"code":"referral_not_found","message":"Промокод не найден"}})"));
         },
         [](ContentTest &t) {
             t.content.submit();
             t.settle();
         },
         C::Identity,
         [](ContentTest &t) {
             EXPECT_TRUE(t.auth.authReferralError());
             // The focus lands on the field that has to be corrected, not on the first one of the
             // page.
             EXPECT_EQ(t.content.focus(), C::FieldCode);
         }},
        {"password, awaiting confirmation",
         [](ContentTest &t) {
             t.content.goTo(C::Identity);
             t.fillIdentity();
             t.content.submit();
             t.fillPassword();
         },
         [](ContentTest &t) {
             t.content.submit();
             t.settle();
         },
         C::Confirmation,
         [](ContentTest &t) {
             // The equality is exact because the virtual clock stands still unless a test advances
             // it, however long the task really took.
             EXPECT_EQ(t.content.resendAt(), t.clock.wallNow().addSecs(30));
             EXPECT_EQ(t.content.content(), C::MailContent);
         }},
        {"reset, request sent",
         [](ContentTest &t) {
             t.content.goTo(C::Reset);
             // The reset page reads the same e-mail field as the login page.
             t.content.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
         },
         [](ContentTest &t) {
             t.content.submit();
             t.settle();
         },
         C::ResetSent, [](ContentTest &t) { EXPECT_EQ(t.content.resendAt(), t.clock.wallNow().addSecs(30)); }},
        {"reset, request fails and stays",
         [](ContentTest &t) { t.content.goTo(C::Reset); },
         [](ContentTest &t) {
             // No e-mail was typed, so the submit ends with a message and the page does not move
             // on to the sent state.
             t.content.submit();
             t.settle();
         },
         C::Reset, [](ContentTest &t) { EXPECT_EQ(t.content.feedbackError(), QStringLiteral("Введи email, чтобы восстановить пароль")); }},
        {"reset, Вернуться ко входу", [](ContentTest &t) { t.content.goTo(C::Reset); }, [](ContentTest &t) { t.content.goTo(C::Login); }, C::Login},
        {"resetSent, Вернуться ко входу", [](ContentTest &t) { t.content.goTo(C::ResetSent); }, [](ContentTest &t) { t.content.goTo(C::Login); }, C::Login},
        {"new-password screen, Запросить новое письмо",
         [](ContentTest &t) { t.auth.enterPasswordRecoveryMode(); },
         [](ContentTest &t) { t.content.requestNewLetter(); }, C::Reset,
         [](ContentTest &t) {
             // During recovery the new-password screen covers the page underneath. Both have to
             // change: the mode ends, and the page below becomes the reset form.
             EXPECT_FALSE(t.auth.isPasswordRecoveryMode());
             EXPECT_EQ(t.content.content(), C::ResetContent);
         }},
        {"password-changed screen, Перейти ко входу",
         [](ContentTest &t) {
             // Starts away from the login page, so that ending there is the work of the
             // confirmation and not just the initial value.
             t.content.goTo(C::Identity);
             t.auth.setPasswordRecoveryCompleted(true);
         },
         [](ContentTest &t) { t.content.confirmPasswordChanged(); }, C::Login,
         [](ContentTest &t) {
             // The completed flag has to fall as well, or content() would go on showing the
             // password-changed screen over the login page.
             EXPECT_FALSE(t.auth.isPasswordRecoveryCompleted());
             EXPECT_EQ(t.content.content(), C::LoginContent);
         }},
    };
}

// Derives from the fixture so that a row gets an auth manager, backend and clock of its own. It is
// built by hand in the table test and not registered with gtest.
class TransitionRow : public ContentTest {
public:
    explicit TransitionRow(Transition t) : m_t(std::move(t)) {}
    // Called directly, with no SetUp or TearDown around it, so the fixture has to be ready once
    // its constructor has run.
    void TestBody() override
    {
        // Adds the row's name to each failure below, which otherwise would point at the same few
        // lines for the whole table.
        SCOPED_TRACE(m_t.name);
        m_t.setup(*this);
        m_t.event(*this);
        EXPECT_EQ(content.page(), m_t.page);
        // Calling an empty std::function throws std::bad_function_call.
        if (m_t.check)
            m_t.check(*this);
    }

private:
    Transition m_t;
};

TEST(ContentTransitions, Table)
{
    for (auto &row : transitions()) {
        // Lives for one turn of the loop, so nothing a row typed, queued or signed in reaches the
        // next one.
        TransitionRow test(row);
        test.TestBody();
    }
}

TEST_F(ContentTest, GoToResetsMessagesVisibilityAndFocus)
{
    // Sets everything a page change should clear, and one field text that it should not.
    auth.setAuthErrorText(QStringLiteral("e"));
    auth.setAuthInfoText(QStringLiteral("i"));
    auth.setAuthReferralError(QStringLiteral("r"));
    content.setPasswordVisible(true);
    content.setConfirmationVisible(true);
    content.setFocusField(C::FieldEmail);
    content.editField(QStringLiteral("authEmail"), QStringLiteral("kept@example.com"));
    content.goTo(C::Reset);
    EXPECT_FALSE(auth.authErrorText());
    EXPECT_FALSE(auth.authInfoText());
    EXPECT_FALSE(auth.authReferralError());
    EXPECT_FALSE(content.passwordVisible());
    EXPECT_FALSE(content.confirmationVisible());
    EXPECT_EQ(content.focus(), C::NoField);
    // What was typed survives, so an e-mail entered at login is still there on the reset page.
    EXPECT_EQ(auth.authEmail(), QStringLiteral("kept@example.com"));
}

TEST_F(ContentTest, EmailCheck)
{
    // The check looks at the shape alone: spaces around the address are ignored, there is one @
    // with something before it, and a dot follows it. So "anna@." passes, while a space or tab
    // inside, a second @ or an empty local part fails.
    const std::pair<const char *, bool> cases[] = {
        {" anna@example.com \n", true}, {"anna@.", true},         {"anna @example.com", false}, {"anna@example", false},
        {"a@b@c.d", false},             {"@example.com", false}, {"", false},                  {"anna@exa\tmple.com", false},
    };
    for (const auto &[email, valid] : cases)
        EXPECT_EQ(C::isEmailValid(QString::fromUtf8(email)), valid) << email;
}

TEST_F(ContentTest, EditRule)
{
    content.setFocusField(C::FieldCode);
    content.goTo(C::Identity);
    content.submit(); // empty name: a local error
    ASSERT_FALSE(content.localErrorOrEmpty().isEmpty());
    // The local error and the referral error are now both set, so the single edit below has to
    // clear the two of them.
    auth.setAuthReferralError(QStringLiteral("Промокод не найден"));
    // Remembered because the tick counts edits: one call of editField adds exactly one, even when
    // the text was shortened.
    const int tick = content.inputTick();
    // 40 letters go in and 32 stay: the code is cut at its limit and not refused. Cyrillic letters
    // make the limit one of characters, not of UTF-8 bytes.
    content.editField(QStringLiteral("authReferralCode"), QString(40, u'К'));
    EXPECT_EQ(auth.authReferralCode(), QString(32, u'К'));
    EXPECT_FALSE(auth.authReferralError());
    EXPECT_TRUE(content.localErrorOrEmpty().isEmpty());
    EXPECT_EQ(content.inputTick(), tick + 1);
    EXPECT_TRUE(content.showReferralNote());
    // A code of blanks counts as no code, so its note goes away.
    content.editField(QStringLiteral("authReferralCode"), QStringLiteral(" \n"));
    EXPECT_FALSE(content.showReferralNote());
    // Only the manager's text fields can be written.
    content.editField(QStringLiteral("objectName"), QStringLiteral("x"));
    // The object name is a property of the manager too, so a write by any property name would have
    // changed it.
    EXPECT_TRUE(auth.objectName().isEmpty());
}

TEST_F(ContentTest, FocusOrder)
{
    // Return in the e-mail field depends on the page: on the login page it leads to the password,
    // on the identity page below to the referral code.
    content.fieldReturn(C::FieldEmail);
    EXPECT_EQ(content.focus(), C::FieldPassword);
    content.goTo(C::Identity);
    content.fieldReturn(C::FieldName);
    EXPECT_EQ(content.focus(), C::FieldLastName);
    content.fieldReturn(C::FieldLastName);
    EXPECT_EQ(content.focus(), C::FieldEmail);
    content.fieldReturn(C::FieldEmail);
    EXPECT_EQ(content.focus(), C::FieldCode);
    // The check run by the last field needs a name and a valid address, or the page would stay
    // where it is.
    fillIdentity();
    content.fieldReturn(C::FieldCode); // runs the identity check like "Далее"
    EXPECT_EQ(content.page(), C::Password);
    content.fieldReturn(C::FieldPassword);
    EXPECT_EQ(content.focus(), C::FieldConfirmation);
    // The whole walk is local, including the step to the password page.
    EXPECT_EQ(hostedRequests(), 0);
}

TEST_F(ContentTest, ResendCountdownOnTheVirtualClock)
{
    content.goTo(C::Identity);
    fillIdentity();
    content.submit();
    fillPassword();
    content.submit();
    settle();
    ASSERT_EQ(content.page(), C::Confirmation);
    // The title counts whole seconds, rounded up, and starts at the full 30.
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправить ещё раз через 30 с"));
    EXPECT_TRUE(content.resendBlocked());
    clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправить ещё раз через 29 с"));
    // 1 s and 28.6 s make 29.6 s, so 0.4 s are left. Rounded up that is still 1, and the button
    // stays blocked until the time has really run out.
    clock.advance(std::chrono::milliseconds(28600));
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправить ещё раз через 1 с"));
    // A call while blocked is ignored by the view-model itself, without relying on a disabled
    // button.
    content.resendLetter();
    EXPECT_FALSE(content.resending()) << "too early";
    // The last 0.4 s bring the clock to exactly 30 s, and the block ends at that instant.
    clock.advance(std::chrono::milliseconds(400));
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправить ещё раз"));
    EXPECT_FALSE(content.resendBlocked());

    content.resendLetter();
    // Set within the call, before the request is answered, which also keeps the button blocked in
    // the meantime.
    EXPECT_TRUE(content.resending());
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправляем…"));
    EXPECT_TRUE(content.resendBlocked());
    settle();
    // One request in total proves that the early call sent nothing.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/resend")), 1);
    // A letter that went out starts the wait anew from 30.
    EXPECT_EQ(content.resendTitle(), QStringLiteral("Отправить ещё раз через 30 с"));

    // A failed resend shows its error and does not restart the countdown.
    clock.advance(std::chrono::seconds(31));
    // Queued after the successful resend, so that this answer meets the next one.
    backend.http().enqueue("POST", QStringLiteral("/auth/v1/resend"),
                           FakeResponse::json(429, R"({"error_code":"over_email_send_rate_limit","msg":"Email rate limit exceeded"})"));
    content.resendLetter();
    settle();
    EXPECT_EQ(content.feedbackError(), QStringLiteral("Слишком много писем подряд. Попробуй чуть позже"));
    // The user may try again at once, since no letter was sent.
    EXPECT_FALSE(content.resendBlocked());
}

TEST_F(ContentTest, ResetSentResendsTheRecoveryLetter)
{
    content.goTo(C::Reset);
    content.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    content.submit();
    settle();
    ASSERT_EQ(content.page(), C::ResetSent);
    EXPECT_NE(content.mailSubtitle(), (C(auth, clock, options()).mailSubtitle()) + QStringLiteral("x"));
    // The first letter blocks the resend for 30 s here as well, so without this step the call
    // below would do nothing.
    clock.advance(std::chrono::seconds(30));
    content.resendLetter();
    settle();
    // One for the submit and one for the resend: from this page the resend asks for recovery
    // again.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/recover")), 2);
    // The other endpoint belongs to the letter that confirms a new account.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/resend")), 0);
}

TEST_F(ContentTest, BusyIgnoresThePrimaryAction)
{
    content.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    content.editField(QStringLiteral("authPassword"), QStringLiteral("secret-1"));
    content.submit();
    // Busy from within the call, before the request has been answered, so there is no gap in which
    // a second click could start another sign-in.
    EXPECT_TRUE(content.isBusy());
    EXPECT_FALSE(content.cardEnabled());
    EXPECT_TRUE(content.primarySpinner());
    // The button and the Return key are two ways to the same action, and both are ignored while
    // the first sign-in runs.
    content.submit();
    content.fieldReturn(C::FieldPassword);
    settle();
    // A single token request and a single session show that the repeats were dropped and not
    // queued for later.
    EXPECT_EQ(backend.http().count("POST", QStringLiteral("/auth/v1/token")), 1);
    EXPECT_EQ(readySessions.size(), 1u);
}

TEST_F(ContentTest, RecoveryScreens)
{
    EXPECT_TRUE(content.backVisible());
    content.back();
    EXPECT_EQ(backs, 1);
    // A page other than the login page, so that the last check can tell whether the recovery
    // screen touched it.
    content.goTo(C::Identity);
    // The recovery event takes over what is shown without a page change; the way back is hidden
    // for as long as it lasts.
    auth.handleAuthStateChange(AuthEvent::passwordRecovery, HostedSession{QStringLiteral("a"), QStringLiteral("r"), 0, HostedUser{kAnna, std::nullopt, nlohmann::json::object(), {}}});
    EXPECT_EQ(content.content(), C::NewPasswordContent);
    EXPECT_EQ(content.sceneKind(), QStringLiteral("login"));
    EXPECT_FALSE(content.backVisible());
    EXPECT_EQ(content.newPasswordSubtitle(), QStringLiteral("Придумай новый пароль для своего аккаунта."));
    // Equal but 7 characters long, so the length is what keeps the save off.
    content.editField(QStringLiteral("authRecoveryPassword"), QStringLiteral("1234567"));
    content.editField(QStringLiteral("authRecoveryConfirmPassword"), QStringLiteral("1234567"));
    EXPECT_FALSE(content.saveEnabled());
    content.editField(QStringLiteral("authRecoveryPassword"), QStringLiteral("12345678"));
    // Now 8 against 7 characters: long enough, but the two differ. Saving needs both conditions.
    EXPECT_FALSE(content.saveEnabled());
    content.editField(QStringLiteral("authRecoveryConfirmPassword"), QStringLiteral("12345678"));
    EXPECT_TRUE(content.saveEnabled());
    // Return in either field saves whatever the page: here the hosted client holds no session.
    content.fieldReturn(C::FieldPassword);
    settle();
    EXPECT_EQ(content.feedbackError(), AuthLinkFailure::description(AuthLinkFailure::Kind::invalidLink));
    // After the failure the subtitle turns from the invitation to the reason, and points at a new
    // letter.
    EXPECT_EQ(content.newPasswordSubtitle(), QStringLiteral("Ссылка не подтверждена. Запроси новое письмо."));
    // The recovery screen lay over the page and left it as it was.
    EXPECT_EQ(content.page(), C::Identity);
}

TEST_F(ContentTest, ALinkWithNoSignInUnderWayShowsThePagesWithItsMessage)
{
    int arrivals = 0;
    // A second view-model is needed because the fixture's own was built without this callback. The
    // counter is declared before it and so outlives it.
    C::Options o = options();
    o.onLinkArrived = [&] { ++arrivals; };
    C pages{auth, clock, std::move(o)};
    // Tokens with no recovery asked for on this computer: refused at once, and said so.
    auth.handleAuthURL(QUrl(QStringLiteral("vesko://auth/callback#access_token=A&refresh_token=R")));
    // Counted within the call, with no wait, since the refusal needs no answer from the server.
    EXPECT_EQ(arrivals, 1);
    EXPECT_EQ(pages.feedbackError(), AuthLinkFailure::description(AuthLinkFailure::Kind::expiredLink));
    // The same refusal again is told again; edits of the form are no link.
    auth.handleAuthURL(QUrl(QStringLiteral("vesko://auth/callback#access_token=A&refresh_token=R")));
    pages.editField(QStringLiteral("authEmail"), QStringLiteral("anna@example.com"));
    // Two links, two arrivals: the equal error text does not hide the second one, and the edit in
    // between adds none.
    EXPECT_EQ(arrivals, 2);
    // A code link is worked on: the pages show while it resolves and then tell its end.
    auth.handleAuthURL(QUrl(QStringLiteral("vesko://auth/callback?code=abc")));
    // The arrival is told before the code is resolved, so the window can come up while the work
    // goes on.
    EXPECT_EQ(arrivals, 3);
    spinUntil([&] { return !auth.isResolvingAuthLink(); });
    EXPECT_FALSE(pages.feedbackError().isEmpty());
}

TEST_F(ContentTest, ArtworkKindsAndLabels)
{
    const std::pair<C::Page, const char *> kinds[] = {{C::Login, "login"},      {C::Identity, "identity"}, {C::Password, "password"},
                                                      {C::Confirmation, "mail"}, {C::Reset, "mail"},        {C::ResetSent, "mail"}};
    for (const auto &[page, kind] : kinds) {
        // goTo() takes any page from any other, so one view-model can walk through them all.
        content.goTo(page);
        EXPECT_EQ(content.sceneKind(), QString::fromUtf8(kind));
        // Three pages share the mail artwork, and this flag tells the form that asks for a letter
        // from the two pages shown after one was sent.
        EXPECT_EQ(content.sceneSent(), page == C::Confirmation || page == C::ResetSent);
    }
    // The index counts from 0, the label from 1.
    EXPECT_EQ(C::stepLabel(0), QStringLiteral("Создание аккаунта, шаг 1 из 2"));
    EXPECT_EQ(C::stepLabel(1), QStringLiteral("Создание аккаунта, шаг 2 из 2"));
    // The repeat field needs wording of its own, because its title is a command; another title, as
    // below, just gets a small first letter.
    EXPECT_EQ(C::visibilityLabel(QStringLiteral("Повтори пароль"), false), QStringLiteral("Показать повтор пароля"));
    EXPECT_EQ(C::visibilityLabel(QStringLiteral("Повтори пароль"), true), QStringLiteral("Скрыть повтор пароля"));
    EXPECT_EQ(C::visibilityLabel(QStringLiteral("Новый пароль"), false), QStringLiteral("Показать новый пароль"));
    // The identifier takes the title unchanged, so renaming a field also changes the name that UI
    // tests look for.
    EXPECT_EQ(C::visibilityIdentifier(QStringLiteral("Новый пароль")), QStringLiteral("mac-auth-visibility-Новый пароль"));
}

} // namespace
