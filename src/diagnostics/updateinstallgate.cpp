#include "updateinstallgate.h"

namespace vesko {

UpdateInstallGate::UpdateInstallGate(Clock &clock, QObject *parent) : QObject(parent), m_clock(clock) {}

void UpdateInstallGate::update(bool busy)
{
    const bool wasBusy = m_busy;
    m_busy = busy;
    if (wasBusy == busy)
        return;
    ++m_generation;
    if (busy) {
        // A timer already set is stale now; a held action stays held.
        m_settling = false;
        return;
    }
    m_settling = true;
    const qint64 generation = m_generation;
    // The clock drops the timer with the gate (its context).
    m_clock.schedule(settleDelay, this, [this, generation] { settleElapsed(generation); });
}

void UpdateInstallGate::settleElapsed(qint64 generation)
{
    if (generation != m_generation)
        return;
    m_settling = false;
    if (!m_pending)
        return;
    auto action = std::move(m_pending);
    m_pending = nullptr;
    if (onWaitingChange)
        onWaitingChange(false);
    action();
}

bool UpdateInstallGate::deferInstall(std::function<void()> action)
{
    if (!m_busy && !m_settling)
        return false;
    const bool wasHolding = bool(m_pending);
    m_pending = std::move(action);
    if (!wasHolding && onWaitingChange)
        onWaitingChange(true);
    return true;
}

} // namespace vesko

#include "moc_updateinstallgate.cpp"
