/*
 * Broadcasts one signal without arguments on the session bus; a missing connection ends the call
 * silently and a failed send is logged, so the caller gets no word of either.
 */
#include "bridgechanges.h"

#include "logging.h"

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

} // namespace vesko
