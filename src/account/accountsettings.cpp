/*
 * Backs the account settings: chooses the face to show and passes the user's actions to the
 * application through hooks, which may be left empty. Its changed() signal also relays that of the
 * sign-in manager.
 */
#include "accountsettings.h"

#include <QPointer>

namespace vesko::account {

AccountSettings::AccountSettings(AuthManagerInterface &auth, AccountSettingsHooks hooks, QObject *parent)
    : QObject(parent)
    , m_auth(auth)
    , m_hooks(std::move(hooks))
{
    connect(&m_auth, &AuthManagerInterface::changed, this, &AccountSettings::changed);
}

QString AccountSettings::face() const
{
    // The signed-in face needs both the hook's consent and a current user; with only one of them
    // the choice falls to resolving or signedOut.
    const bool signedIn = m_hooks.isAuthenticated && m_hooks.isAuthenticated();
    if (signedIn && m_auth.currentUser())
        return QStringLiteral("signedIn");
    if (m_auth.isResolvingInitialSession())
        return QStringLiteral("resolving");
    return QStringLiteral("signedOut");
}

void AccountSettings::setReportProblemPresented(bool value)
{
    if (m_reportProblem == value)
        return;
    m_reportProblem = value;
    Q_EMIT changed();
}

void AccountSettings::openExport()
{
    if (m_hooks.selectSettingsSection)
        m_hooks.selectSettingsSection(QStringLiteral("Экспорт и данные"));
}

void AccountSettings::signIn()
{
    if (m_hooks.showLoginWindow)
        m_hooks.showLoginWindow();
}

void AccountSettings::signOut() { performSignOut(); }

QCoro::Task<> AccountSettings::performSignOut()
{
    // This object may be destroyed while the coroutine is suspended, so later steps use local
    // copies and the QPointer, which then turns null. The manager is held by reference and must
    // outlive the sign-out.
    QPointer<AccountSettings> self(this);
    const auto hooks = m_hooks;
    AuthManagerInterface &auth = m_auth;
    // A signOut hook replaces the whole sequence below, including finishSignOut.
    if (hooks.signOut) {
        co_await hooks.signOut();
        if (self)
            Q_EMIT self->changed();
        co_return;
    }
    if (hooks.stopRealtimeSync)
        hooks.stopRealtimeSync();
    co_await auth.signOut();
    if (hooks.finishSignOut)
        hooks.finishSignOut();
    if (self)
        Q_EMIT self->changed();
}

} // namespace vesko::account

#include "moc_accountsettings.cpp"
