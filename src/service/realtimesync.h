#pragma once
// @brief A debounced signal that an owner's rows changed on the hosted backend.
//
// start() subscribes to inserts and updates of the user's rows (filterColumn = user id) in the
// given tables on a channel "<prefix>-<user>-<UUID>". A burst of changes calls the owner's
// handler once, 1.5 s after its last change. A failed subscription, or a channel that the
// socket dropped, is tried again after 2, 5, 15, 30, then 60 s; the next transition to
// subscribed calls the handler once (catch-up). A device-only account subscribes nothing.
// Main thread only; every pending step carries the generation it was made in and does
// nothing once stop() replaced it.

#include "realtimeclient.h"

#include <support/cancellation.h>
#include <support/clockfwd.h>

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace vesko {
class TypedSettings;

class RealtimeSync : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
public:
    using Handler = std::function<QCoro::Task<>()>;
    static constexpr std::chrono::milliseconds debounceInterval{1500};

    RealtimeSync(QStringList tables, QString filterColumn, QString channelPrefix, RealtimeClient &client,
                 const TypedSettings &privacyDefaults, Clock &clock, QObject *parent = nullptr);
    ~RealtimeSync() override;

    void start(const QString &userId, Handler handler);
    void stop();

    bool isConnected() const { return m_connected; }
    /// The back-off before the next attempt after `failures` consecutive failures.
    static std::chrono::seconds reconnectDelay(qint64 failures);
    RealtimeChannel *channel() const { return m_channel; }

Q_SIGNALS:
    /// Emitted at every assignment, repeats included.
    void isConnectedChanged(bool connected);

private:
    void subscribe(QString userId, QUuid generation);
    void teardown();
    void scheduleReconnect(QString userId, QUuid generation);
    void restartDebounce(QUuid generation);
    void setConnected(bool connected);

    QStringList m_tables;
    QString m_filterColumn;
    QString m_channelPrefix;
    RealtimeClient &m_client;
    const TypedSettings &m_defaults;
    Clock &m_clock;

    bool m_connected = false;
    QPointer<RealtimeChannel> m_channel;
    std::optional<CancellationSource> m_debounce;
    std::optional<CancellationSource> m_retry;
    Handler m_onEvent;
    std::optional<QString> m_activeUser;
    QUuid m_generation = QUuid::createUuid();
    qint64 m_failures = 0;
    bool m_catchUpOnSubscribe = false;
};

} // namespace vesko
