#pragma once
// @brief What the local models' preparation asks of the machine and the network, set by a test.

#include "downloadconnection.h"
#include "machineconditions.h"

namespace vesko {

/// A machine whose memory and thermal state a test sets.
class FixedMachineConditions : public MachineConditions {
public:
    qint64 memory = 16LL * 1024 * 1024 * 1024;
    ThermalState thermal = ThermalState::nominal;
    qint64 physicalMemory() const override { return memory; }
    ThermalState thermalState() const override { return thermal; }
};

/// A monitor whose path a test sets.
class ScriptedNetworkPathMonitor : public NetworkPathMonitor {
public:
    using NetworkPathMonitor::NetworkPathMonitor;
    bool isUsable() const override { return m_usable; }
    void setUsable(bool usable)
    {
        m_usable = usable;
        Q_EMIT usabilityChanged(usable);
    }

private:
    bool m_usable = true;
};

} // namespace vesko
