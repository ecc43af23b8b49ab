// The model's answers to what the system reports (SystemTriggers): a return online, a wake.
#include "appmodel.h"

#include "clock.h"

#include "async.h"

#include <dictation/flow/dictationflow.h>

namespace vesko::app {

// A return online resyncs and retries saved dictations; a wake syncs once the network settles.
void AppModel::handleNetworkPath(bool satisfied)
{
    const bool wasOffline = !m_hasInternet;
    m_hasInternet = satisfied;
    Q_EMIT changed();
    if (!(wasOffline && satisfied))
        return;
    QPointer<AppModel> weak(this);
    spawnDetached([weak]() -> QCoro::Task<> {
        if (weak)
            co_await weak->m_services.refresh->resyncAfterReconnect();
    });
    m_services.flow->networkPathReturned();
}

void AppModel::handleWake()
{
    QPointer<AppModel> weak(this);
    Clock *clock = m_services.clock;
    const CancellationToken lifetime = m_lifetime.token();
    spawnDetached([weak, clock, lifetime]() -> QCoro::Task<> {
        const bool elapsed = co_await sleepFor(*clock, 5s, lifetime);
        if (elapsed && weak)
            co_await weak->m_services.refresh->syncAfterWake();
    });
}

} // namespace vesko::app
