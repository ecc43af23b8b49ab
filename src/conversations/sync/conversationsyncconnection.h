#pragma once
// @brief Joins the conversations model to the Vesko service and its realtime change events.
//
// Made once by the application. It installs the six service operations (each builds its own
// client for the signed-in account and performs one request), gives the model its private-mode
// test, asks for a first pass 0.5 s later, keeps a realtime subscription to
// "conversation_sync_events" of the current account (none while signed out or in device-only
// mode), asks for a pass on every realtime event and whenever the application becomes active,
// and sweeps expired conversation audio once an hour.
//
// Every operation checks the credentials when it starts: no token is "Войди в аккаунт, чтобы
// синхронизировать разговоры"; a signed-in account other than the engine's owner cancels it, so
// work begun for one account never reaches another.
//
//   ConversationSyncConnection connection(model, slot, credentials, makeClient, std::move(realtime), defaults);
//   connect(app, &QGuiApplication::applicationStateChanged, ...connection.appDidBecomeActive());

#include "conversationsyncwire.h"

#include <conversations/records/conversationhooks.h>
#include <service/realtimesync.h>
#include <service/veskoapiclient.h>

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>

namespace vesko {
class Clock;

class ConversationsModel;
class TypedSettings;

class ConversationSyncConnection final : public QObject {
    Q_OBJECT
public:
    using Credentials = std::function<vesko::ConversationSyncCredentials()>;
    /// A client with the 60 s request and 120 s resource session.
    using ClientMaker = std::function<VeskoAPIClient()>;

    ConversationSyncConnection(ConversationsModel &model, std::shared_ptr<ConversationSyncTransportSlot> slot,
                               Credentials credentials, ClientMaker makeClient, std::unique_ptr<RealtimeSync> realtime,
                               TypedSettings &defaults, Clock *clock = nullptr, QObject *parent = nullptr);
    ~ConversationSyncConnection() override;

    static QString signInMessage() { return QStringLiteral("Войди в аккаунт, чтобы синхронизировать разговоры"); }
    static constexpr double retentionInterval = 3600;

    /// "Vesko.dictationPrivacyChanged".
    void privacyDidChange();
    /// The application came to the front.
    void appDidBecomeActive();

    /// The operations over `credentials` and `makeClient` (made once, at creation).
    static ConversationSyncTransport makeTransport(Credentials credentials, ClientMaker makeClient);
    /// The upload's body: "created_at", "updated_at", "payload", and "archived": true when archived.
    static QByteArray uploadBody(const QDateTime &created, const QDateTime &updated, const QString &payload, bool archived);

private:
    void ownerDidChange();
    void restartRealtime(const std::optional<QString> &owner);
    static QCoro::Task<> retentionLoop(QPointer<ConversationsModel> model, Clock *clock, CancellationToken token);
    static QCoro::Task<> activated(QPointer<ConversationsModel> model);

    QPointer<ConversationsModel> m_model;
    std::unique_ptr<RealtimeSync> m_realtime;
    TypedSettings &m_defaults;
    Clock &m_clock;
    std::optional<std::optional<QString>> m_lastOwner;
    CancellationSource m_retention;
};

} // namespace vesko
