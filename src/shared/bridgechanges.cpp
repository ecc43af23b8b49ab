#include "bridgechanges.h"

#include "logging.h"

#include <QCoreApplication>
#include <QCoroSignal>
#include <QDBusConnection>
#include <QDBusMessage>

namespace vesko {

VESKO_SHARED_LOGGING_CATEGORY(lcBridgeChanges, "BridgeStore")

void postBridgeChange()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const auto message = QDBusMessage::createSignal(QLatin1String(bridgeChangePath), QLatin1String(bridgeChangeInterface),
                                                    QLatin1String(bridgeChangeMember));
    if (!bus.send(message))
        qCWarning(lcBridgeChanges) << "Failed to post the change notice:" << bus.lastError().message();
}

// --- observation ---------------------------------------------------------------------------

SharedBridgeChangeObservation::SharedBridgeChangeObservation()
    : m_id(QUuid::createUuid())
{
}

SharedBridgeChangeObservation::~SharedBridgeChangeObservation()
{
    SharedBridgeChanges::shared()->remove(m_id);
}

bool SharedBridgeChangeObservation::isCancelled() const
{
    std::lock_guard guard(m_mutex);
    return m_cancelled;
}

int SharedBridgeChangeObservation::pending() const
{
    std::lock_guard guard(m_mutex);
    return m_pending;
}

void SharedBridgeChangeObservation::deliver()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_cancelled)
            return;
        ++m_pending;
    }
    Q_EMIT changed();
    Q_EMIT wake();
}

QCoro::Task<bool> SharedBridgeChangeObservation::next()
{
    for (;;) {
        {
            std::lock_guard guard(m_mutex);
            if (m_pending > 0) {
                --m_pending;
                co_return true;
            }
            if (m_cancelled)
                co_return false;
        }
        co_await qCoro(this, &SharedBridgeChangeObservation::wake);
    }
}

void SharedBridgeChangeObservation::cancel()
{
    {
        std::lock_guard guard(m_mutex);
        if (m_cancelled)
            return;
        m_cancelled = true;
    }
    SharedBridgeChanges::shared()->remove(m_id);
    Q_EMIT finished();
    Q_EMIT wake();
}

// --- fan-out -------------------------------------------------------------------------------

SharedBridgeChanges *SharedBridgeChanges::shared()
{
    static SharedBridgeChanges *instance = new SharedBridgeChanges;
    return instance;
}

SharedBridgeChanges::SharedBridgeChanges()
{
    if (auto *app = QCoreApplication::instance())
        moveToThread(app->thread());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected())
        m_listening = bus.connect(QString(), QString(), QLatin1String(bridgeChangeInterface),
                                  QLatin1String(bridgeChangeMember), this, SLOT(onSignal()));
}

std::shared_ptr<SharedBridgeChangeObservation> SharedBridgeChanges::observe()
{
    std::shared_ptr<SharedBridgeChangeObservation> observation(new SharedBridgeChangeObservation);
    std::lock_guard guard(m_lock);
    m_listeners.emplace(observation->id(), observation);
    return observation;
}

void SharedBridgeChanges::onSignal()
{
    broadcast();
}

void SharedBridgeChanges::broadcast()
{
    std::vector<std::shared_ptr<SharedBridgeChangeObservation>> live;
    {
        std::lock_guard guard(m_lock);
        for (const auto &[id, weak] : m_listeners) {
            if (auto o = weak.lock())
                live.push_back(std::move(o));
        }
    }
    // Outside the lock: a consumer reacting on the spot never waits on the fan-out.
    for (const auto &o : live)
        QMetaObject::invokeMethod(o.get(), [o] { o->deliver(); }, Qt::AutoConnection);
}

void SharedBridgeChanges::remove(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    m_listeners.erase(id);
}

} // namespace vesko

#include "moc_bridgechanges.cpp"
