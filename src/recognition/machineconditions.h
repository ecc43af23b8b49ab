#pragma once
// What the machine can take: physical memory and the thermal state.

#include <QString>

namespace vesko {

enum class ThermalState { nominal, fair, serious, critical };

class MachineConditions {
public:
    virtual ~MachineConditions() = default;
    virtual qint64 physicalMemory() const = 0;
    virtual ThermalState thermalState() const = 0;
};

/// Linux: memory from sysconf, the thermal state from the zones under /sys/class/thermal
/// (the hottest zone against its own trip points).
class SystemMachineConditions : public MachineConditions {
public:
    explicit SystemMachineConditions(QString thermalRoot = QStringLiteral("/sys/class/thermal"));
    qint64 physicalMemory() const override;
    ThermalState thermalState() const override;

private:
    QString m_thermalRoot;
};

} // namespace vesko
