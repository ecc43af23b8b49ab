/*
 * Routes the links another launch passes over, then asks for the windows. Each authentication link
 * is offered to the profile manager first, then confirmed if someone is signed in, and only then
 * given to sign-in. The model is held by reference and must outlive this object. The actions for
 * login, main window and reopening are called unchecked, so they must be set; only the
 * confirmation may be left empty.
 */
#include "launchhandoff.h"

#include "diagnosticlogger.h"

#include <account/profilemanager.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPushButton>

namespace vesko::app {

LaunchHandoff::LaunchHandoff(AppModel &model, Actions actions)
    : m_model(model)
    , m_actions(std::move(actions))
{
}

void LaunchHandoff::handleActivation(const QStringList &urls)
{
    QList<QUrl> links;
    for (const QString &u : urls)
        links.append(QUrl(u));
    if (!links.isEmpty())
        openURLs(links);
    DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("activated by another launch"));
    // Runs after the links are handled, and also when there were none or the user refused them.
    m_actions.reopen();
}

void LaunchHandoff::openURLs(const QList<QUrl> &urls)
{
    for (const QUrl &url : urls) {
        // Other links are skipped without ending the loop, so a mixed list still has its
        // authentication links handled.
        if (url.scheme() != QLatin1String("vesko") || url.host() != QLatin1String("auth"))
            continue;
        // The provider's answer to a deletion's confirmation goes back to the sheet that asked.
        if (account::ProfileManager *profile = m_model.profileManager(); profile && profile->takeAuthCallback(url)) {
            DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("deletion confirmation link received"));
            m_actions.presentMainWindow();
            // A link the profile manager took must stop here, or it would go on to the sign-in
            // question as well.
            continue;
        }
        // A link may switch the account: ask first while someone is signed in.
        if (m_model.isAuthenticated() && !confirmAuthLink(url))
            continue;
        // Only the path: the query carries the sign-in code.
        DiagnosticLogger::shared().info(QStringLiteral("AppDelegate"), QStringLiteral("auth link received: ") + url.path());
        m_model.auth().handleAuthURL(url);
        m_actions.showLogin();
    }
}

std::pair<QString, QString> LaunchHandoff::authLinkQuestion(bool recovery, const QString &email)
{
    // A user without an email address gets a sentence that names no account.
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

bool LaunchHandoff::confirmAuthLink(const QUrl &link)
{
    const auto user = m_model.auth().currentUser();
    const auto [message, informative] = authLinkQuestion(m_model.auth().isPasswordRecoveryLink(link), user ? user->email : QString());
    // A supplied closure replaces the message box completely, and its answer is final.
    if (m_actions.confirmLink)
        return m_actions.confirmLink(message, informative);
    QMessageBox box;
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QStringLiteral("Vesko"));
    box.setText(message);
    box.setInformativeText(informative);
    QPushButton *open = box.addButton(QStringLiteral("Открыть"), QMessageBox::AcceptRole);
    box.addButton(QStringLiteral("Отмена"), QMessageBox::RejectRole);
    box.setDefaultButton(open);
    box.exec();
    // Only the open button counts as consent. It is also the default, so Enter agrees, while
    // Escape falls to the reject button and gives false.
    return box.clickedButton() == static_cast<QAbstractButton *>(open);
}

} // namespace vesko::app
