#pragma once
// @brief Where one export of the account archive stands: its phase, the share of the archive
// written and when the run started.
//
// Transitions apply only from the phase they name; the fraction moves only while building and
// never goes down within a run.
//
//   ArchiveExportProgress p = ArchiveExportProgress::started(Phase::updating, now);
//   p.advanceTo(Phase::updating, Phase::building);
//   p.reportFraction(0.4);
//   p.elapsedText(now.addSecs(5));   // "0:05"

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko::archive {

struct ArchiveExportProgress {
    enum class Phase { idle, updating, building, openingDestination, choosingDestination, saving, requestingEmail };

    Phase phase = Phase::idle;
    double fraction = 0;
    std::optional<QDateTime> startedAt;

    static ArchiveExportProgress idleValue() { return {}; }
    static ArchiveExportProgress started(Phase phase, const QDateTime &now) { return {phase, 0, now}; }

    /// "m:ss" below an hour, "h:mm:ss" from then on; no start counts from `now`, a start in the
    /// future as 0.
    QString elapsedText(const QDateTime &now) const;
    /// Moves from `from` to `to` (fraction and start time stay); false, unchanged, from another phase.
    bool advanceTo(Phase from, Phase to);
    /// A report of the writer while building: non-finite ignored, clamped to 0...1, never lower.
    bool reportFraction(double value);
    /// The text the progress view shows for the phase.
    static QString phaseText(Phase phase);
    static QString phaseName(Phase phase);

    bool operator==(const ArchiveExportProgress &) const = default;
};

} // namespace vesko::archive
