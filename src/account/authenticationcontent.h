#pragma once
// @brief AuthenticationContent: the login window's view-model over the sign-in manager.
//
// One object per login window. It keeps only what belongs to the screen (the page, the
// show-password switches, the terms acceptance, the resend deadline, a local validation error,
// an edit counter and the focused input); every entered text, message and busy flag lives in
// the AuthManager, so it survives page changes. The QML pages of Vesko.Account bind to its
// properties and call its invokables; a page never closes the window itself: the window
// routing follows the model's signed-in state.
//
//   AuthenticationContent content(auth, clock);
//   content.goTo(AuthenticationContent::Identity);
//   content.editField(QStringLiteral("authFirstName"), QStringLiteral("Анна"));
//   content.submit();                       // the identity check, then the password page

#include "authmanager.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class Clock;
}

namespace vesko::account {

struct AuthenticationOptions {
    /// The back action of the introduction view; none: no back button.
    std::function<void()> onBack;
    /// A sign-in or recovery link came: the window shows these pages, where its progress and
    /// its message read, in place of the introduction.
    std::function<void()> onLinkArrived;
    /// The product site (consent links), a setting.
    QString siteURL = QStringLiteral("https://vesko.app");
    /// The default mail application, if the desktop names one; and how to start it.
    std::function<std::optional<QString>()> findMailApplication;
    std::function<void(const QString &)> openMailApplication;
};

class AuthenticationContent : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the login window")
    Q_PROPERTY(vesko::account::AuthManager *auth READ auth CONSTANT)
    Q_PROPERTY(int page READ page NOTIFY changed)
    Q_PROPERTY(int content READ content NOTIFY changed)
    Q_PROPERTY(bool termsAccepted READ termsAccepted WRITE setTermsAccepted NOTIFY changed)
    Q_PROPERTY(bool passwordVisible READ passwordVisible WRITE setPasswordVisible NOTIFY changed)
    Q_PROPERTY(bool confirmationVisible READ confirmationVisible WRITE setConfirmationVisible NOTIFY changed)
    Q_PROPERTY(bool resending READ resending NOTIFY changed)
    Q_PROPERTY(QString localError READ localErrorOrEmpty NOTIFY changed)
    Q_PROPERTY(int inputTick READ inputTick NOTIFY changed)
    Q_PROPERTY(int focus READ focus WRITE setFocusField NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion WRITE setReduceMotion NOTIFY changed)
    Q_PROPERTY(bool backVisible READ backVisible NOTIFY changed)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY changed)
    Q_PROPERTY(QString sceneKind READ sceneKind NOTIFY changed)
    Q_PROPERTY(bool sceneSent READ sceneSent NOTIFY changed)
    /// The sign-in scene's view of the password: its strength, never the text.
    Q_PROPERTY(double passwordStrength READ passwordStrength NOTIFY changed)
    /// The scene quiets while a password field has the focus.
    Q_PROPERTY(bool sceneCalm READ sceneCalm NOTIFY changed)
    Q_PROPERTY(QString feedbackError READ feedbackError NOTIFY changed)
    Q_PROPERTY(QString feedbackInfo READ feedbackInfo NOTIFY changed)
    Q_PROPERTY(QString resendTitle READ resendTitle NOTIFY resendChanged)
    Q_PROPERTY(bool resendBlocked READ resendBlocked NOTIFY resendChanged)
    Q_PROPERTY(QString mailSubtitle READ mailSubtitle NOTIFY changed)
    Q_PROPERTY(QString newPasswordSubtitle READ newPasswordSubtitle NOTIFY changed)
    Q_PROPERTY(bool saveEnabled READ saveEnabled NOTIFY changed)
    Q_PROPERTY(bool showReferralNote READ showReferralNote NOTIFY changed)
    Q_PROPERTY(bool showTermsNote READ showTermsNote NOTIFY changed)
    Q_PROPERTY(bool primarySpinner READ primarySpinner NOTIFY changed)
    Q_PROPERTY(bool cardEnabled READ cardEnabled NOTIFY changed)
    Q_PROPERTY(bool hasMailApplication READ hasMailApplication CONSTANT)
    Q_PROPERTY(QString siteURL READ siteURL CONSTANT)

