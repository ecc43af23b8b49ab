/*
 * Turns logind's sleep signal and the network path's availability into calls on the model, and
 * holds the model's answers to both. The constructor wires up the sources and feeds the path's
 * current state in once, so launch and later changes go through handleNetworkPath alike. Work
 * starts there on a step from offline to online, while a wake first waits five seconds.
 */
#include "systemtriggers.h"

#include "clock.h"

#include "appmodel.h"

#include "async.h"

#include <dictation/flow/dictationflow.h>

#include <service/networkreachability.h>

#include <QDBusConnection>

namespace vesko::app {

SystemTriggers::SystemTriggers(AppModel &model, NetworkReachability *path, bool watchSystem)
    : QObject(&model)
    , m_model(model)
{
    if (watchSystem) {
        QDBusConnection::systemBus().connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                             QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"),
                                             this, SLOT(onPrepareForSleep(bool)));
    }
    if (!path && watchSystem)
        path = &NetworkReachability::system();
    if (!path)
        return;
    connect(path, &NetworkReachability::availabilityChanged, this, [this](NetworkReachability::Availability a) {
        m_model.handleNetworkPath(a != NetworkReachability::Availability::unavailable);
    });
    // Started offline, coming online is a return from offline.
    m_model.handleNetworkPath(path->availability() != NetworkReachability::Availability::unavailable);
}

void SystemTriggers::onPrepareForSleep(bool sleeping)
{
    // logind sends true before the sleep and false after it, so only the false one is a wake.
    if (!sleeping)
        m_model.handleWake();
}

// A return online resyncs and retries saved dictations; a wake syncs once the network settles.
void AppModel::handleNetworkPath(bool satisfied)
{
    // Read before the write below: online followed by online sends changed() and starts nothing.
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
        // The coroutine outlives this call, so it syncs only if the wait ran out and the model
        // still exists.
        const bool elapsed = co_await sleepFor(*clock, 5s, lifetime);
        if (elapsed && weak)
            co_await weak->m_services.refresh->syncAfterWake();
    });
}

} // namespace vesko::app

#include "moc_systemtriggers.cpp"
