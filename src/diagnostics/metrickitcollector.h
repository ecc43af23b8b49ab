#pragma once
// @brief The folder of stored metric and diagnostic payloads, one JSON file each.
//
// Files are "<App Group container>/Diagnostics/Reports/<metrics|diagnostic>_<seconds>_<index>_
// <tag>.json", with an empty ".pending" beside a diagnostic report of a crash or a hang. Linux
// has no system service that delivers such payloads, so nothing writes them here; the crash
// report pass and the diagnostics bundle read the folder all the same, and removing an
// account's data empties it. No operation fails: file-system errors are ignored.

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
    /// The folder of the process, in the App Group container.
    static MetricKitCollector &shared();

    explicit MetricKitCollector(std::optional<QString> reportsDirectory);

    /// "<container>/Diagnostics/Reports", created when missing; nothing without a container.
    static std::optional<QString> makeReportsDirectory(const std::optional<QString> &container);

    const std::optional<QString> &reportsDirectory() const { return m_directory; }

    /// Every visible file of the folder but ".pending" and upload markers, oldest first (a
    /// file whose creation time is unknown by its modification time), equal times in listing order.
    QStringList storedReports() const;
    /// Removes every stored report with its marker, then ".pending".
    void removeReports();

private:
    std::optional<QString> m_directory;
};

} // namespace vesko
