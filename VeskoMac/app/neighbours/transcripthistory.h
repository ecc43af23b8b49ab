/*
 * Adapts vesko::TranscriptManager to the interface the application uses, forwarding calls to an
 * instance it owns. It is also that instance's session provider: the manager calls back here for
 * the user, the token and the service address.
 */
#pragma once
// @brief The application's dictation history: the transcript area's TranscriptManager behind
// the neighbour interface, reading the signed-in user and the in-memory token from the
// sign-in manager.

#include "neighbours.h"

#include "history/transcriptmanager.h"

#include <functional>

namespace vesko::app {

// The unqualified base is the application's interface, while the vesko:: one is the wrapped
// manager. The provider base is private, so only this class can hand itself out as a session.
class TranscriptHistory final : public TranscriptManager, private vesko::TranscriptSessionProvider {
public:
    TranscriptHistory(AuthManager &auth, std::function<QString()> baseURL, vesko::TranscriptManagerOptions options)
        : m_auth(auth)
        , m_baseURL(std::move(baseURL))
        , m_manager(std::move(options))
    {
        m_manager.setSession(this);
    }
    // Detaches the session first, because m_manager is destroyed after this body, when the
    // provider overrides can no longer be used.
    ~TranscriptHistory() override { m_manager.setSession(nullptr); }

    void activateAccount(std::optional<QString> accountID) override { m_manager.activateAccount(accountID); }
    std::optional<QString> activeAccountID() const override { return m_manager.activeAccountID(); }
    std::optional<QUuid> accountRevision() const override
    {
        // Without an active account there is no revision to report, so the manager's value is
        // hidden.
        return m_manager.activeAccountID() ? std::optional<QUuid>(m_manager.accountRevision()) : std::nullopt;
    }
    bool hasLoadedHistoryForAccount() const override { return m_manager.hasLoadedHistoryForAccount(); }
    void startRealtimeSync() override { m_manager.startRealtimeSync(); }
    void stopRealtimeSync() override { m_manager.stopRealtimeSync(); }
    std::optional<QUuid> currentAccountRevision() const override { return m_manager.currentAccountRevision(); }
    QCoro::Task<> moveToTrash(QString noteID) override { return m_manager.archiveTranscript(std::move(noteID)); }

    vesko::TranscriptManager &manager() { return m_manager; }

private:
    std::optional<QString> signedInUserID() const override
    {
        // Looked up on every call, so a sign-in or sign-out shows without setting the session
        // again.
        const auto user = m_auth.currentUser();
        return user ? std::optional<QString>(user->id) : std::nullopt;
    }
    // Calling an empty std::function would throw, so an unset one gives an empty address.
    QString serviceBaseURL() const override { return m_baseURL ? m_baseURL().trimmed() : QString(); }
    std::optional<QString> memoryToken() const override { return m_auth.memoryToken(); }

    // Held by reference, so the sign-in manager must outlive this object.
    AuthManager &m_auth;
    std::function<QString()> m_baseURL;
    vesko::TranscriptManager m_manager;
};

} // namespace vesko::app
