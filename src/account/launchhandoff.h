#pragma once
// @brief What a second launch hands to the running instance: its "vesko://auth" links (a
// deletion's confirmation goes back to the profile sheet that asked, a sign-in link asks first
// while someone is signed in) and then the request to bring the windows back.
//
// The question about a link never holds the caller: it is asked in a window of its own and
// answered later; the links after it wait for that answer, one question at a time, and the
// windows come back once every link of the launch is handled.
//
//   LaunchHandoff handoff({.auth = ..., .owner = owner, .profile = ...},
//                         {.showLogin = ..., .presentMainWindow = ..., .reopen = ..., .confirmLink = ...,
//                          .showError = ...});
//   handoff.handleActivation(urls);

#include "accountowner.h"
#include "authmanagerinterface.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <utility>

namespace vesko::account {

class ProfileManager;

class LaunchHandoff {
public:
    /// Runs once with the person's answer: true to go on.
    using Answer = std::function<void(bool)>;
    struct Actions {
        std::function<void()> showLogin;
        /// Brings the main window forward when it exists.
        std::function<void()> presentMainWindow;
        std::function<void()> reopen;
        /// Asks before an authentication link is opened while signed in (message, informative
        /// text); the answer is true when the user chose to open it. Without one the link is
        /// not opened.
        std::function<void(const QString &, const QString &, Answer)> confirmLink;
        /// Says in the main window why a link was left alone.
        std::function<void(const QString &)> showError;
    };
    /// The account the links are for.
    struct Account {
        std::function<AuthManagerInterface &()> auth;
        AccountOwner &owner;
        /// The profile sheet's manager, when one exists.
        std::function<ProfileManager *()> profile;
    };

    LaunchHandoff(Account account, Actions actions);
    ~LaunchHandoff();

    void handleActivation(const QStringList &urls);
    void openURLs(const QList<QUrl> &urls);
    /// A question about a link waits for its answer.
    bool isAsking() const { return m_asking; }
    /// The texts of that question: message and informative text.
    static std::pair<QString, QString> authLinkQuestion(bool recovery, const QString &email);
    /// What the main window says of a sign-in link that no sign-in here waits for.
    static QString linkNotForThisSignIn()
    {
        return QStringLiteral("Эта ссылка не для входа на этом компьютере: здесь вход не начинали. Ты остаёшься в своём аккаунте.");
    }

private:
    void handleWaiting();
    void openAuthLink(const QUrl &url);

    Account m_account;
    Actions m_actions;
    QList<QUrl> m_waiting;
    bool m_asking = false;
    bool m_reopens = false;
    // Answers that come after the hand-off is gone change nothing.
    std::shared_ptr<LaunchHandoff *> m_self;
};

} // namespace vesko::account
