/*
 * Lists, orders and deletes the files of one optional folder; without a folder the list is empty
 * and removal does nothing. The directory is read anew at each listing, and removal works from
 * that same listing. Since the listing leaves out markers and dot files, removal deletes those by
 * name.
 */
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

const QString kPending = QStringLiteral(".pending");

} // namespace

MetricKitCollector &MetricKitCollector::shared()
{
    // Built at first use, so the container is looked up and its folders are made once, then kept
    // for the life of the process.
    static MetricKitCollector collector(makeReportsDirectory(paths::appGroupContainer()));
    return collector;
}

MetricKitCollector::MetricKitCollector(std::optional<QString> reportsDirectory)
    : m_directory(std::move(reportsDirectory))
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

QStringList MetricKitCollector::storedReports() const
{
    if (!m_directory)
        return {};
    const QFileInfoList infos = QDir(*m_directory).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    std::vector<std::pair<QDateTime, QString>> reports;
    for (const QFileInfo &info : infos) {
        // suffix() is the part after the last dot: "a.json.uploaded" gives "uploaded" and is
        // skipped, "a.json" gives "json" and stays.
        if (info.fileName().startsWith(u'.') || info.suffix() == QLatin1String("uploaded"))
            continue;
        // Many Linux file systems keep no creation time; a report is never rewritten, so its
        // modification time is the time it was written.
        QDateTime created = info.birthTime();
        if (!created.isValid())
            created = info.lastModified();
        // A file with neither time counts as written at the epoch and so sorts among the oldest.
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
    // The list is complete before the first removal, so deleting files does not disturb the walk.
    for (const QString &path : storedReports()) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral(".uploaded"));
    }
    if (m_directory)
        QFile::remove(*m_directory + QLatin1Char('/') + kPending);
}

} // namespace vesko
