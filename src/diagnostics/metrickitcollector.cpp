#include "metrickitcollector.h"

#include <support/paths.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace vesko {

namespace {

const QString kCategory = QStringLiteral("MetricKit");
const QString kPending = QStringLiteral(".pending");

/// The number of entries of one diagnostic list; a missing or odd member counts 0.
int countOf(const nlohmann::json &payload, const char *key)
{
    if (!payload.is_object())
        return 0;
    const auto it = payload.find(key);
    return it != payload.end() && it->is_array() ? int(it->size()) : 0;
}

} // namespace

MetricKitCollector &MetricKitCollector::shared()
{
    static MetricKitCollector collector(makeReportsDirectory(paths::appGroupContainer()), DiagnosticLogger::shared());
    return collector;
}

MetricKitCollector::MetricKitCollector(std::optional<QString> reportsDirectory, DiagnosticLogger &logger,
                                       std::function<QDateTime()> now)
    : m_directory(std::move(reportsDirectory))
    , m_logger(logger)
    , m_now(std::move(now))
{
}

std::optional<QString> MetricKitCollector::makeReportsDirectory(const std::optional<QString> &container)
{
    if (!container || container->isEmpty())
        return std::nullopt;
    // Both levels: a folder left 0755 by an older version is made private too.
    const QString diagnostics = *container + QStringLiteral("/Diagnostics");
    const QString folder = diagnostics + QStringLiteral("/Reports");
    paths::ensurePrivateDir(diagnostics);
    paths::ensurePrivateDir(folder);
    return folder;
}

void MetricKitCollector::writeAtomically(const QString &name, const QByteArray &bytes)
{
    if (!m_directory)
        return;
    // Reports hold call stacks of this user's session: 0600, like every file of ours.
    paths::writeFileAtomically(*m_directory + QLatin1Char('/') + name, bytes);
}

void MetricKitCollector::writeReport(const QByteArray &json, const QString &kind, int index)
{
    if (!m_directory)
        return;
    const QString tag = QUuid::createUuid().toString(QUuid::WithoutBraces).left(8).toLower();
    const QString name = kind + u'_' + QString::number(m_now().toSecsSinceEpoch()) + u'_' + QString::number(index) + u'_' + tag
        + QStringLiteral(".json");
    writeAtomically(name, json);
}

void MetricKitCollector::didReceiveMetricPayloads(const std::vector<QByteArray> &payloads)
{
    for (size_t i = 0; i < payloads.size(); ++i)
        writeReport(payloads[i], QStringLiteral("metrics"), int(i));
    m_logger.info(kCategory, QStringLiteral("Received %1 metric payloads").arg(payloads.size()));
}

void MetricKitCollector::didReceiveDiagnosticPayloads(const std::vector<QByteArray> &payloads)
{
    for (size_t i = 0; i < payloads.size(); ++i) {
        writeReport(payloads[i], QStringLiteral("diagnostic"), int(i));
        const nlohmann::json payload = nlohmann::json::parse(payloads[i].toStdString(), nullptr, false);
        const int crashes = countOf(payload, "crashDiagnostics");
        const int hangs = countOf(payload, "hangDiagnostics");
        m_logger.warn(kCategory, QStringLiteral("Diagnostic payload received \u2014 crashes:%1 hangs:%2 cpu:%3 disk:%4")
                                     .arg(crashes)
                                     .arg(hangs)
                                     .arg(countOf(payload, "cpuExceptionDiagnostics"))
                                     .arg(countOf(payload, "diskWriteExceptionDiagnostics")));
        if (crashes > 0 || hangs > 0)
            writeAtomically(kPending, {});
    }
    if (onNewDiagnostics)
        onNewDiagnostics();
}

QStringList MetricKitCollector::storedReports() const
{
    if (!m_directory)
        return {};
    const QFileInfoList infos = QDir(*m_directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::pair<QDateTime, QString>> reports;
    for (const QFileInfo &info : infos) {
        if (info.fileName().startsWith(u'.') || info.suffix() == QLatin1String("uploaded"))
            continue;
        // Many Linux file systems keep no creation time; a report is never rewritten, so its
        // modification time is the time it was written.
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        reports.emplace_back(created.isValid() ? created : QDateTime::fromMSecsSinceEpoch(0, Qt::UTC), info.filePath());
    }
    std::stable_sort(reports.begin(), reports.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList out;
    for (const auto &[created, path] : reports)
        out << path;
    return out;
}

void MetricKitCollector::removeReports()
{
    for (const QString &path : storedReports()) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".uploaded"));
    }
    if (m_directory)
        QFile::remove(*m_directory + QLatin1Char('/') + kPending);
}

} // namespace vesko
