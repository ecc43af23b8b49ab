/*
 * Queues the links handed over by other launches and works through them in order. Each link goes
 * to the profile sheet, to the sign-in manager directly, or to a question first; an open question
 * stops the loop, and its answer starts it again. The request to reopen the windows is held until
 * the queue is empty and no question is open.
 */
#include "launchhandoff.h"

#include "profilemanager.h"

#include <support/diagnosticlogger.h>

namespace vesko::account {

LaunchHandoff::LaunchHandoff(Account account, Actions actions)
    : m_account(std::move(account))
    , m_actions(std::move(actions))
    , m_self(std::make_shared<LaunchHandoff *>(this))
{
}

// The answer callbacks share this cell, so one that arrives later finds null and returns.
LaunchHandoff::~LaunchHandoff() { *m_self = nullptr; }

void LaunchHandoff::handleActivation(const QStringList &urls)
{
    for (const QString &u : urls)
        m_waiting.append(QUrl(u));
    DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("activated by another launch"));
    // Set after the links are queued; with no links at all, handleWaiting goes straight to reopen.
    m_reopens = true;
    handleWaiting();
}

void LaunchHandoff::openURLs(const QList<QUrl> &urls)
{
    m_waiting.append(urls);
    handleWaiting();
}

void LaunchHandoff::handleWaiting()
{
    while (!m_asking && !m_waiting.isEmpty()) {
        const QUrl url = m_waiting.takeFirst();
        // Any other address is dropped without a message, and the loop goes on with the next one.
        if (url.scheme() != QLatin1String("vesko") || url.host() != QLatin1String("auth"))
            continue;
        // The provider's answer to a deletion's confirmation goes back to the sheet that asked.
        if (ProfileManager *profile = m_account.profile(); profile && profile->takeAuthCallback(url)) {
            DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("deletion confirmation link received"));
            m_actions.presentMainWindow();
            continue;
        }
        // With nobody signed in there is no account to switch away from, so no question is needed.
        if (!m_account.owner.isSignedIn()) {
            openAuthLink(url);
            continue;
        }
        // A link may switch the account: ask first while someone is signed in.
        if (!m_actions.confirmLink)
            continue;
        const auto user = m_account.auth().currentUser();
        const auto [message, informative] =
            authLinkQuestion(m_account.auth().isPasswordRecoveryLink(url), user ? user->email : QString());
        // Set before the question is asked: if the answer comes during the call itself, it clears
        // the flag and this loop must not set it again.
        m_asking = true;
        // Shared because std::function may be copied; with a flag of its own, each copy could
        // answer once more.
        auto answered = std::make_shared<bool>(false);
        m_actions.confirmLink(message, informative, [self = m_self, answered, url](bool open) {
            LaunchHandoff *handoff = *self;
            if (!handoff || std::exchange(*answered, true))
                return;
            handoff->m_asking = false;
            if (open)
                handoff->openAuthLink(url);
            // Takes up the links that waited for this answer, and reopens the windows if it was
            // the last.
            handoff->handleWaiting();
        });
    }
    // The exchange clears the request before acting on it, so a nested and an outer run of this
    // method reopen only once between them.
    if (!m_asking && m_waiting.isEmpty() && std::exchange(m_reopens, false))
        m_actions.reopen();
}

void LaunchHandoff::openAuthLink(const QUrl &url)
{
    // Only the path: the query carries the sign-in code.
    DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("auth link received: ") + url.path());
    // Signed in, with no sign-in of this computer waiting for it: the link cannot complete
    // here, and the welcome page would only cover the person's own window.
    AuthManagerInterface &auth = m_account.auth();
    // A recovery link passes even when no sign-in waits, because it can be opened without one
    // begun here.
    if (auth.currentUser() && !auth.isPasswordRecoveryLink(url) && !auth.awaitsSignInLink()) {
        DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("auth link left alone: no sign-in waits for it"));
        m_actions.showError(linkNotForThisSignIn());
        if (m_actions.presentMainWindow)
            m_actions.presentMainWindow();
        return;
    }
    // The call returns at once, so the login window appears while the link is still being
    // processed.
    auth.handleAuthURL(url);
    m_actions.showLogin();
}

std::pair<QString, QString> LaunchHandoff::authLinkQuestion(bool recovery, const QString &email)
{
    const QString account = email.isEmpty() ? QStringLiteral("Сейчас выполнен вход в аккаунт Vesko.")
                                            : QStringLiteral("Сейчас выполнен вход как ") + email + QLatin1Char('.');
    if (recovery)
        return {QStringLiteral("Открыть ссылку восстановления пароля?"),
                account
                    + QStringLiteral(" Ссылка завершит вход на этом компьютере и предложит задать новый пароль. Открывай, только если сам "
                                     "запросил восстановление.")};
    return {QStringLiteral("Открыть ссылку входа?"),
            account + QStringLiteral(" Ссылка может переключить Vesko на другой аккаунт. Открывай, только если сам запросил это письмо.")};
}

} // namespace vesko::account
