#pragma once
// @brief The one plain-text diagnostics document a problem report carries: the application
// and the machine, the recent log files and the stored metric and diagnostic reports.
//
//   === Vesko Diagnostics Bundle ===
//   Generated: 2026-03-01T08:00:00Z
//   Platform: Linux
//   App Version: 2.3.0 (412)
//   OS: Debian GNU/Linux 12 (bookworm)
//   Process: vesko
//
//   === Recent Logs ===
//   --- vesko.log ---
//   ...
//
// Build it off the logger's thread (it waits for the logger's earlier writes).

#include <diagnostics/metrickitcollector.h>
#include <support/diagnosticlogger.h>

#include <QDateTime>
#include <QString>

#include <optional>

namespace vesko {

struct DiagnosticsBundleInfo {
    QDateTime generated;
    std::optional<QString> version; ///< "?" when missing
    std::optional<QString> build;   ///< "?" when missing
    QString os;
    QString process;

    /// This process now: the application's version and build number, the system's pretty
    /// name, the process name.
    static DiagnosticsBundleInfo current();
};

/// The bundle text; nothing when there is neither log content nor a stored report.
std::optional<QString> diagnosticsBundle(DiagnosticLogger &logger, const MetricKitCollector &collector,
                                         const DiagnosticsBundleInfo &info);
/// The bundle of this process, over the shared logger and collector.
std::optional<QString> diagnosticsBundle();

} // namespace vesko
