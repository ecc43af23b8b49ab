#pragma once
// @brief The central model's sign-in state and account activation: it loads the account of a
// session once per access token, publishes every change of the owner through the account owner
// (each per-account service follows it, ownerfollowers.cpp), follows the hosted backend's
// authentication events one at a time and signs out. What each step decides is the account
// area's (account/activationrules.h); this file only sequences the areas.
//
// The model owns the one instance and reaches it as accountActivation(); it reads and writes the
// model's state through the model.
//
//   co_await model.accountActivation().activateSession(session);

#include <account/activationrules.h>
#include <account/authmanagerinterface.h>
#include <account/loadbackoff.h>
#include <service/hostedbackend.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <optional>
#include <utility>

namespace vesko::account {
class AccountOwner;
}

namespace vesko::app {

class AppModel;
struct ModelServices;

// A QObject only to be the context of its connections, so they end with it.
class AccountActivation : public QObject {
public:
    explicit AccountActivation(AppModel &model);

    /// Loads the account of the session once per access token and publishes it as the signed-in
    /// owner; a second request for the same token joins the first.
    QCoro::Task<> activateSession(HostedSession session);
    QCoro::Task<> handleAuthStateChange(account::AuthEvent event, std::optional<HostedSession> session);
    void adoptRefreshedSession(const HostedSession &session);
    QCoro::Task<> resolveInitialSession();
    void resetSignedOutState();
    /// The sign-out request of the profile and the account settings.
    QCoro::Task<> signOut();
    /// The access token of the activation started last, if any.
    std::optional<QString> activationToken() const;

    /// The sign-in manager's report of another (or no) account.
    void handleAccountChange(std::optional<QString> accountID);
    /// Publishes the stored owner at launch.
    void applyLaunchOwner();
    void startAuthObserver();
    void stopAuthObserver();

private:
    ModelServices &services() const;
    account::AccountOwner &owner() const;
    QCoro::Task<> activateAccount(HostedSession session);

    struct Activation;
    struct AuthObserver;
    static QCoro::Task<> runActivation(QPointer<AppModel> weak, HostedSession session, std::shared_ptr<Activation> activation);
    static QCoro::Task<> observeAuthEvents(QPointer<AppModel> weak, std::shared_ptr<AuthObserver> observer);

    AppModel &m_model;
    std::optional<std::pair<QString, std::shared_ptr<Activation>>> m_sessionActivation;
    std::shared_ptr<AuthObserver> m_authObserver;
    account::SignOutLedger m_signOuts;
    account::AccountLoadBackoff m_loadBackoff;
};

} // namespace vesko::app
