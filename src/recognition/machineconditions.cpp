/*
 * Reads memory size from sysconf and rates heat by comparing each thermal zone's temperature with
 * that zone's own trip points. Nothing is cached, and unreadable entries are skipped, so a machine
 * without readable zones counts as nominal.
 */
#include "machineconditions.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

namespace vesko {

namespace {
// Empty when the file cannot be opened or its trimmed text is not an integer, which keeps a real 0
// distinct from a failed read.
std::optional<qint64> readNumber(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const qint64 value = file.readAll().trimmed().toLongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}
} // namespace

SystemMachineConditions::SystemMachineConditions(QString thermalRoot)
    : m_thermalRoot(std::move(thermalRoot))
{
}

qint64 SystemMachineConditions::physicalMemory() const
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // Widened before multiplying, so the product does not overflow a 32-bit long.
    return pages > 0 && size > 0 ? qint64(pages) * size : 0;
}

ThermalState SystemMachineConditions::thermalState() const
{
    ThermalState worst = ThermalState::nominal;
    const QDir root(m_thermalRoot);
    for (const QString &zone : root.entryList({QStringLiteral("thermal_zone*")}, QDir::Dirs)) {
        const QString base = root.filePath(zone);
        const auto temp = readNumber(base + QStringLiteral("/temp"));
        if (!temp)
            continue;
        // Trip points name what the firmware considers hot and critical for this zone.
        for (int i = 0; i < 16; ++i) {
            const auto tripTemp = readNumber(base + QStringLiteral("/trip_point_%1_temp").arg(i));
            if (!tripTemp)
                break;
            QFile typeFile(base + QStringLiteral("/trip_point_%1_type").arg(i));
            if (!typeFile.open(QIODevice::ReadOnly))
                continue;
            const QByteArray type = typeFile.readAll().trimmed();
            // With temp 85000, a passive trip at 80000 is reached and gives serious, while a
            // critical one at 100000 is not.
            if (*tripTemp <= 0 || *temp < *tripTemp)
                continue;
            ThermalState reached = ThermalState::fair;
            if (type == "critical" || type == "hot")
                reached = ThermalState::critical;
            else if (type == "passive")
                reached = ThermalState::serious;
            // Depends on ThermalState being declared from mildest to worst.
            worst = std::max(worst, reached);
        }
    }
    return worst;
}

} // namespace vesko