public:
    enum Page { Login, Identity, Password, Confirmation, Reset, ResetSent };
    Q_ENUM(Page)
    enum Field { NoField = -1, FieldName, FieldLastName, FieldEmail, FieldCode, FieldPassword, FieldConfirmation };
    Q_ENUM(Field)
    /// What the page card shows.
    enum Content { LoginContent, IdentityContent, PasswordContent, ResetContent, MailContent, NewPasswordContent, PasswordChangedContent };
    Q_ENUM(Content)

    using Options = AuthenticationOptions;

    AuthenticationContent(AuthManager &auth, Clock &clock, Options options = {}, QObject *parent = nullptr);
    ~AuthenticationContent() override;

    AuthManager *auth() const { return &m_auth; }
    int page() const { return m_page; }
    int content() const;
    bool termsAccepted() const { return m_termsAccepted; }
    void setTermsAccepted(bool value);
    bool passwordVisible() const { return m_passwordVisible; }
    void setPasswordVisible(bool value);
    bool confirmationVisible() const { return m_confirmationVisible; }
    void setConfirmationVisible(bool value);
    bool resending() const { return m_resending; }
    QDateTime resendAt() const { return m_resendAt; }
    std::optional<QString> localError() const { return m_localError; }
    QString localErrorOrEmpty() const { return m_localError.value_or(QString()); }
    int inputTick() const { return m_inputTick; }
    int focus() const { return m_focus; }
    void setFocusField(int field);
    bool reduceMotion() const { return m_reduceMotion; }
    void setReduceMotion(bool value);
    bool backVisible() const;
    bool isBusy() const;
    QString sceneKind() const;
    bool sceneSent() const;
    double passwordStrength() const;
    bool sceneCalm() const { return m_focus == FieldPassword || m_focus == FieldConfirmation; }
    QString feedbackError() const;
    QString feedbackInfo() const;
    /// The resend button's title and state at the clock's current time.
    QString resendTitle() const;
    QString resendTitleAt(const QDateTime &at) const;
    bool resendBlocked() const;
    bool resendBlockedAt(const QDateTime &at) const;
    QString mailSubtitle() const;
    QString newPasswordSubtitle() const;
    bool saveEnabled() const;
    bool showReferralNote() const;
    bool showTermsNote() const;
    bool primarySpinner() const;
    bool cardEnabled() const;
    bool hasMailApplication() const { return m_mailApplication.has_value(); }
    QString siteURL() const { return m_options.siteURL; }
    /// Tasks started by submit() and the resend that have not finished.
    int runningTasks() const { return m_running; }

    Q_INVOKABLE void goTo(int page);
    Q_INVOKABLE void submit();
    /// The edit rule of every text input: `property` names a text property of the manager.
    Q_INVOKABLE void editField(const QString &property, const QString &value);
    /// Return in an input of the current page (the focus order).
    Q_INVOKABLE void fieldReturn(int field);
    Q_INVOKABLE void passwordRowReturn(int field);
    Q_INVOKABLE void resendLetter();
    /// "Запросить новое письмо" of the new-password screen.
    Q_INVOKABLE void requestNewLetter();
    /// "Перейти ко входу" of the password-changed screen.
    Q_INVOKABLE void confirmPasswordChanged();
    Q_INVOKABLE void back();
    Q_INVOKABLE void openMailApplication();
    /// Redraws the countdown (the page's one-second timer calls it).
    Q_INVOKABLE void tick() { Q_EMIT resendChanged(); }

    Q_INVOKABLE static bool isEmailValid(const QString &email);
    Q_INVOKABLE static QString stepLabel(int step);
    Q_INVOKABLE static QString visibilityLabel(const QString &label, bool visible);
    Q_INVOKABLE static QString visibilityIdentifier(const QString &label);

Q_SIGNALS:
    void changed();
    void resendChanged();

private:
    void identityCheck();
    void setLocalError(std::optional<QString> text);
    void setPageDirectly(Page page);
    void setResending(bool value);
    static QCoro::Task<> performSubmit(QPointer<AuthenticationContent> self, Page page);
    static QCoro::Task<> performPasswordUpdate(QPointer<AuthenticationContent> self);
    static QCoro::Task<> performResend(QPointer<AuthenticationContent> self);

    AuthManager &m_auth;
    Clock &m_clock;
    Options m_options;
    std::optional<QString> m_mailApplication;
    Page m_page = Login;
    bool m_termsAccepted = false;
    bool m_passwordVisible = false;
    bool m_confirmationVisible = false;
    bool m_resending = false;
    QDateTime m_resendAt; // invalid: the distant past
    std::optional<QString> m_localError;
    int m_inputTick = 0;
    int m_focus = NoField;
    bool m_reduceMotion = false;
    int m_running = 0;
};

/// The desktop's default mail application (the handler of "mailto"), as a desktop entry path.
std::optional<QString> findDefaultMailApplication();

} // namespace vesko::account
