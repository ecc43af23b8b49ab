#pragma once
// @brief The provider sign-in that confirms an account deletion on this desktop: the hosted
// backend's sign-in page of the provider opens in the user's browser with a PKCE challenge,
// and the "vesko://auth/callback" link it sends back completes it on a client of its own
// whose session lives only in memory, so the application's own session stays as it is.
//
//   ProviderConfirmation confirmation(backend.config(), clock, openURL);
//   HostedSession fresh = co_await confirmation.confirm(u"google"_s);
//   ... while it waits: confirmation.takeCallback(openedLink) in the link handler.

#include <service/hostedbackend.h>

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

namespace vesko {
class Clock;
} // namespace vesko

namespace vesko::account {

class ProviderConfirmation : public QObject {
    Q_OBJECT
public:
    /// `openURL` shows a page in the user's browser.
    ProviderConfirmation(HostedBackendConfig config, Clock &clock, std::function<void(const QUrl &)> openURL,
                         QObject *parent = nullptr);
    ~ProviderConfirmation() override;

    /// Opens the provider's sign-in and waits for its link; the fresh session of whoever
    /// signed in. Throws CancelledError when cancel() or a newer confirm() ends the wait,
    /// and the backend's failure when the link cannot be completed.
    QCoro::Task<HostedSession> confirm(QString provider);
    /// Whether a confirmation waits for its link.
    bool isWaiting() const { return m_waiting; }
    /// Takes `link` when it is the callback of the confirmation that waits; false otherwise,
    /// and the link is the application's to handle.
    bool takeCallback(const QUrl &link);
    /// Ends the wait; the user gave up in the browser.
    void cancel();

Q_SIGNALS:
    void waitingChanged();
    void settled();

private:
    HostedBackendConfig m_config;
    Clock &m_clock;
    std::function<void(const QUrl &)> m_openURL;
    QString m_state;
    bool m_waiting = false;
    quint64 m_attempt = 0;
    std::optional<QString> m_link;
};

} // namespace vesko::account
