#pragma once
// @brief AccountSettings: the account block of the settings, one of three faces.
//
// Signed in (the model's signed-in flag and a current user): data export and support/sign-out
// rows; while the stored sign-in is still resolved at start: a progress line; otherwise the
// sign-in row. The page does no work itself: every action is handed to the application.

#include "authmanagerinterface.h"

#include <QCoroTask>
#include <QObject>

#include <functional>

namespace vesko::account {

struct AccountSettingsHooks {
    std::function<bool()> isAuthenticated;
    /// Selects the settings section of the given title.
    std::function<void(const QString &)> selectSettingsSection;
    std::function<void()> stopRealtimeSync;
    std::function<void()> finishSignOut;
    std::function<void()> showLoginWindow;
    /// The application's own sign-out, which then does all of it; without one the page stops
    /// the sync, signs out through the sign-in manager and finishes.
    std::function<QCoro::Task<>()> signOut;
};

class AccountSettings : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString face READ face NOTIFY changed)
    Q_PROPERTY(bool isReportProblemPresented READ isReportProblemPresented WRITE setReportProblemPresented NOTIFY changed)
public:
    AccountSettings(AuthManagerInterface &auth, AccountSettingsHooks hooks, QObject *parent = nullptr);

    /// "signedIn", "resolving" or "signedOut".
    QString face() const;
    bool isReportProblemPresented() const { return m_reportProblem; }
    void setReportProblemPresented(bool value);

    Q_INVOKABLE void openExport();
    Q_INVOKABLE void contactUs() { setReportProblemPresented(true); }
    Q_INVOKABLE void signIn();
    /// Returns at once; the sign-out runs as its own task.
    Q_INVOKABLE void signOut();
    QCoro::Task<> performSignOut();
    /// Tell the page that the model's signed-in flag changed.
    Q_INVOKABLE void refresh() { Q_EMIT changed(); }

Q_SIGNALS:
    void changed();

private:
    AuthManagerInterface &m_auth;
    AccountSettingsHooks m_hooks;
    bool m_reportProblem = false;
};

} // namespace vesko::account
