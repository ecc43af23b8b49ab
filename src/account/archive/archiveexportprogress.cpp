/*
 * Computes the state changes and display texts of one archive export. A run starts at a phase with
 * a start time; advanceTo() moves it on and reportFraction() fills the bar while building. Both
 * return whether they changed or moved the value, so a late or repeated report is simply dropped.
 */
#include "archiveexportprogress.h"

#include <algorithm>
#include <cmath>

namespace vesko::archive {

QString ArchiveExportProgress::elapsedText(const QDateTime &now) const
{
    const QDateTime start = startedAt.value_or(now);
    // Whole seconds, cut and not rounded: 65.9 s gives "1:05", 3725 s gives "1:02:05".
    const qint64 seconds = std::max<qint64>(0, start.msecsTo(now) / 1000);
    if (seconds < 3600)
        return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
    return QString::asprintf("%lld:%02d:%02d", static_cast<long long>(seconds / 3600), int(seconds / 60 % 60), int(seconds % 60));
}

bool ArchiveExportProgress::advanceTo(Phase from, Phase to)
{
    if (phase != from)
        return false;
    phase = to;
    return true;
}

bool ArchiveExportProgress::reportFraction(double value)
{
    // Infinity has to be refused before the clamp: it would become 1, and as the fraction never
    // falls, the bar would stay full.
    if (phase != Phase::building || !std::isfinite(value))
        return false;
    // With 0.4 stored, 0.3 keeps 0.4 and returns false; 1.7 is stored as 1.
    const double next = std::max(fraction, std::clamp(value, 0.0, 1.0));
    if (next == fraction)
        return false;
    fraction = next;
    return true;
}

QString ArchiveExportProgress::phaseText(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return {};
    case Phase::updating:
        return QStringLiteral("Обновляем данные…");
    case Phase::building:
        return QStringLiteral("Собираем архив…");
    case Phase::openingDestination:
        return QStringLiteral("Архив готов. Открываем окно сохранения…");
    case Phase::choosingDestination:
        return QStringLiteral("Выбери, куда сохранить архив.");
    case Phase::saving:
        return QStringLiteral("Сохраняем архив…");
    case Phase::requestingEmail:
        return QStringLiteral("Запрашиваем архив…");
    }
    // Reached just for a value outside the enum.
    return {};
}

QString ArchiveExportProgress::phaseName(Phase phase)
{
    switch (phase) {
    case Phase::idle:
        return QStringLiteral("idle");
    case Phase::updating:
        return QStringLiteral("updating");
    case Phase::building:
        return QStringLiteral("building");
    case Phase::openingDestination:
        return QStringLiteral("openingDestination");
    case Phase::choosingDestination:
        return QStringLiteral("choosingDestination");
    case Phase::saving:
        return QStringLiteral("saving");
    case Phase::requestingEmail:
        return QStringLiteral("requestingEmail");
    }
    return {};
}

} // namespace vesko::archive
