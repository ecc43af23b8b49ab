/*
 * Runs one browser sign-in at a time as a coroutine that sleeps until its callback link arrives.
 * confirm() opens the page and awaits settled(); takeCallback() stores a matching link, cancel()
 * clears it, and both then emit settled() to wake the coroutine. m_state ties a link to the page
 * opened last, and m_attempt tells a woken coroutine whether it is still the newest.
 */
#include "providerconfirmation.h"

#include "authlinks.h"

#include <service/sessionstorage.h>
#include <support/cancellation.h>

#include <QCoroSignal>
#include <QPointer>
#include <QUrlQuery>

#include <memory>

namespace vesko::account {

ProviderConfirmation::ProviderConfirmation(HostedBackendConfig config, Clock &clock, std::function<void(const QUrl &)> openURL,
                                           QObject *parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_clock(clock)
    , m_openURL(std::move(openURL))
{
}

ProviderConfirmation::~ProviderConfirmation() = default;

QCoro::Task<HostedSession> ProviderConfirmation::confirm(QString provider)
{
    QPointer<ProviderConfirmation> self(this);
    // A new attempt ends the one before it.
    const quint64 attempt = ++m_attempt;
    // With attempt 1 waiting, a second confirm() raises m_attempt to 2 and wakes the first, whose
    // own number no longer matches, so it ends with CancelledError.
    if (m_waiting) {
        m_waiting = false;
        Q_EMIT settled();
    }
    m_link.reset();
    // The attempt's own client, alive in this frame until its link is completed.
    const auto storage = std::make_unique<MemorySessionStorage>();
    const auto client = std::make_unique<HostedBackendClient>(m_config, *storage, m_clock);
    if (!client->isConfigured())
        throw HostedBackendClient::notConfiguredError();
    const QUrl page = client->beginProviderSignIn(provider);
    // The state sits in the query of the redirect_to address, which is itself an encoded parameter
    // of the page's address, hence the two parses.
    m_state = QUrlQuery(QUrl(QUrlQuery(page).queryItemValue(QStringLiteral("redirect_to"), QUrl::FullyDecoded)))
                  .queryItemValue(QStringLiteral("state"));
    m_waiting = true;
    Q_EMIT waitingChanged();
    if (m_openURL)
        m_openURL(page);
    co_await qCoro(this, &ProviderConfirmation::settled);
    // The object may be destroyed during the wait, so its members are read only past this check.
    if (!self)
        throw CancelledError();
    const std::optional<QString> link = attempt == m_attempt ? m_link : std::nullopt;
    if (attempt == m_attempt)
        m_link.reset();
    if (!link)
        throw CancelledError();
    // Without recovery links allowed, the parse yields a code or a session only.
    HostedSession session = co_await client->completeAuthLink(AuthCallbackPayload::parse(*link, false).credential);
    co_return session;
}

bool ProviderConfirmation::takeCallback(const QUrl &link)
{
    if (!m_waiting || m_state.isEmpty())
        return false;
    const QString text = link.toString(QUrl::FullyEncoded);
    const auto normalized = normalizeAuthLink(text);
    if (!normalized || !normalized->startsWith(QStringLiteral("vesko://auth/callback")))
        return false;
    // A link with another state is declined without ending the wait, so the matching one can still
    // arrive.
    if (authLinkParameter(*normalized, QStringLiteral("state")).value_or(QString()) != m_state)
        return false;
    // Stored before settled() wakes confirm(), which takes an empty m_link for a cancelled wait.
    m_link = *normalized;
    m_waiting = false;
    Q_EMIT waitingChanged();
    Q_EMIT settled();
    return true;
}

void ProviderConfirmation::cancel()
{
    if (!m_waiting)
        return;
    m_link.reset();
    m_waiting = false;
    Q_EMIT waitingChanged();
    Q_EMIT settled();
}

} // namespace vesko::account

#include "moc_providerconfirmation.cpp"
