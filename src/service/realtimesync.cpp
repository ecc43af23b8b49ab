/*
 * Turns row changes on a realtime channel into debounced handler calls, using coroutines that are
 * started but not awaited. start() goes through stop() for a fresh generation and then opens a
 * channel; change events restart the debounce, while a closed or failed channel leads through
 * scheduleReconnect() back to subscribe(). The timer and subscription coroutines hold a QPointer
 * to the object and compare generations after waking, so replacing the generation is enough to
 * make them give up.
 */
#include "realtimesync.h"

#include <shared/deviceonlypolicy.h>
#include <support/async.h>
#include <support/identifiers.h>
#include <support/logging.h>
#include <support/typedsettings.h>

namespace vesko {

VESKO_LOGGING_CATEGORY(lcRealtimeSync, "Realtime")

RealtimeSync::RealtimeSync(QStringList tables, QString filterColumn, QString channelPrefix, RealtimeClient &client,
                           const TypedSettings &privacyDefaults, Clock &clock, QObject *parent)
    : QObject(parent)
    , m_tables(std::move(tables))
    , m_filterColumn(std::move(filterColumn))
    , m_channelPrefix(std::move(channelPrefix))
    , m_client(client)
    , m_defaults(privacyDefaults)
    , m_clock(clock)
{
}

RealtimeSync::~RealtimeSync() { stop(); }

std::chrono::seconds RealtimeSync::reconnectDelay(qint64 failures)
{
    static const std::chrono::seconds delays[] = {std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
                                                  std::chrono::seconds(30), std::chrono::seconds(60)};
    // The index is clamped to 0..4: -1 failures give 2 s, 2 give 15 s, and 4 or more stay at 60 s.
    return delays[std::min<qint64>(std::max<qint64>(failures, 0), 4)];
}

void RealtimeSync::setConnected(bool connected)
{
    m_connected = connected;
    Q_EMIT isConnectedChanged(connected);
}

void RealtimeSync::start(const QString &userId, Handler handler)
{
    // Tested before the same-user shortcut, so that a repeated start() also ends a running
    // subscription once the account is device-only.
    if (isDeviceOnlyRecognitionEnabled(userId, m_defaults)) {
        stop();
        return;
    }
    // While a channel or a waiting retry exists, the same user only gets a new handler; the
    // back-off count and a pending debounce carry on.
    if (m_activeUser == userId && (m_channel || m_retry)) {
        m_onEvent = std::move(handler);
        return;
    }
    // Must come before the assignments below, because stop() clears both members and draws the
    // generation that subscribe() is given.
    stop();
    m_onEvent = std::move(handler);
    m_activeUser = userId;
    subscribe(userId, m_generation);
}

void RealtimeSync::stop()
{
    // Replaced first, so that whatever the cancellations below wake up already sees a mismatch.
    m_generation = QUuid::createUuid();
    m_activeUser.reset();
    if (m_debounce)
        m_debounce->cancel();
    if (m_retry)
        m_retry->cancel();
    m_debounce.reset();
    m_retry.reset();
    teardown();
    m_onEvent = nullptr;
    m_failures = 0;
    m_catchUpOnSubscribe = false;
}

void RealtimeSync::teardown()
{
    // Disconnected before the removal, so that a status change caused by it cannot schedule
    // another reconnect.
    if (m_channel)
        m_channel->disconnect(this);
    setConnected(false);
    if (m_channel) {
        // Takes its values as parameters, which are copied into the coroutine frame; captures
        // would die with the lambda object while the removal is still suspended.
        auto remove = [](QPointer<RealtimeClient> client, QPointer<RealtimeChannel> channel) -> QCoro::Task<> {
            if (client && channel)
                co_await client->removeChannel(channel.data());
        };
        remove(QPointer<RealtimeClient>(&m_client), m_channel);
    }
    m_channel = nullptr;
}

void RealtimeSync::subscribe(QString userId, QUuid generation)
{
    const QString name = m_channelPrefix + u'-' + userId + u'-' + upperUuid(QUuid::createUuid());
    RealtimeChannel *channel = m_client.channel(name);
    // Column "user_id" and user "u1" give "user_id=eq.u1".
    const QString filter = m_filterColumn + QStringLiteral("=eq.") + userId;
    for (const QString &table : m_tables)
        channel->onPostgresChange(QStringLiteral("INSERT"), QStringLiteral("public"), table, filter);
    for (const QString &table : m_tables)
        channel->onPostgresChange(QStringLiteral("UPDATE"), QStringLiteral("public"), table, filter);
    m_channel = channel;

    connect(channel, &RealtimeChannel::statusChanged, this, [this, channel, generation, userId](RealtimeChannel::Status status) {
        // Retries keep the generation, so the channel comparison is what rejects signals of a
        // channel that a retry has replaced.
        if (m_generation != generation || m_channel != channel)
            return;
        const bool subscribed = status == RealtimeChannel::Status::subscribed;
        if (subscribed && !m_connected) {
            m_failures = 0;
            // A first join that succeeds at once skips the catch-up; after a drop or a failed
            // attempt, changes may have passed unseen.
            if (m_catchUpOnSubscribe) {
                qCInfo(lcRealtimeSync).noquote() << "Realtime" << m_channelPrefix << "joined again; catching up";
                restartDebounce(generation);
            }
            m_catchUpOnSubscribe = true;
        }
        // Set after the test above, which needs the previous state to recognise a transition.
        setConnected(subscribed);
        // This client does not re-join by itself: a channel the socket dropped is subscribed
        // again with the same back-off as a failed subscription.
        if (status == RealtimeChannel::Status::closed)
            scheduleReconnect(userId, generation);
    });
    connect(channel, &RealtimeChannel::change, this, [this, generation](const QString &, const QString &, const nlohmann::json &) {
        if (m_generation == generation)
            restartDebounce(generation);
    });

    auto listen = [](QPointer<RealtimeSync> self, QPointer<RealtimeChannel> channel, QString userId, QUuid generation) -> QCoro::Task<> {
        bool failed = false;
        try {
            co_await channel->subscribe();
        } catch (...) {
            failed = true;
        }
        // If the channel was destroyed, both pointers are null and compare equal, hence the last
        // check. A failure already handled through the closed status is skipped, as teardown()
        // cleared m_channel.
        if (failed && self && self->m_generation == generation && self->m_channel == channel.data() && channel)
            self->scheduleReconnect(userId, generation);
    };
    listen(QPointer<RealtimeSync>(this), QPointer<RealtimeChannel>(channel), userId, generation);
}

void RealtimeSync::restartDebounce(QUuid generation)
{
    // Changes at 0, 1 and 2 s lead to one handler call at 3.5 s, since each one cancels the wait
    // before it.
    if (m_debounce)
        m_debounce->cancel();
    m_debounce.emplace();
    auto run = [](QPointer<RealtimeSync> self, Clock &clock, CancellationToken token, QUuid generation) -> QCoro::Task<> {
        const bool elapsed = co_await sleepFor(clock, debounceInterval, token);
        if (!elapsed || !self || self->m_generation != generation || !self->m_onEvent)
            co_return;
        // The copy keeps the function alive while it runs, even if stop() clears m_onEvent or the
        // object is destroyed meanwhile.
        Handler handler = self->m_onEvent;
        co_await handler();
    };
    run(QPointer<RealtimeSync>(this), m_clock, m_debounce->token(), generation);
}

void RealtimeSync::scheduleReconnect(QString userId, QUuid generation)
{
    teardown();
    m_catchUpOnSubscribe = true;
    // Read before the increment, so the first failure waits 2 s and the second 5 s; a successful
    // join sets the count back to 0.
    const auto delay = reconnectDelay(m_failures);
    ++m_failures;
    if (m_retry)
        m_retry->cancel();
    m_retry.emplace();
    auto wait = [](QPointer<RealtimeSync> self, Clock &clock, CancellationToken token, std::chrono::seconds delay, QString userId,
                   QUuid generation) -> QCoro::Task<> {
        const bool elapsed = co_await sleepFor(clock, delay, token);
        if (!elapsed || !self || self->m_generation != generation)
            co_return;
        // Cleared before subscribing, so that m_retry stands only for an attempt that is still
        // waiting.
        self->m_retry.reset();
        self->subscribe(userId, generation);
    };
    wait(QPointer<RealtimeSync>(this), m_clock, m_retry->token(), delay, userId, generation);
}

} // namespace vesko

#include "moc_realtimesync.cpp"
