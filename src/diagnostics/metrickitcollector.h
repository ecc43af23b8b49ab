#pragma once
// @brief The stored metric and diagnostic payloads the system delivers, one JSON file each.
//
// Files go to "<App Group container>/Diagnostics/Reports" as
// "<metrics|diagnostic>_<seconds>_<index>_<tag>.json", byte for byte as delivered and written
// atomically; a diagnostic delivery holding a crash or a hang also leaves an empty ".pending".
// Linux has no such system service, so nothing delivers payloads in the running application and
// the folder stays empty; the crash report pass and the diagnostics bundle read it all the same.
// No operation fails: file-system errors are ignored.
//
//   MetricKitCollector::shared().onNewDiagnostics = [&] { model.uploadCrashReports(true); };

#include <support/diagnosticlogger.h>

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

namespace vesko {

class MetricKitCollector {
public:
    /// The collector of the process, over the App Group container and the shared logger.
    static MetricKitCollector &shared();

    MetricKitCollector(std::optional<QString> reportsDirectory, DiagnosticLogger &logger,
                       std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); });

    /// "<container>/Diagnostics/Reports", created when missing; nothing without a container.
    static std::optional<QString> makeReportsDirectory(const std::optional<QString> &container);

    const std::optional<QString> &reportsDirectory() const { return m_directory; }

    /// Called once after each diagnostic delivery, on the delivering thread.
    std::function<void()> onNewDiagnostics;

    /// One delivery of metric payloads (their JSON), in the delivered order.
    void didReceiveMetricPayloads(const std::vector<QByteArray> &payloads);
    /// One delivery of diagnostic payloads (their JSON), in the delivered order.
    void didReceiveDiagnosticPayloads(const std::vector<QByteArray> &payloads);

    /// Every visible file of the folder but ".pending" and upload markers, oldest first (a
    /// file whose creation time is unknown by its modification time), equal times in listing order.
    QStringList storedReports() const;
    /// Removes every stored report with its marker, then ".pending".
    void removeReports();

private:
    void writeReport(const QByteArray &json, const QString &kind, int index);
    void writeAtomically(const QString &name, const QByteArray &bytes);

    std::optional<QString> m_directory;
    DiagnosticLogger &m_logger;
    std::function<QDateTime()> m_now;
};

} // namespace vesko
